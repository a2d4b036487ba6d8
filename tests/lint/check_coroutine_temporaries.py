#!/usr/bin/env python3
"""Fails when a co_await expression builds an aggregate or a capturing lambda in place.

GCC 12 destroys such a temporary twice when the coroutine resumes (a lambda capturing a
QPointer released the page's guard one time too many and corrupted the heap at sign-out).
Naming the value in its own statement first is safe. Types with constructors are not
affected; list them in NOT_AGGREGATES when they are built with braces inside a co_await.
"""
import pathlib
import re
import sys

NOT_AGGREGATES = {
    "QJsonObject", "QJsonArray", "QJsonValue", "QStringList", "QVariantList", "QVariantMap",
    "QList", "QString", "QByteArray", "QUrl", "QDate", "QDateTime", "Money",
    "HttpTimeouts",  # ints only: nothing to destroy
}
LAMBDA = re.compile(r"\[\s*[^\]\s\d][^\]]*\]\s*(\(|\{|mutable)")
BRACED = re.compile(r"\b([A-Z]\w*)\s*\{")


def statement_after(src, start):
    depth = 0
    for j in range(start, len(src)):
        c = src[j]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                return src[start:j]
        elif c == ";" and depth == 0:
            return src[start:j]
    return src[start:]


def strip_comments(src):
    src = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), src, flags=re.S)
    return re.sub(r"//[^\n]*", "", src)


def main(root):
    problems = []
    for folder in ("src", "server", "tests", "tools", "bench"):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            src = strip_comments(path.read_text(encoding="utf-8"))
            for m in re.finditer(r"\bco_await\b", src):
                stmt = statement_after(src, m.end())
                line = src.count("\n", 0, m.start()) + 1
                found = LAMBDA.search(stmt)
                what = "a capturing lambda" if found else None
                if not found:
                    for b in BRACED.finditer(stmt):
                        if b.group(1) not in NOT_AGGREGATES:
                            what = b.group(1) + "{...}"
                            break
                if what:
                    problems.append(f"{path.relative_to(root)}:{line}: {what} built inside "
                                    "co_await; name it in a statement of its own first")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()))
