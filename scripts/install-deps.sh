#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the application needs.
# Safe to run again: apt-get only installs what is missing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest
  # engine libraries
  libsqlite3-dev
  libfreetype-dev libharfbuzz-dev
  tcl-dev tcl8.6-dev
  # our Tk (third_party/tk, built against Debian's Tcl): Xlib, Xft, fontconfig, the screen
  # saver extension, and the tools its configure and the patch step use
  libx11-dev libxft-dev libfontconfig-dev libxss-dev libxext-dev patch make gcc
  libpng-dev libjpeg62-turbo-dev
  libcurl4-openssl-dev nlohmann-json3-dev
  libssl-dev liblzma-dev zlib1g-dev
  libcups2-dev
  # run time (ca-certificates: the trusted roots libcurl checks the web service against; only
  # recommended by libcurl, so --no-install-recommends leaves it out)
  fonts-freefont-ttf fonts-noto-core fonts-dejavu-core xdg-utils tzdata ca-certificates
  # tests
  xvfb xauth x11-apps x11-xkb-utils xkb-data libxtst-dev imagemagick sqlite3 poppler-utils qpdf 7zip libarchive-tools
  python3 libharfbuzz-bin fonts-wqy-microhei fonts-lohit-beng-bengali fonts-beng-extra
  cups cups-client cups-bsd
  python3-cryptography strace fontconfig
  # benchmark anchor: Debian's own Tk and its wish (scripts/bench.sh), never linked
  tk8.6
)

# One dpkg-query for all of them: a start of the application runs this every time. A package
# counts as present when it is installed whole ("ok installed", whatever its selection, or
# configured with only its triggers waiting, a state apt-get leaves as it is; one removed with
# only its config-files left, unpacked or half installed is missing), for this machine's
# architecture or for all; a name with an architecture (foo:i386) must match that one. Names
# dpkg does not know print nothing, and are missing.
native="$(dpkg --print-architecture)"
declare -A present=()
while read -r name arch _want flag state; do
  case "$flag $state" in
    "ok installed" | "ok triggers-pending" | "ok triggers-awaited") ;;
    *) continue ;;
  esac
  present["$name:$arch"]=1
  if [ "$arch" = "$native" ] || [ "$arch" = all ]; then present["$name"]=1; fi
done < <(dpkg-query -W -f='${Package} ${Architecture} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null)

missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${present[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
