#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Rounds of the race against one peer as a result file: ours over the peer per row.

    bench/race_tsv.py --peer simdutf-westmere --repeated A.json B.json C.json \\
        --shuffled D.json E.json F.json > bench/results/host-simdutf.tsv

Each file is one round of charset_bench (--benchmark_out, JSON), the --shuffled
ones run with --shuffled COPIES. Per text and direction: ours over the peer in
speed (above 1: ours is faster), the median over the rounds of each kind.
"""

import argparse
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench_results import read_medians  # noqa: E402

DIRECTIONS = ["UTF-8>UTF-16LE", "UTF-8>UTF-16BE", "UTF-16LE>UTF-8", "UTF-16BE>UTF-8"]


def ratios(rounds, peer):
    """{(text, direction): median over the rounds of ours/peer}."""
    per_row = {}
    for path in rounds:
        medians = read_medians(path)
        for (direction, text, converter), ours in medians.items():
            theirs = medians.get((direction, text, peer))
            if converter == "ours" and theirs:
                per_row.setdefault((text, direction), []).append(ours / theirs)
    return {row: statistics.median(values) for row, values in per_row.items()
            if len(values) == len(rounds)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--peer", default="simdutf-westmere")
    parser.add_argument("--repeated", nargs="+", required=True, metavar="JSON")
    parser.add_argument("--shuffled", nargs="+", required=True, metavar="JSON")
    options = parser.parse_args()
    try:
        repeated = ratios(options.repeated, options.peer)
        shuffled = ratios(options.shuffled, options.peer)
    except ValueError as error:
        print(f"race_tsv: {error}", file=sys.stderr)
        return 1
    rows = sorted(set(repeated) & set(shuffled),
                  key=lambda row: (row[0], DIRECTIONS.index(row[1])))
    if not rows:
        print(f"race_tsv: no row has ours and {options.peer} in every round", file=sys.stderr)
        return 1
    print(f"# charset_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true,"
          f" ours and {options.peer}, {len(options.repeated)} rounds repeated and"
          f" {len(options.shuffled)} with --shuffled, one pinned core; bench/race_tsv.py")
    print("text\tdirection\trepeated\tshuffled")
    for text, direction in rows:
        print(f"{text}\t{direction}\t{repeated[(text, direction)]:.2f}\t"
              f"{shuffled[(text, direction)]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
