#!/usr/bin/env bash
# The live road end to end, with the build's real program on the GexBot feed:
#   1. a start with the feed's address on a fake of the service over TLS (pelko_fake_gexbot, a
#      throw-away CA the program trusts through TL_PELKO_CA_BUNDLE) and the wall clock on a fixed
#      market hour (TL_PELKO_FAKE_NOW), so it passes at any hour on any day; the driver library
#      (live mode) presses "Connect" and reports the live status text as it changes;
#   2. rows reach the day file (counted with sqlite3) and keep coming;
#   3. the writer's commits fail (TL_PELKO_WRITE_FAULT_FILE: as on a full disk) and the window says
#      "Recording stopped: disk full (see log)"; they succeed again and the note goes;
#   4. the day file is removed while recording: rows grow again in a new file under the day's
#      name and the window says so;
#   5. the day file's log is removed while recording: the store writes its rows into the file and
#      goes on, and another reader sees every row again;
#   6. the fake holds every request: the window says the feed is stale;
#   7. SIGKILL, then a second, undriven start reopens the day with every row committed before,
#      those of the removed log included.
# Each start runs under its own X server (with_xvfb.sh) inside a private keyring
# (with_keyring.sh), in scratch data and configuration folders; every other outside address is on
# a closed loopback port. Every wait is bounded.
#
# Usage: run_live_gexbot.sh <pelko> <driver library> <fake GexBot>. Exit 0 passed, 1 failed,
# 77 skipped (no X server, no keyring or no openssl here).
# PELKO_E2E_RUNTIME, when set, names a sanitizer runtime the program needs loaded before the driver.
set -u

pelko="$1"
driver="$2"
fake="$3"
support="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)"
# Friday 2026-01-09, 10:00 in New York: the regular session.
fake_now="2026-01-09T15:00:00Z"
fake_epoch=1767970800
day_name="SPX_Pelko_GEXBOT_09012026.db"

scratch="$(mktemp -d)"
fake_pid=""
cleanup() {
  [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null
  [ -f "$scratch/live.pid" ] && [ ! -f "$scratch/live.rc" ] && kill -KILL "$(cat "$scratch/live.pid")" 2>/dev/null
  [ -f "$scratch/reopen.pid" ] && [ ! -f "$scratch/reopen.rc" ] && kill -KILL "$(cat "$scratch/reopen.pid")" 2>/dev/null
  wait 2>/dev/null
  # PELKO_E2E_KEEP keeps the run's folders and outputs for a look afterwards.
  if [ -n "${PELKO_E2E_KEEP:-}" ]; then echo "kept: $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT
data="$scratch/data"
config="$scratch/config"
ca="$scratch/ca"
fail_writes="$scratch/fail_writes"
stall="$scratch/stall"
mkdir -p "$data" "$config" "$ca"

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

for tool in openssl sqlite3; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

# ---- the throw-away CA and the fake's certificate for 127.0.0.1 (as tests/support/test_ca.h)
(
  cd "$ca" &&
    printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >ext.cnf &&
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.crt -days 2 \
      -subj '/CN=Pelko Test CA' -addext basicConstraints=critical,CA:TRUE \
      -addext keyUsage=critical,keyCertSign,cRLSign &&
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
      -subj '/CN=127.0.0.1' &&
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 -extfile ext.cnf
) >"$scratch/openssl.out" 2>&1 || {
  echo "FAILED: the test CA could not be made: $(cat "$scratch/openssl.out")"
  exit 1
}

# ---- the fake service
"$fake" "$ca/server.crt" "$ca/server.key" "$fake_epoch" "$stall" >"$scratch/fake.out" 2>&1 &
fake_pid=$!
started=$SECONDS
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/^port \([0-9]*\)$/\1/p' "$scratch/fake.out")"
  [ -n "$port" ] && break
  kill -0 "$fake_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "FAILED: the fake GexBot did not start: $(cat "$scratch/fake.out")"
  exit 1
fi

# A loopback port nobody listens on, for every other outside address: refused at once.
closed="$("$support/closed_loopback_port.sh")" || exit 1

# The feed, its key (moved into the private keyring at load) and the finest recording interval.
cat >"$config/config.json" <<JSON
{
  "config_version": 12,
  "DATA_FEEDS": {"active_feed": "gexbot", "yahoo_base_url": "https://127.0.0.1:$closed",
                 "cboe_base_url": "https://127.0.0.1:$closed"},
  "GEXBOT_CONFIG": {"api_key": "e2e-live-key"},
  "HISTORY_SETTINGS": {"snapshot_interval_seconds": 10}
}
JSON

log_text() { cat "$data"/logs/Pelko_logs_*.log 2>/dev/null; }
log_lines() { log_text | wc -l; }
section() { log_text | tail -n "+$1"; }

# Starts the program in the background under its X server and keyring; its pid goes to $1.pid,
# the wrappers' exit code to $1.rc once they end; its output to $1.out. The second argument is
# where its wall clock starts; further arguments are extra environment for the program alone.
start_program() {
  local name="$1" now="$2"
  shift 2
  rm -f "$scratch/$name.pid" "$scratch/$name.rc"
  (
    "$support/with_keyring.sh" "$support/with_xvfb.sh" \
      env TL_PELKO_DATA_DIR="$data" TL_PELKO_CONFIG_DIR="$config" \
      TL_PELKO_GEXBOT_URL="https://127.0.0.1:$port" TL_PELKO_CA_BUNDLE="$ca/ca.crt" \
      TL_PELKO_FAKE_NOW="$now" TL_PELKO_WRITE_FAULT_FILE="$fail_writes" \
      TL_PELKO_SAMPLE_URL="http://127.0.0.1:$closed/Pelko_GEX_Historical_Data_Sample.db" \
      TL_PELKO_VERSIONS_URL="http://127.0.0.1:$closed/versions" TL_PELKO_TELEMETRY_URL="http://127.0.0.1:$closed/ping" \
      sh -c 'echo $$ >"$0"; exec env "$@"' "$scratch/$name.pid" "$@" "$pelko" \
      >"$scratch/$name.out" 2>&1
    echo $? >"$scratch/$name.rc"
  ) &
}

# Waits (bounded, in seconds) until the run has ended; its exit code on stdout.
wait_program() {
  local name="$1" limit="$2"
  local waited=0
  while [ ! -f "$scratch/$name.rc" ]; do
    if [ "$waited" -ge $((limit * 10)) ]; then
      [ -f "$scratch/$name.pid" ] && kill -KILL "$(cat "$scratch/$name.pid")" 2>/dev/null
      echo "timeout"
      return
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  cat "$scratch/$name.rc"
}

# The driver's report lines of the live run, from line $1 on (1-based, among those lines).
reports() { grep -F 'e2e live: ' "$scratch/live.out" 2>/dev/null | tail -n "+${1:-1}"; }
report_count() { reports | wc -l; }

# Waits (bounded, in seconds) until `check` (a command) succeeds; false when the time ran out
# or the live run ended first.
wait_for() {
  local limit="$1"
  shift
  local waited=0
  until "$@"; do
    if [ "$waited" -ge $((limit * 10)) ] || [ -f "$scratch/live.rc" ]; then return 1; fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

day_file="$data/historical_data/$day_name"
# The rows committed to the day file, as another reader sees them (0 before it exists).
rows() {
  [ -f "$day_file" ] || { echo 0; return; }
  sqlite3 -readonly -cmd ".timeout 5000" "$day_file" "SELECT count(*) FROM snapshots;" 2>/dev/null || echo 0
}
rows_above() { [ "$(rows)" -gt "$1" ]; }
# A status report from report line $1 on that holds the fixed text $2.
status_from() { reports "$1" | grep -F 'e2e live: status ' | grep -qF -- "$2"; }
# A live status report from report line $1 on without the recording note.
live_without_note_from() {
  reports "$1" | grep -F 'e2e live: status [LIVE] ' | grep -qvF 'Recording stopped'
}

# The only errors the run may cause: the store's own report of each write the switch failed.
expected_errors='\[HISTORY\] async snapshot write failed: database or disk is full'
clean_log() {
  local text="$1" what="$2"
  local bad
  # A fold's count line stands for the line it counts, which is judged itself.
  bad="$(grep -E '\[(ERROR|CRITICAL) *\]|\[(WARNING|ERROR|CRITICAL) *\] [^ ]+: \[QT\]' <<<"$text" | grep -vE "$expected_errors" |
    grep -vE ': \(repeated [0-9]+ times in the last 10 s: .*\)$')"
  [ -n "$bad" ] && fail "$what logged errors or Qt warnings:"$'\n'"$bad"
}

finish() {
  echo "---- live run output"
  cat "$scratch/live.out" 2>/dev/null
  [ -f "$scratch/reopen.out" ] && { echo "---- second start's output"; cat "$scratch/reopen.out"; }
  echo "---- fake GexBot output"
  cat "$scratch/fake.out"
  echo "---- log"
  log_text
  exit 1
}

# ---- 1: the live start, driven
start_program live "$fake_now" LD_PRELOAD="${PELKO_E2E_RUNTIME:+$PELKO_E2E_RUNTIME:}$driver" PELKO_E2E_MODE=live \
  PELKO_E2E_TIMEOUT_S=300
connected() { grep -qF 'e2e live: button Connected' "$scratch/live.out" 2>/dev/null; }
if ! wait_for 90 connected; then
  if [ "$(cat "$scratch/live.rc" 2>/dev/null)" = 77 ]; then
    cat "$scratch/live.out"
    exit 77
  fi
  fail "the live run never showed \"Connected\""
  finish
fi
echo "connected after $((SECONDS - started)) s"

# ---- 2: rows reach the day file and keep coming
wait_for 60 rows_above 0 || { fail "no row reached $day_name"; finish; }
first_rows="$(rows)"
wait_for 40 rows_above "$first_rows" || { fail "the day file stayed at $first_rows rows"; finish; }
echo "recording: $(rows) rows after $((SECONDS - started)) s"

# ---- 3: the writer's commits fail, then succeed again
from=$(($(report_count) + 1))
touch "$fail_writes"
wait_for 40 status_from "$from" "Recording stopped: disk full (see log)" ||
  { fail "the window never said \"Recording stopped: disk full (see log)\""; finish; }
failing_rows="$(rows)"
noted=$(($(reports | grep -nF 'Recording stopped: disk full (see log)' | tail -1 | cut -d: -f1) + 1))
rm -f "$fail_writes"
wait_for 40 live_without_note_from "$noted" || { fail "the recording note never went"; finish; }
wait_for 40 rows_above "$failing_rows" || { fail "no row reached the day file after the writes recovered"; finish; }
echo "recording stopped and resumed: $(rows) rows after $((SECONDS - started)) s"

# ---- 4: the day file is removed while recording (its logs stay at the name, as after a plain rm)
removed_note="Day file was removed or renamed - recording goes on in a new file"
from=$(($(report_count) + 1))
rm -f "$day_file"
wait_for 40 status_from "$from" "$removed_note" || { fail "the window never said \"$removed_note\""; finish; }
wait_for 40 rows_above 0 || { fail "no row reached a new $day_name"; finish; }
new_rows="$(rows)"
wait_for 40 rows_above "$new_rows" || { fail "the new $day_name stayed at $new_rows rows"; finish; }
echo "day file removed: $(rows) rows in the new file after $((SECONDS - started)) s"

# ---- 5: the day file's log is removed while recording (the store's connections share it, unlinked)
log_removed="[HISTORY] The log of $day_name was removed while recording"
before_log_rm="$(rows)"
log_from=$(($(log_lines) + 1))
rm -f "$day_file-wal"
log_noticed() { section "$log_from" | grep -qF "$log_removed"; }
wait_for 40 log_noticed || { fail "the removed log was never noticed"; finish; }
# Another reader meets a log at the name again, behind which lie the rows of the removed one.
wait_for 40 rows_above "$before_log_rm" ||
  { fail "the day file's rows did not come back after its log was removed"; finish; }
echo "log removed: $(rows) rows after $((SECONDS - started)) s"

# ---- 6: the fake falls silent
from=$(($(report_count) + 1))
touch "$stall"
wait_for 90 status_from "$from" "Data feed stale" || { fail "the window never said the feed was stale"; finish; }
echo "stale after $((SECONDS - started)) s"

# ---- 7: SIGKILL, and the day reopens with every committed row
committed="$(rows)"
kill -KILL "$(cat "$scratch/live.pid")"
rc="$(wait_program live 30)"
[ "$rc" = timeout ] && fail "the killed run did not end"
rm -f "$stall"
grep -F 'e2e live: FAILED' "$scratch/live.out" && fail "the driver reported a failure"
live_log="$(log_text)"
# The note is logged once as it comes and once as it goes, not at every frame.
[ "$(grep -cF "[WARNING ] gui.main_window: [STATUS] Recording stopped: disk full - live rows are not being saved" \
  <<<"$live_log")" = 1 ] || fail "not one WARNING when the recording stopped"
[ "$(grep -cF "[INFO    ] gui.main_window: [STATUS] Recording resumed (disk full cleared)" <<<"$live_log")" = 1 ] ||
  fail "not one INFO when the recording resumed"
[ "$(grep -cF "$day_name was removed or renamed while recording" <<<"$live_log")" = 1 ] ||
  fail "not one line when the day file was removed"
grep -qF "[WARNING ] data.history_manager: [HISTORY] $day_name was removed or renamed while recording" \
  <<<"$live_log" || fail "the removed day file was not logged as a WARNING"
[ "$(grep -cF "[STATUS] $removed_note" <<<"$live_log")" = 1 ] || fail "the removed-file note was not logged once"
[ "$(grep -cF "$log_removed" <<<"$live_log")" = 1 ] || fail "not one line when the log was removed"
grep -qF "[WARNING ] data.history_manager: $log_removed" <<<"$live_log" ||
  fail "the removed log was not logged as a WARNING"
clean_log "$live_log" "the live run"

from=$(($(log_lines) + 1))
# The wall clock goes on from where the killed run's had come.
start_program reopen "$(date -u -d "@$((fake_epoch + SECONDS - started))" +%Y-%m-%dT%H:%M:%SZ)"
waited=0
until section "$from" | grep -qF "__main__: [READY] Main window displayed"; do
  if [ -f "$scratch/reopen.rc" ] || [ "$waited" -ge 900 ]; then break; fi
  sleep 0.1
  waited=$((waited + 1))
done
if [ -f "$scratch/reopen.pid" ] && [ ! -f "$scratch/reopen.rc" ]; then
  kill -TERM "$(cat "$scratch/reopen.pid")"
else
  fail "the second start never logged [READY]"
fi
rc="$(wait_program reopen 60)"
[ "$rc" = 0 ] || fail "the second start ended with $rc"
second="$(section "$from")"
clean_log "$second" "the second start"
reopened="$(sed -n 's/.*\[STARTUP\] Started in History mode with \([0-9]*\) snapshots.*/\1/p' <<<"$second" | head -1)"
if [ -z "$reopened" ]; then
  fail "the second start did not open the day in History mode"
elif [ "$reopened" -lt "$committed" ] || [ "$reopened" -le "$before_log_rm" ]; then
  fail "the day reopened with $reopened rows, $committed were committed before the kill"
fi
[ "$(rows)" -ge "$committed" ] || fail "the day file holds $(rows) rows, $committed were committed before the kill"

if [ "$failures" -gt 0 ]; then
  finish
fi
echo "live end to end: $committed rows committed before the kill, $reopened reopened, in $((SECONDS - started)) s"
