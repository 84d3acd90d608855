#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (preset fuzz) and runs each for a short, fixed
# time on top of its seed corpus, two at a time; fails on any finding.
# PELKAM_FUZZ_SECONDS (default 40) sets the time per target, PELKAM_FUZZ_BUILD
# the build tree (default build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS

build=${PELKAM_FUZZ_BUILD:-build/fuzz}
seconds=${PELKAM_FUZZ_SECONDS:-40}
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzzers -j "$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fuzz/run_fuzzers.sh "$build" "$seconds" 2 "$work" || status=$?
if [ "$status" -ne 0 ]; then
  # Keep what reproduces the failure where CI can pick it up.
  mkdir -p "$build/findings"
  cp -r "$work/artifacts" "$work/logs" "$build/findings/"
  echo "fuzzing found a failure; inputs and logs are in $build/findings/"
fi
echo "fuzz: ${seconds} s per target, done in $((SECONDS - started)) s"
exit "$status"
