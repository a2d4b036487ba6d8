#pragma once

#include <QString>
#include <QStringList>

namespace korvane {

// The folder for exported files (PDFs, CSVs): KORVANE_DOCUMENTS_DIR when set (tests, demos),
// else the user's documents folder. Created when missing.
QString documentsDir();

// The folder for the program's own files (the local store, the pending-sync queue, the offline
// cache, the copies of queued slips): KORVANE_DATA_DIR when set (tests, demos), else the
// application's data folder. Kept apart from the documents folder so that tidying Documents
// cannot delete payments not yet sent. Created when missing.
QString dataDir();

// Moves the SQLite file `fileName` (with its -wal and -shm) from `fromDir` into `toDir` unless
// `toDir` already holds one, and yields the folder the file is to be read from: `toDir`, or
// `fromDir` when the move failed (the file stays where it is and is still read there).
QString settleIntoDataDir(const QString &fileName, const QString &fromDir, const QString &toDir);

// Restricts a file to its owner (read and write); used for every file that holds records,
// queued payments or password digests.
bool restrictToOwner(const QString &path);

} // namespace korvane
