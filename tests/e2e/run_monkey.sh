#!/usr/bin/env bash
# The monkey on the sample day: the real program (its AddressSanitizer build) with the driver
# library preloaded in its monkey mode presses every action a user can reach, in an order drawn
# from a seed, and closes the window as a window manager would; a second start (the driver in
# its look mode) must open the day the run last showed. Three seeds run side by side, each in its
# own data and configuration folders, its own keyring (with_keyring.sh) and its own X server
# (with_xvfb.sh); every outside address points at one loopback fake (pelko_fake_services).
#
# Fails when a seed failed (the driver's verdict, a crash, a sanitizer report, an error or a Qt
# warning in the log, the wrong day after the restart) or when an action found was pressed in
# none of the seeds (the driver's skip list aside, and the entries a seed's driver told left with
# the state whose list held them: those are listed, not failed).
#
# Usage: run_monkey.sh <pelko> <driver library> <fake services> <sample day> <ASan runtime>
#   <build folder>. Exit 0 passed, 1 failed, 77 skipped (no X server or no keyring here).
# PELKO_MONKEY_SEEDS ("1 2 3") and PELKO_MONKEY_SECONDS (480, each seed's pressing at most; a seed
# stops sooner once every action it found was pressed by it or a seed beside it) tune it.
set -u

pelko="$1"
driver="$2"
fakes="$3"
sample_day="$4"
asan_runtime="$5"
out="$6"
support="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)"
seeds="${PELKO_MONKEY_SEEDS:-1 2 3}"
seconds="${PELKO_MONKEY_SECONDS:-480}"
started=$SECONDS

scratch="$(mktemp -d)"
fake_pid=""
cleanup() {
  [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null
  # PELKO_MONKEY_KEEP keeps the runs' folders and outputs for a look afterwards.
  if [ -n "${PELKO_MONKEY_KEEP:-}" ]; then echo "kept: $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# ---- the fakes: one loopback port for every outside service
"$fakes" "$sample_day" >"$scratch/fakes.out" 2>&1 &
fake_pid=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/^port \([0-9]*\)$/\1/p' "$scratch/fakes.out")"
  [ -n "$port" ] && break
  kill -0 "$fake_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "FAILED: the fake services did not start: $(cat "$scratch/fakes.out")"
  exit 1
fi
fake="http://127.0.0.1:$port"

# The sanitizer's own settings unless the caller gave them: every report ends the process. Leaks
# are looked for where the platform libraries' own are listed to be let through.
if [ -f "$support/lsan.supp" ]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$support/lsan.supp:print_suppressions=0}"
else
  export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=0}"
fi
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Starts one run of seed $1 (name $2) in the background under its X server and keyring; further
# arguments are extra environment for the program alone. Its exit code lands in $2.rc.
start_program() {
  local seed="$1" name="$2"
  shift 2
  local dir="$scratch/$seed"
  rm -f "$dir/$name.pid" "$dir/$name.rc"
  (
    "$support/with_keyring.sh" "$support/with_xvfb.sh" \
      env TL_PELKO_DATA_DIR="$dir/data" TL_PELKO_CONFIG_DIR="$dir/config" \
      TL_PELKO_SAMPLE_URL="$fake/sample/Pelko_GEX_Historical_Data_Sample.db" \
      TL_PELKO_VERSIONS_URL="$fake/versions" TL_PELKO_TELEMETRY_URL="$fake/ping" TL_PELKO_GEXBOT_URL="$fake" \
      sh -c 'echo $$ >"$0"; exec env "$@"' "$dir/$name.pid" \
      LD_PRELOAD="$asan_runtime $driver" PELKO_E2E_SEED="$seed" "$@" "$pelko" \
      >"$dir/$name.out" 2>&1
    echo $? >"$dir/$name.rc"
  ) &
}

wait_rc() {
  local file="$1" limit="$2" pidfile="$3"
  local waited=0
  while [ ! -f "$file" ]; do
    if [ "$waited" -ge $((limit * 10)) ]; then
      [ -f "$pidfile" ] && kill -KILL "$(cat "$pidfile")" 2>/dev/null
      sleep 1
      echo "timeout"
      return
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  cat "$file"
}

# The errors a press may rightly cause here: the broker's port on the fake does not speak its API.
expected_errors='\[CONNECTION_WORKER\] Error: Connection timed out|\[CONNECTION\] Worker error: Connection timed out'
clean_log() {
  local text="$1" what="$2"
  local bad
  # A fold's count line stands for the line it counts, which is judged itself.
  bad="$(grep -E '\[(ERROR|CRITICAL) *\]|\[(WARNING|ERROR|CRITICAL) *\] [^ ]+: \[QT\]' <<<"$text" | grep -vE "$expected_errors" |
    grep -vE ': \(repeated [0-9]+ times in the last 10 s: .*\)$')"
  [ -n "$bad" ] && fail "$what logged errors or Qt warnings:"$'\n'"$bad"
}

sanitizer_report() {
  grep -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: (AddressSanitizer|UndefinedBehaviorSanitizer)' "$1"
}

# One seed end to end: the monkey, then the look at the next start.
run_seed() {
  local seed="$1" share="$2"
  local dir="$scratch/$seed"
  mkdir -p "$dir/data" "$dir/config"
  # The history hosts and the broker on the fake too (the former speak TLS to a plain port and
  # are refused; the latter meets a server that hangs up).
  cat >"$dir/config/config.json" <<JSON
{
  "DATA_FEEDS": {"yahoo_base_url": "https://127.0.0.1:$port", "cboe_base_url": "https://127.0.0.1:$port"},
  "IBKR_CONFIG": {"host": "127.0.0.1", "port": $port}
}
JSON
  # Each seed takes its own share of the actions first (PELKO_E2E_SHARE of PELKO_E2E_SHARES), then
  # what the seeds beside it have not pressed yet (it reads their outputs, PELKO_E2E_PEERS).
  local peers="" other
  for other in $seeds; do
    [ "$other" = "$seed" ] || peers="$peers${peers:+:}$scratch/$other/monkey.out"
  done
  start_program "$seed" monkey PELKO_E2E_MODE=monkey PELKO_E2E_TIMEOUT_S="$seconds" PELKO_E2E_ACTIONS=2500 \
    PELKO_E2E_SHARES="$shares" PELKO_E2E_SHARE="$share" PELKO_E2E_PEERS="$peers"
  wait_rc "$dir/monkey.rc" $((seconds + 240)) "$dir/monkey.pid" >"$dir/monkey.verdict"
  if [ "$(cat "$dir/monkey.verdict")" = 0 ]; then
    start_program "$seed" look PELKO_E2E_MODE=look PELKO_E2E_TIMEOUT_S=120
    wait_rc "$dir/look.rc" 240 "$dir/look.pid" >"$dir/look.verdict"
  fi
}

pids=()
shares=$(wc -w <<<"$seeds")
share=0
for seed in $seeds; do
  # xvfb-run finds a free display by looking: starts apart keep two from taking the same one.
  [ "${#pids[@]}" -gt 0 ] && sleep 3
  run_seed "$seed" "$share" &
  pids+=($!)
  share=$((share + 1))
done
wait "${pids[@]}"

skipped_seeds=0
for seed in $seeds; do
  dir="$scratch/$seed"
  rc="$(cat "$dir/monkey.verdict")"
  if [ "$rc" = 77 ]; then
    skipped_seeds=$((skipped_seeds + 1))
    continue
  fi
  before=$failures
  [ "$rc" = 0 ] || fail "seed $seed: the monkey's run ended with $rc"
  grep -F 'e2e monkey: FAILED' "$dir/monkey.out" | head -1 | sed "s/^/seed $seed: /"
  if [ "$rc" != 0 ] && ! grep -qF 'e2e monkey: FAILED' "$dir/monkey.out"; then
    echo "seed $seed: the process ended after: $(grep -F 'e2e monkey: pressed ' "$dir/monkey.out" | tail -1)"
  fi
  report="$(sanitizer_report "$dir/monkey.out")"
  [ -n "$report" ] && fail "seed $seed: the sanitizer reported:"$'\n'"$report"
  clean_log "$(cat "$dir"/data/logs/Pelko_logs_*.log 2>/dev/null)" "seed $seed"
  if [ "$rc" = 0 ]; then
    shown="$(sed -n 's/^e2e monkey: day //p' "$dir/monkey.out" | tail -1)"
    looked="$(sed -n 's/^e2e look: day //p' "$dir/look.out" 2>/dev/null | tail -1)"
    [ "$(cat "$dir/look.verdict" 2>/dev/null)" = 0 ] || fail "seed $seed: the second start ended with $(cat "$dir/look.verdict" 2>/dev/null)"
    [ -n "$shown" ] && [ "$shown" = "$looked" ] || fail "seed $seed: the run showed '$shown', the next start '$looked'"
    report="$(sanitizer_report "$dir/look.out" 2>/dev/null)"
    [ -n "$report" ] && fail "seed $seed: the sanitizer reported at the second start:"$'\n'"$report"
  fi
  grep -F 'e2e monkey: found ' "$dir/monkey.out" | grep -F ', pressed ' | sed "s/^/seed $seed: /"
  if [ "$failures" -gt "$before" ]; then
    echo "---- seed $seed: the monkey's output"
    cat "$dir/monkey.out"
    [ -f "$dir/look.out" ] && { echo "---- seed $seed: the second start's output"; cat "$dir/look.out"; }
  fi
done
if [ "$skipped_seeds" -gt 0 ]; then
  grep -h . "$scratch"/*/monkey.out | head -5
  exit 77
fi

# ---- what was found and pressed in none of the seeds
cat "$scratch"/*/monkey.out | sed -n 's/^e2e monkey: found //p' | grep -vE '^[0-9]+, pressed [0-9]+ ' | sort -u >"$scratch/found"
cat "$scratch"/*/monkey.out | sed -n 's/^e2e monkey: pressed //p' | sort -u >"$scratch/pressed"
cat "$scratch"/*/monkey.out | sed -n 's/^e2e monkey: skipped \(.*\): [^:]*$/\1/p' | sort -u >"$scratch/skipped"
cat "$scratch"/*/monkey.out | sed -n 's/^e2e monkey: left \(.*\): [^:]*$/\1/p' | sort -u >"$scratch/left"
unpressed="$(comm -23 "$scratch/found" "$scratch/pressed" | comm -23 - "$scratch/skipped")"
left="$(comm -12 <(printf '%s\n' "$unpressed" | sed '/^$/d') "$scratch/left")"
never="$(comm -23 <(printf '%s\n' "$unpressed" | sed '/^$/d') "$scratch/left")"
echo "all seeds: $(wc -l <"$scratch/found") actions found, $(wc -l <"$scratch/pressed") pressed," \
  "$(wc -l <"$scratch/skipped") skipped, $(sed '/^$/d' <<<"$left" | wc -l) left unpressed, in $((SECONDS - started)) s"
[ -n "$left" ] && echo "found, then left with the state whose list held them, pressed in no seed:"$'\n'"$left"
[ -n "$never" ] && fail "found but pressed in no seed:"$'\n'"$never"
cp "$scratch/found" "$out/monkey_found.txt" 2>/dev/null
cp "$scratch/pressed" "$out/monkey_pressed.txt" 2>/dev/null

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "monkey: every seed passed"
