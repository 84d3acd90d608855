#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Proves the measuring tools work, asserting no speed: the unit tests of the
# cycle estimate (bench/tests), charset_bench --quick
# on the optimised build (preset release), the aarch64 instruction counter on
# one row, charset_call over shuffled copies of one text, and charset-convert
# against in-memory calls on a small file.
# PELKAM_RELEASE_BUILD and PELKAM_AARCH64_BUILD (default build/release and
# build/aarch64) choose the build trees.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS

release=${PELKAM_RELEASE_BUILD:-build/release}
aarch64=${PELKAM_AARCH64_BUILD:-build/aarch64}
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
source tools/checks/lib/quietly.sh

echo "-- the cycle estimate's branch recovery and predictor models"
quietly python3 -m unittest discover -s bench/tests

echo "-- charset_bench --quick ($release)"
quietly cmake --preset release -B "$release"
quietly cmake --build "$release" --target charset_bench charset_call charset-convert -j "$jobs"
quietly "$release/bench/charset_bench" --quick --benchmark_color=false
# The summary table: ours and every peer on the quick texts.
sed -n '/^Input GB\/s/,$p' "$log"
if grep -q "not timed" "$log"; then grep "not timed" "$log"; fi

# The corpus beside the repository when it is there, else the generated texts;
# the instruction counter's rows are the corpus's texts, so it needs the corpus.
corpus=../shared/corpus
if [ -f "$corpus/lipsum/Latin-Lipsum.utf8.txt" ]; then
  echo "-- count_instructions.py, one row ($aarch64)"
  quietly cmake --build "$aarch64" --target charset_call known_count -j "$jobs"
  quietly python3 bench/count_instructions.py --build "$aarch64" --corpus "$corpus" --no-plain \
    --texts lipsum/Latin-Lipsum --directions 'UTF-8->UTF-16LE'
  grep '^| lipsum' "$log"
  thai=$corpus/wikipedia_mars/thai.utf16.txt
else
  echo "bench-smoke: no corpus at $corpus: the instruction counter left out, the generated texts used"
  corpus=$release/texts
  thai=$corpus/thai-markup.utf16.txt
fi

echo "-- charset_call over shuffled copies, one text ($release)"
quietly "$release/bench/charset_call" --plugins "$release/plugins" UTF-16LE to-utf8 \
  "$thai" --time 0.05 --shuffled 4
echo "UTF-16LE to UTF-8, thai, four shuffled copies: $(tail -n 1 "$log") GB/s"

echo "-- charset-convert against in-memory calls, 8 MiB ($release)"
export PELKAM_CORPUS_DIR=$corpus
quietly bench/charset_convert_vs_memory.sh "$release" 8
grep '^UTF' "$log"

echo "bench-smoke: done in $((SECONDS - started)) s"
