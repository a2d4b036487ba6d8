#!/usr/bin/env python3
"""What the theme literal check catches and what it lets through, on small sources."""
import importlib.util
import pathlib
import sys
import tempfile

found = importlib.util.spec_from_file_location(
    "check_theme_literals", pathlib.Path(__file__).with_name("check_theme_literals.py"))
check = importlib.util.module_from_spec(found)
found.loader.exec_module(check)

CAUGHT = {
    "hex colour in a sheet": 'l->setStyleSheet(QStringLiteral("color: #1e3a8a;"));',
    "colour of a QColor": 'QColor c(QStringLiteral("#ef6c00"));',
    "gradient stop": 'QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #fff, stop:1 %1)")',
    "short hex colour": 'w->setStyleSheet("QFrame { background: #fff; }");',
    "hex colour in a raw sheet": 'auto s = QStringLiteral(R"(QLabel { color: #112233; })");',
    "argb literal": "constexpr QRgb c = 0xFF1E3A8A;",
    "colour from numbers": "p.setPen(QColor(30, 58, 138));",
    "colour from hex bytes": "p.setPen(QColor(0xEF, 0x6C, 0x00));",
    "font size in a sheet": 'QStringLiteral("font-size: 13px; color: %1;")',
    "font size without spaces": 'QStringLiteral("color:white;font-size:22px")',
    "radius in a sheet": 'QStringLiteral("border-radius: 8px;")',
    "corner radius in a sheet": 'QStringLiteral("border-top-left-radius: 20px;")',
    "pixel size in code": "font.setPixelSize(12);",
    "rounded rectangle": "p.drawRoundedRect(QRectF(3, y, 18, 2.5), 1.2, 1.2);",
}
LET_THROUGH = {
    "roles": 'QStringLiteral("font-size: %1px; border-radius: %2px; color: %3;")'
             ".arg(type::body.px).arg(radius::card).arg(tone::ink.css());",
    "rounded rectangle with roles": "p.drawRoundedRect(QRectF(3, 4, 18, 2.5), radius::bar, radius::bar);",
    "a receipt number": 'tr("Receipt #123 of #456");',
    "an object selector": 'QStringLiteral("QFrame#card { border: none; }")',
    "a comment": "// the old colour was #1e3a8a, 0xFF1E3A8A, font-size: 12px",
    "a block comment": "/* border-radius: 8px; */ int x = 0;",
    "alpha on a role": "QColor c = tone::ink.color(); c.setAlpha(128);",
}


def problems(source):
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as f:
        f.write(source + "\n")
    path = pathlib.Path(f.name)
    try:
        return check.problems_in(path, path.name)
    finally:
        path.unlink()


def main():
    failures = []
    for name, source in CAUGHT.items():
        if not problems(source):
            failures.append(f"not caught: {name}: {source}")
    for name, source in LET_THROUGH.items():
        found = problems(source)
        if found:
            failures.append(f"caught by mistake: {name}: {found}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
