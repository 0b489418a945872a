#!/usr/bin/env bash
# Hand-run benchmark of the backup archive against 7-Zip on the same files (not a CI test).
# Usage: scripts/bench-backup.sh WORK_DIR
#   WORK_DIR/data/attachments must hold the files to archive (any mix). Builds the project,
#   then times a backup of that folder (attachments only, LZMA preset 1) and `7zz a -tzip
#   -mm=LZMA -mx=1 -mem=AES256` of the same folder, printing times, peak memory and sizes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(cd "${1:?usage: bench-backup.sh WORK_DIR}" && pwd)"
[ -d "$work/data/attachments" ] || { echo "no $work/data/attachments" >&2; exit 1; }
"$root/scripts/build.sh" >/dev/null
g++ -std=c++20 -O2 -I"$root/src" "$root/tests/bench/backup_bench.cpp" "$root/build/libtarnlow_core.a" \
  $(pkg-config --libs sqlite3 liblzma zlib libcrypto) -lpthread -o "$work/backup_bench"
rm -f "$work/ours.zip" "$work/7zz.zip"
HALVORY_DATA_DIR="$work/data" /usr/bin/time -f "ours: %e s elapsed, %U s user, peak RSS %M KB" \
  "$work/backup_bench" backup "$work/ours.zip"
(cd "$work/data" && /usr/bin/time -f "7zz:  %e s elapsed, %U s user, peak RSS %M KB" \
  7zz a -tzip -mm=LZMA -mx=1 -mem=AES256 -pbench-password "$work/7zz.zip" attachments >/dev/null)
ls -l "$work/ours.zip" "$work/7zz.zip"
