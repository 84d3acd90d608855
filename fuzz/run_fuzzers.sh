#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target of a build tree for a fixed time on top of its seed
# corpus, a few at a time, and prints one line per target. Exits non-zero if
# any target found a crash, a leak or a disagreement with the model.
#
#   fuzz/run_fuzzers.sh BUILD_DIR SECONDS_PER_TARGET PARALLEL WORK_DIR [TARGET...]
#
# WORK_DIR/corpus/<target> receives what each run adds to the seeds (reuse
# it to carry on where the last run stopped); WORK_DIR/artifacts/<target>
# the input of any failure and WORK_DIR/logs/<target>.log libFuzzer's output.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$1
seconds=$2
parallel=$3
work=$4
shift 4
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_utf16be_to_utf8 fuzz_utf8_to_utf16be fuzz_utf16le_to_utf8 fuzz_utf8_to_utf16le
           fuzz_utf16_to_utf8 fuzz_utf8_to_utf16 fuzz_round_trip)
fi
mkdir -p "$work/logs"

run_one() {
  local target=$1
  mkdir -p "$work/corpus/$target" "$work/artifacts/$target"
  local status=0
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$target/" \
    "$work/corpus/$target" "fuzz/corpus/$target" >"$work/logs/$target.log" 2>&1 || status=$?
  echo "$status" >"$work/logs/$target.status"
}

running=0
for target in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/$target" ]; then
    echo "no fuzz target $build/fuzz/$target: build the fuzz preset first" >&2
    exit 2
  fi
  run_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-22s %12s %10s %8s  %s\n' target executions exec/s corpus result
for target in "${targets[@]}"; do
  log=$work/logs/$target.log
  status=$(cat "$work/logs/$target.status")
  executions=$(sed -n 's/^stat::number_of_executed_units: //p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: //p' "$log" | tail -1)
  corpus=$(find "$work/corpus/$target" -type f | wc -l)
  result=clean
  if [ "$status" -ne 0 ]; then
    result="FAILED (exit $status): see $log and $work/artifacts/$target/"
    failed=1
  fi
  printf '%-22s %12s %10s %8s  %s\n' "$target" "${executions:-?}" "${speed:-?}" "$corpus" "$result"
done
if [ "$failed" -ne 0 ]; then
  for target in "${targets[@]}"; do
    [ "$(cat "$work/logs/$target.status")" -eq 0 ] && continue
    echo "== $target =="
    pattern='FUZZ FAILURE|ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error'
    grep -m1 -A12 -E "$pattern" "$work/logs/$target.log" || tail -20 "$work/logs/$target.log"
  done
fi
exit "$failed"
