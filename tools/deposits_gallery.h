#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace korvane {
class Navigator;

// The bank deposits list, the new-deposit dialog and a deposit's matching page, drawn with the
// demo school of a korvane-server of their own, and the list when the server is gone. False
// when the server could not be started.
bool renderDepositPages(Navigator &nav, const QString &tempDir,
                        const std::function<void(const QString &)> &save,
                        const std::function<void(const QString &, QWidget *)> &saveWidget);
} // namespace korvane
