#!/usr/bin/env python3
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


if __name__ == "__main__":
    unittest.main()
