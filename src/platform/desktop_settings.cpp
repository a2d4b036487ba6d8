/*
 * Chooses where settings are kept: the INI file named through useDesktopSettingsFile, else Qt's
 * default place for the organisation, else nowhere, in which case callers get null and must check
 * for it.
 */
#include "desktop_settings.h"

#include <QCoreApplication>
#include <QSettings>

namespace korvane {

namespace {

QString &settingsFile()
{
    static QString path;
    return path;
}

} // namespace

std::unique_ptr<QSettings> desktopSettings()
{
    if (!settingsFile().isEmpty())
        return std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat);
    if (QCoreApplication::organizationName().isEmpty())
        return nullptr;
    return std::make_unique<QSettings>();
}

void useDesktopSettingsFile(const QString &path)
{
    settingsFile() = path;
}

} // namespace korvane
