#!/usr/bin/env bash
# Installs, builds and runs every test. GUI tests need a display: without one, a private
# Xvfb display is started for the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
cd "$root/build"
ctest_cmd=(ctest --output-on-failure --parallel "$(nproc)" "$@")
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "${ctest_cmd[@]}"
fi
exec "${ctest_cmd[@]}"
