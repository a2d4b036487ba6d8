/*
 * Keeps JSON records in one SQLite table, where a row is found by its box and key and holds the
 * record as compact JSON text. init() must succeed before anything else: it opens the file, brings
 * the schema up to date and seeds the accounts, and until then the other reads and writes return
 * an error text. Writes go through saveRecords(), replaceBox() or putRecord(), and the public
 * methods mainly choose the box. The `synced` column is 0 for a record still to be sent, 1 for one
 * that is not waiting, and NULL for users and queue entries, which keeps those out of the index of
 * unsent records.
 */
#include "store/box/local_store_service.h"

#include "core/crypto.h"
#include "core/json_util.h"
#include "core/log.h"
#include "platform/documents.h"
#include "store/box/sqlite_file.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace korvane {

namespace {

const QString kUsers = QStringLiteral("users");
const QString kSyncQueue = QStringLiteral("sync_queue");
const QString kCurrencies = QStringLiteral("currencies");
// Opened at start-up in this order; "settings" is never read or written.
const QStringList kBoxes{
    QStringLiteral("users"),      QStringLiteral("students"), QStringLiteral("receipts"),
    QStringLiteral("expenses"),   QStringLiteral("invoices"), QStringLiteral("settings"),
    QStringLiteral("sync_queue"), QStringLiteral("banks"),    QStringLiteral("fee_types")};

// Qt keeps connections in a table by name, and adding a second one under the same name replaces
// the first. The counter gives each service object its own name, starting with korvane_boxes_1.
QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("korvane_boxes_%1").arg(++counter);
}

QString encode(const QJsonObject &record)
{
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

// Yields nothing for text that does not parse and for JSON that is not an object, such as `[1]`.
// The list reads leave such rows out and carry on.
std::optional<QJsonObject> decode(const QString &text)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString sqlError(const QSqlQuery &q)
{
    return q.lastError().text();
}

// The record's own identifier as text, when it has a usable one.
QString identifier(const QJsonObject &record, const char *key)
{
    const QJsonValue v = record.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    return jsonText(v);
}

} // namespace

// Each entry gives the box name, the prefix for keys made here and the field that receives the
// time of saving. Box names are part of the stored rows, so renaming one would leave its existing
// records unfound.
const LocalStoreService::BoxSpec LocalStoreService::kStudents{"students", "student_", "updatedAt"};
const LocalStoreService::BoxSpec LocalStoreService::kReceipts{"receipts", "receipt_", "createdAt"};
const LocalStoreService::BoxSpec LocalStoreService::kExpenses{"expenses", "expense_", "createdAt"};
const LocalStoreService::BoxSpec LocalStoreService::kInvoices{"invoices", "invoice_", "createdAt"};
const LocalStoreService::BoxSpec LocalStoreService::kBanks{"banks", "bank_", "updatedAt"};
const LocalStoreService::BoxSpec LocalStoreService::kFeeTypes{"fee_types", "fee_type_",
                                                              "updatedAt"};

// Nothing is opened here; only the connection name is fixed, and the file is first touched by
// init().
LocalStoreService::LocalStoreService(QString documentsDir, QList<SeedAccount> seedAccounts,
                                     Clock clock, QString fileName, QObject *parent)
    : QObject(parent), m_documentsDir(std::move(documentsDir)), m_fileName(std::move(fileName)),
      m_seedAccounts(std::move(seedAccounts)), m_clock(std::move(clock)),
      m_connectionName(nextConnectionName())
{}

LocalStoreService::~LocalStoreService()
{
    {
        // The handle sits in its own block because QSqlDatabase::removeDatabase() wants no handle
        // to the connection left alive. The `false` keeps Qt from opening a closed connection just
        // to close it.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString LocalStoreService::filePath() const
{
    return QDir(m_documentsDir).filePath(m_fileName);
}

bool LocalStoreService::isSeedAccount(const QString &username) const
{
    // Case is ignored on both sides, so a seed named `Admin` is also found as `ADMIN`.
    const QString lowered = username.toLower();
    for (const SeedAccount &seed : m_seedAccounts) {
        if (seed.username.toLower() == lowered)
            return true;
    }
    return false;
}

// authenticateUser() compares this digest with the stored one, and the seed accounts arrive with
// theirs ready made. Changing the method of hashing would therefore lock out every account already
// stored.
QString LocalStoreService::hashPassword(const QString &password)
{
    return sha256Hex(password);
}

void LocalStoreService::restrictFiles() const
{
    const QString path = filePath();
    // In WAL mode SQLite keeps recent rows in the -wal file beside the main one, so both need the
    // same restriction. The companion files come and go with use, hence the test for each.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(path + suffix))
            restrictToOwner(path + suffix);
    }
}

namespace {

// Files from before schema versions already hold this table; the first step is idempotent.
const QList<QStringList> kSchema{
    {QStringLiteral("CREATE TABLE IF NOT EXISTS records ("
                    " box TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
                    " synced INTEGER, PRIMARY KEY (box, key)) WITHOUT ROWID"),
     // Only the few records still to send: each sync and start-up asks for them, and
     // scanning a school's whole register for none took longer than drawing the window.
     QStringLiteral("CREATE INDEX IF NOT EXISTS records_unsynced ON records (box, key)"
                    " WHERE synced = 0")}};

// A damaged store is read box by box, so that a damaged page of the register does not hide
// the payments; what waits is listed through its own index and tried record by record.
SalvagePlan salvagePlan()
{
    SalvagePlan plan;
    plan.what = QStringLiteral("The local store");
    plan.schema = kSchema;
    plan.table = QStringLiteral("records");
    plan.columns = QStringLiteral("box, key, value, synced");
    for (const QString &box : kBoxes)
        plan.reads << QStringLiteral("SELECT box, key, value, synced FROM records WHERE box = '%1'")
                          .arg(box);
    // The last read takes the whole table and so also reaches boxes that kBoxes does not name,
    // such as "currencies".
    plan.reads << QStringLiteral("SELECT box, key, value, synced FROM records");
    // INDEXED BY makes SQLite refuse the statement instead of quietly scanning the table when the
    // index cannot be used. Only receipts and expenses count as waiting here; unsent students and
    // invoices depend on the box reads above.
    plan.waitingKeys = QStringLiteral("SELECT box, key FROM records INDEXED BY records_unsynced"
                                      " WHERE box IN ('receipts', 'expenses') AND synced = 0");
    plan.waitingFound = QStringLiteral("SELECT 1 FROM records WHERE box = ? AND key = ?");
    plan.waitingRead =
        QStringLiteral("SELECT box, key, value, synced FROM records WHERE box = ? AND key = ?");
    plan.waitingIndex = QStringLiteral("records_unsynced");
    // Matches the two columns (box, key) of records_unsynced in kSchema; the two have to be
    // changed together.
    plan.waitingIndexColumns = 2;
    // Index entries start with the box, so the first value decides. An entry such as ("students",
    // "7") yields nothing and is not treated as a waiting payment.
    plan.waitingKey = [](const QVariantList &entry) -> std::optional<QVariantList> {
        const QString box = entry.value(0).toString();
        if (box != QLatin1String("receipts") && box != QLatin1String("expenses"))
            return std::nullopt;
        return entry;
    };
    return plan;
}

} // namespace

// May be called again: after a success it returns at once, and after a failure it takes up the
// work that is left. If the file was opened but the seeding failed, the next call finds the
// connection open and goes straight to the seeding.
bool LocalStoreService::init()
{
    if (m_initialised)
        return true;
    if (!QSqlDatabase::contains(m_connectionName) ||
        !QSqlDatabase::database(m_connectionName, false).isOpen()) {
        // Drops a closed connection still registered under this name before a new one is made.
        closeSqlite(m_connectionName);
        QDir().mkpath(m_documentsDir);
        QString error;
        bool opened = openCheckedSqlite(filePath(), m_connectionName, salvagePlan(), &error);
        if (opened) {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            opened = migrateSchema(db, kSchema, &error);
        }
        if (!opened) {
            qCWarning(lcStore).noquote() << QStringLiteral("❌ Local store: ") + error;
            // Closing here leaves checkOpen() reporting a store that is not open, and the next
            // init() starts from the beginning.
            closeSqlite(m_connectionName);
            return false;
        }
        restrictFiles();
    }
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);

    // Seed the configured accounts; an existing record is never changed.
    if (!db.transaction())
        return false;
    QSqlQuery q(db);
    // OR IGNORE leaves an account that already has a row as it is, including a changed password or
    // the lastLogin written by authenticateUser(). The NULL keeps accounts from being counted as
    // records to send.
    q.prepare(QStringLiteral(
        "INSERT OR IGNORE INTO records (box, key, value, synced) VALUES (?, ?, ?, NULL)"));
    for (const SeedAccount &seed : m_seedAccounts) {
        QJsonObject user{{QStringLiteral("username"), seed.username},
                         {QStringLiteral("password"), seed.passwordDigest},
                         {QStringLiteral("role"), seed.role},
                         {QStringLiteral("userId"), seed.userId},
                         {QStringLiteral("schoolId"), seed.schoolId.isEmpty()
                                                          ? QJsonValue(QJsonValue::Null)
                                                          : QJsonValue(seed.schoolId)}};
        // Qt starts again at the first placeholder after each exec(), so the three values are
        // bound anew for each account. The password goes in as the digest it already is.
        q.addBindValue(kUsers);
        q.addBindValue(seed.username);
        q.addBindValue(encode(user));
        if (!q.exec()) {
            db.rollback();
            return false;
        }
    }
    if (!db.commit())
        return false;
    // Run a second time because writing the accounts may have created companion files that did not
    // exist after opening.
    restrictFiles();
    m_initialised = true;
    return true;
}

// An empty text means the store is open. The connection is only looked at, never opened, so a
// caller that skipped init() gets an error and not a new file.
QString LocalStoreService::checkOpen() const
{
    if (!QSqlDatabase::contains(m_connectionName) ||
        !QSqlDatabase::database(m_connectionName, false).isOpen())
        return QStringLiteral("The local store is not open");
    return {};
}

// Tells the key generator which keys are taken. The query uses the service's own connection and so
// sees rows written earlier in a transaction that is still open, which keeps two new records of
// one batch from getting the same key.
bool LocalStoreService::keyExists(const QString &box, const QString &key)
{
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.prepare(QStringLiteral("SELECT 1 FROM records WHERE box = ? AND key = ?"));
    q.addBindValue(box);
    q.addBindValue(key);
    return q.exec() && q.next();
}

// Takes the record's `id` first, then its `localId`, and makes a key only when both are missing,
// null or empty. `made` tells the caller that the key is not in the record yet and has to be
// written there if later saves are to find the same row.
QString LocalStoreService::recordKey(const BoxSpec &boxDef, const QJsonObject &record, bool *made)
{
    QString key = identifier(record, "id");
    if (key.isEmpty())
        key = identifier(record, "localId");
    if (made)
        *made = key.isEmpty();
    if (!key.isEmpty())
        return key;
    const QString box = QLatin1String(boxDef.box);
    return m_ids.next(QLatin1String(boxDef.prefix), m_clock.nowMs(),
                      [this, &box](const QString &k) { return keyExists(box, k); });
}

// Writes one row and replaces whatever is stored under that box and key, without the check for
// unsent records that saveRecords() makes. It begins no transaction: alone the statement commits
// itself, and inside replaceBox() or inTransaction() it succeeds or fails with the rest.
StoreResult LocalStoreService::putRecord(const QString &box, const QString &key,
                                         const QJsonObject &record, bool synced)
{
    if (QString err = checkOpen(); !err.isEmpty())
        return {err, {}};
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO records (box, key, value, synced) VALUES (?, ?, ?, ?)"));
    q.addBindValue(box);
    q.addBindValue(key);
    q.addBindValue(encode(record));
    // `synced` is ignored for users and queue entries, which get NULL so that neither matches
    // `synced = 0`.
    q.addBindValue(box == kUsers || box == kSyncQueue ? QVariant() : QVariant(synced ? 1 : 0));
    if (!q.exec())
        return {sqlError(q), {}};
    return {{}, key};
}

namespace {

// What a stamp replaced in a caller's record, so a save that fails can put it back. Text is
// held as its own copy: a value read out of a record keeps the record's storage shared, and
// the stamping would then copy every record.
struct Replaced {
    // Separates a field that was absent from one that held null: the first has to be removed again
    // on restoring, the second put back.
    bool present = false;
    QJsonValue value;
};

Replaced replacedValue(const QJsonObject &record, QLatin1StringView key)
{
    const QJsonValue v = record.value(key);
    if (v.isUndefined())
        return {};
    return {true, v.isString() ? QJsonValue(v.toString()) : v};
}

void restore(QJsonObject &record, QLatin1StringView key, const Replaced &before)
{
    if (before.present)
        record.insert(key, before.value);
    else
        record.remove(key);
}

// `record` points at the caller's own object, which therefore has to outlive the save. `localId`
// is filled only when `madeKey` is set, since otherwise that field is not touched.
struct StampUndo {
    QJsonObject *record;
    bool madeKey;
    Replaced localId, synced, stamp;
};

} // namespace

// Saves all the records in one transaction or none, and returns the key of the last one. A
// non-empty `replacedKey` names an older row that the saved record takes the place of.
StoreResult LocalStoreService::saveRecords(const BoxSpec &boxDef, QList<QJsonObject *> records,
                                           const QString &replacedKey)
{
    if (QString err = checkOpen(); !err.isEmpty())
        return {err, {}};
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    const QString box = QLatin1String(boxDef.box);
    const QLatin1StringView stampKey(boxDef.stamp);
    const QLatin1StringView syncedKey("synced");
    const QLatin1StringView localIdKey("localId");
    // Read once, so that all records of a batch carry the same time.
    const QJsonValue stamp(m_clock.isoLocalNow());

    // The caller's records are stamped where they lie (a record the caller alone holds is not
    // copied) and put back as they were should the save fail: stamps are only seen once the
    // commit has succeeded.
    QList<StampUndo> undo;
    undo.reserve(records.size());
    // Every failure after the transaction has begun has to leave through here, since this both
    // rolls the rows back and gives the caller's records their former fields.
    auto fail = [&](const QString &err) -> StoreResult {
        db.rollback();
        for (const StampUndo &u : std::as_const(undo)) {
            if (u.madeKey)
                restore(*u.record, localIdKey, u.localId);
            restore(*u.record, syncedKey, u.synced);
            restore(*u.record, stampKey, u.stamp);
        }
        return {err, {}};
    };
    // Nothing has been stamped at this point, so there is nothing to undo.
    if (!db.transaction())
        return {db.lastError().text(), {}};
    QSqlQuery q(db);
    // A record not yet sent is replaced only by itself (same client reference) or by what the
    // server made of it: never by another record that happens to get the same key.
    q.prepare(QStringLiteral(
        "INSERT INTO records (box, key, value, synced) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (box, key) DO UPDATE SET value = excluded.value, synced = excluded.synced "
        "WHERE records.synced IS NOT 0 OR excluded.synced = 1 "
        "OR json_extract(records.value, '$.client_ref') IS json_extract(excluded.value, "
        "'$.client_ref')"));
    QString lastKey;
    const QVariant boxValue(box);
    for (QJsonObject *record : records) {
        bool made = false;
        const QString key = recordKey(boxDef, *record, &made);
        // The old values are noted before the first insert below; taken later, they would already
        // be the stamped ones.
        undo.append({record, made, made ? replacedValue(*record, localIdKey) : Replaced{},
                     replacedValue(*record, syncedKey), replacedValue(*record, stampKey)});
        const StampUndo &u = undo.last();
        if (made)
            record->insert(localIdKey, key); // so a later save finds the same key
        // Only a real boolean true counts as sent. A missing field, 1 or the text "true" gives 0,
        // so in doubt the record stays among those to send.
        const bool synced = u.synced.present && u.synced.value.isBool() && u.synced.value.toBool();
        record->insert(syncedKey, synced);
        record->insert(stampKey, stamp);
        q.addBindValue(boxValue);
        q.addBindValue(key);
        q.addBindValue(encode(*record));
        q.addBindValue(synced ? 1 : 0);
        if (!q.exec())
            return fail(sqlError(q));
        // No row changes when the WHERE clause above turns the update down. If an unsent row has
        // client_ref "a" and an unsent record with "b" arrives under the same key, 0 rows are
        // affected and the whole batch fails; with "a", or with `synced` true, the row is
        // replaced. IS also treats two missing references as equal.
        if (q.numRowsAffected() == 0)
            return fail(QStringLiteral("Another record not yet sent is kept under ") + key);
        lastKey = key;
    }
    // The old row goes in the same transaction as the new one arrives, so the payment is neither
    // lost nor listed twice. Replacing "receipt_1" by a record with id 42 writes the row for 42
    // and deletes "receipt_1"; if both keys are the same, deleting would remove the row just
    // written.
    if (!replacedKey.isEmpty() && replacedKey != lastKey) {
        QSqlQuery drop(db);
        drop.prepare(QStringLiteral("DELETE FROM records WHERE box = ? AND key = ?"));
        drop.addBindValue(boxValue);
        drop.addBindValue(replacedKey);
        if (!drop.exec())
            return fail(sqlError(drop));
    }
    if (!db.commit())
        return fail(db.lastError().text());
    return {{}, lastKey};
}

// An empty record has neither `id` nor `localId`, so recordKey() makes a new key. Nothing is
// stored, and the key is not reserved until a record is saved under it.
QString LocalStoreService::newReceiptKey()
{
    return recordKey(kReceipts, QJsonObject());
}

QString LocalStoreService::newExpenseKey()
{
    return recordKey(kExpenses, QJsonObject());
}

// On success the caller's record has changed too: it carries the `synced` flag, the time of saving
// and, where a key had to be made, its `localId`.
StoreResult LocalStoreService::saveStudent(QJsonObject &record)
{
    return saveRecords(kStudents, {&record});
}
StoreResult LocalStoreService::saveReceipt(QJsonObject &record)
{
    return saveRecords(kReceipts, {&record});
}
StoreResult LocalStoreService::saveExpense(QJsonObject &record)
{
    return saveRecords(kExpenses, {&record});
}
StoreResult LocalStoreService::saveInvoice(QJsonObject &record)
{
    return saveRecords(kInvoices, {&record});
}
// The record is stored under its own key, not under `localKey`, which only names the row to drop.
StoreResult LocalStoreService::replaceReceipt(const QString &localKey, QJsonObject &record)
{
    return saveRecords(kReceipts, {&record}, localKey);
}
StoreResult LocalStoreService::replaceExpense(const QString &localKey, QJsonObject &record)
{
    return saveRecords(kExpenses, {&record}, localKey);
}

namespace {
// The pointers lead into the caller's list, which must not grow, shrink or be reassigned while
// they are in use.
QList<QJsonObject *> pointers(QList<QJsonObject> &records)
{
    QList<QJsonObject *> out;
    out.reserve(records.size());
    for (QJsonObject &r : records)
        out.append(&r);
    return out;
}
} // namespace

// The list is saved as a whole: one record that is refused undoes the stamps and rows of all the
// others.
StoreResult LocalStoreService::saveStudents(QList<QJsonObject> &records)
{
    return saveRecords(kStudents, pointers(records));
}
StoreResult LocalStoreService::saveReceipts(QList<QJsonObject> &records)
{
    return saveRecords(kReceipts, pointers(records));
}
StoreResult LocalStoreService::saveExpenses(QList<QJsonObject> &records)
{
    return saveRecords(kExpenses, pointers(records));
}
StoreResult LocalStoreService::saveInvoices(QList<QJsonObject> &records)
{
    return saveRecords(kInvoices, pointers(records));
}

// Makes the box hold exactly the given records, so an empty list empties it. The delete and the
// inserts share a transaction, and after a failure the former content is still there. Should two
// records have the same key, the later one stays.
StoreResult LocalStoreService::replaceBox(const BoxSpec &boxDef, QList<QJsonObject> &records)
{
    if (QString err = checkOpen(); !err.isEmpty())
        return {err, {}};
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction())
        return {db.lastError().text(), {}};
    const QString box = QLatin1String(boxDef.box);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM records WHERE box = ?"));
    q.addBindValue(box);
    if (!q.exec()) {
        const QString err = sqlError(q);
        db.rollback();
        return {err, {}};
    }
    QString lastKey;
    for (QJsonObject &record : records) {
        record.insert(QStringLiteral("synced"), true);
        // putRecord() works on the same connection and so belongs to the transaction begun above.
        const StoreResult put = putRecord(box, recordKey(boxDef, record), record, true);
        if (!put.ok()) {
            db.rollback();
            return put;
        }
        lastKey = put.key;
    }
    if (!db.commit()) {
        // The text is fetched before the rollback, which may change the connection's last error.
        const QString err = db.lastError().text();
        db.rollback();
        return {err, {}};
    }
    return {{}, lastKey};
}

// Banks and fee types are exchanged as a whole, unlike students or receipts: an entry that is
// absent from the new list disappears from the store.
StoreResult LocalStoreService::saveBanks(QList<QJsonObject> &records)
{
    return replaceBox(kBanks, records);
}
StoreResult LocalStoreService::saveFeeTypes(QList<QJsonObject> &records)
{
    return replaceBox(kFeeTypes, records);
}
StoreRead<QList<QJsonObject>> LocalStoreService::getBanks()
{
    return allRecords(QLatin1String(kBanks.box));
}
StoreRead<QList<QJsonObject>> LocalStoreService::getFeeTypes()
{
    return allRecords(QLatin1String(kFeeTypes.box));
}

// Stores the record under the given `key`, whatever `id` it carries, and creates the row if there
// is none. As in saveRecords(), anything but a boolean true in `synced` marks it as still to be
// sent.
StoreResult LocalStoreService::updateRecord(const BoxSpec &boxDef, const QString &key,
                                            QJsonObject &record, bool stamp)
{
    QJsonObject copy = record;
    const bool synced = copy.value(QLatin1String("synced")).isBool() &&
                        copy.value(QLatin1String("synced")).toBool();
    copy.insert(QStringLiteral("synced"), synced);
    if (stamp)
        copy.insert(QLatin1String(boxDef.stamp), m_clock.isoLocalNow());
    StoreResult r = putRecord(QLatin1String(boxDef.box), key, copy, synced);
    // The changes were made to a copy, so a failed write leaves the caller's record as it was.
    if (r.ok())
        record = std::move(copy);
    return r;
}

StoreResult LocalStoreService::updateStudent(const QString &key, QJsonObject &record)
{
    return updateRecord(kStudents, key, record, true);
}
// Receipts and expenses are updated without a stamp, because their stamp field is `createdAt` and
// an edit would otherwise move the date of creation. Students are stamped in `updatedAt`.
StoreResult LocalStoreService::updateReceipt(const QString &key, QJsonObject &record)
{
    return updateRecord(kReceipts, key, record, false);
}
StoreResult LocalStoreService::updateExpense(const QString &key, QJsonObject &record)
{
    return updateRecord(kExpenses, key, record, false);
}

// The order is that of the keys as text, so "10" comes before "9". Rows that cannot be decoded are
// left out without an error; `error` is set only when the store is closed or the query fails.
StoreRead<QList<QJsonObject>> LocalStoreService::allRecords(const QString &box, bool unsyncedOnly)
{
    StoreRead<QList<QJsonObject>> out;
    if (QString err = checkOpen(); !err.isEmpty()) {
        out.error = err;
        return out;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    // Lets Qt drop each row once it has been read, which matters when the whole register is
    // fetched.
    q.setForwardOnly(true);
    // The condition `synced = 0` has to stay written out: the index covers only such rows, and
    // SQLite must see that the query matches it or INDEXED BY makes the statement fail.
    q.prepare(unsyncedOnly
                  ? QStringLiteral("SELECT value FROM records INDEXED BY records_unsynced"
                                   " WHERE box = ? AND synced = 0 ORDER BY key")
                  : QStringLiteral("SELECT value FROM records WHERE box = ? ORDER BY key"));
    q.addBindValue(box);
    if (!q.exec()) {
        out.error = sqlError(q);
        return out;
    }
    while (q.next()) {
        if (auto record = decode(q.value(0).toString()))
            out.value.append(std::move(*record));
    }
    return out;
}

// There are three outcomes: an error when the store could not be asked, success without a value
// when the row is missing or cannot be decoded, and success with the record.
StoreRead<std::optional<QJsonObject>> LocalStoreService::oneRecord(const QString &box,
                                                                   const QString &key)
{
    StoreRead<std::optional<QJsonObject>> out;
    if (QString err = checkOpen(); !err.isEmpty()) {
        out.error = err;
        return out;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.prepare(QStringLiteral("SELECT value FROM records WHERE box = ? AND key = ?"));
    q.addBindValue(box);
    q.addBindValue(key);
    if (!q.exec()) {
        out.error = sqlError(q);
        return out;
    }
    if (q.next())
        out.value = decode(q.value(0).toString());
    return out;
}

// Succeeds as well when no such row exists, so removing the same key twice is not an error.
StoreResult LocalStoreService::removeRecord(const QString &box, const QString &key)
{
    if (QString err = checkOpen(); !err.isEmpty())
        return {err, {}};
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.prepare(QStringLiteral("DELETE FROM records WHERE box = ? AND key = ?"));
    q.addBindValue(box);
    q.addBindValue(key);
    if (!q.exec())
        return {sqlError(q), {}};
    return {{}, key};
}

StoreRead<QList<QJsonObject>> LocalStoreService::getStudents()
{
    return allRecords(QLatin1String(kStudents.box));
}
StoreRead<QList<QJsonObject>> LocalStoreService::getReceipts()
{
    return allRecords(QLatin1String(kReceipts.box));
}
StoreRead<QList<QJsonObject>> LocalStoreService::getExpenses()
{
    return allRecords(QLatin1String(kExpenses.box));
}
StoreRead<QList<QJsonObject>> LocalStoreService::getInvoices()
{
    return allRecords(QLatin1String(kInvoices.box));
}

StoreRead<QList<QJsonObject>> LocalStoreService::getUnsyncedStudents()
{
    return allRecords(QLatin1String(kStudents.box), true);
}

StoreRead<QList<QJsonObject>> LocalStoreService::getUnsyncedReceipts()
{
    return allRecords(QLatin1String(kReceipts.box), true);
}

StoreRead<QList<QJsonObject>> LocalStoreService::getUnsyncedExpenses()
{
    return allRecords(QLatin1String(kExpenses.box), true);
}

StoreRead<QList<QJsonObject>> LocalStoreService::getUnsyncedInvoices()
{
    return allRecords(QLatin1String(kInvoices.box), true);
}

// Runs several store calls as one unit: an error result from `work` rolls all of them back. `work`
// must keep to methods built on putRecord() and removeRecord(), such as the update, delete and
// queue methods. The save methods for students, receipts, expenses, invoices, banks and fee types
// begin their own transaction, which SQLite refuses inside another.
StoreResult LocalStoreService::inTransaction(const std::function<StoreResult()> &work)
{
    if (QString err = checkOpen(); !err.isEmpty())
        return {err, {}};
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction())
        return {db.lastError().text(), {}};
    StoreResult r = work();
    if (!r.ok()) {
        // Only the rows are rolled back. Objects that `work` changed in memory, such as a record
        // passed to updateReceipt(), keep their changes.
        db.rollback();
        return r;
    }
    if (!db.commit()) {
        const QString err = db.lastError().text();
        db.rollback();
        return {err, {}};
    }
    return r;
}

StoreRead<std::optional<QJsonObject>> LocalStoreService::getExpense(const QString &key)
{
    return oneRecord(QLatin1String(kExpenses.box), key);
}

StoreRead<std::optional<QJsonObject>> LocalStoreService::getReceipt(const QString &key)
{
    return oneRecord(QLatin1String(kReceipts.box), key);
}

StoreResult LocalStoreService::deleteExpense(const QString &key)
{
    return removeRecord(QLatin1String(kExpenses.box), key);
}

StoreResult LocalStoreService::deleteReceipt(const QString &key)
{
    return removeRecord(QLatin1String(kReceipts.box), key);
}

StoreResult LocalStoreService::saveCurrencyRecord(const QString &key, const QJsonObject &record)
{
    // Passing true stores 1 in the column, so currency records are not among the unsent ones; the
    // record's JSON is left as given.
    return putRecord(kCurrencies, key, record, true);
}

StoreResult LocalStoreService::forgetCurrencyRecord(const QString &key)
{
    return removeRecord(kCurrencies, key);
}

StoreRead<std::optional<QJsonObject>> LocalStoreService::currencyRecord(const QString &key)
{
    return oneRecord(kCurrencies, key);
}

// The user name is the key, so saving replaces the whole stored account, password digest included.
// A name that is missing or is not text reads as empty and is refused.
StoreResult LocalStoreService::saveUser(const QJsonObject &user)
{
    const QString username = user.value(QLatin1String("username")).toString();
    if (username.isEmpty())
        return {QStringLiteral("A local user needs a user name"), {}};
    return putRecord(kUsers, username, user, false);
}

StoreResult LocalStoreService::removeUser(const QString &username)
{
    return removeRecord(kUsers, username);
}

StoreRead<std::optional<QJsonObject>> LocalStoreService::getUser(const QString &username)
{
    return oneRecord(kUsers, username);
}

// An unknown name and a wrong password give the same answer, success without a value; `error` is
// kept for a store that could not be read or written.
StoreRead<std::optional<QJsonObject>> LocalStoreService::authenticateUser(const QString &username,
                                                                          const QString &password)
{
    StoreRead<std::optional<QJsonObject>> out;
    auto found = oneRecord(kUsers, username);
    if (!found.ok()) {
        out.error = found.error;
        return out;
    }
    if (!found.value)
        return out;
    QJsonObject user = *found.value;
    const QJsonValue digest = user.value(QLatin1String("password"));
    if (!digest.isString() || digest.toString() != hashPassword(password))
        return out;
    user.insert(QStringLiteral("lastLogin"), m_clock.isoLocalNow());
    // The login is recorded before it is granted, so a failed write turns a correct password into
    // an error.
    if (StoreResult saved = putRecord(kUsers, username, user, false); !saved.ok()) {
        out.error = saved.error;
        return out;
    }
    // An undefined value would drop its key from the object built below; null keeps all four keys
    // present for the caller.
    const auto text = [&user](const char *key) {
        const QJsonValue v = user.value(QLatin1String(key));
        return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
    };
    // The answer is a new object with its own key names, `userId` becoming `user_id`, and the
    // password digest is not among its fields.
    out.value = QJsonObject{{QStringLiteral("username"), text("username")},
                            {QStringLiteral("role"), text("role")},
                            {QStringLiteral("user_id"), text("userId")},
                            {QStringLiteral("school_id"), text("schoolId")}};
    return out;
}

// The entry is taken by value, so the timestamp goes into this copy only. The returned key is the
// one removeFromSyncQueue() needs.
StoreResult LocalStoreService::addToSyncQueue(QJsonObject entry)
{
    if (QString err = checkOpen(); !err.isEmpty())
        return {err, {}};
    entry.insert(QStringLiteral("timestamp"), m_clock.isoLocalNow());
    const QString key = m_ids.next(QStringLiteral("sync_"), m_clock.nowMs(),
                                   [this](const QString &k) { return keyExists(kSyncQueue, k); });
    return putRecord(kSyncQueue, key, entry, false);
}

StoreRead<QList<JournalEntry>> LocalStoreService::getSyncQueue()
{
    StoreRead<QList<JournalEntry>> out;
    if (QString err = checkOpen(); !err.isEmpty()) {
        out.error = err;
        return out;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    // The key is read along with the value because the caller needs it to remove the entry once it
    // is dealt with.
    q.prepare(QStringLiteral("SELECT key, value FROM records WHERE box = ? ORDER BY key"));
    q.addBindValue(kSyncQueue);
    if (!q.exec()) {
        out.error = sqlError(q);
        return out;
    }
    while (q.next()) {
        if (auto entry = decode(q.value(1).toString()))
            out.value.append(JournalEntry{q.value(0).toString(), std::move(*entry)});
    }
    return out;
}

StoreResult LocalStoreService::removeFromSyncQueue(const QString &key)
{
    return removeRecord(kSyncQueue, key);
}

// Adds up the unsent rows of four boxes: 2 students, 3 receipts, 1 expense and no invoices give 6.
// Entries of the sync queue are not included. Rows are counted without being decoded.
StoreRead<int> LocalStoreService::getUnsyncedCount()
{
    StoreRead<int> out;
    if (QString err = checkOpen(); !err.isEmpty()) {
        out.error = err;
        return out;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM records INDEXED BY records_unsynced"
                             " WHERE box IN (?, ?, ?, ?) AND synced = 0"));
    q.addBindValue(QLatin1String(kStudents.box));
    q.addBindValue(QLatin1String(kReceipts.box));
    q.addBindValue(QLatin1String(kExpenses.box));
    q.addBindValue(QLatin1String(kInvoices.box));
    if (!q.exec() || !q.next()) {
        out.error = sqlError(q);
        return out;
    }
    out.value = q.value(0).toInt();
    return out;
}

} // namespace korvane
