#!/usr/bin/env bash
# The sample day on a fresh machine, end to end, with the build's real program:
#   1. a first start in empty data and configuration folders shows the welcome card; the driver
#      library (preloaded) presses "Try Demo" and drags the scrubber with real X input, grabbing
#      the screen into e2e_sample_day_{10,50,90}.png in the build folder, and closes the window;
#   2. a second, undriven start opens the day directly and ends on SIGTERM.
# Each start runs under its own X server (with_xvfb.sh) inside a private keyring (with_keyring.sh),
# with the sample's address on a closed loopback port, so the demo falls back to the shipped day.
#
# Usage: run_sample_day.sh <pelko> <driver library> <build folder>. Exit 0 passed, 1 failed,
# 77 skipped (no X server or no keyring here).
# PELKO_E2E_RUNTIME, when set, names a sanitizer runtime the program needs loaded before the driver.
# In the locale pass (PELKO_TEST_LOCALE_FROM_ENV set) the grabs go to <build folder>/locale/, the
# whole run is made once more under the C locale, and each grab must equal the C locale's.
set -u

pelko="$1"
driver="$2"
out="$3"
if [ -n "${PELKO_TEST_LOCALE_FROM_ENV:-}" ]; then
  out="$3/locale"
  mkdir -p "$out"
fi
support="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)"
snapshots=2340
sample_name="SPX_Pelko_IBKR_14032025_sample.db"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
data="$scratch/data"
config="$scratch/config"
mkdir -p "$data" "$config"

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# A loopback port nobody listens on: the download is refused at once.
port="$("$support/closed_loopback_port.sh")" || exit 1

log_text() { cat "$data"/logs/Pelko_logs_*.log 2>/dev/null; }
log_lines() { log_text | wc -l; }

# Starts the program in the background under its X server and keyring; its pid goes to $1.pid,
# the wrappers' exit code to $1.rc once they end. Further arguments are extra environment for the
# program alone (set by the last exec, so a preloaded library reaches no wrapper).
start_program() {
  local name="$1"
  shift
  rm -f "$scratch/$name.pid" "$scratch/$name.rc"
  (
    "$support/with_keyring.sh" "$support/with_xvfb.sh" \
      env TL_PELKO_DATA_DIR="$data" TL_PELKO_CONFIG_DIR="$config" \
      TL_PELKO_SAMPLE_URL="http://127.0.0.1:$port/Pelko_GEX_Historical_Data_Sample.db" \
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
      wait
      echo "timeout"
      return
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  wait
  cat "$scratch/$name.rc"
}

# The run's own log lines: from line $1 (1-based) of the day's log on.
section() { log_text | tail -n "+$1"; }

# Each pattern (a fixed text) on a line after the previous one's.
in_order() {
  local text="$1"
  shift
  local rest="$text" pattern
  for pattern in "$@"; do
    if ! grep -qF -- "$pattern" <<<"$rest"; then
      fail "log line missing or out of order: $pattern"
      return
    fi
    rest="$(awk -v p="$pattern" 'found { print } !found && index($0, p) { found = 1 }' <<<"$rest")"
  done
}

clean_log() {
  local text="$1" what="$2"
  local bad
  bad="$(grep -E '\[(ERROR|CRITICAL) *\]|\[(WARNING|ERROR|CRITICAL) *\] [^ ]+: \[QT\]' <<<"$text")"
  [ -n "$bad" ] && fail "$what logged errors or Qt warnings:"$'\n'"$bad"
}

rule="$(printf '=%.0s' $(seq 70))"

# ---- 1: the first start, driven
rm -f "$out"/e2e_sample_day_{10,50,90}.png
start_program driven LD_PRELOAD="${PELKO_E2E_RUNTIME:+$PELKO_E2E_RUNTIME:}$driver" PELKO_E2E_MODE=demo PELKO_E2E_OUT="$out" \
  PELKO_E2E_SNAPSHOTS="$snapshots"
rc="$(wait_program driven 240)"
if [ "$rc" = 77 ]; then
  cat "$scratch/driven.out"
  exit 77
fi
first="$(section 1)"
[ "$rc" = 0 ] || fail "the driven run ended with $rc"
in_order "$first" \
  "__main__: $rule" "__main__: [STARTUP] Tallmere Pelko v" "__main__: [LOG] Log file: $data/logs/Pelko_logs_" \
  "__main__: $rule" "__main__: [STARTUP] Instance lock acquired (pid=$(cat "$scratch/driven.pid"))" \
  "__main__: [THEME] Applied theme: " "__main__: [CREATE] Creating main window..." \
  "[STARTUP] No historical data at all - showing empty state" "__main__: [READY] Main window displayed" \
  "[SAMPLE] Starting download to $data/historical_data/" "[SAMPLE] Download complete: " \
  "[SAMPLE] Loading downloaded sample: $data/historical_data/$sample_name" \
  "__main__: [EXIT] Application closed (code: 0)"
clean_log "$first" "the driven run"
[ -e "$data/.instance.lock" ] && fail "the driven run left its instance lock"
[ -f "$data/historical_data/$sample_name" ] || fail "no $sample_name in historical_data: $(ls "$data/historical_data" 2>&1)"
for pct in 10 50 90; do
  [ -s "$out/e2e_sample_day_$pct.png" ] || fail "no screen grab e2e_sample_day_$pct.png"
done

# ---- 2: a later start, undriven: the day opens directly; SIGTERM closes it
from=$(($(log_lines) + 1))
start_program undriven
waited=0
until section "$from" | grep -qF "__main__: [READY] Main window displayed"; do
  if [ -f "$scratch/undriven.rc" ] || [ "$waited" -ge 600 ]; then break; fi
  sleep 0.1
  waited=$((waited + 1))
done
if [ -f "$scratch/undriven.pid" ] && [ ! -f "$scratch/undriven.rc" ]; then
  kill -TERM "$(cat "$scratch/undriven.pid")"
else
  fail "the undriven run never logged [READY]"
fi
rc="$(wait_program undriven 60)"
second="$(section "$from")"
[ "$rc" = 0 ] || fail "the undriven run ended with $rc"
in_order "$second" \
  "__main__: [STARTUP] Instance lock acquired (pid=$(cat "$scratch/undriven.pid"))" \
  "__main__: [CREATE] Creating main window..." \
  "[STARTUP] Started in History mode with $snapshots snapshots" \
  "__main__: [READY] Main window displayed" \
  "__main__: [EXIT] Signal 15 received: closing the main window" \
  "__main__: [EXIT] Application closed (code: 0)"
grep -qF "showing empty state" <<<"$second" && fail "the undriven run showed the welcome card"
clean_log "$second" "the undriven run"
[ -e "$data/.instance.lock" ] && fail "the undriven run left its instance lock"

# ---- the locale pass: the same screens as under the C locale. A drag lands within a pixel of
# its target, so a position may differ from run to run: a grab is compared with a C locale run's
# grab of the same scrubber value, and the C locale's run is made again (at most three times) for
# a position it has not matched yet. The driver shows each step of a drag before the next, so the
# strike window, which follows the spot through the positions shown, is the same in every run. A
# text the locale changes differs in every run.
landed() { sed -n "s/^e2e driver: $2 % at value \([0-9]*\),.*/\1/p" "$1"; }
if [ -n "${PELKO_TEST_LOCALE_FROM_ENV:-}" ]; then
  pending="10 50 90"
  differs=""
  for try in 1 2 3; do
    [ -z "$pending" ] && break
    reference="$scratch/c_locale_$try"
    mkdir -p "$reference"
    env -u PELKO_TEST_LOCALE_FROM_ENV LC_ALL=C LANG=C LANGUAGE= "$0" "$pelko" "$driver" "$reference" >"$reference.out" 2>&1
    rc=$?
    if [ "$rc" != 0 ]; then
      fail "the C locale's run for comparison ended with $rc:"$'\n'"$(cat "$reference.out")"
      pending=""
      break
    fi
    left=""
    for pct in $pending; do
      if [ "$(landed "$reference.out" "$pct")" != "$(landed "$scratch/driven.out" "$pct")" ]; then
        left="$left $pct"
      elif ! cmp -s "$reference/e2e_sample_day_$pct.png" "$out/e2e_sample_day_$pct.png"; then
        cp "$reference/e2e_sample_day_$pct.png" "$out/e2e_sample_day_${pct}_c_locale.png"
        differs="$differs $pct"
        left="$left $pct"
      else
        rm -f "$out/e2e_sample_day_${pct}_c_locale.png"
      fi
    done
    pending="$left"
  done
  for pct in $pending; do
    if grep -qw "$pct" <<<"$differs"; then
      fail "e2e_sample_day_$pct.png under ${LC_ALL:-${LANG:-}} differs from every C locale run's (both in $out)"
    else
      fail "the C locale's runs never landed where this one did at $pct %"
    fi
  done
fi

if [ "$failures" -gt 0 ]; then
  echo "---- driven run output"
  cat "$scratch/driven.out"
  echo "---- undriven run output"
  cat "$scratch/undriven.out" 2>/dev/null
  echo "---- log"
  log_text
  exit 1
fi
grep '^e2e driver:' "$scratch/driven.out"
echo "end to end: both runs passed; screen grabs in $out"
