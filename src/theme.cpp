#include "theme.h"
#include "theme_colors.h"

#include <QApplication>

namespace korvane {

namespace {

// Shades this page alone uses.
constexpr tone::Tone warningTone{0xFFE67E00};

// HexRgb drops the alpha channel, so a translucent colour would come out opaque: tone::brand gives
// "#1e3a8a".
QString hex(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

AppTheme buildLightTheme()
{
    AppTheme t;
    t.primary = QColor(tone::brand);
    t.secondary = QColor(tone::brandSecondary);
    t.error = QColor(tone::error);
    t.background = Qt::white;
    t.surface = Qt::white;
    t.onPrimary = Qt::white;
    t.text = Qt::black;
    t.mutedText = QColor(tone::muted);
    t.success = QColor(tone::brandSecondary);
    t.warning = QColor(warningTone);

    t.font = QFont(QStringLiteral("Inter"));
    t.font.setPixelSize(14);
    t.font.setStyleHint(QFont::SansSerif);

    QPalette &p = t.palette;
    p.setColor(QPalette::Window, t.background);
    p.setColor(QPalette::WindowText, t.text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(tone::wash));
    p.setColor(QPalette::Text, t.text);
    p.setColor(QPalette::Button, QColor(tone::wash));
    p.setColor(QPalette::ButtonText, t.text);
    p.setColor(QPalette::Highlight, t.primary);
    p.setColor(QPalette::HighlightedText, t.onPrimary);
    p.setColor(QPalette::Link, t.primary);
    p.setColor(QPalette::ToolTipBase, QColor(tone::body));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(tone::faint));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(tone::faint));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(tone::faint));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(tone::faint));

    // App bars and primary buttons by object name or the "primary" property, so pages opt in
    // without subclassing.
    t.styleSheet = QStringLiteral(R"(
#appBar { background-color: %1; min-height: 56px; max-height: 56px; }
#appBar QLabel#appBarTitle { color: %2; font-size: 18px; font-weight: 600; }
#appBar QToolButton { color: %2; background: transparent; border: none; padding: 6px;
    border-radius: 4px; font-weight: 600; }
#appBar QToolButton:hover { background-color: rgba(255, 255, 255, 40); }
#appBar QPushButton { color: %2; background: transparent; border: 1px solid rgba(255,255,255,120);
    border-radius: 4px; padding: 4px 12px; font-weight: 600; }
QPushButton[primary="true"] { background-color: %1; color: %2; border: none; border-radius: 8px;
    padding: 10px 24px; font-size: 15px; font-weight: 600; }
QPushButton[primary="true"]:hover { background-color: %3; }
QPushButton[primary="true"]:disabled { background-color: rgba(30, 58, 138, 128); }
QPushButton[secondary="true"] { background-color: transparent; color: %1; border: 1px solid %1;
    border-radius: 8px; padding: 9px 23px; font-size: 15px; font-weight: 600; }
QLabel[heading="true"] { color: %1; font-size: 20px; font-weight: 700; }
QLineEdit { border: 1px solid %4; border-radius: 8px; padding: 8px 10px;
    background: white; selection-background-color: %1; }
QLineEdit:focus { border: 2px solid %1; padding: 7px 9px; }
)")
                       .arg(hex(t.primary), hex(t.onPrimary), hex(t.primary.lighter(120)),
                            tone::fieldLine.css());
    return t;
}

} // namespace

// The local static is initialised once, even with several threads calling, and the reference
// handed out stays valid until the program's static objects are destroyed.
const AppTheme &AppThemes::lightTheme()
{
    static const AppTheme theme = buildLightTheme();
    return theme;
}

void AppThemes::applyLightTheme(QApplication &app)
{
    const AppTheme &t = lightTheme();
    QApplication::setFont(t.font);
    QApplication::setPalette(t.palette);
    // Rules in the sheet win over the palette wherever they match a widget. Property selectors
    // such as [role="card"] are matched when a widget is polished, so a property is best set
    // before the widget is first shown.
    app.setStyleSheet(t.styleSheet);
}

} // namespace korvane
