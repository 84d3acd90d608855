#!/usr/bin/env python3
"""Estimated aarch64 cycles per plug-in call, on four LLVM core models.

Each row traces one warm call under qemu-user (`-d in_asm,exec,nochain`):
bench/charset_trace makes a first call and then the measured one between
two marker functions, and the log between the markers gives the call's
dynamic instruction stream (each executed block, expanded into the encodings
that qemu printed when it translated the block). Every encoding is
disassembled again with llvm-mc-16, `bl`/`blr` become `adr x30` and a plain
branch (llvm-mca charges a call 100 cycles), and the whole stream goes to
llvm-mca-16 -iterations=1 once per model. The estimate ignores caches,
branch prediction and the front end: it ranks code, it does not time it.

The 64 KiB table takes the same ten texts and inputs as
count_instructions.py; the short table the first 8, 16, 32, 64 and 256
bytes (whole characters) of five texts. Optional columns: the build without
vector paths (--scalar-build) and the peer simdutf (--peer, a simdutf_trace
built against a simdutf build for aarch64).
"""

import argparse
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from array import array
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import count_instructions as inputs  # noqa: E402  (one choice of inputs for both tools)

REPO = Path(__file__).resolve().parent.parent
MODELS = ["cortex-a55", "cortex-a57", "neoverse-n2", "exynos-m5"]
SHORT_TEXTS = ["wikipedia_mars/english", "wikipedia_mars/french", "wikipedia_mars/russian",
               "lipsum/Chinese-Lipsum", "lipsum/Emoji-Lipsum"]
SHORT_LIMITS = [8, 16, 32, 64, 256]
# count_instructions.DIRECTIONS in order, with simdutf_trace's names.
PEER_DIRECTIONS = ["u8to16le", "u8to16be", "u16leto8", "u16beto8"]
BUILD_LABELS = {"ours": "ours", "scalar": "scalar", "peer": "simdutf"}

# bench/known_cycles.c: 100 turns of four dependent adds, in cycles a turn.
KNOWN_TURNS = 100
KNOWN_CYCLES_PER_TURN = {"cortex-a55": 6, "cortex-a57": 4, "neoverse-n2": 8, "exynos-m5": 4}
KNOWN_INSTRUCTIONS = 6 * KNOWN_TURNS + 2  # the loop, its set-up and its return
KNOWN_TOLERANCE = 0.03

TRACE_LINE = re.compile(r"^Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/[0-9a-f]+/[0-9a-f]+\] ?(.*)$")
CODE_LINE = re.compile(r"^0x([0-9a-f]+):\s+([0-9a-f]{8})\s")


def fail(message):
    print(f"count_cycles: {message}", file=sys.stderr)
    sys.exit(1)


def is_call(word):
    return word & 0xFC000000 == 0x94000000 or word & 0xFFFFFC1F == 0xD63F0000  # bl, blr


def is_return(word):
    return word & 0xFFFFFC1F == 0xD65F0000  # ret


class Trace:
    """The measured call's executed instructions, from the callee's first
    instruction to its return: the driver's own instructions between the
    markers (arguments, the call, the result) are cut off."""

    def __init__(self, blocks, order, command):
        stream = array("I")  # 32-bit encodings
        for address in order:
            stream.extend(blocks[address])
        start = next((i + 1 for i, w in enumerate(stream) if is_call(w)), None)
        if start is None:
            fail(f"{command}: no call between the trace markers")
        depth, end = 1, None
        for i in range(start, len(stream)):
            word = stream[i]
            if is_call(word):
                depth += 1
            elif is_return(word):
                depth -= 1
                if depth == 0:
                    end = i + 1
                    break
        if end is None:
            fail(f"{command}: the traced call does not return before the end marker")
        self.stream = stream[start:end]

    def encodings(self):
        return self.stream

    def instructions(self):
        return len(self.stream)


def trace(qemu, command):
    """Runs `command` under qemu and cuts its log at the markers."""
    log = qemu + ["-d", "in_asm,exec,nochain", "-D", "/dev/stdout"] + [str(c) for c in command]
    blocks, order = {}, array("Q")
    block_start, block = None, []
    recording, marked = False, 0
    with tempfile.TemporaryFile() as errors:
        run = subprocess.Popen(log, stdout=subprocess.PIPE, stderr=errors, text=True,
                               errors="replace", bufsize=1 << 20)
        for line in run.stdout:
            if line.startswith("0x"):
                code = CODE_LINE.match(line)
                if code:
                    if block_start is None:
                        block_start = int(code.group(1), 16)
                    block.append(int(code.group(2), 16))
                continue
            if block:
                blocks[block_start] = tuple(block)
                block_start, block = None, []
            if not line.startswith("Trace"):
                continue
            match = TRACE_LINE.match(line)
            if not match:
                continue
            symbol = match.group(2).strip()
            if symbol == "pelkam_trace_begin":
                recording, marked = True, marked + 1
            elif symbol == "pelkam_trace_end":
                recording = False
            elif recording:
                order.append(int(match.group(1), 16))
        status = run.wait()
        errors.seek(0)
        message = errors.read().decode(errors="replace").strip()
    if block:
        blocks[block_start] = tuple(block)
    if status != 0:
        fail(f"{' '.join(str(c) for c in command)} failed ({status}): {message}")
    if marked != 1:
        fail(f"{command[0]}: {marked} traced calls instead of one (no trace markers?)")
    missing = [hex(a) for a in order if a not in blocks]
    if missing:
        fail(f"{command[0]}: executed blocks without code in the log: {missing[:4]}")
    return Trace(blocks, order, command[0])


MOVE = re.compile(r"^mov ([wx]\d+|w?sp), ([wx]\d+|w?sp)$")


class Disassembler:
    """Encoding -> assembly text for llvm-mca, with calls made plain branches."""

    def __init__(self, llvm_mc, moves_as_adds=False):
        self.llvm_mc = llvm_mc
        self.moves_as_adds = moves_as_adds
        self.text = {}
        self.lock = threading.Lock()

    def _run(self, words):
        source = "".join(" ".join(f"0x{(w >> s) & 0xFF:02x}" for s in (0, 8, 16, 24)) + "\n"
                         for w in words)
        run = subprocess.run([self.llvm_mc, "--disassemble", "-triple=aarch64", "-mattr=+v8.2a"],
                             input=source, capture_output=True, text=True)
        lines = [line.strip() for line in run.stdout.splitlines()
                 if line.startswith("\t") and not line.strip().startswith(".")]
        return lines, run

    def learn(self, words):
        with self.lock:
            new = sorted(set(words) - self.text.keys())
        if not new:
            return
        lines, run = self._run(new)
        if len(lines) != len(new):
            for word in new:  # find the culprit for the message
                one, single = self._run([word])
                if len(one) != 1:
                    fail(f"llvm-mc cannot disassemble 0x{word:08x}: {single.stderr.strip()}")
            fail(f"llvm-mc gave {len(lines)} instructions for {len(new)} encodings")
        with self.lock:
            for word, line in zip(new, lines):
                line = rewrite_call(" ".join(line.split()))
                if self.moves_as_adds:
                    line = MOVE.sub(r"add \1, \2, #0", line)
                self.text[word] = line

    def source(self, encodings):
        text = self.text
        return "\n".join(text[w] for w in encodings) + "\n"


def rewrite_call(line):
    """bl/blr as the link register write and a plain branch."""
    mnemonic, _, operands = line.partition(" ")
    if mnemonic == "bl":
        return f"adr x30, #0\nb {operands}"
    if mnemonic == "blr":
        return f"adr x30, #0\nbr {operands}"
    return line


def mca(llvm_mca, model, source):
    run = subprocess.run([llvm_mca, "-mtriple=aarch64", f"-mcpu={model}", "-iterations=1",
                          "-instruction-info=false", "-resource-pressure=false"],
                         input=source, capture_output=True, text=True)
    cycles = re.search(r"^Total Cycles:\s+(\d+)", run.stdout, re.M)
    if run.returncode != 0 or not cycles:
        fail(f"llvm-mca -mcpu={model} failed ({run.returncode}): {run.stderr.strip()[:2000]}")
    return int(cycles.group(1))


def check_method(qemu, tools, known_cycles, verbose):
    """The known loop must come out at its known cost on every model."""
    known = trace(qemu, [known_cycles])
    if known.instructions() != KNOWN_INSTRUCTIONS:
        fail(f"the known loop traced as {known.instructions()} instructions,"
             f" not {KNOWN_INSTRUCTIONS}")
    tools.learn(known.encodings())
    source = tools.source(known.encodings())
    for model in MODELS:
        expected = KNOWN_CYCLES_PER_TURN[model] * KNOWN_TURNS
        cycles = mca(tools.llvm_mca, model, source)
        if abs(cycles - expected) > KNOWN_TOLERANCE * expected:
            fail(f"the known loop takes {cycles} cycles on {model}, not about {expected}")
        if verbose:
            print(f"count_cycles: the known loop: {cycles} cycles on {model}"
                  f" (expected about {expected})", file=sys.stderr)


def row_inputs(corpus, texts, limits, directions, scratch):
    """(text, direction index, limit, input file, input bytes) for every row."""
    rows = []
    for text in texts:
        for index, (_, _, _, kind) in enumerate(inputs.DIRECTIONS):
            if index not in directions:
                continue
            for limit in limits:
                if kind == "utf8":
                    data = inputs.utf8_input(corpus / f"{text}.utf8.txt", limit)
                else:
                    data = inputs.utf16_input(corpus / f"{text}.utf16.txt", limit,
                                              kind == "utf16be")
                path = Path(scratch) / f"{text.replace('/', '_')}.{kind}.{limit}"
                path.write_bytes(data)
                rows.append((text, index, limit, path, len(data)))
    return rows


def command(build, kind, row):
    _, index, _, path, _ = row
    name, charset, direction, _ = inputs.DIRECTIONS[index]
    if kind == "peer":
        return [build, PEER_DIRECTIONS[index], path]
    return [build / "bench/charset_trace", "--plugins", build / "plugins", charset, direction, path]


def measure(options, builds, rows, tools, qemu):
    """{(row number, build kind): (instructions, {model: cycles})}"""
    results, pending = {}, {}
    started = time.monotonic()
    with ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for number, row in enumerate(rows):
            for kind, build in builds:
                future = pool.submit(trace, qemu, command(build, kind, row))
                pending[future] = ("trace", number, kind, None)
        while pending:
            done, _ = wait(pending, return_when=FIRST_COMPLETED)
            for future in done:
                what, number, kind, model = pending.pop(future)
                if what == "trace":
                    call = future.result()
                    tools.learn(call.encodings())
                    source = tools.source(call.encodings())
                    results[(number, kind)] = (call.instructions(), {})
                    if options.keep_source:
                        text, index, limit, _, _ = rows[number]
                        name = (f"{text.replace('/', '_')}.{PEER_DIRECTIONS[index]}.{limit}"
                                f".{BUILD_LABELS[kind]}.s")
                        (options.keep_source / name).write_text(source)
                    for model in options.models:
                        job = pool.submit(mca, tools.llvm_mca, model, source)
                        pending[job] = ("mca", number, kind, model)
                    del call, source
                else:
                    results[(number, kind)][1][model] = future.result()
    if options.verbose:
        print(f"count_cycles: {len(rows) * len(builds)} traces in"
              f" {time.monotonic() - started:.0f} s", file=sys.stderr)
    return results


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def print_64k(options, builds, rows, results):
    kinds = [kind for kind, _ in builds]
    header = ["text", "direction"]
    for kind in kinds:
        label = BUILD_LABELS[kind]
        header += [f"{label} insn/B"] + [f"{label} {m}" for m in options.models]
    if "peer" in kinds:
        header += ["ours/simdutf insn"] + [f"ours/simdutf {m}" for m in options.models]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    ratios = {}  # (direction index, measure) -> [ours/peer]
    for number, (text, index, _, _, size) in enumerate(rows):
        cells = [text, inputs.DIRECTIONS[index][0]]
        for kind in kinds:
            instructions, cycles = results[(number, kind)]
            cells += [f"{instructions / size:.4f}"] + [f"{cycles[m] / size:.4f}"
                                                     for m in options.models]
        if "peer" in kinds:
            ours, peer = results[(number, "ours")], results[(number, "peer")]
            pairs = [("insn", ours[0], peer[0])] + [(m, ours[1][m], peer[1][m])
                                                    for m in options.models]
            for measure_name, a, b in pairs:
                ratios.setdefault((index, measure_name), []).append(a / b)
                cells.append(f"{a / b:.2f}")
        print("| " + " | ".join(cells) + " |")
    if "peer" in kinds:
        print()
        print("Geometric mean of ours/simdutf per direction:")
        print()
        print("| direction | insn | " + " | ".join(options.models) + " |")
        print("|---|---|" + "---|" * len(options.models))
        directions = sorted({index for _, index, _, _, _ in rows})
        for index in directions:
            means = [geometric_mean(ratios[(index, m)]) for m in ["insn"] + options.models]
            print(f"| {inputs.DIRECTIONS[index][0]} | " + " | ".join(f"{v:.2f}" for v in means)
                  + " |")
        worse = sum(r > 1 for m in options.models for i in directions for r in ratios[(i, m)])
        cells = len(rows) * len(options.models)
        print()
        print(f"{worse} of {cells} row-and-model cells above simdutf's estimated cycles")


def print_short(options, builds, rows, results):
    kinds = [kind for kind, _ in builds]
    header = ["text", "direction", "limit", "bytes"]
    for kind in kinds:
        label = BUILD_LABELS[kind]
        header += [f"{label} insn"] + [f"{label} {m}" for m in options.models]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for number, (text, index, limit, _, size) in enumerate(rows):
        cells = [text, inputs.DIRECTIONS[index][0], str(limit), str(size)]
        for kind in kinds:
            instructions, cycles = results[(number, kind)]
            cells += [str(instructions)] + [str(cycles[m]) for m in options.models]
        print("| " + " | ".join(cells) + " |")
    others = [kind for kind in kinds if kind != "ours"]
    if others:
        print()
        for measure_name in ["instructions"] + options.models:
            def value(number, kind):
                instructions, cycles = results[(number, kind)]
                return instructions if measure_name == "instructions" else cycles[measure_name]
            met = sum(all(value(n, "ours") <= value(n, k) for k in others)
                      for n in range(len(rows)))
            print(f"{measure_name}: ours at or below "
                  f"{' and '.join(BUILD_LABELS[k] for k in others)} in {met} of {len(rows)} rows")


def compare_with_figures(options, rows, results, path):
    """Our peer column against a figures file of ../shared/perf (per byte)."""
    try:
        lines = Path(path).read_text().splitlines()
    except OSError as error:
        fail(f"{path}: {error.strerror}")
    figures = {}
    for line in lines:
        if line.startswith("#") or not line.strip():
            continue
        fields = line.split()
        figures[(fields[0], fields[1], int(fields[2]))] = [float(v) for v in fields[3:8]]
    worst = (0.0, None)
    compared = 0
    for number, (text, index, limit, _, size) in enumerate(rows):
        expected = figures.get((text, PEER_DIRECTIONS[index], limit))
        if expected is None or (number, "peer") not in results:
            continue
        instructions, cycles = results[(number, "peer")]
        ours = [instructions / size] + [cycles[m] / size for m in MODELS if m in cycles]
        for name, a, b in zip(["insn"] + MODELS, ours, expected):
            compared += 1
            deviation = abs(a / b - 1)
            if deviation > worst[0]:
                worst = (deviation, f"{text} {PEER_DIRECTIONS[index]} {limit} {name}:"
                                    f" {a:.4f} against {b:.4f}")
    print()
    print(f"simdutf column against {path}: {compared} figures, largest difference"
          f" {worst[0]:.1%}" + (f" ({worst[1]})" if worst[1] else ""))


def plot(options, rows, results, kinds, output):
    if shutil.which("gnuplot") is None:
        fail("gnuplot not found (Debian package gnuplot-nox)")
    labels = [BUILD_LABELS[k] for k in kinds]
    with tempfile.TemporaryDirectory(prefix="pelkam-plot-") as scratch:
        script = [
            f"set terminal pngcairo noenhanced size 1400,{300 * len(options.models)}"
            " font 'sans,9'",
            f"set output '{output}'",
            "set style data histograms",
            "set style histogram clustered gap 1",
            "set style fill solid 0.9 border -1",
            "set boxwidth 0.9",
            "set logscale y",
            "set ylabel 'cycles/B'",
            "set grid ytics",
            "set key outside right top vertical",
            "set xtics rotate by -40 left noenhanced font 'sans,7'",
            "set lmargin 10",
            "set bmargin 7",
            f"set multiplot layout {len(options.models)},1 title 'Estimated aarch64 cycles per"
            " input byte, one warm call over 64 KiB (llvm-mca-16 models)'",
        ]
        for model in options.models:
            data = Path(scratch) / f"{model}.dat"
            lines = ["row " + " ".join(labels)]
            for number, (text, index, _, _, size) in enumerate(rows):
                name = text.split("/")[-1].replace("-Lipsum", "") + " " + \
                    inputs.DIRECTIONS[index][0].replace("UTF-", "").replace("->", ">")
                values = [results[(number, k)][1][model] / size for k in kinds]
                lines.append(f'"{name}" ' + " ".join(f"{v:.4f}" for v in values))
            data.write_text("\n".join(lines) + "\n")
            script += [f"set title '{model}' noenhanced",
                       f"plot for [i=2:{len(kinds) + 1}] '{data}' using i:xtic(1)"
                       " title columnheader(i) noenhanced"]
        script.append("unset multiplot")
        Path(output).parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["gnuplot"], input="\n".join(script), text=True, check=True)
    print(f"count_cycles: wrote {output}", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("table", choices=["64k", "short"], nargs="?", default="64k",
                        help="the ten texts over 64 KiB, or five texts cut short (default 64k)")
    parser.add_argument("--build", default=REPO / "build/aarch64", type=Path,
                        help="aarch64 tree with bench/charset_trace (default build/aarch64)")
    parser.add_argument("--scalar-build", type=Path,
                        help="a tree without the vector paths, for a column of its own")
    parser.add_argument("--peer", type=Path, default=os.environ.get("PELKAM_CYCLES_PEER"),
                        help="a simdutf_trace program for the simdutf column"
                             " (default: $PELKAM_CYCLES_PEER)")
    parser.add_argument("--corpus", default=REPO.parent / "shared/corpus", type=Path)
    parser.add_argument("--texts", nargs="+", metavar="TEXT",
                        help="rows to measure (default: the table's texts)")
    parser.add_argument("--directions", nargs="+", choices=[d[0] for d in inputs.DIRECTIONS],
                        default=[d[0] for d in inputs.DIRECTIONS], metavar="DIRECTION")
    parser.add_argument("--limits", nargs="+", type=int, metavar="BYTES",
                        help="input sizes (default 65536, or 8 16 32 64 256 for short)")
    parser.add_argument("--models", nargs="+", choices=MODELS, default=MODELS)
    parser.add_argument("--compare", type=Path, metavar="FIGURES",
                        help="a peer figures file (../shared/perf/peer-neon-cycles-*.txt) to"
                             " check the simdutf column against")
    parser.add_argument("--plot", type=Path, metavar="PNG", help="also draw cycles/B per model")
    parser.add_argument("--json", type=Path, metavar="FILE", help="also write the raw counts")
    parser.add_argument("--keep-source", type=Path, metavar="DIR",
                        help="write each call's llvm-mca input there, for its other views"
                             " (-timeline, -bottleneck-analysis)")
    parser.add_argument("--moves-as-adds", action="store_true",
                        help="diagnosis only: give llvm-mca each register mov as an add of 0;"
                             " LLVM 16 ties a mov (an orr from the zero register) to the last"
                             " cmp or tst, which writes that register (figures not comparable)")
    parser.add_argument("-j", "--jobs", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("-v", "--verbose", action="store_true", help="say how long it took")
    parser.add_argument("--qemu", default="qemu-aarch64 -L /usr/aarch64-linux-gnu",
                        help="the emulator command (default: %(default)s)")
    parser.add_argument("--llvm-mc", default="llvm-mc-16")
    parser.add_argument("--llvm-mca", default="llvm-mca-16")
    options = parser.parse_args()
    print(f"count_cycles: texts from {options.corpus}", file=sys.stderr)

    qemu = options.qemu.split()
    for program in (qemu[0], options.llvm_mc, options.llvm_mca):
        if shutil.which(program) is None:
            fail(f"{program} not found (Debian packages qemu-user, llvm-16)")
    texts = options.texts or (list(inputs.TARGETS) if options.table == "64k" else SHORT_TEXTS)
    for text in texts:
        if not (options.corpus / f"{text}.utf8.txt").is_file():
            fail(f"{options.corpus / text}.utf8.txt: no such text")
    limits = options.limits or ([65536] if options.table == "64k" else SHORT_LIMITS)
    builds = [("ours", options.build)]
    if options.scalar_build:
        builds.append(("scalar", options.scalar_build))
    for kind, build in builds:
        if not (build / "bench/charset_trace").exists():
            fail(f"{build}/bench/charset_trace is missing: build it first"
                 f" (cmake --build {build} --target charset_trace known_cycles)")
    if options.peer:
        if not options.peer.is_file():
            fail(f"{options.peer}: no such program (simdutf_trace)")
        builds.append(("peer", options.peer))
    if options.keep_source and not options.keep_source.is_dir():
        fail(f"{options.keep_source}: not a folder")
    known_cycles = options.build / "bench/known_cycles"
    if not known_cycles.exists():
        fail(f"{known_cycles} is missing: build the target known_cycles first")

    tools = Disassembler(options.llvm_mc, options.moves_as_adds)
    tools.llvm_mca = options.llvm_mca
    started = time.time()
    check_method(qemu, tools, known_cycles, options.verbose)
    directions = {i for i, d in enumerate(inputs.DIRECTIONS) if d[0] in options.directions}
    with tempfile.TemporaryDirectory(prefix="pelkam-cycles-") as scratch:
        rows = row_inputs(options.corpus, texts, limits, directions, scratch)
        results = measure(options, builds, rows, tools, qemu)
    finished = time.time()

    print(f"Estimated aarch64 cycles (llvm-mca-16 -iterations=1) of one warm call;"
          f" {time.strftime('%H:%M', time.gmtime(started))}-"
          f"{time.strftime('%H:%M', time.gmtime(finished))} UTC,"
          f" {finished - started:.0f} s with -j {options.jobs}.")
    print()
    if options.table == "64k":
        print("Per input byte: instructions, then cycles on each model.")
        print()
        print_64k(options, builds, rows, results)
    else:
        print("Per call: instructions, then cycles on each model.")
        print()
        print_short(options, builds, rows, results)
    if options.compare:
        compare_with_figures(options, rows, results, options.compare)
    kinds = [kind for kind, _ in builds]
    if options.plot:
        plot(options, rows, results, kinds, options.plot)
    if options.json:
        records = []
        for number, (text, index, limit, _, size) in enumerate(rows):
            for kind in kinds:
                instructions, cycles = results[(number, kind)]
                records.append({"text": text, "direction": inputs.DIRECTIONS[index][0],
                                "limit": limit, "bytes": size, "build": BUILD_LABELS[kind],
                                "instructions": instructions, "cycles": cycles})
        options.json.write_text(json.dumps(records, indent=1) + "\n")


if __name__ == "__main__":
    main()
