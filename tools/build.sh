#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the aarch64 plug-ins and the host tree, then shows them at work:
# the ELF form of one plug-in and a sample converted through the aarch64
# plug-ins under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

tools/deps.sh
for preset in aarch64 host; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

echo
echo "== The aarch64 plug-ins =="
ls -l build/aarch64/plugins/
echo
echo "== charset_utf_16be.so: dynamic symbols, dynamic section, notes =="
aarch64-linux-gnu-readelf --dyn-syms -d -n build/aarch64/plugins/charset_utf_16be.so

qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
echo
echo "== examples/sample.txt to UTF-16BE through the aarch64 plug-in (examples/host_loop.c) =="
"${qemu[@]}" build/aarch64/examples/host_loop build/aarch64/plugins/charset_utf_16be.so \
  examples/sample.txt build/aarch64/examples/sample.utf16be
od -An -tx1 build/aarch64/examples/sample.utf16be

echo
echo "== examples/sample.txt to UTF-16 and back through the aarch64 plug-ins (charset-convert) =="
"${qemu[@]}" build/aarch64/bin/charset-convert -f UTF-8 -t UTF-16 examples/sample.txt | od -An -tx1
"${qemu[@]}" build/aarch64/bin/charset-convert -f UTF-8 -t UTF-16BE examples/sample.txt |
  "${qemu[@]}" build/aarch64/bin/charset-convert -f UTF-16BE -t UTF-8 --buffer-size 1
