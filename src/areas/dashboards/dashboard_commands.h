#pragma once

#include <QStringList>

#include <functional>

namespace korvane {

class Page;

// The window's commands of a dashboard with a side menu: Refresh, Sign out, and the Go menu
// holding the side menu's entries ("Dashboard" being the page itself, it opens nothing).
void addDashboardCommands(Page &page, const QStringList &menu, std::function<void()> refresh,
                          std::function<void()> signOut, std::function<void(const QString &)> open);

} // namespace korvane
