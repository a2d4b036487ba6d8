#include "store/box/sqlite_file.h"

#include "platform/documents.h"

#include "core/log.h"
#include "store/box/sqlite_pages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <atomic>

namespace korvane {

namespace {

// The reports outlive the run that made them: a clerk who does not sign in until the next
// start still reads them. Kept in the data folder until the user has read them.
QString reportsFile()
{
    return QDir(dataDir()).filePath(QStringLiteral("korvane_damaged_files.json"));
}

void appendReport(const DamageReport &r)
{
    QJsonArray list;
    {
        QFile f(reportsFile());
        if (f.open(QIODevice::ReadOnly))
            list = QJsonDocument::fromJson(f.readAll()).array();
    }
    list.append(QJsonObject{{QStringLiteral("what"), r.what},
                            {QStringLiteral("path"), r.path},
                            {QStringLiteral("keptAt"), r.keptAt},
                            {QStringLiteral("recovered"), r.recovered},
                            {QStringLiteral("unreadable"), r.unreadable},
                            {QStringLiteral("countKnown"), r.countKnown},
                            {QStringLiteral("reason"), r.reason},
                            {QStringLiteral("rebuilt"), r.rebuilt},
                            {QStringLiteral("holdsPayments"), r.holdsPayments}});
    QSaveFile f(reportsFile());
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(list).toJson());
        f.commit();
    }
}

QString uniqueConnectionName(const char *purpose)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("korvane_%1_%2").arg(QLatin1String(purpose)).arg(++counter);
}

const QStringList kCompanions{QStringLiteral("-wal"), QStringLiteral("-shm")};

// SQLITE_CORRUPT and SQLITE_NOTADB, with or without their extended codes: the file's content
// is wrong, as opposed to a file that is locked, missing or not permitted.
bool isDamage(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && ((code & 0xff) == 11 || (code & 0xff) == 26);
}

enum class Health { Sound, Damaged, Unknown };

struct Checked {
    Health health = Health::Sound;
    QString reason;
    bool logLost = false; // what the log held is gone: nothing tells how much
};

Checked classify(const QSqlError &error)
{
    return {isDamage(error) ? Health::Damaged : Health::Unknown, error.text()};
}

// Reads the file as it stands through a read-only handle, which neither writes the log back
// into the file nor changes a damaged one.
Checked checkFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0)
        return {};
    // The last handle to close removes both the log and its index; an index left without its
    // log means the program stopped with writes in the log and the log was then deleted. The
    // file reads as whole, but without what the log held.
    if (!QFileInfo::exists(path + QStringLiteral("-wal")) &&
        QFileInfo::exists(path + QStringLiteral("-shm")))
        return {Health::Damaged, QStringLiteral("its log (-wal) was deleted"), true};
    const QString name = uniqueConnectionName("check");
    Checked out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            out = classify(db.lastError());
        } else {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
                out = classify(q.lastError());
            } else {
                while (q.next()) {
                    const QString line = q.value(0).toString();
                    if (line != QLatin1String("ok")) {
                        // The first finding names the fault; the rest are its consequences.
                        QStringList lines = line.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                        lines.removeIf(
                            [](const QString &l) { return l.startsWith(QLatin1String("***")); });
                        out = {Health::Damaged, lines.value(0, line)};
                        break;
                    }
                }
                if (out.health == Health::Sound && q.lastError().isValid())
                    out = classify(q.lastError());
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

QString asidePath(const QString &path)
{
    const QFileInfo info(path);
    const QString stem = info.completeBaseName() + QStringLiteral("-damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = info.dir().filePath(stem + suffix);
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = info.dir().filePath(stem + QStringLiteral("-%1").arg(n) + suffix);
    return candidate;
}

// Renames the file and its -wal and -shm together, the log first: a log left behind would be
// read as the log of the fresh file made in its place. All or none.
bool moveWithCompanions(const QString &from, const QString &to)
{
    QStringList moved;
    for (const QString &suffix : kCompanions + QStringList{QString()}) {
        if (!QFileInfo::exists(from + suffix))
            continue;
        if (!QFile::rename(from + suffix, to + suffix)) {
            for (const QString &back : std::as_const(moved))
                QFile::rename(to + back, from + back);
            return false;
        }
        moved << suffix;
    }
    return true;
}

void removeWithCompanions(const QString &path)
{
    for (const QString &suffix : kCompanions + QStringList{QString()})
        QFile::remove(path + suffix);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opens, with the pragmas every file of the program runs with, a file that may not exist yet.
bool openFile(const QString &path, const QString &connectionName, QString *why)
{
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            *why = file.errorString() + QStringLiteral(": ") + path;
            return false;
        }
        file.close();
    }
    // SQLite gives its -wal and -shm files the mode of the database file.
    if (!restrictToOwner(path)) {
        *why = QStringLiteral("cannot restrict to owner: ") + path;
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    if (!db.open()) {
        *why = db.lastError().text();
        return false;
    }
    QSqlQuery pragma(db);
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"))) {
        *why = pragma.lastError().text();
        return false;
    }
    // A write locked by another handle waits briefly instead of failing at once.
    pragma.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
    // What a run that stopped without closing left in the log goes into the file now, so a log
    // deleted later can hold no more than one run's work.
    pragma.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return true;
}

// Copies the rows a read yields until it ends or fails; the rowid of the last row read, for a
// read whose first column is the rowid.
struct Copier {
    QSqlQuery insert;
    int columns = 0;
    int copied = 0;

    bool copyFrom(QSqlQuery &read, int offset, qint64 *lastRowid = nullptr)
    {
        while (read.next()) {
            if (lastRowid)
                *lastRowid = read.value(0).toLongLong();
            QVariantList row;
            for (int c = 0; c < columns; ++c)
                row << read.value(c + offset);
            insertRow(row);
        }
        return !read.lastError().isValid();
    }

    void insertRow(const QVariantList &row)
    {
        for (const QVariant &value : row)
            insert.addBindValue(value);
        if (insert.exec() && insert.numRowsAffected() > 0)
            ++copied;
    }
};

// Walks the rowids past damaged pages: a scan that fails goes on one rowid at a time over the
// next stretch (each lookup stands alone, so only the rows of the damaged page are missed),
// then scans again, up to the largest rowid the file still names.
void walkRowids(QSqlDatabase &damaged, const SalvagePlan &plan, Copier &copier)
{
    constexpr qint64 stretch = 1024;
    QSqlQuery top(damaged);
    qint64 maxRowid = 0;
    if (top.exec(QStringLiteral("SELECT max(rowid) FROM %1").arg(plan.table)) && top.next())
        maxRowid = top.value(0).toLongLong();
    QSqlQuery scan(damaged);
    scan.setForwardOnly(true);
    scan.prepare(QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid > ? ORDER BY rowid")
                     .arg(plan.columns, plan.table));
    QSqlQuery one(damaged);
    one.setForwardOnly(true);
    one.prepare(
        QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid = ?").arg(plan.columns, plan.table));
    qint64 cursor = 0;
    while (cursor < maxRowid) {
        scan.addBindValue(cursor);
        qint64 last = cursor;
        const bool whole = scan.exec() && copier.copyFrom(scan, 1, &last);
        scan.finish();
        if (whole)
            return;
        const qint64 end = std::min(std::max(last, cursor) + stretch, maxRowid);
        for (qint64 id = std::max(last, cursor) + 1; id <= end; ++id) {
            one.addBindValue(id);
            if (one.exec())
                copier.copyFrom(one, 1);
            one.finish();
        }
        cursor = end;
    }
}

// The key of every waiting payment the damaged file lists: through SQLite when it can read the
// index, else from the index's own pages. `known` is false when neither could tell.
QList<QVariantList> waitingKeyRows(QSqlDatabase &damaged, const QString &keptAt,
                                   const SalvagePlan &plan, bool *known)
{
    QList<QVariantList> out;
    QSqlQuery keys(damaged);
    keys.setForwardOnly(true);
    if (keys.exec(plan.waitingKeys)) {
        while (keys.next()) {
            QVariantList key;
            for (int c = 0; c < keys.record().count(); ++c)
                key << keys.value(c);
            out << key;
        }
        if (!keys.lastError().isValid()) {
            *known = true;
            return out;
        }
    }
    out.clear();
    *known = false;
    if (plan.waitingIndex.isEmpty() || !plan.waitingKey)
        return out;
    const QByteArray file = fileBytes(keptAt);
    const QByteArray wal = fileBytes(keptAt + QStringLiteral("-wal"));
    // The index's root page, from the schema rows on the first page: only when it is still an
    // index page can its entries be taken as the whole list.
    for (const QVariantList &schema : leafRows(file, wal, true, 5)) {
        if (schema.value(0).toString() == QLatin1String("index") &&
            schema.value(1).toString() == plan.waitingIndex) {
            const int type = pageType(file, wal, schema.value(3).toUInt());
            *known = type == 2 || type == 10;
        }
    }
    if (!*known)
        return out;
    for (const QVariantList &entry : leafRows(file, wal, false, plan.waitingIndexColumns)) {
        if (auto key = plan.waitingKey(entry))
            out << *key;
    }
    return out;
}

// What is left of a damaged file, copied into a fresh one at `path`.
bool salvageInto(const QString &path, const QString &keptAt, const SalvagePlan &plan,
                 DamageReport *report, QString *why)
{
    const QString freshName = uniqueConnectionName("fresh");
    const QString damagedName = uniqueConnectionName("damaged");
    bool ok = false;
    {
        if (!openFile(path, freshName, why)) {
            closeSqlite(freshName);
            return false;
        }
        QSqlDatabase fresh = QSqlDatabase::database(freshName, false);
        if (migrateSchema(fresh, plan.schema, why)) {
            QSqlDatabase damaged =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), damagedName);
            damaged.setDatabaseName(keptAt);
            damaged.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            damaged.open(); // a file that cannot be opened at all yields nothing below
            fresh.transaction();
            Copier copier{QSqlQuery(fresh), int(plan.columns.count(QLatin1Char(',')) + 1)};
            QStringList marks;
            for (int c = 0; c < copier.columns; ++c)
                marks << QStringLiteral("?");
            if (!plan.table.isEmpty())
                copier.insert.prepare(
                    QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
                        .arg(plan.table, plan.columns, marks.join(QLatin1Char(','))));
            for (const QString &sql : plan.reads) {
                QSqlQuery read(damaged);
                read.setForwardOnly(true);
                if (read.exec(sql))
                    copier.copyFrom(read, 0);
            }
            if (plan.rowidTable && !plan.table.isEmpty())
                walkRowids(damaged, plan, copier);
            // What SQLite cannot reach through its trees, read from the pages themselves.
            if (!plan.table.isEmpty()) {
                const QList<QVariantList> rows =
                    leafRows(fileBytes(keptAt), fileBytes(keptAt + QStringLiteral("-wal")),
                             plan.rowidTable, copier.columns);
                for (const QVariantList &row : rows)
                    copier.insertRow(row);
            }
            if (!plan.waitingKeys.isEmpty()) {
                bool known = false;
                const QList<QVariantList> keyRows = waitingKeyRows(damaged, keptAt, plan, &known);
                QSqlQuery found(fresh);
                found.prepare(plan.waitingFound);
                QSqlQuery alone(damaged);
                alone.setForwardOnly(true);
                alone.prepare(plan.waitingRead);
                for (const QVariantList &key : keyRows) {
                    for (const QVariant &v : key)
                        found.addBindValue(v);
                    const bool present = found.exec() && found.next();
                    found.finish();
                    if (present)
                        continue;
                    for (const QVariant &v : key)
                        alone.addBindValue(v);
                    const int before = copier.copied;
                    if (alone.exec())
                        copier.copyFrom(alone, 0);
                    alone.finish();
                    if (copier.copied == before)
                        ++report->unreadable;
                }
                report->countKnown = known;
            }
            report->recovered = copier.copied;
            ok = fresh.commit();
            if (!ok)
                *why = fresh.lastError().text();
            damaged.close();
        }
    }
    closeSqlite(freshName);
    QSqlDatabase::removeDatabase(damagedName);
    return ok;
}

// Sets a damaged file aside and rebuilds it; yields false (the file put back as it was) when
// either step fails, so that the next start tries again.
bool setAsideAndSalvage(const QString &path, const SalvagePlan &plan, const Checked &checked,
                        QString *why)
{
    const QString &reason = checked.reason;
    const QString keptAt = asidePath(path);
    if (!moveWithCompanions(path, keptAt)) {
        *why = QStringLiteral("the damaged file could not be set aside: ") + path;
        return false;
    }
    DamageReport report{plan.what, path, keptAt, 0, 0, true, reason};
    report.holdsPayments = !plan.waitingKeys.isEmpty();
    if (!salvageInto(path, keptAt, plan, &report, why)) {
        removeWithCompanions(path);
        moveWithCompanions(keptAt, path);
        return false;
    }
    if (checked.logLost)
        report.countKnown = false;
    // The read-only handle may have made a -shm and -wal of its own beside the kept file.
    restrictToOwner(keptAt);
    appendReport(report);
    qCWarning(lcStore).noquote()
        << QStringLiteral("❌ %1 was damaged (%2); %3 records recovered, %4 waiting payments could "
                          "not be read%5; the damaged file kept at %6")
               .arg(plan.what, reason)
               .arg(report.recovered)
               .arg(report.unreadable)
               .arg(report.countKnown ? QString() : QStringLiteral(" (or more: not known)"))
               .arg(keptAt);
    return true;
}

} // namespace

bool openCheckedSqlite(const QString &path, const QString &connectionName,
                       const std::optional<SalvagePlan> &salvage, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        closeSqlite(connectionName);
        return false;
    };
    const Checked checked = checkFile(path);
    if (checked.health == Health::Damaged) {
        if (!salvage)
            return fail(QStringLiteral("the file is damaged (%1): %2").arg(checked.reason, path));
        QString why;
        if (!setAsideAndSalvage(path, *salvage, checked, &why)) {
            appendReport({salvage->what, path, path, 0, 0, false, why, false,
                          !salvage->waitingKeys.isEmpty()});
            qCWarning(lcStore).noquote()
                << QStringLiteral("❌ %1 is damaged and could not be rebuilt: %2")
                       .arg(salvage->what, why);
            return fail(why);
        }
    }
    QString why;
    if (!openFile(path, connectionName, &why))
        return fail(why);
    return true;
}

bool openOwnerOnlySqlite(const QString &fileName, const QString &connectionName,
                         const std::optional<SalvagePlan> &salvage, QString *error)
{
    const QString dir = settleIntoDataDir(fileName, documentsDir(), dataDir());
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        if (error)
            *error = QStringLiteral("data folder unavailable: ") + dir;
        return false;
    }
    return openCheckedSqlite(QDir(dir).filePath(fileName), connectionName, salvage, error);
}

QList<DamageReport> damageReports()
{
    QFile f(reportsFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<DamageReport> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(f.readAll()).array()) {
        const QJsonObject o = v.toObject();
        out.append({o.value(QLatin1String("what")).toString(),
                    o.value(QLatin1String("path")).toString(),
                    o.value(QLatin1String("keptAt")).toString(),
                    o.value(QLatin1String("recovered")).toInt(),
                    o.value(QLatin1String("unreadable")).toInt(),
                    o.value(QLatin1String("countKnown")).toBool(),
                    o.value(QLatin1String("reason")).toString(),
                    o.value(QLatin1String("rebuilt")).toBool(),
                    o.value(QLatin1String("holdsPayments")).toBool(true)});
    }
    return out;
}

void acknowledgeDamageReports()
{
    QFile::remove(reportsFile());
}

QString damageNotice(const DamageReport &report)
{
    if (!report.rebuilt)
        return QStringLiteral("%1 on this computer is damaged and could not be rebuilt (%2). "
                              "Nothing was deleted: it is kept at %3. What waits in it is not "
                              "sent until it is repaired.")
            .arg(report.what, report.reason, QDir::toNativeSeparators(report.keptAt));
    QString lost;
    if (!report.holdsPayments)
        lost = QStringLiteral("It holds no payments: nothing waiting was lost.");
    else if (!report.countKnown)
        lost = QStringLiteral("Some waiting payments may not have been readable; how many is not "
                              "known. Check today's payments against the server.");
    else if (report.unreadable == 0)
        lost = QStringLiteral("Every waiting payment in it was recovered.");
    else if (report.unreadable == 1)
        lost = QStringLiteral("1 waiting payment could not be read: take it again.");
    else
        lost = QStringLiteral("%1 waiting payments could not be read: take them again.")
                   .arg(report.unreadable);
    return QStringLiteral("%1 on this computer was damaged and has been rebuilt from what could "
                          "be read. %2 The damaged file was kept at %3")
        .arg(report.what, lost, QDir::toNativeSeparators(report.keptAt));
}

bool migrateSchema(QSqlDatabase &db, const QList<QStringList> &steps, QString *error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        *error = q.lastError().text();
        return false;
    }
    const int version = q.value(0).toInt();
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
