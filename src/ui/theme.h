#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace korvane {

// Colours, typeface and widget styles used by every page.
struct AppTheme {
    QColor primary; // app bars, primary buttons, headings
    QColor secondary;
    QColor error;
    QColor background; // page background
    QColor surface;    // cards
    QColor onPrimary;  // text on the primary colour
    QColor text;       // text on light surfaces
    QColor mutedText;
    QColor success; // transient messages
    QColor warning;
    QFont font;
    QPalette palette;
    QString styleSheet;
};

// The one light theme of the application.
struct AppThemes {
    // Built once, on first use.
    static const AppTheme &lightTheme();
    // Sets the font, palette and style sheet of the whole application.
    static void applyLightTheme(QApplication &app);
};

} // namespace korvane
