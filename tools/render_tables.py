#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Renders the Markdown tables of the README and docs/ from bench/results/*.tsv.

A table lives between two markers in a Markdown file:

    <!-- table NAME [columns=A,B:Label,...] [where=COL=V1|V2;COL2=V] [bold=COL,...>LIMIT] -->
    (rendered lines, rewritten by this script)
    <!-- end table -->

NAME is a result file, bench/results/NAME.tsv: an optional first line "# COMMAND"
naming the command that made it, then a line of column names, then one row a
line, tab-separated. A few tables are derived from several result files (the
DERIVED registry below). Options, in the marker:

    columns  the columns shown, in order; "name:Label" renames one in the header
    where    keep only rows whose COL is one of the values ("|"); ";" joins tests
    bold     bold the cells of these columns above LIMIT ("<LIMIT": below it)

With --check nothing is written: the script exits 1 and names every table that
differs from what its data renders, or whose data is missing or malformed.
"""

import argparse
import math
import os
import re
import shlex
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
RESULTS = REPO / "bench/results"
BEGIN = re.compile(r"^<!-- table (.*?) -->$")
END = "<!-- end table -->"


class TableError(Exception):
    pass


def shown(path):
    """A path as messages give it: from the repository's root where it lies inside."""
    try:
        return str(Path(path).resolve().relative_to(REPO))
    except ValueError:
        return str(path)


class Result:
    """A table's data: a result file's, or one computed from others (`sources`)."""

    def __init__(self, name, command, columns, rows, sources=()):
        self.name, self.command, self.columns, self.rows = name, command, columns, rows
        self.sources = list(sources)

    def column(self, name):
        if name not in self.columns:
            raise TableError(f"{self.name}.tsv has no column '{name}' (it has {', '.join(self.columns)})")
        return self.columns.index(name)


def read_result(name, results):
    path = results / f"{name}.tsv"
    try:
        lines = path.read_text(encoding="utf-8").splitlines()
    except OSError as error:
        raise TableError(f"{shown(path)}: {error.strerror}") from error
    command = None
    if lines and lines[0].startswith("# "):
        command = lines[0][2:].strip()
        lines = lines[1:]
    if not lines:
        raise TableError(f"{shown(path)}: no line of column names")
    columns = lines[0].split("\t")
    rows = []
    for number, line in enumerate(lines[1:], start=3 if command else 2):
        cells = line.split("\t")
        if len(cells) != len(columns):
            raise TableError(f"{shown(path)}:{number}: {len(cells)} cells, "
                             f"{len(columns)} columns")
        rows.append(cells)
    if not rows:
        raise TableError(f"{shown(path)}: no rows")
    return Result(name, command, columns, rows)


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def from_utf8(direction):
    return direction.startswith("UTF-8")


def verdict(ratios):
    """A cell of the headline: the geometric mean and how many are at or below 1."""
    if not ratios:
        return "-"
    return f"{geomean(ratios):.2f} ({sum(r <= 1 for r in ratios)} of {len(ratios)})"


def ratio_cell(value):
    """Two places, or three where two would round a ratio onto 1 from either side."""
    if value != 1 and round(value, 2) == 1:
        return f"{value:.3f}"
    return f"{value:.2f}"


class Calls:
    """A table of bench/count_cycles.py: one line per call, build and model, grouped
    by call so that builds can be set against each other."""

    KEY = ("text", "direction", "limit", "bytes")

    def __init__(self, result):
        self.result = result
        key = [result.column(c) for c in self.KEY]
        build, model = result.column("build"), result.column("model")
        self.calls, self.models = {}, list(dict.fromkeys(row[model] for row in result.rows))
        for row in result.rows:
            self.calls.setdefault(tuple(row[c] for c in key), {})[(row[build], row[model])] = row

    def value(self, call, build, model, column):
        row = self.calls[call].get((build, model))
        if row is None:
            raise TableError(f"{self.result.name}.tsv has no {build} line for {model}, "
                             f"{' '.join(call)}")
        return float(row[self.result.column(column)])

    def ratio(self, call, other, model, column):
        return self.value(call, "ours", model, column) / self.value(call, other, model, column)

    def instructions(self, call, other):
        return self.ratio(call, other, self.models[0], "instructions")


def headline(read):
    """ours over simdutf per direction: one line per measure, the geometric mean and
    the cells at or below 1.

    Reads cycles-64k and cycles-short (bench/count_cycles.py: the fresh regime,
    mispredictions included; the short calls of 8 to 64 bytes) and host-simdutf
    (direction, repeated, shuffled: ours over simdutf in speed)."""
    long, short, host = Calls(read("cycles-64k")), Calls(read("cycles-short")), read("host-simdutf")

    def means(items, value):
        groups = {True: [], False: []}
        for direction, item in items:
            groups[from_utf8(direction)].append(value(item))
        return [verdict(groups[True]), verdict(groups[False])]

    rows = []
    # The ASCII floor's calls of 1 to 6 bytes and the 256-byte ones are not short calls here.
    for calls, label, keep in ((long, "64 KiB calls", lambda limit: True),
                               (short, "calls of 8 to 64 bytes", lambda limit: 8 <= limit <= 64)):
        picked = [(call[1], call) for call in calls.calls if keep(int(call[2]))]
        rows.append([f"aarch64, {label}: instructions"]
                    + means(picked, lambda call: calls.instructions(call, "simdutf")))
        for model in calls.models:
            rows.append([f"aarch64, {label}: estimated cycles (fresh), {model}"]
                        + means(picked, lambda call, m=model: calls.ratio(call, "simdutf", m,
                                                                          "cycles_fresh")))
    d = host.column("direction")
    for column, label in (("repeated", "one text again and again"),
                          ("shuffled", "eight shuffled copies in turn")):
        c = host.column(column)
        # The host figures are speeds, ours over simdutf: inverted into time.
        rows.append([f"x86_64 real time, SSE4.2 kernels, {label}"]
                    + means([(row[d], row) for row in host.rows], lambda row, c=c: 1 / float(row[c])))
    return Result("headline", None, ["measure", "UTF-8 to UTF-16", "UTF-16 to UTF-8"], rows,
                  sources=[long.result.name, short.result.name, host.name])


def cycles_64k_rows(read):
    """Per 64 KiB call: instructions per byte, ours and simdutf, then our estimated
    cycles over simdutf's per model (fresh regime)."""
    calls = Calls(read("cycles-64k"))
    rows = []
    for call in calls.calls:
        size, model = float(call[3]), calls.models[0]
        rows.append([call[0], call[1]]
                    + [f"{calls.value(call, build, model, 'instructions') / size:.2f}"
                       for build in ("ours", "simdutf")]
                    + [ratio_cell(calls.ratio(call, 'simdutf', m, 'cycles_fresh')) for m in calls.models])
    return Result("cycles-64k-rows", None, ["text", "direction", "insn/B ours", "insn/B simdutf"]
                  + calls.models, rows, sources=[calls.result.name])


def cycles_64k_losses(read):
    """The 64 KiB cells above simdutf (fresh): with and without the misprediction
    term, and the mispredictions of each call."""
    calls = Calls(read("cycles-64k"))
    rows = []
    for call in calls.calls:
        for model in calls.models:
            fresh = calls.ratio(call, "simdutf", model, "cycles_fresh")
            if fresh > 1:
                rows.append([call[0], call[1], model,
                             ratio_cell(calls.ratio(call, 'simdutf', model, 'mca_cycles')),
                             ratio_cell(fresh)]
                            + [f"{calls.value(call, build, model, 'mispredicted_fresh'):.0f}"
                               for build in ("ours", "simdutf")])
    return Result("cycles-64k-losses", None,
                  ["text", "direction", "model", "without mispredictions", "fresh",
                   "mispredicted ours", "mispredicted simdutf"], rows, sources=[calls.result.name])


def cycles_short_rows(read):
    """Per short call: our instructions, then ours over simdutf and over the scalar
    build, in instructions and in estimated cycles per model (fresh regime)."""
    calls = Calls(read("cycles-short"))
    others = ("simdutf", "scalar")
    rows = []
    for call in calls.calls:
        cells = list(call) + [f"{calls.value(call, 'ours', calls.models[0], 'instructions'):.0f}"]
        cells += [ratio_cell(calls.instructions(call, other)) for other in others]
        cells += [ratio_cell(calls.ratio(call, other, m, 'cycles_fresh'))
                  for m in calls.models for other in others]
        rows.append(cells)
    columns = list(Calls.KEY) + ["instructions"] + [f"instructions/{o}" for o in others]
    columns += [f"{m}/{o}" for m in calls.models for o in others]
    return Result("cycles-short-rows", None, columns, rows, sources=[calls.result.name])


def ascii_floor(read):
    """Our instructions per ASCII call against the most bench/count_cycles.py allows."""
    if str(REPO / "bench") not in sys.path:
        sys.path.insert(0, str(REPO / "bench"))
    # The floors are the ruler's own, so that the two cannot disagree.
    from count_cycles import ASCII_FLOOR_BYTES, ASCII_FLOOR_CHARACTERS, ASCII_TEXT
    calls = Calls(read("cycles-short"))
    cells = {}
    for call in calls.calls:
        text, direction, size = call[0], call[1], int(call[3])
        characters = size if from_utf8(direction) else size // 2
        floor = ASCII_FLOOR_BYTES.get(size) or ASCII_FLOOR_CHARACTERS.get(characters)
        if text != ASCII_TEXT or floor is None:
            continue
        count = calls.value(call, "ours", calls.models[0], "instructions")
        cell = f"{count:.0f}" + ("" if count <= floor else " (over)")
        where = size if size in ASCII_FLOOR_BYTES else "characters"
        cells.setdefault(direction, {}).setdefault(where, []).append(cell)
    if not cells:
        raise TableError(f"cycles-short.tsv has no ASCII call of {ASCII_TEXT}")
    rows = [[direction] + [", ".join(found.get(where, ["-"]))
                           for where in list(ASCII_FLOOR_BYTES) + ["characters"]]
            for direction, found in cells.items()]
    columns = ["direction"] + [f"{size} B (at most {most})" for size, most in ASCII_FLOOR_BYTES.items()]
    columns.append("1 to 4 characters (at most "
                   + ", ".join(map(str, ASCII_FLOOR_CHARACTERS.values())) + ")")
    return Result("cycles-ascii-floor", None, columns, rows, sources=[calls.result.name])


def cycle_verdicts(name):
    """A summary of bench/count_cycles.py, one line per build against, measure and
    predictor size, a column per model: the geometric mean and the cells at or below."""

    def derive(read):
        summary = read(name)
        against, measure, predictor, model, cells, met, mean = (
            summary.column(c) for c in ("against", "measure", "predictor", "model", "cells",
                                        "at_or_below", "geomean"))
        models = list(dict.fromkeys(row[model] for row in summary.rows if row[model] != "-"))
        lines = {}
        for row in summary.rows:
            line = lines.setdefault((row[against], row[measure], row[predictor]), {})
            figure = f"{float(row[mean]):.3f} ({row[met]} of {row[cells]})"
            # Instructions do not depend on the core model: one figure for every column.
            for m in (models if row[model] == "-" else [row[model]]):
                line[m] = figure
        rows = [list(key) + [line.get(m, "-") for m in models] for key, line in lines.items()]
        return Result(f"{name}-verdicts", None, ["against", "measure", "predictor"] + models, rows,
                      sources=[summary.name])

    return derive


def peers_summary(read):
    """Per peer: ours over it, geometric mean and lowest over every text and direction."""
    peers = read("host-peers")
    t, d = peers.column("text"), peers.column("direction")
    rows = []
    for name in peers.columns[peers.column("ours_GBps") + 1:peers.column("memcpy")]:
        c = peers.column(name)
        cells = [(float(row[c]), row) for row in peers.rows if row[c] != "-"]
        if not cells:
            continue
        low, where = min(cells, key=lambda cell: cell[0])
        rows.append([name, f"{geomean([v for v, _ in cells]):.1f}x", f"{low:.1f}x",
                     f"{where[t]}, {where[d]}"])
    return Result("peers-summary", None,
                  ["peer", "ours/peer, geometric mean", "lowest", "where"], rows,
                  sources=[peers.name])


def race_means(read):
    """Per direction: ours over simdutf, geometric means and rows below 1."""
    race = read("host-simdutf")
    d = race.column("direction")
    rows = []
    for direction in dict.fromkeys(row[d] for row in race.rows):
        picked = [row for row in race.rows if row[d] == direction]
        cells = [direction]
        for name in ("repeated", "shuffled"):
            values = [float(row[race.column(name)]) for row in picked]
            cells.append(f"{geomean(values):.2f}")
            cells.append(f"{sum(v < 1 for v in values)} of {len(values)}")
        rows.append(cells)
    return Result("host-simdutf-means", None,
                  ["direction", "repeated", "rows below 1", "shuffled", "rows below 1"], rows,
                  sources=[race.name])


# Tables computed from result files rather than read from one; each returns a
# Result naming the result files it read as its sources.
DERIVED = {"headline": headline, "peers-summary": peers_summary, "host-simdutf-means": race_means,
           "cycles-64k-rows": cycles_64k_rows, "cycles-64k-losses": cycles_64k_losses,
           "cycles-64k-verdicts": cycle_verdicts("cycles-64k-summary"),
           "cycles-short-rows": cycles_short_rows, "cycles-ascii-floor": ascii_floor,
           "cycles-short-verdicts": cycle_verdicts("cycles-short-summary")}


def parse_marker(text):
    try:
        words = shlex.split(text)
    except ValueError as error:
        raise TableError(f"marker '{text}': {error}") from error
    if not words:
        raise TableError("a table marker without a name")
    options = {}
    for word in words[1:]:
        key, equals, value = word.partition("=")
        if not equals or key not in ("columns", "where", "bold"):
            raise TableError(f"marker '{text}': unknown option '{word}' (columns=, where=, bold=)")
        options[key] = value
    return words[0], options


def render(name, options, read, markdown_dir, results):
    result = DERIVED[name](read) if name in DERIVED else read(name)
    rows = result.rows
    for test in filter(None, options.get("where", "").split(";")):
        column, equals, values = test.partition("=")
        if not equals:
            raise TableError(f"table {name}: where '{test}' is not COLUMN=VALUE")
        c, allowed = result.column(column), values.split("|")
        rows = [row for row in rows if row[c] in allowed]
    if not rows:
        raise TableError(f"table {name}: no row left by where={options['where']}")
    picked = []
    for spec in (options["columns"].split(",") if "columns" in options else result.columns):
        column, _, label = spec.partition(":")
        picked.append((result.column(column), label or column))
    bold = set()
    limit = None
    if "bold" in options:
        match = re.fullmatch(r"([^<>]+)([<>])(-?[0-9.]+)", options["bold"])
        if not match:
            raise TableError(f"table {name}: bold '{options['bold']}' is not COLUMNS>LIMIT")
        bold = {result.column(c) for c in match.group(1).split(",")}
        above, limit = match.group(2) == ">", float(match.group(3))

    def cell(row, c):
        value = row[c].replace("|", "\\|")
        if c in bold:
            try:
                number = float(value)
            except ValueError:
                return value
            if (number > limit) if above else (number < limit):
                return f"**{value}**"
        return value

    lines = ["| " + " | ".join(label for _, label in picked) + " |",
             "|" + "---|" * len(picked)]
    lines += ["| " + " | ".join(cell(row, c) for c, _ in picked) + " |" for row in rows]

    def link(source):
        return f"[{source}.tsv]({os.path.relpath(results / f'{source}.tsv', markdown_dir)})"

    if name in DERIVED:
        sources = ", ".join(link(source) for source in result.sources)
        lines += ["", f"<sub>Computed from {sources} by `tools/render_tables.py`.</sub>"]
    else:
        made = f", made by `{result.command}`" if result.command else ""
        lines += ["", f"<sub>Data: {link(name)}{made}.</sub>"]
    return lines


def render_file(path, read, results):
    """The file's text with every table rendered afresh, the number of tables, and
    where each table that differs from its rendering starts."""
    text = path.read_text(encoding="utf-8")
    lines = text.split("\n")
    out, stale, tables, i = [], [], 0, 0
    while i < len(lines):
        match = BEGIN.match(lines[i])
        out.append(lines[i])
        i += 1
        if not match:
            continue
        start = i
        while i < len(lines) and lines[i] != END and not BEGIN.match(lines[i]):
            i += 1
        if i == len(lines) or lines[i] != END:
            raise TableError(f"{shown(path)}:{start}: table without '{END}'")
        try:
            name, options = parse_marker(match.group(1))
            rendered = render(name, options, read, path.parent, results)
        except TableError as error:
            raise TableError(f"{shown(path)}:{start}: {error}") from error
        if rendered != lines[start:i]:
            stale.append(f"{shown(path)}:{start} (table {name})")
        out += rendered
        tables += 1
        out.append(END)
        i += 1
    return "\n".join(out), tables, stale


def markdown_files():
    return sorted(REPO.glob("*.md")) + sorted((REPO / "docs").glob("*.md"))


def write_atomically(path, text):
    fd, temporary = tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as file:
            file.write(text)
        os.chmod(temporary, path.stat().st_mode & 0o7777)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="write nothing; exit 1 when a table is out of date with its data")
    parser.add_argument("--results", type=Path, default=RESULTS,
                        help="the folder of result files (default bench/results)")
    parser.add_argument("files", nargs="*", type=Path,
                        help="Markdown files (default: README.md, the other top-level *.md, docs/*.md)")
    options = parser.parse_args()

    cache = {}

    def read(name):
        if name not in cache:
            cache[name] = read_result(name, options.results.resolve())
        return cache[name]

    stale, failed, tables = [], False, 0
    for path in [p.resolve() for p in options.files] or markdown_files():
        try:
            text, count, differing = render_file(path, read, options.results.resolve())
        except (TableError, OSError) as error:
            print(f"render_tables: {error}", file=sys.stderr)
            failed = True
            continue
        tables += count
        stale += differing
        if differing and not options.check:
            write_atomically(path, text)
    for where in stale:
        verb = "out of date with its data" if options.check else "rendered afresh"
        print(f"render_tables: {where}: {verb}", file=sys.stderr)
    if options.check and not stale and not failed:
        print(f"render_tables: {tables} tables up to date")
    return 1 if failed or (options.check and stale) else 0


if __name__ == "__main__":
    sys.exit(main())
