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
# The starts, the fake, the waits and the lock are tests/support/lock_roads_lib.sh's.
set -u

support="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)"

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
source "$support/lock_roads_lib.sh" "$1"

# ---- spells: spell <road> <kind> <run> <t0> <t1> <data folder>
spells="$scratch/spells.txt"
: >"$spells"
spell() { echo "$1|$2|$3|$4|$5|$6" >>"$spells"; }

data="$scratch/data"
config="$scratch/config"
write_config "$config"
today_file="$data/historical_data/$today_name"
old_file="$data/historical_data/$old_name"

record_old_days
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
