#pragma once

#include <QPoint>
#include <QString>

class QMenu;

namespace korvane {

class Page;

// The desktop's "Share" menu for a written file (e-mail it, copy its path), opened at `at`
// (global coordinates) without blocking. What came of the choice is shown on `page`; a
// failure is prefixed with `errorPrefix` ("Error sharing PDF: ").
QMenu *popShareMenu(Page *page, const QString &path, const QPoint &at, const QString &errorPrefix);

} // namespace korvane
