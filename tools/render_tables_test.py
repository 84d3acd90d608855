#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tests of tools/render_tables.py, run as the program is: on a scratch folder of
result files and Markdown, through its command line."""

import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent / "render_tables.py"

RESULT = "# make-figures --all\nname\tratio\tnote\nalpha\t0.90\tx\nbeta\t1.20\ty\ngamma\t1.00\tz\n"


CYCLE_COLUMNS = ["text", "direction", "limit", "bytes", "build", "model", "instructions",
                 "mca_cycles", "mispredicted_fresh", "cycles_fresh"]


def cycles_tsv(calls, models=("a55", "n2")):
    """A table of bench/count_cycles.py: calls maps (text, direction, limit, bytes) to
    {build: (instructions, [mca, mispredicted, fresh] per model)}."""
    lines = ["# bench/count_cycles.py", "\t".join(CYCLE_COLUMNS)]
    for call, builds in calls.items():
        for build, (instructions, figures) in builds.items():
            for model, (mca, missed, fresh) in zip(models, figures):
                lines.append("\t".join(map(str, [*call, build, model, instructions, mca, missed, fresh])))
    return "\n".join(lines) + "\n"


def call(text, direction, limit, ours, simdutf, scalar=None, size=None):
    """One call: each build as (instructions, [(mca, mispredicted, fresh), ...])."""
    builds = {"ours": ours, "simdutf": simdutf}
    if scalar:
        builds["scalar"] = scalar
    return (text, direction, str(limit), str(size or limit)), builds


def table(text, name):
    """The rows of the table NAME in a rendered page, without the header lines."""
    body = text.split(f"<!-- table {name}")[1].split("<!-- end table -->")[0]
    return [line for line in body.splitlines() if line.startswith("|")][2:]


class RenderTables(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.root = Path(scratch.name)
        self.results = self.root / "results"
        self.results.mkdir()
        (self.results / "figures.tsv").write_text(RESULT)

    def page(self, text, name="page.md"):
        path = self.root / name
        path.write_text(textwrap.dedent(text))
        return path

    def run_script(self, *arguments):
        return subprocess.run([sys.executable, str(SCRIPT), "--results", str(self.results), *arguments],
                              capture_output=True, text=True)

    def test_renders_then_checks_then_sees_an_edited_result(self):
        page = self.page("""\
            Before.
            <!-- table figures -->
            <!-- end table -->
            After.
            """)
        self.assertEqual(self.run_script("--check", str(page)).returncode, 1)
        self.assertEqual(self.run_script(str(page)).returncode, 0)
        text = page.read_text()
        self.assertIn("| name | ratio | note |\n|---|---|---|\n| alpha | 0.90 | x |", text)
        self.assertIn("made by `make-figures --all`", text)
        self.assertTrue(text.startswith("Before.\n") and text.endswith("<!-- end table -->\nAfter.\n"))
        self.assertEqual(self.run_script("--check", str(page)).returncode, 0)

        (self.results / "figures.tsv").write_text(RESULT.replace("1.20", "1.25"))
        check = self.run_script("--check", str(page))
        self.assertEqual(check.returncode, 1)
        self.assertIn("page.md:2 (table figures): out of date", check.stderr)
        self.assertIn("| beta | 1.20 |", page.read_text(), "--check must not write")

    def test_options_select_filter_rename_and_bold(self):
        page = self.page("""\
            <!-- table figures columns="ratio:ours/peer,name" where="name=beta|gamma" bold="ratio>1" -->
            <!-- end table -->
            """)
        self.assertEqual(self.run_script(str(page)).returncode, 0)
        rows = [line for line in page.read_text().splitlines() if line.startswith("|")]
        self.assertEqual(rows, ["| ours/peer | name |", "|---|---|", "| **1.20** | beta |",
                                "| 1.00 | gamma |"])

    def test_bad_input_is_named_and_nothing_is_written(self):
        cases = [
            ("figures", "name\tratio\nalpha\n", "figures.tsv:2: 1 cells, 2 columns"),
            ("figures", "", "no line of column names"),
            ("missing", None, "missing.tsv: No such file or directory"),
            ('figures columns="speed"', RESULT, "has no column 'speed'"),
            ("figures colour=red", RESULT, "unknown option 'colour=red'"),
            ('figures where="name=delta"', RESULT, "no row left"),
            ('figures bold="ratio"', RESULT, "is not COLUMNS>LIMIT"),
        ]
        for marker, result, message in cases:
            with self.subTest(marker=marker, result=result):
                if result is not None:
                    (self.results / "figures.tsv").write_text(result)
                text = f"<!-- table {marker} -->\nkept\n<!-- end table -->\n"
                page = self.page(text)
                run = self.run_script(str(page))
                self.assertEqual(run.returncode, 1)
                self.assertIn(message, run.stderr)
                self.assertEqual(page.read_text(), text)

    def test_an_unclosed_table_is_an_error(self):
        page = self.page("<!-- table figures -->\n| old |\n")
        run = self.run_script("--check", str(page))
        self.assertEqual(run.returncode, 1)
        self.assertIn("table without '<!-- end table -->'", run.stderr)

    def test_only_files_with_stale_tables_are_rewritten(self):
        plain = self.page("No tables here.\n", "plain.md")
        current = self.page("<!-- table figures -->\n<!-- end table -->\n", "current.md")
        self.assertEqual(self.run_script(str(current)).returncode, 0)
        before = {path: path.stat().st_mtime_ns for path in (plain, current)}
        self.assertEqual(self.run_script(str(plain), str(current)).returncode, 0)
        self.assertEqual({path: path.stat().st_mtime_ns for path in (plain, current)}, before)


class CycleTables(unittest.TestCase):
    """The tables derived from bench/count_cycles.py's results."""

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.root = Path(scratch.name)
        self.results = self.root / "results"
        self.results.mkdir()
        long = dict([
            # ours/simdutf cycles 0.5 and 2.0 on a55 (geomean 1), 1.003 and exactly 1 on n2.
            call("lipsum/A", "UTF-8->UTF-16LE", 65536, (32768, [(5, 0, 50), (9, 0, 1003)]),
                 (65536, [(10, 0, 100), (10, 0, 1000)]), size=32768),
            call("lipsum/B", "UTF-8->UTF-16BE", 65536, (100, [(40, 3, 200), (9, 0, 997)]),
                 (100, [(10, 1, 100), (10, 0, 1000)])),
            call("lipsum/A", "UTF-16LE->UTF-8", 65536, (81, [(9, 2, 81), (10, 0, 100)]),
                 (100, [(10, 1, 100), (10, 0, 100)])),
        ])
        short = dict([
            call("wikipedia_mars/english", "UTF-8->UTF-16LE", 4, (52, [(1, 0, 1)] * 2),
                 (900, [(9, 0, 900)] * 2), (1, [(1, 0, 1)] * 2)),
            call("wikipedia_mars/english", "UTF-16LE->UTF-8", 4, (37, [(1, 0, 1)] * 2),
                 (900, [(9, 0, 900)] * 2), (1, [(1, 0, 1)] * 2)),
            call("wikipedia_mars/english", "UTF-8->UTF-16LE", 8, (41, [(1, 0, 20)] * 2),
                 (82, [(1, 0, 10)] * 2), (41, [(1, 0, 40)] * 2)),
            call("lipsum/A", "UTF-8->UTF-16LE", 64, (40, [(1, 0, 5)] * 2),
                 (80, [(1, 0, 10)] * 2), (20, [(1, 0, 4)] * 2), size=63),
            call("lipsum/A", "UTF-8->UTF-16LE", 256, (900, [(1, 0, 900)] * 2),
                 (1, [(1, 0, 1)] * 2), (1, [(1, 0, 1)] * 2)),
        ])
        (self.results / "cycles-64k.tsv").write_text(cycles_tsv(long))
        (self.results / "cycles-short.tsv").write_text(cycles_tsv(short))
        (self.results / "host-simdutf.tsv").write_text(
            "text\tdirection\trepeated\tshuffled\nx\tUTF-8->UTF-16LE\t2.0\t0.8\n"
            "x\tUTF-16LE->UTF-8\t1.0\t4.0\n")
        (self.results / "cycles-64k-summary.tsv").write_text(
            "against\tmeasure\tpredictor\tmodel\tcells\tat_or_below\tgeomean\n"
            "simdutf\tinstructions\t-\t-\t3\t3\t0.5000\n"
            "simdutf\tfresh\tdefault\ta55\t3\t2\t0.93216\n"
            "simdutf\tfresh\tdefault\tn2\t3\t1\t1.0001\n"
            "simdutf\trepeated\tdefault\tn2\t3\t3\t0.9\n")
        self.page = self.root / "page.md"
        self.page.write_text("".join(f"<!-- table {name} -->\n<!-- end table -->\n" for name in (
            "headline", "cycles-64k-rows bold=a55,n2>1", "cycles-64k-losses",
            "cycles-64k-verdicts", 'cycles-short-rows where="limit=8|64"', "cycles-ascii-floor")))

    def render(self, *arguments):
        return subprocess.run([sys.executable, str(SCRIPT), "--results", str(self.results),
                               *arguments, str(self.page)], capture_output=True, text=True)

    def test_tables(self):
        run = self.render()
        self.assertEqual(run.returncode, 0, run.stderr)
        text = self.page.read_text()
        with self.subTest("headline: per direction, fresh; short calls of 8 to 64 bytes; time"):
            self.assertEqual(table(text, "headline"), [
                "| aarch64, 64 KiB calls: instructions | 0.71 (2 of 2) | 0.81 (1 of 1) |",
                "| aarch64, 64 KiB calls: estimated cycles (fresh), a55 | 1.00 (1 of 2) | 0.81 (1 of 1) |",
                "| aarch64, 64 KiB calls: estimated cycles (fresh), n2 | 1.00 (1 of 2) | 1.00 (1 of 1) |",
                "| aarch64, calls of 8 to 64 bytes: instructions | 0.50 (2 of 2) | - |",
                "| aarch64, calls of 8 to 64 bytes: estimated cycles (fresh), a55 | 1.00 (1 of 2) | - |",
                "| aarch64, calls of 8 to 64 bytes: estimated cycles (fresh), n2 | 1.00 (1 of 2) | - |",
                "| x86_64 real time, SSE4.2 kernels, one text again and again | 0.50 (1 of 1) "
                "| 1.00 (1 of 1) |",
                "| x86_64 real time, SSE4.2 kernels, eight shuffled copies in turn | 1.25 (0 of 1) "
                "| 0.25 (1 of 1) |"])
        with self.subTest("per 64 KiB call: bold above 1, three places where two would read 1.00"):
            self.assertEqual(table(text, "cycles-64k-rows")[:2], [
                "| lipsum/A | UTF-8->UTF-16LE | 1.00 | 2.00 | 0.50 | **1.003** |",
                "| lipsum/B | UTF-8->UTF-16BE | 0.00 | 0.00 | **2.00** | 0.997 |"])
        with self.subTest("losses: the cells above 1 only, without the term and with it"):
            self.assertEqual(table(text, "cycles-64k-losses"), [
                "| lipsum/A | UTF-8->UTF-16LE | n2 | 0.90 | 1.003 | 0 | 0 |",
                "| lipsum/B | UTF-8->UTF-16BE | a55 | 4.00 | 2.00 | 3 | 1 |"])
        with self.subTest("verdicts: a column per model; instructions in every one"):
            self.assertEqual(table(text, "cycles-64k-verdicts"), [
                "| simdutf | instructions | - | 0.500 (3 of 3) | 0.500 (3 of 3) |",
                "| simdutf | fresh | default | 0.932 (2 of 3) | 1.000 (1 of 3) |",
                "| simdutf | repeated | default | - | 0.900 (3 of 3) |"])
        with self.subTest("short calls: against simdutf and scalar, in instructions and cycles"):
            self.assertEqual(table(text, "cycles-short-rows"), [
                "| wikipedia_mars/english | UTF-8->UTF-16LE | 8 | 8 | 41 | 0.50 | 1.00 | 2.00 | 0.50 "
                "| 2.00 | 0.50 |",
                "| lipsum/A | UTF-8->UTF-16LE | 64 | 63 | 40 | 0.50 | 2.00 | 0.50 | 1.25 | 0.50 | 1.25 |"])
        with self.subTest("ASCII floor: over only above the most allowed; UTF-16 counts characters"):
            self.assertEqual(table(text, "cycles-ascii-floor"), [
                "| UTF-8->UTF-16LE | 41 (over) | - | - | - | 52 |",
                "| UTF-16LE->UTF-8 | - | - | - | - | 37 (over) |"])

    def test_an_edited_figure_or_a_missing_build_is_seen(self):
        self.assertEqual(self.render().returncode, 0)
        self.assertEqual(self.render("--check").returncode, 0)
        path = self.results / "cycles-64k.tsv"
        original = path.read_text()
        path.write_text(original.replace("\t5\t0\t50\n", "\t5\t0\t60\n"))
        check = self.render("--check")
        self.assertEqual(check.returncode, 1)
        self.assertIn("(table headline): out of date", check.stderr)
        self.assertIn("(table cycles-64k-rows): out of date", check.stderr)
        path.write_text("\n".join(line for line in original.splitlines()
                                   if not line.startswith("lipsum/B\tUTF-8->UTF-16BE\t65536\t65536\tsimdutf\ta55"))
                        + "\n")
        check = self.render("--check")
        self.assertEqual(check.returncode, 1)
        self.assertIn("no simdutf line for a55, lipsum/B UTF-8->UTF-16BE 65536 65536", check.stderr)


if __name__ == "__main__":
    unittest.main()
