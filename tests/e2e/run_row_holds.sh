#!/usr/bin/env bash
# Usage: run_row_holds.sh <build folder>
#   (ROW_SECTIONS="holds exit readonly" HOLDS="20 32 120" HOLD_SWITCHES="no yes" EXIT_HOLD_S=60 RO_USER=pelkotest
#    PELKO_XVFB_SCREEN=1262x720x24 PELKO_E2E_KEEP=1)
#
# A measurement, not a test: what becomes of the rows the real program records while another
# process keeps today's day file from it, live on the GexBot fake at a market hour (the starts,
# the fake and the lock as run_lock_holds.sh, through lock_roads_lib.sh), at a 1262x720 screen:
#   holds     BEGIN IMMEDIATE held by another process on SPX's recorded file for each of HOLDS
#             seconds, once without and once with a switch SPX -> other -> SPX in the middle of
#             it (away HOLD_SWITCH_AWAY_S (4) s in, back HOLD_SWITCH_BACK_S (4) s after; HOLD_SWITCHES
#             "yes" alone: only with it): the rows the window counted at the release against the file's rows after it,
#             the file's times (in order, the largest gap), the status line during and after the
#             hold, a screen grab of each, and the log's lines from the hold;
#   exit      the window closed (SIGTERM) in the middle of an EXIT_HOLD_S s hold: the rows
#             counted against the file's rows after the lock goes, and the log's [EXIT] and
#             "Rows not saved" lines naming the times;
#   readonly  the program run as the unprivileged RO_USER (root's rights would ignore the
#             modes): the data folder's day files and their folder made read-only while
#             recording, a switch away and back meanwhile, then the modes put back and no
#             further action: the status and log before and after, and the rows that land.
# Screen grabs go to the run folder's grabs/ (kept with PELKO_E2E_KEEP=1). Prints one table.
# Every wait is bounded; all traffic is on 127.0.0.1. Exit 0 measured, 1 the run could not be
# made, 77 a tool is missing.
set -u

support="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)"
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 <build folder>" >&2
  exit 2
fi
sections="${ROW_SECTIONS:-holds exit readonly}"
holds="${HOLDS:-20 32 120}"
exit_hold_s="${EXIT_HOLD_S:-60}"
ro_user="${RO_USER:-pelkotest}"
longest=$exit_hold_s
for h in $holds; do [ "$h" -gt "$longest" ] && longest=$h; done
export LOCK_S="$longest"  # the holder's own bound is LOCK_S + 120 s
export PELKO_XVFB_SCREEN="${PELKO_XVFB_SCREEN:-1262x720x24}"
export ROADS_TIMEOUT_S=3000
source "$support/lock_roads_lib.sh" "$1"
command -v scrot >/dev/null || { echo "skipped: scrot is not installed"; exit 77; }
chmod 755 "$scratch"
mkdir -p "$scratch/grabs"

results="$scratch/results.txt"
: >"$results"
fact() { echo "$1|$2|$3" >>"$results"; }
# back_live, statuses, file_times and the log's counts are lock_roads_lib.sh's.
# grab <run> <name>: the X screen of the run's server.
grab() {
  local out="$scratch/grabs/$2.png"
  DISPLAY="$(cat "$scratch/runs/$1/display" 2>/dev/null)" scrot -o "$out" >/dev/null 2>&1 ||
    runuser -u "$ro_user" -- env DISPLAY="$(cat "$scratch/runs/$1/display")" scrot -o "/tmp/$2.png" >/dev/null 2>&1 &&
    [ -f "/tmp/$2.png" ] && mv "/tmp/$2.png" "$out"
  [ -s "$out" ] && echo "$out" || echo "(no grab)"
}
# ---- holds: one live run, every hold in turn
run_holds() {
  local data="$scratch/data_holds" config="$scratch/config_holds" file
  file="$data/historical_data/$today_name"
  start_fake fake_holds "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  start_run live "$data" "$config" "$today_now" "$port"
  wait_seen live 0 '^button Connect$' 90 || { echo "live: no \"Connect\""; cat "$scratch/runs/live/pelko.out"; exit 1; }
  do_command live "press connect_button" 30
  wait_seen live 0 '^button Connected' 60 || note "live: never \"Connected\""
  wait_rows "$file" 2 60 || note "live: fewer than 2 rows in $today_name"
  for hold in $holds; do
    for sw in ${HOLD_SWITCHES:-no yes}; do
      local name="hold_${hold}s_$([ "$sw" = yes ] && echo switch || echo plain)" sec n0 counted rel t0 from in_before
      sec="hold $hold s, $([ "$sw" = yes ] && echo "SPX -> $other_symbol -> SPX during it" || echo "no switch")"
      # Taken just after a row lands, so the next is due inside the hold.
      n0="$(shown_now live)"
      wait_shown live $((n0 + 1)) 40 || note "$name: no new row before the hold"
      sleep 1
      from="$(log_lines_of "$data")"
      in_before="$(rows "$file")"
      lock_on "$file" immediate || { fact "$sec" "the lock" "not taken"; continue; }
      t0="$(now_ms)"
      if [ "$sw" = yes ]; then
        sleep "${HOLD_SWITCH_AWAY_S:-4}"
        do_command live "instrument $other_symbol" 30
        wait_seen live "$t0" "^instrument $other_symbol\$" 30 || note "$name: never on $other_symbol"
        sleep "${HOLD_SWITCH_BACK_S:-4}"
        local t1
        t1="$(now_ms)"
        do_command live "instrument SPX" 30
        wait_seen live "$t1" '^instrument SPX$' 30 || note "$name: never back on SPX"
        back_live live
      fi
      # The grab during the hold once the status tells of the waiting rows (a kept row says so
      # only after its first busy time-out), else 1.5 s before the release.
      local g_during g_after waited=0 left
      left=$(((t0 + hold * 1000 - 1500 - $(now_ms)) / 100))
      until seen live "$t0" '^status .*Rows waiting' || [ "$waited" -ge "$left" ]; do
        sleep 0.1
        waited=$((waited + 1))
      done
      sleep 0.3
      g_during="$(grab live "${name}_during")"
      sleep_until $((t0 + hold * 1000))
      counted="$(shown_now live)"
      rel="$(now_ms)"
      unlock
      wait_rows "$file" "$counted" 30 || note "$name: the file has fewer rows than counted 30 s after the release"
      # One row more after the release: its commit is the "Recording resumed".
      wait_shown live $((counted + 1)) 30 || note "$name: no row after the release"
      sleep 3
      g_after="$(grab live "${name}_after")"
      local after_rows now_counted
      after_rows="$(rows "$file")"
      now_counted="$(shown_now live)"
      fact "$sec" "rows: in the file at the lock / counted by the window at the release / in the file after" \
        "$in_before / $counted / $after_rows (the window counts $now_counted then)"
      fact "" "the file after" "$(file_times "$file" | sed -E 's/; times .*//')"
      fact "" "status during the hold" "$(statuses live "$t0" "$rel")"
      fact "" "status after the release" "$(statuses live "$((rel + 1))" "$(now_ms)")"
      fact "" "grabs (during / after)" "$g_during / $g_after"
      fact "" "log: waits / [STATUS] Rows waiting / Recording resumed / Rows not saved / failed" \
        "$(log_count "$data" "$from" 'waits: another program holds the file') / $(log_count "$data" "$from" '\[STATUS\] Rows waiting') / $(log_count "$data" "$from" 'Recording resumed') / $(log_count "$data" "$from" 'Rows not saved') / $(log_count "$data" "$from" 'async snapshot write failed')"
      fact "" "log lines" "$(log_hits "$data" "$from" 'waits: another|Rows waiting|Recording resumed|Rows not saved|write failed|ERROR' 5)"
      note "$name done: $after_rows rows"
    done
  done
  fact "holds, the whole day file" "after every hold" "$(file_times "$file" | cut -c1-2000)"
  stop_run live
}

# ---- exit: the window closed during a hold
run_exit() {
  local data="$scratch/data_exit" config="$scratch/config_exit" file t0 counted in_before before_times
  file="$data/historical_data/$today_name"
  start_fake fake_exit "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  start_run exit "$data" "$config" "$today_now" "$port"
  wait_seen exit 0 '^button Connect$' 90 || { echo "exit: no \"Connect\""; exit 1; }
  do_command exit "press connect_button" 30
  wait_seen exit 0 '^button Connected' 60 || note "exit: never \"Connected\""
  wait_rows "$file" 3 60 || note "exit: fewer than 3 rows"
  local n0
  n0="$(shown_now exit)"
  wait_shown exit $((n0 + 1)) 40
  sleep 1
  in_before="$(rows "$file")"
  lock_on "$file" immediate || { fact "exit during a hold" "the lock" "not taken"; return; }
  t0="$(now_ms)"
  sleep_until $((t0 + exit_hold_s * 1000 / 2))
  grab exit exit_during >/dev/null
  counted="$(shown_now exit)"
  local te
  te="$(now_ms)"
  stop_run exit
  local ended=$(($(now_ms) - te))
  sleep_until $((t0 + exit_hold_s * 1000))
  unlock
  sleep 1
  fact "exit during a $exit_hold_s s hold (SIGTERM at $((exit_hold_s / 2)) s)" \
    "rows: in the file at the lock / counted at the exit / in the file after the release" \
    "$in_before / $counted / $(rows "$file"); the process ended $((ended / 1000)).$((ended % 1000 / 100)) s after SIGTERM (rc $(cat "$scratch/runs/exit/rc" 2>/dev/null))"
  fact "" "the file after" "$(file_times "$file")"
  fact "" "status during the hold" "$(statuses exit "$t0" "$te")"
  fact "" "log: [EXIT] and Rows not saved" "$(log_hits "$data" 0 '\[EXIT\]|Rows not saved|waits: another' 8)"
}

# ---- readonly: as an unprivileged user, the modes taken away and put back
run_readonly() {
  id "$ro_user" >/dev/null 2>&1 || { fact "read-only" "the user" "no user $ro_user (useradd -m $ro_user)"; return; }
  local data="$scratch/data_ro" config="$scratch/config_ro" file hist run="$scratch/runs/ro"
  file="$data/historical_data/$today_name"
  hist="$data/historical_data"
  mkdir -p "$run" "$data" "$config"
  write_config "$config"
  chown -R "$ro_user" "$run" "$data" "$config"
  start_fake fake_ro "$today_epoch"
  [ -n "$port" ] || { echo "the fake GexBot did not start"; exit 1; }
  : >"$run/commands"
  (
    cd /
    runuser -u "$ro_user" -- env -u XDG_RUNTIME_DIR ROADS_DATA="$data" ROADS_CONFIG="$config" ROADS_NOW="$today_now" \
      ROADS_PORT="$port" "$support/with_keyring.sh" "$support/with_xvfb.sh" bash "$support/lock_roads_lib.sh" \
      --session "$run" >"$run/session.out" 2>&1
    echo $? >"$run/rc"
  ) &
  wait_seen ro 0 '^button Connect$' 90 || { fact "read-only" "the start" "no \"Connect\": $(tail -n 5 "$run/session.out" "$run/pelko.out" 2>/dev/null | tr '\n' ' ')"; return; }
  do_command ro "press connect_button" 30
  wait_seen ro 0 '^button Connected' 60 || note "ro: never \"Connected\""
  wait_rows "$file" 3 60 || note "ro: fewer than 3 rows"
  local n0 from t0 t1 t2 before during after tr
  n0="$(shown_now ro)"
  wait_shown ro $((n0 + 1)) 40
  sleep 1
  before="$(rows "$file")"
  from="$(log_lines_of "$data")"
  t0="$(now_ms)"
  chmod a-w "$hist" "$hist"/*
  fact "read-only as $ro_user (uid $(id -u "$ro_user"))" "modes taken" "$(stat -c '%A %n' "$hist" "$hist"/* | sed "s|$hist/||" | tr '\n' ' ')"
  sleep 22
  t1="$(now_ms)"
  do_command ro "instrument $other_symbol" 30
  wait_seen ro "$t1" "^instrument $other_symbol\$" 30 || note "ro: never on $other_symbol"
  sleep 6
  t1="$(now_ms)"
  do_command ro "instrument SPX" 30
  wait_seen ro "$t1" '^instrument SPX$' 30 || note "ro: never back on SPX"
  back_live ro
  sleep 12
  # The modes go back 2 s after a refusal, so the next row is due well after they are back.
  local refused
  refused="$(log_count "$data" "$from" 'Rows not saved')"
  local waited=0
  until [ "$(log_count "$data" "$from" 'Rows not saved')" -gt "$refused" ] || [ "$waited" -ge 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  sleep 2
  during="$(rows "$file")"
  grab ro ro_during >/dev/null
  t2="$(now_ms)"
  fact "" "status while read-only" "$(statuses ro "$t0" "$t2")"
  fact "" "log while read-only" "$(log_hits "$data" "$from" 'Rows not saved|read-only|readonly|Recording stopped|Recording resumed|STATUS' 6)"
  from="$(log_lines_of "$data")"
  chmod u+w "$hist" "$hist"/*
  tr="$(now_ms)"
  fact "" "modes put back at" "$(date -u -d @$((tr / 1000)) +%H:%M:%S).$((tr % 1000)) UTC (the log's clock)"
  fact "" "modes put back (no action after)" "$(stat -c '%A %n' "$hist" "$hist"/* | sed "s|$hist/||" | tr '\n' ' ')"
  local landed="no row within 60 s"
  if wait_rows "$file" $((during + 1)) 60; then landed="first row in the file $(($(now_ms) - tr)) ms after"; fi
  sleep 25
  after="$(rows "$file")"
  grab ro ro_after >/dev/null
  fact "" "rows: before / while read-only / 25 s after the first lands" "$before / $during / $after; $landed"
  fact "" "status after the modes are back" "$(statuses ro "$tr" "$(now_ms)")"
  fact "" "log after the modes are back" "$(log_hits "$data" "$from" 'Rows not saved|read-only|readonly|Recording stopped|Recording resumed|STATUS|failed' 6)"
  fact "" "the file after" "$(file_times "$file" | sed -E 's/; times .*//')"
  [ -f "$run/pid" ] && kill -TERM "$(cat "$run/pid")" 2>/dev/null
  stop_run ro
}

for s in $sections; do
  case "$s" in
  holds) run_holds ;;
  exit) run_exit ;;
  readonly) run_readonly ;;
  *) echo "unknown section $s" >&2 ;;
  esac
done
fact "(run)" "took" "$((SECONDS - started)) s; screen ${PELKO_XVFB_SCREEN}; grabs in $scratch/grabs"
cp "$scratch"/grabs/*.png "${ROW_GRABS_TO:-$scratch/grabs}/" 2>/dev/null
python3 - "$results" <<'PY'
import sys
rows = [l.rstrip("\n").split("|", 2) for l in open(sys.argv[1]) if l.strip()]
w0 = max(len(r[0]) for r in rows)
w1 = max(len(r[1]) for r in rows)
print()
print("%-*s  %-*s  %s" % (w0, "road", w1, "measured", "figure"))
for r in rows:
    print("%-*s  %-*s  %s" % (w0, r[0], w1, r[1], r[2] if len(r) > 2 else ""))
PY
