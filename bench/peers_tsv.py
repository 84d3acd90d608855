#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""charset_bench results as a result file: ours against each peer, per text and direction.

    charset_bench --benchmark_out=A.json --benchmark_out_format=json
    bench/peers_tsv.py A.json > bench/results/host-peers.tsv

One row per text and direction: our input GB/s, then ours over each peer (the
one-call peers against `ours`, the "-64k" ones against `ours-64k`), and ours
over memcpy. A cell is "-" where the run has no figure for that converter.
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench_results import read_medians  # noqa: E402

DIRECTIONS = ["UTF-8>UTF-16LE", "UTF-8>UTF-16BE", "UTF-16LE>UTF-8", "UTF-16BE>UTF-8"]
PEERS = ["icu-ustr", "icu-ucnv", "icu-ucnv-64k", "iconv", "iconv-64k", "utf8cpp", "unistring"]


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    try:
        medians = read_medians(sys.argv[1])
    except ValueError as error:
        print(f"peers_tsv: {error}", file=sys.stderr)
        return 1
    texts = sorted({text for (_, text, _) in medians})
    print(f"# charset_bench --benchmark_out={Path(sys.argv[1]).name}; bench/peers_tsv.py")
    print("\t".join(["text", "direction", "ours_GBps"] + PEERS + ["memcpy"]))
    for text in texts:
        for direction in DIRECTIONS:
            ours = medians.get((direction, text, "ours"))
            if ours is None:
                continue
            cells = [text, direction, f"{ours / 1e9:.2f}"]
            for peer in PEERS:
                mine = medians.get((direction, text, "ours-64k" if peer.endswith("-64k") else "ours"))
                theirs = medians.get((direction, text, peer))
                cells.append(f"{mine / theirs:.1f}" if mine and theirs else "-")
            copy = medians.get((direction, text, "memcpy"))
            cells.append(f"{ours / copy:.2f}" if copy else "-")
            print("\t".join(cells))
    return 0


if __name__ == "__main__":
    sys.exit(main())
