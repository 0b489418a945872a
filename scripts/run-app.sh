#!/usr/bin/env bash
# Installs, builds and starts the application (needs a display). Only what the running
# application uses is built: the program with our Tk, its icons and the account command
# beside it; the test programs are left to scripts/run-tests.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" halvory-tarnlow halvory-tarnlow-account assets tk_build
exec "$root/build/bin/halvory-tarnlow" "$@"
