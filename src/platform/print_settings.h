#pragma once

#include <QString>

namespace korvane {

// The printer last printed to, offered first the next time; empty when none was kept.
QString lastPrinterName();
void rememberPrinterName(const QString &name);

} // namespace korvane
