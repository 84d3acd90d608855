#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus: fuzz/corpus/<target>/<seed>, a handful of small
texts per fuzz target that reach each kind of character, each way of being
ill-formed and the long runs of the vector paths. The differential targets
read three header bytes first (output room, input split, alignment); the
texts take the headers in turn. Rerun after changing a seed; the fuzzers grow
their own corpora elsewhere."""

import pathlib
import shutil

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"

SAMPLE = "A\u00e9\u20ac\U0001F600\uffff\ufeff z"
LONG_ASCII = "The quick brown fox jumps over the lazy dog, " * 2


def utf16(text, order):
    return text.encode("utf-16-be" if order == "be" else "utf-16-le", "surrogatepass")


def utf16_seeds(order):
    u = lambda text: utf16(text, order)
    unit = lambda value: value.to_bytes(2, "big" if order == "be" else "little")
    return {
        "ascii": u("Hello, world"),
        "mixed": u(SAMPLE),
        "lone_high_at_end": u("ab") + unit(0xD83D),
        "lone_low": u("ab") + unit(0xDE00) + u("c"),
        "high_then_ascii": unit(0xD83D) + u("x"),
        "reversed_pair": unit(0xDE00) + unit(0xD83D),
        "odd_length": u("abc") + b"\x00",
        "long_run": u(LONG_ASCII[:40] + "\u00e9" + LONG_ASCII[:30] + "\U0001F600" + "x" * 9),
    }


def utf8_seeds():
    return {
        "ascii": b"Hello, world",
        "mixed": SAMPLE.encode(),
        "overlong": b"a\xc0\x80b\xe0\x80\x80",
        "surrogate": b"a\xed\xa0\x80",
        "beyond_max": b"\xf4\x90\x80\x80",
        "cut_at_end": b"ab\xf0\x9f\x98",
        "stray_continuation": b"ab\x80cd",
        "not_a_lead": b"\xf8\x88\x80\x80\x80",
        "mark_first": "\ufeffabc".encode(),
        "long_run": (LONG_ASCII[:33] + "\u00e9" + LONG_ASCII[:40] + "\u20ac\U0001F600").encode(),
    }


def mark_seeds():
    seeds = {f"le_{name}": data for name, data in utf16_seeds("le").items()}
    seeds.update({
        "be_marked": b"\xfe\xff" + utf16(SAMPLE, "be"),
        "le_marked": b"\xff\xfe" + utf16(SAMPLE, "le"),
        "mark_only": b"\xfe\xff",
        "mark_half_unit": b"\xfe\xff\x00",
        "mark_lone_high": b"\xfe\xff\xd8\x3d",
        "mark_lone_low": b"\xff\xfe\x00\xdc",
        "two_marks": b"\xfe\xff\xfe\xff\x00\x41",
    })
    return seeds


# (room, split, alignment): ample room in one piece; a tight room split in
# the middle; block-sized room, split late, misaligned.
HEADERS = [b"\xff\x80\x00", b"\x05\x80\x31", b"\x81\xc0\x7f"]


def write(target, seeds, headers):
    folder = ROOT / target
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for index, (name, data) in enumerate(seeds.items()):
        (folder / name).write_bytes(headers[index % len(headers)] + data)


def main():
    write("fuzz_utf16be_to_utf8", utf16_seeds("be"), HEADERS)
    write("fuzz_utf16le_to_utf8", utf16_seeds("le"), HEADERS)
    write("fuzz_utf16_to_utf8", mark_seeds(), HEADERS)
    for target in ("fuzz_utf8_to_utf16be", "fuzz_utf8_to_utf16le", "fuzz_utf8_to_utf16"):
        write(target, utf8_seeds(), HEADERS)
    round_trip = {f"utf8_{name}": data for name, data in utf8_seeds().items()}
    round_trip.update({f"utf16_{name}": data for name, data in mark_seeds().items()})
    write("fuzz_round_trip", round_trip, [b""])


if __name__ == "__main__":
    main()
