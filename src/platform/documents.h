#pragma once

#include <QString>

namespace korvane {

// The folder that holds the boxes, the databases and the exported files: KORVANE_DOCUMENTS_DIR
// when set (tests, demos), else the user's documents folder. Created when missing.
QString documentsDir();

// Restricts a file to its owner (read and write); used for every file that holds records,
// queued payments or password digests.
bool restrictToOwner(const QString &path);

} // namespace korvane
