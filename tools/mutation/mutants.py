# SPDX-License-Identifier: MIT
"""Mutant generation for the conversion core, its vector blocks and the
mark logic.

A mutant is one small change at one place in one file: a comparison, a
constant, a logical, arithmetic or shift operator, a branch condition, a stop
result or a deleted statement; in vector code also an intrinsic swapped for
its mirror (compare-less for compare-greater, unpack-low for unpack-high,
saturating for wrapping arithmetic, min for max, and for or...), the operands
of a non-commutative intrinsic swapped, or two neighbouring lanes of a
constant lane list swapped; the block algorithms, written over a layer V,
get the same mirrors on the layer's calls (V::Below8 for V::AtLeast8, ...).
The fault and length tables that the blocks build at compile time get one
mutant per cell (table-cell): each bit of a fault table's cell flipped, each
length table's cell one more, by a lambda that changes the built table.
Comments and preprocessor lines are never mutated.

A profile names the files (globs, so new or renamed files are picked up)
and which code of them its build compiles: the scalar profile takes the
code outside the vector #if branches, the vector profiles the code inside
them and every line of the files under core/simd/ and core/blocks/ and of
the headers only the vector paths use (core/short_text.h).
"""

from __future__ import annotations

import collections
import dataclasses
import glob
import os
import random
import re

@dataclasses.dataclass(frozen=True)
class Profile:
    files: tuple[str, ...]  # globs relative to the repository
    vector: bool  # the vector branches, core/simd/ and core/blocks/, or everything else
    skip: tuple[str, ...] = ()  # files of those globs that the profile's build never compiles


_SHARED = ("core/blocks/*.h", "core/simd/base.h", "core/simd/views.h", "core/simd/isa.h", "core/*.h")
# Headers whose code only the vector paths call, though every build includes
# them: taken whole by the vector profiles, left out of the scalar one.
_VECTOR_ONLY = ("core/short_text.h",)

PROFILES = {
    # The routine headers are taken whole, so that a routine split or
    # renamed by later work is still covered.
    "scalar": Profile(("core/*.h", "plugins/utf_16/plugin.cpp"), vector=False, skip=_VECTOR_ONLY),
    # Each instruction set's layer with what both run: the block algorithms
    # written once over the layer, the tables, the views, the choice of the
    # layer, and the glue in core/*.h that runs the blocks.
    "sse": Profile(("core/simd/sse.h", *_SHARED), vector=True),
    "neon": Profile(("core/simd/neon.h", *_SHARED), vector=True),
}


def profile_files(root: str, profile: Profile) -> list[str]:
    found: list[str] = []
    for pattern in profile.files:
        for path in sorted(glob.glob(os.path.join(root, pattern))):
            rel = os.path.relpath(path, root)
            if rel not in found and rel not in profile.skip:
                found.append(rel)
    return found


@dataclasses.dataclass(frozen=True)
class Mutant:
    file: str
    line: int  # 1-based
    column: int  # 1-based, of the changed text
    operator: str
    original: str
    replacement: str
    source_line: str  # the line before the change, stripped
    cell: str = ""  # table-cell: "length[17]", "prevHigh[3] bit 2"

    @property
    def key(self) -> str:
        """Stable across edits elsewhere in the file: names the line by its text."""
        return f"{self.file}|{self.source_line}|{self.column}|{self.original}->{self.replacement}"

    def apply(self, text: str) -> str:
        lines = text.split("\n")
        line = lines[self.line - 1]
        start = self.column - 1
        assert line[start : start + len(self.original)] == self.original, self
        lines[self.line - 1] = line[:start] + self.replacement + line[start + len(self.original) :]
        return "\n".join(lines)


def _code_part(line: str) -> str:
    """The line with its // comment blanked out (no string literals here)."""
    cut = line.find("//")
    return line if cut < 0 else line[:cut] + " " * (len(line) - cut)


def _line_regions(lines: list[str]) -> list[str]:
    """"directive" for preprocessor lines, "vector" for lines that only a
    vector build compiles, "scalar" for the others: every PELKAM_CHARSET_
    macro tested by #if or #elif stems from the vector option, so such a
    branch is vector code and a later #else is what the scalar build
    compiles. Code in a vector branch that a build for the other
    instruction set leaves out is only #include and #define lines here."""
    regions = []
    stack: list[list[bool]] = []  # per open #if: [this branch is vector, one was vector]
    for line in lines:
        s = line.strip()
        if s.startswith("#"):
            directive = s[1:].strip()
            word = directive.split(" ", 1)[0]
            vector = "PELKAM_CHARSET_" in directive and "!" not in directive
            if word in ("ifdef", "ifndef"):
                stack.append([False, False])
            elif word == "if":
                stack.append([vector, vector])
            elif word == "elif" and stack:
                stack[-1] = [vector, stack[-1][1] or vector]
            elif word == "else" and stack:
                # The #else of a vector test is the scalar build's branch.
                stack[-1] = [False, stack[-1][1]]
            elif word == "endif" and stack:
                stack.pop()
            regions.append("directive")
            continue
        regions.append("vector" if any(v for v, _ in stack) else "scalar")
    return regions


_RELATIONAL = {
    "<": ["<=", ">="],
    "<=": ["<", ">"],
    ">": [">=", "<="],
    ">=": [">", "<"],
    "==": ["!="],
    "!=": ["=="],
}
_REL_RE = re.compile(r"(?<= )(<=|>=|==|!=|<|>)(?= )")
_LOGICAL_RE = re.compile(r"(?<= )(&&|\|\|)(?= )")
_ARITH_RE = re.compile(r"(?<= )([+-])(?= )")
_NUMBER_RE = re.compile(r"(?<![\w.])(0[xX][0-9A-Fa-f]+|\d+)([uU]?)(?![\w.])")
_RESULT_RE = re.compile(r"\b(kNeedMore|kInvalid|Pelkam_Charset_NeedMore|Pelkam_Charset_Invalid)\b")
_SWAP = {
    "kNeedMore": "kInvalid",
    "kInvalid": "kNeedMore",
    "Pelkam_Charset_NeedMore": "Pelkam_Charset_Invalid",
    "Pelkam_Charset_Invalid": "Pelkam_Charset_NeedMore",
}
_IF_RE = re.compile(r"\bif \(")
_COMPOUND_RE = re.compile(r"(?<= )([+-])=(?= )")
_SHIFT_RE = re.compile(r"(?<= )(<<|>>)(?= )")
# Statements that do something but declare and return nothing: assignments,
# stores and calls. Deleting one shows whether a check notices it missing.
_DECLARATION = re.compile(
    r"^(return|const |auto |unsigned |int|uint|size_t |bool |case |default|break|using |"
    r"namespace|template|static|inline|struct|class|enum|public|private|protected)"
    r"|^(const )?[\w:<>]+[*&]*\s+[*&]*\w+(\s*=.*|\(.*\))?;$")


# Intrinsics swapped for their mirror, by operator: (pattern, replacement)
# on the name. Most of these compile for the same types; those that do not
# are refused by the compiler and not scored.
_INTRINSIC_SWAPS: dict[str, list[tuple[re.Pattern, str]]] = {
    "compare": [
        (re.compile(r"\b_mm_cmpgt_(epi\d+)\b"), r"_mm_cmplt_\1"),
        (re.compile(r"\b_mm_cmplt_(epi\d+)\b"), r"_mm_cmpgt_\1"),
        (re.compile(r"\bvcgt(q?)_(\w+)\b"), r"vclt\1_\2"),
        (re.compile(r"\bvclt(q?)_(\w+)\b"), r"vcgt\1_\2"),
        (re.compile(r"\bvcge(q?)_(\w+)\b"), r"vcle\1_\2"),
        (re.compile(r"\bvcle(q?)_(\w+)\b"), r"vcge\1_\2"),
        # Strict for non-strict and back.
        (re.compile(r"\bvcgt(q?)_(\w+)\b"), r"vcge\1_\2"),
        (re.compile(r"\bvcge(q?)_(\w+)\b"), r"vcgt\1_\2"),
        (re.compile(r"\bvclt(q?)_(\w+)\b"), r"vcle\1_\2"),
        (re.compile(r"\bvcle(q?)_(\w+)\b"), r"vclt\1_\2"),
    ],
    "unpack": [
        (re.compile(r"\b_mm_unpacklo_(\w+)\b"), r"_mm_unpackhi_\1"),
        (re.compile(r"\b_mm_unpackhi_(\w+)\b"), r"_mm_unpacklo_\1"),
        (re.compile(r"\bvzip1(q?)_(\w+)\b"), r"vzip2\1_\2"),
        (re.compile(r"\bvzip2(q?)_(\w+)\b"), r"vzip1\1_\2"),
        (re.compile(r"\bvuzp1(q?)_(\w+)\b"), r"vuzp2\1_\2"),
        (re.compile(r"\bvuzp2(q?)_(\w+)\b"), r"vuzp1\1_\2"),
        (re.compile(r"\bvget_low_(\w+)\b"), r"vget_high_\1"),
        (re.compile(r"\bvget_high_(\w+)\b"), r"vget_low_\1"),
    ],
    "saturate": [
        (re.compile(r"\b_mm_add_epi(8|16)\b"), r"_mm_adds_epu\1"),
        (re.compile(r"\b_mm_sub_epi(8|16)\b"), r"_mm_subs_epu\1"),
        (re.compile(r"\b_mm_adds_epu(8|16)\b"), r"_mm_add_epi\1"),
        (re.compile(r"\b_mm_subs_epu(8|16)\b"), r"_mm_sub_epi\1"),
        (re.compile(r"\bv(add|sub)(q?)_([us]\d+)\b"), r"vq\1\2_\3"),
        (re.compile(r"\bvq(add|sub)(q?)_([us]\d+)\b"), r"v\1\2_\3"),
        (re.compile(r"\bvmovn_([us]\d+)\b"), r"vqmovn_\1"),
        (re.compile(r"\b_mm_packus_epi16\b"), r"_mm_packs_epi16"),
        (re.compile(r"\b_mm_packs_epi16\b"), r"_mm_packus_epi16"),
    ],
    "min-max": [
        (re.compile(r"\b_mm_min_(ep[iu]\d+)\b"), r"_mm_max_\1"),
        (re.compile(r"\b_mm_max_(ep[iu]\d+)\b"), r"_mm_min_\1"),
        (re.compile(r"\bvmin(v?q?)_(\w+)\b"), r"vmax\1_\2"),
        (re.compile(r"\bvmax(v?q?)_(\w+)\b"), r"vmin\1_\2"),
    ],
    "bitwise": [
        (re.compile(r"\b_mm_and_si128\b"), r"_mm_or_si128"),
        (re.compile(r"\b_mm_or_si128\b"), r"_mm_and_si128"),
        (re.compile(r"\b_mm_andnot_si128\b"), r"_mm_and_si128"),
        (re.compile(r"\b_mm_xor_si128\b"), r"_mm_or_si128"),
        (re.compile(r"\b_mm_testz_si128\b"), r"_mm_testc_si128"),
        (re.compile(r"\b_mm_testc_si128\b"), r"_mm_testz_si128"),
        (re.compile(r"\bvand(q?)_(\w+)\b"), r"vorr\1_\2"),
        (re.compile(r"\bvorr(q?)_(\w+)\b"), r"vand\1_\2"),
        (re.compile(r"\bvbic(q?)_(\w+)\b"), r"vand\1_\2"),
        (re.compile(r"\bveor(q?)_(\w+)\b"), r"vorr\1_\2"),
    ],
    "shift": [
        (re.compile(r"\b_mm_srli_(epi\d+|si128)\b"), r"_mm_slli_\1"),
        (re.compile(r"\b_mm_slli_(epi\d+|si128)\b"), r"_mm_srli_\1"),
        (re.compile(r"\bvshr(q?)_n_(\w+)\b"), r"vshl\1_n_\2"),
        (re.compile(r"\bvshl(q?)_n_(\w+)\b"), r"vshr\1_n_\2"),
        (re.compile(r"\bvsli(q?)_n_(\w+)\b"), r"vsri\1_n_\2"),
    ],
}

# The same mirrors one level up, on the calls of the vector layer in the
# block algorithms (V::Below8, V::template Insert16<8>, ...), which hold no
# intrinsic of their own.
_PRIMITIVE = r"(?:(?<=\bV::)|(?<=\bV::template ))"
_PRIMITIVE_SWAPS: dict[str, list[tuple[re.Pattern, str]]] = {
    "compare": [
        (re.compile(_PRIMITIVE + r"Below(8|16)\b"), r"AtLeast\1"),
        (re.compile(_PRIMITIVE + r"AtLeast(8|16)\b"), r"Below\1"),
        (re.compile(_PRIMITIVE + r"AtMost16\b"), r"Below16"),
    ],
    "unpack": [
        (re.compile(_PRIMITIVE + r"InterleaveLow8\b"), r"InterleaveHigh8"),
        (re.compile(_PRIMITIVE + r"InterleaveHigh8\b"), r"InterleaveLow8"),
        (re.compile(_PRIMITIVE + r"StoreLow8\b"), r"StoreHigh8"),
        (re.compile(_PRIMITIVE + r"StoreHigh8\b"), r"StoreLow8"),
        (re.compile(_PRIMITIVE + r"Narrow16\b"), r"NarrowHigh16"),
        (re.compile(_PRIMITIVE + r"NarrowHigh16\b"), r"Narrow16"),
    ],
    "saturate": [
        (re.compile(_PRIMITIVE + r"Add(8|16|32)\b"), r"Sub\1"),
        (re.compile(_PRIMITIVE + r"Sub(8|16|32)\b"), r"Add\1"),
    ],
    "bitwise": [
        (re.compile(_PRIMITIVE + r"And\b"), r"Or"),
        (re.compile(_PRIMITIVE + r"Or\b"), r"And"),
        (re.compile(_PRIMITIVE + r"AndNot\b"), r"And"),
        (re.compile(_PRIMITIVE + r"Xor\b"), r"Or"),
    ],
    "shift": [
        (re.compile(_PRIMITIVE + r"ShiftRight32\b"), r"ShiftLeft32"),
        (re.compile(_PRIMITIVE + r"ShiftLeft32\b"), r"ShiftRight32"),
    ],
}

# Intrinsics whose first two operands (for vbslq the two it selects from)
# do not commute.
_NON_COMMUTATIVE = re.compile(
    r"\b(_mm_(unpack(lo|hi)|alignr|blendv|packus|packs|andnot|subs?|cmpgt|cmplt|shuffle|testc)_\w+"
    r"|v(q?sub|cgt|clt|cge|cle|zip[12]|uzp[12]?|bic|ext|sli|padd|bsl)q?_(n_)?[usp]\d+)\(")
_TABLE_ROW_RE = re.compile(r"^\s*PELKAM_SSE_BINARY\(\w+, \w+, (\w+)\)")
# Calls of the layer whose first two operands (for Select and Blend the two
# they select from, for StoreInterleaved the two it stores) do not commute.
_NON_COMMUTATIVE_PRIMITIVE = re.compile(
    _PRIMITIVE + r"(Sub(8|16|32)|AndNot|Select|Blend|Behind<\d+>|Interleave(Low|High)8|Narrow(High)?16"
    r"|Lookup(16|32)|Insert(8|16|32)<\d+>|OrShifted16<\d+>|StoreInterleaved|TwoPlanes)\(")
# A lane list: four or more comma-separated literals in a row.
_LITERAL = r"-?(?:0[xX][0-9A-Fa-f]+|\d+)"
_LANE_LIST_RE = re.compile(rf"(?<![\w.])({_LITERAL})(?:,\s*{_LITERAL}){{3,}}(?![\w.])")
_LANE_RE = re.compile(_LITERAL)


def _call_arguments(code: str, open_at: int) -> list[tuple[int, int]] | None:
    """The (start, end) of each argument of the call whose ( is at open_at,
    spaces trimmed; None when the call spans lines."""
    args = []
    depth = 0
    start = open_at + 1
    for k in range(open_at, len(code)):
        ch = code[k]
        if ch in "({[":
            depth += 1
        elif ch in ")}]":
            depth -= 1
            if depth == 0:
                args.append((start, k))
                break
        elif ch == "," and depth == 1:
            args.append((start, k))
            start = k + 1
    else:
        return None
    trimmed = []
    for a, b in args:
        while a < b and code[a] == " ":
            a += 1
        while b > a and code[b - 1] == " ":
            b -= 1
        trimmed.append((a, b))
    return trimmed


def _intrinsic_mutants(code: str, add) -> None:
    for op, swaps in _INTRINSIC_SWAPS.items():
        for pattern, replacement in swaps:
            for m in pattern.finditer(code):
                add(op, m.start(), m.group(0), m.expand(replacement))
    for op, swaps in _PRIMITIVE_SWAPS.items():
        for pattern, replacement in swaps:
            for m in pattern.finditer(code):
                add(op, m.start(), m.group(0), m.expand(replacement))
    # A table row PELKAM_SSE_BINARY(name, instruction) calls instruction(a,
    # b); a lambda in its place calls it with the operands the other way.
    for m in _TABLE_ROW_RE.finditer(code):
        if _NON_COMMUTATIVE.match(m.group(1) + "("):
            add("operand-swap", m.start(1), m.group(1),
                f"[](__m128i x, __m128i y) {{ return {m.group(1)}(y, x); }}")
    for m in _NON_COMMUTATIVE.finditer(code):
        args = _call_arguments(code, m.end() - 1)
        if args is None:
            continue
        first = 1 if m.group(1).startswith("vbsl") else 0
        _swap_operands(code, args, first, add)
    for m in _NON_COMMUTATIVE_PRIMITIVE.finditer(code):
        args = _call_arguments(code, m.end() - 1)
        if args is None:
            continue
        first = 1 if m.group(1).startswith(("Select", "Blend", "StoreInterleaved")) else 0
        _swap_operands(code, args, first, add)
    for m in _LANE_LIST_RE.finditer(code):
        lanes = list(_LANE_RE.finditer(code, m.start(), m.end()))
        for x, y in zip(lanes, lanes[1:]):
            if int(x.group(0), 0) != int(y.group(0), 0):
                add("lane-swap", x.start(), code[x.start():y.end()],
                    y.group(0) + code[x.end():y.start()] + x.group(0))


def _swap_operands(code: str, args, first: int, add) -> None:
    if len(args) >= first + 2:
        (a0, a1), (b0, b1) = args[first], args[first + 1]
        left, between, right = code[a0:a1], code[a1:b0], code[b0:b1]
        if left != right:
            add("operand-swap", a0, code[a0:b1], right + between + left)


def _matching_paren(code: str, open_at: int) -> int | None:
    depth = 0
    for k in range(open_at, len(code)):
        depth += {"(": 1, ")": -1}.get(code[k], 0)
        if depth == 0:
            return k
    return None  # condition spans lines: not mutated as a whole


def _number_text(value: int, like: str, suffix: str) -> str:
    text = hex(value).upper().replace("0X", "0x") if like.lower().startswith("0x") else str(value)
    return text + suffix


def _line_mutants(file: str, number: int, line: str, previous: str) -> list[Mutant]:
    code = _code_part(line)
    stripped = line.strip()
    found: list[Mutant] = []

    def add(op: str, col0: int, original: str, replacement: str) -> None:
        found.append(Mutant(file, number, col0 + 1, op, original, replacement, stripped))

    if stripped.startswith(("namespace", "using", "template", "}", "enum", "struct", "class")):
        return found
    for m in _REL_RE.finditer(code):
        for r in _RELATIONAL[m.group(1)]:
            add("relational", m.start(), m.group(1), r)
    for m in _LOGICAL_RE.finditer(code):
        add("logical", m.start(), m.group(1), "||" if m.group(1) == "&&" else "&&")
    for m in _ARITH_RE.finditer(code):
        add("arithmetic", m.start(), m.group(1), "-" if m.group(1) == "+" else "+")
    for m in _NUMBER_RE.finditer(code):
        text, suffix = m.group(1), m.group(2)
        value = int(text, 0)
        for v in sorted({value + 1, value - 1, 0} - {value}):
            if v >= 0:
                add("constant", m.start(), m.group(0), _number_text(v, text, suffix))
    for m in _RESULT_RE.finditer(code):
        if code[m.end():].startswith(" ="):
            continue  # the name being defined, not a use
        add("result", m.start(), m.group(1), _SWAP[m.group(1)])
    for m in _COMPOUND_RE.finditer(code):
        add("arithmetic", m.start(), m.group(0), ("-" if m.group(1) == "+" else "+") + "=")
    for m in _SHIFT_RE.finditer(code):
        add("shift", m.start(), m.group(1), ">>" if m.group(1) == "<<" else "<<")
    statement = code.strip()
    whole = previous.rstrip().endswith((";", "{", "}", ":")) or not previous.strip()
    if (whole and statement.endswith(";") and "{" not in statement and "}" not in statement
            and not _DECLARATION.match(statement)):
        add("statement-delete", code.index(statement), statement, "{}")
    _intrinsic_mutants(code, add)
    for m in _IF_RE.finditer(code):
        open_at = m.end() - 1
        close = _matching_paren(code, open_at)
        if close is None:
            continue
        condition = code[open_at : close + 1]
        add("branch-negate", open_at, condition, f"(!{condition})")
        add("branch-remove", open_at, condition, "(false)")
    return found


@dataclasses.dataclass(frozen=True)
class CellTable:
    """A table built at compile time by `generator` into a `kind` whose
    byte arrays `fields` (name, cells) are the cells mutated: each bit of a
    cell flipped ("bits", for tables of flags), or a cell made one more
    ("plus-one", for lengths, counts and offsets)."""
    file: str
    generator: str  # the call as written in the table's definition
    kind: str
    fields: tuple[tuple[str, int], ...]
    change: str


# The blocks' fault and length tables. Their shuffles are not here: a
# shuffle's cell moves a byte the length tables and the sweeps already
# place, and the lane-swap and constant operators reach the lane lists.
CELL_TABLES = (
    CellTable("core/blocks/utf8_to_utf16_tables.h", "MakeUtf8FaultNibbles()", "Utf8FaultNibbles",
              (("prevHigh", 16), ("prevLow", 16), ("high", 16)), "bits"),
    CellTable("core/blocks/utf8_to_utf16_tables.h", "MakeUtf16GatherBytes()", "Utf16GatherBytes",
              (("count", 256),), "plus-one"),
    CellTable("core/blocks/utf16_to_utf8_tables.h", "MakeTwoByteLengths()", "TwoByteLengths",
              (("length", 256),), "plus-one"),
    CellTable("core/blocks/utf16_to_utf8_tables.h", "MakePairTable(V::kLookup32Bias)", "PairTable",
              (("length", 256), ("units", 256)), "plus-one"),
    CellTable("core/blocks/utf16_to_utf8_tables.h", "MakeBmpQuarterTable(V::kLookup32Bias)",
              "BmpQuarterTable", (("length", 256), ("middle", 256)), "plus-one"),
)


def _cell_mutants(file: str, number: int, line: str) -> list[Mutant]:
    """table-cell mutants of a table's definition `= Generator(...);`."""
    found: list[Mutant] = []
    code = _code_part(line)
    for table in CELL_TABLES:
        if table.file != file:
            continue
        at = code.find("= " + table.generator + ";")
        if at < 0:
            continue
        at += 2
        for field, cells in table.fields:
            for index in range(cells):
                cell = f"t.{field}[{index}]"
                changes = ([(f"{field}[{index}] bit {bit}", f"{cell} ^ {1 << bit:#04x}")
                            for bit in range(8)] if table.change == "bits"
                           else [(f"{field}[{index}]", f"{cell} + 1")])
                for name, value in changes:
                    replacement = (f"[] {{ {table.kind} t = {table.generator}; "
                                   f"{cell} = static_cast<uint8_t>({value}); return t; }}()")
                    found.append(Mutant(file, number, at + 1, "table-cell", table.generator,
                                        replacement, line.strip(), name))
    return found


def generate(root: str, profile: str = "scalar") -> list[Mutant]:
    chosen = PROFILES[profile]
    region = "vector" if chosen.vector else "scalar"
    mutants: list[Mutant] = []
    for file in profile_files(root, chosen):
        with open(f"{root}/{file}", encoding="utf-8") as f:
            lines = f.read().split("\n")
        regions = _line_regions(lines)
        whole = chosen.vector and (file.startswith(("core/simd/", "core/blocks/"))
                                   or file in _VECTOR_ONLY)
        previous = ""
        for i, line in enumerate(lines):
            wanted = regions[i] != "directive" and (whole or regions[i] == region)
            if wanted and not line.lstrip().startswith("//"):
                mutants.extend(_line_mutants(file, i + 1, line, previous))
                mutants.extend(_cell_mutants(file, i + 1, line))
            code = _code_part(line)
            if code.strip():
                previous = code
    return mutants


def sample(mutants: list[Mutant], count: int, seed: int) -> list[Mutant]:
    """`count` mutants drawn evenly over every (file, operator) group: round
    after round, one more from each group that has any left, in an order
    shuffled by `seed`. All of them when count is 0 or not smaller."""
    if count <= 0 or count >= len(mutants):
        return list(mutants)
    rng = random.Random(seed)
    groups: dict[tuple[str, str], list[Mutant]] = collections.defaultdict(list)
    for m in mutants:
        groups[(m.file, m.operator)].append(m)
    for members in groups.values():
        rng.shuffle(members)
    order = sorted(groups)
    rng.shuffle(order)
    taken: list[Mutant] = []
    depth = 0
    while len(taken) < count:
        for key in order:
            if depth < len(groups[key]) and len(taken) < count:
                taken.append(groups[key][depth])
        depth += 1
    # Back in file order, so that a worker's neighbouring mutants share files.
    position = {id(m): n for n, m in enumerate(mutants)}
    return sorted(taken, key=lambda m: position[id(m)])
