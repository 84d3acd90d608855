#!/usr/bin/env bash
# Every input of 0 to 4 bytes (4,311,810,305 of them) through all six
# exports of the optimised build (preset release), each call compared with
# the model. PELKAM_RELEASE_BUILD (default build/release) chooses the tree,
# PELKAM_SWEEP_THREADS (default: every core) the threads; extra arguments go
# to exhaustive_sweep (for example --sample 100000000 for a quicker run).
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS

release=${PELKAM_RELEASE_BUILD:-build/release}
threads=${PELKAM_SWEEP_THREADS:-$(nproc)}
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))

cmake --preset release -B "$release" >/dev/null
cmake --build "$release" --target exhaustive_sweep -j "$jobs" >/dev/null

status=0
"$release/tests/verify/exhaustive_sweep" --max-length 4 --threads "$threads" "$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "exhaustive sweep FAILED (exit $status)" >&2
  exit "$status"
fi
echo "exhaustive: every input up to 4 bytes, six exports, $threads threads," \
  "$((SECONDS - started)) s in all"
