#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Where ICU and glibc iconv answer differently from our plug-ins (see
# docs/peers.md). A report, not a test: this fails only when the tool cannot
# run; the differences themselves are printed as a short summary.
set -euo pipefail
cd "$(dirname "$0")/../.."

tool=build/host/tests/peers/peers
if [ ! -x "$tool" ]; then
  echo "60-peers: $tool is missing (ICU not found when build/host was configured?); skipped"
  exit 0
fi
# The public test data next to the repository, as the tests read it; like
# them, skip saying so when it is not there.
if [ ! -r ../shared/testdata/UTF-8-test.txt ]; then
  echo "60-peers: public test data not found: ../shared/testdata/UTF-8-test.txt; skipped"
  exit 0
fi
started=$SECONDS
report=$("$tool" --examples 0)
grep -E '^(==|ICU|iconv|no differences)' <<<"$report"
echo "60-peers: done in $((SECONDS - started)) s (details: $tool --all)"
