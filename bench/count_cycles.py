#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Estimated aarch64 cycles per plug-in call, on four LLVM core models.

Each row traces two calls under qemu-user (`-d in_asm,exec,nochain`):
bench/charset_trace makes a first call over the training text and then the
measured one, each between two marker functions, and the log between the
markers gives each call's dynamic instruction stream (each executed block,
expanded into the encodings that qemu printed when it translated the block).
Every encoding is disassembled again with llvm-mc-16, `bl`/`blr` become
`adr x30` and a plain branch (llvm-mca charges a call 100 cycles), and the
measured stream goes to llvm-mca-16 -iterations=1 once per model. The same
blocks give the conditional branches and their outcomes; predictor models
(branch_predictor.py) trained on the first call (fresh) or on the measured
call itself (repeated) add the models' misprediction penalty per miss. The
estimate ignores caches and the front end: it ranks code, it does not time it.

The 64 KiB table takes count_instructions.py's ten texts and four whole
articles; the short table the first 8, 16, 32, 64 and 256 bytes (whole
characters) of five texts, and ASCII calls against their instruction floor.
Other columns: the build without vector paths (--scalar-build) and the peer
simdutf (--peer, a simdutf_trace built against a simdutf build for aarch64).
"""

import argparse
import json
import math
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from array import array
import random
from collections import namedtuple
from concurrent.futures import FIRST_COMPLETED, ProcessPoolExecutor, ThreadPoolExecutor, wait
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import branch_predictor  # noqa: E402
import count_instructions as inputs  # noqa: E402  (one choice of inputs for both tools)

REPO = Path(__file__).resolve().parent.parent
MODELS = ["cortex-a55", "cortex-a57", "neoverse-n2", "exynos-m5"]
SHORT_TEXTS = ["wikipedia_mars/english", "wikipedia_mars/french", "wikipedia_mars/russian",
               "lipsum/Chinese-Lipsum", "lipsum/Emoji-Lipsum"]
SHORT_LIMITS = [8, 16, 32, 64, 256]
# count_instructions.DIRECTIONS in order, with simdutf_trace's names.
PEER_DIRECTIONS = ["u8to16le", "u8to16be", "u16leto8", "u16beto8"]
BUILD_LABELS = {"ours": "ours", "scalar": "scalar", "peer": "simdutf"}
# The 64 KiB table: count_instructions.py's ten texts and four whole articles.
TEXTS_64K = list(inputs.TARGETS) + ["wikipedia_mars/korean", "wikipedia_mars/chinese",
                                    "wikipedia_mars/hindi", "wikipedia_mars/arabic"]
# ASCII calls and the most instructions each may take: 40, 48, 64 and 96 for
# 8 to 64 bytes, 20 plus 8 a character for 1 to 4 characters below that.
ASCII_TEXT = "wikipedia_mars/english"  # its first 1,466 bytes are ASCII
ASCII_FLOOR_BYTES = {8: 40, 16: 48, 32: 64, 64: 96}
ASCII_FLOOR_CHARACTERS = {1: 28, 2: 36, 3: 44, 4: 52}


def ascii_floor(row):
    """The most instructions the call of an ASCII row may take, or None."""
    if row.text != ASCII_TEXT:
        return None
    if row.size in ASCII_FLOOR_BYTES:
        return ASCII_FLOOR_BYTES[row.size]
    return ASCII_FLOOR_CHARACTERS.get(characters(row))


def characters(row):
    return row.size if inputs.DIRECTIONS[row.index][3] == "utf8" else row.size // 2

# Cycles lost to a mispredicted branch: the MispredictPenalty of LLVM's
# scheduling model of each core (llvm/lib/Target/AArch64/AArch64SchedA55.td,
# AArch64SchedA57.td, AArch64SchedNeoverseN2.td, AArch64SchedExynosM5.td).
PENALTY = {"cortex-a55": 8, "cortex-a57": 14, "neoverse-n2": 10, "exynos-m5": 15}
# gshare for the in-order core, a TAGE-class predictor for the big ones.
PREDICTORS = {"cortex-a55": "gshare", "cortex-a57": "tage", "neoverse-n2": "tage",
              "exynos-m5": "tage"}
PREDICTOR_SIZES = ["default", "small", "large"]
REGIMES = ["fresh", "repeated"]
# Training text of the fresh regime for lipsum: its sentences shuffled.
SENTENCE_END = re.compile(r"(?<=[.!?\u3002\u0964\n])")
SHUFFLE_SEED = 12345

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


def conditional_target(word, pc):
    """The target of b.cond, cbz/cbnz or tbz/tbnz at pc, or None."""
    if word & 0xFF000010 == 0x54000000 or word & 0x7E000000 == 0x34000000:
        offset, bits = (word >> 5) & 0x7FFFF, 19
    elif word & 0x7E000000 == 0x36000000:
        offset, bits = (word >> 5) & 0x3FFF, 14
    else:
        return None
    if offset >> (bits - 1):
        offset -= 1 << bits
    return pc + 4 * offset


def is_indirect(word):
    return word & 0xFFFFFC1F in (0xD61F0000, 0xD63F0000)  # br, blr


class Trace:
    """One marked call's executed instructions, from the callee's first
    instruction to its return: the driver's own instructions between the
    markers (arguments, the call, the result) are cut off. Besides the
    encodings, its branches: each conditional one as (pc << 1) | taken, taken
    when the next executed block starts at its target (qemu ends a block at
    every branch), and each indirect one as (pc, target)."""

    def __init__(self, blocks, order, command):
        first = last = None
        depth = 0
        for position, address in enumerate(order):
            words = blocks[address]
            for offset, word in enumerate(words):
                if first is None:
                    if is_call(word):
                        if offset != len(words) - 1:
                            fail(f"{command}: a call inside a block at 0x{address:x}")
                        first, depth = position + 1, 1
                    continue
                if is_call(word):
                    depth += 1
                elif is_return(word):
                    depth -= 1
                    if depth == 0:
                        last = position
                        break
            if last is not None:
                break
        if first is None:
            fail(f"{command}: no call between the trace markers")
        if last is None:
            fail(f"{command}: the traced call does not return before the end marker")
        stream = array("I")  # 32-bit encodings
        conditional = array("Q")
        indirect = []
        for position in range(first, last + 1):
            address = order[position]
            words = blocks[address]
            stream.extend(words)
            if position == last:
                continue
            pc = address + 4 * (len(words) - 1)
            following = order[position + 1]
            target = conditional_target(words[-1], pc)
            if target is not None:
                conditional.append((pc << 1) | (following == target))
            elif is_indirect(words[-1]):
                indirect.append((pc, following))
        self.entry = order[first]  # the callee's first instruction
        self.stream = stream
        self.conditional = conditional
        self.indirect = indirect

    def encodings(self):
        return self.stream

    def instructions(self):
        return len(self.stream)


def trace(qemu, command, calls=1):
    """Runs `command` under qemu and cuts its log at the markers: a Trace for
    each of the `calls` marked calls, in order."""
    log = qemu + ["-d", "in_asm,exec,nochain", "-D", "/dev/stdout"] + [str(c) for c in command]
    blocks, regions = {}, []
    block_start, block = None, []
    recording = False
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
                recording = True
                regions.append(array("Q"))
            elif symbol == "pelkam_trace_end":
                recording = False
            elif recording:
                regions[-1].append(int(match.group(1), 16))
        status = run.wait()
        errors.seek(0)
        message = errors.read().decode(errors="replace").strip()
    if block:
        blocks[block_start] = tuple(block)
    if status != 0:
        fail(f"{' '.join(str(c) for c in command)} failed ({status}): {message}")
    if len(regions) != calls:
        fail(f"{command[0]}: {len(regions)} traced calls instead of {calls} (no trace markers?)")
    for order in regions:
        missing = [hex(a) for a in order if a not in blocks]
        if missing:
            fail(f"{command[0]}: executed blocks without code in the log: {missing[:4]}")
    return [Trace(blocks, order, command[0]) for order in regions]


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
    known, = trace(qemu, [known_cycles])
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


Row = namedtuple("Row", "text index limit path size training")


cut_utf8 = inputs.cut_utf8


def cut_utf16(data, limit, big_endian):
    data = data[: min(limit, len(data)) // 2 * 2]
    if len(data) >= 2 and 0xD8 <= data[-2 if big_endian else -1] <= 0xDB:
        data = data[:-2]  # a high surrogate whose pair was cut off
    return data


def encoded(text, kind):
    if kind == "utf8":
        return text.encode("utf-8")
    return text.encode("utf-16-be" if kind == "utf16be" else "utf-16-le")


def shuffled(text, emoji):
    """The text's sentences (its code points for emoji) in another order."""
    pieces = list(text) if emoji else [p for p in SENTENCE_END.split(text) if p]
    random.Random(SHUFFLE_SEED).shuffle(pieces)
    return "".join(pieces)


def training_input(corpus, text, kind, measured):
    """Other text of the same kind and length as `measured`, which trains the
    branch predictors of the fresh regime: what follows it in an article (the
    rest of the article again and again when it is shorter), a lipsum text with
    its sentences shuffled."""
    big_endian = kind == "utf16be"
    if text.startswith("lipsum/"):
        if kind == "utf8":
            source = (corpus / f"{text}.utf8.txt").read_bytes().decode("utf-8")
        else:
            source = (corpus / f"{text}.utf16.txt").read_bytes()[2:].decode("utf-16-le")
        whole = encoded(shuffled(source, text.endswith("Emoji-Lipsum")), kind)
        rest = whole
    else:
        if kind == "utf8":
            whole = (corpus / f"{text}.utf8.txt").read_bytes()
        else:
            whole = inputs.utf16_input(corpus / f"{text}.utf16.txt", 1 << 40, big_endian)
        rest = whole[len(measured):] or whole
    training = rest
    while len(training) < len(measured):
        training += whole
    if kind == "utf8":
        return cut_utf8(training, len(measured))
    return cut_utf16(training, len(measured), big_endian)


def row_inputs(corpus, texts, limits, directions, scratch):
    """A Row, with its input file and the fresh regime's training file, for
    every text, direction and limit."""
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
                training = path.with_suffix(path.suffix + ".training")
                training.write_bytes(training_input(corpus, text, kind, data))
                rows.append(Row(text, index, limit, path, len(data), training))
    return rows


def command(build, kind, row):
    name, charset, direction, _ = inputs.DIRECTIONS[row.index]
    if kind == "peer":
        return [build, "--train", row.training, PEER_DIRECTIONS[row.index], row.path]
    return [build / "bench/charset_trace", "--plugins", build / "plugins", "--train", row.training,
            charset, direction, row.path]


def predictor_misses(kind, size, training, measured):
    """(fresh, repeated) mispredictions of the measured call's branches."""
    return (branch_predictor.trained_misses(kind, size, training, measured),
            branch_predictor.trained_misses(kind, size, measured, measured))


def indirect_misses(training, measured):
    fresh = branch_predictor.LastTarget()
    fresh.run(training)
    repeated = branch_predictor.LastTarget()
    repeated.run(measured)
    return fresh.run(measured), repeated.run(measured)


class Branches:
    """The measured call's branches and their mispredictions: misses[(predictor,
    size, regime)] for the conditional ones, indirect[regime] for the others."""

    def __init__(self, measured, training=None):
        self.conditional = len(measured.conditional)
        self.streams = (training, measured) if training else None  # kept for --where
        self.indirect_count = len(measured.indirect)
        self.misses = {}
        self.indirect = {}

    def mispredicted(self, model, regime, size="default"):
        return self.misses[(PREDICTORS[model], size, regime)] + self.indirect[regime]


def measure(options, builds, rows, tools, qemu):
    """{(row number, build kind): (instructions, {model: cycles})} and
    {(row number, build kind): Branches}"""
    results, branches, pending = {}, {}, {}
    started = time.monotonic()
    with ThreadPoolExecutor(max_workers=options.jobs) as pool, \
            ProcessPoolExecutor(max_workers=options.jobs,
                                mp_context=multiprocessing.get_context("forkserver")) as predictors:
        # (forked workers would hold the write ends of llvm-mca's input pipes open)
        for number, row in enumerate(rows):
            for kind, build in builds:
                future = pool.submit(trace, qemu, command(build, kind, row), 2)
                pending[future] = ("trace", number, kind, None)
        while pending:
            done, _ = wait(pending, return_when=FIRST_COMPLETED)
            for future in done:
                what, number, kind, detail = pending.pop(future)
                if what == "trace":
                    training, call = future.result()
                    tools.learn(call.encodings())
                    source = tools.source(call.encodings())
                    results[(number, kind)] = (call.instructions(), {})
                    branches[(number, kind)] = Branches(
                        call, training if options.where and kind == "ours" else None)
                    if options.keep_source:
                        row = rows[number]
                        name = (f"{row.text.replace('/', '_')}.{PEER_DIRECTIONS[row.index]}"
                                f".{row.limit}.{BUILD_LABELS[kind]}.s")
                        (options.keep_source / name).write_text(source)
                    for model in options.models:
                        job = pool.submit(mca, tools.llvm_mca, model, source)
                        pending[job] = ("mca", number, kind, model)
                    for predictor in sorted(set(PREDICTORS.values())):
                        for size in PREDICTOR_SIZES:
                            job = predictors.submit(predictor_misses, predictor, size,
                                                    training.conditional, call.conditional)
                            pending[job] = ("predictor", number, kind, (predictor, size))
                    fresh, repeated = indirect_misses(training.indirect, call.indirect)
                    branches[(number, kind)].indirect = {"fresh": fresh, "repeated": repeated}
                    del training, call, source
                elif what == "mca":
                    results[(number, kind)][1][detail] = future.result()
                else:
                    fresh, repeated = future.result()
                    misses = branches[(number, kind)].misses
                    misses[detail + ("fresh",)] = fresh
                    misses[detail + ("repeated",)] = repeated
    if options.verbose:
        print(f"count_cycles: {len(rows) * len(builds)} traces in"
              f" {time.monotonic() - started:.0f} s", file=sys.stderr)
    return results, branches


def export_offset(plugin, symbol, nm):
    run = subprocess.run([nm, "-D", "--defined-only", plugin], capture_output=True, text=True)
    for line in run.stdout.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] == symbol:
            return int(fields[0], 16)
    fail(f"{plugin}: no export {symbol} ({nm}: {run.stderr.strip()})")


def without_brackets(name):
    """A demangled name without its template arguments, parameters and return type."""
    depth, kept = 0, []
    for character in name:
        if character in "<(":
            depth += 1
        elif character in ">)":
            depth -= 1
        elif depth == 0:
            kept.append(character)
    return "".join(kept).split()[-1].split("::")[-1] if kept else name


def code_at(addr2line, binary, offset):
    """'Function file:line' for the offset and each function it is inlined into."""
    run = subprocess.run([addr2line, "-f", "-i", "-C", "-e", str(binary), hex(offset)],
                         capture_output=True, text=True)
    lines = run.stdout.strip().splitlines()
    return " < ".join(f"{without_brackets(lines[i])} {Path(lines[i + 1]).name}"
                      for i in range(0, len(lines) - 1, 2))


def print_where(options, rows, branches):
    """Our branches that mispredict most in the fresh regime, per row, with the
    code they are in (the plug-in's debug information, llvm-addr2line)."""
    for number, row in enumerate(rows):
        found = branches.get((number, "ours"))
        if found is None or found.streams is None:
            continue
        training, call = found.streams
        _, charset, direction, _ = inputs.DIRECTIONS[row.index]
        plugin = options.build / "plugins" / f"charset_{charset.lower().replace('-', '_')}.so"
        export = (f"Pelkam_Charset_{charset.replace('-', '_')}_"
                  f"{'ToUTF8' if direction == 'to-utf8' else 'FromUTF8'}")
        base = call.entry - export_offset(plugin, export, options.llvm_nm)
        counts = {}
        for predictor in ("gshare", "tage"):
            per_pc = {}
            branch_predictor.trained_misses(predictor, "default", training.conditional,
                                            call.conditional, per_pc)
            counts[predictor] = per_pc
        executed = {}
        for event in call.conditional:
            executed[event >> 1] = executed.get(event >> 1, 0) + 1
        total = {p: max(1, sum(c.values())) for p, c in counts.items()}
        top = sorted(executed, key=lambda pc: -counts["tage"].get(pc, 0))[:options.where]
        places = [code_at(options.llvm_addr2line, plugin, pc - base) for pc in top]
        print()
        print(f"Where {row.text} {inputs.DIRECTIONS[row.index][0]} mispredicts, fresh (share of"
              f" the call's mispredictions, gshare / TAGE; times executed; the code, innermost"
              f" first, < the function it is inlined into):")
        print()
        print("| offset | gshare | TAGE | executed | code |")
        print("|---|---|---|---|---|")
        for pc, code in zip(top, places):
            print(f"| 0x{pc - base:x} | {counts['gshare'].get(pc, 0) / total['gshare']:.0%} |"
                  f" {counts['tage'].get(pc, 0) / total['tage']:.0%} | {executed[pc]} | {code} |")


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


MEASURES = ["mca", "fresh", "repeated"]  # cycles without the term, then with it per regime


def value(results, branches, key, model, measure, size="default"):
    """Instructions (model None) or cycles of one call."""
    instructions, cycles = results[key]
    if model is None:
        return instructions
    if measure == "mca":
        return cycles[model]
    return cycles[model] + PENALTY[model] * branches[key].mispredicted(model, measure, size)


def verdicts(options, rows, results, branches, against, numbers):
    """[(measure, size, model, cells, at or below, geometric mean of ours/other)]"""
    lines = []
    plans = [("instructions", "-", None)] + [(measure, size, model) for measure in MEASURES
                                        for size in (["default"] if measure == "mca"
                                                     else PREDICTOR_SIZES)
                                        for model in options.models]
    for measure, size, model in plans:
        ratios = [value(results, branches, (n, "ours"), model, measure, size)
                  / value(results, branches, (n, against), model, measure, size) for n in numbers]
        lines.append((measure, size, model or "-", len(ratios),
                      sum(r <= 1 for r in ratios), geometric_mean(ratios)))
    return lines


def print_verdicts(lines, label):
    print(f"| measure | predictor | model | cells at or below {label} | geomean ours/{label} |")
    print("|---|---|---|---|---|")
    for measure, size, model, cells, met, mean in lines:
        print(f"| {measure} | {size} | {model} | {met} of {cells} | {mean:.3f} |")


def print_64k(options, builds, rows, results, branches):
    kinds = [kind for kind, _ in builds]
    if "peer" not in kinds:
        print("| text | direction | insn/B | " + " | ".join(
            f"{m} mca / fresh / repeated" for m in options.models) + " |")
        print("|---|---|---|" + "---|" * len(options.models))
        for number, row in enumerate(rows):
            key = (number, "ours")
            cells = [row.text, inputs.DIRECTIONS[row.index][0],
                     f"{results[key][0] / row.size:.4f}"]
            cells += [" / ".join(f"{value(results, branches, key, m, x) / row.size:.4f}"
                                 for x in MEASURES) for m in options.models]
            print("| " + " | ".join(cells) + " |")
        return []
    print("Per input byte: ours and simdutf's instructions; mispredictions per KiB"
          " (fresh, default predictors: gshare / TAGE), ours and simdutf;"
          " ours/simdutf cycles per model without the term, fresh and repeated.")
    print()
    print("| text | direction | insn/B ours / simdutf | mispredicted/KiB ours | simdutf | "
          + " | ".join(f"{m} mca / fresh / repeated" for m in options.models) + " |")
    print("|---|---|---|---|---|" + "---|" * len(options.models))
    for number, row in enumerate(rows):
        ours, peer = (number, "ours"), (number, "peer")
        kib = row.size / 1024
        cells = [row.text, inputs.DIRECTIONS[row.index][0],
                 f"{results[ours][0] / row.size:.3f} / {results[peer][0] / row.size:.3f}"]
        for key in (ours, peer):
            cells.append(" / ".join(f"{branches[key].mispredicted(m, 'fresh') / kib:.1f}"
                                    for m in ("cortex-a55", "exynos-m5")))
        for model in options.models:
            cells.append(" / ".join(
                f"{value(results, branches, ours, model, x) / value(results, branches, peer, model, x):.2f}"
                for x in MEASURES))
        print("| " + " | ".join(cells) + " |")
    lines = verdicts(options, rows, results, branches, "peer", range(len(rows)))
    print()
    print("Cells at or below simdutf and the geometric mean of ours/simdutf (the targets read"
          " fresh, default; small and large are the other predictor sizes):")
    print()
    print_verdicts(lines, "simdutf")
    print()
    print("Per direction, fresh, default predictors: cells at or below simdutf, geomean per model")
    print()
    print("| direction | " + " | ".join(options.models) + " |")
    print("|---|" + "---|" * len(options.models))
    for index in sorted({row.index for row in rows}):
        numbers = [n for n, row in enumerate(rows) if row.index == index]
        cells = []
        for model in options.models:
            ratios = [value(results, branches, (n, "ours"), model, "fresh")
                      / value(results, branches, (n, "peer"), model, "fresh") for n in numbers]
            cells.append(f"{sum(r <= 1 for r in ratios)}/{len(ratios)}, {geometric_mean(ratios):.2f}")
        print(f"| {inputs.DIRECTIONS[index][0]} | " + " | ".join(cells) + " |")
    return [("simdutf",) + line for line in lines]


def print_short(options, builds, rows, results, branches):
    kinds = [kind for kind, _ in builds]
    short = [n for n, row in enumerate(rows) if row.limit in options.short_limits]
    header = ["text", "direction", "limit", "bytes"]
    for kind in kinds:
        header += [f"{BUILD_LABELS[kind]} insn"] + [f"{BUILD_LABELS[kind]} {m} mca / fresh"
                                                    for m in options.models]
    print("Per call: instructions, then cycles on each model without the term and with it"
          " (fresh).")
    print()
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for number in short:
        row = rows[number]
        cells = [row.text, inputs.DIRECTIONS[row.index][0], str(row.limit), str(row.size)]
        for kind in kinds:
            key = (number, kind)
            cells += [str(results[key][0])] + [
                f"{value(results, branches, key, m, 'mca')} / {value(results, branches, key, m, 'fresh')}"
                for m in options.models]
        print("| " + " | ".join(cells) + " |")
    summary = []
    for other in [kind for kind in kinds if kind != "ours"]:
        lines = verdicts(options, rows, results, branches, other, short)
        print()
        print(f"Calls at or below {BUILD_LABELS[other]}:")
        print()
        print_verdicts(lines, BUILD_LABELS[other])
        summary += [(BUILD_LABELS[other],) + line for line in lines]
    if len(kinds) == 3:
        met = {}
        for model in [None] + options.models:
            for measure in (["-"] if model is None else ["mca", "fresh"]):
                met[(model or "instructions", measure)] = sum(
                    all(value(results, branches, (n, "ours"), model, measure)
                        <= value(results, branches, (n, k), model, measure) for k in kinds[1:])
                    for n in short)
        print()
        print("At or below both: " + ", ".join(f"{m} {x}: {v} of {len(short)}"
                                               for (m, x), v in met.items()))
    ascii_rows = [(n, row) for n, row in enumerate(rows) if ascii_floor(row) is not None]
    if ascii_rows:
        print()
        print("ASCII floor: ours instructions per call against the most allowed")
        print()
        print("| direction | " + " | ".join(f"{l} B (at most {f})" for l, f in
                                            ASCII_FLOOR_BYTES.items())
              + " | 1-4 characters (at most " + ", ".join(map(str, ASCII_FLOOR_CHARACTERS.values()))
              + ") |")
        print("|---|" + "---|" * (len(ASCII_FLOOR_BYTES) + 1))
        met = 0
        for index in sorted({row.index for _, row in ascii_rows}):
            mine = sorted(((row.size, n, row) for n, row in ascii_rows if row.index == index))
            cells = {}
            for size, n, row in mine:
                count = results[(n, "ours")][0]
                met += count <= ascii_floor(row)
                cells[size] = f"{count}" + ("" if count <= ascii_floor(row) else " (over)")
            small = [cells[size] for size, _, _ in mine if size not in ASCII_FLOOR_BYTES]
            print(f"| {inputs.DIRECTIONS[index][0]} | "
                  + " | ".join(cells.get(size, "-") for size in ASCII_FLOOR_BYTES)
                  + " | " + ", ".join(small) + " |")
        print()
        print(f"{met} of {len(ascii_rows)} ASCII calls within the floor"
              " (from UTF-16, 4 characters are the 8-byte call)")
    return summary


def write_results(path, options, builds, rows, results, branches, summary):
    """One line per call and model; a summary file beside it."""
    kinds = [kind for kind, _ in builds]
    path.parent.mkdir(parents=True, exist_ok=True)
    made_by = "# " + " ".join(["bench/count_cycles.py"] + table_arguments(sys.argv[1:]))
    columns = ["text", "direction", "limit", "bytes", "build", "model", "instructions",
               "conditional_branches", "indirect_branches", "mca_cycles", "penalty", "predictor"]
    for size in PREDICTOR_SIZES:
        suffix = "" if size == "default" else f"_{size}"
        columns += [f"mispredicted_{regime}{suffix}" for regime in REGIMES]
        columns += [f"cycles_{regime}{suffix}" for regime in REGIMES]
    lines = [made_by, "\t".join(columns)]
    for number, row in enumerate(rows):
        for kind in kinds:
            key = (number, kind)
            found = branches[key]
            for model in options.models:
                cells = [row.text, inputs.DIRECTIONS[row.index][0], row.limit, row.size,
                         BUILD_LABELS[kind], model, results[key][0], found.conditional,
                         found.indirect_count, results[key][1][model], PENALTY[model],
                         PREDICTORS[model]]
                for size in PREDICTOR_SIZES:
                    cells += [found.mispredicted(model, regime, size) for regime in REGIMES]
                    cells += [value(results, branches, key, model, regime, size)
                              for regime in REGIMES]
                lines.append("\t".join(str(c) for c in cells))
    write_text(path, lines)
    if summary:
        lines = [made_by, "\t".join(["against", "measure", "predictor", "model", "cells",
                                      "at_or_below", "geomean"])]
        lines += ["\t".join(str(c) for c in line[:-1]) + f"\t{line[-1]:.4f}" for line in summary]
        write_text(path.with_name(path.stem + "-summary.tsv"), lines)


def table_arguments(arguments):
    """The command line without what only shapes the output or the run."""
    kept, skip = [], False
    for argument in arguments:
        if skip:
            skip = False
        elif argument in ("-j", "--jobs", "--compare", "--plot", "--json", "--results",
                          "--keep-source", "--where"):
            skip = True
        elif argument not in ("-v", "--verbose") and not argument.startswith("-j"):
            kept.append(argument)
    return kept


def write_text(path, lines):
    """Replaces the file only once the new one is whole."""
    partial = path.with_name(path.name + ".partial")
    partial.write_text("\n".join(lines) + "\n")
    partial.replace(path)
    print(f"count_cycles: wrote {path}", file=sys.stderr)


def compare_branches(rows, branches, path):
    """Our simdutf column's mispredictions per KiB against a peer branch-figures TSV."""
    try:
        lines = [line for line in Path(path).read_text().splitlines() if not line.startswith("#")]
    except OSError as error:
        fail(f"{path}: {error.strerror}")
    header = lines[0].split("\t")
    figures = {tuple(fields[:2]): dict(zip(header, fields))
               for fields in (line.split("\t") for line in lines[1:])}
    print()
    print(f"simdutf mispredictions per KiB against {path} (ours / file):")
    print()
    print("| text | direction | gshare fresh | TAGE fresh | gshare repeated | TAGE repeated |")
    print("|---|---|---|---|---|---|")
    for number, row in enumerate(rows):
        expected = figures.get((row.text, PEER_DIRECTIONS[row.index]))
        if expected is None or (number, "peer") not in branches:
            continue
        found = branches[(number, "peer")]
        cells = []
        for regime, short in (("fresh", "fresh"), ("repeated", "rep")):
            for model, column in (("cortex-a55", "a55"), ("exynos-m5", "m5")):
                ours = found.mispredicted(model, regime) / (row.size / 1024)
                cells.append(f"{ours:.1f} / {float(expected[f'misp_{short}_{column}']):.1f}")
        print(f"| {row.text} | {PEER_DIRECTIONS[row.index]} | " + " | ".join(cells) + " |")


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
    for number, (text, index, limit, _, size, _) in enumerate(rows):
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
            for number, (text, index, _, _, size, _) in enumerate(rows):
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
                        help="fourteen texts over 64 KiB, or five texts cut short and the ASCII"
                             " floor (default 64k)")
    parser.add_argument("--build", default=REPO / "build/aarch64", type=Path,
                        help="aarch64 tree with bench/charset_trace (default build/aarch64)")
    parser.add_argument("--scalar-build", type=Path,
                        help="a tree without the vector paths, for a column of its own"
                             " (default for short: build/aarch64-scalar when it has charset_trace)")
    parser.add_argument("--peer", type=Path, default=os.environ.get("PELKAM_CYCLES_PEER"),
                        help="a simdutf_trace program for the simdutf column"
                             " (default: $PELKAM_CYCLES_PEER, else BUILD/bench/simdutf_trace"
                             " when there)")
    parser.add_argument("--no-peer", action="store_true", help="no simdutf column")
    parser.add_argument("--corpus", default=REPO.parent / "shared/corpus", type=Path)
    parser.add_argument("--texts", nargs="+", metavar="TEXT",
                        help="rows to measure (default: the table's texts)")
    parser.add_argument("--directions", nargs="+", choices=[d[0] for d in inputs.DIRECTIONS],
                        default=[d[0] for d in inputs.DIRECTIONS], metavar="DIRECTION")
    parser.add_argument("--limits", nargs="+", type=int, metavar="BYTES",
                        help="input sizes (default 65536, or 8 16 32 64 256 for short)")
    parser.add_argument("--models", nargs="+", choices=MODELS, default=MODELS)
    parser.add_argument("--compare", type=Path, metavar="FIGURES",
                        help="a peer figures file (../shared/perf/peer-neon-cycles-*.txt, or"
                             " peer-neon-branches-64k.tsv for mispredictions) to check the"
                             " simdutf column against")
    parser.add_argument("--plot", type=Path, metavar="PNG", help="also draw cycles/B per model")
    parser.add_argument("--json", type=Path, metavar="FILE", help="also write the raw counts")
    parser.add_argument("--results", type=Path, metavar="TSV",
                        help="write the table there (default: bench/results/cycles-64k.tsv or"
                             " cycles-short.tsv, only when the whole default table of"
                             " build/aarch64 was measured), and its summary beside it")
    parser.add_argument("--keep-source", type=Path, metavar="DIR",
                        help="write each call's llvm-mca input there, for its other views"
                             " (-timeline, -bottleneck-analysis)")
    parser.add_argument("--moves-as-adds", action="store_true",
                        help="diagnosis only: give llvm-mca each register mov as an add of 0;"
                             " LLVM 16 ties a mov (an orr from the zero register) to the last"
                             " cmp or tst, which writes that register (figures not comparable)")
    parser.add_argument("--where", type=int, metavar="N", default=0,
                        help="also print, per row, the N branches of ours that mispredict most"
                             " (fresh), with the code they are in")
    parser.add_argument("--llvm-nm", default="llvm-nm-16")
    parser.add_argument("--llvm-addr2line", default="llvm-addr2line-16")
    parser.add_argument("-j", "--jobs", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("-v", "--verbose", action="store_true", help="say how long it took")
    parser.add_argument("--qemu", default="qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib",
                        help="the emulator command (default: %(default)s)")
    parser.add_argument("--llvm-mc", default="llvm-mc-16")
    parser.add_argument("--llvm-mca", default="llvm-mca-16")
    options = parser.parse_args()
    print(f"count_cycles: texts from {options.corpus}", file=sys.stderr)

    qemu = options.qemu.split()
    for program in (qemu[0], options.llvm_mc, options.llvm_mca):
        if shutil.which(program) is None:
            fail(f"{program} not found (Debian packages qemu-user, llvm-16)")
    # The default results describe this tree's own build and nothing less.
    whole_table = options.build.resolve() == (REPO / "build/aarch64").resolve() and not (
        options.texts or options.limits or options.no_peer
        or options.models != MODELS
        or options.directions != [d[0] for d in inputs.DIRECTIONS])
    texts = options.texts or (TEXTS_64K if options.table == "64k" else SHORT_TEXTS)
    for text in texts:
        if not (options.corpus / f"{text}.utf8.txt").is_file():
            fail(f"{options.corpus / text}.utf8.txt: no such text")
    limits = options.limits or ([65536] if options.table == "64k" else SHORT_LIMITS)
    options.short_limits = limits
    default_scalar = REPO / "build/aarch64-scalar"
    if (options.table == "short" and not options.scalar_build
            and (default_scalar / "bench/charset_trace").exists()):
        options.scalar_build = default_scalar
    if not options.peer and not options.no_peer:
        default_peer = options.build / "bench/simdutf_trace"
        options.peer = default_peer if default_peer.exists() else None
    if options.no_peer:
        options.peer = None
    whole_table = whole_table and options.peer is not None and (
        options.table == "64k" or options.scalar_build is not None)
    results_file = options.results or (
        REPO / f"bench/results/cycles-{options.table}.tsv" if whole_table else None)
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
        if options.table == "short" and ASCII_TEXT in texts and not options.limits:
            # 1 to 4 characters: the UTF-16 call of 4 is the 8-byte one.
            for kind, extra in (("utf8", [1, 2, 3, 4]), ("utf16", [2, 4, 6])):
                mine = {i for i in directions if inputs.DIRECTIONS[i][3].startswith(kind)}
                rows += row_inputs(options.corpus, [ASCII_TEXT], extra, mine, scratch)
        results, branches = measure(options, builds, rows, tools, qemu)
    finished = time.time()

    print(f"Estimated aarch64 cycles (llvm-mca-16 -iterations=1) of one warm call, and with"
          f" penalty x mispredictions ({', '.join(f'{m} {p}' for m, p in PENALTY.items())});"
          f" {finished - started:.0f} s with -j {options.jobs}.")
    print()
    if options.table == "64k":
        summary = print_64k(options, builds, rows, results, branches)
    else:
        summary = print_short(options, builds, rows, results, branches)
    if options.where:
        print_where(options, rows, branches)
    if results_file:
        write_results(results_file, options, builds, rows, results, branches, summary)
    if options.compare and options.compare.suffix == ".tsv":
        compare_branches(rows, branches, options.compare)
    elif options.compare:
        compare_with_figures(options, rows, results, options.compare)
    kinds = [kind for kind, _ in builds]
    if options.plot:
        plot(options, rows, results, kinds, options.plot)
    if options.json:
        records = []
        for number, (text, index, limit, _, size, _) in enumerate(rows):
            for kind in kinds:
                instructions, cycles = results[(number, kind)]
                records.append({"text": text, "direction": inputs.DIRECTIONS[index][0],
                                "limit": limit, "bytes": size, "build": BUILD_LABELS[kind],
                                "instructions": instructions, "cycles": cycles})
        options.json.write_text(json.dumps(records, indent=1) + "\n")


if __name__ == "__main__":
    main()
