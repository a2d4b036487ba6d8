#pragma once

#include <QString>

#include <functional>

namespace korvane {
class Navigator;

// The closed periods page (as the bursar, the books closed; as the administrator) and the audit
// trail with an entry chosen, over the demo school of a korvane-server of their own. False when
// the server could not start.
bool renderBooksPages(Navigator &nav, const QString &tempDir,
                      const std::function<void(const QString &)> &save);
} // namespace korvane
