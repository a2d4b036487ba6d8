#!/usr/bin/env python3
"""Fails when an include of src/ runs against the layers or from one area into another.

    core <- platform <- store/box <- net <- store <- ui <- areas/<area> <- app

A unit may include its own layer and the layers before it; an area includes no other area (it
opens another area's page by route). The build refuses the same includes; this check also
reads headers no unit happens to include and names every fault at once.
Pairs in layers_allowed.txt ("<file> <layer>") are the few kept for now; none may be added.

Usage: check_layers.py <repository> [allowed-list]
"""
import pathlib
import re
import sys

ORDER = ["core", "platform", "store/box", "net", "store", "ui", "areas", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path):
    """The layer of a path below src/ ("areas/receipts/x.h" -> "areas/receipts"), or None."""
    parts = path.split("/")
    if parts[0] == "areas" and len(parts) > 2:
        return "areas/" + parts[1]
    if parts[:2] == ["store", "box"] and len(parts) > 2:
        return "store/box"
    if parts[0] in ORDER and len(parts) > 1:
        return parts[0]
    return None


def rank(layer):
    return ORDER.index("areas" if layer.startswith("areas/") else layer)


def faults(repo, allowed):
    src = repo / "src"
    found = []
    for unit in sorted(src.rglob("*")):
        if unit.suffix not in (".h", ".cpp") or not unit.is_file():
            continue
        rel = unit.relative_to(src).as_posix()
        own = layer_of(rel)
        if own is None:
            continue
        text = unit.read_text(encoding="utf-8")
        for m in INCLUDE.finditer(text):
            target = m.group(1)
            if "/" not in target:
                if (unit.parent / target).exists():
                    continue
                found.append((rel, text.count("\n", 0, m.start()) + 1,
                              f'"{target}" is not beside it: name its layer'))
                continue
            to = layer_of(target)
            if to is None or to == own:
                continue
            wrong = rank(to) > rank(own) or (
                own.startswith("areas/") and to.startswith("areas/"))
            if wrong and (f"src/{rel}", to) not in allowed:
                line = text.count("\n", 0, m.start()) + 1
                found.append((rel, line, f"{own} may not include {to} ({target})"))
    return found


def main():
    repo = pathlib.Path(sys.argv[1])
    allowed_file = (pathlib.Path(sys.argv[2]) if len(sys.argv) > 2
                    else pathlib.Path(__file__).with_name("layers_allowed.txt"))
    allowed = set()
    if allowed_file.exists():
        for line in allowed_file.read_text(encoding="utf-8").splitlines():
            if line.strip() and not line.startswith("#"):
                path, layer = line.split()
                allowed.add((path, layer))
    found = faults(repo, allowed)
    for rel, line, why in found:
        print(f"src/{rel}:{line}: {why}")
    if found:
        print(f"{len(found)} include(s) against the layers")
        return 1
    print("every include follows the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
