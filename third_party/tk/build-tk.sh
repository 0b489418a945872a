#!/usr/bin/env bash
# Builds the application's own Tk from the vendored source (run by CMake, see CMakeLists.txt).
#
#   build-tk.sh unpack TARBALL SHA256_FILE SRC_PARENT STAMP PATCH...
#     Checks the tarball against its checksum, unpacks it into SRC_PARENT (its tk8.6.13/ is
#     replaced as a whole), applies each PATCH in order with `patch -p1` there and touches STAMP.
#   build-tk.sh build SRC_DIR BUILD_DIR PREFIX JOBS
#     Configures SRC_DIR in a fresh BUILD_DIR (Xft on, shared, Debian's Tcl), builds with JOBS
#     jobs and installs libtk8.6.so, wish8.6 and the script library into a fresh PREFIX.
#
# harfbuzz-shaping.patch shapes text with HarfBuzz inside Tk's Xft font code, hence HarfBuzz
# and FreeType next to Xft in the font flags; cluster-editing.patch makes the script library's
# cursor moves, selection and deletion keep shaped clusters whole; control-keys.patch gives a
# Control key under a layout of another script the Latin keysym of its position.
set -euo pipefail

die() { echo "build-tk: $*" >&2; exit 1; }

unpack() {
  local tarball="$1" sum_file="$2" parent="$3" stamp="$4"
  shift 4
  local expected actual patch_file
  rm -f "$stamp"
  expected="$(awk 'NR == 1 { print $1 }' "$sum_file")"
  actual="$(sha256sum "$tarball" | awk '{ print $1 }')"
  [ -n "$expected" ] && [ "$expected" = "$actual" ] ||
    die "$tarball: checksum $actual does not match $sum_file ($expected)"
  rm -rf "$parent.tmp" && mkdir -p "$parent.tmp"
  # The tarball's owner (uid 15399) means nothing here, and in a user namespace cannot be kept.
  tar --no-same-owner --no-same-permissions -xzf "$tarball" -C "$parent.tmp"
  [ -d "$parent.tmp/tk8.6.13/unix" ] || die "$tarball does not hold tk8.6.13/"
  for patch_file in "$@"; do
    patch -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch -s \
      -d "$parent.tmp/tk8.6.13" <"$patch_file" || die "$patch_file does not apply to Tk 8.6.13"
  done
  rm -rf "$parent" && mv "$parent.tmp" "$parent"
  touch "$stamp"
}

build() {
  local src="$1" build_dir="$2" prefix="$3" jobs="$4"
  local xft_cflags xft_libs
  xft_cflags="$(pkg-config --cflags xft fontconfig harfbuzz freetype2)" ||
    die "pkg-config misses xft, fontconfig, harfbuzz or freetype2 (run scripts/install-deps.sh)"
  xft_libs="$(pkg-config --libs xft fontconfig harfbuzz freetype2)"
  rm -rf "$build_dir" "$prefix" && mkdir -p "$build_dir"
  cd "$build_dir"
  "$src/unix/configure" --prefix="$prefix" --with-tcl=/usr/lib/tcl8.6 --enable-xft \
    --enable-shared >configure.log 2>&1 ||
    { tail -n 30 configure.log >&2; die "configure failed (see $build_dir/configure.log)"; }
  grep -q -- '-DHAVE_XFT=1' Makefile || die "configure did not turn Xft on (libxft-dev missing?)"
  # Tk's makefile names no SONAME: without one our programs would record the library's path.
  # Only the library gets it (a wish8.6 carrying it would resolve libtk8.6.so to itself).
  # The library carries no search path of its own (configure would give it this build's
  # absolute prefix); our programs find it and what it needs through their own RPATH. wish8.6
  # finds it beside itself, before LD_LIBRARY_PATH (an RPATH, not a RUNPATH); "\$$" passes
  # make and the shell as one "$".
  local make_args=(XFT_CFLAGS="$xft_cflags" XFT_LIBS="$xft_libs"
    TK_SHLIB_LD_EXTRAS="-Wl,-soname,libtk8.6.so" LD_SEARCH_FLAGS=""
    CC_SEARCH_FLAGS='-Wl,--disable-new-dtags,-rpath,\$$ORIGIN/../lib')
  make -j"$jobs" binaries "${make_args[@]}" >make.log 2>&1 ||
    { grep -E 'error|Error' make.log | tail -n 30 >&2; die "make failed (see $build_dir/make.log)"; }
  make install-binaries install-libraries "${make_args[@]}" >install.log 2>&1 ||
    { tail -n 30 install.log >&2; die "make install failed (see $build_dir/install.log)"; }
  [ -f "$prefix/lib/libtk8.6.so" ] && [ -f "$prefix/lib/tk8.6/tk.tcl" ] ||
    die "the install left no libtk8.6.so or tk.tcl under $prefix/lib"
  # Touched last: the library is the build's output file for CMake.
  touch "$prefix/lib/libtk8.6.so"
}

case "${1:-}" in
  unpack) shift; [ $# -ge 5 ] || die "usage: unpack TARBALL SHA256_FILE SRC_PARENT STAMP PATCH..."; unpack "$@" ;;
  build) shift; [ $# -eq 4 ] || die "usage: build SRC_DIR BUILD_DIR PREFIX JOBS"; build "$@" ;;
  *) die "usage: build-tk.sh unpack|build ..." ;;
esac
