#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Long fuzzing: every fuzz target for DURATION (for example 600, 45m, 8h),
# PARALLEL at a time (default: all seven at once, as cores allow). The
# corpora grow in build/fuzz-long/corpus/ and are reused by the next run, so
# runs add up; any failure's input lands in build/fuzz-long/artifacts/.
#
#   tools/fuzz-long.sh DURATION [PARALLEL]
#
# PELKAM_FUZZ_BUILD (default build/fuzz) and PELKAM_FUZZ_WORK (default
# build/fuzz-long) choose the build tree and the working folder.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ]; then
  echo "usage: tools/fuzz-long.sh DURATION[s|m|h] [PARALLEL]" >&2
  exit 2
fi
case $1 in
  *h) seconds=$(( ${1%h} * 3600 )) ;;
  *m) seconds=$(( ${1%m} * 60 )) ;;
  *s) seconds=${1%s} ;;
  *) seconds=$1 ;;
esac
cores=$(nproc)
parallel=${2:-$(( cores < 7 ? cores : 7 ))}
build=${PELKAM_FUZZ_BUILD:-build/fuzz}
work=${PELKAM_FUZZ_WORK:-build/fuzz-long}

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzzers -j "$(( cores < 4 ? cores : 4 ))"
echo "fuzzing each target for $seconds s, $parallel at a time; working folder $work"
fuzz/run_fuzzers.sh "$build" "$seconds" "$parallel" "$work"
