#!/usr/bin/env bash
# Usage: run_delete_all.sh <build folder> [day files, 3000]   (PING_MS=25 PELKO_E2E_KEEP=1)
#
# A check by eye and by figure of the real program at a 1262x720 screen, each start the build's
# pelko on the GexBot fake at a market hour (tests/support/lock_roads_lib.sh), its Trash and home
# folders the run's own:
#   years   the Local Database page with day files of this year and last year: the other year's
#           rows say their year (delete_all_years.png);
#   delete  Delete ALL at N day files (hard links of the build's sample day under N names, as
#           bench_day_folders makes them): Settings on Local Database, "Delete ALL sessions", Yes;
#           the longest answer to an X ping from Yes to the result's box, the page's progress text
#           as it changed, a screen grab during the moves (delete_all_moving.png) and of the result
#           (delete_all_result.png), and the files in the Trash and left in the folder;
#   news    a recording whose rows are refused (TL_PELKO_WRITE_FAULT_FILE present), then SPX ->
#           NDX: the status line as it changed, with times, and a grab while "Rows not saved"
#           stands after the switch (delete_all_news.png).
# The grabs go to the build folder. Every wait is bounded. Exit 0 measured, 1 the run could not be
# made, 77 a tool is missing.
set -u

support="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)"
source "$support/lock_roads_lib.sh" "$1"
files="${2:-3000}"
# Every day is kept (the default retention of five days would take most files away at the start).
export ROADS_RETENTION_DAYS=0
out="$build"
export PING_MS="${PING_MS:-25}"
# A laptop screen; the window's client area 1262x720 on it, and each grab that area.
export PELKO_XVFB_SCREEN=1366x768x24
export PELKO_E2E_RESULT_HOLD_MS=3000
sample="$build/sample/Pelko_GEX_Historical_Data_Sample.db"
[ -f "$sample" ] || { echo "no sample day in the build folder ($sample)"; exit 1; }
for tool in scrot xwininfo; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

grab() {
  local display id x y
  display="$(cat "$scratch/runs/$1/display")"
  id="$(reports "$1" | sed -n 's/^[0-9]* window //p' | head -n 1)"
  read -r x y < <(DISPLAY="$display" xwininfo -id "$id" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } END { print x, y }')
  DISPLAY="$display" scrot -o -a "$x,$y,1262,720" "$2" >/dev/null 2>&1
}
# Grabs the run's screen every 0.2 s into $3/<Unix ms>.png until the file $2 exists (at most 60 s).
grab_loop() {
  mkdir -p "$3"
  local n=0
  while [ ! -f "$2" ] && [ "$n" -lt 300 ]; do
    grab "$1" "$3/$(now_ms).png"
    sleep 0.2
    n=$((n + 1))
  done
}
# The first grab of $1 taken at or after ms $2 and before ms $3.
grab_between() {
  ls "$1" 2>/dev/null | sed 's/\.png$//' | sort -n | awk -v a="$2" -v b="$3" '$1 >= a && $1 < b { print; exit }'
}
first_ms() { reports "$1" | grep -E -- "$2" | head -n 1 | cut -d' ' -f1; }
ready() {
  wait_seen "$1" 0 '^button (Connect|Disconnect)' 90 || { echo "$1: the window never showed"; cat "$scratch/runs/$1/pelko.out"; exit 1; }
  wait_seen "$1" 0 '^window 0x' 30 || { echo "$1: no window id"; exit 1; }
  do_command "$1" "resize 1262 720" 30
  reports "$1" | grep -E '^[0-9]+ done [0-9]+ resize' | sed 's/^/    /'
}

start_fake fake "$today_epoch"
[ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }

# ---- years: two files of 2026, two of 2025
data="$scratch/years/data"
mkdir -p "$data/historical_data" "$scratch/years/home/.local/share"
for name in SPX_Pelko_GEXBOT_07012026.db NDX_Pelko_GEXBOT_02012026.db SPX_Pelko_GEXBOT_31122025.db \
  SPX_Pelko_GEXBOT_07012025.db; do
  cp "$sample" "$data/historical_data/$name"
done
ROADS_HOME="$scratch/years/home" start_run years "$data" "$scratch/years/config" "$today_now" "$port"
ready years
do_command years "settings Local Database" 30
sleep 2
grab years "$out/delete_all_years.png"
stop_run years
note "years: the page grabbed into $out/delete_all_years.png"

# ---- delete: N day files, Delete ALL
data="$scratch/delete/data"
home="$scratch/delete/home"
mkdir -p "$data/historical_data" "$home/.local/share"
link_day_files "$sample" "$data/historical_data" "$files"
note "delete: $(ls "$data/historical_data" | wc -l) day files"
ROADS_HOME="$home" start_run delete "$data" "$scratch/delete/config" "$today_now" "$port"
ready delete
do_command delete "settings Local Database" 30
sleep 3
grab delete "$out/delete_all_page.png"
from="$(now_ms)"
grab_loop delete "$scratch/delete_done" "$scratch/grabs_delete" &
loop=$!
command_to delete "delete_all"
wait_seen delete "$from" '^shown (Sessions deleted|Partially deleted|Delete failed)' 120 || note "delete: no result box within 120 s"
sleep 0.5
grab delete "$out/delete_all_result.png"
wait_seen delete "$from" '^box (Sessions deleted|Partially deleted|Delete failed)' 30
touch "$scratch/delete_done"
wait "$loop"
yes_ms="$(first_ms delete '^[0-9]+ box Delete all sessions\?')"
result_ms="$(first_ms delete '^[0-9]+ shown (Sessions deleted|Partially deleted|Delete failed)')"
moving_ms="$(first_ms delete '^[0-9]+ trash Moving')"
moved_ms="$(reports delete | awk -v a="${moving_ms:-0}" '$1 > a && $2 == "trash" && NF == 2 { print $1; exit }')"
shot="$(grab_between "$scratch/grabs_delete" "${moving_ms:-0}" "${moved_ms:-9999999999999}")"
[ -n "$shot" ] && cp "$scratch/grabs_delete/$shot.png" "$out/delete_all_moving.png"
echo "---- delete: the driver's reports from the press"
reports delete | awk -v from="$from" '$1 >= from && $2 != "values" && $2 != "clock"' | head -n 40
echo "---- delete: figures"
echo "yes at $yes_ms, first progress at ${moving_ms:-never}, progress gone at ${moved_ms:-never}, result box at ${result_ms:-never}"
echo "moving grab: ${shot:-none} ($(ls "$scratch/grabs_delete" | wc -l) grabs)"
awk -v a="${yes_ms:-0}" -v b="${result_ms:-0}" '($1 == "ping" || $1 == "lost" || $1 == "drop") && $2 >= a && $2 <= b {
    n++; if ($3 > m) { m = $3; at = $2 } } END { printf "pings from Yes to the result box: %d, longest answer %.1f ms (sent at %s)\n", n, m, at }' \
  "$scratch/runs/delete/ping.txt"
awk '($1 == "ping" || $1 == "lost") && $3 > 100 { n++ } END { printf "pings over 100 ms in the whole run: %d\n", n }' "$scratch/runs/delete/ping.txt"
trash="$home/.local/share/Trash"
echo "in the Trash: $(ls "$trash/files" 2>/dev/null | wc -l) files, $(ls "$trash/files" 2>/dev/null | grep -c '\.db$') day files, $(ls "$trash/info" 2>/dev/null | wc -l) .trashinfo"
echo "left in the folder: $(ls "$data/historical_data" | wc -l)"
stop_run delete

# ---- news: rows refused while recording, then SPX -> NDX
data="$scratch/news/data"
mkdir -p "$data" "$scratch/news/home/.local/share"
export TL_PELKO_WRITE_FAULT_FILE="$scratch/full_disk"
ROADS_HOME="$scratch/news/home" start_run news "$data" "$scratch/news/config" "$today_now" "$port"
ready news
do_command news "press connect_button" 30
f=""
for _ in $(seq 60); do
  f="$(ls "$data/historical_data/"SPX_*.db 2>/dev/null | head -n 1)"
  [ -n "$f" ] && break
  sleep 1
done
wait_rows "$f" 1 60 || note "news: no row in ${f:-no file}"
touch "$TL_PELKO_WRITE_FAULT_FILE"
fault_ms="$(now_ms)"
wait_seen news "$fault_ms" '^status Rows not saved' 90 || note "news: no \"Rows not saved\" within 90 s"
switch_ms="$(now_ms)"
grab_loop news "$scratch/news_done" "$scratch/grabs_news" &
loop=$!
do_command news "instrument $other_symbol" 30
sleep 25
touch "$scratch/news_done"
wait "$loop"
again_ms="$(reports news | awk -v a="$switch_ms" '$1 > a && $2 == "status" && $3 == "Rows" && $4 == "not" { print $1; exit }')"
gone_ms="$(reports news | awk -v a="${again_ms:-0}" '$1 > a && $2 == "status" && !($3 == "Rows" && $4 == "not") { print $1; exit }')"
shot=""
[ -n "$again_ms" ] && shot="$(grab_between "$scratch/grabs_news" "$((again_ms + 200))" "${gone_ms:-9999999999999}")"
[ -n "$shot" ] && cp "$scratch/grabs_news/$shot.png" "$out/delete_all_news.png"
echo "---- news: the status line from the fault on (ms after the switch at $switch_ms)"
reports news | awk -v from="$fault_ms" -v s="$switch_ms" '$1 >= from && ($2 == "status" || $2 == "instrument" || $2 == "done" || $2 == "button") {
    t = $1; $1 = ""; printf "%+7d %s\n", t - s, substr($0, 2) }' | head -n 40
echo "news after the switch: shown at ${again_ms:-never}, replaced at ${gone_ms:-never}, grab ${shot:-none}"
rm -f "$TL_PELKO_WRITE_FAULT_FILE"
stop_run news
note "grabs: $out/delete_all_{years,page,moving,result,news}.png"
