#include "services/sqlite_file.h"

#include "platform/documents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace korvane {

bool openOwnerOnlySqlite(const QString &fileName, const QString &connectionName, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        closeSqlite(connectionName);
        return false;
    };

    const QString dir = documentsDir();
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return fail(QStringLiteral("documents folder unavailable: ") + dir);
    const QString path = QDir(dir).filePath(fileName);

    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return fail(file.errorString() + QStringLiteral(": ") + path);
        file.close();
    }
    // SQLite gives its -wal and -shm files the mode of the database file.
    if (!restrictToOwner(path))
        return fail(QStringLiteral("cannot restrict to owner: ") + path);

    QString why;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        if (!db.open()) {
            why = db.lastError().text();
        } else {
            QSqlQuery pragma(db);
            if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
                !pragma.exec(QStringLiteral("PRAGMA synchronous=FULL")))
                why = pragma.lastError().text();
            // A write locked by another handle waits briefly instead of failing at once.
            pragma.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
        }
    }
    if (!why.isEmpty())
        return fail(why);
    return true;
}

void closeSqlite(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

} // namespace korvane
