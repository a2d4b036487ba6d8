#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace korvane {

// Opens (creating when missing) an SQLite file in the documents folder for one owner: the file
// is made owner-only before SQLite first writes to it, and runs in WAL mode with
// synchronous=FULL so that a committed row survives a crash. Yields false and sets `error` on
// failure; the connection name must be unique per open handle (QSqlDatabase::database(name)).
bool openOwnerOnlySqlite(const QString &fileName, const QString &connectionName, QString *error);

// Brings a file's schema to the newest version. `steps[i]` takes a file from version i to i+1
// (PRAGMA user_version); each step runs in its own transaction with the version it reaches, so
// a crash leaves the file at a whole version. A file of a newer version than this program knows
// is refused: writing to it could lose what the newer program keeps there.
bool migrateSchema(QSqlDatabase &db, const QList<QStringList> &steps, QString *error);

// Closes and forgets a connection opened above.
void closeSqlite(const QString &connectionName);

} // namespace korvane
