#pragma once

#include <QString>

#include <functional>

namespace korvane {
class Navigator;

// The financial statements page with each of its five statements, drawn from the demo school
// of a korvane-server of its own, and the page once that server has stopped. False when the
// server could not be started.
bool renderStatementPages(Navigator &nav, const QString &tempDir,
                          const std::function<void(const QString &)> &save);
} // namespace korvane
