#pragma once

#include "server_config.h"

#include <QString>

namespace korvane::server {

// A backup is two things side by side: FILE, a consistent copy of the SQLite database taken
// while the server may be writing, and FILE.uploads/, the uploaded slips. The database is
// copied first and the slips after, so every slip the copy refers to is in the folder. FILE
// appears last, once both are complete; the signing secret is not copied (a restored server
// makes a new one and everybody signs in again).

// Writes the backup of the configured database. Answers a line saying what was written, or
// false with the reason in `error`.
bool backupData(const ServerConfig &config, const QString &dataDir, const QString &file,
                QString *report, QString *error);

// Replaces the data folder's database and uploads by those of a backup, keeping the replaced
// ones beside them as `*.before-restore` (then `.before-restore.1`, ...). Refused while a
// server runs on the folder, and for a file that is not a Korvane database of a schema version
// this program knows.
bool restoreData(const ServerConfig &config, const QString &dataDir, const QString &file,
                 QString *report, QString *error);

// The schema version this program writes: a backup of a newer one is refused.
int knownSchemaVersion();

// Every server holds this lock, shared, on its data folder (DATA/server.lock) for as long as
// it runs; a restore takes it alone, so neither starts while the other works. The kernel lets
// go of it when the process ends, however it ends.
class DataFolderLock {
public:
    enum Mode { Shared, Exclusive };
    DataFolderLock() = default;
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;

    // False when another process holds it in a way that excludes `mode`, or it cannot be made.
    bool acquire(const QString &dataDir, Mode mode, QString *error);

private:
    int m_fd = -1;
};

// When run by root on a data folder that belongs to another user (the service's), anything
// this process created there (a database, its journal) would be root's and lock the service
// out: that is refused, naming the user to run as. Empty when there is no such problem.
QString dataFolderOwnerProblem(const QString &dataDir);

} // namespace korvane::server
