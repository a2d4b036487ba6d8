/*
 * Opens, upgrades and closes SQLite files in the documents folder. A caller opens a file under a
 * connection name, passes that connection's handle to migrateSchema, and at the end closes it by
 * the same name. Qt holds the connection in its global registry, so the name is what ties the
 * three calls together.
 */
#include "services/sqlite_file.h"

#include "platform/documents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace korvane {

// `error` must point to a string, as failures write through it. A new file reads as version 0 and
// takes all steps; with three steps, a file at version 1 runs steps[1] and steps[2] and ends at 3,
// while one at 4 is refused.
bool migrateSchema(QSqlDatabase &db, const QList<QStringList> &steps, QString *error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        *error = q.lastError().text();
        return false;
    }
    const int version = q.value(0).toInt();
    // Ends the read of the version, so its statement is not still open when the first transaction
    // begins.
    q.finish();
    if (version > steps.size()) {
        *error = QStringLiteral("the file was written by a newer version of Korvane (schema %1, "
                                "this program knows %2)")
                     .arg(version)
                     .arg(steps.size());
        return false;
    }
    for (int v = version; v < steps.size(); ++v) {
        if (!db.transaction()) {
            *error = db.lastError().text();
            return false;
        }
        QStringList statements = steps[v];
        // PRAGMA takes no bound value; the number is ours.
        statements << QStringLiteral("PRAGMA user_version = %1").arg(v + 1);
        for (const QString &statement : std::as_const(statements)) {
            if (!q.exec(statement)) {
                *error = q.lastError().text();
                db.rollback();
                return false;
            }
        }
        if (!db.commit()) {
            *error = db.lastError().text();
            return false;
        }
    }
    return true;
}

bool openOwnerOnlySqlite(const QString &fileName, const QString &connectionName, QString *error)
{
    // May run before the connection exists, as closeSqlite ignores an unknown name.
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
