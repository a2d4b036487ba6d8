#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace korvane {
class Navigator;

// The settings pages over a scripted school: settings and sync with a sync report, the account
// menu and its password dialog, the school settings (read, unknown, the edit dialog) and the
// offline/online test page before and after its diagnostics.
void renderSettingsPages(Navigator &nav, const QString &documentsDir,
                         const std::function<void(const QString &)> &save,
                         const std::function<void(const QString &, QWidget *)> &saveWidget);
} // namespace korvane
