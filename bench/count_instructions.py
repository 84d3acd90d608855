#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""aarch64 instructions per input byte of one plug-in call, counted under qemu.

qemu-aarch64 with -singlestep and -d exec,nochain logs one line per executed
instruction; the log is streamed into `wc -l`, never stored. Each row is two
runs of bench/charset_call over the same input, one making the call
(--call) and one skipping it (--skip): the difference is the call alone.

The inputs are the first 65,536 bytes of each text's .utf8.txt (cut back to a
character boundary), or of its .utf16.txt after the mark FF FE (cut back to a
whole character, units swapped for the big-endian rows).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent

# text: (UTF-8->UTF-16LE fastest, plain), (UTF-16LE->UTF-8 fastest, plain):
# the fastest published 128-bit NEON transcoder and a plain one, measured
# the same way.
TARGETS = {
    "lipsum/Latin-Lipsum": ((0.48, 26.0), (0.57, 14.5)),
    "wikipedia_mars/english": ((0.71, 26.0), (0.60, 14.5)),
    "wikipedia_mars/french": ((3.34, 25.2), (1.00, 14.9)),
    "wikipedia_mars/russian": ((3.82, 22.7), (1.31, 16.0)),
    "lipsum/Arabic-Lipsum": ((4.62, 20.7), (2.01, 18.0)),
    "lipsum/Hindi-Lipsum": ((4.78, 18.2), (3.45, 19.6)),
    "lipsum/Chinese-Lipsum": ((3.83, 17.7), (3.46, 20.4)),
    "wikipedia_mars/japanese": ((3.94, 21.2), (1.82, 16.3)),
    "lipsum/Korean-Lipsum": ((5.30, 18.6), (3.45, 18.9)),
    "lipsum/Emoji-Lipsum": ((6.70, 15.3), (12.26, 11.8)),
}
# Big-endian rows may cost up to this much more than the little-endian target.
BIG_ENDIAN_SLACK = 1.10

# name, charset of the plug-in, driver direction, input kind
DIRECTIONS = [
    ("UTF-8->UTF-16LE", "UTF-16LE", "from-utf8", "utf8"),
    ("UTF-8->UTF-16BE", "UTF-16BE", "from-utf8", "utf8"),
    ("UTF-16LE->UTF-8", "UTF-16LE", "to-utf8", "utf16le"),
    ("UTF-16BE->UTF-8", "UTF-16BE", "to-utf8", "utf16be"),
]

KNOWN_COUNT = 204  # bench/known_count.c


def fail(message):
    print(f"count_instructions: {message}", file=sys.stderr)
    sys.exit(1)


def read(path):
    try:
        return path.read_bytes()
    except OSError as error:
        fail(f"{path}: {error.strerror}")


def cut_utf8(data, limit):
    """The first `limit` bytes of UTF-8 `data`, cut back to a whole character."""
    if len(data) <= limit:
        return data
    cut = limit
    while cut > 0 and data[cut] & 0xC0 == 0x80:  # data[cut] would start the next character
        cut -= 1
    return data[:cut]


def utf8_input(path, limit):
    return cut_utf8(read(path), limit)


def utf16_input(path, limit, big_endian):
    data = read(path)
    if data[:2] != b"\xff\xfe":
        fail(f"{path}: does not start with the mark FF FE")
    data = data[2:2 + limit]
    data = data[: len(data) // 2 * 2]
    if len(data) >= 2 and 0xD8 <= data[-1] <= 0xDB:  # a high surrogate whose pair was cut off
        data = data[:-2]
    if big_endian:
        swapped = bytearray(len(data))
        swapped[0::2] = data[1::2]
        swapped[1::2] = data[0::2]
        data = bytes(swapped)
    return data


def count(qemu, program, arguments):
    """Instructions executed by one run, and its exit status and errors."""
    command = qemu + ["-singlestep", "-d", "exec,nochain", "-D", "/dev/stdout", str(program)]
    with tempfile.TemporaryFile() as errors:
        run = subprocess.Popen(command + arguments, stdout=subprocess.PIPE, stderr=errors)
        lines = subprocess.Popen(["wc", "-l"], stdin=run.stdout, stdout=subprocess.PIPE)
        run.stdout.close()
        counted = lines.communicate()[0]
        status = run.wait()
        errors.seek(0)
        message = errors.read().decode(errors="replace").strip()
    return int(counted), status, message


def call_cost(qemu, driver, plugins, charset, direction, path):
    counts = []
    for mode in ("--call", "--skip"):
        arguments = ["--plugins", str(plugins), charset, direction, str(path), mode]
        instructions, status, message = count(qemu, driver, arguments)
        if status != 0:
            fail(f"{driver} {' '.join(arguments)} failed ({status}): {message}")
        counts.append(instructions)
    return counts[0] - counts[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=REPO / "build/aarch64", type=Path,
                        help="aarch64 tree with bench/charset_call (default build/aarch64)")
    parser.add_argument("--plain-build", type=Path,
                        help="tree without the vector paths, for the plain column"
                             " (default build/aarch64-scalar when it has charset_call)")
    parser.add_argument("--no-plain", action="store_true", help="count the vector build only")
    parser.add_argument("--corpus", default=REPO.parent / "shared/corpus", type=Path)
    parser.add_argument("--texts", nargs="+", choices=list(TARGETS), default=list(TARGETS),
                        metavar="TEXT", help="rows to count (default all ten)")
    parser.add_argument("--directions", nargs="+", choices=[d[0] for d in DIRECTIONS],
                        default=[d[0] for d in DIRECTIONS], metavar="DIRECTION")
    parser.add_argument("--bytes", type=int, default=65536, help="input size (default 65536)")
    parser.add_argument("-j", "--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--qemu", default="qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib",
                        help="the emulator command (default: %(default)s)")
    parser.add_argument("--require-targets", action="store_true",
                        help="exit with 3 when a row of ours misses its target")
    options = parser.parse_args()
    print(f"count_instructions: texts from {options.corpus}", file=sys.stderr)

    qemu = options.qemu.split()
    if shutil.which(qemu[0]) is None:
        fail(f"{qemu[0]} not found")
    builds = [("ours", options.build)]
    plain = options.plain_build or REPO / "build/aarch64-scalar"
    if not options.no_plain and (options.plain_build or (plain / "bench/charset_call").exists()):
        builds.append(("plain", plain))
    for _, build in builds:
        for needed in ("bench/charset_call", "plugins/charset_utf_16le.so"):
            if not (build / needed).exists():
                fail(f"{build / needed} is missing: build the tree first"
                     " (cmake --build --preset aarch64 --target charset_call)")

    # The yardstick: the counting must see exactly the known instructions.
    known, status, message = count(qemu, options.build / "bench/known_count", [])
    if status != 0 or known != KNOWN_COUNT:
        fail(f"qemu counted {known} instructions of known_count, not {KNOWN_COUNT}"
             f" (status {status}) {message}")

    directions = [d for d in DIRECTIONS if d[0] in options.directions]
    with tempfile.TemporaryDirectory(prefix="pelkam-count-") as scratch:
        jobs = []
        for text in options.texts:
            for name, charset, direction, kind in directions:
                if kind == "utf8":
                    data = utf8_input(options.corpus / f"{text}.utf8.txt", options.bytes)
                else:
                    data = utf16_input(options.corpus / f"{text}.utf16.txt", options.bytes,
                                       kind == "utf16be")
                path = Path(scratch) / f"{text.replace('/', '_')}.{kind}"
                path.write_bytes(data)
                for label, build in builds:
                    jobs.append((text, name, label, len(data),
                                 (qemu, build / "bench/charset_call", build / "plugins",
                                  charset, direction, path)))
        with ThreadPoolExecutor(max_workers=options.jobs) as pool:
            costs = list(pool.map(lambda job: call_cost(*job[4]), jobs))

    per_byte = {}
    for (text, name, label, size, _), cost in zip(jobs, costs):
        per_byte[(text, name, label)] = cost / size

    labels = [label for label, _ in builds]
    header = "| text | direction | ours | target | meets |"
    if "plain" in labels:
        header += " plain | plain target | meets |"
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    misses = dict.fromkeys(labels, 0)
    for text in options.texts:
        for name, *_ in directions:
            target_pair = TARGETS[text][0 if name.startswith("UTF-8") else 1]
            slack = BIG_ENDIAN_SLACK if "BE" in name else 1.0
            row = f"| {text} | {name} |"
            for index, label in enumerate(labels):
                value = per_byte[(text, name, label)]
                target = target_pair[index] * slack
                meets = value <= target
                misses[label] += not meets
                row += f" {value:.2f} | {target:.2f} | {'yes' if meets else 'NO'} |"
            print(row)
    rows = len(options.texts) * len(directions)
    print()
    for label, target in zip(labels, ("fastest", "plain")):
        print(f"{label}: {rows - misses[label]} of {rows} rows at or below the {target} target")
    print(f"(big-endian targets are the little-endian ones plus {BIG_ENDIAN_SLACK - 1:.0%})")
    misses = misses["ours"]
    if misses and options.require_targets:
        sys.exit(3)


if __name__ == "__main__":
    main()
