#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace korvane {
class Navigator;

// The cashbook, the expense book, the plain cashbook list, the transaction entry page and the
// expense dialogs, drawn with a day of records on a korvane-server of their own. False when the
// server could not be started.
bool renderCashbookPages(Navigator &nav, const QString &tempDir,
                         const std::function<void(const QString &)> &save,
                         const std::function<void(const QString &, QWidget *)> &saveWidget);
} // namespace korvane
