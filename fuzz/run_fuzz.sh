#!/usr/bin/env bash
# Runs every fuzz target of a PELKO_FUZZ build for a fixed time, a few at a time and nice'd:
#   run_fuzz.sh <build folder> <seconds per target> <targets at once>
# Each target starts from its checked-in seeds and saved findings (read only); what it learns
# goes to <build>/fuzz-work/corpus/<target>, what it finds to <build>/fuzz-work/findings/<target>/.
# Exits non-zero when any target found something.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-build-fuzz}" && pwd)"
SECONDS_EACH="${2:-60}"
PARALLEL="${3:-4}"
WORK="$BUILD/fuzz-work"

targets=()
for exe in "$BUILD"/fuzz/fuzz_*; do
  [ -x "$exe" ] && targets+=("$(basename "$exe" | sed 's/^fuzz_//')")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets in $BUILD/fuzz" >&2
  exit 2
fi

run_one() {
  local t="$1"
  local args=(-max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=2 -print_final_stats=1
              -artifact_prefix="$WORK/findings/$t/")
  [ -f "$ROOT/fuzz/dict/$t.dict" ] && args+=(-dict="$ROOT/fuzz/dict/$t.dict")
  mkdir -p "$WORK/corpus/$t" "$WORK/findings/$t"
  touch "$WORK/$t.start"  # findings of earlier runs stay; only newer ones count
  local dirs=("$WORK/corpus/$t" "$ROOT/fuzz/corpus/$t")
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
echo "fuzz: ${targets[*]} for ${SECONDS_EACH}s each, $PARALLEL at a time (logs in $WORK)"
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do wait -n; done
  run_one "$t" &
done
wait

status=0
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
  fi
  printf '%-12s %12s %10s %8s %8s  %s\n' "$t" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit $status
