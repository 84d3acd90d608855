#!/usr/bin/env python3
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


def headline(read):
    """ours over simdutf, geometric means per direction: one line per measure.

    Reads cycles-aarch64-64k (direction, insn_ours, insn_simdutf, and a55, a57,
    n2, m5: our estimated cycles over simdutf's), short-calls-aarch64
    (direction, bytes, insn_ours, insn_simdutf, a55_ours, a55_simdutf) and
    host-simdutf (direction, repeated, shuffled: ours over simdutf in speed)."""
    cycles = read("cycles-aarch64-64k")
    short = read("short-calls-aarch64")
    host = read("host-simdutf")

    def from_utf8(direction):
        return direction.startswith("UTF-8")

    def means(result, value):
        d = result.column("direction")
        groups = {True: [], False: []}
        for row in result.rows:
            groups[from_utf8(row[d])].append(value(row))
        return [f"{geomean(groups[True]):.2f}", f"{geomean(groups[False]):.2f}"]

    def ratio(result, ours, peer):
        a, b = result.column(ours), result.column(peer)
        return lambda row: float(row[a]) / float(row[b])

    rows = [["aarch64, 64 KiB calls: instructions"]
            + means(cycles, ratio(cycles, "insn_ours", "insn_simdutf"))]
    for model, label in (("a55", "cortex-a55"), ("a57", "cortex-a57"),
                         ("n2", "neoverse-n2"), ("m5", "exynos-m5")):
        column = cycles.column(model)
        rows.append([f"aarch64, 64 KiB calls: estimated cycles, {label}"]
                    + means(cycles, lambda row, c=column: float(row[c])))
    b = short.column("bytes")
    small = Result(short.name, short.command, short.columns,
                   [row for row in short.rows if int(row[b]) <= 64])
    rows.append(["aarch64, calls of up to 64 bytes: instructions"]
                + means(small, ratio(small, "insn_ours", "insn_simdutf")))
    rows.append(["aarch64, calls of up to 64 bytes: estimated cycles, cortex-a55"]
                + means(small, ratio(small, "a55_ours", "a55_simdutf")))
    for column, label in (("repeated", "one text again and again"),
                          ("shuffled", "eight shuffled copies in turn")):
        c = host.column(column)
        # The host figures are speeds, ours over simdutf: inverted into time.
        rows.append([f"x86_64 real time, SSE4.2 kernels, {label}"]
                    + means(host, lambda row, c=c: 1 / float(row[c])))
    return Result("headline", None, ["measure", "UTF-8 to UTF-16", "UTF-16 to UTF-8"], rows,
                  sources=[cycles.name, short.name, host.name])


def cycle_means(read):
    """Geometric means of the estimated cycles, ours over simdutf, per model."""
    cycles = read("cycles-aarch64-64k")
    d = cycles.column("direction")
    rows = []
    for label, wanted in (("from UTF-8", True), ("to UTF-8", False)):
        picked = [row for row in cycles.rows if row[d].startswith("UTF-8") == wanted]
        rows.append([label] + [f"{geomean([float(row[cycles.column(m)]) for row in picked]):.2f}"
                               for m in ("a55", "a57", "n2", "m5")])
    return Result("cycle-means", None, ["direction", "cortex-a55", "cortex-a57", "neoverse-n2", "exynos-m5"], rows,
                  sources=[cycles.name])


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
DERIVED = {"headline": headline, "cycle-means": cycle_means, "peers-summary": peers_summary,
           "host-simdutf-means": race_means}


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
