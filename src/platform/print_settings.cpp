#include "print_settings.h"

#include "platform/desktop_settings.h"

#include <QSettings>

namespace korvane {

namespace {

const QString printerKey = QStringLiteral("printing/last_printer");

} // namespace

QString lastPrinterName()
{
    const auto settings = desktopSettings();
    return settings ? settings->value(printerKey).toString() : QString();
}

void rememberPrinterName(const QString &name)
{
    // Printing to a file leaves no printer to offer next time.
    if (name.trimmed().isEmpty())
        return;
    if (const auto settings = desktopSettings())
        settings->setValue(printerKey, name);
}

} // namespace korvane
