#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

namespace korvane {

// How to rebuild one of the program's files from what can still be read of a damaged copy.
struct SalvagePlan {
    QString what;              // the file as the user knows it ("The local store")
    QList<QStringList> schema; // the migration steps that make a fresh file
    QString table;             // the table that holds the records
    QString columns;           // the columns copied, comma separated
    // SELECTs of `columns` from `table`, each read until it fails: several reads over separate
    // parts of the file (one per box, say) keep one damaged page from hiding the rest.
    QStringList reads;
    bool rowidTable = false; // also walk the rowids past a damaged page
    // A SELECT, through an index, of the key of every waiting payment in the damaged file, and
    // a SELECT with one placeholder that finds a key in the fresh file: a payment listed by the
    // index (a tree of its own, often whole when the records are not) but not recovered is one
    // that could not be read. Empty when nothing in the file waits.
    // Each row of `waitingKeys` is bound, column by column, to `waitingFound` and to
    // `waitingRead`, a SELECT of `columns` from the damaged file that tries that payment alone.
    QString waitingKeys;
    QString waitingFound;
    QString waitingRead;
    // When SQLite cannot list them (a file cut short reads as damaged throughout), the index's
    // entries are read from its pages: `waitingIndex` names it, its entries hold
    // `waitingIndexColumns` values, and `waitingKey` turns one into the key row above, or into
    // nothing for an entry that is not a waiting payment.
    QString waitingIndex;
    int waitingIndexColumns = 0;
    std::function<std::optional<QVariantList>(const QVariantList &)> waitingKey;
};

// A file found damaged when it was opened: where it was set aside and what was lost.
struct DamageReport {
    QString what;              // as SalvagePlan::what
    QString path;              // the file's usual place, now a fresh file with what could be read
    QString keptAt;            // the damaged file, set aside (never deleted)
    int recovered = 0;         // records copied into the fresh file
    int unreadable = 0;        // waiting items that could not be read
    bool countKnown = true;    // false when even the list of waiting items was unreadable
    QString reason;            // what SQLite said
    bool rebuilt = true;       // false: it could not be set aside and is left as it was, unused
    bool holdsPayments = true; // false for a file where nothing waits (the offline cache)
};

// Opens (creating when missing) the SQLite file at `path` for one owner: the file is made
// owner-only before SQLite first writes to it, and runs in WAL mode with synchronous=FULL so
// that a committed row survives a crash. An existing file is checked first (PRAGMA
// quick_check); one SQLite cannot read whole is renamed beside itself with the date
// ("name-damaged-yyyyMMdd-HHmmss.db", its -wal and -shm with it), what can be read is copied
// into a fresh file by `salvage`, and the report is kept for damageReports(). Without a plan a
// damaged file is refused and left as it is. Yields false and sets `error` on failure.
bool openCheckedSqlite(const QString &path, const QString &connectionName,
                       const std::optional<SalvagePlan> &salvage, QString *error);

// Opens `fileName` in the data folder (dataDir()) as openCheckedSqlite does, moving it there
// first from the documents folder where older versions kept it; a file that cannot be moved
// is opened where it is. The connection name must be unique per open handle.
bool openOwnerOnlySqlite(const QString &fileName, const QString &connectionName,
                         const std::optional<SalvagePlan> &salvage, QString *error);

// The files found damaged and not yet acknowledged by the user, oldest first; kept in the data
// folder so that they are shown again at the next start until read.
QList<DamageReport> damageReports();
// The user has read them: they are no longer shown.
void acknowledgeDamageReports();
// What the user should read about one damaged file.
QString damageNotice(const DamageReport &report);

// Brings a file's schema to the newest version. `steps[i]` takes a file from version i to i+1
// (PRAGMA user_version); each step runs in its own transaction with the version it reaches, so
// a crash leaves the file at a whole version. A file of a newer version than this program knows
// is refused: writing to it could lose what the newer program keeps there.
bool migrateSchema(QSqlDatabase &db, const QList<QStringList> &steps, QString *error);

// Closes and forgets a connection opened above.
void closeSqlite(const QString &connectionName);

} // namespace korvane
