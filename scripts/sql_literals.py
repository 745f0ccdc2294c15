#!/usr/bin/env python3
"""Finds SQL statements in the string literals of C++ sources.

Reads a source as the compiler reads its literals: comments (// and /* */, a line comment continued
by a backslash at its end) and character literals are skipped; string literals of every kind are
read (ordinary and raw with any delimiter, prefixes u8, u, U and L, escapes, lines continued by a
backslash) and adjacent ones are joined as the compiler joins them. A literal whose text starts
with a statement keyword followed by whitespace is a statement when the words after the keyword
are SQL too ("select Num from", "delete from", "update X set", "insert into", ...), so that
"select a file" in a message is not one.

    sql_literals.py FILE...   prints FILE:LINE: TEXT for each statement; exit 1 when there is one
"""

import re
import sys

RAW_PREFIXES = {"R", "u8R", "uR", "UR", "LR"}
PREFIXES = {"u8", "u", "U", "L"}
SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "v": "\v", "f": "\f", "a": "\a", "b": "\b"}

# What follows each keyword (lowercase, its whitespace made one space) in a statement. Any keyword
# followed by whitespace alone is the start of a statement that the code completes.
_OBJECTS = r"(table|index|view|trigger|sequence|schema|database|function|extension|role|user|type)\b"
CONTINUATIONS = {
    # "from" somewhere, or a first selected item that is no word: 1, %1, *, count(*), :value
    "select": re.compile(r".*\bfrom\b|[^ ]*[0-9*%(@:$]"),
    "insert": re.compile(r"(or [a-z]+ )?into\b"),
    "replace": re.compile(r"into\b"),
    "update": re.compile(r"(or [a-z]+ )?[^ ]+ set\b"),
    "delete": re.compile(r"from\b"),
    "with": re.compile(r"(recursive )?[^ (]+ ?(\([^)]*\) ?)?as ?(not )?(materialized )?\("),
    "create": re.compile(r"((or replace|temp|temporary|unique|unlogged|virtual|materialized) )*" + _OBJECTS),
    "alter": re.compile(r"(system\b|" + _OBJECTS + ")"),
    "drop": re.compile(r"(owned\b|" + _OBJECTS + ")"),
    "pragma": re.compile(r"[a-z_%][\w.%]* ?(=|\(|;|$)"),
    "vacuum": re.compile(r"(into|full|freeze|verbose|analyze)\b|\(|;|[^ ]+;?$"),
    "truncate": re.compile(r"(table|only)\b|[^ ]+;?$"),
    "merge": re.compile(r"into\b"),
    "upsert": re.compile(r"into\b"),
}
STATEMENT_START = re.compile(r"\s*([A-Za-z]+)(\s+|$)")


def is_statement(text):
    """Whether a literal's text starts an SQL statement."""
    match = STATEMENT_START.match(text)
    if not match:
        return False
    keyword = match.group(1).lower()
    if keyword not in CONTINUATIONS:
        return False
    rest = " ".join(text[match.end():].split()).lower()
    if not rest:
        # "select " completed by code; a keyword with nothing after it is a statement only as vacuum.
        return bool(match.group(2)) or keyword == "vacuum"
    return bool(CONTINUATIONS[keyword].match(rest))


class _Reader:
    """The characters of a source with its line splices (backslash, line break) taken out where a
    literal or a line comment is read."""

    def __init__(self, source):
        self.text = source
        self.pos = 0

    def peek(self, offset=0):
        at = self.pos + offset
        return self.text[at] if at < len(self.text) else ""

    def line(self):
        return self.text.count("\n", 0, self.pos) + 1

    def skip_splices(self):
        while self.text.startswith("\\\n", self.pos) or self.text.startswith("\\\r\n", self.pos):
            self.pos += 2 if self.text[self.pos + 1] == "\n" else 3

    def next(self):
        """The next character after any splices; "" at the end."""
        self.skip_splices()
        char = self.peek()
        self.pos += 1 if char else 0
        return char


def _read_escape(reader):
    char = reader.next()
    if char in SIMPLE_ESCAPES:
        return SIMPLE_ESCAPES[char]
    digits, base = "", 16
    if char in "01234567":
        digits, base = char, 8
        while len(digits) < 3 and reader.peek() in tuple("01234567"):
            digits += reader.next()
    elif char in ("x", "u", "U"):
        width = {"x": None, "u": 4, "U": 8}[char]
        while reader.peek() and reader.peek() in "0123456789abcdefABCDEF" and (width is None or len(digits) < width):
            digits += reader.next()
    else:
        return char
    value = int(digits, base) if digits else 0
    return chr(value) if value <= 0x10FFFF else "\ufffd"


def _read_quoted(reader, quote):
    """The text of an ordinary literal whose opening quote has been read."""
    text = []
    while True:
        char = reader.next()
        if char in ("", quote):
            return "".join(text)
        text.append(_read_escape(reader) if char == "\\" else char)


def _read_raw(reader):
    """The text of a raw literal whose R" has been read."""
    open_paren = reader.text.find("(", reader.pos)
    if open_paren < 0:
        reader.pos = len(reader.text)
        return ""
    closing = ")" + reader.text[reader.pos:open_paren] + '"'
    end = reader.text.find(closing, open_paren + 1)
    end = len(reader.text) if end < 0 else end
    text = reader.text[open_paren + 1:end]
    reader.pos = min(len(reader.text), end + len(closing))
    return text


def literals(source):
    """Each string literal of the source, adjacent ones joined: (line, text) in order."""
    reader = _Reader(source)
    found = []
    joining = False  # the last token was a string literal
    while reader.pos < len(reader.text):
        char = reader.peek()
        if char.isspace() or reader.text.startswith("\\\n", reader.pos):
            reader.pos += 1
            continue
        if reader.text.startswith("//", reader.pos):
            while True:
                reader.skip_splices()
                if reader.peek() in ("", "\n"):
                    break
                reader.pos += 1
            continue
        if reader.text.startswith("/*", reader.pos):
            end = reader.text.find("*/", reader.pos + 2)
            reader.pos = len(reader.text) if end < 0 else end + 2
            continue
        string_line = reader.line()
        text = None
        if char == '"':
            reader.pos += 1
            text = _read_quoted(reader, '"')
        elif char == "'":
            reader.pos += 1
            _read_quoted(reader, "'")
        elif char.isdigit() or (char == "." and reader.peek(1).isdigit()):
            # A number, digit separators (1'000) and exponents (1e+5) included.
            reader.pos += 1
            while True:
                ahead = reader.peek()
                if ahead in ("+", "-") and reader.text[reader.pos - 1] in "eEpP":
                    reader.pos += 1
                elif ahead == "'" and (reader.peek(1).isalnum() or reader.peek(1) == "_"):
                    reader.pos += 2
                elif ahead.isalnum() or ahead in ("_", "."):
                    reader.pos += 1
                else:
                    break
        elif char.isalpha() or char == "_":
            start = reader.pos
            while reader.peek().isalnum() or reader.peek() == "_":
                reader.pos += 1
            word = reader.text[start:reader.pos]
            if reader.peek() == '"' and word in RAW_PREFIXES:
                reader.pos += 1
                text = _read_raw(reader)
            elif reader.peek() == '"' and word in PREFIXES:
                reader.pos += 1
                text = _read_quoted(reader, '"')
            elif reader.peek() == "'" and word in PREFIXES:
                reader.pos += 1
                _read_quoted(reader, "'")
        else:
            reader.pos += 1
        if text is None:
            joining = False
            continue
        if joining:
            found[-1] = (found[-1][0], found[-1][1] + text)
        else:
            found.append((string_line, text))
        joining = True
    return found


def statements(source):
    """The literals of the source that are SQL statements: (line, text)."""
    return [(line, text) for line, text in literals(source) if is_statement(text)]


def main(paths):
    found = False
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as source:
            for line, text in statements(source.read()):
                found = True
                print(f"{path}:{line}: {' '.join(text.split())[:120]}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
