#!/usr/bin/env bash
# Installs, builds and starts the application (needs a display).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
exec "$root/build/bin/halvory-tarnlow" "$@"
