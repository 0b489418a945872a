#!/usr/bin/env bash
# Hand-run benchmark (not a CI test): builds Release into build-bench/ and prints one table,
# each line ours against its anchor measured in the same run, with the ratio ours / anchor.
#
# Usage: scripts/bench.sh [WORK_DIR] [ATTACHMENT_MB]
#   WORK_DIR (default /tmp/tarnlow-bench) receives the generated data; ATTACHMENT_MB (default
#   527) is the size of the generated attachments archived by the backup line.
#
# Needs 7zz, wish (Debian's Tk, package tk8.6), hb-shape (libharfbuzz-bin), sqlite3, Xvfb and /usr/bin/python3 with Pillow built with raqm (the bill
# anchor). When that Pillow is missing and we are root, python3-pil and libraqm0 are installed
# with apt-get (the benchmark's own need: they are not in scripts/install-deps.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-/tmp/tarnlow-bench}"
attachment_mb="${2:-527}"
build="$root/build-bench"
anchor="$root/../shared/bench/pillow_bill_page.py"
[ -f "$anchor" ] || anchor="/work/shared/bench/pillow_bill_page.py"

stock_wish=/usr/bin/wish8.6  # Debian's Tk (package tk8.6), the anchor of the screen-text lines
for tool in 7zz wish "$stock_wish" sqlite3 Xvfb cmake ninja hb-shape fc-match; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done
if ! /usr/bin/python3 -c 'from PIL import features; assert features.check("raqm")' 2>/dev/null; then
  [ "$(id -u)" = 0 ] || { echo "bench: needs python3-pil and libraqm0 (apt-get install)" >&2; exit 1; }
  apt-get install -y python3-pil libraqm0 >/dev/null
fi

echo "building Release into $build ..." >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNLOW_BENCH=ON >/dev/null
cmake --build "$build" --target bill_bench backup_bench app_bench tk_build >/dev/null
bin="$build/bin"
mkdir -p "$work"
work="$(cd "$work" && pwd)"

# One X server for the start-up lines, ours and wish alike.
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1600x1000x24 >/dev/null 2>&1 &
xvfb_pid=$!
service_pid=""
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
}
trap cleanup EXIT
sleep 1

rows=()
# row LABEL OURS ANCHOR UNIT
row() { rows+=("$(printf '%s\t%s\t%s\t%s' "$1" "$2" "$3" "$4")"); }
field() { sed -n "s/.*$1 \([0-9.]*\).*/\1/p"; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median3() { printf '%s\n' "$@" | sort -n | sed -n 2p; }

echo "bill PDF ..." >&2
rm -rf "$work/pdf" && mkdir -p "$work/pdf"
one=$(HALVORY_DATA_DIR="$work/pdf" "$bin/bill_bench" 18 10)
warm=$(HALVORY_DATA_DIR="$work/pdf" "$bin/bill_bench" 18 0 --warm)
ten=$(HALVORY_DATA_DIR="$work/pdf" "$bin/bill_bench" 420 5)
p1=$(/usr/bin/python3 "$root/scripts/bench_helpers.py" pillow "$anchor" "$work/pdf/pillow1.pdf" 1)
p10=$(/usr/bin/python3 "$root/scripts/bench_helpers.py" pillow "$anchor" "$work/pdf/pillow10.pdf" 10)
row "bill PDF, 1 page, first in the process" "$(field first_ms <<<"$one")" "$(field first_ms <<<"$p1")" ms
row "bill PDF, 1 page, first after the start-up warm-up" "$(field first_ms <<<"$warm")" "$(field first_ms <<<"$p1")" ms
row "bill PDF, 1 page, steady" "$(field steady_ms <<<"$one")" "$(field steady_ms <<<"$p1")" ms
row "bill PDF, $(field pages <<<"$ten") pages, steady" "$(field steady_ms <<<"$ten")" "$(field steady_ms <<<"$p10")" ms

echo "backup ..." >&2
if [ ! -f "$work/backup/attachments-$attachment_mb.done" ]; then
  rm -rf "$work/backup" && mkdir -p "$work/backup/data"
  /usr/bin/python3 "$root/scripts/bench_attachments.py" "$work/backup/data/attachments" "$attachment_mb" >/dev/null
  touch "$work/backup/attachments-$attachment_mb.done"
fi
rm -f "$work/backup/ours.zip" "$work/backup/7zz.zip"
ours=$( { HALVORY_DATA_DIR="$work/backup/data" /usr/bin/time -f "wall %e rss %M" \
  "$bin/backup_bench" backup "$work/backup/ours.zip" >/dev/null; } 2>&1 )
theirs=$( { cd "$work/backup/data" && /usr/bin/time -f "wall %e rss %M" \
  7zz a -tzip -mm=LZMA -mx=1 -mem=AES256 -pbench-password "$work/backup/7zz.zip" attachments >/dev/null; } 2>&1 )
7zz t -pbench-password "$work/backup/ours.zip" >/dev/null || { echo "bench: 7zz t failed on our archive" >&2; exit 1; }
row "backup of ${attachment_mb} MB of attachments, time" "$(field wall <<<"$ours")" "$(field wall <<<"$theirs")" s
row "backup, peak memory" "$(( $(field rss <<<"$ours") / 1024 ))" "$(( $(field rss <<<"$theirs") / 1024 ))" MiB
row "backup, archive size" "$(( $(stat -c %s "$work/backup/ours.zip") / 1048576 ))" "$(( $(stat -c %s "$work/backup/7zz.zip") / 1048576 ))" MiB

echo "start-up ..." >&2
if [ ! -f "$work/start/data.done" ]; then
  rm -rf "$work/start" && mkdir -p "$work/start/data"
  HALVORY_DATA_DIR="$work/start/data" "$bin/app_bench" seed 10000 100000
  touch "$work/start/data.done"
fi
echo 'after idle {after 0 {destroy .}}' >"$work/start/idle.tcl"
ours=() theirs=()
for _ in 1 2 3; do
  t=$(now_ms); DISPLAY="$display" HALVORY_DATA_DIR="$work/start/data" "$bin/app_bench" start 2>/dev/null
  ours+=($(( $(now_ms) - t )))
  t=$(now_ms); DISPLAY="$display" wish "$work/start/idle.tcl"
  theirs+=($(( $(now_ms) - t )))
done
row "start to idle main window (10,000 customers, 100,000 bills) vs empty wish" \
  "$(median3 "${ours[@]}")" "$(median3 "${theirs[@]}")" ms

echo "screen text ..." >&2
# Our Tk (its wish, built with the library, and its own script library) against Debian's in
# the same X server, in the widget font; each figure the median of three runs of
# scripts/bench_tk.tcl. The lines of words that never repeat, and the canvas text, are also
# given to HarfBuzz itself (hb-shape on the Bengali face, the floor of shaped text).
declare -A tk_ours=() tk_stock=()
our_library="$build/tk/lib/tk8.6"
lines_file="$work/tk_distinct_lines.txt"
hb_us=() hb_canvas_ms=()
for _ in 1 2 3; do
  o=$(DISPLAY="$display" TK_LIBRARY="$our_library" "$build/tk/bin/wish8.6" \
    "$root/scripts/bench_tk.tcl" "Noto Sans" "$lines_file")
  [ "$(sed -n 's/^tk_library //p' <<<"$o")" = "$our_library" ] ||
    { echo "bench: our wish did not run with $our_library" >&2; exit 1; }
  s=$(DISPLAY="$display" "$stock_wish" "$root/scripts/bench_tk.tcl" "Noto Sans")
  t=$(date +%s%N)
  hb-shape "$(fc-match -f '%{file}' 'Noto Sans Bengali')" --text-file="$lines_file" \
    --output-file=/dev/null
  hb_us+=("$(awk -v t="$(( $(date +%s%N) - t ))" -v n="$(wc -l <"$lines_file")" \
    'BEGIN { printf "%.3f", t / 1000 / n }')")
  t=$(date +%s%N)
  hb-shape "$(fc-match -f '%{file}' 'Noto Sans Bengali')" --text-file="$lines_file.canvas" \
    --output-file=/dev/null
  hb_canvas_ms+=("$(( ($(date +%s%N) - t) / 1000000 ))")
  for f in bengali_measure_us bengali_distinct_us latin_measure_us tree_ms label_wrap_ms \
    text_charwrap_ms note_key_ms hasanta_ms hasanta_key_ms underline_ms canvas_ms \
    canvas_recolour_ms; do
    tk_ours[$f]+="$(field "$f" <<<"$o") "
    tk_stock[$f]+="$(field "$f" <<<"$s") "
  done
done
tk_row() { row "$1" "$(median3 ${tk_ours[$2]})" "$(median3 ${tk_stock[$2]})" "$3"; }
tk_row "font measure, 40-character Bengali line, per call vs Debian's Tk" bengali_measure_us us
tk_row "font measure, 20,000 40-character lines of words never repeated, per call" bengali_distinct_us us
row "  the same lines, ours vs HarfBuzz's own hb-shape per line (the floor)" \
  "$(median3 ${tk_ours[bengali_distinct_us]})" "$(median3 "${hb_us[@]}")" us
tk_row "font measure, 40-character Latin line, per call vs Debian's Tk" latin_measure_us us
tk_row "treeview of 10,000 Bengali names, insert + update idletasks, vs Debian's Tk" tree_ms ms
tk_row "label of 50,000 Bengali characters, -wraplength 300, vs Debian's Tk" label_wrap_ms ms
tk_row "text widget, 20,000 Bengali characters without a space, -wrap char" text_charwrap_ms ms
tk_row "keystroke in a text widget of 20,000 Bengali characters, per key" note_key_ms ms
tk_row "text widget, \"ক\" and 20,000 hasantas" hasanta_ms ms
tk_row "Left key in an entry of \"ক\" and 10,000 hasantas, per key" hasanta_key_ms ms
tk_row "text widget, 20,000-character Latin line with 1,000 underlined ranges" underline_ms ms
tk_row "canvas text of 200,000 Bengali characters (words never repeated), -width 300, shown" canvas_ms ms
row "  the same text, hb-shape of it as one line (HarfBuzz alone)" \
  "$(median3 ${tk_ours[canvas_ms]})" "$(median3 "${hb_canvas_ms[@]}")" ms
tk_row "  the same canvas text given another -fill and shown again" canvas_recolour_ms ms

echo "customer search ..." >&2
if [ ! -f "$work/search/data.done" ]; then
  rm -rf "$work/search" && mkdir -p "$work/search/data"
  HALVORY_DATA_DIR="$work/search/data" "$bin/app_bench" seed 50000 0
  touch "$work/search/data.done"
fi
ours=$(HALVORY_DATA_DIR="$work/search/data" "$bin/app_bench" search Kar 21)
theirs=$(printf '.timer on\n.output /dev/null\n%s\n' \
  "SELECT * FROM customers WHERE name LIKE '%Kar%' OR customer_code LIKE '%Kar%' OR mobile LIKE '%Kar%' ORDER BY name;" |
  sqlite3 "$work/search/data/tarnlow.db" | sed -n 's/Run Time: real \([0-9.]*\).*/\1/p' | head -1)
row "customer search keystroke at 50,000 customers vs sqlite3 CLI" "$(field median_ms <<<"$ours")" \
  "$(awk -v s="$theirs" 'BEGIN { printf "%.2f", s * 1000 }')" ms

echo "sync ..." >&2
coproc SERVICE { /usr/bin/python3 "$root/tests/fake_service/fake_web_service.py"; }
service_pid=$SERVICE_PID
read -r _ port <&"${SERVICE[0]}"
url="http://127.0.0.1:$port"
rm -rf "$work/sync" && mkdir -p "$work/sync/push" "$work/sync/pull"
HALVORY_DATA_DIR="$work/sync/push" "$bin/app_bench" seed 10000 0
ours=$(HALVORY_DATA_DIR="$work/sync/push" "$bin/app_bench" push "$url")
theirs=$(/usr/bin/python3 "$root/scripts/bench_helpers.py" replay "$url")
row "push of 10,000 records vs the same requests replayed" "$(field ms <<<"$ours")" "$(field ms <<<"$theirs")" ms
/usr/bin/python3 -c "import urllib.request; urllib.request.urlopen(urllib.request.Request('$url/_control/reset', b'{}', method='POST'))"
/usr/bin/python3 "$root/scripts/bench_helpers.py" seed "$url" 10000
ours=$(HALVORY_DATA_DIR="$work/sync/pull" "$bin/app_bench" pull "$url")
theirs=$(/usr/bin/python3 "$root/scripts/bench_helpers.py" replay "$url")
row "pull of 10,000 records vs the same request replayed" "$(field ms <<<"$ours")" "$(field ms <<<"$theirs")" ms

printf '\n%s cores, load average %s\n\n' "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-78s %10s %10s %7s\n' "what" "ours" "anchor" "ratio"
for r in "${rows[@]}"; do
  IFS=$'\t' read -r label o a unit <<<"$r"
  awk -v l="$label" -v o="$o" -v a="$a" -v u="$unit" \
    'BEGIN { printf "%-78s %7s %-3s %6s %-3s %6.2f\n", l, o, u, a, u, (a > 0 ? o / a : 0) }'
done
