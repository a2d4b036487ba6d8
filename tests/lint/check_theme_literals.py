#!/usr/bin/env python3
"""Fails when a page or a widget writes a colour, a font size or a radius as a literal.

Pages take their look from the theme: colours from src/theme_colors.h, sizes and radii from
src/theme_roles.h, shared shapes from the application style sheet. A literal in a page is a
shade or a size the theme does not know of, and the pages drift apart. The theme files are
where the literals live, so they are not read here.

Caught in code: a 0xAARRGGBB colour, QColor/qRgb built from numbers, a font given a number of
pixels or points, a rounded rectangle given literal radii. Caught inside string literals (style
sheets): #rgb / #rrggbb / #aarrggbb, a font-size in px or pt, a radius in px.
"""
import pathlib
import re
import sys

# Where pages and widgets live (the folders are read if present).
PAGE_DIRS = ("src/areas", "src/ui")
# The theme itself, and the documents drawn on a paint device (receipts, reports, exports),
# which keep their printed look apart from the screen's theme.
EXEMPT = re.compile(r"(^|/)(theme(_colors|_roles)?\.(h|cpp)|[a-z_]*_pdf\.(h|cpp)|print_page\.(h|cpp)"
                    r"|invoice_export\.(h|cpp)|financial_statements_export\.(h|cpp))$")

CODE_RULES = [
    (re.compile(r"\b0[xX][fF]{2}[0-9a-fA-F]{6}\b"), "a literal colour"),
    (re.compile(r"\bQColor\s*[({]\s*(?:0[xX][0-9a-fA-F]+|\d+)\s*,"), "a colour built from numbers"),
    (re.compile(r"\bQColor::fromRgba?\s*\(\s*(?:0[xX][0-9a-fA-F]+|\d+)"), "a colour built from numbers"),
    (re.compile(r"\bqRgba?\s*\(\s*\d"), "a colour built from numbers"),
    (re.compile(r"\bset(?:Pixel|Point)Size(?:F)?\s*\(\s*[\d.]+\s*\)"), "a literal font size"),
]
ROUNDED_RECT = re.compile(r"\bdrawRoundedRect\s*\(")
NUMBER = re.compile(r"\s*[\d.]+\s*")
STRING_RULES = [
    # Where a style sheet or QColor takes a colour: the start of the string, after ":", "," or
    # "(", or after a gradient's stop; "Receipt #123" is text, not a colour.
    (re.compile(r"(?:^|[:,(]|stop\s*:\s*[\d.]+)\s*"
                r"(#(?:[0-9a-fA-F]{8}|[0-9a-fA-F]{6}|[0-9a-fA-F]{3}))(?![\w])"),
     "a literal colour"),
    (re.compile(r"font-size\s*:\s*[\d.]+\s*(?:px|pt)", re.I), "a literal font size"),
    (re.compile(r"radius\s*:\s*[\d.]+px", re.I), "a literal radius"),
]


def split_source(src):
    """Returns (code, strings): the code with comments and string contents blanked (lines kept),
    and the string literals' contents with the line each starts on."""
    code = []
    strings = []
    i, n, line = 0, len(src), 1
    while i < n:
        c = src[i]
        if src.startswith("//", i):
            j = src.find("\n", i)
            j = n if j < 0 else j
            i = j
            continue
        if src.startswith("/*", i):
            j = src.find("*/", i + 2)
            j = n if j < 0 else j + 2
            part = src[i:j]
            code.append("\n" * part.count("\n"))
            line += part.count("\n")
            i = j
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', src[i:i + 24])
        if raw and (i == 0 or not (src[i - 1].isalnum() or src[i - 1] == "_")):
            end = ')' + raw.group(1) + '"'
            start = i + raw.end()
            j = src.find(end, start)
            j = n if j < 0 else j
            strings.append((line, src[start:j]))
            part = src[i:j + len(end)]
            code.append('""' + "\n" * part.count("\n"))
            line += part.count("\n")
            i = j + len(end)
            continue
        if c == '"' or (c == "'" and not (i > 0 and src[i - 1].isalnum())):
            j = i + 1
            while j < n and src[j] != c and src[j] != "\n":
                j += 2 if src[j] == "\\" else 1
            if c == '"':
                strings.append((line, src[i + 1:j]))
            code.append(c + c)
            i = j + 1
            continue
        if c == "\n":
            line += 1
        code.append(c)
        i += 1
    return "".join(code), strings


def call_arguments(code, start):
    """The top-level arguments of the call whose "(" is at start."""
    args, depth, begin = [], 0, start + 1
    for j in range(start, len(code)):
        c = code[j]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                return args + [code[begin:j]]
        elif c == "," and depth == 1:
            args.append(code[begin:j])
            begin = j + 1
    return args


def problems_in(path, shown):
    src = path.read_text(encoding="utf-8")
    code, strings = split_source(src)
    found = []
    for rule, what in CODE_RULES:
        for m in rule.finditer(code):
            found.append((code.count("\n", 0, m.start()) + 1, what, m.group(0)))
    for m in ROUNDED_RECT.finditer(code):
        args = call_arguments(code, m.end() - 1)
        radii = args[-2:] if len(args) >= 3 else []
        if any(NUMBER.fullmatch(a) for a in radii):
            found.append((code.count("\n", 0, m.start()) + 1, "a literal radius",
                          "drawRoundedRect(..., " + ", ".join(a.strip() for a in radii) + ")"))
    for line, text in strings:
        for rule, what in STRING_RULES:
            for m in rule.finditer(text):
                literal = m.group(m.lastindex or 0)
                found.append((line + text.count("\n", 0, m.start()), what, literal))
    return [f"{shown}:{line}: {what} ({text.strip()}); take it from the theme's roles"
            for line, what, text in sorted(found)]


def main(root, extra):
    paths = [pathlib.Path(p).resolve() for p in extra]
    if not paths:
        for folder in PAGE_DIRS:
            paths += sorted(p for p in (root / folder).rglob("*")
                            if p.suffix in (".cpp", ".h") and not EXEMPT.search(p.as_posix()))
    problems = []
    for path in paths:
        try:
            shown = path.relative_to(root)
        except ValueError:
            shown = path
        problems += problems_in(path, shown)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    sys.exit(main(root, sys.argv[2:]))
