#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How close charset-convert, converting a large file to /dev/null, comes to
# the plug-in's own speed over the same bytes in memory (bench/charset_call
# --time: one call with ample room, repeated). Both directions between UTF-8
# and UTF-16LE; the file is the corpus's .utf8.txt texts repeated.
#
#   bench/charset_convert_vs_memory.sh [BUILD_DIR [MIB]]   (default build/release, 64)
#
# PELKAM_CORPUS_DIR names the texts' folder.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
mib=${2:-64}
# The corpus beside the repository when it is there, else the build's generated texts.
if [ -n "${PELKAM_CORPUS_DIR:-}" ]; then
  corpus=$PELKAM_CORPUS_DIR
elif [ -d ../shared/corpus ]; then
  corpus=../shared/corpus
else
  corpus=$build/texts
fi
echo "charset_convert_vs_memory: texts from $corpus" >&2
convert=$build/bin/charset-convert
call=$build/bench/charset_call
for program in "$convert" "$call"; do
  if [ ! -x "$program" ]; then
    echo "charset_convert_vs_memory: $program is missing" \
      "(cmake --build $build --target charset-convert charset_call)" >&2
    exit 1
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mapfile -t texts < <(find "$corpus" -name '*.utf8.txt' | sort)
[ ${#texts[@]} -gt 0 ] || { echo "charset_convert_vs_memory: no .utf8.txt under $corpus" >&2; exit 1; }
cat "${texts[@]}" >"$scratch/piece.utf8"
while [ "$(stat -c %s "$scratch/piece.utf8")" -lt $((mib * 1024 * 1024)) ]; do
  cat "$scratch/piece.utf8" "$scratch/piece.utf8" >"$scratch/double" && mv "$scratch/double" "$scratch/piece.utf8"
done
head -c $((mib * 1024 * 1024)) "$scratch/piece.utf8" >"$scratch/big.utf8"
# head may have cut a character; converting up to the last line break keeps whole ones.
sed -i '$d' "$scratch/big.utf8"
"$convert" -f UTF-8 -t UTF-16LE "$scratch/big.utf8" >"$scratch/big.utf16le"

# The best of three runs, in seconds.
best_seconds() {
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    best=$(python3 -c "b='$best'; t=$end-$start; print(t if not b or t < float(b) else b)")
  done
  echo "$best"
}

printf '%-16s %10s %14s %14s %8s\n' direction MiB "program GB/s" "memory GB/s" ratio
for row in "UTF-8 UTF-16LE big.utf8 UTF-16LE from-utf8" "UTF-16LE UTF-8 big.utf16le UTF-16LE to-utf8"; do
  read -r from to file charset direction <<<"$row"
  bytes=$(stat -c %s "$scratch/$file")
  seconds=$(best_seconds "$convert" -f "$from" -t "$to" "$scratch/$file")
  program=$(python3 -c "print($bytes / $seconds / 1e9)")
  memory=$("$call" "$charset" "$direction" "$scratch/$file" --time 1)
  python3 -c "print(f'{\"$from>$to\":16} {$bytes / 2**20:10.1f} {$program:14.2f} {$memory:14.2f} {$memory / $program:7.1f}x')"
done
echo "ratio: how many times faster the plug-in is in memory than the program from file to /dev/null"
