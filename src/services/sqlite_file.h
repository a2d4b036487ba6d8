#pragma once

#include <QSqlDatabase>
#include <QString>

namespace korvane {

// Opens (creating when missing) an SQLite file in the documents folder for one owner: the file
// is made owner-only before SQLite first writes to it, and runs in WAL mode with
// synchronous=FULL so that a committed row survives a crash. Yields false and sets `error` on
// failure; the connection name must be unique per open handle (QSqlDatabase::database(name)).
bool openOwnerOnlySqlite(const QString &fileName, const QString &connectionName, QString *error);

// Closes and forgets a connection opened above.
void closeSqlite(const QString &connectionName);

} // namespace korvane
