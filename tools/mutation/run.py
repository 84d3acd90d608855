#!/usr/bin/env python3
"""Mutation run over the scalar conversion core and the byte-order-mark logic.

Copies the repository (without build/ and .git/) into one tree per worker,
builds each once (Release, no sanitizers, no vector paths), then for every
mutant writes the changed file, rebuilds, runs the fast checks and puts the
file back. A mutant is killed when a check fails or times out, survives when
all pass, and is stillborn when it does not compile.

  tools/mutation/run.py [--jobs 4] [--work /tmp/mutation] [--only SUBSTRING]

Writes tools/mutation/results.json (every mutant and its fate) and prints
the survivors; those that a rule of tools/mutation/equivalent.json explains
count as equivalent. Exits 1 when a survivor is not explained there.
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
# ones are picked up as they appear), the ones that kill most mutants first,
# and the exhaustive sweep of every input of up to 3 bytes last.
FIRST_CHECKS = ["core_test", "plugin_test", "mutation_kills_test"]
# Independent of the core, or not a check of it.
NOT_CHECKS = {"model_test", "peers"}
SWEEP = ("tests/verify/exhaustive_sweep", ["--max-length", "3", "--threads", "1"])


def find_checks(build: str) -> list[tuple[str, list[str]]]:
    found = []
    for folder, _, files in os.walk(os.path.join(build, "tests")):
        for name in files:
            path = os.path.join(folder, name)
            if name.endswith("_test") and name not in NOT_CHECKS and os.access(path, os.X_OK):
                found.append(os.path.relpath(path, build))
    rank = {name: n for n, name in enumerate(FIRST_CHECKS)}
    found.sort(key=lambda p: (rank.get(os.path.basename(p), len(rank)), p))
    checks = [(p, ["--gtest_brief=1"]) for p in found]
    if os.path.exists(os.path.join(build, SWEEP[0])):
        checks.append(SWEEP)
    return checks


def load_equivalents() -> list[dict]:
    """Survivors shown to be equivalent, each rule with its reason. A rule
    names the file, a piece of the mutated line, the original text and the
    replacement ("*": any); see equivalent.json."""
    path = os.path.join(HERE, "equivalent.json")
    with open(path, encoding="utf-8") as f:
        rules = json.load(f)
    for n, rule in enumerate(rules):
        missing = {"file", "line", "original", "replacement", "why"} - rule.keys()
        if missing:
            raise SystemExit(f"mutation: {path}: rule {n} lacks {', '.join(sorted(missing))}")
    return rules


def explains(rule: dict, mutant: dict) -> bool:
    return (rule["file"] == mutant["file"] and rule["line"] in mutant["source_line"]
            and rule["original"] == mutant["original"]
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
    def __init__(self, root: str, ninja_jobs: int):
        self.root = root
        self.build = os.path.join(root, "build")
        self.ninja_jobs = ninja_jobs
        self.checks: list[tuple[str, list[str]]] = []
        self.timeouts: dict[str, float] = {}

    def configure(self) -> None:
        r = run(["cmake", "-S", self.root, "-B", self.build, "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=Release", "-DPELKAM_VECTOR=OFF", "-DPELKAM_SANITIZE="],
                cwd=self.root)
        if r.returncode != 0:
            raise SystemExit(f"mutation: cmake failed in {self.root}:\n{r.stdout}")
        self.compile_or_die()
        self.checks = find_checks(self.build)

    def compile(self) -> subprocess.CompletedProcess:
        return run(["ninja", "-C", self.build, f"-j{self.ninja_jobs}"], cwd=self.root, timeout=600)

    def compile_or_die(self) -> None:
        r = self.compile()
        if r.returncode != 0:
            raise SystemExit(f"mutation: the unmutated tree does not build:\n{r.stdout[-4000:]}")

    def baseline(self) -> None:
        """Every check passes on the unmutated tree; its time sets the timeout."""
        for binary, args in self.checks:
            started = time.monotonic()
            r = run([os.path.join(self.build, binary), *args], cwd=self.build, timeout=900)
            spent = time.monotonic() - started
            if r.returncode != 0:
                raise SystemExit(f"mutation: {binary} fails without a mutant:\n{r.stdout[-4000:]}")
            self.timeouts[binary] = max(10.0, 5 * spent)
            log(f"  baseline {binary}: {spent:.1f} s")

    def try_mutant(self, m: mutant_source.Mutant) -> dict:
        path = os.path.join(self.root, m.file)
        with open(path, encoding="utf-8") as f:
            original = f.read()
        outcome = {"status": "survived", "killed_by": None}
        try:
            with open(path, "w", encoding="utf-8") as f:
                f.write(m.apply(original))
            r = self.compile()
            if r.returncode != 0:
                return {"status": "stillborn", "killed_by": None}
            for binary, args in self.checks:
                try:
                    r = run([os.path.join(self.build, binary), *args], cwd=self.build,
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
    parser.add_argument("--jobs", type=int, default=4, help="parallel workers (default 4)")
    parser.add_argument("--work", default="/tmp/mutation", help="scratch directory")
    parser.add_argument("--only", default="", help="only mutants whose file or line contains this")
    parser.add_argument("--list", action="store_true", help="list the mutants and stop")
    parser.add_argument("--results", help="where to write the fates (default: "
                        "tools/mutation/results.json, or under --work for a partial run)")
    options = parser.parse_args()
    if options.results is None:
        options.results = (os.path.join(options.work, "results.json") if options.only
                           else os.path.join(HERE, "results.json"))

    # One snapshot for all: the repository may change while the run goes on.
    snapshot = os.path.join(options.work, "src-0")
    if not options.list:
        copy_tree(REPO, snapshot)
        taken = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    all_mutants = mutant_source.generate(REPO if options.list else snapshot)
    chosen = [m for m in all_mutants if options.only in m.file or options.only in m.source_line]
    if options.list:
        for m in chosen:
            log(f"{m.file}:{m.line}:{m.column} {m.operator} {m.original!r} -> {m.replacement!r}")
        log(f"{len(chosen)} mutants")
        return 0

    started = time.monotonic()
    log(f"mutation: {len(chosen)} mutants, {options.jobs} workers, trees under {options.work}")
    workers = [Worker(os.path.join(options.work, f"src-{n}"), 1) for n in range(options.jobs)]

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
            if explains(rule, r):
                r["status"] = "equivalent"
                r["why"] = rule["why"]
                used.add(n)
                break
    for n, rule in enumerate(rules):
        if n not in used and not options.only:
            log(f"  note: equivalence rule {n} matched no survivor: {rule['line']}")

    counts = {s: sum(r["status"] == s for r in results)
              for s in ("killed", "equivalent", "survived", "stillborn")}
    valid = len(results) - counts["stillborn"]
    score = (counts["killed"] / (valid - counts["equivalent"]) * 100) if valid > counts["equivalent"] else 100.0
    summary = {"snapshot": taken, "mutants": len(results), **counts, "score_percent": round(score, 1),
               "seconds": round(time.monotonic() - started), "jobs": options.jobs,
               "checks": [os.path.basename(b) for b, _ in workers[0].checks]}
    with open(options.results, "w", encoding="utf-8") as f:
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
