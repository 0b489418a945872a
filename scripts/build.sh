#!/usr/bin/env bash
# Installs what is missing, then configures and builds into ./build (Ninja): the targets
# named (e.g. scripts/build.sh halvory-tarnlow assets), or everything when none are.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
# Configured once: Ninja runs cmake again by itself whenever a CMakeLists.txt changes.
[ -f "$root/build/build.ninja" ] || cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
# Ninja itself: a build with nothing to do then costs one read of build.ninja and the stats.
ninja -C "$root/build" -j "$(nproc)" "$@"
