#include "store/offline_first_sync_service.h"

#include "core/json_util.h"
#include "core/log.h"
#include "net/api_service.h"
#include "net/auth_service.h"
#include "store/box/local_store_service.h"
#include "store/sync_manager.h"

#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>

namespace korvane {

namespace {

// Marks a box sync as running for its lifetime; a second start sees the mark and skips. The
// mark lives in a coroutine frame that may end after its service is gone, so it clears the
// flag only while the owner lives.
class RunningMark {
public:
    RunningMark(QObject *owner, bool &flag) : m_owner(owner), m_flag(&flag) { *m_flag = true; }
    ~RunningMark()
    {
        if (m_owner)
            *m_flag = false;
    }
    RunningMark(const RunningMark &) = delete;
    RunningMark &operator=(const RunningMark &) = delete;

private:
    QPointer<QObject> m_owner;
    bool *m_flag;
};

QString recordKey(const QJsonObject &record)
{
    const QString id = jsonText(record.value(QLatin1String("id")));
    return id.isEmpty() ? jsonText(record.value(QLatin1String("localId"))) : id;
}

bool isOfflineCreated(const QJsonObject &record)
{
    return madeOnThisMachine(record);
}

// The record as the server should see it: without the local bookkeeping.
QJsonObject serverBody(QJsonObject record)
{
    for (const char *key :
         {"id", "localId", "synced", "offline_created", "createdAt", "updatedAt", "sync_error"})
        record.remove(QLatin1String(key));
    return record;
}

QString encodedId(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// The server answered and turned the record down; a refusal of the session's own token is not
// one (unreachable() covers it), so such a record simply waits.
bool refused(const HttpResponse &r)
{
    return r.answered() && !r.ok() && !r.unreachable();
}

// Students and invoices reach the server by other ways (the CSV upload, invoice generation):
// their unsynced records are only marked synced and handed to `storeAll`, which stores them in
// one commit. A commit per record made a school's first sync take minutes; records that fail to
// store stay unsynced for the next run.
void markAllSynced(const StoreRead<QList<QJsonObject>> &unsynced, const QString &allSynced,
                   const QString &syncing, const QString &notice,
                   const std::function<void(QList<QJsonObject> &)> &storeAll)
{
    if (!unsynced.ok())
        return;
    QList<QJsonObject> pending = unsynced.value;
    if (pending.isEmpty()) {
        qCInfo(lcSync).noquote() << allSynced;
        return;
    }
    qCInfo(lcSync).noquote() << syncing.arg(pending.size());
    qCInfo(lcSync).noquote() << notice;
    for (QJsonObject &record : pending)
        record.insert(QStringLiteral("synced"), true);
    storeAll(pending);
}

} // namespace

OfflineFirstSyncService::OfflineFirstSyncService(ApiService &api, LocalStoreService &store,
                                                 ConnectivityService &connectivity,
                                                 std::chrono::milliseconds interval,
                                                 QObject *parent)
    : QObject(parent), m_api(api), m_store(store), m_connectivity(connectivity),
      m_interval(interval)
{}

QCoro::Task<void> OfflineFirstSyncService::startAutoSync()
{
    qCInfo(lcSync).noquote() << QStringLiteral("🔄 Starting offline-first sync service...");
    if (!m_subscribed && m_connectivity.monitor()) {
        m_subscribed = true;
        connect(m_connectivity.monitor(), &ConnectivityMonitor::kindsChanged, this,
                [this](const QList<ConnectionKind> &kinds) { onKindsChanged(kinds); });
    }
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(m_interval);
        connect(m_timer, &QTimer::timeout, this, [this] { onTick(); });
        m_timer->start();
        m_probeTimer = new QTimer(this);
        m_probeTimer->setInterval(m_probeInterval);
        connect(m_probeTimer, &QTimer::timeout, this, [this] { probe(); });
        m_probeTimer->start();
        // Real tokens after a local sign-in: what was read meanwhile was local, and what
        // waits can now be sent.
        connect(&m_api, &ApiService::sessionUpgraded, this, [this] { syncAll(); });
        connect(&m_connectivity, &ConnectivityService::onlineChanged, this, [this](bool online) {
            if (online)
                onBackOnline();
        });
        // What an earlier session left waiting goes out with the next one that signs in.
        connect(&m_api.roleNotifier(), &RoleNotifier::changed, this, [this] {
            if (m_api.roleNotifier().value())
                syncAll();
        });
    }
    co_await syncAll();
}

void OfflineFirstSyncService::onBackOnline()
{
    // Whoever noticed the server first (a page's own request, the probe, a session upgrade),
    // what waits goes now, not at the next tick. Deferred so that the request that noticed it
    // finishes first; a sync begun since then already sends everything, and one begun before
    // may have met the outage on its way, so it runs once more.
    const quint64 seen = ++m_returns;
    QTimer::singleShot(0, this, [this, seen] {
        if (m_syncBegunAt >= seen)
            return;
        if (m_busy)
            m_syncAgain = true;
        else
            syncAll();
    });
}

void OfflineFirstSyncService::setProbeInterval(std::chrono::milliseconds interval)
{
    m_probeInterval = interval;
    if (m_probeTimer)
        m_probeTimer->setInterval(interval);
}

QCoro::Task<void> OfflineFirstSyncService::probe()
{
    // Only while there is something to find out: the server was unreachable, or the session
    // still waits for its server tokens.
    if (m_probing || m_busy || (m_api.isOnline() && !m_api.auth().canUpgradeSession()))
        co_return;
    QPointer<OfflineFirstSyncService> self(this);
    m_probing = true;
    const ApiResult<bool> probe = co_await m_api.probeServer();
    if (!self)
        co_return;
    const bool reachable = probe.ok();
    m_probing = false;
    if (reachable) {
        qCInfo(lcSync).noquote() << QStringLiteral("🌐 Server reachable again, triggering sync...");
        co_await syncAll();
    }
}

QCoro::Task<void> OfflineFirstSyncService::syncNow()
{
    QPointer<OfflineFirstSyncService> self(this);
    if (!m_api.isOnline() || m_api.auth().canUpgradeSession()) {
        co_await m_api.probeServer();
        if (!self)
            co_return;
    }
    co_await syncAll();
}

WaitingWork readWaitingWork(LocalStoreService &store, SyncManager *queue)
{
    WaitingSources sources;
    const StoreRead<QList<QJsonObject>> receipts = store.getUnsyncedReceipts();
    const StoreRead<QList<QJsonObject>> expenses = store.getUnsyncedExpenses();
    const StoreRead<QList<JournalEntry>> journal = store.getSyncQueue();
    for (const QString &error : {receipts.error, expenses.error, journal.error})
        if (!error.isEmpty() && !sources.unreadable.contains(error))
            sources.unreadable << error;
    sources.unsyncedReceipts = receipts.value;
    sources.unsyncedExpenses = expenses.value;
    for (const JournalEntry &entry : journal.value)
        sources.journal << entry.entry;
    if (queue) {
        if (queue->init())
            sources.queueItems = queue->getAllItems();
        else
            sources.unreadable << QStringLiteral("The queue of waiting work could not be opened");
    }
    return countWaitingWork(sources);
}

bool clearSetAside(const SetAsideItem &item, LocalStoreService &store, SyncManager *queue)
{
    // Read again: only what is still refused is cleared, never work that now waits or went.
    bool stillRefused = false;
    for (const SetAsideItem &now : readWaitingWork(store, queue).setAside)
        stillRefused = stillRefused || (now.source == item.source && now.id == item.id);
    if (!stillRefused)
        return false;
    switch (item.source) {
    case SetAsideItem::Source::Queue: {
        if (!queue)
            return false;
        const qint64 id = item.id.toLongLong();
        return item.kind == QLatin1String("slip") ? queue->removeSlip(id)
                                                  : queue->removeItemsByIds({id});
    }
    case SetAsideItem::Source::LocalReceipt:
        return store.deleteReceipt(item.id).ok();
    case SetAsideItem::Source::LocalExpense:
        return store.deleteExpense(item.id).ok();
    }
    return false;
}

void OfflineFirstSyncService::setPendingQueue(SyncManager *queue)
{
    if (m_queue)
        disconnect(m_queue, nullptr, this, nullptr);
    m_queue = queue;
    if (m_queue)
        connect(m_queue, &SyncManager::queueChanged, this,
                &OfflineFirstSyncService::waitingChanged);
}

WaitingWork OfflineFirstSyncService::waitingWork()
{
    return readWaitingWork(m_store, m_queue);
}

bool OfflineFirstSyncService::clearSetAside(const SetAsideItem &item)
{
    const bool cleared = korvane::clearSetAside(item, m_store, m_queue);
    if (cleared) {
        qCInfo(lcSync).noquote() << QStringLiteral("🗑️ Cleared a set-aside ") + item.kind +
                                        QStringLiteral(" after its refusal was read: ") +
                                        item.reason;
        emit waitingChanged();
    }
    return cleared;
}

int OfflineFirstSyncService::waitingPayments()
{
    const WaitingWork work = waitingWork();
    int payments = work.payments;
    for (const SetAsideItem &item : work.setAside)
        payments += item.kind == QLatin1String("payment") ? 1 : 0;
    return payments;
}

QString OfflineFirstSyncService::waitingNote()
{
    const WaitingWork work = waitingWork();
    QStringList parts;
    if (const int waiting = work.payments; waiting > 0) {
        const QString payments = waiting == 1 ? QStringLiteral("1 waiting payment")
                                              : QStringLiteral("%1 waiting payments").arg(waiting);
        if (m_needsSignIn)
            parts << QStringLiteral("Sign in again to send ") + payments;
        else
            parts << (waiting == 1 ? QStringLiteral("1 payment waiting to be sent")
                                   : QStringLiteral("%1 payments waiting to be sent").arg(waiting));
    }
    if (!work.setAside.isEmpty())
        parts << setAsideText(work);
    if (!work.unreadable.isEmpty())
        parts << QStringLiteral("What waits could not all be read: ") + work.unreadable.first();
    return parts.join(QStringLiteral("  ·  "));
}

QCoro::Task<void> OfflineFirstSyncService::onKindsChanged(QList<ConnectionKind> kinds)
{
    if (m_lastEvent && *m_lastEvent == kinds)
        co_return;
    m_lastEvent = kinds;
    if (kinds.isEmpty() || kinds.first() == ConnectionKind::None) {
        qCInfo(lcSync).noquote() << QStringLiteral("📵 Network disconnected, working offline");
        co_return;
    }
    qCInfo(lcSync).noquote() << QStringLiteral("🌐 Network connected, triggering sync...");
    QPointer<OfflineFirstSyncService> self(this);
    // Reads the network afresh so the sync does not start from an online state made stale by
    // a request failure.
    co_await m_connectivity.checkConnectivity();
    if (self)
        co_await syncAll();
}

QCoro::Task<void> OfflineFirstSyncService::onTick()
{
    QPointer<OfflineFirstSyncService> self(this);
    // A 404 or a time-out put the program offline; only a check brings it back.
    if (!m_busy)
        co_await m_connectivity.checkConnectivity();
    if (self)
        co_await syncAll();
}

QCoro::Task<void> OfflineFirstSyncService::syncAll()
{
    if (m_busy) {
        qCInfo(lcSync).noquote() << QStringLiteral("⏳ Sync already in progress, skipping...");
        co_return;
    }
    if (!m_api.isOnline()) {
        qCInfo(lcSync).noquote() << QStringLiteral("📵 Offline mode - sync postponed");
        co_return;
    }
    QPointer<OfflineFirstSyncService> self(this);
    m_busy = true;
    m_syncBegunAt = m_returns;
    qCInfo(lcSync).noquote() << QStringLiteral("🔄 Starting full sync...");
    // A session holding only offline tokens sends nothing the server would refuse: it gets the
    // server's tokens first when the password is in hand, and otherwise says a sign-in is due.
    const bool session = co_await m_api.auth().ensureServerSession();
    if (!self)
        co_return;
    const bool needsSignIn = !session && !m_api.auth().canUpgradeSession();
    if (needsSignIn != m_needsSignIn) {
        m_needsSignIn = needsSignIn;
        emit waitingChanged();
    }
    if (m_needsSignIn && waitingPayments() > 0)
        qCWarning(lcSync).noquote()
            << QStringLiteral("⚠️ No server session - sign in again to send what waits");
    co_await syncStudents();
    if (self)
        co_await syncReceipts();
    if (self)
        co_await syncJournal();
    if (self)
        co_await syncExpenses();
    if (self)
        co_await syncInvoices();
    if (self && m_queue && !m_needsSignIn && !m_queue->getAllItems().isEmpty()) {
        const SyncManager::FlushOutcome flushed = co_await m_queue->flushPending();
        if (self && !flushed.ok)
            qCWarning(lcSync).noquote()
                << QStringLiteral("⚠️ Pending queue not fully sent: ") + flushed.error;
    }
    // After what waits has gone: a payment is never held up by a large register.
    if (self && !m_needsSignIn)
        co_await refreshLocalCopies();
    if (!self)
        co_return;
    const StoreRead<int> unsynced = m_store.getUnsyncedCount();
    if (!unsynced.ok())
        qCWarning(lcSync).noquote() << QStringLiteral("❌ Sync error: ") + unsynced.error;
    else if (unsynced.value < 1)
        qCInfo(lcSync).noquote() << QStringLiteral("✅ All data synced successfully");
    else
        qCWarning(lcSync).noquote()
            << QStringLiteral("⚠️ Sync completed with %1 unsynced items").arg(unsynced.value);
    m_busy = false;
    // What was sent is in no cached figure: the pages that reload now read it.
    m_api.clearFigureCaches();
    emit fullSyncFinished();
    emit waitingChanged();
    if (self && m_syncAgain) {
        m_syncAgain = false;
        QTimer::singleShot(0, this, [this] { syncAll(); });
    }
}

QCoro::Task<void> OfflineFirstSyncService::refreshLocalCopies()
{
    QPointer<OfflineFirstSyncService> self(this);
    // Each read stores the server's list in the local store as it arrives.
    const MirroredListResult students = co_await m_api.getStudents(true);
    if (!self)
        co_return;
    const MirroredListResult banks = co_await m_api.getBanks();
    if (!self)
        co_return;
    const MirroredListResult feeTypes = co_await m_api.getFeeTypes(true);
    if (!self)
        co_return;
    QStringList failed;
    for (const auto &[name, read] : {std::pair{"students", &students}, std::pair{"banks", &banks},
                                     std::pair{"fee types", &feeTypes}}) {
        if (!read->ok() || read->fromLocalCopy)
            failed << QLatin1String(name) + QStringLiteral(": ") + read->error;
    }
    if (failed.isEmpty())
        qCInfo(lcSync).noquote()
            << QStringLiteral("📥 Local copies refreshed: %1 students, %2 banks, %3 fee types")
                   .arg(students->size())
                   .arg(banks->size())
                   .arg(feeTypes->size());
    else
        qCWarning(lcSync).noquote() << QStringLiteral("⚠️ Local copies not refreshed (") +
                                           failed.join(QStringLiteral("; ")) + QLatin1Char(')');
}

QCoro::Task<void> OfflineFirstSyncService::syncStudents()
{
    if (m_boxRunning[Students])
        co_return;
    RunningMark mark(this, m_boxRunning[Students]);
    markAllSynced(
        m_store.getUnsyncedStudents(), QStringLiteral("✅ Students: All synced"),
        QStringLiteral("🔄 Syncing %1 students..."),
        QStringLiteral("⚠️ Student sync not fully implemented - CSV upload recommended"),
        [this](QList<QJsonObject> &records) {
            m_store.inTransaction([&]() -> StoreResult {
                for (QJsonObject &record : records)
                    m_store.updateStudent(recordKey(record), record);
                return {};
            });
        });
}

QCoro::Task<void> OfflineFirstSyncService::syncInvoices()
{
    if (m_boxRunning[Invoices])
        co_return;
    RunningMark mark(this, m_boxRunning[Invoices]);
    // The batch save is its own transaction: one saveInvoice per record inside an outer
    // transaction could not open its own and left every invoice unsynced.
    markAllSynced(
        m_store.getUnsyncedInvoices(), QStringLiteral("✅ Invoices: All synced"),
        QStringLiteral("🔄 Syncing %1 invoices..."),
        QStringLiteral("⚠️ Invoice sync not fully implemented - use invoice generation UI"),
        [this](QList<QJsonObject> &records) { m_store.saveInvoices(records); });
}

QCoro::Task<void> OfflineFirstSyncService::syncReceipts()
{
    if (m_boxRunning[Receipts])
        co_return;
    RunningMark mark(this, m_boxRunning[Receipts]);
    co_await syncCreatedBox(true);
}

QCoro::Task<void> OfflineFirstSyncService::syncExpenses()
{
    if (m_boxRunning[Expenses])
        co_return;
    RunningMark mark(this, m_boxRunning[Expenses]);
    co_await syncCreatedBox(false);
}

// The two boxes whose records may be made on this machine: their log lines, where a record is
// created on the server, and their store operations.
struct CreatedBox {
    QString allSynced;
    QString syncing; // %1: how many
    QString createPath;
    StoreRead<QList<QJsonObject>> (LocalStoreService::*unsynced)();
    StoreRead<std::optional<QJsonObject>> (LocalStoreService::*find)(const QString &);
    StoreResult (LocalStoreService::*replace)(const QString &, QJsonObject &);
    StoreResult (LocalStoreService::*update)(const QString &, QJsonObject &);
};

namespace {

const CreatedBox &createdBox(bool receipts)
{
    static const CreatedBox receiptBox{
        QStringLiteral("✅ Receipts: All synced"), QStringLiteral("🔄 Syncing %1 receipts..."),
        QStringLiteral("/api/receipts/"),         &LocalStoreService::getUnsyncedReceipts,
        &LocalStoreService::getReceipt,           &LocalStoreService::replaceReceipt,
        &LocalStoreService::updateReceipt};
    static const CreatedBox expenseBox{QStringLiteral("✅ Expenses: All synced"),
                                       QStringLiteral("🔄 Syncing %1 expenses..."),
                                       QStringLiteral("/api/cashbook/transactions/"),
                                       &LocalStoreService::getUnsyncedExpenses,
                                       &LocalStoreService::getExpense,
                                       &LocalStoreService::replaceExpense,
                                       &LocalStoreService::updateExpense};
    return receipts ? receiptBox : expenseBox;
}

} // namespace

void OfflineFirstSyncService::note(BoxEvent::What what, const QString &key, const QString &reason)
{
    emit boxEvent(BoxEvent{what, key, reason});
}

QCoro::Task<void> OfflineFirstSyncService::syncCreatedBox(bool receipts)
{
    const CreatedBox &box = createdBox(receipts);
    const StoreRead<QList<QJsonObject>> unsynced = (m_store.*box.unsynced)();
    if (!unsynced.ok())
        co_return;
    const QList<QJsonObject> pending = unsynced.value;
    if (pending.isEmpty()) {
        qCInfo(lcSync).noquote() << box.allSynced;
        co_return;
    }
    qCInfo(lcSync).noquote() << box.syncing.arg(pending.size());

    // Changes of server expenses that the journal holds are sent by the journal, once.
    QSet<QString> journalled;
    if (!receipts) {
        for (const JournalEntry &e : m_store.getSyncQueue().value)
            if (e.entry.value(QLatin1String("type")).toString() == QLatin1String("update_expense"))
                journalled.insert(jsonText(e.entry.value(QLatin1String("id"))));
    }

    for (const QJsonObject &record : pending) {
        bool alive = true;
        if (isOfflineCreated(record))
            alive = co_await sendCreated(box, record);
        else if (receipts)
            markReceiptSynced(record);
        else if (!journalled.contains(recordKey(record)))
            alive = co_await sendExpenseChange(record);
        if (!alive)
            co_return;
    }
}

// A record made on this machine, created on the server under its client reference: a repeat
// after a lost answer yields the record first made instead of a second payment. The server's
// record replaces the local copy in one commit; a refusal keeps the copy, unsynced, with the
// server's reason for the user to see; no answer leaves it for the next sync.
QCoro::Task<bool> OfflineFirstSyncService::sendCreated(const CreatedBox &box, QJsonObject record)
{
    QPointer<OfflineFirstSyncService> self(this);
    const QString key = recordKey(record);
    // A page's own first send of it is on its way, or has ended since this walk began: that
    // send settles it.
    if (m_api.isSending(jsonText(record.value(QLatin1String("client_ref")))))
        co_return true;
    const StoreRead<std::optional<QJsonObject>> current = (m_store.*box.find)(key);
    if (current.ok() && (!current.value || current.value->value(QLatin1String("synced")).toBool()))
        co_return true;
    QJsonObject body = serverBody(record);
    if (jsonText(body.value(QLatin1String("client_ref"))).isEmpty())
        body.insert(QStringLiteral("client_ref"), key);
    HttpRequest request = jsonRequest("POST", box.createPath, body);
    note(BoxEvent::What::Sent, key);
    const HttpResponse r = co_await m_api.send(std::move(request));
    if (!self)
        co_return false;
    if (r.ok() && r.json.isObject() &&
        !jsonText(r.json.toObject().value(QLatin1String("id"))).isEmpty()) {
        QJsonObject stored = r.json.toObject();
        stored.insert(QStringLiteral("synced"), true);
        (m_store.*box.replace)(key, stored);
        note(BoxEvent::What::Replaced, key);
    } else if (refused(r)) {
        record.insert(QStringLiteral("sync_error"), r.message());
        (m_store.*box.update)(key, record);
        note(BoxEvent::What::Refused, key, r.message());
    } else {
        note(BoxEvent::What::KeptWaiting, key);
    }
    co_return true;
}

// Receipts are not changed after they are made; a record from the server only needs its mark.
void OfflineFirstSyncService::markReceiptSynced(QJsonObject record)
{
    const QString key = recordKey(record);
    record.insert(QStringLiteral("synced"), true);
    m_store.updateReceipt(key, record);
    note(BoxEvent::What::MarkedSynced, key);
}

// A server expense changed here and not in the journal: the change is sent, and the server's
// record stored once it confirmed it.
QCoro::Task<bool> OfflineFirstSyncService::sendExpenseChange(QJsonObject record)
{
    QPointer<OfflineFirstSyncService> self(this);
    const QString key = recordKey(record);
    HttpRequest request =
        jsonRequest("PATCH", QStringLiteral("/api/expenses/") + encodedId(key) + QLatin1Char('/'),
                    serverBody(record));
    note(BoxEvent::What::Sent, key);
    const HttpResponse r = co_await m_api.send(std::move(request));
    if (!self)
        co_return false;
    if (r.ok() && r.json.isObject()) {
        QJsonObject stored = r.json.toObject();
        stored.insert(QStringLiteral("synced"), true);
        m_store.updateExpense(key, stored);
        note(BoxEvent::What::Updated, key);
    } else {
        note(BoxEvent::What::KeptWaiting, key);
    }
    co_return true;
}

QCoro::Task<void> OfflineFirstSyncService::syncJournal()
{
    if (m_boxRunning[Journal])
        co_return;
    RunningMark mark(this, m_boxRunning[Journal]);
    QPointer<OfflineFirstSyncService> self(this);
    const StoreRead<QList<JournalEntry>> journal = m_store.getSyncQueue();
    if (!journal.ok())
        co_return;

    // Whether a locally created record still waits in its box to be created on the server.
    auto stillLocal = [this](bool receipt, const QString &localId) {
        const StoreRead<QList<QJsonObject>> box =
            receipt ? m_store.getUnsyncedReceipts() : m_store.getUnsyncedExpenses();
        for (const QJsonObject &r : box.value) {
            if (recordKey(r) == localId)
                return r.value(QLatin1String("offline_created")).toBool();
        }
        return false;
    };

    for (const JournalEntry &item : journal.value) {
        const QString type = item.entry.value(QLatin1String("type")).toString();
        const QString id = jsonText(item.entry.value(QLatin1String("id")));
        if (type == QLatin1String("create_receipt") || type == QLatin1String("create_expense")) {
            const QJsonObject data = item.entry.value(QLatin1String("data")).toObject();
            const QString localId = recordKey(data);
            if (!stillLocal(type == QLatin1String("create_receipt"), localId))
                m_store.removeFromSyncQueue(item.key);
            continue;
        }
        if (type != QLatin1String("update_expense") && type != QLatin1String("delete_expense"))
            continue;
        const auto local = m_store.getExpense(id);
        const bool localOnly =
            local.value ? isOfflineCreated(*local.value) : id.startsWith(QLatin1String("expense_"));
        if (localOnly) {
            // Never on the server: the create carries the change, or there is nothing to delete.
            m_store.removeFromSyncQueue(item.key);
            continue;
        }
        HttpResponse r;
        if (type == QLatin1String("delete_expense")) {
            HttpRequest req;
            req.method = "DELETE";
            req.path =
                QStringLiteral("/api/cashbook/transactions/") + encodedId(id) + QLatin1Char('/');
            r = co_await m_api.send(std::move(req));
        } else {
            r = co_await m_api.send(jsonRequest(
                "PATCH", QStringLiteral("/api/expenses/") + encodedId(id) + QLatin1Char('/'),
                serverBody(item.entry.value(QLatin1String("data")).toObject())));
        }
        if (!self)
            co_return;
        const bool goneAlready = type == QLatin1String("delete_expense") && r.status == 404;
        if (r.ok() || goneAlready) {
            m_store.removeFromSyncQueue(item.key);
            if (type == QLatin1String("update_expense") && r.json.isObject() && local.value) {
                QJsonObject stored = r.json.toObject();
                stored.insert(QStringLiteral("synced"), true);
                m_store.updateExpense(id, stored);
            }
        } else if (!r.answered() || r.unreachable()) {
            co_return; // the server is out of reach: the rest waits for the next run
        }
    }
}

} // namespace korvane
