#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace korvane {
class Navigator;

// The administrator's dashboard (loaded, menu open, the server gone, the sign-out question)
// and the reports page (trial balance, cash flow), over the demo school of a korvane-server of
// their own with payments spread over the last months. False when the server could not start.
bool renderAdminPages(Navigator &nav, const QString &tempDir,
                      const std::function<void(const QString &)> &save);
} // namespace korvane
