#!/usr/bin/env bash
# Shared by the measurement scripts (tests/e2e/run_lock_roads.sh, run_lock_holds.sh, run_row_holds.sh,
# run_delete_all.sh, run_store_roads.sh).
# Sourced with the build folder in $build and the lock spell in $lock_s, it finds the build's
# targets (exit 1 when one is missing, 77 when a tool is), makes the scratch folder (removed at the
# end unless PELKO_E2E_KEEP is set), the throw-away CA, and defines the fake, the starts and their
# commands, the waits (every one bounded), the row counts and the lock from another process.
# Each start is the build's real pelko, live on the GexBot fake at a market hour, under its own X
# server (with_xvfb.sh) and openbox when installed, in a private keyring (with_keyring.sh); the
# driver library's roads mode (tests/e2e/lock_roads.cpp) runs its commands and
# pelko_e2e_x_ping times its window's answers to X pings. Inside each X server this file runs
# itself as: lock_roads_lib.sh --session <run folder>. ROADS_STRACE_TO, when set, names the file
# where strace -f writes the program's unlink calls (the program is then strace's child, whose id
# the run's pid file names); the run's ended_ms is the Unix millisecond its process was seen to end.
set -u
support="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [ "${1:-}" = "--session" ]; then
  run="$2"
  wm=""
  if command -v openbox >/dev/null 2>&1; then
    openbox --sm-disable >"$run/openbox.log" 2>&1 &
    wm=$!
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      sleep 0.1
    done
  fi
  # The display, for screen grabs from outside; ROADS_HOME gives the run a home (and a Trash) of its own.
  echo "$DISPLAY" >"$run/display"
  [ -n "${ROADS_HOME:-}" ] && export HOME="$ROADS_HOME" XDG_DATA_HOME="$ROADS_HOME/.local/share"
  preload="${PELKO_E2E_RUNTIME:+$PELKO_E2E_RUNTIME:}$ROADS_DRIVER"
  tracer=()
  # The driver takes LD_PRELOAD away where it loads: strace hands it to the program alone.
  [ -n "${ROADS_STRACE_TO:-}" ] &&
    tracer=(strace -f --seccomp-bpf -qq -e trace=unlink,unlinkat -o "$ROADS_STRACE_TO" -E "LD_PRELOAD=$preload") preload=""
  env ${preload:+LD_PRELOAD="$preload"} PELKO_E2E_MODE=roads \
    PELKO_E2E_COMMANDS="$run/commands" PELKO_E2E_TIMEOUT_S="${ROADS_TIMEOUT_S:-600}" TL_PELKO_DEBUG=1 \
    TL_PELKO_DATA_DIR="$ROADS_DATA" TL_PELKO_CONFIG_DIR="$ROADS_CONFIG" TL_PELKO_FAKE_NOW="$ROADS_NOW" \
    TL_PELKO_GEXBOT_URL="https://127.0.0.1:$ROADS_PORT" TL_PELKO_CA_BUNDLE="$ROADS_CA" \
    TL_PELKO_SAMPLE_URL="http://127.0.0.1:$ROADS_CLOSED/Pelko_GEX_Historical_Data_Sample.db" \
    TL_PELKO_VERSIONS_URL="http://127.0.0.1:$ROADS_CLOSED/versions" \
    TL_PELKO_TELEMETRY_URL="http://127.0.0.1:$ROADS_CLOSED/ping" \
    "${tracer[@]}" "$ROADS_PELKO" >"$run/pelko.out" 2>&1 &
  program=$!
  pelko=$program
  if [ -n "${ROADS_STRACE_TO:-}" ]; then
    # The program is the tracer's child once it has started it (bounded: 10 s).
    for _ in $(seq 200); do
      child="$(pgrep -P "$program" | head -n 1)"
      [ -n "$child" ] && [ "$(readlink "/proc/$child/exe" 2>/dev/null)" = "$(readlink -f "$ROADS_PELKO")" ] && { pelko=$child; break; }
      sleep 0.05
    done
  fi
  echo "$pelko" >"$run/pid"
  "$ROADS_PING" "$pelko" "${PING_MS:-75}" >"$run/ping.txt" 2>"$run/ping.err" &
  pinger=$!
  wait "$program"
  rc=$?
  date +%s%3N >"$run/ended_ms"
  kill -TERM "$pinger" 2>/dev/null
  wait "$pinger" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  exit "$rc"
fi

build="$(cd "$1" && pwd)"
lock_s="${LOCK_S:-30}"
control_s="${CONTROL_S:-20}"

# The build's targets, wherever its layout put them.
target() { find "$build" -maxdepth 3 -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1; }
export ROADS_PELKO="$(target pelko)"
export ROADS_DRIVER="$(find "$build" -maxdepth 3 -type f -name 'libpelko_e2e_driver.so' | head -n 1)"
fake="$(target pelko_fake_gexbot)"
export ROADS_PING="$(target pelko_e2e_x_ping)"
for t in ROADS_PELKO ROADS_DRIVER fake ROADS_PING; do
  if [ -z "${!t}" ]; then
    echo "the build folder lacks a target ($t): build pelko pelko_e2e_driver pelko_fake_gexbot pelko_e2e_x_ping" >&2
    exit 1
  fi
done
for tool in openssl sqlite3 python3 Xvfb md5sum; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
python3 -c 'import sqlite3' 2>/dev/null || { echo "skipped: python3 has no sqlite3"; exit 77; }

scratch="$(mktemp -d)"
fakes=()
holder=""
roads_pids=()  # other helpers of the measurement (a sampler) that end with it
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  for p in "${roads_pids[@]}"; do kill "$p" 2>/dev/null; done
  for f in "${fakes[@]}"; do kill "$f" 2>/dev/null; done
  for p in "$scratch"/runs/*/pid; do
    [ -f "$p" ] && [ ! -f "$(dirname "$p")/rc" ] && kill -KILL "$(cat "$p")" 2>/dev/null
  done
  wait 2>/dev/null
  if [ -n "${PELKO_E2E_KEEP:-}" ]; then echo "kept: $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT
mkdir -p "$scratch/runs" "$scratch/ca"
started=$SECONDS
note() { echo "[$((SECONDS - started)) s] $*"; }
now_ms() { date +%s%3N; }

# ---- the throw-away CA and the fake's certificate for 127.0.0.1 (as run_live_gexbot.sh)
ca="$scratch/ca"
(
  cd "$ca" &&
    printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >ext.cnf &&
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.crt -days 2 \
      -subj '/CN=Pelko Test CA' -addext basicConstraints=critical,CA:TRUE \
      -addext keyUsage=critical,keyCertSign,cRLSign &&
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
      -subj '/CN=127.0.0.1' &&
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 -extfile ext.cnf
) >"$scratch/openssl.out" 2>&1 || { echo "the test CA could not be made: $(cat "$scratch/openssl.out")"; exit 1; }
export ROADS_CA="$ca/ca.crt"
export ROADS_CLOSED
ROADS_CLOSED="$("$support/closed_loopback_port.sh")" || exit 1

# Starts a fake whose clock starts at Unix second $2; its port in $port. In this shell, never in a
# subshell: the fake ends with its parent.
start_fake() {
  local name="$1" epoch="$2"
  port=""
  : >"$scratch/$name.out"
  "$fake" "$ca/server.crt" "$ca/server.key" "$epoch" "$scratch/$name.stall" >"$scratch/$name.out" 2>&1 &
  fakes+=($!)
  for _ in $(seq 100); do
    port="$(sed -n 's/^port \([0-9]*\)$/\1/p' "$scratch/$name.out")"
    [ -n "$port" ] && break
    sleep 0.1
  done
}

# Fridays' week: Wednesday 7, Thursday 8 and Friday 9 January 2026, 10:00 in New York.
today_now="2026-01-09T15:00:00Z"
today_epoch=1767970800
old_now="2026-01-08T15:00:00Z"
old_epoch=$((today_epoch - 86400))
older_now="2026-01-07T15:00:00Z"
older_epoch=$((today_epoch - 2 * 86400))
today_name="SPX_Pelko_GEXBOT_09012026.db"
old_name="SPX_Pelko_GEXBOT_08012026.db"
other_symbol="${OTHER_SYMBOL:-NDX}"

write_config() {
  mkdir -p "$1"
  local retention=""
  [ -n "${ROADS_RETENTION_DAYS:-}" ] && retention=", \"retention_days\": $ROADS_RETENTION_DAYS"
  # The charts' time window the start comes up with (seconds; 0 or unset: the whole day).
  local app=""
  [ -n "${ROADS_TIME_WINDOW_S:-}" ] && app="\"APP_SETTINGS\": {\"time_window_seconds\": $ROADS_TIME_WINDOW_S},"
  cat >"$1/config.json" <<JSON
{
  "config_version": 12,
  $app
  "DATA_FEEDS": {"active_feed": "gexbot", "yahoo_base_url": "https://127.0.0.1:$ROADS_CLOSED",
                 "cboe_base_url": "https://127.0.0.1:$ROADS_CLOSED"},
  "GEXBOT_CONFIG": {"api_key": "e2e-live-key"},
  "HISTORY_SETTINGS": {"snapshot_interval_seconds": 10$retention}
}
JSON
}

# ---- runs: start_run <name> <data> <config> <fake clock> <fake port>
start_run() {
  local name="$1" run="$scratch/runs/$1"
  mkdir -p "$run" "$2"
  # Each start has its own keyring, and the one before moved the key out of the file.
  write_config "$3"
  : >"$run/commands"
  now_ms >"$run/started_ms"
  (
    ROADS_DATA="$2" ROADS_CONFIG="$3" ROADS_NOW="$4" ROADS_PORT="$5" \
      "$support/with_keyring.sh" "$support/with_xvfb.sh" bash "$support/lock_roads_lib.sh" --session "$run" >"$run/session.out" 2>&1
    echo $? >"$run/rc"
  ) &
}
# The driver's reports of run $1 (text after "e2e roads: "), "<ms> <what>" each.
reports() { sed -n 's/^e2e roads: //p' "$scratch/runs/$1/pelko.out" 2>/dev/null; }
# The last timeline position + 1 the driver reported of run $1: the rows the window counts.
shown_now() { reports "$1" | awk '$2 == "timeline" { v = $3 } END { v = (v == "" ? -1 : v) + 1; print (v < 0 ? 0 : v) }'; }
# Waits up to $3 s until run $1's window counts $2 rows; 1 when it did not (or the run ended).
wait_shown() {
  local limit=$(($3 * 10)) waited=0
  until [ "$(shown_now "$1")" -ge "$2" ]; do
    if [ "$waited" -ge "$limit" ] || [ -f "$scratch/runs/$1/rc" ]; then return 1; fi
    sleep 0.1
    waited=$((waited + 1))
  done
}
# seen <run> <from ms> <extended regex on the text after the time>
seen() { reports "$1" | awk -v from="$2" '$1 >= from { $1 = ""; sub(/^ /, ""); print }' | grep -qE -- "$3"; }
# wait_seen <run> <from ms> <regex> <limit s>: false when the time ran out or the run ended.
wait_seen() {
  local limit=$(($4 * 10)) waited=0
  until seen "$1" "$2" "$3"; do
    if [ "$waited" -ge "$limit" ] || [ -f "$scratch/runs/$1/rc" ]; then return 1; fi
    sleep 0.1
    waited=$((waited + 1))
  done
}
command_to() { echo "$2" >>"$scratch/runs/$1/commands"; }
# Runs one command and waits (bounded) for the driver to have run it.
do_command() {
  local run="$1" line="$2" limit="$3" n
  command_to "$run" "$line"
  n="$(grep -c . "$scratch/runs/$run/commands")"
  wait_seen "$run" 0 "^(done|error) $n " "$limit" || note "$run: \"$line\" not run within $limit s"
  reports "$run" | grep -E "^[0-9]+ error $n " | sed 's/^/    /'
}
stop_run() {
  local run="$scratch/runs/$1" waited=0
  [ -f "$run/pid" ] && kill -TERM "$(cat "$run/pid")" 2>/dev/null
  while [ ! -f "$run/rc" ]; do
    if [ "$waited" -ge 400 ]; then
      kill -KILL "$(cat "$run/pid")" 2>/dev/null
      note "$1 did not end within 40 s of SIGTERM: killed"
    fi
    [ "$waited" -ge 600 ] && break
    sleep 0.1
    waited=$((waited + 1))
  done
}
# Sleeps until Unix millisecond $1.
sleep_until() {
  local left=$(($1 - $(now_ms)))
  [ "$left" -gt 0 ] && sleep "$(printf '%d.%03d' $((left / 1000)) $((left % 1000)))"
}
rows() {
  [ -f "$1" ] || { echo 0; return; }
  sqlite3 -readonly -cmd ".timeout 2000" "$1" "SELECT count(*) FROM snapshots;" 2>/dev/null || echo "?"
}
wait_rows() {
  local file="$1" least="$2" limit=$(($3 * 10)) waited=0 n
  while :; do
    n="$(rows "$file")"
    [ "$n" != "?" ] && [ "$n" -ge "$least" ] && return 0
    [ "$waited" -ge "$limit" ] && return 1
    sleep 0.5
    waited=$((waited + 5))
  done
}
md5_of() { (cd "$(dirname "$1")" && md5sum "$(basename "$1")" 2>/dev/null | cut -c1-32; ls "$(basename "$1")"-wal 2>/dev/null | sed 's/^/+/') | tr '\n' ' '; }

# ---- the lock from another process: lock_on <day file> [immediate|exclusive|exclusive_read], unlock.
# "immediate" holds BEGIN IMMEDIATE (the write lock; readers still read); "exclusive" takes the
# file in locking_mode=EXCLUSIVE and keeps it (nobody else reads or writes it); "exclusive_read"
# is a reader in that mode: one read, whose lock it then never gives back (in WAL mode the file's
# exclusive lock, as a writer's).
lock_on() {
  [ -f "$1" ] || { note "no $1 to lock"; return 1; }
  python3 -c "import sqlite3,sys,time
c=sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)
if sys.argv[3] == 'exclusive':
    c.execute('PRAGMA locking_mode=EXCLUSIVE'); c.execute('BEGIN EXCLUSIVE'); c.execute('COMMIT')
elif sys.argv[3] == 'exclusive_read':
    c.execute('PRAGMA locking_mode=EXCLUSIVE'); c.execute('SELECT count(*) FROM snapshots').fetchone()
else:
    c.execute('BEGIN IMMEDIATE')
print('locked', flush=True); time.sleep(int(sys.argv[2]))" "$1" $((lock_s + 120)) "${2:-immediate}" \
    >"$scratch/lock.out" 2>&1 &
  holder=$!
  for _ in $(seq 150); do
    grep -q '^locked' "$scratch/lock.out" && return 0
    kill -0 "$holder" 2>/dev/null || break
    sleep 0.1
  done
  note "the lock was not taken: $(cat "$scratch/lock.out")"
  return 1
}
log_lines_of() { cat "$1"/logs/Pelko_logs_*.log 2>/dev/null | wc -l; }
unlock() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  holder=""
}


# The earlier days, recorded side by side at their own dates in their own folders, copied into
# $data/historical_data.
record_old_days() {
  for day in older old; do
    if [ "$day" = old ]; then epoch=$old_epoch now=$old_now; else epoch=$older_epoch now=$older_now; fi
    start_fake "fake_$day" "$epoch"
    [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
    write_config "$scratch/prep_$day/config"
    start_run "prep_$day" "$scratch/prep_$day/data" "$scratch/prep_$day/config" "$now" "$port"
  done
  for day in older old; do
    wait_seen "prep_$day" 0 '^button Connect$' 90 || { echo "prep_$day: no \"Connect\""; cat "$scratch/runs/prep_$day/pelko.out"; exit 1; }
    do_command "prep_$day" "press connect_button" 30
  done
  for day in older old; do
    local f waited
    f="$(ls "$scratch/prep_$day/data/historical_data/"SPX_*.db 2>/dev/null | head -n 1)"
    waited=0
    while [ -z "$f" ] && [ "$waited" -lt 60 ]; do
      sleep 1
      waited=$((waited + 1))
      f="$(ls "$scratch/prep_$day/data/historical_data/"SPX_*.db 2>/dev/null | head -n 1)"
    done
    wait_rows "$f" 2 60 || note "prep_$day: fewer than 2 rows in ${f:-no file}"
    stop_run "prep_$day"
    mkdir -p "$data/historical_data"
    cp "$scratch/prep_$day/data/historical_data/"SPX_*.db* "$data/historical_data/"
  done
  note "old days: $(cd "$data/historical_data" && for f in *.db; do echo -n "$f $(rows "$f") rows; "; done)"
}

# link_day_files <day file> <folder> <n>: n hard links of the day file under day-file names, the
# three instruments and two feeds in turn, a day apart going back from 7 January 2026.
link_day_files() {
  python3 - "$1" "$2" "$3" <<'PY'
import datetime, os, sys
src, folder, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
pairs = [(i, f) for i in ("SPX", "NDX", "RUT") for f in ("IBKR", "GEXBOT")]
newest = datetime.date(2026, 1, 7)
for i in range(n):
    inst, feed = pairs[i % len(pairs)]
    day = newest - datetime.timedelta(days=i // len(pairs))
    os.link(src, os.path.join(folder, "%s_Pelko_%s_%s.db" % (inst, feed, day.strftime("%d%m%Y"))))
PY
}

# ---- figures shared by the row measurements
# The statuses the driver reported for run $1 from ms $2 to ms $3 (the one standing at $2 first).
statuses() {
  reports "$1" | awk -v a="$2" -v b="$3" '
    $2 != "status" { next }
    { t = $1; $1 = ""; $2 = ""; s = substr($0, 3) }
    s == "(no status label)" { next }
    t < a { standing = s; next }
    t <= b && s != last { seen[n++] = s; last = s }
    END {
      if (standing != "" && (n == 0 || seen[0] != standing)) printf "\"%s\"", standing
      for (i = 0; i < n && i < 5; i++) printf "%s\"%s\"", (i == 0 && standing == "" ? "" : " -> "), seen[i]
      if (n > 5) printf " ... %d more", n - 5
    }'
}
# The file's row times (HH:MM:SS, New York) in rowid order, with "in time order" or "OUT OF
# ORDER", the times seen twice, and the largest gap between neighbours.
file_times() {
  python3 - "$1" <<'PY'
import sqlite3, sys, datetime
try:
    c = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True, timeout=5)
    cols = [r[1] for r in c.execute("PRAGMA table_info(snapshots)")]
    col = "timestamp" if "timestamp" in cols else next(x for x in cols if "time" in x)
    ts = [r[0] for r in c.execute("SELECT %s FROM snapshots ORDER BY rowid" % col)]
except Exception as e:
    print("unreadable: %s" % e); sys.exit(0)
def secs(v):
    if isinstance(v, (int, float)):
        return float(v) / (1000.0 if v > 1e11 else 1.0)
    return datetime.datetime.fromisoformat(str(v).replace("Z", "+00:00")).timestamp()
s = [secs(v) for v in ts]
order = "in time order" if all(a < b for a, b in zip(s, s[1:])) else "OUT OF ORDER"
twice = len(s) - len(set(s))
gaps = [b - a for a, b in zip(s, s[1:])]
hm = lambda x: datetime.datetime.utcfromtimestamp(x - 5 * 3600).strftime("%H:%M:%S")
big = max(range(len(gaps)), key=lambda i: gaps[i]) if gaps else None
print("%d rows %s, %s; largest gap %s; times %s" % (len(s), order, "none twice" if twice == 0 else "%d TWICE" % twice,
      ("%.0f s (%s -> %s)" % (gaps[big], hm(s[big]), hm(s[big + 1]))) if big is not None else "-",
      " ".join(hm(x) for x in s)))
PY
}
log_from() { cat "$1"/logs/Pelko_logs_*.log 2>/dev/null | tail -n +"$(($2 + 1))"; }
# log_hits <data> <from line> <regex> [most]: the matching lines, stamps cut, " // " between.
log_hits() {
  log_from "$1" "$2" | grep -E -- "$3" | sed -E 's/^\S+ \S+ //' | cut -c1-220 | head -n "${4:-6}" |
    awk '{ printf "%s%s", (NR > 1 ? " // " : ""), $0 } END { if (NR == 0) printf "(nothing)" }'
}
log_count() { log_from "$1" "$2" | grep -cE -- "$3"; }
# The events those lines tell: a line the log's repeat filter folded ("(repeated N times in the
# last 10 s: <the message's start>)") counts its N when its text matches or starts a message that does.
log_events() {
  log_from "$1" "$2" | awk -v pat="$3" '
    { m = $0; sub(/^[^]]*\] [^ ]+: /, "", m) }
    match(m, /^\(repeated [0-9]+ times in the last [0-9]+ s: /) {
      t = substr(m, RLENGTH + 1); sub(/\)$/, "", t); folds++; count[folds] = substr(m, 11) + 0; text[folds] = t; next }
    m ~ pat { n++; seen[m] = 1 }
    END {
      for (i = 1; i <= folds; i++) {
        if (text[i] ~ pat) { n += count[i]; continue }
        for (s in seen) if (index(s, text[i]) == 1) { n += count[i]; break }
      }
      print n + 0
    }'
}
# The process's CPU time so far in clock ticks (utime + stime of /proc/<pid>/stat).
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# ping_figures <run> <from ms> <to ms>: the X pings sent in that time, their max and median.
ping_figures() {
  awk -v a="$2" -v b="$3" '($1 == "ping" || $1 == "lost" || $1 == "drop") && $2 >= a && $2 <= b { print $3 }' \
    "$scratch/runs/$1/ping.txt" 2>/dev/null | sort -n | awk '{ v[NR] = $1 } END {
      if (NR == 0) { print "no pings"; exit }
      printf "%d pings, max %.1f ms, median %.1f ms\n", NR, v[NR], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
# A whole-screen grab of run $1's X server into $2 (prints the path, or "(no grab)").
grab_screen() {
  DISPLAY="$(cat "$scratch/runs/$1/display" 2>/dev/null)" scrot -o "$2" >/dev/null 2>&1
  [ -s "$2" ] && echo "$2" || echo "(no grab)"
}
# The last text the driver reported of that kind ("button", "instrument") for run $1.
last_report() { reports "$1" | awk -v k="$2" '$2 == k { $1 = ""; $2 = ""; b = substr($0, 3) } END { print b }'; }
# Back on a live instrument after a switch: connected (pressing Connect if the switch left it idle).
back_live() {
  local waited=0
  sleep 2
  [ "$(last_report "$1" button)" = "Connect" ] && do_command "$1" "press connect_button" 30
  until last_report "$1" button | grep -q '^Connected'; do
    [ "$waited" -ge 300 ] && { note "$1: not connected again"; return; }
    sleep 0.1
    waited=$((waited + 1))
  done
}
