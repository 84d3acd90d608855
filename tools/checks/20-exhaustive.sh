#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every input of 0 to 4 bytes (4,311,810,305 of them) through all six
# exports of the optimised build (preset release), each call compared with
# the model; then every 3-byte input at the end of a 16-byte block and 2^24
# of the 4-byte ones at the end of a 32-byte block (behind bytes 41), calls
# the short-call routine takes, and the same at the end of an 80-byte block,
# where the vector paths hand over to the scalar code. PELKAM_RELEASE_BUILD
# (default build/release) chooses the tree, PELKAM_SWEEP_THREADS (default:
# every core) the threads; PELKAM_SWEEP_SAMPLE=N checks N spread 4-byte
# inputs instead of all 2^32, for a quicker run. Last, the table sweep with
# every case (the host and aarch64 trees run a sample of it).
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS

release=${PELKAM_RELEASE_BUILD:-build/release}
threads=${PELKAM_SWEEP_THREADS:-$(nproc)}
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))

cmake --preset release -B "$release" >/dev/null
cmake --build "$release" --target exhaustive_sweep table_sweep_test -j "$jobs" >/dev/null

sweep() {
  echo "exhaustive_sweep $*"
  local status=0
  "$release/tests/verify/exhaustive_sweep" --threads "$threads" "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "exhaustive sweep FAILED (exit $status): exhaustive_sweep $*" >&2
    exit "$status"
  fi
}
if [ -n "${PELKAM_SWEEP_SAMPLE:-}" ]; then
  sweep --max-length 4 --sample "$PELKAM_SWEEP_SAMPLE"
else
  sweep --max-length 4
fi
sweep --min-length 3 --max-length 3 --prefix 13
sweep --min-length 3 --max-length 3 --prefix 77
sweep --min-length 4 --max-length 4 --prefix 28 --sample 16777216
sweep --min-length 4 --max-length 4 --prefix 76 --sample 16777216
echo "table_sweep_test (every case)"
if ! "$release/tests/verify/table_sweep_test" --gtest_brief=1; then
  echo "table sweep FAILED: $release/tests/verify/table_sweep_test" >&2
  exit 1
fi
echo "exhaustive: every input up to 4 bytes and the block ends, six exports, $threads threads," \
  "$((SECONDS - started)) s in all"
