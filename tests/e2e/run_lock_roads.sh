#!/usr/bin/env bash
# Usage: run_lock_roads.sh <build folder>   (LOCK_S=30 CONTROL_S=20 PING_MS=75 PELKO_E2E_KEEP=1)
#
# A measurement, not a test: how long the real program's window takes to answer X pings while
# another process holds a day file's write lock (BEGIN IMMEDIATE from python3's sqlite3), on five
# roads, each beside a control spell without the lock in the same run:
#   1. a start with the lock on the most recent old day (no file of today yet);
#   2. a start with the lock on today's file (its rows recorded by the live run before it);
#   3. a reconnect (Disconnect, Connect) while the lock is held on today's file;
#   4. an instrument switch away (to one the fake does not serve) and back while the lock is held
#      on SPX's file;
#   5. a return to live from a past day (the day loaded, today's file locked, "Go Live" pressed).
# Every start is the build's real pelko, live on the GexBot fake (pelko_fake_gexbot over TLS, a
# throw-away CA through TL_PELKO_CA_BUNDLE) at a market hour (TL_PELKO_FAKE_NOW), under its own X
# server (with_xvfb.sh) and openbox when installed, in a private keyring (with_keyring.sh), in
# scratch folders; the driver library's roads mode (tests/e2e/lock_roads.cpp) presses the buttons
# and reports the status line, and pelko_e2e_x_ping sends _NET_WM_PING to the program's top-level
# window every PING_MS and times each answer. The earlier days' files come from two short
# recording runs at their own dates. At the end a table gives, per road and spell, the pings sent,
# the longest and the 99th percentile answer (a ping never answered counts with its age), what
# the status line said, whether the day's rows were shown, "Main window built in N ms" of the
# starts, and the md5 of the viewed old day before and after. Every wait is bounded.
# Exit 0 measured, 1 the run could not be made, 77 a tool is missing.
# Inside each X server the script runs itself as: run_lock_roads.sh --session <run folder>.
set -u

support="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)"
self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"

if [ "${1:-}" = "--session" ]; then
  # ---- one start, inside its X server: openbox, the program, the ping timer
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
  env LD_PRELOAD="${PELKO_E2E_RUNTIME:+$PELKO_E2E_RUNTIME:}$ROADS_DRIVER" PELKO_E2E_MODE=roads \
    PELKO_E2E_COMMANDS="$run/commands" PELKO_E2E_TIMEOUT_S=600 TL_PELKO_DEBUG=1 \
    TL_PELKO_DATA_DIR="$ROADS_DATA" TL_PELKO_CONFIG_DIR="$ROADS_CONFIG" TL_PELKO_FAKE_NOW="$ROADS_NOW" \
    TL_PELKO_GEXBOT_URL="https://127.0.0.1:$ROADS_PORT" TL_PELKO_CA_BUNDLE="$ROADS_CA" \
    TL_PELKO_SAMPLE_URL="http://127.0.0.1:$ROADS_CLOSED/Pelko_GEX_Historical_Data_Sample.db" \
    TL_PELKO_VERSIONS_URL="http://127.0.0.1:$ROADS_CLOSED/versions" \
    TL_PELKO_TELEMETRY_URL="http://127.0.0.1:$ROADS_CLOSED/ping" \
    "$ROADS_PELKO" >"$run/pelko.out" 2>&1 &
  program=$!
  echo "$program" >"$run/pid"
  "$ROADS_PING" "$program" "${PING_MS:-75}" >"$run/ping.txt" 2>"$run/ping.err" &
  pinger=$!
  wait "$program"
  rc=$?
  kill -TERM "$pinger" 2>/dev/null
  wait "$pinger" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  exit "$rc"
fi

# The table of a run's folder (kept with PELKO_E2E_KEEP=1: run_lock_roads.sh --table <folder>).
table() {
python3 - "$1" "$1/spells.txt" <<'PY'
import glob, os, re, sys
scratch, spells = sys.argv[1], sys.argv[2]

def pings(run):
    out = []
    try:
        for line in open(os.path.join(scratch, "runs", run, "ping.txt")):
            p = line.split()
            if len(p) == 3 and p[0] in ("ping", "lost", "drop"):
                out.append((p[0], int(p[1]), float(p[2])))
    except OSError:
        pass
    return out

def reports(run):
    out = []
    try:
        for line in open(os.path.join(scratch, "runs", run, "pelko.out"), errors="replace"):
            if line.startswith("e2e roads: "):
                rest = line[len("e2e roads: "):].rstrip("\n")
                ms, _, text = rest.partition(" ")
                if ms.isdigit():
                    out.append((int(ms), text))
    except OSError:
        pass
    return out

def log_of(run, data):
    text = ""
    for f in sorted(glob.glob(os.path.join(data, "logs", "Pelko_logs_*.log"))):
        text += open(f, errors="replace").read()
    lines = text.splitlines()
    try:
        start = int(open(os.path.join(scratch, "runs", run, "log_from")).read().strip())
    except (OSError, ValueError):
        start = 0
    # This start's lines only: up to the next start's banner.
    out = []
    banners = 0
    for l in lines[start:]:
        if "[STARTUP] Tallmere Pelko v" in l:
            banners += 1
            if banners > 1:
                break
        out.append(l)
    return out

file_rows = {}
try:
    for line in open(os.path.join(scratch, "file_rows.txt")):
        r, k, n = line.split()
        file_rows[(r, k)] = n
except OSError:
    pass

rows = []
for line in open(spells):
    road, kind, run, t0, t1, data = line.rstrip("\n").split("|")
    t0, t1 = int(t0), int(t1)
    ps = [p for p in pings(run) if t0 <= p[1] <= t1]
    # A ping to a window that went before it answered (the splash of a blocked start) counts with
    # its age then: the window had not answered for that long.
    lat = sorted(p[2] for p in ps)
    unanswered = sum(1 for p in ps if p[0] == "lost")
    dropped = sum(1 for p in ps if p[0] == "drop")
    mx = lat[-1] if lat else float("nan")
    p99 = lat[min(len(lat) - 1, int(0.99 * len(lat)))] if lat else float("nan")
    reps = reports(run)
    statuses = []
    for ms, text in reps:
        if not text.startswith("status "):
            continue
        s = text[len("status "):]
        if ms < t0:
            statuses = [s]
        elif ms <= t1 and (not statuses or statuses[-1] != s):
            statuses.append(s)
    timeline = [text.split()[1] for ms, text in reps if ms <= t1 and text.startswith("timeline ")]
    log = log_of(run, data)
    built = ""
    shown = ""
    if road in ("1", "2"):
        loaded = ""
        skipped = []
        for l in log:
            m = re.search(r"Main window built in (\d+) ms", l)
            if m and not built:
                built = m.group(1)
            m = re.search(r"\[STARTUP\] Started in History mode with (\d+) snapshots", l)
            if m and not loaded:
                loaded = m.group(1) + " rows"
            if "[STARTUP] No history for" in l and not loaded:
                loaded = "No history"
            m = re.search(r"Skipping day file (\S+) at start-up", l)
            if m:
                skipped.append(m.group(1))
        shown = (loaded or "?") + ("; skipped " + ", ".join(skipped) if skipped else "")
    else:
        shown = "timeline " + (str(int(timeline[-1]) + 1) if timeline and int(timeline[-1]) >= 0 else "none")
        shown += " / file " + file_rows.get((road, kind), "?")
    rows.append((road, kind, len(ps), mx, p99, unanswered, dropped, built, shown, statuses))

names = {"1": "start, lock on old day", "2": "start, lock on today", "3": "reconnect", "4": "switch away+back",
         "5": "return to live"}
print()
print("%-4s %-24s %-8s %6s %9s %9s %5s %5s %9s  %s" % ("road", "", "spell", "pings", "max ms", "p99 ms", "lost", "drop",
                                                        "built ms", "rows shown"))
for r in rows:
    print("%-4s %-24s %-8s %6d %9.0f %9.0f %5d %5d %9s  %s" % (r[0], names.get(r[0], ""), r[1], r[2], r[3], r[4], r[5], r[6],
                                                             r[7] or "-", r[8]))
print()
print("status line during each spell (the one standing at its start first), in order:")
for r in rows:
    print("  road %s %s:" % (r[0], r[1]))
    for s in r[9][:8]:
        print("      " + s)
    if len(r[9]) > 8:
        print("      ... %d more" % (len(r[9]) - 8))
PY
  echo
  echo "md5 of the viewed old day (+ means a -wal beside it):"
  sed 's/^/  /' "$1/md5.txt"
}
if [ "${1:-}" = "--table" ]; then
  table "$2"
  exit 0
fi

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 <build folder>" >&2
  exit 2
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
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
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
  cat >"$1/config.json" <<JSON
{
  "config_version": 12,
  "DATA_FEEDS": {"active_feed": "gexbot", "yahoo_base_url": "https://127.0.0.1:$ROADS_CLOSED",
                 "cboe_base_url": "https://127.0.0.1:$ROADS_CLOSED"},
  "GEXBOT_CONFIG": {"api_key": "e2e-live-key"},
  "HISTORY_SETTINGS": {"snapshot_interval_seconds": 10}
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
      "$support/with_keyring.sh" "$support/with_xvfb.sh" "$self" --session "$run" >"$run/session.out" 2>&1
    echo $? >"$run/rc"
  ) &
}
# The driver's reports of run $1 (text after "e2e roads: "), "<ms> <what>" each.
reports() { sed -n 's/^e2e roads: //p' "$scratch/runs/$1/pelko.out" 2>/dev/null; }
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

# ---- the lock from another process: lock_on <day file>, unlock
lock_on() {
  [ -f "$1" ] || { note "no $1 to lock"; return 1; }
  python3 -c "import sqlite3,sys,time
c=sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)
c.execute('BEGIN IMMEDIATE'); print('locked', flush=True); time.sleep(int(sys.argv[2]))" "$1" $((lock_s + 120)) \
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
unlock() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  holder=""
}

# ---- spells: spell <road> <kind> <run> <t0> <t1> <data folder>
spells="$scratch/spells.txt"
: >"$spells"
spell() { echo "$1|$2|$3|$4|$5|$6" >>"$spells"; }
log_lines_of() { cat "$1"/logs/Pelko_logs_*.log 2>/dev/null | wc -l; }

data="$scratch/data"
config="$scratch/config"
write_config "$config"
today_file="$data/historical_data/$today_name"
old_file="$data/historical_data/$old_name"

# ---- 0: the earlier days, recorded side by side at their own dates in their own folders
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
md5_first="$(md5_of "$old_file")"

start_fake fake_today "$today_epoch"
[ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }

# A start of run $1, the lock (or none, $2 = control) held from before it for the spell.
start_road() {
  local road="$1" kind="$2" name="$3" file="$4" length t0
  length=$([ "$kind" = lock ] && echo "$lock_s" || echo "$control_s")
  if [ "$kind" = lock ]; then lock_on "$file" || return; fi
  mkdir -p "$scratch/runs/$name"
  log_lines_of "$data" >"$scratch/runs/$name/log_from"
  t0="$(now_ms)"
  start_run "$name" "$data" "$config" "$today_now" "$port"
  sleep_until $((t0 + length * 1000))
  spell "$road" "$kind" "$name" "$t0" "$(now_ms)" "$data"
  unlock
  wait_seen "$name" 0 '^window ' 60 || note "$name: no main window within 60 s after the spell"
  sleep 3
  stop_run "$name"
  note "road $road $kind: done"
}

# ---- 1: a start with the lock on the most recent old day
start_road 1 lock r1_lock "$old_file"
start_road 1 control r1_control "$old_file"
md5_after_starts="$(md5_of "$old_file")"

# ---- the live run: connect, record, then roads 3, 4 and 5
mkdir -p "$scratch/runs/live"
log_lines_of "$data" >"$scratch/runs/live/log_from"
start_run live "$data" "$config" "$today_now" "$port"
wait_seen live 0 '^button Connect$' 90 || { echo "live: no \"Connect\""; cat "$scratch/runs/live/pelko.out"; exit 1; }
do_command live "press connect_button" 30
wait_seen live 0 '^button Connected' 60 || note "live: never \"Connected\""
wait_rows "$today_file" 3 60 || note "live: fewer than 3 rows in $today_name"
note "live: $(rows "$today_file") rows in $today_name"

reconnect() {
  local from
  from="$(now_ms)"
  do_command live "press connect_button" "$((lock_s + 30))"
  wait_seen live "$from" '^button Connect$' "$((lock_s + 30))" || note "road 3: the button never said \"Connect\""
  do_command live "press connect_button" "$((lock_s + 30))"
}
switch_away_and_back() {
  do_command live "instrument $other_symbol" "$((lock_s + 30))"
  wait_seen live "$1" "^instrument $other_symbol\$" "$((lock_s + 30))" || note "road 4: never on $other_symbol"
  sleep 2
  do_command live "instrument SPX" "$((lock_s + 30))"
  wait_seen live "$1" '^instrument SPX$' "$((lock_s + 30))" || note "road 4: never back on SPX"
}
# Back on a live SPX: connected (pressing Connect if the switch left it idle) and recording.
back_live() {
  local from
  from="$(now_ms)"
  sleep 2
  if reports live | tail -n 50 | grep -E '^[0-9]+ button ' | tail -n 1 | grep -qE ' button Connect$'; then
    do_command live "press connect_button" 30
  fi
  wait_seen live 0 '^button Connected' 30 || note "not connected again"
}
live_road() {
  local road="$1" kind="$2" t0 length
  length=$([ "$kind" = lock ] && echo "$lock_s" || echo "$control_s")
  case "$road" in
    3)
      if [ "$kind" = lock ]; then lock_on "$today_file" || return; fi
      t0="$(now_ms)"
      reconnect
      ;;
    4)
      if [ "$kind" = lock ]; then lock_on "$today_file" || return; fi
      t0="$(now_ms)"
      switch_away_and_back "$t0"
      ;;
    5)
      [ -n "${md5_before_view:-}" ] || md5_before_view="$(md5_of "$old_file")"
      local from
      from="$(now_ms)"
      do_command live "load $old_file" 30
      wait_seen live "$from" '^status History loaded' 30 || note "road 5: the past day never said \"History loaded\""
      sleep 2
      if [ "$kind" = lock ]; then lock_on "$today_file" || return; fi
      t0="$(now_ms)"
      do_command live "press go_live_button" "$((lock_s + 30))"
      ;;
  esac
  sleep_until $((t0 + length * 1000))
  spell "$road" "$kind" live "$t0" "$(now_ms)" "$data"
  echo "$road $kind $(rows "$today_file")" >>"$scratch/file_rows.txt"
  unlock
  back_live
  note "road $road $kind: done"
}
for road in 3 4 5; do
  live_road "$road" control
  live_road "$road" lock
done
stop_run live

# ---- 2: a start with the lock on today's file
start_road 2 lock r2_lock "$today_file"
start_road 2 control r2_control "$today_file"
md5_last="$(md5_of "$old_file")"

# ---- the table
{
  echo "after it was recorded: $md5_first"
  echo "after the road-1 starts: $md5_after_starts"
  echo "before road 5 viewed it: ${md5_before_view:-?}"
  echo "at the end: $md5_last"
  echo "(lock spells $lock_s s, control spells $control_s s, a ping every ${PING_MS:-75} ms; run took $((SECONDS - started)) s)"
} >"$scratch/md5.txt"
table "$scratch"
