#pragma once

#include <QString>

#include <functional>

namespace korvane {
class Navigator;

// The pages of the school's other currency over the demo school: the exchange rates with their
// history and an import's preview, the receipt page taking ZiG, and a ZiG receipt's detail.
// False when the server could not be started.
bool renderCurrencyPages(Navigator &nav, const QString &tempDir,
                         const std::function<void(const QString &)> &save);
} // namespace korvane
