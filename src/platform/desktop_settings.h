#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace korvane {

// What the desktop remembers between runs (the window's place, the last printer), kept with the
// user's settings under the program's organisation and name. A process that set no organisation
// (a test, the gallery) keeps nothing unless it names a file of its own.
std::unique_ptr<QSettings> desktopSettings();
// Keeps the desktop's settings in `path` from now on (tests); empty goes back to the default.
void useDesktopSettingsFile(const QString &path);

} // namespace korvane
