#pragma once

#include <QString>

namespace korvane {

// What the desktop offers for a written file. The path always goes over as one URL, never
// through a shell.
// Opens the folder holding `path` in the desktop's file manager.
bool showInFolder(const QString &path);
// Opens the file with the desktop's program for its kind.
bool openFile(const QString &path);

} // namespace korvane
