# SPDX-License-Identifier: MIT
"""Reads charset_bench results (Google Benchmark JSON, --benchmark_out)."""

import json
import statistics
from pathlib import Path


def read_medians(path):
    """{(direction, text, converter): input bytes/s}: the median aggregate where the
    run has one, else the median of its repetitions. Raises ValueError for a file
    that is not such output or times nothing."""
    try:
        benchmarks = json.loads(Path(path).read_text())["benchmarks"]
    except (OSError, ValueError, KeyError) as error:
        raise ValueError(f"{path}: not Google Benchmark JSON output ({error})") from error
    samples, medians = {}, {}
    for run in benchmarks:
        if run.get("error_occurred") or "bytes_per_second" not in run:
            continue
        direction, _, rest = run["run_name"].partition("/")
        text, _, converter = rest.rpartition("/")
        key = (direction, text, converter)
        if run.get("run_type") == "aggregate":
            if run.get("aggregate_name") == "median":
                medians[key] = run["bytes_per_second"]
        else:
            samples.setdefault(key, []).append(run["bytes_per_second"])
    for key, values in samples.items():
        medians.setdefault(key, statistics.median(values))
    if not medians:
        raise ValueError(f"{path}: no benchmark with bytes_per_second")
    return medians
