#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QLabel;
class QWidget;

namespace korvane {

// Line icons for the register and the dashboards, drawn with QPainter like the shell's own.
enum class Glyph {
    Search,
    Upload,
    Refresh,
    ChevronRight,
    Phone,
    Report,
    Plus,
    Wallet,
    Bank,
    ArrowIn,
    ArrowOut,
    Warning,
    Error,
    Check,
    Dashboard,
    People,
    Receipt,
    Book,
    Tag,
    Invoice,
    Chart,
    School,
    Settings,
    Logout,
    Calendar,
    File,
    Offline,
    Delete,
    Account, // a person inside a ring
    Envelope,
    PersonAdd, // a person and a plus sign
};

QPixmap paintGlyph(Glyph glyph, const QColor &color, int size);
QIcon glyphIcon(Glyph glyph, const QColor &color, int size = 20);
// A fixed-size label showing the glyph, for empty states and card badges.
QLabel *glyphLabel(Glyph glyph, const QColor &color, int size, QWidget *parent);

} // namespace korvane
