/*
 * Keeps work that has not reached the server in a SQLite table and sends it later, grouped by
 * kind. Rows enter through addItem, which queuePending and queueSlip use, and leave when the
 * server confirms them, when a caller removes them or when sendNow gets a final answer.
 * flushPending allows one flush at a time; runFlush hands chunks to the flush steps, which share a
 * FlushRun. sendNow sends a single row outside a flush, and m_sendingNow tells the flush to pass
 * over it. The coroutines hold a QPointer because the manager may be destroyed while they wait.
 */
#include "store/sync_manager.h"

#include "net/day_close_client.h"

#include "core/json_util.h"
#include "core/log.h"
#include "core/slip_file.h"
#include "platform/documents.h"
#include "store/box/sqlite_file.h"
#include "store/cashbook_client.h"
#include "store/receipt_client.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <functional>

namespace korvane {

namespace {

// Qt keeps connections in one process-wide registry keyed by name, so each manager needs a name of
// its own; with a shared one a second manager would replace the first one's connection. The
// counter is raised before use, so the first name ends in 1.
QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("korvane_sync_queue_%1").arg(++counter);
}

QSqlDatabase databaseOf(const QString &connection)
{
    // False tells Qt not to open a closed connection by itself: opening is left to init, which
    // goes through openOwnerOnlySqlite and the schema step.
    return QSqlDatabase::database(connection, false);
}

// All of `work` or, when it fails, none of it; whether it was committed.
bool inTransaction(QSqlDatabase &db, const std::function<bool()> &work)
{
    if (!db.transaction())
        return false;
    if (!work()) {
        db.rollback();
        return false;
    }
    return db.commit();
}

QString encodePayload(const QJsonValue &payload)
{
    if (payload.isObject())
        return QString::fromUtf8(QJsonDocument(payload.toObject()).toJson(QJsonDocument::Compact));
    if (payload.isArray())
        return QString::fromUtf8(QJsonDocument(payload.toArray()).toJson(QJsonDocument::Compact));
    // A scalar: wrap it in an array to encode it, then strip the brackets.
    const QByteArray text = QJsonDocument(QJsonArray{payload}).toJson(QJsonDocument::Compact);
    // For the string abc the array text ["abc"] is 7 bytes long; taking 5 from position 1 leaves
    // "abc" with its quotes, which decodePayload reads back as a string.
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QJsonValue decodePayload(const QString &text)
{
    // Reverses encodePayload for objects, arrays and scalars alike, because inside brackets any
    // JSON value makes a valid document. A stored 5 becomes [5] and comes back as the number 5;
    // text that does not parse is handed back as a plain string.
    const QByteArray wrapped = "[" + text.toUtf8() + "]";
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped);
    if (!doc.isArray() || doc.array().isEmpty())
        return QJsonValue(text);
    return doc.array().first();
}

// What the server said about one batch entry.
struct Verdict {
    bool confirmed = false;
    QString message;
};

QString entryMessage(const QJsonObject &entry)
{
    // The first key with something to say wins, in this order. An empty string is passed over,
    // while an object or array is returned as compact JSON, so errors listed field by field are
    // kept whole.
    for (const char *key : {"error", "errors", "detail", "message"}) {
        const QJsonValue v = entry.value(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty())
            return v.toString();
        if (v.isObject() || v.isArray()) {
            const QJsonDocument doc =
                v.isObject() ? QJsonDocument(v.toObject()) : QJsonDocument(v.toArray());
            return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
        }
    }
    return QStringLiteral("Refused by the server");
}

// Reads the batch answer entry by entry. Entries carry their temp_id; an entry counts as
// confirmed when it names the stored receipt (an id, or the receipt itself) and carries no
// error, and as refused when it carries one. Entries of an "errors"/"failed" list are refusals.
QHash<QString, Verdict> readBatchAnswer(const QJsonObject &answer)
{
    QHash<QString, Verdict> verdicts;
    // `refusals` makes the whole list count as refused, whatever its entries say. A list missing
    // from the answer turns into an empty array, so the calls below need no checks.
    auto readList = [&](const QJsonValue &list, bool refusals) {
        for (const QJsonValue &v : list.toArray()) {
            const QJsonObject entry = v.toObject();
            const QString tempId = jsonText(entry.value(QLatin1String("temp_id")));
            if (tempId.isEmpty())
                continue;
            const QString status = entry.value(QLatin1String("status")).toString().toLower();
            // The error test outranks the naming test below: an entry with status "ok" that also
            // carries an "error" text counts as refused.
            const bool hasError =
                entry.contains(QLatin1String("error")) || entry.contains(QLatin1String("errors")) ||
                status == QLatin1String("error") || status == QLatin1String("failed") ||
                status == QLatin1String("rejected") || status == QLatin1String("refused");
            const bool named = !jsonText(entry.value(QLatin1String("id"))).isEmpty() ||
                               entry.value(QLatin1String("receipt")).isObject() ||
                               !jsonText(entry.value(QLatin1String("receipt_id"))).isEmpty() ||
                               status == QLatin1String("created") ||
                               status == QLatin1String("duplicate") ||
                               status == QLatin1String("existing") || status == QLatin1String("ok");
            Verdict verdict;
            if (refusals || hasError) {
                verdict.message = entryMessage(entry);
            } else if (named) {
                verdict.confirmed = true;
            } else {
                // Neither an error nor a name: no verdict is stored, and flushReceiptChunk then
                // leaves the item waiting.
                continue;
            }
            // A refusal never overrides a confirmation of the same entry.
            if (!verdicts.value(tempId).confirmed)
                verdicts.insert(tempId, verdict);
        }
    };
    readList(answer.value(QLatin1String("results")), false);
    readList(answer.value(QLatin1String("created")), false);
    readList(answer.value(QLatin1String("receipts")), false);
    readList(answer.value(QLatin1String("errors")), true);
    readList(answer.value(QLatin1String("failed")), true);
    return verdicts;
}

// A failure that ends the flush: the server could not be reached, or it does not accept this
// user at all (a refusal that says nothing about the item itself).
template <typename T> bool endsFlush(const ApiResult<T> &result)
{
    // These failures concern the connection, the login (401), a timeout (408) or the request rate
    // (429), so further items would likely meet the same answer. Another error status is taken as
    // a verdict on the item, which is then marked.
    return result.unreachable || result.status == 0 || result.status == 401 ||
           result.status == 408 || result.status == 429;
}

// The entry-like kinds, each sent on its own through the cashbook client's server under its
// client reference. A kind not listed here is sent nowhere.
using EntrySend = QCoro::Task<ApiResult<QJsonObject>> (*)(CashbookClient &, QJsonObject);

QCoro::Task<ApiResult<QJsonObject>> sendCashbookEntry(CashbookClient &cashbook, QJsonObject entry)
{
    co_return co_await cashbook.createEntry(std::move(entry));
}

QCoro::Task<ApiResult<QJsonObject>> sendDeposit(CashbookClient &cashbook, QJsonObject deposit)
{
    co_return co_await cashbook.createDeposit(std::move(deposit));
}

// A close counted offline, sent once under its reference.
QCoro::Task<ApiResult<QJsonObject>> sendDayClose(CashbookClient &cashbook, QJsonObject close)
{
    // The client lives in this coroutine's frame until the answer is in. Returning createClose's
    // task without awaiting it here would destroy `closes` while the task may still use it.
    DayCloseClient closes(cashbook.api());
    co_return co_await closes.createClose(std::move(close));
}

// The cashbook entries' kinds are the entry's own type in lower case.
EntrySend entrySendFor(const QString &type)
{
    // Receipts and slips are absent because they travel by their own routes, in batches and as
    // uploads. runFlush and sendNow also use this table as the test for a known kind, so a new
    // entry kind must be added here to be sent at all.
    static const QHash<QString, EntrySend> kinds{
        {QStringLiteral("income"), &sendCashbookEntry},
        {QStringLiteral("expense"), &sendCashbookEntry},
        {QStringLiteral("bank_charge"), &sendCashbookEntry},
        {QStringLiteral("cashbook"), &sendCashbookEntry},
        {QString::fromLatin1(SyncManager::depositKind), &sendDeposit},
        {QString::fromLatin1(DayCloseClient::queueKind), &sendDayClose}};
    return kinds.value(type, nullptr);
}

// An entry's payload as sent: its temp id is its client reference unless it carries one.
QJsonObject entryBody(const QJsonObject &item)
{
    QJsonObject entry = item.value(QLatin1String("payload")).toObject();
    const QString tempId = jsonText(item.value(QLatin1String("temp_id")));
    // A reference already in the payload wins, since the server may have seen the entry under it.
    // An item with temp_id "t1" and no client_ref goes out with client_ref "t1", the same on every
    // attempt.
    if (!entry.contains(QLatin1String("client_ref")) && !tempId.isEmpty())
        entry.insert(QStringLiteral("client_ref"), tempId);
    return entry;
}

qint64 itemId(const QJsonObject &item)
{
    return item.value(QLatin1String("id")).toInteger();
}

const QString kSlipKind = QStringLiteral("slip_upload");

// The slip failure that says nothing about the slip: keep it and try again at the next flush.
bool slipWaits(const ApiResult<QJsonObject> &result)
{
    return result.unreachable || result.status == 401 || result.status == 408 ||
           result.status == 429;
}

QJsonArray idsToJson(const QList<qint64> &ids)
{
    QJsonArray out;
    for (qint64 id : ids)
        out.append(id);
    return out;
}

} // namespace

// Opens nothing: init opens the file on first use. Either client may be null; the sends that need
// it then end with an error instead of running.
SyncManager::SyncManager(ReceiptClient *receipts, CashbookClient *cashbook, Clock clock,
                         QObject *parent)
    : QObject(parent), m_receipts(receipts), m_cashbook(cashbook), m_clock(std::move(clock)),
      m_connection(nextConnectionName())
{}

SyncManager::~SyncManager()
{
    closeSqlite(m_connection);
}

namespace {

// Each inner list holds the statements of one version, in order. AUTOINCREMENT matters to the rest
// of the class: SQLite does not hand a deleted row's id to a new one, so an id held across an
// await cannot come to mean another item.
const QList<QStringList> kQueueSchema{
    // Version 1 files were made by the same statement before versions were counted.
    {QStringLiteral("CREATE TABLE IF NOT EXISTS pending_sync (id INTEGER PRIMARY KEY "
                    "AUTOINCREMENT, temp_id TEXT, type TEXT, payload TEXT, created_at INTEGER, "
                    "last_error TEXT)")},
    // Finds a client reference without a scan, and lists what waits apart from the rows: when
    // a damaged file loses rows, the index still tells how many.
    {QStringLiteral("CREATE INDEX IF NOT EXISTS pending_sync_temp_id ON pending_sync "
                    "(temp_id, type)")}};

SalvagePlan queueSalvagePlan()
{
    SalvagePlan plan;
    plan.what = QStringLiteral("The queue of waiting work");
    plan.schema = kQueueSchema;
    plan.table = QStringLiteral("pending_sync");
    plan.columns = QStringLiteral("id, temp_id, type, payload, created_at, last_error");
    plan.rowidTable = true;
    // INDEXED BY makes SQLite walk the index instead of the table, so the ids of rows lost from a
    // damaged table can still be listed; waitingFound can then ask the table for each id.
    plan.waitingKeys =
        QStringLiteral("SELECT id FROM pending_sync INDEXED BY pending_sync_temp_id");
    plan.waitingFound = QStringLiteral("SELECT 1 FROM pending_sync WHERE id = ?");
    plan.waitingRead = QStringLiteral("SELECT id, temp_id, type, payload, created_at, last_error "
                                      "FROM pending_sync WHERE id = ?");
    // An entry holds the temp id, the type and the row's id.
    plan.waitingIndex = QStringLiteral("pending_sync_temp_id");
    plan.waitingIndexColumns = 3;
    // Position 2 is the row id: SQLite appends it to the two indexed columns, temp_id and type.
    plan.waitingKey = [](const QVariantList &entry) -> std::optional<QVariantList> {
        return QVariantList{entry.value(2)};
    };
    return plan;
}

} // namespace

bool SyncManager::init()
{
    // Callers run this before touching the table, and after one success it returns at once. A
    // failure leaves m_open false, so the next call tries again from the start.
    if (m_open)
        return true;
    QString error;
    if (!openOwnerOnlySqlite(QString::fromLatin1(fileName), m_connection, queueSalvagePlan(),
                             &error)) {
        qCWarning(lcSync).noquote() << QStringLiteral("SyncManager init error: ") + error;
        return false;
    }
    // The handle is confined to the block below because Qt expects no QSqlDatabase copy to be
    // alive when its connection is taken down, as closeSqlite does after a failed migration.
    bool ok = false;
    {
        QSqlDatabase db = databaseOf(m_connection);
        ok = migrateSchema(db, kQueueSchema, &error);
    }
    if (!ok) {
        qCWarning(lcSync).noquote() << QStringLiteral("SyncManager init error: ") + error;
        closeSqlite(m_connection);
        return false;
    }
    m_open = true;
    return true;
}

bool SyncManager::tempIdTaken(const QString &tempId)
{
    QSqlQuery q(databaseOf(m_connection));
    q.prepare(QStringLiteral("SELECT 1 FROM pending_sync WHERE temp_id = ? LIMIT 1"));
    q.addBindValue(tempId);
    return q.exec() && q.next();
}

qint64 SyncManager::queuePending(const QJsonObject &item, const QString &type)
{
    const QJsonValue payload =
        item.contains(QLatin1String("data")) ? item.value(QLatin1String("data")) : QJsonValue(item);
    // `type` is only the fallback. A type on the item comes first, then one inside the payload:
    // {"data": {"type": "income"}} queued as "cashbook" is stored as "income".
    QString chosen = type;
    if (item.value(QLatin1String("type")).isString())
        chosen = item.value(QLatin1String("type")).toString();
    else if (payload.isObject() && payload.toObject().value(QLatin1String("type")).isString())
        chosen = payload.toObject().value(QLatin1String("type")).toString();
    // A payload that already carries its client reference keeps it as its temp id, so a
    // payment tried once before under that reference is not made a second time.
    QString tempId = jsonText(item.value(QLatin1String("temp_id")));
    if (tempId.isEmpty() && payload.isObject())
        tempId = jsonText(payload.toObject().value(QLatin1String("client_ref")));
    return addItem(chosen, payload, tempId);
}

// Returns the new row's id, or -1 when the queue cannot be opened or the insert fails. Callers
// must check it, since nothing is kept in that case.
qint64 SyncManager::addItem(const QString &type, const QJsonValue &payload, const QString &tempId)
{
    if (!init()) {
        qCWarning(lcSync).noquote()
            << QStringLiteral("SyncManager: Database not initialized, cannot add item");
        return -1;
    }
    QString ref = tempId;
    // A row gets its reference before it is stored, so that later attempts carry the same one and
    // the server can recognise a repeat.
    if (ref.isEmpty())
        ref = newClientReference();
    QSqlQuery q(databaseOf(m_connection));
    q.prepare(QStringLiteral(
        "INSERT INTO pending_sync (temp_id, type, payload, created_at) VALUES (?, ?, ?, ?)"));
    q.addBindValue(ref);
    q.addBindValue(type);
    q.addBindValue(encodePayload(payload));
    q.addBindValue(m_clock.nowMs());
    if (!q.exec()) {
        qCWarning(lcSync).noquote()
            << QStringLiteral("SyncManager: Error adding item: ") + q.lastError().text();
        return -1;
    }
    emit queueChanged();
    return q.lastInsertId().toLongLong();
}

QJsonArray SyncManager::getAllItems()
{
    QJsonArray items;
    if (!init()) {
        qCWarning(lcSync).noquote()
            << QStringLiteral("SyncManager: Database not initialized, returning empty list");
        return items;
    }
    // Oldest first by the clock, with the id settling equal times. The flush takes the order of
    // its groups, and of the items within them, from this.
    QSqlQuery q(databaseOf(m_connection));
    if (!q.exec(QStringLiteral("SELECT id, temp_id, type, payload, created_at, last_error "
                               "FROM pending_sync ORDER BY created_at ASC, id ASC"))) {
        qCWarning(lcSync).noquote()
            << QStringLiteral("SyncManager: Error reading items: ") + q.lastError().text();
        return items;
    }
    while (q.next()) {
        QJsonObject item{
            {QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("temp_id"), q.value(1).isNull() ? QJsonValue(QJsonValue::Null)
                                                            : QJsonValue(q.value(1).toString())},
            {QStringLiteral("type"), q.value(2).toString()},
            {QStringLiteral("payload"), decodePayload(q.value(3).toString())},
            {QStringLiteral("created_at"), q.value(4).toLongLong()},
        };
        // The key is present only on a marked row; flushSlipChunk tests for its presence, not its
        // value.
        if (!q.value(5).isNull())
            item.insert(QStringLiteral("last_error"), q.value(5).toString());
        items.append(item);
    }
    return items;
}

bool SyncManager::removeItemsByIds(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return true;
    if (!init()) {
        qCWarning(lcSync).noquote()
            << QStringLiteral("SyncManager: Database not initialized, cannot remove items");
        return false;
    }
    QSqlDatabase db = databaseOf(m_connection);
    // Bound parameters, a bounded number per statement, all in one transaction.
    constexpr int perStatement = 500;
    const bool committed = inTransaction(db, [&] {
        // 1200 ids go as 500, 500 and 200. SQLite limits the parameters of one statement, and the
        // shared transaction means that a failure in the third part also restores the first two.
        for (int start = 0; start < ids.size(); start += perStatement) {
            const QList<qint64> part = ids.mid(start, perStatement);
            QStringList marks(part.size(), QStringLiteral("?"));
            QSqlQuery q(db);
            q.prepare(QStringLiteral("DELETE FROM pending_sync WHERE id IN (%1)")
                          .arg(marks.join(QLatin1Char(','))));
            for (qint64 id : part)
                q.addBindValue(id);
            if (!q.exec()) {
                qCWarning(lcSync).noquote()
                    << QStringLiteral("SyncManager: Error removing items: ") + q.lastError().text();
                return false;
            }
        }
        return true;
    });
    if (committed)
        emit queueChanged();
    return committed;
}

bool SyncManager::markItems(const QList<qint64> &ids, const QString &message)
{
    // A marked row stays in the queue with its reason. An empty list gives false here, whereas
    // removeItemsByIds treats it as done.
    if (ids.isEmpty() || !init())
        return false;
    QSqlDatabase db = databaseOf(m_connection);
    const bool committed = inTransaction(db, [&] {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE pending_sync SET last_error = ? WHERE id = ?"));
        for (qint64 id : ids) {
            // Binding starts over at the first placeholder after each exec, so one prepared
            // statement serves all ids. An id whose row is gone updates nothing and is no error.
            q.addBindValue(message);
            q.addBindValue(id);
            if (!q.exec())
                return false;
        }
        return true;
    });
    if (committed)
        emit queueChanged();
    return committed;
}

bool SyncManager::clearAllData()
{
    if (!init()) {
        qCWarning(lcSync).noquote()
            << QStringLiteral("SyncManager: Database not initialized, cannot clear data");
        return false;
    }
    QSqlQuery q(databaseOf(m_connection));
    if (!q.exec(QStringLiteral("DELETE FROM pending_sync"))) {
        qCWarning(lcSync).noquote()
            << QStringLiteral("SyncManager: Error clearing database: ") + q.lastError().text();
        return false;
    }
    qCInfo(lcSync).noquote()
        << QStringLiteral("SyncManager: Successfully cleared %1 items from offline database")
               .arg(q.numRowsAffected());
    emit queueChanged();
    return true;
}

int SyncManager::refusedCount()
{
    if (!init())
        return 0;
    QSqlQuery q(databaseOf(m_connection));
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM pending_sync WHERE last_error IS NOT NULL")) ||
        !q.next())
        return 0;
    return q.value(0).toInt();
}

QString SyncManager::slipFolder()
{
    return QDir(dataDir()).filePath(QStringLiteral("korvane_slips"));
}

void SyncManager::removeSlipCopy(const QString &path)
{
    // Deletes only what lies exactly one folder below a korvane_slips folder. With the root
    // /data/korvane_slips/, the file /data/korvane_slips/ab/scan.jpg leaves "ab" and qualifies; a
    // file directly in korvane_slips or two levels down does not. Cleaning the path first keeps
    // ".." parts from passing the prefix test.
    const QFileInfo file(path);
    const QString folder = QDir::cleanPath(file.absolutePath());
    // Older versions kept the copies in the documents folder; those queued then still go.
    bool ours = false;
    for (const QString &base : {dataDir(), documentsDir()}) {
        const QString root = QDir::cleanPath(QDir(base).filePath(QStringLiteral("korvane_slips"))) +
                             QLatin1Char('/');
        ours = ours ||
               (folder.startsWith(root) && !folder.mid(root.size()).contains(QLatin1Char('/')));
    }
    if (!ours)
        return; // not a copy this queue made: the user's own file stays
    QFile::remove(file.absoluteFilePath());
    QDir().rmdir(folder);
}

qint64 SyncManager::queueSlip(const QString &filePath, const QString &clientRef, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return qint64(-1);
    };
    // Opened before the copy is made, so that an unavailable queue leaves no stray file behind.
    if (!init())
        return fail(QStringLiteral("The sync queue could not be opened"));
    // A folder per slip keeps the file's own name, which the server checks against its content.
    const QString folder = QDir(slipFolder()).filePath(newClientReference());
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("Could not make the folder ") + folder);
    QFile::setPermissions(slipFolder(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString copy = QDir(folder).filePath(QFileInfo(filePath).fileName());
    if (!QFile::copy(filePath, copy)) {
        QDir().rmdir(folder);
        return fail(QStringLiteral("Could not keep a copy of ") + QFileInfo(filePath).fileName());
    }
    restrictToOwner(copy);
    // The row points at the copy, so the slip can still be sent after the user's own file is moved
    // or deleted; source_path records where it came from. An empty clientRef is replaced by a new
    // reference in addItem.
    const qint64 id =
        addItem(kSlipKind,
                QJsonObject{{QStringLiteral("file_path"), copy},
                            {QStringLiteral("file_name"), QFileInfo(filePath).fileName()},
                            {QStringLiteral("source_path"), filePath}},
                clientRef);
    // A copy without a row would never be sent or cleaned up, so it is taken back.
    if (id < 0) {
        removeSlipCopy(copy);
        return fail(QStringLiteral("The slip could not be added to the sync queue"));
    }
    return id;
}

QJsonArray SyncManager::slipItems()
{
    QJsonArray slips;
    for (const QJsonValue &v : getAllItems())
        if (v.toObject().value(QLatin1String("type")).toString() == kSlipKind)
            slips.append(v);
    return slips;
}

bool SyncManager::removeSlip(qint64 id)
{
    // The path is read first because the queue stores it only in the row. The file goes last: if
    // the row cannot be deleted, it still has its copy to send.
    QString path;
    for (const QJsonValue &v : slipItems()) {
        const QJsonObject item = v.toObject();
        if (item.value(QLatin1String("id")).toInteger() == id)
            path = item.value(QLatin1String("payload"))
                       .toObject()
                       .value(QLatin1String("file_path"))
                       .toString();
    }
    if (!removeItemsByIds({id}))
        return false;
    removeSlipCopy(path);
    return true;
}

// The flush asks this just before a send, because it works from a snapshot taken at its start and
// the row may have been settled since.
bool SyncManager::holds(qint64 id)
{
    if (!init())
        return false;
    QSqlQuery q(databaseOf(m_connection));
    q.prepare(QStringLiteral("SELECT 1 FROM pending_sync WHERE id = ?"));
    q.addBindValue(id);
    return q.exec() && q.next();
}

// Sends one item right away and returns the server's answer. A final answer, success or refusal,
// takes the item out of the queue, so a refusal is reported to the caller alone and not marked on
// the row. An item that must wait stays for a later flush. Receipts are turned away, since they
// are sent only in batches.
QCoro::Task<ApiResult<QJsonObject>> SyncManager::sendNow(qint64 id)
{
    QPointer<SyncManager> self(this);
    QJsonObject item;
    for (const QJsonValue &v : getAllItems())
        if (itemId(v.toObject()) == id)
            item = v.toObject();
    if (item.isEmpty())
        co_return ApiResult<QJsonObject>::failure(
            QStringLiteral("The item is not in the sync queue"));
    const QString type = item.value(QLatin1String("type")).toString();
    const bool slip = type == kSlipKind;
    const EntrySend sendEntry = slip ? nullptr : entrySendFor(type);
    if ((slip && !m_receipts) || (!slip && (!sendEntry || !m_cashbook)))
        co_return ApiResult<QJsonObject>::failure(QStringLiteral("Unknown kind of work: ") + type);
    // From here until the answer arrives, a flush that reaches this item passes over it, so the
    // two do not send it side by side.
    m_sendingNow.insert(id);
    ApiResult<QJsonObject> answer;
    if (slip) {
        const QString path = item.value(QLatin1String("payload"))
                                 .toObject()
                                 .value(QLatin1String("file_path"))
                                 .toString();
        const QString tempId = jsonText(item.value(QLatin1String("temp_id")));
        answer = co_await m_receipts->uploadSlip(path, tempId);
    } else {
        const QJsonObject entry = entryBody(item);
        answer = co_await sendEntry(*m_cashbook, entry);
    }
    if (!self)
        co_return answer;
    m_sendingNow.remove(id);
    // Slips and entries draw the line for waiting differently, hence the two tests. removeSlip
    // also deletes the file copy, which removeItemsByIds alone would leave.
    if (answer.ok() || !(slip ? slipWaits(answer) : endsFlush(answer))) {
        if (slip)
            removeSlip(id);
        else
            removeItemsByIds({id});
    }
    co_return answer;
}

QCoro::Task<SyncManager::FlushOutcome> SyncManager::flushPending()
{
    QPointer<SyncManager> self(this);
    // A second caller waits for the running flush and gets its outcome, instead of sending the
    // same rows again. Items queued after that flush read the table are not part of it and wait
    // for the next one.
    if (m_flushing) {
        co_await qCoro(this, &SyncManager::flushFinished);
        if (!self)
            co_return FlushOutcome{false, QStringLiteral("Sync stopped"), {}};
        FlushOutcome shared = m_lastFlush;
        co_return shared;
    }
    m_flushing = true;
    FlushOutcome outcome = co_await runFlush();
    if (!self)
        co_return outcome;
    // Both fields are set before the signal, because waiting callers resume on it and read
    // m_lastFlush, and one that starts a new flush must find m_flushing false.
    m_flushing = false;
    m_lastFlush = outcome;
    emit flushFinished();
    co_return outcome;
}

// What the steps of one flush share. It lives in runFlush's frame and not in the manager, so stop
// can still fill in the outcome after the manager is destroyed. confirmedEarlier holds the ids of
// confirmed receipts whose rows are still in the table.
struct SyncManager::FlushRun {
    FlushOutcome outcome;
    QList<qint64> confirmedEarlier;

    Step stop(const QString &error)
    {
        outcome.ok = false;
        outcome.error = error;
        return Step::Stop;
    }
    void record(const QString &type, const QJsonValue &resp)
    {
        outcome.results.append(
            QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("resp"), resp}});
    }
};

void SyncManager::note(FlushEvent::What what, qint64 id, const QString &reason)
{
    emit flushEvent(FlushEvent{what, id, reason});
}

// The items of a confirmed receipt batch leave the queue once the next batch is on its way, so
// the queue's disk sync overlaps the server's work. Should the program stop in between, they
// are sent again under their references and answered as already present.
void SyncManager::removeConfirmed(FlushRun &run)
{
    // Removed is announced only after the transaction has committed. The list is cleared either
    // way: rows that could not be deleted stay and go again at the next flush.
    if (!run.confirmedEarlier.isEmpty() && removeItemsByIds(run.confirmedEarlier))
        for (qint64 id : std::as_const(run.confirmedEarlier))
            note(FlushEvent::What::Removed, id);
    run.confirmedEarlier.clear();
}

QCoro::Task<SyncManager::FlushOutcome> SyncManager::runFlush()
{
    QPointer<SyncManager> self(this);
    init();

    // Groups by type, in the order their first items occur.
    QStringList order;
    // Items queued as receipt, income, receipt go out as both receipts and then the income; within
    // a kind the queue order holds.
    QHash<QString, QList<QJsonObject>> groups;
    for (const QJsonValue &v : getAllItems()) {
        const QJsonObject item = v.toObject();
        const QString type = item.value(QLatin1String("type")).toString();
        if (!groups.contains(type))
            order.append(type);
        groups[type].append(item);
    }
    // Slips go last: a large upload that times out must never hold back a payment.
    if (order.removeAll(kSlipKind) > 0)
        order.append(kSlipKind);

    FlushRun run;
    for (const QString &type : std::as_const(order)) {
        const QList<QJsonObject> &group = groups[type];
        for (int start = 0; start < group.size(); start += chunkSize) {
            const QList<QJsonObject> chunk = group.mid(start, chunkSize);
            Step step = Step::Go;
            if (type == QLatin1String("receipt")) {
                step = co_await flushReceiptChunk(run, chunk);
            } else {
                removeConfirmed(run);
                if (type == kSlipKind)
                    step = co_await flushSlipChunk(run, chunk);
                else if (entrySendFor(type))
                    step = co_await flushEntryChunk(run, type, chunk);
                else
                    setAsideChunk(type, chunk);
            }
            // A stop leaves nothing confirmed behind: each step removed it before sending.
            if (step == Step::Stop)
                co_return run.outcome;
        }
    }
    // The last receipt batch has no successor to clear its rows, so they are removed here.
    if (self)
        removeConfirmed(run);
    co_return run.outcome;
}

QCoro::Task<SyncManager::Step> SyncManager::flushReceiptChunk(FlushRun &run,
                                                              const QList<QJsonObject> &chunk)
{
    QPointer<SyncManager> self(this);
    if (!m_receipts) {
        removeConfirmed(run);
        co_return run.stop(QStringLiteral("No receipt client"));
    }
    QJsonArray entries;
    QList<qint64> chunkIds;
    for (const QJsonObject &item : chunk) {
        entries.append(
            QJsonObject{{QStringLiteral("temp_id"), jsonText(item.value(QLatin1String("temp_id")))},
                        {QStringLiteral("data"), item.value(QLatin1String("payload"))}});
        chunkIds.append(itemId(item));
    }
    // A QCoro task starts running when it is called, so the request is under way before
    // removeConfirmed writes to disk. Awaiting it on this line would put the two one after the
    // other.
    QCoro::Task<ApiResult<QJsonObject>> sending = m_receipts->createReceiptsBatch(entries);
    for (qint64 id : std::as_const(chunkIds))
        note(FlushEvent::What::Sent, id);
    removeConfirmed(run);
    const ApiResult<QJsonObject> answer = co_await std::move(sending);
    if (!self)
        co_return run.stop(QStringLiteral("Sync stopped"));
    if (!answer.ok()) {
        // Nothing was said about the items themselves, so they stay unmarked, and the kinds still
        // to come are not tried in this flush.
        if (endsFlush(answer)) {
            for (qint64 id : std::as_const(chunkIds))
                note(FlushEvent::What::KeptWaiting, id);
            co_return run.stop(answer.error);
        }
        // The batch was refused as a whole, so its items share the one reason. The flush goes on,
        // as other chunks may fare better.
        markItems(chunkIds, answer.error);
        for (qint64 id : std::as_const(chunkIds))
            note(FlushEvent::What::Refused, id, answer.error);
        run.record(QStringLiteral("receipt"),
                   QJsonObject{{QStringLiteral("error"), answer.error},
                               {QStringLiteral("status"), answer.status}});
        co_return Step::Go;
    }

    const QHash<QString, Verdict> verdicts = readBatchAnswer(*answer);
    QList<qint64> confirmed;
    QHash<QString, QList<qint64>> refused;
    int unanswered = 0;
    for (const QJsonObject &item : chunk) {
        const qint64 id = itemId(item);
        const auto found = verdicts.constFind(jsonText(item.value(QLatin1String("temp_id"))));
        if (found == verdicts.cend()) {
            // An entry the answer does not mention may well be stored: it stays waiting,
            // unmarked, and goes again with its reference, which the server replays. Marking
            // it refused would let the user clear a payment the server may never have had.
            ++unanswered;
            note(FlushEvent::What::KeptWaiting, id);
        } else if (found->confirmed) {
            confirmed.append(id);
            note(FlushEvent::What::Confirmed, id);
        } else {
            refused[found->message].append(id);
            note(FlushEvent::What::Refused, id, found->message);
        }
    }
    // removeConfirmed emptied this list before the answer was awaited, so nothing is overwritten.
    // The rows stay until the next step begins or the flush ends.
    run.confirmedEarlier = confirmed;
    for (auto it = refused.cbegin(); it != refused.cend(); ++it)
        markItems(it.value(), it.key());
    if (unanswered > 0)
        qCWarning(lcSync).noquote() << QStringLiteral("⚠️ %1 payment(s) not confirmed by the "
                                                      "server; they will be sent again")
                                           .arg(unanswered);
    run.record(QStringLiteral("receipt"), *answer);
    co_return Step::Go;
}

QCoro::Task<SyncManager::Step> SyncManager::flushSlipChunk(FlushRun &run,
                                                           const QList<QJsonObject> &chunk)
{
    QPointer<SyncManager> self(this);
    if (!m_receipts)
        co_return run.stop(QStringLiteral("No receipt client"));
    QJsonArray answers;
    for (const QJsonObject &item : chunk) {
        // A slip set aside with the server's reason waits for the user, unsent.
        if (item.contains(QLatin1String("last_error")))
            continue;
        const qint64 id = itemId(item);
        // A page's own send has it, or settled it since this flush began.
        if (m_sendingNow.contains(id) || !holds(id))
            continue;
        const QString path = item.value(QLatin1String("payload"))
                                 .toObject()
                                 .value(QLatin1String("file_path"))
                                 .toString();
        // Checked again now: the file may have changed or gone since it was queued.
        const SlipVerdict verdict = checkSlipFile(path);
        if (verdict != SlipVerdict::Accepted) {
            const QString reason = verdict == SlipVerdict::Missing
                                       ? QStringLiteral("Slip file not found: ") + path
                                       : slipVerdictText(verdict);
            // Setting one slip aside does not hold up the others. Because of the mark, later
            // flushes skip it before they look at the file again.
            markItems({id}, reason);
            note(FlushEvent::What::SetAside, id, reason);
            continue;
        }
        const QString tempId = jsonText(item.value(QLatin1String("temp_id")));
        note(FlushEvent::What::Sent, id);
        const ApiResult<QJsonObject> answer = co_await m_receipts->uploadSlip(path, tempId);
        if (!self)
            co_return run.stop(QStringLiteral("Sync stopped"));
        // A slip that must wait ends the flush, since the next upload would likely meet the same
        // trouble; a refused one is marked and the loop goes on.
        const Settled settled = settleSent(id, answer, slipWaits(answer));
        if (settled == Settled::Confirmed) {
            removeSlipCopy(path);
            answers.append(*answer);
        } else if (settled == Settled::Waiting) {
            if (!answers.isEmpty())
                run.record(kSlipKind, answers);
            co_return run.stop(answer.error);
        }
    }
    run.record(kSlipKind, answers);
    co_return Step::Go;
}

QCoro::Task<SyncManager::Step> SyncManager::flushEntryChunk(FlushRun &run, const QString &type,
                                                            const QList<QJsonObject> &chunk)
{
    QPointer<SyncManager> self(this);
    if (!m_cashbook)
        co_return run.stop(QStringLiteral("No cashbook client"));
    const EntrySend send = entrySendFor(type);
    QList<qint64> removed;
    QJsonArray answers;
    auto partial = [&] {
        return QJsonObject{{QStringLiteral("removed_ids"), idsToJson(removed)},
                           {QStringLiteral("answers"), answers}};
    };
    for (const QJsonObject &item : chunk) {
        const qint64 id = itemId(item);
        // The chunk was read before the earlier sends, so by now an item may have left the table
        // or be on its way through sendNow.
        if (m_sendingNow.contains(id) || !holds(id))
            continue;
        const QJsonObject entry = entryBody(item);
        note(FlushEvent::What::Sent, id);
        const ApiResult<QJsonObject> answer = co_await send(*m_cashbook, entry);
        if (!self)
            co_return run.stop(QStringLiteral("Sync stopped"));
        const Settled settled = settleSent(id, answer, endsFlush(answer));
        if (settled == Settled::Confirmed) {
            removed.append(id);
            answers.append(*answer);
        } else if (settled == Settled::Waiting) {
            // An early stop reports the entries already confirmed and records nothing if there are
            // none; a chunk that runs to its end is recorded even when empty.
            if (!removed.isEmpty())
                run.record(type, partial());
            co_return run.stop(answer.error);
        }
    }
    run.record(type, partial());
    co_return Step::Go;
}

// A confirmed item leaves at once: a later failure in its chunk must not send it again. A
// refused one stays, marked with the server's reason.
SyncManager::Settled SyncManager::settleSent(qint64 id, const ApiResult<QJsonObject> &answer,
                                             bool waits)
{
    if (answer.ok()) {
        note(FlushEvent::What::Confirmed, id);
        if (removeItemsByIds({id}))
            note(FlushEvent::What::Removed, id);
        return Settled::Confirmed;
    }
    // The caller works out `waits` because slips and entries judge it differently, by slipWaits
    // and endsFlush.
    if (waits) {
        note(FlushEvent::What::KeptWaiting, id);
        return Settled::Waiting;
    }
    markItems({id}, answer.error);
    note(FlushEvent::What::Refused, id, answer.error);
    return Settled::Refused;
}

// Sent nowhere: a kind this program does not know is set aside for the user, never guessed to
// be a cashbook entry.
void SyncManager::setAsideChunk(const QString &type, const QList<QJsonObject> &chunk)
{
    QList<qint64> ids;
    for (const QJsonObject &item : chunk)
        ids.append(itemId(item));
    const QString reason = QStringLiteral("Unknown kind of work: ") + type;
    // The rows stay in the table with the reason, and refusedCount includes them from then on.
    markItems(ids, reason);
    for (qint64 id : std::as_const(ids))
        note(FlushEvent::What::SetAside, id, reason);
}

} // namespace korvane
