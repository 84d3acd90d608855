#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Renders a mutation run's results as Markdown: the fates by file and by
operator, every equivalent survivor with its reason, any unexplained one.

  tools/mutation/report.py [RUN.json [RERUN.json ...]] > section.md

Given reruns (run.py --survivors-of RUN.json, after tests were added), their
fates replace the run's for the same mutants. Every survivor is judged
again against the current tools/mutation/equivalent.json.
"""

from __future__ import annotations

import collections
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FATES = ["killed", "stillborn", "equivalent", "survived"]
HEADINGS = {
    "killed": "killed by a check",
    "stillborn": "refused by the compiler",
    "equivalent": "equivalent",
    "survived": "unexplained survivors",
}


def table(title: str, rows: dict[str, collections.Counter]) -> list[str]:
    out = [f"| {title} | " + " | ".join(HEADINGS[f] for f in FATES) + " | all |",
           "|---" * (len(FATES) + 2) + "|"]
    for name, counts in rows.items():
        out.append(f"| {name} | " + " | ".join(str(counts[f]) for f in FATES)
                   + f" | {sum(counts.values())} |")
    return out


def merged(paths: list[str]) -> tuple[dict, list[dict], list[int]]:
    """The first run with the later fates laid over it, survivors judged again."""
    with open(paths[0], encoding="utf-8") as f:
        data = json.load(f)
    summary, mutants = data["summary"], data["mutants"]
    seconds = [summary["seconds"]]
    position = {m["key"]: n for n, m in enumerate(mutants)}
    for path in paths[1:]:
        with open(path, encoding="utf-8") as f:
            rerun = json.load(f)
        seconds.append(rerun["summary"]["seconds"])
        summary["checks"] = rerun["summary"]["checks"]
        for m in rerun["mutants"]:
            if m["key"] in position:
                mutants[position[m["key"]]] = m
    # The current rules, whatever the run used.
    sys.path.insert(0, HERE)
    import run  # noqa: E402  (the rules and their matching live there)

    rules = run.load_equivalents()
    for m in mutants:
        if m["status"] in ("survived", "equivalent"):
            m.pop("why", None)
            m["status"] = "survived"
            for rule in rules:
                if run.explains(rule, m, summary.get("profile", "scalar")):
                    m["status"], m["why"] = "equivalent", rule["why"]
                    break
    for fate in ("killed", "equivalent", "survived", "stillborn"):
        summary[fate] = sum(m["status"] == fate for m in mutants)
    valid = len(mutants) - summary["stillborn"] - summary["equivalent"]
    summary["score_percent"] = round(summary["killed"] / valid * 100, 1) if valid else 100.0
    return summary, mutants, seconds


def main() -> int:
    paths = sys.argv[1:] or [os.path.join(HERE, "..", "..", "build", "mutation", "scalar.json")]
    summary, mutants, seconds = merged(paths)

    by_file: dict[str, collections.Counter] = collections.defaultdict(collections.Counter)
    by_operator: dict[str, collections.Counter] = collections.defaultdict(collections.Counter)
    killers: collections.Counter = collections.Counter()
    for m in mutants:
        by_file[m["file"]][m["status"]] += 1
        by_operator[m["operator"]][m["status"]] += 1
        if m["status"] == "killed":
            killers[m["killed_by"]] += 1

    drawn = ""
    if summary.get("sample"):
        drawn = (f" drawn (seed {summary['seed']}) from the {summary['population']} of the "
                 f"`{summary['profile']}` profile")
    lines = [
        f"{summary['mutants']} mutants{drawn}: {summary['killed']} killed, {summary['stillborn']} refused "
        f"by the compiler, {summary['equivalent']} equivalent, {summary['survived']} "
        f"unexplained. Score: {summary['score_percent']}% of the mutants that compile and are not "
        f"equivalent. Source as of {summary.get('snapshot', '?')}; {summary['jobs']} workers, "
        + (f"{summary['seconds']} s" if len(seconds) == 1 else
           f"{seconds[0]} s, then {' s and '.join(str(s) for s in seconds[1:])} s for the "
           "survivors again with the new tests")
        + ". Checks: "
        + ", ".join(f"`{c}`" for c in summary["checks"]) + ".",
        "",
        *table("file", dict(sorted(by_file.items()))),
        "",
        *table("operator", dict(sorted(by_operator.items()))),
        "",
        "First check to fail, per killed mutant: "
        + ", ".join(f"`{k}` {n}" for k, n in killers.most_common()) + ".",
        "",
    ]
    reasons: dict[str, list[dict]] = collections.defaultdict(list)
    for m in mutants:
        if m["status"] == "equivalent":
            reasons[m["why"]].append(m)
    if reasons:
        lines += ["Equivalent mutants, by reason:", ""]
        for why, group in reasons.items():
            lines.append(f"- {why}")
            for m in group:
                lines.append(f"  - `{m['file']}:{m['line']}` `{m['source_line']}`: "
                             f"`{m['original']}` -> `{m['replacement']}` (column {m['column']})")
        lines.append("")
    unexplained = [m for m in mutants if m["status"] == "survived"]
    if unexplained:
        lines += ["Unexplained survivors:", ""]
        for m in unexplained:
            lines.append(f"- `{m['file']}:{m['line']}` `{m['source_line']}`: "
                         f"`{m['original']}` -> `{m['replacement']}` ({m['operator']})")
        lines.append("")
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
