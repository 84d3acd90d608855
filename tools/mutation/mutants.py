"""Mutant generation for the scalar conversion core and the mark logic.

A mutant is one small change at one place in one file: a comparison, a
constant, a logical, arithmetic or shift operator, a branch condition, a stop
result or a deleted statement. Only code that the scalar build compiles is
mutated: never comments, preprocessor lines or code under a vector #if.
"""

from __future__ import annotations

import dataclasses
import re

# All the code of each file that the scalar build compiles. The routine
# headers are taken whole, so that a routine split or renamed by later work
# is still covered; their vector branches compile away in the scalar build
# and are left alone.
TARGETS = [
    "core/utf16_to_utf8.h",
    "core/utf8_to_utf16.h",
    "core/unicode.h",
    "core/byte_order.h",
    "core/cursors.h",
    "plugins/utf_16/plugin.cpp",
]


@dataclasses.dataclass(frozen=True)
class Mutant:
    file: str
    line: int  # 1-based
    column: int  # 1-based, of the changed text
    operator: str
    original: str
    replacement: str
    source_line: str  # the line before the change, stripped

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


def _compiled_lines(lines: list[str]) -> list[bool]:
    """False for preprocessor lines and for lines that the scalar build does
    not compile: every PELKAM_CHARSET_ macro tested by #if or #elif stems from
    the vector option, which that build turns off, so such a branch is out
    and a later #else is in."""
    keep = []
    stack: list[list[bool]] = []  # per open #if: [this branch is out, one was in]
    for line in lines:
        s = line.strip()
        if s.startswith("#"):
            directive = s[1:].strip()
            word = directive.split(" ", 1)[0]
            vector = "PELKAM_CHARSET_" in directive and "!" not in directive
            if word in ("ifdef", "ifndef"):
                stack.append([False, True])
            elif word == "if":
                stack.append([vector, not vector])
            elif word == "elif" and stack:
                out = stack[-1][1] or vector
                stack[-1] = [out, stack[-1][1] or not out]
            elif word == "else" and stack:
                stack[-1] = [stack[-1][1], True]
            elif word == "endif" and stack:
                stack.pop()
            keep.append(False)
            continue
        keep.append(not any(out for out, _ in stack))
    return keep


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
    for m in _IF_RE.finditer(code):
        open_at = m.end() - 1
        close = _matching_paren(code, open_at)
        if close is None:
            continue
        condition = code[open_at : close + 1]
        add("branch-negate", open_at, condition, f"(!{condition})")
        add("branch-remove", open_at, condition, "(false)")
    return found


def generate(root: str) -> list[Mutant]:
    mutants: list[Mutant] = []
    for file in TARGETS:
        with open(f"{root}/{file}", encoding="utf-8") as f:
            lines = f.read().split("\n")
        compiled = _compiled_lines(lines)
        previous = ""
        for i, line in enumerate(lines):
            if compiled[i] and not line.lstrip().startswith("//"):
                mutants.extend(_line_mutants(file, i + 1, line, previous))
            code = _code_part(line)
            if code.strip():
                previous = code
    return mutants
