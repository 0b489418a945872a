#!/usr/bin/env bash
# Installs what is missing, then configures and builds into ./build (Ninja): the targets
# named (e.g. scripts/build.sh halvory-tarnlow assets), or everything when none are.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$root/build" --parallel "$(nproc)" "${targets[@]}"
