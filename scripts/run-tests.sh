#!/usr/bin/env bash
# Installs, builds and runs every test. GUI tests need a display: without one, a private
# Xvfb display is started for the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
cd "$root/build"
run_ctest() { ctest --output-on-failure --parallel "$(nproc)" "$@"; }
if [ -z "${DISPLAY:-}" ]; then
  export -f run_ctest
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash -c 'run_ctest "$@"' _ "$@"
fi
run_ctest "$@"
