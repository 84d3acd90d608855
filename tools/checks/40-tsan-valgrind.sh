#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two runs the regular presets do not make:
#  - ThreadSanitizer (preset tsan): sixteen threads calling all six exports
#    at once, with the plug-in sources compiled into the test, then the
#    loaded plug-ins' ManyThreadsAtOnce, repeated;
#  - valgrind memcheck over the regular host tests on the optimised build
#    (preset release), the sweeps over every scalar value left out: they
#    check values, not memory, and would take minutes under valgrind.
# PELKAM_TSAN_BUILD and PELKAM_RELEASE_BUILD (default build/tsan and
# build/release) choose the build trees.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS

tsan=${PELKAM_TSAN_BUILD:-build/tsan}
release=${PELKAM_RELEASE_BUILD:-build/release}
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
source tools/checks/lib/quietly.sh

echo "-- ThreadSanitizer ($tsan)"
cmake --preset tsan -B "$tsan" >/dev/null
cmake --build "$tsan" --target thread_stress_test plugin_test -j "$jobs"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
tsan_started=$SECONDS
echo "thread_stress_test"
quietly "$tsan/tests/regressions/thread_stress_test"
echo "plugin_test --gtest_filter=Plugins.ManyThreadsAtOnce, 20 times"
quietly "$tsan/tests/plugin_test" --gtest_filter=Plugins.ManyThreadsAtOnce --gtest_repeat=20
tsan_seconds=$((SECONDS - tsan_started))

echo "-- valgrind memcheck ($release)"
cmake --preset release -B "$release" >/dev/null
tests=(tests/core_test tests/plugin_test tests/elf_test tests/model/model_test
       tests/regressions/regressions_test)
targets=()
for test in "${tests[@]}"; do targets+=("$(basename "$test")"); done
cmake --build "$release" --target "${targets[@]}" -j "$jobs"
valgrind_started=$SECONDS
for test in "${tests[@]}"; do
  echo "valgrind $test"
  quietly valgrind -q --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect "$release/$test" --gtest_filter='-*EveryScalarValue*'
done
valgrind_seconds=$((SECONDS - valgrind_started))

echo "tsan-valgrind: clean; ThreadSanitizer runs ${tsan_seconds} s," \
  "valgrind runs ${valgrind_seconds} s, $((SECONDS - started)) s in all"
