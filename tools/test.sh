#!/usr/bin/env bash
# The whole test suite: the host tree (under ASan and UBSan), the aarch64
# tree under qemu-user, both again without the vector paths, then every
# extra check in tools/checks/ in order.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
started=$SECONDS

tools/deps.sh
# The scalar aarch64 tree leaves out the long sweeps, which the aarch64 tree
# and the native exhaustive check already run over the same scalar code.
long_sweeps='exhaustive_sweep$|EverySplit|EveryScalarValue'
for preset in host aarch64 host-scalar aarch64-scalar; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if [ "$preset" = aarch64-scalar ]; then
    ctest --preset "$preset" -j "$jobs" -E "$long_sweeps"
  else
    ctest --preset "$preset" -j "$jobs"
  fi
done

for check in tools/checks/*.sh; do
  [ -e "$check" ] || continue
  echo "== $check =="
  bash "$check"
done
echo "== all tests passed in $((SECONDS - started)) s =="
