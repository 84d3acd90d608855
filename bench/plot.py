#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Renders charset_bench results (Google Benchmark JSON) as a PNG chart.

One panel per direction; in each, a group of bars per text, a bar per
converter, input GB/s on a logarithmic scale (ours and memcpy run tens of
times faster than some peers, and a linear scale would flatten those).

    charset_bench --benchmark_out=results.json --benchmark_out_format=json
    bench/plot.py results.json                 # writes build/benchmark-host.png
    bench/plot.py results.json --ratio --converters simdutf-westmere simdutf-haswell \
        -o build/benchmark-host-simdutf.png    # ours/peer instead, on a linear scale
"""

import argparse
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from bench_results import read_medians

REPO = Path(__file__).resolve().parent.parent
DIRECTIONS = ["UTF-8>UTF-16LE", "UTF-8>UTF-16BE", "UTF-16LE>UTF-8", "UTF-16BE>UTF-8"]
DEFAULT_CONVERTERS = ["ours", "ours-64k", "simdutf-westmere", "icu-ustr", "icu-ucnv", "iconv", "utf8cpp",
                      "unistring", "memcpy"]


def fail(message):
    print(f"plot: {message}", file=sys.stderr)
    sys.exit(1)


def read_rates(path):
    """{(direction, text, converter): GB/s}; medians win over single runs."""
    try:
        return {key: rate / 1e9 for key, rate in read_medians(path).items()}
    except ValueError as error:
        fail(str(error))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("results", type=Path, help="JSON from --benchmark_out")
    parser.add_argument("-o", "--output", type=Path, default=REPO / "build/benchmark-host.png")
    parser.add_argument("--converters", nargs="+", default=DEFAULT_CONVERTERS)
    parser.add_argument("--title", default=None)
    parser.add_argument("--ratio", action="store_true",
                        help="plot ours/converter for each converter, on a linear scale")
    options = parser.parse_args()
    if options.title is None:
        options.title = ("UTF-8 / UTF-16 conversion, ours/peer in input bytes per second (x86_64)"
                         if options.ratio else "UTF-8 / UTF-16 conversion, input GB/s (x86_64)")
    if shutil.which("gnuplot") is None:
        fail("gnuplot not found (Debian package gnuplot-nox)")

    rates = read_rates(options.results)
    if options.ratio:
        rates = {key: rates[(key[0], key[1], "ours")] / rate for key, rate in rates.items()
                 if (key[0], key[1], "ours") in rates and key[2] != "ours"}
    texts = sorted({text for _, text, _ in rates})
    converters = [c for c in options.converters if any(k[2] == c for k in rates)]
    directions = [d for d in DIRECTIONS if any(k[0] == d for k in rates)]

    with tempfile.TemporaryDirectory(prefix="pelkam-plot-") as scratch:
        script = [
            f"set terminal pngcairo noenhanced size {max(900, 70 * len(texts) + 200)},{330 * len(directions)}"
            " font 'sans,9'",
            f"set output '{options.output}'",
            "set datafile missing '?'",
            "set style data histograms",
            "set style histogram clustered gap 1",
            "set style fill solid 0.9 border -1",
            "set boxwidth 0.9",
            *(["set yrange [0:*]", "set ylabel 'ours/peer'", "set arrow from graph 0,first 1 to"
               " graph 1,first 1 nohead lw 2 dt 2"] if options.ratio else
              ["set logscale y", "set yrange [0.05:*]", "set ylabel 'GB/s'"]),
            "set grid ytics",
            "set key outside right top vertical",
            "set xtics rotate by -30 left noenhanced",
            "set lmargin 10",
            f"set multiplot layout {len(directions)},1 title '{options.title}'",
        ]
        for direction in directions:
            data = Path(scratch) / f"{direction.replace('>', '-')}.dat"
            lines = ["text " + " ".join(converters)]
            for text in texts:
                values = [rates.get((direction, text, c)) for c in converters]
                lines.append(text + " " + " ".join("?" if v is None else f"{v:.4f}" for v in values))
            data.write_text("\n".join(lines) + "\n")
            script += [
                f"set title '{direction}' noenhanced",
                f"plot for [i=2:{len(converters) + 1}] '{data}' using i:xtic(1)"
                " title columnheader(i) noenhanced",
            ]
        script.append("unset multiplot")
        options.output.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["gnuplot"], input="\n".join(script), text=True, check=True)
    print(f"plot: wrote {options.output} ({len(texts)} texts, {len(converters)} converters)")


if __name__ == "__main__":
    main()
