#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the generated texts that tests and benchmarks use when no corpus is given.

    tools/make_texts.py DIR [--bytes N]

For each text NAME, DIR/NAME.utf8.txt and DIR/NAME.utf16.txt (FF FE, then the
text little-endian), the layout of a corpus folder. The texts are made of
random words of one script (or of all of them), from a fixed seed per text and
a generator of our own, so every machine and every Python writes the same
bytes. The "-markup" texts put ASCII markup between the words, as a web page
or a wiki article does, so that blocks of different kinds alternate. Nothing
in DIR but these files is touched; a file already holding the same bytes is
left alone.
"""

import argparse
import os
import sys
import tempfile
from pathlib import Path

MASK64 = (1 << 64) - 1


class SplitMix64:
    """A fixed, well-known generator, so the texts do not depend on Python's."""

    def __init__(self, seed):
        self.state = seed & MASK64

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n

    def pick(self, items):
        return items[self.below(len(items))]


def span(first, last):
    return [chr(c) for c in range(first, last + 1)]


# Letters of each script; a word is 1 to `longest` of them (CJK: no spaces).
LATIN_PLAIN = span(0x61, 0x7A)
LATIN_ACCENTED = list("àáâãäåæçèéêëìíîïñòóôõöøùúûüýÿßœšžčřěőűłńśźżğışţăđơư")
SCRIPTS = {
    "latin": (LATIN_PLAIN * 5 + LATIN_ACCENTED, 9, " "),
    "cyrillic": (span(0x430, 0x44F) + list("ёєіїў"), 9, " "),
    "greek": (span(0x3B1, 0x3C9) + list("άέήίόύώϊϋ"), 9, " "),
    "arabic": (span(0x627, 0x64A) + list("\u064e\u064f\u0650"), 7, " "),
    "hebrew": (span(0x5D0, 0x5EA), 6, " "),
    # Consonants, then now and then a vowel sign or the virama: 3-byte text
    # whose characters come in clusters.
    "devanagari": (span(0x915, 0x939) * 2 + span(0x93E, 0x94C) + ["\u094d", "\u0902"], 6, " "),
    "thai": (span(0xE01, 0xE2E) * 2 + span(0xE30, 0xE39) + span(0xE40, 0xE44), 8, ""),
    "cjk": (span(0x4E00, 0x9FA5), 4, ""),
    "hangul": ([chr(0xAC00 + i * 37) for i in range(300)], 4, " "),
    "emoji": (span(0x1F600, 0x1F64F) + span(0x1F300, 0x1F320) + span(0x1F680, 0x1F6C5)
              + [chr(0x20000 + i * 97) for i in range(64)], 3, " "),
}
PUNCTUATION = {"cjk": "\u3002", "thai": " ", "arabic": "\u060c", "hebrew": ".", "devanagari": "\u0964"}
MARKUP = ["<p>", "</p>", "<a href=\"/wiki/{n}\">", "</a>", "[[", "]]", "{{cite|{n}}}", "(", ")",
          "<b>", "</b>", "{n}", "{n}.{n}", "&nbsp;", "\n", ", ", "; ", "<br/>", "<li>", " - "]


def word(random, letters, longest):
    return "".join(random.pick(letters) for _ in range(1 + random.below(longest)))


def script_text(random, script, size, markup):
    letters, longest, gap = SCRIPTS[script]
    parts, length = [], 0
    while length < size:
        if markup and random.below(3) == 0:
            piece = random.pick(MARKUP).replace("{n}", str(random.below(10000)))
        else:
            piece = word(random, letters, longest)
            if random.below(12) == 0:
                piece += PUNCTUATION.get(script, ".")
        piece += gap
        parts.append(piece)
        length += len(piece.encode("utf-8"))
    return "".join(parts)


def texts(size):
    """{name: text}: one of each script, plain and among markup, and all mixed."""
    made = {"ascii": None}
    seed = 0x5EED
    random = SplitMix64(seed)
    plain = []
    length = 0
    while length < size:
        piece = word(random, LATIN_PLAIN, 9) + random.pick([" ", " ", " ", ", ", ".\n"])
        plain.append(piece)
        length += len(piece)
    made["ascii"] = "".join(plain)
    for index, script in enumerate(SCRIPTS):
        made[script] = script_text(SplitMix64(seed + 1 + index), script, size, markup=False)
        made[f"{script}-markup"] = script_text(SplitMix64(seed + 101 + index), script, size,
                                               markup=True)
    random = SplitMix64(seed + 1000)
    mixed, length = [], 0
    while length < size:
        piece = script_text(random, random.pick(list(SCRIPTS)), 64, markup=True)
        mixed.append(piece)
        length += len(piece.encode("utf-8"))
    made["all-scripts"] = "".join(mixed)
    return made


def cut(text, size):
    """The text cut back to at most `size` UTF-8 bytes, at a whole character."""
    data = text.encode("utf-8")[:size]
    return data.decode("utf-8", errors="ignore")


def write_if_changed(path, data):
    try:
        if path.read_bytes() == data:
            return False
    except FileNotFoundError:
        pass
    fd, temporary = tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.")
    try:
        with os.fdopen(fd, "wb") as file:
            file.write(data)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("dir", type=Path)
    parser.add_argument("--bytes", type=int, default=8192,
                        help="UTF-8 size of each text, at most (default 8192)")
    options = parser.parse_args()
    if options.bytes < 16:
        parser.error("--bytes must be at least 16")
    try:
        options.dir.mkdir(parents=True, exist_ok=True)
        for name, text in texts(options.bytes).items():
            text = cut(text, options.bytes)
            write_if_changed(options.dir / f"{name}.utf8.txt", text.encode("utf-8"))
            write_if_changed(options.dir / f"{name}.utf16.txt",
                             b"\xff\xfe" + text.encode("utf-16-le"))
    except OSError as error:
        print(f"make_texts: {error.filename}: {error.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
