#pragma once

#include <QString>

#include <functional>

namespace korvane {
class Navigator;

// "Close my day" open, counted short note by note, closed, and waiting offline; the bursar's
// "Day closes" list; drawn over the demo school of a korvane-server of their own. False when the
// server could not be started.
bool renderDayClosePages(Navigator &nav, const QString &tempDir,
                         const std::function<void(const QString &)> &save);
} // namespace korvane
