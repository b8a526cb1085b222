#!/usr/bin/env bash
# Usage: run_lock_holds.sh <build folder>   (LOCK_S=20 SPELL_S=12 PING_MS=75 PELKO_E2E_KEEP=1)
#
# A measurement, not a test: what the real program does with SQLite's locks of the day files it
# records and shows, and with another process holding them, live on the GexBot fake at a market
# hour (the starts, the fake and the lock as run_lock_roads.sh, through lock_roads_lib.sh):
#   A. a lock sampler: another process asks the kernel every 0.5 s (fcntl F_GETLK, taking no
#      lock) whether anyone holds SQLite's shared range (510 bytes at 0x40000002) of today's
#      recorded .db, through a start, a past day viewed and the return to live, a switch away and
#      back, and Delete ALL; per spell the samples held / taken (and by whom);
#   B. an ordinary outside read (python3 sqlite3, SELECT count(*), twice) while the program
#      records: are -wal and -shm still there after it, and what the log says;
#   C. a switch away from the recorded instrument in the middle of a write (BEGIN IMMEDIATE held
#      on SPX's file by another process, a row queued behind it) beside a control switch: the X
#      ping answers, and after the release, the rows the program counted before the switch
#      against the rows in the file;
#   D. an outside write in locking_mode=EXCLUSIVE while the program records: refused or not,
#      what the window and the log say, and the file after it;
#   E. starts with another process holding the day file from before the start, the lock let go
#      after LOCK_S s with no user action: an older-layout past day (a view dropped and
#      snapshots without created_at, made from a recorded day) and today's file in
#      rollback-journal mode, held with BEGIN IMMEDIATE; today's file and the most recent past
#      day held in locking_mode=EXCLUSIVE. Per start: the status line during the lock, the rows
#      shown during it against the file's, how long after the release the day was shown whole,
#      and the log's lines of the held file.
# Prints one table. Every wait is bounded; all traffic is on 127.0.0.1; the run folder is kept
# with PELKO_E2E_KEEP=1 and its table printed again with: run_lock_holds.sh --table <folder>.
# Exit 0 measured, 1 the run could not be made, 77 a tool is missing.
set -u

support="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)"

table() {
python3 - "$1" <<'PY'
import glob, os, re, sys
scratch = sys.argv[1]

def reports(run):
    out = []
    try:
        for line in open(os.path.join(scratch, "runs", run, "pelko.out"), errors="replace"):
            if line.startswith("e2e roads: "):
                ms, _, text = line[len("e2e roads: "):].rstrip("\n").partition(" ")
                if ms.isdigit():
                    out.append((int(ms), text))
    except OSError:
        pass
    return out

def pings(run, t0, t1):
    out = []
    try:
        for line in open(os.path.join(scratch, "runs", run, "ping.txt")):
            p = line.split()
            if len(p) == 3 and p[0] in ("ping", "lost", "drop") and t0 <= int(p[1]) <= t1:
                out.append((p[0], float(p[2])))
    except OSError:
        pass
    return out

def statuses(run, t0, t1, most=5):
    standing, seen = None, []
    for ms, text in reports(run):
        if not text.startswith("status "):
            continue
        s = text[len("status "):]
        if s == "(no status label)":
            continue
        if ms < t0:
            standing = s
        elif ms <= t1 and (not seen or seen[-1] != s):
            seen.append(s)
    if standing is not None and (not seen or seen[0] != standing):
        seen.insert(0, standing)
    more = len(seen) - most
    seen = ['"%s"' % (s if len(s) <= 100 else s[:97] + "...") for s in seen[:most]]
    return seen + (["... %d more" % more] if more > 0 else [])

def timeline_at(run):
    # (ms, rows shown) at each change: the timeline's last position + 1.
    return [(ms, max(0, int(t.split()[1]) + 1)) for ms, t in reports(run) if t.startswith("timeline ")]

def shown_between(run, t0, t1):
    standing, most = 0, None
    for ms, n in timeline_at(run):
        if ms < t0:
            standing = n
        elif ms <= t1:
            most = n if most is None else max(most, n)
    return max(standing, most or 0)

def whole_after(run, t_release, want):
    standing = 0
    changes = timeline_at(run)
    for ms, n in changes:
        if ms <= t_release:
            standing = n
    if want > 0 and standing >= want:
        return "already whole at the release"
    for ms, n in changes:
        if ms > t_release:
            standing = n
            if n >= want:
                return "%.1f s after the release" % ((ms - t_release) / 1000.0)
    return "not whole (%d of %d) within the wait" % (standing, want)

def samples(t0, t1):
    held = free = none = 0
    holders = set()
    try:
        for line in open(os.path.join(scratch, "samples.txt")):
            p = line.split()
            if len(p) < 2 or not (t0 <= int(p[0]) <= t1):
                continue
            if p[1] == "held":
                held += 1
                holders.add(p[2])
            elif p[1] == "free":
                free += 1
            else:
                none += 1
    except OSError:
        pass
    program = ""
    try:
        program = open(os.path.join(scratch, "runs", "live", "pid")).read().strip()
    except OSError:
        pass
    who = ", ".join("the program" if h == program else "pid " + h for h in sorted(holders))
    text = "held %d / %d samples" % (held, held + free)
    if who:
        text += " (by %s)" % who
    if none:
        text += "; %d with no file" % none
    return text

def log_lines(data, pattern, since=0, most=6):
    text = []
    for f in sorted(glob.glob(os.path.join(data, "logs", "Pelko_logs_*.log"))):
        text += open(f, errors="replace").read().splitlines()
    hits = [l for l in text[since:] if re.search(pattern, l)]
    out = []
    for l in hits[:most]:
        l = re.sub(r"^\S+ \S+ ", "", l)  # the stamp
        out.append(l if len(l) <= 150 else l[:147] + "...")
    if len(hits) > most:
        out.append("... %d more" % (len(hits) - most))
    return out or ["(nothing)"]

rows = []
def row(section, what, figure):
    if isinstance(figure, list):
        for i, f in enumerate(figure):
            rows.append((section if i == 0 else "", what if i == 0 else "", f))
    else:
        rows.append((section, what, figure))

for line in open(os.path.join(scratch, "results.txt")):
    kind, _, rest = line.rstrip("\n").partition("|")
    f = rest.split("|")
    if kind == "fact":
        row(f[0], f[1], f[2])
    elif kind == "sample":
        row(f[0], f[1], samples(int(f[2]), int(f[3])))
    elif kind == "ping":
        ps = pings(f[2], int(f[3]), int(f[4]))
        lat = sorted(p[1] for p in ps)
        if lat:
            fig = "%d pings, max %.1f ms, p99 %.1f ms, %d unanswered" % (
                len(lat), lat[-1], lat[min(len(lat) - 1, int(0.99 * len(lat)))], sum(1 for p in ps if p[0] != "ping"))
        else:
            fig = "no pings"
        row(f[0], f[1], fig)
    elif kind == "status":
        row(f[0], f[1], statuses(f[2], int(f[3]), int(f[4])) or ["(none)"])
    elif kind == "log":
        row(f[0], f[1], log_lines(f[2], "|".join(f[4:]), int(f[3])))
    elif kind == "held":
        # held|<section>|<run>|<t0>|<release>|<end>|<file rows>|<data>|<file name>
        sec, run, t0, rel, end, want, data, name = f[0], f[1], int(f[2]), int(f[3]), int(f[4]), int(f[5]), f[6], f[7]
        row(sec, "status line during the lock", statuses(run, t0, rel) or ["(none)"])
        row("", "timeline during the lock", "%d positions; the held file has %d rows" % (shown_between(run, t0, rel), want))
        row("", "shown whole", whole_after(run, rel, want))
        row("", "status line after the release", statuses(run, rel + 1, end, 3) or ["(none)"])
        row("", "log of the held file", log_lines(data, re.escape(name) + r"|busy|locked|Passing over|Skipping|No history|set up|Set-up|Loaded most recent|Started in History"))

w0 = max(len(r[0]) for r in rows)
w1 = max(len(r[1]) for r in rows)
print()
print("%-*s  %-*s  %s" % (w0, "road", w1, "measured", "figure"))
for r in rows:
    print("%-*s  %-*s  %s" % (w0, r[0], w1, r[1], r[2]))
PY
}
if [ "${1:-}" = "--table" ]; then
  table "$2"
  exit 0
fi
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 <build folder>" >&2
  exit 2
fi
LOCK_S="${LOCK_S:-20}"
source "$support/lock_roads_lib.sh" "$1"
spell_s="${SPELL_S:-12}"

results="$scratch/results.txt"
: >"$results"
fact() { echo "fact|$1|$2|$3" >>"$results"; }
# Back on a live SPX: connected (pressing Connect if the switch left it idle). The button may have
# said so all along: its last report counts.
last_button() { reports live | awk '$2 == "button" { $1 = ""; $2 = ""; b = substr($0, 3) } END { print b }'; }
back_live() {
  local waited=0
  sleep 2
  [ "$(last_button)" = "Connect" ] && do_command live "press connect_button" 30
  until last_button | grep -q '^Connected'; do
    [ "$waited" -ge 300 ] && { note "not connected again"; return; }
    sleep 0.1
    waited=$((waited + 1))
  done
}
logs_present() { (cd "$(dirname "$1")" && for s in wal shm; do [ -e "$(basename "$1")-$s" ] && echo -n "-$s "; done); }

data="$scratch/data"
config="$scratch/config"
write_config "$config"
today_file="$data/historical_data/$today_name"
old_file="$data/historical_data/$old_name"
older_name="SPX_Pelko_GEXBOT_07012026.db"

record_old_days
keep="$scratch/keep"
mkdir -p "$keep"
cp "$data/historical_data/"*.db "$keep/"
start_fake fake_today "$today_epoch"
[ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }

# ---- A: the sampler, on today's file for the whole live run (bounded: 30 minutes)
python3 - "$today_file" "$scratch/samples.txt" 1800 >"$scratch/sampler.out" 2>&1 <<'PY' &
import fcntl, os, struct, sys, time
path, out, limit = sys.argv[1], sys.argv[2], float(sys.argv[3])
SHARED_FIRST, SHARED_SIZE = 0x40000002, 510
FLOCK = "hhqqi4x"  # struct flock: l_type, l_whence, l_start, l_len, l_pid
end = time.time() + limit
with open(out, "a", buffering=1) as o:
    while time.time() < end:
        ms = int(time.time() * 1000)
        try:
            fd = os.open(path, os.O_RDONLY)
        except OSError:
            o.write("%d nofile\n" % ms)
        else:
            try:
                ask = struct.pack(FLOCK, fcntl.F_WRLCK, os.SEEK_SET, SHARED_FIRST, SHARED_SIZE, 0)
                kind, _, _, _, pid = struct.unpack(FLOCK, fcntl.fcntl(fd, fcntl.F_GETLK, ask))
                o.write("%d held %d\n" % (ms, pid) if kind != fcntl.F_UNLCK else "%d free\n" % ms)
            finally:
                os.close(fd)
        time.sleep(0.5)
PY
roads_pids+=($!)

# ---- the live run
mkdir -p "$scratch/runs/live"
t0="$(now_ms)"
start_run live "$data" "$config" "$today_now" "$port"
wait_seen live 0 '^button Connect$' 90 || { echo "live: no \"Connect\""; cat "$scratch/runs/live/pelko.out"; exit 1; }
do_command live "press connect_button" 30
wait_seen live 0 '^button Connected' 60 || note "live: never \"Connected\""
wait_rows "$today_file" 2 60 || note "live: fewer than 2 rows in $today_name"
sleep "$spell_s"
echo "sample|A lock sampler|start, connect, $spell_s s of recording|$t0|$(now_ms)" >>"$results"
note "A: start done, $(rows "$today_file") rows"

t0="$(now_ms)"
do_command live "load $old_file" 30
wait_seen live "$t0" '^status History loaded' 30 || note "A: the past day never said \"History loaded\""
sleep 4
t1="$(now_ms)"
echo "sample||a past day viewed, recording on|$t0|$t1" >>"$results"
do_command live "press go_live_button" 30
sleep "$spell_s"
echo "sample||return to live|$t1|$(now_ms)" >>"$results"
note "A: return to live done"

# ---- B: an ordinary outside read while the program records (twice)
for i in 1 2; do
  from_line="$(log_lines_of "$data")"
  before="$(logs_present "$today_file")"
  tb="$(now_ms)"
  read_out="$(python3 -c "import sqlite3,sys
c=sqlite3.connect(sys.argv[1], timeout=5); n=c.execute('SELECT count(*) FROM snapshots').fetchone()[0]; c.close(); print(n)" \
    "$today_file" 2>&1 | tail -n 1)"
  after="$(logs_present "$today_file")"
  sleep 3
  later="$(logs_present "$today_file")"
  fact "$([ "$i" = 1 ] && echo "B outside read")" "read $i: count(*) $read_out" \
    "beside the .db before: ${before:-none}; just after: ${after:-none}; 3 s later: ${later:-none}"
  echo "sample||the lock sampler, 3 s before read $i to 3 s after|$((tb - 3000))|$(now_ms)" >>"$results"
  echo "log||log after read $i|$data|$from_line|removed|I/O error|Failed|log of" >>"$results"
  sleep 8
done
note "B: done"

# ---- D: an outside write in locking_mode=EXCLUSIVE while the program records
from_line="$(log_lines_of "$data")"
shown_before="$(shown_now live)"
t0="$(now_ms)"
excl="$(python3 -c "import sqlite3,sys,time
c=sqlite3.connect(sys.argv[1], isolation_level=None, timeout=2)
step='PRAGMA locking_mode=EXCLUSIVE'
try:
    c.execute(step)
    step='BEGIN EXCLUSIVE'; c.execute(step)
    step='CREATE TABLE e2e_probe(x)'; c.execute(step)
    step='ROLLBACK'; c.execute(step)
    print('taken: it held the file exclusively and wrote (rolled back), holding it', sys.argv[2], 's;', end=' ')
    time.sleep(int(sys.argv[2])); c.close(); print('closed')
except Exception as e:
    print('refused at', step + ':', e)" "$today_file" "$spell_s" 2>&1 | tail -n 1)"
t1="$(now_ms)"
sleep 4
echo "sample||the lock sampler through it|$t0|$(now_ms)" >>"$results"
fact "D outside EXCLUSIVE" "the write" "$excl"
echo "status||status line from it|live|$t0|$(now_ms)" >>"$results"
echo "log||log from it|$data|$from_line|WARN|ERROR|warn|error|removed|replaced" >>"$results"
fact "" "rows counted / in the file" "before it: counted $shown_before; after it: counted $(shown_now live), in the file $(rows "$today_file"), beside it: $(logs_present "$today_file"); quick_check: $(sqlite3 -readonly -cmd ".timeout 2000" "$today_file" 'PRAGMA quick_check;' 2>&1 | head -n 1)"
note "D: done"

t0="$(now_ms)"
do_command live "instrument $other_symbol" 60
wait_seen live "$t0" "^instrument $other_symbol\$" 60 || note "A: never on $other_symbol"
sleep 3
t1="$(now_ms)"
echo "sample|A lock sampler, again|away on $other_symbol|$t0|$t1" >>"$results"
do_command live "instrument SPX" 60
wait_seen live "$t1" '^instrument SPX$' 60 || note "A: never back on SPX"
back_live
sleep "$spell_s"
echo "sample||switch back to SPX|$t1|$(now_ms)" >>"$results"
note "A: switch away and back done"

t0="$(now_ms)"
do_command live "delete_all" 60
sleep "$spell_s"
t1="$(now_ms)"
echo "sample||Delete ALL|$t0|$t1" >>"$results"
fact "" "Delete ALL's boxes" "$(reports live | awk -v a="$t0" '$1 >= a && $2 == "box" { $1 = ""; $2 = ""; sub(/^  /, ""); printf "%s%s", s, $0; s = " / " }')"
fact "" "day files after it" "$(cd "$data/historical_data" && ls -- *.db 2>/dev/null | tr '\n' ' ')"
note "A: Delete ALL done"

# ---- C: a switch away in the middle of a write, beside a control switch
t0="$(now_ms)"
do_command live "instrument $other_symbol" 60
wait_seen live "$t0" "^instrument $other_symbol\$" 60 || note "C: never on $other_symbol"
sleep_until $((t0 + spell_s * 1000))
echo "ping|C switch away mid-write|control (no lock)|live|$t0|$(now_ms)" >>"$results"
t1="$(now_ms)"
do_command live "instrument SPX" 60
wait_seen live "$t1" '^instrument SPX$' 60 || note "C: never back on SPX"
back_live
n0="$(shown_now live)"
wait_shown live $((n0 + 1)) 40 || note "C: no new row after the control"
if lock_on "$today_file" immediate; then
  # A row queued behind the lock: the writer is in its wait when the switch comes.
  n0="$(shown_now live)"
  wait_shown live $((n0 + 1)) 40 || note "C: no row queued behind the lock"
  sleep 1
  counted="$(shown_now live)"
  in_file_before="$(rows "$today_file")"
  from_line="$(log_lines_of "$data")"
  t0="$(now_ms)"
  do_command live "instrument $other_symbol" $((lock_s + 30))
  wait_seen live "$t0" "^instrument $other_symbol\$" $((lock_s + 30)) || note "C: never on $other_symbol"
  sleep_until $((t0 + lock_s * 1000))
  echo "ping||lock held on SPX's file ($lock_s s)|live|$t0|$(now_ms)" >>"$results"
  unlock
  wait_rows "$today_file" "$counted" 20 || true
  sleep 3
  fact "" "rows before the switch" "counted by the program $counted, in the file $in_file_before (committed); in the file after the release: $(rows "$today_file")"
  echo "log||log from the switch|$data|$from_line|queued write|still busy|refused|Recording|write" >>"$results"
  echo "status||status line from the switch|live|$t0|$(now_ms)" >>"$results"
fi
t1="$(now_ms)"
do_command live "instrument SPX" 60
wait_seen live "$t1" '^instrument SPX$' 60 || note "C: never back on SPX"
back_live
sleep 4
note "C: done"

stop_run live
kill "${roads_pids[@]}" 2>/dev/null
cp "$today_file"* "$keep/" 2>/dev/null

# ---- E: starts with the day file held from before them, let go after LOCK_S s
# held_start <section> <run> <data> <file> <immediate|exclusive>
held_start() {
  local sec="$1" name="$2" dir="$3" file="$4" mode="$5" want t0 rel
  want="$(rows "$file")"
  [ "$want" = "?" ] && want=0
  lock_on "$file" "$mode" || { fact "$sec" "the lock" "not taken: $(cat "$scratch/lock.out")"; return; }
  t0="$(now_ms)"
  start_run "$name" "$dir" "$config" "$today_now" "$port"
  sleep_until $((t0 + lock_s * 1000))
  rel="$(now_ms)"
  unlock
  wait_shown "$name" "$want" 20 || true
  sleep 2
  stop_run "$name"
  echo "held|$sec|$name|$t0|$rel|$(now_ms)|$want|$dir|$(basename "$file")" >>"$results"
  note "E: $sec done"
}
# A data folder holding copies of the given kept files.
data_with() {
  local dir="$scratch/$1"
  shift
  mkdir -p "$dir/historical_data"
  for f in "$@"; do cp "$keep/$f" "$dir/historical_data/"; done
  echo "$dir"
}

# The older layout: one view dropped, and snapshots without created_at where SQLite can drop it.
d="$(data_with data_layout "$older_name" "$old_name")"
layout="$(python3 -c "import sqlite3,sys
c=sqlite3.connect(sys.argv[1], isolation_level=None)
views=[r[0] for r in c.execute(\"SELECT name FROM sqlite_master WHERE type='view' ORDER BY name\")]
done=[]
if views:
    c.execute('DROP VIEW \"%s\"' % views[0]); done.append('view %s dropped' % views[0])
try:
    c.execute('ALTER TABLE snapshots DROP COLUMN created_at'); done.append('created_at dropped')
except Exception as e:
    done.append('created_at kept (%s)' % e)
c.close(); print(', '.join(done))" "$d/historical_data/$old_name" 2>&1 | tail -n 1)"
md5_layout="$(md5_of "$d/historical_data/$old_name")"
held_start "E older-layout past day, BEGIN IMMEDIATE" e_layout "$d" "$d/historical_data/$old_name" immediate
fact "" "the layout; md5 before / after" "$layout; $md5_layout/ $(md5_of "$d/historical_data/$old_name")"

d="$(data_with data_journal "$older_name" "$old_name" "$today_name")"
journal="$(python3 -c "import sqlite3,sys
c=sqlite3.connect(sys.argv[1], isolation_level=None); print(c.execute('PRAGMA journal_mode=DELETE').fetchone()[0]); c.close()" \
  "$d/historical_data/$today_name" 2>&1 | tail -n 1)"
held_start "E today's file in journal mode ($journal), BEGIN IMMEDIATE" e_journal "$d" "$d/historical_data/$today_name" immediate

d="$(data_with data_excl_today "$older_name" "$old_name" "$today_name")"
held_start "E today's file, locking_mode=EXCLUSIVE" e_excl_today "$d" "$d/historical_data/$today_name" exclusive

d="$(data_with data_excl_past "$older_name" "$old_name")"
held_start "E most recent past day, locking_mode=EXCLUSIVE" e_excl_past "$d" "$d/historical_data/$old_name" exclusive
echo "log||what the start loaded|$d|0|Loaded most recent|Starting in historical|Started in History|No existing history" >>"$results"

fact "" "(run)" "lock spells $lock_s s, sampler and control spells $spell_s s, a ping every ${PING_MS:-75} ms; run took $((SECONDS - started)) s"
table "$scratch"
