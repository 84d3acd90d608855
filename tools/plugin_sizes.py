#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Section sizes of a tree's plug-ins, as a result file for tools/render_tables.py.

    tools/plugin_sizes.py build/aarch64 build/aarch64-scalar > bench/results/plugin-sizes-aarch64.tsv

Prints one row per tree and plug-in: the bytes of .text and .rodata, and the
size of the file (with its debug information, in a RelWithDebInfo tree). Reads the ELF section headers itself, so no binutils of the plug-ins'
machine is needed.
"""

import struct
import sys
from pathlib import Path

PLUGINS = ["charset_utf_16le.so", "charset_utf_16be.so", "charset_utf_16.so"]
SECTIONS = [".text", ".rodata"]


def section_sizes(path):
    data = path.read_bytes()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise ValueError(f"{path}: not a little-endian 64-bit ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    headers = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names = headers[shstrndx][4]

    def name(header):
        start = names + header[0]
        return data[start:data.index(b"\0", start)].decode()

    return {name(h): h[5] for h in headers}


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    trees = [Path(argument) for argument in sys.argv[1:]]
    rows = []
    for tree in trees:
        for plugin in PLUGINS:
            path = tree / "plugins" / plugin
            try:
                sizes = section_sizes(path)
                size = path.stat().st_size
            except OSError as error:
                print(f"plugin_sizes: {path}: {error.strerror}", file=sys.stderr)
                return 1
            except ValueError as error:
                print(f"plugin_sizes: {error}", file=sys.stderr)
                return 1
            cells = [f"{sizes.get(section, 0):,}" for section in SECTIONS]
            rows.append("\t".join([tree.name, plugin] + cells + [f"{size:,}"]))
    print("# tools/plugin_sizes.py " + " ".join(str(tree) for tree in trees))
    print("\t".join(["tree", "plug-in"] + SECTIONS + ["file"]))
    print("\n".join(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
