#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Ours against simdutf and the other peers over several rounds of charset_bench.

Each round is one run of the same binary, written with --benchmark_out (JSON);
a round may measure every converter or, with a filter, only ours and simdutf.
Per text and direction it prints ours/simdutf per round and their median, the
range across rounds, and the slowest other peer against ours; then how much
the same converter on the same row moves from round to round (the noise) and
the geometric means per direction.

    charset_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \\
        --benchmark_out=A.json --benchmark_out_format=json
    bench/ratios.py A.json B.json C.json [--peer simdutf-westmere] [--markdown]
        [--scalar S.json ...]  (rounds of the build without vector paths: ours against it)
"""

import argparse
import math
import statistics
import sys
from pathlib import Path

from bench_results import read_medians

DIRECTIONS = ["UTF-8>UTF-16LE", "UTF-8>UTF-16BE", "UTF-16LE>UTF-8", "UTF-16BE>UTF-8"]
# Not peers of the 2x target: ourselves, the race's own peer, the ceiling.
NOT_PEERS = ("ours", "simdutf", "memcpy")


def fail(message):
    print(f"ratios: {message}", file=sys.stderr)
    sys.exit(1)


def read_round(path):
    """{(direction, text, converter): input bytes/s}, the median of the repetitions."""
    try:
        return read_medians(path)
    except ValueError as error:
        fail(str(error))


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def print_by_text(rows, peer):
    """Median ours/peer per direction, a text a line; the slowest other peer of the text."""
    cells, worst = {}, {}
    for direction, text, _, race, _, other in rows:
        cells[(text, direction)] = statistics.median(race)
        if other and (text not in worst or other[0] < worst[text][0]):
            worst[text] = other
    texts = list(dict.fromkeys(row[1] for row in rows))
    print(f"| text | " + " | ".join(DIRECTIONS) + " | slowest other peer |")
    print("|---|" + "---|" * (len(DIRECTIONS) + 1))
    for text in texts:
        line = []
        for direction in DIRECTIONS:
            ratio = cells.get((text, direction))
            line.append("-" if ratio is None else f"**{ratio:.2f}**" if ratio < 1 else f"{ratio:.2f}")
        other = f"{worst[text][0]:.1f}x {worst[text][1]}" if text in worst else "-"
        print(f"| {text} | " + " | ".join(line) + f" | {other} |")


def print_against_scalar(rounds, scalar_rounds):
    """Our vector build over our scalar build, medians of the rounds, per direction."""
    def medians(rounds_of):
        found = {}
        for r in rounds_of:
            for (direction, text, converter), rate in r.items():
                if converter == "ours":
                    found.setdefault((direction, text), []).append(rate)
        return {key: statistics.median(rates) for key, rates in found.items()}
    vector, scalar = medians(rounds), medians(scalar_rounds)
    print("\nOurs over our build without vector paths (median of rounds), and rows below 1:")
    for direction in DIRECTIONS:
        ratios = {t: vector[(d, t)] / scalar[(d, t)] for (d, t) in vector
                  if d == direction and (d, t) in scalar}
        below = sorted((r, t) for t, r in ratios.items() if r < 1)
        print(f"  {direction:15} {geomean(list(ratios.values())):.2f}  {len(below)} of"
              f" {len(ratios)} below 1" + (": " + ", ".join(f"{t} {r:.2f}" for r, t in below)
                                           if below else ""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("rounds", nargs="+", help="Google Benchmark JSON, one file per round")
    parser.add_argument("--peer", default="simdutf-westmere", help="the peer of the race")
    parser.add_argument("--extra", default="simdutf-haswell", help="a peer shown for information")
    parser.add_argument("--markdown", action="store_true", help="the row table as Markdown")
    parser.add_argument("--scalar", nargs="+", metavar="JSON", default=[],
                        help="rounds of the build without vector paths: ours against its ours")
    parser.add_argument("--by-text", action="store_true",
                        help="one Markdown line per text: ours/peer in the four directions")
    args = parser.parse_args()
    rounds = [read_round(path) for path in args.rounds]

    rows = []
    for direction in DIRECTIONS:
        texts = sorted({t for r in rounds for (d, t, _) in r if d == direction})
        for text in texts:
            race = [r[(direction, text, "ours")] / r[(direction, text, args.peer)]
                    for r in rounds if (direction, text, "ours") in r and (direction, text, args.peer) in r]
            if not race:
                continue
            extra = [r[(direction, text, "ours")] / r[(direction, text, args.extra)]
                     for r in rounds if (direction, text, "ours") in r and (direction, text, args.extra) in r]
            # The slowest other peer against ours, over the rounds that have peers:
            # one-call peers against ours, the -64k ones against ours-64k.
            worst = None
            for r in rounds:
                for (d, t, converter), rate in r.items():
                    if d != direction or t != text or converter.startswith(NOT_PEERS):
                        continue
                    ours = r.get((d, t, "ours-64k" if converter.endswith("-64k") else "ours"))
                    if ours and (worst is None or ours / rate < worst[0]):
                        worst = (ours / rate, converter)
            ours_rate = statistics.median(r[(direction, text, "ours")] for r in rounds
                                          if (direction, text, "ours") in r)
            rows.append((direction, text, ours_rate, race, extra, worst))

    if args.by_text:
        print_by_text(rows, args.peer)
    elif args.markdown:
        print(f"| text | direction | ours GB/s | ours/{args.peer} (rounds) | median | "
              f"ours/{args.extra} | slowest other peer: ours/peer |")
        print("|---|---|---|---|---|---|---|")
    else:
        print(f"{'text':32} {'direction':15} {'ours':>6}  ours/{args.peer} per round: median"
              f"  ours/{args.extra}  ours/slowest other peer")
    for direction, text, ours_rate, race, extra, worst in rows if not args.by_text else []:
        per_round = " ".join(f"{x:.2f}" for x in race)
        extra_cell = f"{statistics.median(extra):.2f}" if extra else "-"
        worst_cell = f"{worst[0]:.1f}x ({worst[1]})" if worst else "-"
        mark = " <" if statistics.median(race) < 1 else ""
        if args.markdown:
            print(f"| {text} | {direction} | {ours_rate / 1e9:.2f} | {per_round} | "
                  f"{statistics.median(race):.2f}{mark} | {extra_cell} | {worst_cell} |")
        else:
            print(f"{text:32} {direction:15} {ours_rate / 1e9:6.2f}  {per_round:>20} : "
                  f"{statistics.median(race):.2f}{mark:2}  {extra_cell:>6}  {worst_cell}")

    print(f"\nGeometric mean of ours/{args.peer} (median of rounds), and rows below 1:")
    for direction in DIRECTIONS:
        race = [statistics.median(row[3]) for row in rows if row[0] == direction]
        losing = sum(1 for x in race if x < 1)
        print(f"  {direction:15} {geomean(race):.2f}  {losing} of {len(race)} below 1")
    race = [statistics.median(row[3]) for row in rows]
    print(f"  {'all':15} {geomean(race):.2f}  {sum(1 for x in race if x < 1)} of {len(race)} below 1")
    worsts = [row[5] for row in rows if row[5]]
    if worsts:
        low = min(worsts)
        below = sum(1 for w in worsts if w[0] < 2)
        print(f"Other peers: {below} of {len(worsts)} rows below 2x; the lowest {low[0]:.1f}x ({low[1]})")

    if args.scalar:
        print_against_scalar(rounds, [read_round(path) for path in args.scalar])

    # The noise: the same converter on the same row, same binary, round to round.
    if len(rounds) > 1:
        spreads = {}
        for key in set().union(*rounds):
            rates = [r[key] for r in rounds if key in r]
            if len(rates) > 1:
                spreads.setdefault(key[2], []).append(max(rates) / min(rates) - 1)
        print("\nNoise, round to round (same binary): max/min - 1 of a row's median GB/s")
        for converter in sorted(spreads):
            values = sorted(spreads[converter])
            p90 = values[min(len(values) - 1, int(0.9 * len(values)))]
            print(f"  {converter:18} median {100 * statistics.median(values):4.1f} %, "
                  f"90th percentile {100 * p90:4.1f} %, worst {100 * values[-1]:4.1f} % "
                  f"({len(values)} rows)")
        race_spread = sorted(max(row[3]) / min(row[3]) - 1 for row in rows if len(row[3]) > 1)
        if race_spread:
            print(f"  ours/{args.peer:13} median {100 * statistics.median(race_spread):4.1f} %, "
                  f"worst {100 * race_spread[-1]:4.1f} %")


if __name__ == "__main__":
    main()
