#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Mutation run over the conversion core: the scalar code and the mark logic,
or the SSE or the NEON blocks with the code they share.

Copies the repository (without build/ and .git/) into one tree per worker,
builds each once (Release, no sanitizers; the scalar profile without the
vector paths, the SSE profile natively with them, the NEON profile for
aarch64 with its checks run under qemu-user), then for every mutant writes
the changed file, rebuilds the checks one at a time as they are run, and
puts the file back. A mutant is killed when a check fails or times out,
survives when all pass, and is stillborn when it does not compile.

  tools/mutation/run.py [--profile scalar|sse|neon] [--sample N] [--seed S]
                        [--jobs 4] [--work /tmp/mutation] [--only SUBSTRING]...
                        [--operator OPERATOR]... [--checks CHECK]...

Writes every mutant and its fate to build/mutation/<profile>.json (or
--out) and prints the survivors; those that a rule of
tools/mutation/equivalent.json explains count as equivalent. Exits 1 when a
survivor is not explained there.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import json
import os
import queue
import shutil
import subprocess
import sys
import tarfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mutants as mutant_source  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
HERE = os.path.dirname(os.path.abspath(__file__))

# The fast checks: every GoogleTest binary of the build's tests/ tree (new
# ones are picked up as they appear) and the exhaustive sweep of every input
# of up to 3 bytes. The ones that kill most mutants go first: for the scalar
# profile the unit tests, for the vector profiles the vector tests of the
# mutated file's direction; the others follow, quickest first.
FIRST_CHECKS = {
    "scalar": ["core_test", "plugin_test"],
    "sse": [],
    "neon": [],
}
DIRECTIONS = ("utf8_to_utf16", "utf16_to_utf8")
# The table sweep's tests of each direction, by the GoogleTest filter that
# takes them: a mutant of one direction's files can only change the exports
# of that direction, so the other direction's tests are left out for it.
TABLE_SWEEP = "table_sweep_test"
DIRECTION_FILTERS = {TABLE_SWEEP: {"utf8_to_utf16": "*Utf8*", "utf16_to_utf8": "*Utf16*"}}
# Independent of the core, or not a check of it.
NOT_CHECKS = {"model_test", "peers"}
# The sweep: every input of up to 3 bytes for the scalar code; for the
# vector code, which no input that short reaches, 4-byte inputs behind 12
# bytes 41, where the blocks hand over to the character loop (fewer under
# qemu).
SWEEP = "tests/verify/exhaustive_sweep"
SWEEP_ARGS = {
    "scalar": ["--max-length", "3", "--threads", "1"],
    "sse": ["--min-length", "4", "--max-length", "4", "--prefix", "12", "--sample", "1048576",
            "--threads", "1"],
    "neon": ["--min-length", "4", "--max-length", "4", "--prefix", "12", "--sample", "65536",
             "--threads", "1"],
}
GTEST_ARGS = ["--gtest_brief=1", "--gtest_fail_fast"]

AARCH64_SYSROOT = "/usr/aarch64-linux-gnu"
# The vector profiles have some 2,460 mutants each: a run draws a sample.
DEFAULT_SAMPLE = {"scalar": 0, "sse": 320, "neon": 150}


def configure_args(profile: str) -> list[str]:
    common = ["-DCMAKE_BUILD_TYPE=Release", "-DPELKAM_SANITIZE="]
    if profile == "scalar":
        return [*common, "-DPELKAM_VECTOR=OFF"]
    if profile == "sse":
        return [*common, "-DPELKAM_VECTOR=ON"]
    return [*common, "-DPELKAM_VECTOR=ON",
            f"-DCMAKE_TOOLCHAIN_FILE={os.path.join(REPO, 'cmake', 'aarch64-linux-gnu.cmake')}"]


def emulator(profile: str) -> list[str]:
    if profile != "neon":
        return []
    qemu = shutil.which("qemu-aarch64") or shutil.which("qemu-aarch64-static")
    if qemu is None:
        raise SystemExit("mutation: the neon profile needs qemu-aarch64 (apt-get install qemu-user)")
    # The sysroot's libraries with its loader, as the toolchain file sets them.
    return [qemu, "-L", AARCH64_SYSROOT, "-E", f"LD_LIBRARY_PATH={AARCH64_SYSROOT}/lib"]


def find_checks(build: str, profile: str) -> list[tuple[str, list[str]]]:
    found = []
    for folder, _, files in os.walk(os.path.join(build, "tests")):
        for name in files:
            path = os.path.join(folder, name)
            if name.endswith("_test") and name not in NOT_CHECKS and os.access(path, os.X_OK):
                found.append(os.path.relpath(path, build))
    checks = [(p, GTEST_ARGS) for p in sorted(found)]
    if os.path.exists(os.path.join(build, SWEEP)):
        checks.append((SWEEP, SWEEP_ARGS[profile]))
    return checks


def check_order(checks: list[tuple[str, list[str]]], profile: str, file: str,
                seconds: dict[str, float], operator: str = "") -> list[tuple[str, list[str]]]:
    """The checks for a mutant of `file`, the likeliest killers first: for a
    table cell the table sweep; each with its direction's filter."""
    first = FIRST_CHECKS[profile]
    if operator == "table-cell":
        first = [TABLE_SWEEP, *first]
    direction = next((d for d in DIRECTIONS if d in file), None)

    def rank(check: tuple[str, list[str]]) -> tuple:
        name = os.path.basename(check[0])
        if name in first:
            return (0, first.index(name), 0.0)
        if profile != "scalar" and name.startswith("vector_"):
            return (1, 0 if direction and direction in name else 1, seconds.get(check[0], 0.0))
        return (2, 0, seconds.get(check[0], 0.0))

    def filtered(check: tuple[str, list[str]]) -> tuple[str, list[str]]:
        pattern = DIRECTION_FILTERS.get(os.path.basename(check[0]), {}).get(direction)
        return (check[0], [*check[1], f"--gtest_filter={pattern}"]) if pattern else check

    return [filtered(c) for c in sorted(checks, key=rank)]


def load_equivalents() -> list[dict]:
    """Survivors shown to be equivalent, each rule with its reason. A rule
    names the file, a piece of the mutated line, the original text and the
    replacement ("*": any), and may name the profile it holds for (by default
    every one), the operator and the column, and for table cells the field
    and the cells (a list of indices, with "bits" a list of bits, or the name
    of a set in CELL_SETS); see equivalent.json."""
    path = os.path.join(HERE, "equivalent.json")
    with open(path, encoding="utf-8") as f:
        rules = json.load(f)
    for n, rule in enumerate(rules):
        missing = {"file", "line", "original", "replacement", "why"} - rule.keys()
        if missing:
            raise SystemExit(f"mutation: {path}: rule {n} lacks {', '.join(sorted(missing))}")
    return rules


# Sets of table cells that an equivalence rule may name ("cells"), each a
# test of the cell's field, index and (for a bit of a flag table) bit.
CELL_SETS = {
    # kPairs is looked up by the high halves of a block that has a low half
    # right behind each: two side by side cannot be.
    "two high halves side by side": lambda field, index, bit: index & (index >> 1) != 0,
    # kBmpQuarters is looked up by two bits per unit, its length minus one,
    # and no BMP unit takes 4 bytes.
    "a unit of 4 bytes": lambda field, index, bit: any(index >> (2 * k) & 3 == 3
                                                       for k in range(4)),
}


def _cell_parts(cell: str) -> tuple[str, int, int | None]:
    field, rest = cell.split("[", 1)
    index, _, tail = rest.partition("]")
    bit = int(tail.split()[-1]) if "bit" in tail else None
    return field, int(index), bit


def explains(rule: dict, mutant: dict, profile: str) -> bool:
    if "cells" in rule:
        if not mutant.get("cell"):
            return False
        field, index, bit = _cell_parts(mutant["cell"])
        if rule.get("field", field) != field:
            return False
        cells = rule["cells"]
        if isinstance(cells, list):
            if index not in cells or ("bits" in rule and bit not in rule["bits"]):
                return False
        elif not CELL_SETS[cells](field, index, bit):
            return False
    return (rule.get("profile", profile) == profile and rule["file"] == mutant["file"]
            and rule["line"] in mutant["source_line"]
            and rule["original"] in ("*", mutant["original"])
            and rule.get("operator", mutant["operator"]) == mutant["operator"]
            and rule["replacement"] in ("*", mutant["replacement"])
            and rule.get("column", mutant["column"]) == mutant["column"])


def log(message: str) -> None:
    print(message, flush=True)


def copy_tree(source: str, destination: str) -> None:
    if os.path.exists(destination):
        shutil.rmtree(destination)
    os.makedirs(destination)
    excluded = {"./build", "./.git"}

    def keep(info: tarfile.TarInfo) -> tarfile.TarInfo | None:
        return None if info.name in excluded or info.name.startswith(("./build/", "./.git/")) else info

    # tar through a pipe keeps modes and is in the standard library.
    archive = os.path.join(destination, ".src.tar")
    with tarfile.open(archive, "w") as tar:
        tar.add(source, arcname=".", filter=keep)
    with tarfile.open(archive) as tar:
        tar.extractall(destination)
    os.remove(archive)


def run(cmd: list[str], cwd: str, timeout: float | None = None) -> subprocess.CompletedProcess:
    return subprocess.run(cmd, cwd=cwd, timeout=timeout, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)


class Worker:
    def __init__(self, root: str, ninja_jobs: int, profile: str):
        self.root = root
        self.build = os.path.join(root, "build")
        self.ninja_jobs = ninja_jobs
        self.profile = profile
        self.runner = emulator(profile)
        self.checks: list[tuple[str, list[str]]] = []
        self.timeouts: dict[str, float] = {}
        self.seconds: dict[str, float] = {}
        self.first_jobs = ninja_jobs
        self.only_checks: list[str] = []

    def configure(self) -> None:
        r = run(["cmake", "-S", self.root, "-B", self.build, "-G", "Ninja",
                 *configure_args(self.profile)], cwd=self.root)
        if r.returncode != 0:
            raise SystemExit(f"mutation: cmake failed in {self.root}:\n{r.stdout}")
        self.compile_or_die()
        self.checks = find_checks(self.build, self.profile)
        if self.only_checks:
            self.checks = [c for c in self.checks if os.path.basename(c[0]) in self.only_checks]
            if not self.checks:
                raise SystemExit(f"mutation: none of the checks {self.only_checks} was built")

    def compile(self, target: str | None = None) -> subprocess.CompletedProcess:
        targets = [] if target is None else [target]
        return run(["ninja", "-C", self.build, f"-j{self.ninja_jobs}", *targets], cwd=self.root,
                   timeout=900)

    def command(self, binary: str, args: list[str]) -> list[str]:
        return [*self.runner, os.path.join(self.build, binary), *args]

    def compile_or_die(self) -> None:
        # The first build, of every test, has the machine's share to itself.
        r = run(["ninja", "-C", self.build, f"-j{self.first_jobs}", "tests/all"], cwd=self.root,
                timeout=1800)
        if r.returncode != 0:
            raise SystemExit(f"mutation: the unmutated tree does not build:\n{r.stdout[-4000:]}")

    def baseline(self) -> None:
        """Every check passes on the unmutated tree; its time sets the timeout."""
        for binary, args in self.checks:
            started = time.monotonic()
            r = run(self.command(binary, args), cwd=self.build, timeout=1800)
            spent = time.monotonic() - started
            if r.returncode != 0:
                raise SystemExit(f"mutation: {binary} fails without a mutant:\n{r.stdout[-4000:]}")
            self.timeouts[binary] = max(10.0, 5 * spent)
            self.seconds[binary] = spent
            log(f"  baseline {binary}: {spent:.1f} s")

    def try_mutant(self, m: mutant_source.Mutant) -> dict:
        path = os.path.join(self.root, m.file)
        with open(path, encoding="utf-8") as f:
            original = f.read()
        outcome = {"status": "survived", "killed_by": None}
        try:
            with open(path, "w", encoding="utf-8") as f:
                f.write(m.apply(original))
            # Each check is built just before it runs: most mutants die at the
            # first, and the rest of the tree need not be compiled for them.
            for binary, args in check_order(self.checks, self.profile, m.file, self.seconds,
                                            m.operator):
                r = self.compile(os.path.basename(binary))
                if r.returncode != 0:
                    return {"status": "stillborn", "killed_by": None}
                try:
                    r = run(self.command(binary, args), cwd=self.build,
                            timeout=self.timeouts[binary])
                except subprocess.TimeoutExpired:
                    return {"status": "killed", "killed_by": f"{os.path.basename(binary)} (timeout)"}
                if r.returncode != 0:
                    return {"status": "killed", "killed_by": os.path.basename(binary)}
            return outcome
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--profile", choices=sorted(mutant_source.PROFILES), default="scalar",
                        help="which code to mutate and how to build it (default scalar)")
    parser.add_argument("--sample", type=int,
                        help="draw this many mutants evenly over files and operators (0: all; "
                        "default: all for scalar, 320 for sse, 150 for neon)")
    parser.add_argument("--seed", type=int, default=9, help="seed of the sample (default 9)")
    parser.add_argument("--jobs", type=int, default=4, help="parallel workers (default 4)")
    parser.add_argument("--build-jobs", type=int, default=8,
                        help="compile jobs shared by the workers' first builds (default 8)")
    parser.add_argument("--work", default="/tmp/mutation", help="scratch directory")
    parser.add_argument("--only", action="append", default=[], metavar="SUBSTRING",
                        help="only mutants whose file or line contains this (again for more)")
    parser.add_argument("--operator", action="append", default=[], metavar="OPERATOR",
                        help="only mutants of this operator (again for more), table-cell: "
                        "every cell of the fault and length tables")
    parser.add_argument("--checks", action="append", default=[], metavar="CHECK",
                        help="run only this check (a test binary's name; again for more): "
                        "a survivor may then be killed by another, so run survivors again "
                        "with --survivors-of before calling them equivalent")
    parser.add_argument("--list", action="store_true", help="list the mutants and stop")
    parser.add_argument("--survivors-of", metavar="JSON",
                        help="only the mutants that survived (or were called equivalent) in "
                        "this earlier run, to see whether new tests kill them")
    parser.add_argument("--out", help="where to write the fates (default: "
                        "build/mutation/<profile>.json, or under --work for a partial run)")
    options = parser.parse_args()
    if options.sample is None:
        options.sample = DEFAULT_SAMPLE[options.profile]
    if options.out is None:
        partial = bool(options.only or options.operator or options.checks) or options.survivors_of
        options.out = (os.path.join(options.work, f"{options.profile}.json") if partial
                       else os.path.join(REPO, "build", "mutation", f"{options.profile}.json"))
    options.work = os.path.join(options.work, options.profile)

    # One snapshot for all: the repository may change while the run goes on.
    snapshot = os.path.join(options.work, "src-0")
    if not options.list:
        copy_tree(REPO, snapshot)
        taken = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    all_mutants = mutant_source.generate(REPO if options.list else snapshot, options.profile)
    chosen = [m for m in all_mutants
              if not options.only
              or any(only in m.file or only in m.source_line for only in options.only)]
    if options.operator:
        chosen = [m for m in chosen if m.operator in options.operator]
    population = len(chosen)
    chosen = mutant_source.sample(chosen, options.sample, options.seed)
    if options.survivors_of:
        with open(options.survivors_of, encoding="utf-8") as f:
            earlier = {r["key"] for r in json.load(f)["mutants"]
                       if r["status"] in ("survived", "equivalent")}
        chosen = [m for m in chosen if m.key in earlier]
    if options.list:
        for m in chosen:
            cell = f" {m.cell}" if m.cell else ""
            log(f"{m.file}:{m.line}:{m.column} {m.operator}{cell} {m.original!r} -> "
                f"{m.replacement!r}")
        log(f"{len(chosen)} mutants")
        return 0

    started = time.monotonic()
    log(f"mutation: {options.profile}: {len(chosen)} of {population} mutants (seed "
        f"{options.seed}), {options.jobs} workers, trees under {options.work}")
    workers = [Worker(os.path.join(options.work, f"src-{n}"), 1, options.profile)
               for n in range(options.jobs)]
    for w in workers:
        w.first_jobs = max(1, options.build_jobs // options.jobs)
        w.only_checks = options.checks

    def prepare(w: Worker) -> None:
        if w.root != snapshot:
            if os.path.exists(w.root):
                shutil.rmtree(w.root)
            shutil.copytree(snapshot, w.root, symlinks=True, ignore=shutil.ignore_patterns("build"))
        w.configure()

    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        list(pool.map(prepare, workers))
    workers[0].baseline()
    for w in workers[1:]:
        w.timeouts = dict(workers[0].timeouts)
        w.seconds = dict(workers[0].seconds)
    log("  checks: " + ", ".join(os.path.basename(b) for b, _ in workers[0].checks))

    idle: queue.Queue[Worker] = queue.Queue()
    for w in workers:
        idle.put(w)

    def attempt(m: mutant_source.Mutant) -> dict:
        w = idle.get()
        try:
            return w.try_mutant(m)
        finally:
            idle.put(w)

    results = []
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        for n, (m, fate) in enumerate(zip(chosen, pool.map(attempt, chosen)), 1):
            results.append({**vars(m), "key": m.key, **fate})
            if fate["status"] == "survived":
                log(f"  SURVIVED {m.file}:{m.line}:{m.column} {m.original} -> {m.replacement}"
                    f"   [{m.source_line}]")
            if n % 25 == 0:
                log(f"  {n}/{len(chosen)} done, {time.monotonic() - started:.0f} s")

    rules = load_equivalents()
    used = set()
    for r in results:
        if r["status"] != "survived":
            continue
        for n, rule in enumerate(rules):
            if explains(rule, r, options.profile):
                r["status"] = "equivalent"
                r["why"] = rule["why"]
                used.add(n)
                break
    for n, rule in enumerate(rules):
        mutated = {m.file for m in chosen}
        if (n not in used and not options.only and not options.operator and not options.survivors_of
                and rule.get("profile", options.profile) == options.profile
                and rule["file"] in mutated):
            log(f"  note: equivalence rule {n} matched no survivor: {rule['line']}")

    counts = {s: sum(r["status"] == s for r in results)
              for s in ("killed", "equivalent", "survived", "stillborn")}
    valid = len(results) - counts["stillborn"]
    score = (counts["killed"] / (valid - counts["equivalent"]) * 100) if valid > counts["equivalent"] else 100.0
    summary = {"profile": options.profile, "snapshot": taken, "population": population,
               "sample": options.sample, "seed": options.seed,
               "mutants": len(results), **counts, "score_percent": round(score, 1),
               "seconds": round(time.monotonic() - started), "jobs": options.jobs,
               "checks": [os.path.basename(b) for b, _ in workers[0].checks]}
    os.makedirs(os.path.dirname(os.path.abspath(options.out)), exist_ok=True)
    with open(options.out, "w", encoding="utf-8") as f:
        json.dump({"summary": summary, "mutants": results}, f, indent=1)
        f.write("\n")

    for r in results:
        if r["status"] == "survived":
            log(f"unexplained survivor: {r['key']}")
    log(f"mutation: {len(results)} mutants: {counts['killed']} killed, {counts['equivalent']} "
        f"equivalent, {counts['survived']} unexplained survivors, {counts['stillborn']} do not "
        f"compile; score {score:.1f}% of the non-equivalent ones, {summary['seconds']} s")
    return 1 if counts["survived"] else 0


if __name__ == "__main__":
    sys.exit(main())
