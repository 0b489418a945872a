#!/usr/bin/env bash
# Hand-run check of our Tk (not a CI test): builds Tk, the application's code and the Tk test
# program (tests/tk) with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/, then
# drives generated text through every widget kind (TkFuzz.*). Any memory error, leak of the
# shaping code or undefined behaviour ends the run with a report and a non-zero exit.
#
# Usage: scripts/sanitize-tk.sh [STRINGS] [SEED]
#   STRINGS (default 3000) generated strings; SEED (default the test's own) picks them.
#
# Tk's configure takes CFLAGS and LDFLAGS from the environment (third_party/tk/build-tk.sh
# passes none of its own); TK_SHAPE_SYSTEM_ALLOC gives the shaping code's memory to the C
# library's allocator, where the sanitizer sees it (Tcl's own pools it does not).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-asan"
strings="${1:-3000}"
seed="${2:-}"

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
export CFLAGS="-g -O1 $sanitize -DTK_SHAPE_SYSTEM_ALLOC"
export LDFLAGS="$sanitize"

start=$(date +%s)
echo "building with sanitizers into $build ..." >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS="-O1 $sanitize" -DCMAKE_CXX_FLAGS="-O1 $sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DTARNLOW_TK_JOBS=4 >/dev/null
nice cmake --build "$build" --target test_tk -j4 >/dev/null
grep -q -- '-fsanitize=address' "$build/tk-build/Makefile" ||
  { echo "sanitize-tk: Tk was not built with the sanitizer flags" >&2; exit 1; }
built=$(date +%s)

# Leaks are reported for our code only: X11, fontconfig and Tcl keep caches until exit, and
# the tests' private X server lives as long as the process.
suppressions="$build/lsan.supp"
printf 'leak:%s\n' libX11 libxcb libXft libfontconfig libfreetype libtcl8.6 libharfbuzz \
  libglib dl_open _dl_ use_private_display >"$suppressions"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$suppressions"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
echo "running $strings generated strings ..." >&2
cd "$build"
status=0
TARNLOW_TK_FUZZ_STRINGS="$strings" TARNLOW_TK_FUZZ_SEED="$seed" TARNLOW_SOURCE_DIR="$root" \
  "$build/bin/test_tk" --gtest_filter='TkFuzz.*' || status=$?
end=$(date +%s)
echo "sanitize-tk: exit $status; build $((built - start)) s, run $((end - built)) s" >&2
exit "$status"
