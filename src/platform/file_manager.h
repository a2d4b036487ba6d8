#pragma once

#include <QString>

namespace korvane {

// Shows `path` selected in the desktop's file manager (ShowItems of the FileManager1 service
// on the session bus); where none answers there, opens the folder holding it. The path goes
// over as one URL, never through a shell. Asked without waiting for the answer.
// (To merge: the same call as showInFolder in desktop_actions, which may replace this one.)
void showFileInFileManager(const QString &path);

} // namespace korvane
