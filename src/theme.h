#pragma once

class QApplication;

namespace korvane {

// The one light theme of the application.
struct AppThemes {
    static void applyLightTheme(QApplication &app);
};

} // namespace korvane
