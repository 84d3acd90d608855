#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test suite: the host tree (under ASan and UBSan), the aarch64
# tree under qemu-user, both again without the vector paths, then every
# extra check in tools/checks/ in order.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
started=$SECONDS

tools/deps.sh

# Tests that read the public test data in ../shared/testdata skip, saying so,
# when it is absent; they are listed again at the end.
public_data_skips=()
note_public_data_skips() {
  local log=build/$1/Testing/Temporary/LastTest.log name
  [ -r "$log" ] || return 0
  while IFS= read -r name; do
    public_data_skips+=("$1: $name")
  done < <(awk '/^[0-9]+\/[0-9]+ Test: /{name=$3} /public test data not found/{if (name != "") print name; name=""}' "$log")
}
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
  note_public_data_skips "$preset"
done

for check in tools/checks/*.sh; do
  [ -e "$check" ] || continue
  echo "== $check =="
  bash "$check"
done
if [ ${#public_data_skips[@]} -ne 0 ]; then
  echo "== skipped for want of ../shared/testdata (public test data): ${#public_data_skips[@]} =="
  printf '  %s\n' "${public_data_skips[@]}"
fi
echo "== all tests passed in $((SECONDS - started)) s =="
