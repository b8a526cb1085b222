#!/usr/bin/env bash
# Runs every fuzz target of a PELKO_FUZZ build for a fixed time, a few at a time and nice'd:
#   run_fuzz.sh <build folder> <seconds per target> <targets at once>
# Each target starts from its checked-in seeds and saved findings (read only); what it learns
# goes to <build>/fuzz-work/corpus/<target>, what it finds to <build>/fuzz-work/findings/<target>/.
# With 0 seconds each target only runs once over its seeds and saved findings (-runs=0): nothing
# new is tried and nothing is written beside them (the test suite's replay).
# Exits non-zero when any target found something, and then prints the end of its log.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-build-fuzz}" && pwd)"
SECONDS_EACH="${2:-60}"
PARALLEL="${3:-4}"
WORK="$BUILD/fuzz-work"

targets=()
for exe in "$BUILD"/fuzz/fuzz_*; do
  [ -f "$exe" ] && [ -x "$exe" ] && targets+=("$(basename "$exe" | sed 's/^fuzz_//')")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets in $BUILD/fuzz" >&2
  exit 2
fi

run_one() {
  local t="$1"
  local args=(-rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$WORK/findings/$t/")
  # libFuzzer keeps what it learns in the first folder it is given.
  local dirs
  if [ "$SECONDS_EACH" -eq 0 ]; then
    # A loaded machine may run an input slowly; only a hang should fail the replay.
    args+=(-runs=0 -timeout=30)
    rm -rf "$WORK/replay/$t"
    mkdir -p "$WORK/replay/$t"
    dirs=("$WORK/replay/$t" "$ROOT/fuzz/corpus/$t")
  else
    args+=(-max_total_time="$SECONDS_EACH" -timeout=2)
    [ -f "$ROOT/fuzz/dict/$t.dict" ] && args+=(-dict="$ROOT/fuzz/dict/$t.dict")
    mkdir -p "$WORK/corpus/$t"
    dirs=("$WORK/corpus/$t" "$ROOT/fuzz/corpus/$t")
  fi
  mkdir -p "$WORK/findings/$t"
  touch "$WORK/$t.start"  # findings of earlier runs stay; only newer ones count
  [ -d "$ROOT/fuzz/regressions/$t" ] && dirs+=("$ROOT/fuzz/regressions/$t")
  # libFuzzer ends without the exit handlers that remove a target's scratch folder: give each
  # target a temp folder of its own and remove it afterwards. In memory where the machine has it,
  # since the targets write and sync small files on every input.
  local tmp
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then tmp="$(mktemp -d /dev/shm/pelko-fuzz-run-XXXXXX)"
  else tmp="$WORK/tmp/$t"; rm -rf "$tmp"; mkdir -p "$tmp"; fi
  (cd "$WORK" && TMPDIR="$tmp" TZ=UTC nice -n 10 "$BUILD/fuzz/fuzz_$t" "${args[@]}" "${dirs[@]}" >"$WORK/$t.log" 2>&1)
  echo $? >"$WORK/$t.rc"
  rm -rf "$tmp"
}

mkdir -p "$WORK"
if [ "$SECONDS_EACH" -eq 0 ]; then
  echo "fuzz: ${targets[*]} once over their seeds and saved findings (logs in $WORK)"
else
  echo "fuzz: ${targets[*]} for ${SECONDS_EACH}s each, $PARALLEL at a time (logs in $WORK)"
fi
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do wait -n; done
  run_one "$t" &
done
wait

status=0
failed=()
printf '%-12s %12s %10s %8s %8s  %s\n' target executions exec/s cov ft result
for t in "${targets[@]}"; do
  log="$WORK/$t.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{print $2}' | tail -1)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | awk '{print $2}' | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | awk '{print $2}' | tail -1)
  ft=$(grep -o 'ft: [0-9]*' "$log" | awk '{print $2}' | tail -1)
  found=$(find "$WORK/findings/$t" -type f -newer "$WORK/$t.start" | wc -l)
  result="clean"
  if [ "$(cat "$WORK/$t.rc")" != 0 ] || [ "$found" -gt 0 ]; then
    result="FINDING: $(find "$WORK/findings/$t" -type f -newer "$WORK/$t.start" | tr '\n' ' ')(see $log)"
    status=1
    failed+=("$t")
  fi
  printf '%-12s %12s %10s %8s %8s  %s\n' "$t" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
for t in "${failed[@]}"; do
  echo "---- end of $WORK/$t.log"
  tail -n 60 "$WORK/$t.log"
done
exit $status
