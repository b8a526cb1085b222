#!/usr/bin/env bash
# Usage: run_store_roads.sh <build folder>
#   (STORE_SECTIONS="damaged exclusive close expired deleteswitch" STAND_S=60 DAMAGED_WINDOW_S=1800 DAMAGED_TIMES=1 EXCL_HOLD_S=40
#    CLOSE_HOLD_S=30 CLOSE_RUNS=3 EXPIRED_COUNTS="10 10000" DELETE_FILES=3000 FRESH_STARTS=20 FRESH_GRABS=3
#    PING_MS=75 PELKO_E2E_KEEP=1)
#
# A measurement, not a test: the real program on the store's slow and damaged roads, live on the
# GexBot fake at a market hour where a section records (the starts, the fake, the lock from
# another process and the waits are tests/support/lock_roads_lib.sh's), at a 1262x720 screen:
#   damaged      a past day (the build's sample day) whose strike_greeks table has three leaf
#                pages overwritten with zeros (its snapshots still read), loaded and left standing
#                STAND_S s on a row whose strikes lie on them, against the same intact day in a
#                start of its own, both at a DAMAGED_WINDOW_S s time window (a grab of each): the
#                process's CPU over the spell (/proc/<pid>/stat), the X pings' max and median, and
#                the log lines of the spell that say "opened again", "read again" or "malformed";
#                with DAMAGED_TIMES n both days are the sample day n times as long (its ticks
#                and strike rows again after its last tick), and each load is timed from the
#                command to the log's heatmap scan line (the log's lines stamped as they land);
#   exclusive    another process reads today's SPX file in locking_mode=EXCLUSIVE (and so keeps
#                it) for EXCL_HOLD_S s, taken while the window is away on the other instrument
#                (SPX -> other), held through the switch back to SPX: the status line during and
#                after, the rows the window counted against the file's rows after the release (in
#                time order, none twice);
#   exclstart    the same reader taken on a day the program recorded before, held from before a
#                start of its own through it: the status line during and after, the rows counted;
#                both exclusive sections grab the day's first row in the history view at the end;
#   standrelease the history view entered at a middle row of today's timeline while the same reader
#                holds the file (taken as in exclusive), then the release, STAND_RUNS (3) times: the
#                position and clock before and every one after, a real Home key after it (no click
#                first), grabs (the first run's also at the
#                smallest window size);
#   switchhold   BEGIN IMMEDIATE taken on today's SPX file 2 s after a row landed and held
#                SWITCH_HOLD_S s (70), SPX -> other SWITCH_AWAY_AT_S s (30) into the hold, SPX again
#                SWITCH_BACK_AFTER_S s (6) later, SWITCH_RUNS (3) times: the status line from the
#                switch back to the release and after it, whether the window was live (the status
#                line's words, never "HISTORY MODE") and the log's "Auto-switching" lines, grabs;
#   standappend  the build's sample day in the data folder loaded and stood on at its last row,
#                another program appends three rows, then Right; three more, then End: the
#                positions and clocks after each key, grabs;
#   standrecord  live on SPX, recording; the history view entered on today's last row as a person
#                does (Left, then Right); STANDREC_ROWS (3) more rows recorded by this program,
#                then Right; as many more, then End: the positions and clocks after each key
#                against the rows in the file, grabs;
#   close        BEGIN IMMEDIATE held CLOSE_HOLD_S s on today's file, a row waiting behind it,
#                then the user's close (Alt+F4 to openbox, which sends WM_DELETE_WINDOW): any
#                question box (grabbed) and, in two runs, its answers "Keep running" (does the
#                window stay, do the rows land at the release) and "Quit anyway" (from the press
#                to the process's end, the log's "Rows not saved" lines); where no box comes, the
#                time from the close to the process's end and the pings meanwhile;
#   closeearly   the same close in the row's first try, CLOSE_INTO_TRY_S s (5) after the row was due,
#                answered "Quit anyway": the box's first words (grabbed), the rows it counted
#                against those given up and the exit's lines;
#   exclclose    the reader of exclusive taken over the switch away and back, then the user's close
#                CLOSE_INTO_TRY_S s (5) after the first row due back on SPX (inside its first try),
#                answered "Quit anyway": the box's first words (grabbed) and the exit's lines;
#   slowdisk     a start with TL_PELKO_WRITE_DELAY_FILE set: the file made just after a row landed
#                holds the writer's next try, as a disk that does not answer, SLOW_HOLD_S s (25),
#                then goes: the status line's words and when they came from the row's due time;
#   movedback    a start with TL_PELKO_WRITE_FAULT_FILE set: today's file renamed away while recording
#                (recording goes on in a new file), rows then refused as on a full disk, the first
#                file moved back onto the name MOVED_HOLD_S s (40) before the refusal ends: the
#                status line's words from the refusal on, and when "Recording resumed" came;
#   closeidle    a close with nothing waiting (just after a row landed, no lock), CLOSE_RUNS times
#                each: the user's close (Alt+F4) against a close signal (SIGTERM), the time from
#                the close to the process's end;
#   expired      starts with EXPIRED_COUNTS expired day files of SPX (hard links of a copy of the
#                sample day under the store's day-file names, a day apart, years back; a 30-day retention),
#                each under strace -f (unlink calls only): the splash's pings, the time to the
#                main window, the expired files left after, and which thread removed them;
#   deleteswitch Delete ALL at DELETE_FILES day files, with a switch to the other instrument run
#                inside the press, while the moves go on: what the new instrument's store took up
#                (its start-up day, the rows it shows), the pings, the files in the Trash after.
#   backup       live on SPX, a copy of today's file taken as a user's tool takes one (sqlite3's
#                .backup, from another process), BACKUP_ROWS_AFTER (3) rows recorded, then the copy
#                moved onto today's name while recording: the log's replacement words against the
#                rows recorded after the copy, its rows and the rows of the file after the close
#                (sqlite3), and whether every row of the copy is still in it;
#   freshstart   FRESH_STARTS starts, each on a data folder of its own with no day file yet,
#                recording to the day's first rows: each day's meta.data_provider (sqlite3 on the
#                file) and the log's "not a day file of this program" lines; the first
#                FRESH_GRABS starts grab the day's first row in the history view and read its
#                panels' titles (how many name the pre-computed family, how many the broker's);
#                the first folder is started again, not connected, for its first row as a start
#                on the file shows it.
# Each section gives one line of figures in the table at the end, and its details above it.
# Screen grabs go to the run folder's grabs/ (kept with PELKO_E2E_KEEP=1). Every wait is bounded;
# all traffic is on 127.0.0.1. Exit 0 measured, 1 the run could not be made, 77 a tool is missing.
set -u

support="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)"
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 <build folder>" >&2
  exit 2
fi
sections="${STORE_SECTIONS:-damaged exclusive close expired deleteswitch}"
stand_s="${STAND_S:-60}"
excl_hold_s="${EXCL_HOLD_S:-40}"
close_hold_s="${CLOSE_HOLD_S:-30}"
close_runs="${CLOSE_RUNS:-3}"
expired_counts="${EXPIRED_COUNTS:-10 10000}"
delete_files="${DELETE_FILES:-3000}"
fresh_starts="${FRESH_STARTS:-20}"
fresh_grabs="${FRESH_GRABS:-3}"
export LOCK_S=$((excl_hold_s > close_hold_s ? excl_hold_s : close_hold_s))  # the holder's own bound: LOCK_S + 120 s
export PELKO_XVFB_SCREEN="${PELKO_XVFB_SCREEN:-1262x720x24}"
export ROADS_TIMEOUT_S=3000
# Every day is kept unless a section says otherwise.
export ROADS_RETENTION_DAYS=0
source "$support/lock_roads_lib.sh" "$1"
for tool in scrot xdotool strace pgrep; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
sample="$build/sample/Pelko_GEX_Historical_Data_Sample.db"
[ -f "$sample" ] || { echo "no sample day in the build folder ($sample)"; exit 1; }
mkdir -p "$scratch/grabs"
grabs="$scratch/grabs"
tick_hz="$(getconf CLK_TCK)"

results="$scratch/results.txt"
summary="$scratch/summary.txt"
: >"$results"
: >"$summary"
fact() { echo "$1|$2|$3" >>"$results"; }
line_of() { echo "$1|$2" >>"$summary"; }
# The window up (its id reported) and the connect button there; 1 when not within 90 s.
ready() {
  wait_seen "$1" 0 '^button (Connect|Disconnect)' 90 || { note "$1: the window never showed"; tail -n 20 "$scratch/runs/$1/pelko.out"; return 1; }
  wait_seen "$1" 0 '^window 0x' 30 || { note "$1: no window id"; return 1; }
}
window_of() { reports "$1" | sed -n 's/^[0-9]* window //p' | head -n 1; }
# The user's close of run $1: Alt+F4 to openbox, which sends WM_DELETE_WINDOW.
user_close() {
  DISPLAY="$(cat "$scratch/runs/$1/display")" xdotool windowactivate --sync "$(window_of "$1")" \
    key --clearmodifiers alt+F4 >/dev/null 2>&1 || note "$1: xdotool could not send the close"
}
# The words of the first question box run $1's driver reported from ms $2 on.
question_words() {
  reports "$1" | awk -v a="$2" '$1 >= a && $2 == "question" && NF > 2 { $1 = ""; $2 = ""; print substr($0, 3); exit }'
}
first_ms() { reports "$1" | awk -v from="$2" '$1 >= from' | grep -E -- "^[0-9]+ $3" | head -n 1 | cut -d' ' -f1; }
seconds_between() { [ -n "$1" ] && [ -n "$2" ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f s", (b - a) / 1000 }' || echo "-"; }
alive() { [ -f "$scratch/runs/$1/pid" ] && [ ! -f "$scratch/runs/$1/rc" ] && kill -0 "$(cat "$scratch/runs/$1/pid")" 2>/dev/null; }
# Waits (bounded, $2 s) for run $1's process to end; 1 when it did not.
wait_end() {
  local waited=0
  until [ -f "$scratch/runs/$1/rc" ]; do
    [ "$waited" -ge $(($2 * 10)) ] && return 1
    sleep 0.1
    waited=$((waited + 1))
  done
}
# Live on SPX and recording: Connect pressed, two rows in today's file ($2).
recording() {
  do_command "$1" "press connect_button" 30
  wait_seen "$1" 0 '^button Connected' 60 || note "$1: never \"Connected\""
  wait_rows "$2" 2 90 || note "$1: fewer than 2 rows in $(basename "$2")"
}
# Just after a row lands, so the next one is due a whole interval later.
after_a_row() {
  local n0
  n0="$(shown_now "$1")"
  wait_shown "$1" $((n0 + 1)) 40 || note "$1: no new row"
  sleep 1
}

# ---- damaged: a past day with three strike pages overwritten, stood on, against the intact day
# Overwrites three neighbouring leaf pages of strike_greeks in the middle of the day with zeros;
# prints "<snapshot id> <timeline position> <pages>" of the first row whose strikes lie on them.
damage_strikes() {
  python3 - "$1" <<'PY'
import sqlite3, struct, sys
path = sys.argv[1]
c = sqlite3.connect(path)
size = c.execute("PRAGMA page_size").fetchone()[0]
leaves = [r[0] for r in c.execute(
    "SELECT pageno FROM dbstat WHERE name = 'strike_greeks' AND pagetype = 'leaf' ORDER BY path")]
pages = leaves[len(leaves) // 2: len(leaves) // 2 + 3]
def varint(b, i):
    v = 0
    for k in range(9):
        if k == 8:
            return (v << 8) | b[i], i + 1
        v = (v << 7) | (b[i] & 0x7F)
        i += 1
        if b[i - 1] < 0x80:
            return v, i
with open(path, "rb") as f:
    f.seek((pages[1] - 1) * size)
    page = f.read(size)
assert page[0] == 0x0D, "not a table leaf"
first_cell = struct.unpack(">H", page[8:10])[0]
_, i = varint(page, first_cell)
rowid, _ = varint(page, i)
snap = c.execute("SELECT snapshot_id FROM strike_greeks WHERE rowid = ?", (rowid,)).fetchone()[0]
pos = c.execute("SELECT count(*) FROM snapshots WHERE timestamp < (SELECT timestamp FROM snapshots WHERE id = ?)",
                (snap,)).fetchone()[0]
c.close()
with open(path, "r+b") as f:
    for p in pages:
        f.seek((p - 1) * size)
        f.write(b"\0" * size)
print(snap, pos, ",".join(map(str, pages)))
PY
}
# Makes the day file $1 $2 times as long: its ticks and their strike rows again, each copy after
# the last tick (as the readers' bench lengthens it).
lengthen_day() {
  python3 - "$1" "$2" <<'PY'
import sqlite3, sys
from datetime import datetime, timedelta
path, times = sys.argv[1], int(sys.argv[2])
c = sqlite3.connect(path)
snap = [r[1] for r in c.execute("PRAGMA table_info(snapshots)") if r[1] not in ("id", "timestamp")]
sg = [r[1] for r in c.execute("PRAGMA table_info(strike_greeks)") if r[1] != "snapshot_id"]
ticks = c.execute("SELECT id, timestamp FROM snapshots ORDER BY id").fetchall()
t = lambda s: datetime.fromisoformat(s)
length = (t(ticks[-1][1]) - t(ticks[0][1])).total_seconds() + 10
sl, gl = "".join(", " + x for x in snap), "".join(", " + x for x in sg)
for copy in range(1, times):
    for i, ts in ticks:
        cur = c.execute("INSERT INTO snapshots (timestamp" + sl + ") SELECT ?" + sl + " FROM snapshots WHERE id = ?",
                        ((t(ts) + timedelta(seconds=length * copy)).isoformat(), i))
        c.execute("INSERT INTO strike_greeks (snapshot_id" + gl + ") SELECT ?" + gl +
                  " FROM strike_greeks WHERE snapshot_id = ?", (cur.lastrowid, i))
c.commit()
c.execute("PRAGMA journal_mode=DELETE")
c.close()
PY
}
# Prints each line the log files under $1/logs get from now on, after the wall clock in Unix
# milliseconds when it was seen (polled every 5 ms), for $2 s.
stamp_log() {
  python3 - "$1" "$2" <<'PY'
import glob, os, sys, time
logs, end = sys.argv[1] + "/logs", time.time() + float(sys.argv[2])
seen = {f: os.path.getsize(f) for f in glob.glob(logs + "/Pelko_logs_*.log")}
while time.time() < end:
    for f in glob.glob(logs + "/Pelko_logs_*.log"):
        size = os.path.getsize(f)
        if size > seen.get(f, 0):
            with open(f, "rb") as h:
                h.seek(seen.get(f, 0))
                data = h.read(size - seen.get(f, 0))
            now = int(time.time() * 1000)
            keep = data.rfind(b"\n") + 1
            for line in data[:keep].decode("utf-8", "replace").splitlines():
                print(now, line, flush=True)
            seen[f] = seen.get(f, 0) + keep
    time.sleep(0.005)
PY
}
# stand <run> <day file> <position> <label>: the day loaded, the scrubber on that position, then
# STAND_S s untouched; its figures into the table.
stand() {
  local run="$1" file="$2" pos="$3" label="$4" data t0 t1 c0 c1 from pid cpu pings stamps asked heatmap
  data="$(dirname "$(dirname "$file")")"
  ready "$run" || { fact "damaged" "$label" "the window never showed"; return; }
  stamps="$scratch/runs/$run/log_stamps"
  stamp_log "$data" 60 >"$stamps" &
  local stamper=$!
  sleep 0.5
  asked="$(now_ms)"
  do_command "$run" "load $file" 30
  wait_seen "$run" 0 '^status History loaded' 60 || note "$run: never \"History loaded\""
  local waited=0
  until grep -q 'Heatmap series scan' "$stamps" || [ "$waited" -ge 300 ]; do sleep 0.1; waited=$((waited + 1)); done
  kill "$stamper" 2>/dev/null
  wait "$stamper" 2>/dev/null
  heatmap="$(grep -m 1 'Heatmap series scan' "$stamps" | cut -d' ' -f1)"
  fact "damaged" "$label: from the load to the heatmap's scan line" "$(seconds_between "$asked" "$heatmap"); the log's lines meanwhile: $(grep -E 'opened again|leaves out|Heatmap series scan' "$stamps" | awk -v a="$asked" '{ t = $1; $1 = ""; $2 = ""; $3 = ""; printf "%s+%.2f s%s", (NR > 1 ? " // " : ""), (t - a) / 1000, substr($0, 1, 140) }')"
  sleep 3
  do_command "$run" "seek $pos" 20
  sleep 3
  pid="$(cat "$scratch/runs/$run/pid")"
  from="$(log_lines_of "$data")"
  t0="$(now_ms)"
  c0="$(cpu_ticks "$pid")"
  sleep "$stand_s"
  c1="$(cpu_ticks "$pid")"
  t1="$(now_ms)"
  cpu="$(awk -v d=$((c1 - c0)) -v hz="$tick_hz" -v ms=$((t1 - t0)) 'BEGIN { printf "%.1f %% of a core", 100 * d / hz / (ms / 1000) }')"
  pings="$(ping_figures "$run" "$t0" "$t1")"
  local again reread malformed lines g
  # Lines, and (in brackets) the events they tell with the repeat filter's folds counted.
  again="$(log_count "$data" "$from" 'opened again') ($(log_events "$data" "$from" 'opened again'))"
  reread="$(log_count "$data" "$from" 'read again') ($(log_events "$data" "$from" 'read again'))"
  malformed="$(log_count "$data" "$from" 'malformed') ($(log_events "$data" "$from" 'malformed'))"
  lines="$(($(log_lines_of "$data") - from))"
  g="$(grab_screen "$run" "$grabs/damaged_${label%% *}.png")"
  fact "damaged" "$label: CPU over $stand_s s" "$cpu"
  fact "" "$label: X pings" "$pings"
  fact "" "$label: log lines (events) \"opened again\" / \"read again\" / \"malformed\" / all lines" "$again / $reread / $malformed / $lines"
  fact "" "$label: where it stood" "$(reports "$run" | awk '$2 == "at" { a = $3 } $2 == "status" { $1 = ""; $2 = ""; s = substr($0, 3) } END { print "position " a "; status \"" s "\"" }')"
  fact "" "$label: the log's lines of the spell" "$(log_hits "$data" "$from" 'opened again|read again|malformed|damaged|could not be read|Failed' 4)"
  fact "" "$label: grab" "$g"
  # The day's last row reads: the whole-day panels (the heatmap's surface) show what reads.
  do_command "$run" "seek last" 20
  sleep 3
  fact "" "$label: grab at the day's last row" "$(grab_screen "$run" "$grabs/damaged_${label%% *}_last.png")"
  # From there a row a few minutes after the one stood on, whose own strikes read (the same road
  # on both days, so the strike window is the same): the damaged ticks inside the time window.
  do_command "$run" "seek $((pos + 30))" 20
  sleep 3
  fact "" "$label: grab 30 rows on" "$(grab_screen "$run" "$grabs/damaged_${label%% *}_on.png")"
  line_of "damaged ($label)" "to the heatmap $(seconds_between "$asked" "$heatmap"); CPU $cpu; pings $pings; log opened again $again, read again $reread, malformed $malformed"
  stop_run "$run"
}
run_damaged() {
  local name="SPX_Pelko_IBKR_14032025.db" intact damaged got snap pos pages check
  # Both starts show the charts' last DAMAGED_WINDOW_S s up to the row stood on.
  local ROADS_TIME_WINDOW_S="${DAMAGED_WINDOW_S:-1800}"
  intact="$scratch/data_intact/historical_data/$name"
  damaged="$scratch/data_damaged/historical_data/$name"
  mkdir -p "$(dirname "$intact")" "$(dirname "$damaged")"
  cp "$sample" "$intact"
  if [ "${DAMAGED_TIMES:-1}" -gt 1 ]; then
    lengthen_day "$intact" "$DAMAGED_TIMES" || { fact "damaged" "the day" "not lengthened"; return; }
  fi
  cp "$intact" "$damaged"
  got="$(damage_strikes "$damaged" 2>&1)" || { fact "damaged" "the damage" "not made: $got"; return; }
  read -r snap pos pages <<<"$got"
  check="$(sqlite3 -readonly "$damaged" 'PRAGMA integrity_check;' 2>&1 | grep -m 1 'btreeInitPage')"
  fact "damaged" "the day file" "$name, pages $pages zeroed; the row of snapshot $snap at position $pos; integrity_check: ${check:-no btreeInitPage line}; snapshots read: $(rows "$damaged")"
  start_fake fake_damaged "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  start_run dmg_intact "$scratch/data_intact" "$scratch/config_intact" "$today_now" "$port"
  stand dmg_intact "$intact" "$pos" "intact day"
  start_run dmg_damaged "$scratch/data_damaged" "$scratch/config_damaged" "$today_now" "$port"
  stand dmg_damaged "$damaged" "$pos" "damaged day"
}

# ---- exclusive: a reader in locking_mode=EXCLUSIVE keeps today's file through a switch back
run_exclusive() {
  local data="$scratch/data_excl" file run=excl t0 t1 rel counted g_during g_after from
  file="$data/historical_data/$today_name"
  start_fake fake_excl "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  start_run "$run" "$data" "$scratch/config_excl" "$today_now" "$port"
  ready "$run" || { fact "exclusive" "the start" "the window never showed"; return; }
  recording "$run" "$file"
  after_a_row "$run"
  local in_before
  in_before="$(rows "$file")"
  from="$(log_lines_of "$data")"
  t1="$(now_ms)"
  do_command "$run" "instrument $other_symbol" 30
  wait_seen "$run" "$t1" "^instrument $other_symbol\$" 30 || note "$run: never on $other_symbol"
  # Taken once SPX's store has let the file go; it then keeps the file until the release.
  lock_on "$file" exclusive_read || { fact "exclusive" "the lock" "not taken: $(cat "$scratch/lock.out")"; stop_run "$run"; return; }
  t0="$(now_ms)"
  sleep 3
  t1="$(now_ms)"
  do_command "$run" "instrument SPX" 30
  wait_seen "$run" "$t1" '^instrument SPX$' 30 || note "$run: never back on SPX"
  back_live "$run"
  sleep_until $((t0 + excl_hold_s * 1000 - 3000))
  g_during="$(grab_screen "$run" "$grabs/exclusive_during.png")"
  sleep_until $((t0 + excl_hold_s * 1000))
  counted="$(shown_now "$run")"
  rel="$(now_ms)"
  unlock
  wait_rows "$file" "$counted" 30 || note "$run: fewer rows in the file than counted 30 s after the release"
  wait_shown "$run" $((counted + 1)) 30 || note "$run: no row after the release"
  sleep 4
  g_after="$(grab_screen "$run" "$grabs/exclusive_after.png")"
  local after now_counted during_s after_s
  after="$(rows "$file")"
  now_counted="$(shown_now "$run")"
  during_s="$(statuses "$run" "$t0" "$rel")"
  after_s="$(statuses "$run" "$((rel + 1))" "$(now_ms)")"
  fact "exclusive ($excl_hold_s s, SPX -> $other_symbol -> SPX)" "rows: in the file before / counted at the release / in the file after" \
    "$in_before / $counted / $after (the window counts $now_counted then)"
  fact "" "the file after" "$(file_times "$file" | sed -E 's/; times .*//')"
  fact "" "status during the hold" "$during_s"
  fact "" "status after the release" "$after_s"
  fact "" "log: waits / Rows waiting / Recording stopped / Recording resumed / Rows not saved" \
    "$(log_count "$data" "$from" 'waits: another program') / $(log_count "$data" "$from" 'Rows waiting') / $(log_count "$data" "$from" 'Recording stopped') / $(log_count "$data" "$from" 'Recording resumed') / $(log_count "$data" "$from" 'Rows not saved')"
  fact "" "log lines" "$(log_hits "$data" "$from" 'waits: another|Rows waiting|Recording (stopped|resumed)|Rows not saved|refused|ERROR' 5)"
  fact "" "grabs (during / after)" "$g_during / $g_after"
  line_of "exclusive" "rows counted $counted / in the file $after ($(file_times "$file" | sed -E 's/^[0-9]+ rows //; s/; largest.*//')); during: $(echo "$during_s" | cut -c1-160); after: $(echo "$after_s" | cut -c1-120)"
  first_row_grab "$run" exclusive
  stop_run "$run"
}

# The day's first row in the history view (its panels' titles and units name the day's family):
# a grab, and the panels' header titles then shown (kept in first_row_titles).
first_row_titles=""
first_row_grab() {
  do_command "$1" "seek 0" 30
  sleep 3
  fact "" "grab of the day's first row in the history view" "$(grab_screen "$1" "$grabs/$2_first_row.png")"
  first_row_titles="$(reports "$1" | sed -n 's/^[0-9]* titles //p' | tail -n 1)"
  fact "" "its panels' titles" "$(echo "$first_row_titles" | cut -c1-200)"
}

# ---- exclstart: the same reader, taken before the program starts on a day it recorded earlier
run_exclstart() {
  local data="$scratch/data_exst" file run=exst_rec t0 rel counted g_during g_after from in_before
  file="$data/historical_data/$today_name"
  start_fake fake_exst "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  start_run "$run" "$data" "$scratch/config_exst" "$today_now" "$port"
  ready "$run" || { fact "exclstart" "the first start" "the window never showed"; return; }
  recording "$run" "$file"
  after_a_row "$run"
  stop_run "$run"
  in_before="$(rows "$file")"
  from="$(log_lines_of "$data")"
  lock_on "$file" exclusive_read || { fact "exclstart" "the lock" "not taken: $(cat "$scratch/lock.out")"; return; }
  t0="$(now_ms)"
  run=exst
  start_run "$run" "$data" "$scratch/config_exst" "$today_now" "$port"
  ready "$run" || { fact "exclstart" "the start under the hold" "the window never showed"; unlock; return; }
  back_live "$run"
  sleep_until $((t0 + excl_hold_s * 1000 - 3000))
  g_during="$(grab_screen "$run" "$grabs/exclstart_during.png")"
  sleep_until $((t0 + excl_hold_s * 1000))
  counted="$(shown_now "$run")"
  rel="$(now_ms)"
  unlock
  wait_shown "$run" $((in_before + 1)) 30 || note "$run: the window never counted the rows recorded before the start"
  wait_shown "$run" $(($(shown_now "$run") + 1)) 30 || note "$run: no row after the release"
  sleep 4
  g_after="$(grab_screen "$run" "$grabs/exclstart_after.png")"
  local after now_counted during_s after_s
  after="$(rows "$file")"
  now_counted="$(shown_now "$run")"
  during_s="$(statuses "$run" "$t0" "$rel")"
  after_s="$(statuses "$run" "$((rel + 1))" "$(now_ms)")"
  fact "exclstart ($excl_hold_s s, held from before the start)" "rows: in the file before the start / counted at the release / in the file after" \
    "$in_before / $counted / $after (the window counts $now_counted then)"
  fact "" "status during the hold" "$during_s"
  fact "" "status after the release" "$after_s"
  fact "" "log: waits / Rows waiting / Recording stopped / Recording resumed / Rows not saved" \
    "$(log_count "$data" "$from" 'waits: another program') / $(log_count "$data" "$from" 'Rows waiting') / $(log_count "$data" "$from" 'Recording stopped') / $(log_count "$data" "$from" 'Recording resumed') / $(log_count "$data" "$from" 'Rows not saved')"
  fact "" "grabs (during / after)" "$g_during / $g_after"
  line_of "exclstart" "rows before the start $in_before / counted $now_counted / in the file $after; during: $(echo "$during_s" | cut -c1-160); after: $(echo "$after_s" | cut -c1-120)"
  first_row_grab "$run" exclstart
  stop_run "$run"
}

# ---- standrelease: the history view standing at a middle row through an exclusive reader's release
# One start: live on SPX, away to the other instrument, the reader takes today's file, back to SPX
# under it, rows recorded meanwhile; the history view entered at a middle row of the timeline
# (its clock's time noted), then the release. Reported: where the view stood and its clock before,
# every position and clock the driver saw after, the log's lines of the re-read, and grabs.
standrelease_run() {
  local i="$1" data="$scratch/data_stand$1" file run="stand$1" t0 t1 rel n mid from at_b clock_b
  file="$data/historical_data/$today_name"
  start_run "$run" "$data" "$scratch/config_stand$i" "$today_now" "$port"
  ready "$run" || { fact "standrelease $i" "the start" "the window never showed"; return; }
  recording "$run" "$file"
  wait_rows "$file" 4 90 || note "$run: fewer than 4 rows"
  from="$(log_lines_of "$data")"
  t1="$(now_ms)"
  do_command "$run" "instrument $other_symbol" 30
  wait_seen "$run" "$t1" "^instrument $other_symbol\$" 30 || note "$run: never on $other_symbol"
  lock_on "$file" exclusive_read || { fact "standrelease $i" "the lock" "not taken: $(cat "$scratch/lock.out")"; stop_run "$run"; return; }
  t0="$(now_ms)"
  sleep 3
  t1="$(now_ms)"
  do_command "$run" "instrument SPX" 30
  wait_seen "$run" "$t1" '^instrument SPX$' 30 || note "$run: never back on SPX"
  back_live "$run"
  n="$(shown_now "$run")"
  wait_shown "$run" $((n + 3)) 60 || note "$run: fewer than 3 rows recorded under the hold"
  n="$(shown_now "$run")"
  mid=$((n / 2))
  do_command "$run" "seek $mid" 20
  sleep 3
  at_b="$(last_report "$run" at)"
  clock_b="$(last_report "$run" clock)"
  local g_b g_a g_s
  g_b="$(grab_screen "$run" "$grabs/standrelease${i}_before.png")"
  rel="$(now_ms)"
  unlock
  wait_seen "$run" "$rel" '^status History loaded' 30 || note "$run: no \"History loaded\" after the release"
  sleep 4
  g_a="$(grab_screen "$run" "$grabs/standrelease${i}_after.png")"
  local seen_after
  seen_after="$(reports "$run" | awk -v a="$rel" '$1 >= a && ($2 == "at" || $2 == "clock" || $2 == "timeline") { printf "%s%s %s", (n++ ? ", " : ""), $2, $3 }')"
  # A real key to whatever holds the X focus, no click before it: the window kept its keys.
  local key_at key_pos
  key_at="$(now_ms)"
  DISPLAY="$(cat "$scratch/runs/$run/display")" xdotool key --clearmodifiers Home >/dev/null 2>&1 ||
    note "$run: xdotool could not send Home"
  sleep 2
  key_pos="$(reports "$run" | awk -v a="$key_at" '$1 >= a && $2 == "at" { v = $3 } END { print (v == "" ? "(nothing moved)" : v) }')"
  fact "standrelease $i" "before the release: position / clock / timeline" "$at_b / $clock_b / $n rows"
  fact "" "after the release (in order)" "${seen_after:-(nothing moved)}"
  fact "" "log" "$(log_hits "$data" "$from" 'reads whole|timeline is read again|No snapshot at index|Loaded [0-9]+ snapshots' 6)"
  fact "" "a real Home key after it: position" "$key_pos"
  fact "" "grabs (before / after)" "$g_b / $g_a"
  line_of "standrelease $i" "stood at $at_b ($clock_b); after: ${seen_after:-(nothing moved)}; Home: $key_pos"
  if [ "$i" = 1 ]; then
    do_command "$run" "resize 200 200" 20
    sleep 3
    g_s="$(grab_screen "$run" "$grabs/standrelease_smallest.png")"
    fact "" "grab at the smallest size ($(last_report "$run" done | sed -n 's/.* size //p'))" "$g_s"
  fi
  stop_run "$run"
}
run_standrelease() {
  start_fake fake_stand "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  for i in $(seq 1 "${STAND_RUNS:-3}"); do standrelease_run "$i"; done
}

# ---- switchhold: a switch away and back while another program holds today's write lock
# One start per run: live on SPX and recording, the lock taken 2 s after a row landed (rows then
# wait behind it), the switch away and back late in the hold, the window watched until the release
# and a little after it.
switchhold_run() {
  local i="$1" data="$scratch/data_swh$1" file run="swh$1" t0 t1 t2 rel from g_back g_after
  local hold_s="${SWITCH_HOLD_S:-70}" away_at_s="${SWITCH_AWAY_AT_S:-30}" back_after_s="${SWITCH_BACK_AFTER_S:-6}"
  file="$data/historical_data/$today_name"
  start_run "$run" "$data" "$scratch/config_swh$i" "$today_now" "$port"
  ready "$run" || { fact "switchhold $i" "the start" "the window never showed"; return; }
  recording "$run" "$file"
  after_a_row "$run"
  sleep 1
  from="$(log_lines_of "$data")"
  lock_on "$file" immediate || { fact "switchhold $i" "the lock" "not taken: $(cat "$scratch/lock.out")"; stop_run "$run"; return; }
  t0="$(now_ms)"
  sleep_until $((t0 + away_at_s * 1000))
  t1="$(now_ms)"
  do_command "$run" "instrument $other_symbol" 30
  wait_seen "$run" "$t1" "^instrument $other_symbol\$" 30 || note "$run: never on $other_symbol"
  back_live "$run"
  sleep_until $((t1 + back_after_s * 1000))
  t2="$(now_ms)"
  do_command "$run" "instrument SPX" 30
  wait_seen "$run" "$t2" '^instrument SPX$' 30 || note "$run: never back on SPX"
  back_live "$run"
  local live_at=""
  if wait_seen "$run" "$t2" '^status .*Rows waiting' 20; then live_at="$(first_ms "$run" "$t2" 'status .*Rows waiting')"; fi
  sleep 4
  g_back="$(grab_screen "$run" "$grabs/switchhold${i}_back.png")"
  sleep_until $((t0 + hold_s * 1000))
  rel="$(now_ms)"
  local during_s history_during in_file_at_release
  during_s="$(statuses "$run" "$t2" "$rel")"
  # Once the hold's words came (or from the switch back, when they never did): the history view's own words.
  history_during="$(reports "$run" | awk -v a="${live_at:-$t2}" -v b="$rel" '$1 > a && $1 <= b && $2 == "status" && /HISTORY MODE|History loaded|Expected Move Unavailable/' | wc -l)"
  in_file_at_release="$(rows "$file")"
  unlock
  wait_rows "$file" $((in_file_at_release + 1)) 30 || note "$run: no row landed after the release"
  sleep 6
  g_after="$(grab_screen "$run" "$grabs/switchhold${i}_after.png")"
  local after_s
  after_s="$(statuses "$run" "$((rel + 1))" "$(now_ms)")"
  fact "switchhold $i ($hold_s s hold, away at $away_at_s s, back $back_after_s s later)" "the hold's words after the switch back" \
    "$(seconds_between "$t2" "$live_at") after the switch back; history-view statuses after them until the release: $history_during"
  fact "" "status from the switch back to the release" "$during_s"
  fact "" "status after the release" "$after_s"
  fact "" "log: Auto-switching / Go Live enabled / Rows waiting" \
    "$(log_count "$data" "$from" 'Auto-switching to live mode') / $(log_count "$data" "$from" 'Go Live button enabled') / $(log_count "$data" "$from" 'Rows waiting')"
  fact "" "rows in the file at the release / after" "$in_file_at_release / $(rows "$file")"
  fact "" "grabs (back / after)" "$g_back / $g_after"
  line_of "switchhold $i" "words $(seconds_between "$t2" "$live_at") after the switch back, $history_during history statuses; after: $(echo "$after_s" | cut -c1-120)"
  stop_run "$run"
}
run_switchhold() {
  start_fake fake_swh "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  for i in $(seq 1 "${SWITCH_RUNS:-3}"); do switchhold_run "$i"; done
}

# ---- standappend: standing on a past day's last row while another program appends rows
# The day recorded before (a copy of the build's sample day in the data folder) loaded, the view on
# its last row; another program appends three rows (copies of the last, a minute apart, strikes and
# all), then Right; back on the last row, three more, then End. Reported: the positions and clocks
# after each key.
append_rows() {
  python3 - "$1" "$2" <<'PY'
import sqlite3, sys, datetime
path, n = sys.argv[1], int(sys.argv[2])
c = sqlite3.connect(path, isolation_level=None, timeout=10)
cols = [r[1] for r in c.execute("PRAGMA table_info(snapshots)")]
sg = [r[1] for r in c.execute("PRAGMA table_info(strike_greeks)")]
last_id, last_ts = c.execute("SELECT id, timestamp FROM snapshots ORDER BY timestamp DESC LIMIT 1").fetchone()
t = datetime.datetime.fromisoformat(last_ts.replace("Z", "+00:00"))
c.execute("BEGIN IMMEDIATE")
for k in range(1, n + 1):
    ts = (t + datetime.timedelta(minutes=k)).isoformat()
    keep = [x for x in cols if x not in ("id", "timestamp")]
    c.execute("INSERT INTO snapshots (timestamp, %s) SELECT ?, %s FROM snapshots WHERE id = ?" % (",".join(keep), ",".join(keep)), (ts, last_id))
    new_id = c.execute("SELECT last_insert_rowid()").fetchone()[0]
    skeep = [x for x in sg if x not in ("id", "snapshot_id")]
    c.execute("INSERT INTO strike_greeks (snapshot_id, %s) SELECT ?, %s FROM strike_greeks WHERE snapshot_id = ?" % (",".join(skeep), ",".join(skeep)), (new_id, last_id))
c.execute("COMMIT")
print(c.execute("SELECT count(*) FROM snapshots").fetchone()[0])
PY
}
run_standappend() {
  local name="SPX_Pelko_IBKR_14032025.db" data="$scratch/data_append" file run=append t n a1 a2 before
  file="$data/historical_data/$name"
  mkdir -p "$(dirname "$file")"
  cp "$sample" "$file"
  start_fake fake_append "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  start_run "$run" "$data" "$scratch/config_append" "$today_now" "$port"
  ready "$run" || { fact "standappend" "the start" "the window never showed"; return; }
  do_command "$run" "load $file" 30
  wait_seen "$run" 0 '^status History loaded' 60 || note "$run: never \"History loaded\""
  sleep 3
  do_command "$run" "seek last" 20
  sleep 2
  before="$(last_report "$run" at) ($(last_report "$run" clock))"
  n="$(append_rows "$file" 3 2>&1)"
  t="$(now_ms)"
  do_command "$run" "key Right" 20
  sleep 3
  a1="$(reports "$run" | awk -v a="$t" '$1 >= a && ($2 == "at" || $2 == "clock" || $2 == "timeline") { printf "%s%s %s", (k++ ? ", " : ""), $2, $3 }')"
  local g1 g2
  g1="$(grab_screen "$run" "$grabs/standappend_right.png")"
  do_command "$run" "seek last" 20
  sleep 2
  n="$n / $(append_rows "$file" 3 2>&1)"
  t="$(now_ms)"
  do_command "$run" "key End" 20
  sleep 3
  a2="$(reports "$run" | awk -v a="$t" '$1 >= a && ($2 == "at" || $2 == "clock" || $2 == "timeline") { printf "%s%s %s", (k++ ? ", " : ""), $2, $3 }')"
  g2="$(grab_screen "$run" "$grabs/standappend_end.png")"
  fact "standappend" "stood on the last row / rows in the file after each append" "$before / $n"
  fact "" "after Right" "${a1:-(nothing moved)}"
  fact "" "after End" "${a2:-(nothing moved)}"
  fact "" "grabs (Right / End)" "$g1 / $g2"
  line_of "standappend" "stood at $before; Right: ${a1:-(nothing)}; End: ${a2:-(nothing)}"
  stop_run "$run"
}

# ---- standrecord: standing on today's last row while this program records on
# after_key <run> <from ms>: the positions, clocks and timelines the driver reported since then.
after_key() { reports "$1" | awk -v a="$2" '$1 >= a && ($2 == "at" || $2 == "clock" || $2 == "timeline") { printf "%s%s %s", (k++ ? ", " : ""), $2, $3 }'; }
run_standrecord() {
  local data="$scratch/data_standrec" file run=standrec t n1 n2 before still a1 a2 g0 g1 g2 more="${STANDREC_ROWS:-3}"
  file="$data/historical_data/$today_name"
  start_fake fake_standrec "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  start_run "$run" "$data" "$scratch/config_standrec" "$today_now" "$port"
  ready "$run" || { fact "standrecord" "the start" "the window never showed"; return; }
  recording "$run" "$file"
  wait_shown "$run" 4 90 || note "$run: the window counts fewer than 4 rows"
  after_a_row "$run"
  do_command "$run" "key Left" 20
  sleep 1
  do_command "$run" "key Right" 20
  sleep 1
  before="$(last_report "$run" at) of $(last_report "$run" timeline) ($(last_report "$run" clock)), $(rows "$file") rows in the file"
  g0="$(grab_screen "$run" "$grabs/standrecord_stood.png")"
  wait_rows "$file" $(($(rows "$file") + more)) 90 || note "$run: fewer than $more more rows"
  still="$(last_report "$run" at) of $(last_report "$run" timeline) ($(last_report "$run" clock))"
  n1="$(rows "$file")"
  t="$(now_ms)"
  do_command "$run" "key Right" 20
  sleep 2
  a1="$(after_key "$run" "$t")"
  g1="$(grab_screen "$run" "$grabs/standrecord_right.png")"
  wait_rows "$file" $(($(rows "$file") + more)) 90 || note "$run: fewer than $more more rows"
  n2="$(rows "$file")"
  t="$(now_ms)"
  do_command "$run" "key End" 20
  sleep 2
  a2="$(after_key "$run" "$t")"
  g2="$(grab_screen "$run" "$grabs/standrecord_end.png")"
  fact "standrecord" "stood on the last row: position of last (clock)" "$before"
  fact "" "after $more more rows, before a key" "$still"
  fact "" "after Right ($n1 rows in the file)" "${a1:-(nothing moved)}"
  fact "" "after End ($n2 rows in the file)" "${a2:-(nothing moved)}"
  fact "" "log" "$(log_hits "$data" 0 'No snapshot at index|Index out of range' 4)"
  fact "" "grabs (stood / Right / End)" "$g0 / $g1 / $g2"
  line_of "standrecord" "stood at $before; Right ($n1 rows): ${a1:-(nothing)}; End ($n2 rows): ${a2:-(nothing)}"
  stop_run "$run"
}

# ---- close: the user's close while rows wait for another program's lock
# close_run <answer>: one start, the hold, the close, the answer if a box asks.
close_run() {
  local answer="$1" run="close_${1%% *}" data file t0 tc tp ended from counted box g_box
  run="$(echo "$run" | tr 'A-Z' 'a-z')"
  data="$scratch/data_$run"
  file="$data/historical_data/$today_name"
  start_run "$run" "$data" "$scratch/config_$run" "$today_now" "$port"
  ready "$run" || { fact "close ($answer)" "the start" "the window never showed"; return; }
  recording "$run" "$file"
  after_a_row "$run"
  local in_before
  in_before="$(rows "$file")"
  from="$(log_lines_of "$data")"
  lock_on "$file" immediate || { fact "close ($answer)" "the lock" "not taken"; stop_run "$run"; return; }
  t0="$(now_ms)"
  # A row due inside the hold, and kept for it (the status tells so once its try has waited).
  local n0
  n0="$(shown_now "$run")"
  wait_shown "$run" $((n0 + 1)) 20 || note "$run: no row due in the hold"
  local row_ms=""
  if [ -n "${CLOSE_INTO_TRY_S:-}" ]; then
    # Inside the row's first try: its busy time-out (10 s) is not over yet.
    row_ms="$(first_ms "$run" "$t0" "timeline $n0( |\$)")"
    sleep_until $((${row_ms:-$(now_ms)} + CLOSE_INTO_TRY_S * 1000))
  else
    wait_seen "$run" "$t0" '^status .*(Rows waiting|write refused|another program)' 12 || note "$run: the status never told of the hold"
  fi
  counted="$(shown_now "$run")"
  tc="$(now_ms)"
  user_close "$run"
  box=""
  if wait_seen "$run" "$tc" '^question .+' 5; then
    box="$(question_words "$run" "$tc")"
    sleep 1
    g_box="$(grab_screen "$run" "$grabs/close_question.png")"
    command_to "$run" "answer $answer"
    wait_seen "$run" "$tc" "^(done|error) [0-9]+ answer" 25 || note "$run: the answer was not pressed within 25 s"
    tp="$(first_ms "$run" "$tc" "(done|error) [0-9]+ answer")"
  else
    sleep 1
    g_box="$(grab_screen "$run" "$grabs/close_${answer%% *}_no_question.png")"
  fi
  fact "close ($answer; a ${close_hold_s} s hold)" "the question" "${box:-none within 5 s of the close}; grab $g_box"
  [ -n "$row_ms" ] && fact "" "the close / the question after the row was due" \
    "$(seconds_between "$row_ms" "$tc") / $(seconds_between "$row_ms" "$(first_ms "$run" "$tc" "question ")")"
  local keep_left="" end_txt
  if [ "$answer" = "Keep running" ]; then
    # Whether the window is still there when the hold ends (a close that goes on ends it before).
    sleep_until $((t0 + close_hold_s * 1000))
    alive "$run" && keep_left="the window stays to the release" ||
      keep_left="the process ENDED $(seconds_between "$tc" "$(cat "$scratch/runs/$run/ended_ms" 2>/dev/null)") after the close"
    local rel
    rel="$(now_ms)"
    unlock
    if alive "$run"; then
      wait_rows "$file" "$counted" 20 || note "$run: fewer rows in the file than counted 20 s after the release"
      sleep 3
    else
      sleep 2
    fi
    local g_after
    g_after="$(grab_screen "$run" "$grabs/close_keep_after.png")"
    fact "" "the window" "$keep_left; X pings from the close to the release: $(ping_figures "$run" "$tc" "$rel")"
    fact "" "rows: in the file at the lock / counted at the close / in the file after the release" \
      "$in_before / $counted / $(rows "$file"); $(alive "$run" && echo "still running" || echo "ended")"
    fact "" "status after the release" "$(statuses "$run" "$((rel + 1))" "$(now_ms)")"
    fact "" "grab after the release" "$g_after"
    line_of "close (Keep running)" "question: ${box:-none}; $keep_left; rows counted $counted / in the file after the release $(rows "$file")"
    stop_run "$run"
  else
    wait_end "$run" 60 || note "$run: the process had not ended 60 s after the close"
    ended="$(cat "$scratch/runs/$run/ended_ms" 2>/dev/null)"
    sleep_until $((t0 + close_hold_s * 1000))
    unlock
    end_txt="from the close to the end $(seconds_between "$tc" "$ended")${tp:+, from the press to the end $(seconds_between "$tp" "$ended")}"
    fact "" "the process's end" "$end_txt (rc $(cat "$scratch/runs/$run/rc" 2>/dev/null))"
    fact "" "X pings from the close to the end" "$(ping_figures "$run" "$tc" "${ended:-$(now_ms)}")"
    fact "" "rows: in the file at the lock / counted at the close / in the file after" "$in_before / $counted / $(rows "$file")"
    fact "" "log: Rows not saved / [EXIT]" "$(log_hits "$data" "$from" 'Rows not saved|\[EXIT\]' 6)"
    line_of "close (Quit anyway)" "question: ${box:-none}; $end_txt; pings $(ping_figures "$run" "$tc" "${ended:-$(now_ms)}"); \"Rows not saved\" lines $(log_count "$data" "$from" 'Rows not saved')"
  fi
}
run_closeearly() {
  start_fake fake_closeearly "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  CLOSE_INTO_TRY_S="${CLOSE_INTO_TRY_S:-5}" close_run "Quit anyway"
  fact "" "log: Quit anyway / Rows not saved / [EXIT]" \
    "$(log_hits "$scratch/data_close_quit" 0 'Quit anyway|Rows not saved|\[EXIT\]' 6)"
}

# ---- exclclose: the close inside the first try after a switch back onto an exclusive reader
run_exclclose() {
  local data="$scratch/data_exclclose" file run=exclclose t1 n0 row_ms tc box g_box from ended
  file="$data/historical_data/$today_name"
  start_fake fake_exclclose "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  start_run "$run" "$data" "$scratch/config_$run" "$today_now" "$port"
  ready "$run" || { fact "exclclose" "the start" "the window never showed"; return; }
  recording "$run" "$file"
  after_a_row "$run"
  from="$(log_lines_of "$data")"
  t1="$(now_ms)"
  do_command "$run" "instrument $other_symbol" 30
  wait_seen "$run" "$t1" "^instrument $other_symbol\$" 30 || note "$run: never on $other_symbol"
  lock_on "$file" exclusive_read || { fact "exclclose" "the lock" "not taken: $(cat "$scratch/lock.out")"; stop_run "$run"; return; }
  sleep 3
  t1="$(now_ms)"
  do_command "$run" "instrument SPX" 30
  wait_seen "$run" "$t1" '^instrument SPX$' 30 || note "$run: never back on SPX"
  back_live "$run"
  n0="$(shown_now "$run")"
  wait_shown "$run" $((n0 + 1)) 40 || note "$run: no row due back on SPX"
  row_ms="$(first_ms "$run" "$t1" "timeline $n0( |\$)")"
  sleep_until $((${row_ms:-$(now_ms)} + ${CLOSE_INTO_TRY_S:-5} * 1000))
  tc="$(now_ms)"
  user_close "$run"
  box=""
  if wait_seen "$run" "$tc" '^question .+' 5; then
    box="$(question_words "$run" "$tc")"
    sleep 1
    g_box="$(grab_screen "$run" "$grabs/exclclose_question.png")"
    command_to "$run" "answer Quit anyway"
    wait_seen "$run" "$tc" "^(done|error) [0-9]+ answer" 25 || note "$run: the answer was not pressed within 25 s"
  else
    sleep 1
    g_box="$(grab_screen "$run" "$grabs/exclclose_no_question.png")"
  fi
  wait_end "$run" 60 || note "$run: the process had not ended 60 s after the close"
  ended="$(cat "$scratch/runs/$run/ended_ms" 2>/dev/null)"
  unlock
  fact "exclclose (exclusive reader over SPX -> $other_symbol -> SPX)" "the question" "${box:-none within 5 s of the close}; grab $g_box"
  fact "" "the close / the question after the row was due" \
    "$(seconds_between "$row_ms" "$tc") / $(seconds_between "$row_ms" "$(first_ms "$run" "$tc" "question ")")"
  fact "" "the process's end" "from the close $(seconds_between "$tc" "$ended") (rc $(cat "$scratch/runs/$run/rc" 2>/dev/null))"
  fact "" "log: Quit anyway / Rows not saved / waits / does not answer" \
    "$(log_hits "$data" "$from" 'Quit anyway|Rows not saved|waits: another|does not answer' 6)"
  line_of "exclclose" "question $(seconds_between "$row_ms" "$(first_ms "$run" "$tc" "question ")") after the row was due: ${box:-none}"
}

# ---- slowdisk: a try the disk holds up, through the development switch
run_slowdisk() {
  start_fake fake_slowdisk "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  local run=slowdisk data file held t0 n0 row_ms told_ms back_ms rel from g_held hold_s="${SLOW_HOLD_S:-25}"
  data="$scratch/data_$run"
  file="$data/historical_data/$today_name"
  held="$scratch/slow_disk"
  TL_PELKO_WRITE_DELAY_FILE="$held" start_run "$run" "$data" "$scratch/config_$run" "$today_now" "$port"
  ready "$run" || { fact "slowdisk" "the start" "the window never showed"; return; }
  recording "$run" "$file"
  after_a_row "$run"
  from="$(log_lines_of "$data")"
  n0="$(shown_now "$run")"
  touch "$held"
  t0="$(now_ms)"
  wait_shown "$run" $((n0 + 1)) 20 || note "$run: no row due in the hold"
  row_ms="$(first_ms "$run" "$t0" "timeline $n0( |\$)")"
  wait_seen "$run" "$t0" '^status .*does not answer' 30 || note "$run: the status never told of the held try"
  told_ms="$(first_ms "$run" "$t0" "status .*does not answer")"
  sleep 1
  g_held="$(grab_screen "$run" "$grabs/slowdisk_held.png")"
  sleep_until $((t0 + hold_s * 1000))
  rm -f "$held"
  rel="$(now_ms)"
  wait_seen "$run" "$rel" '^status (\[LIVE\] )?(Live|Delayed) Update - Market' 20 || note "$run: no status after the release"
  sleep 3
  back_ms="$(reports "$run" | awk -v a="$rel" '$1 >= a && $2 == "status" && $0 !~ /Rows waiting/ { print $1; exit }')"
  fact "slowdisk (${hold_s} s held)" "status from the hold to after the release" "$(statuses "$run" "$t0" "$(now_ms)")"
  fact "" "the row due / told / the hold's end / the words gone" \
    "+$(seconds_between "$t0" "$row_ms") / $(seconds_between "$row_ms" "$told_ms") after the row was due / +$(seconds_between "$t0" "$rel") / $(seconds_between "$rel" "$back_ms") after it"
  fact "" "log: does not answer / write refused / Recording resumed" \
    "$(log_hits "$data" "$from" 'does not answer|write refused|Recording resumed' 6)"
  fact "" "rows in the file after" "$(rows "$file"); grab $g_held"
  line_of "slowdisk" "told $(seconds_between "$row_ms" "$told_ms") after the row was due; gone $(seconds_between "$rel" "$back_ms") after the release"
  stop_run "$run"
}

# ---- movedback: today's file renamed away, rows refused, the file moved back, through the switch
run_movedback() {
  start_fake fake_movedback "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  local run=movedback data file away full t0 t1 rel from resumed_in resumed_after hold_s="${MOVED_HOLD_S:-40}"
  data="$scratch/data_$run"
  file="$data/historical_data/$today_name"
  away="$scratch/${today_name%.db}_away.db"
  full="$scratch/full_disk"
  TL_PELKO_WRITE_FAULT_FILE="$full" start_run "$run" "$data" "$scratch/config_$run" "$today_now" "$port"
  ready "$run" || { fact "movedback" "the start" "the window never showed"; return; }
  recording "$run" "$file"
  from="$(log_lines_of "$data")"
  mv "$file" "$away"
  wait_rows "$file" 2 60 || note "$run: fewer than 2 rows in the new file"
  touch "$full"
  t0="$(now_ms)"
  wait_seen "$run" "$t0" '^status Rows not saved' 30 || note "$run: no row refused"
  mv "$away" "$file"
  t1="$(now_ms)"
  sleep_until $((t1 + hold_s * 1000))
  resumed_in="$(reports "$run" | awk -v a="$t0" '$1 >= a && $2 == "status" && $3 == "Recording" && $4 ~ /^resumed/' | wc -l)"
  fact "movedback (${hold_s} s refused after the move)" "status from the refusal to the move's end" "$(statuses "$run" "$t0" "$(now_ms)")"
  fact "" "\"Recording resumed\" reports while refused / rows in the file" "$resumed_in / $(rows "$file")"
  rm -f "$full"
  rel="$(now_ms)"
  wait_seen "$run" "$rel" '^status Recording resumed' 40 || note "$run: no \"Recording resumed\" after the refusal ended"
  sleep 1
  resumed_after="$(first_ms "$run" "$rel" "status Recording resumed")"
  fact "" "status after the refusal ended" "$(statuses "$run" "$rel" "$(now_ms)")"
  fact "" "\"Recording resumed\" after the end / rows in the file" "$(seconds_between "$rel" "$resumed_after") / $(rows "$file")"
  fact "" "log: replaced / Rows not saved / Recording resumed" \
    "$(log_count "$data" "$from" 'was replaced by another file') / $(log_count "$data" "$from" 'Rows not saved') / $(log_count "$data" "$from" 'Recording resumed')"
  line_of "movedback" "\"Recording resumed\" $resumed_in times while refused; $(seconds_between "$rel" "$resumed_after") after the refusal ended"
  stop_run "$run"
}

run_close() {
  start_fake fake_close "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  close_run "Keep running"
  close_run "Quit anyway"
}

# ---- expired: a start over many expired day files, under strace
run_expired_start() {
  local n="$1" run="expired_$1" data="$scratch/data_expired_$1" trace="$scratch/strace_expired_$1.txt"
  mkdir -p "$data/historical_data"
  # The expired days are links of one copy, the two days inside the retention copies of their own:
  # a store's open of a kept day is no open of the expired ones' file.
  cp "$sample" "$data/expired_source.db"
  python3 - "$sample" "$data/historical_data" "$n" "$data/expired_source.db" <<'PY'
import datetime, os, shutil, sys
src, folder, n, expired_src = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
last = datetime.date(2019, 12, 31)
for i in range(n):
    day = last - datetime.timedelta(days=i)
    os.link(expired_src, os.path.join(folder, "SPX_Pelko_GEXBOT_%s.db" % day.strftime("%d%m%Y")))
# Two days inside the retention, which stay.
for day in (datetime.date(2026, 1, 7), datetime.date(2026, 1, 8)):
    shutil.copyfile(src, os.path.join(folder, "SPX_Pelko_GEXBOT_%s.db" % day.strftime("%d%m%Y")))
PY
  local before t_start window_ms pid built
  before="$(ls "$data/historical_data" | grep -c '20[01][0-9]\.db$\|19[0-9][0-9]\.db$')"
  ROADS_RETENTION_DAYS=30 ROADS_STRACE_TO="$trace" start_run "$run" "$data" "$scratch/config_$run" "$today_now" "$port"
  t_start="$(cat "$scratch/runs/$run/started_ms")"
  ready "$run" || { fact "expired ($n files)" "the start" "the window never showed"; return; }
  window_ms="$(first_ms "$run" 0 'window 0x')"
  # Until the log tells the clean-up's end (or 60 s).
  local waited=0
  until grep -qh 'Cleaned up [0-9]* old file' "$data"/logs/Pelko_logs_*.log 2>/dev/null || [ "$waited" -ge 600 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  sleep 2
  pid="$(cat "$scratch/runs/$run/pid")"
  built="$(grep -ho 'Main window built in [0-9]* ms' "$data"/logs/Pelko_logs_*.log 2>/dev/null | head -n 1)"
  local left kept splash_end splash whole g
  left="$(ls "$data/historical_data" | grep -c '20[01][0-9]\.db$\|19[0-9][0-9]\.db$')"
  kept="$(ls "$data/historical_data" | grep -c '2026\.db$')"
  # The splash is the pinger's first window; the main window its next.
  splash_end="$(awk '$1 == "target" { n++; if (n == 2) { print $2; exit } }' "$scratch/runs/$run/ping.txt")"
  splash="$(ping_figures "$run" "$t_start" "${splash_end:-${window_ms:-$(now_ms)}}")"
  whole="$(ping_figures "$run" "$t_start" "$(now_ms)")"
  g="$(grab_screen "$run" "$grabs/expired_$n.png")"
  local threads
  threads="$(awk -v main="$pid" '/unlink(at)?\(/ && /SPX_Pelko_GEXBOT_[0-9]+\.db"/ && / = 0$/ {
      t = ($1 == main ? "the main thread (" main ")" : "thread " $1); c[t]++ }
    END { for (t in c) printf "%s%s: %d", (s++ ? ", " : ""), t, c[t]; if (!s) printf "none" }' "$trace" 2>/dev/null)"
  fact "expired ($n files, retention 30 days)" "the splash's pings (to the main window's first ping)" "$splash"
  fact "" "to the main window" "$(seconds_between "$t_start" "$window_ms") from the start; log: ${built:-no \"Main window built\"}"
  fact "" "pings of the whole start" "$whole"
  fact "" "expired files before / after; inside the retention after" "$before / $left; $kept of 2"
  fact "" "day files removed, by thread (strace)" "$threads"
  fact "" "log" "$(log_hits "$data" 0 'Cleaned up|Cleanup failed|Keeping old file' 3)"
  fact "" "grab" "$g"
  line_of "expired ($n)" "splash $splash; window after $(seconds_between "$t_start" "$window_ms"); expired left $left of $before; removed by $threads"
  stop_run "$run"
}
run_expired() {
  start_fake fake_expired "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  for n in $expired_counts; do run_expired_start "$n"; done
}

# ---- deleteswitch: Delete ALL with a switch of instrument while the moves run
run_deleteswitch() {
  local data="$scratch/data_delete" home="$scratch/home_delete" run=delsw from t0 result_ms
  mkdir -p "$data/historical_data" "$home/.local/share"
  link_day_files "$sample" "$data/historical_data" "$delete_files"
  local before other_newest
  before="$(ls "$data/historical_data" | wc -l)"
  other_newest="${other_symbol}_Pelko_GEXBOT_07012026.db"
  start_fake fake_delete "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  ROADS_HOME="$home" PELKO_E2E_RESULT_HOLD_MS=2000 start_run "$run" "$data" "$scratch/config_delete" "$today_now" "$port"
  ready "$run" || { fact "deleteswitch" "the start" "the window never showed"; return; }
  do_command "$run" "settings Local Database" 30
  sleep 3
  from="$(log_lines_of "$data")"
  t0="$(now_ms)"
  command_to "$run" "delete_all then instrument $other_symbol"
  local g_moving=""
  if wait_seen "$run" "$t0" "^done [0-9]+ instrument $other_symbol" 60; then
    sleep 0.3
    g_moving="$(grab_screen "$run" "$grabs/deleteswitch_moving.png")"
  fi
  wait_seen "$run" "$t0" '^shown (Sessions deleted|Partially deleted|Delete failed)' 120 || note "$run: no result box within 120 s"
  result_ms="$(first_ms "$run" "$t0" 'shown (Sessions deleted|Partially deleted|Delete failed)')"
  sleep 0.5
  local g_result
  g_result="$(grab_screen "$run" "$grabs/deleteswitch_result.png")"
  wait_seen "$run" "$t0" '^box (Sessions deleted|Partially deleted|Delete failed)' 30
  sleep 5
  local yes_ms begun_ms switch_ms moving_ms moved_ms trash in_trash info left
  yes_ms="$(first_ms "$run" "$t0" 'box Delete all sessions')"
  begun_ms="$(first_ms "$run" "$t0" "then [0-9]+ instrument")"
  switch_ms="$(first_ms "$run" "$t0" "done [0-9]+ instrument")"
  moving_ms="$(first_ms "$run" "$t0" 'trash Moving')"
  moved_ms="$(reports "$run" | awk -v a="${moving_ms:-0}" '$1 > a && $2 == "trash" && NF == 2 { print $1; exit }')"
  trash="$home/.local/share/Trash"
  in_trash="$(ls "$trash/files" 2>/dev/null | grep -c '\.db$')"
  info="$(ls "$trash/info" 2>/dev/null | wc -l)"
  left="$(ls "$data/historical_data" | tr '\n' ' ')"
  local took where shown
  took="$(log_hits "$data" "$from" "$other_newest|${other_symbol}_Pelko|Started in History|Loaded most recent|No history|snapshots" 5)"
  if [ -e "$data/historical_data/$other_newest" ]; then where="in the folder"; else where="not in the folder"; fi
  [ -e "$trash/files/$other_newest" ] && where="$where, in the Trash"
  shown="$(shown_now "$run")"
  fact "deleteswitch ($before files)" "times from the Yes" "switch from +$(seconds_between "$yes_ms" "$begun_ms") to +$(seconds_between "$yes_ms" "$switch_ms"), first progress +$(seconds_between "$yes_ms" "$moving_ms"), progress gone +$(seconds_between "$yes_ms" "$moved_ms"), result box +$(seconds_between "$yes_ms" "$result_ms")"
  fact "" "X pings from the Yes to the result box" "$(ping_figures "$run" "${yes_ms:-$t0}" "${result_ms:-$(now_ms)}")"
  fact "" "the new store's day ($other_newest: $where)" "the window shows $shown rows on $(last_report "$run" instrument); log: $took"
  fact "" "the Trash after: day files / .trashinfo; left in the folder" "$in_trash / $info of $before; ${left:-nothing}"
  fact "" "status after" "$(statuses "$run" "$t0" "$(now_ms)")"
  fact "" "grabs (moving / result)" "${g_moving:-(none)} / $g_result"
  line_of "deleteswitch ($before)" "switch +$(seconds_between "$yes_ms" "$begun_ms")..+$(seconds_between "$yes_ms" "$switch_ms") (moves +$(seconds_between "$yes_ms" "$moving_ms")..+$(seconds_between "$yes_ms" "$moved_ms")); new store shows $shown rows; pings $(ping_figures "$run" "${yes_ms:-$t0}" "${result_ms:-$(now_ms)}"); Trash $in_trash of $before; left: ${left:-none}"
  stop_run "$run"
}

# ---- closeidle: a close with nothing waiting, the user's against a close signal's
# closeidle_run <user|term> <n>: one start, live and recording, just after a row landed, then the
# close; the time from it to the process's end is added to $scratch/closeidle_<how>.
closeidle_run() {
  local how="$1" run="closeidle_$1_$2" data tc ended
  data="$scratch/data_$run"
  start_run "$run" "$data" "$scratch/config_$run" "$today_now" "$port"
  ready "$run" || { echo -n " -" >>"$scratch/closeidle_$how"; return; }
  recording "$run" "$data/historical_data/$today_name"
  after_a_row "$run"
  tc="$(now_ms)"
  if [ "$how" = user ]; then
    user_close "$run"
  else
    kill -TERM "$(cat "$scratch/runs/$run/pid")" 2>/dev/null
  fi
  wait_end "$run" 30 || { note "$run: the process had not ended 30 s after the close"; stop_run "$run"; }
  ended="$(cat "$scratch/runs/$run/ended_ms" 2>/dev/null)"
  fact "closeidle ($how, run $2)" "from the close to the end" \
    "$(seconds_between "$tc" "$ended") (rc $(cat "$scratch/runs/$run/rc" 2>/dev/null)); questions asked: $(log_count "$data" 0 'Close held')"
  echo -n " $(seconds_between "$tc" "$ended")" >>"$scratch/closeidle_$how"
}
run_closeidle() {
  start_fake fake_closeidle "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  local i
  : >"$scratch/closeidle_user"
  : >"$scratch/closeidle_term"
  for i in $(seq 1 "$close_runs"); do
    closeidle_run user "$i"
    closeidle_run term "$i"
  done
  line_of "closeidle" "the user's close to the end:$(cat "$scratch/closeidle_user"); SIGTERM to the end:$(cat "$scratch/closeidle_term")"
}

# ---- backup: a copy of today's file moved back onto its name while recording
run_backup() {
  start_fake fake_backup "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  local run=backup data file copy kept from n0 after="${BACKUP_ROWS_AFTER:-3}" copied later words missing g beside
  data="$scratch/data_$run"
  file="$data/historical_data/$today_name"
  copy="$data/backup_of_today.db"
  kept="$scratch/backup_as_taken.db"
  start_run "$run" "$data" "$scratch/config_$run" "$today_now" "$port"
  ready "$run" || { fact "backup" "the start" "the window never showed"; return; }
  recording "$run" "$file"
  after_a_row "$run"
  sqlite3 -readonly -cmd ".timeout 5000" "$file" ".backup '$copy'" || note "$run: the copy failed"
  # The copy as taken, to hold the file against after the close (a file of ours alone, closed).
  cp "$copy" "$kept"
  copied="$(rows "$copy")"
  n0="$(shown_now "$run")"
  wait_shown "$run" $((n0 + after)) $((after * 10 + 30)) || note "$run: fewer than $after rows after the copy"
  later="$(sqlite3 -readonly -cmd ".timeout 2000" -cmd "ATTACH '$kept' AS b" "$file" \
    "SELECT count(*), strftime('%H:%M:%S', min(timestamp), 'localtime'), strftime('%H:%M:%S', max(timestamp), 'localtime') FROM snapshots WHERE timestamp NOT IN (SELECT timestamp FROM b.snapshots);" 2>&1)"
  from="$(log_lines_of "$data")"
  mv "$copy" "$file"
  # No look at the name meanwhile: another program reading it could read the pair the move made.
  local waited=0
  until [ "$(log_count "$data" "$from" 'replaced by another file')" -gt 0 ] || [ "$waited" -ge 400 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  # The timeline is read again from the file at the name: the copy's rows, then two more.
  wait_seen "$run" "$(now_ms)" "^timeline $((copied + 1))( |\$)" 40 || note "$run: fewer than 2 rows after the replacement was told"
  sleep 1
  g="$(grab_screen "$run" "$grabs/backup_moved_back.png")"
  stop_run "$run"
  # Before any look of ours (sqlite3's read-only connections leave an index and an empty log).
  beside="$(cd "$data/historical_data" && for f in "$today_name"*; do printf '%s (%s B) ' "$f" "$(stat -c %s "$f")"; done)"
  words="$(log_from "$data" "$from" | grep -E 'replaced by another file|set aside|went with it' | sed -E 's/^\S+ \S+ //' |
    head -n 4 | awk '{ printf "%s%s", (NR > 1 ? " // " : ""), $0 } END { if (NR == 0) printf "(nothing)" }')"
  missing="$(sqlite3 -readonly -cmd ".timeout 2000" -cmd "ATTACH '$kept' AS b" "$file" \
    "SELECT count(*) FROM b.snapshots WHERE timestamp NOT IN (SELECT timestamp FROM main.snapshots);" 2>&1)"
  fact "backup" "rows of the copy / recorded after it (count, first-last, local time)" "$copied / $later"
  fact "" "the log's words after the move" "$words"
  fact "" "rows in the file after the close / rows of the copy not in it" "$(rows "$file") / $missing"
  fact "" "beside the file after the close" "$beside"
  fact "" "grab" "$g"
  line_of "backup" "copy $copied rows, $later after it; after the close $(rows "$file") rows, $missing of the copy's missing"
}

# ---- freshstart: starts on a fresh folder, each recording to its first rows
run_freshstart() {
  local i run data file feed foreign stamped=0 told=0 recorded=0 feeds="" classic=0 broker=0 again="not made"
  start_fake fake_fresh "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  for i in $(seq 1 "$fresh_starts"); do
    run="fresh_$i"
    data="$scratch/data_fresh_$i"
    file="$data/historical_data/$today_name"
    start_run "$run" "$data" "$scratch/config_fresh_$i" "$today_now" "$port"
    ready "$run" || { fact "freshstart" "start $i" "the window never showed"; stop_run "$run"; continue; }
    do_command "$run" "press connect_button" 30
    wait_seen "$run" 0 '^button Connected' 60 || note "$run: never \"Connected\""
    # Its first row; a start whose history view is grabbed waits for a second, to step back to.
    if [ "$i" -le "$fresh_grabs" ]; then
      wait_shown "$run" 2 60 || note "$run: the window counts fewer than 2 rows"
      first_row_grab "$run" "fresh_$i"
      # The pre-computed family names its gamma panels "Classic"; the broker's "Gamma".
      echo "$first_row_titles" | grep -q 'CLASSIC EXPOSURE' && classic=$((classic + 1))
      echo "$first_row_titles" | grep -qE 'GAMMA (EXPOSURE|HEATMAP)' && broker=$((broker + 1))
    else
      wait_rows "$file" 1 60 || note "$run: no row in $today_name"
    fi
    stop_run "$run"
    [ "$(rows "$file")" -ge 1 ] 2>/dev/null && recorded=$((recorded + 1))
    feed="$(sqlite3 -readonly -cmd ".timeout 2000" "$file" "SELECT COALESCE(data_provider, '(none)') FROM meta WHERE id = 1;" 2>&1)"
    [ "$feed" = "gexbot" ] && stamped=$((stamped + 1))
    foreign="$(log_count "$data" 0 'not a day file of this program')"
    [ "$foreign" -gt 0 ] && told=$((told + 1))
    feeds="$feeds $feed"
    fact "" "start $i: rows / meta.data_provider / \"not a day file\" lines" "$(rows "$file") / $feed / $foreign"
    if [ "$i" -eq 1 ] && [ "$fresh_grabs" -ge 1 ]; then
      # The same folder started again, not connected: the day as a start on its file shows it.
      start_run "${run}_again" "$data" "$scratch/config_fresh_$i" "$today_now" "$port"
      if ready "${run}_again"; then
        first_row_grab "${run}_again" "fresh_${i}_again"
        again="$(echo "$first_row_titles" | grep -q 'CLASSIC EXPOSURE' && echo 'titled "CLASSIC EXPOSURE"' || echo 'not titled "CLASSIC EXPOSURE"')"
      fi
      stop_run "${run}_again"
    fi
  done
  line_of "freshstart" "$fresh_starts starts: $recorded recorded, $stamped with meta \"gexbot\", $told told \"not a day file of this program\"; first rows grabbed $((fresh_starts < fresh_grabs ? fresh_starts : fresh_grabs)): $classic titled \"CLASSIC EXPOSURE\", $broker \"GAMMA EXPOSURE/HEATMAP\" (the first folder started again: $again); feeds:$feeds"
}

for s in $sections; do
  note "section $s"
  case "$s" in
  damaged) run_damaged ;;
  exclusive) run_exclusive ;;
  exclstart) run_exclstart ;;
  standrelease) run_standrelease ;;
  switchhold) run_switchhold ;;
  standappend) run_standappend ;;
  standrecord) run_standrecord ;;
  close) run_close ;;
  closeearly) run_closeearly ;;
  exclclose) run_exclclose ;;
  slowdisk) run_slowdisk ;;
  movedback) run_movedback ;;
  closeidle) run_closeidle ;;
  expired) run_expired ;;
  deleteswitch) run_deleteswitch ;;
  freshstart) run_freshstart ;;
  backup) run_backup ;;
  *) echo "unknown section $s" >&2 ;;
  esac
done
fact "(run)" "took" "$((SECONDS - started)) s; screen ${PELKO_XVFB_SCREEN}; grabs in $grabs"
python3 - "$results" "$summary" <<'PY'
import sys
def table(path, heads):
    rows = [l.rstrip("\n").split("|", len(heads) - 1) for l in open(path) if l.strip()]
    if not rows:
        return
    rows = [r + [""] * (len(heads) - len(r)) for r in rows]
    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(heads[:-1])]
    print()
    print("  ".join("%-*s" % (w, h) for w, h in zip(widths, heads)) + "  " + heads[-1])
    for r in rows:
        print("  ".join("%-*s" % (w, c) for w, c in zip(widths, r)) + "  " + r[-1])
table(sys.argv[1], ["road", "measured", "figure"])
table(sys.argv[2], ["section", "figures"])
PY
