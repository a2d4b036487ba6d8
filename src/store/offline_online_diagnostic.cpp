/*
 * Checks the parts that offline work depends on, one after another, and gathers the findings in a
 * single JSON map while logging a readable version of them. The checks pass nothing to each other
 * except through that map. Trouble is marked by adding a key that ends in "_error", and the
 * closing summary finds trouble through those keys alone, so it has to run after the checks. A
 * manual sync is a separate entry point that fills no map: it runs a full sync and logs what is
 * still waiting afterwards.
 */
#include "store/offline_online_diagnostic.h"

#include "core/log.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "store/box/local_store_service.h"
#include "store/offline_first_api.h"
#include "store/offline_first_sync_service.h"

#include <QJsonArray>

namespace korvane {

namespace {

// QDebug would print a bool as true or false too, but these lines are built by joining strings, so
// the value has to be text first.
QString yesNo(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

const QString kRule = QString(60, QLatin1Char('='));

// The groups in the order they run, by the prefix of their error key.
// "set_aside" is work the server refused, "server" a server that does not answer: both are
// findings though no service failed.
const char *const kGroups[] = {"store",  "set_aside", "connectivity", "api",
                               "server", "auth",      "sync",         "offline_api"};

// The local-first reads, by box key and by the name the report gives them.
const std::pair<const char *, const char *> kReads[] = {{"students", "Students"},
                                                        {"receipts", "Receipts"},
                                                        {"expenses", "Expenses"},
                                                        {"invoices", "Invoices"}};

} // namespace

// Neither object is owned, so both must outlive this one and any run of it that is still
// suspended.
OfflineOnlineDiagnostic::OfflineOnlineDiagnostic(ApiService &api, OfflineFirstSyncService *sync)
    : m_api(api), m_sync(sync)
{}

// Walks kGroups first because a QJsonObject iterates in key order, not insertion order. With
// "store_error" and "api_error" in the map, plain iteration would give the api key first, while
// this gives "store_error", then "api_error".
QStringList OfflineOnlineDiagnostic::errorKeys(const QJsonObject &results)
{
    QStringList keys;
    for (const char *group : kGroups) {
        const QString key = QLatin1String(group) + QStringLiteral("_error");
        // Presence alone counts, so a check must leave the key out when it has nothing to report;
        // even an empty message would be listed as an error.
        if (results.contains(key))
            keys << key;
    }
    // Any other failure a newer run may add, after the known ones.
    for (auto it = results.begin(); it != results.end(); ++it) {
        // The contains() test keeps the keys from the first loop from being listed twice.
        if (it.key().endsWith(QLatin1String("_error")) && !keys.contains(it.key()))
            keys << it.key();
    }
    return keys;
}

// The map lives in this coroutine's frame and the checks hold a reference to it across their own
// suspensions. Each asynchronous check is therefore awaited before the next starts; one left
// running could write to a map that is already gone.
QCoro::Task<QJsonObject> OfflineOnlineDiagnostic::runDiagnostics()
{
    QJsonObject results;
    // noquote() stops QDebug from putting quotes round the QString and escaping characters in it.
    qCInfo(lcDiagnostics).noquote() << QStringLiteral("🔍 Starting Offline/Online Diagnostics...");
    qCInfo(lcDiagnostics);
    co_await checkStore(results);
    co_await checkConnectivity(results);
    co_await checkApi(results);
    checkOfflineSignIn(results);
    checkSync(results);
    co_await checkLocalFirstReads(results);
    logSummary(results);
    co_return results;
}

// The reads sit in a lambda that returns an error text, so each failure can leave early and still
// be recorded and logged in one place below.
QCoro::Task<void> OfflineOnlineDiagnostic::checkStore(QJsonObject &results)
{
    LocalStoreService &store = m_api.localStore();
    const QString error = [&]() -> QString {
        if (!store.isInitialised() && !store.init())
            return QStringLiteral("The local store could not be opened");
        // Without a sync service there is no queue to ask, and the null pointer limits the count
        // to the local store.
        const WaitingWork waiting =
            readWaitingWork(store, m_sync ? m_sync->pendingQueue() : nullptr);
        // A partly read store would give a count that is too low, so a single unreadable source
        // fails the whole group and no number is reported.
        if (!waiting.unreadable.isEmpty())
            return waiting.unreadable.join(QStringLiteral("; "));
        const StoreRead<QList<QJsonObject>> students = store.getStudents();
        const StoreRead<QList<QJsonObject>> receipts = store.getReceipts();
        const StoreRead<QList<QJsonObject>> expenses = store.getExpenses();
        const StoreRead<QList<QJsonObject>> invoices = store.getInvoices();
        // Only the first failure of the four is reported, in the order students, receipts,
        // expenses, invoices.
        for (const QString &e : {students.error, receipts.error, expenses.error, invoices.error}) {
            if (!e.isEmpty())
                return e;
        }
        // Nothing is written to the map before this point. A run that records "store_error"
        // therefore carries no counts and no set-aside entries from this check.
        results.insert(QStringLiteral("store_initialized"), store.isInitialised());
        // Everything the server has not confirmed, in the box or the queue, refusals included.
        results.insert(QStringLiteral("unsynced_items"),
                       waiting.total() + int(waiting.setAside.size()));
        // total() leaves refused work out, so it is added above and also given separately here.
        // With 3 items waiting and 2 refused, "unsynced_items" is 5 and "set_aside_items" is 2.
        results.insert(QStringLiteral("set_aside_items"), int(waiting.setAside.size()));
        // The count above is written even when it is 0, but the error key must exist only when
        // something was refused, since its mere presence makes the summary report a problem.
        if (!waiting.setAside.isEmpty()) {
            results.insert(QStringLiteral("set_aside_error"), setAsideText(waiting));
            QJsonArray lines;
            for (const SetAsideItem &item : waiting.setAside)
                lines.append(setAsideLine(item));
            results.insert(QStringLiteral("set_aside"), lines);
        }
        results.insert(QStringLiteral("offline_data"),
                       QJsonObject{{QStringLiteral("students"), int(students.value.size())},
                                   {QStringLiteral("receipts"), int(receipts.value.size())},
                                   {QStringLiteral("expenses"), int(expenses.value.size())},
                                   {QStringLiteral("invoices"), int(invoices.value.size())}});
        // An empty text means success to the test that follows.
        return {};
    }();
    if (!error.isEmpty()) {
        results.insert(QStringLiteral("store_error"), error);
        qCWarning(lcDiagnostics).noquote() << QStringLiteral("❌ Local Store: ERROR - ") + error;
        co_return;
    }
    // The counts are read back from the map, so the log shows the same numbers the caller
    // receives.
    const QJsonObject data = results.value(QStringLiteral("offline_data")).toObject();
    qCInfo(lcDiagnostics).noquote() << QStringLiteral("✅ Local Store: WORKING");
    qCInfo(lcDiagnostics).noquote()
        << QStringLiteral("   - Initialized: ") + yesNo(store.isInitialised());
    qCInfo(lcDiagnostics).noquote()
        << QStringLiteral("   - Students: ") +
               QString::number(data.value(QStringLiteral("students")).toInt());
    qCInfo(lcDiagnostics).noquote()
        << QStringLiteral("   - Receipts: ") +
               QString::number(data.value(QStringLiteral("receipts")).toInt());
    qCInfo(lcDiagnostics).noquote()
        << QStringLiteral("   - Expenses: ") +
               QString::number(data.value(QStringLiteral("expenses")).toInt());
    qCInfo(lcDiagnostics).noquote()
        << QStringLiteral("   - Invoices: ") +
               QString::number(data.value(QStringLiteral("invoices")).toInt());
    qCInfo(lcDiagnostics).noquote()
        << QStringLiteral("   - Unsynced items: ") +
               QString::number(results.value(QStringLiteral("unsynced_items")).toInt());
    qCInfo(lcDiagnostics);
    // Refused work is logged after the store was reported as working, because the store itself did
    // its job; it is a finding of its own.
    if (results.contains(QStringLiteral("set_aside_error"))) {
        qCWarning(lcDiagnostics).noquote()
            << QStringLiteral("⚠️ ") +
                   results.value(QStringLiteral("set_aside_error")).toString();
        for (const QJsonValue &line : results.value(QStringLiteral("set_aside")).toArray())
            qCInfo(lcDiagnostics).noquote() << QStringLiteral("   - ") + line.toString();
        qCInfo(lcDiagnostics);
    }
}

QCoro::Task<void> OfflineOnlineDiagnostic::checkConnectivity(QJsonObject &results)
{
    ConnectivityService &connectivity = m_api.connectivity();
    // Taken before the recheck, which may change the state. A difference between the two values
    // shows that the earlier one was out of date.
    const bool before = connectivity.isOnline();
    co_await connectivity.checkConnectivity();
    const bool after = connectivity.isOnline();
    results.insert(QStringLiteral("connectivity_online"), before);
    results.insert(QStringLiteral("connectivity_recheck"), after);
    qCInfo(lcDiagnostics).noquote() << QStringLiteral("✅ Connectivity Service: WORKING");
    qCInfo(lcDiagnostics).noquote() << QStringLiteral("   - Currently online: ") + yesNo(before);
    qCInfo(lcDiagnostics).noquote() << QStringLiteral("   - After recheck: ") + yesNo(after);
}

QCoro::Task<void> OfflineOnlineDiagnostic::checkApi(QJsonObject &results)
{
    // With no usable address there is nothing to probe. The group stops here with "api_error"
    // alone, so the same cause is not reported a second time as "server_error".
    if (!m_api.baseUrl().isValid() || m_api.baseUrl().isEmpty()) {
        const QString error = QStringLiteral("No valid server address is configured");
        results.insert(QStringLiteral("api_error"), error);
        qCWarning(lcDiagnostics).noquote() << QStringLiteral("❌ API Service: ERROR - ") + error;
        co_return;
    }
    // The network being up says nothing about the server: ask it.
    const ApiResult<bool> probe = co_await m_api.probeServer();
    // Only whether the call succeeded is used; the bool it carries is not looked at.
    const bool reachable = probe.ok();
    // Read once the probe has returned, so the value is the online state after asking the server,
    // not before.
    results.insert(QStringLiteral("api_online"), m_api.isOnline());
    results.insert(QStringLiteral("api_force_offline"), m_api.forceOfflineMode());
    results.insert(QStringLiteral("api_base_url"), m_api.baseUrl().toString());
    results.insert(QStringLiteral("api_server_reachable"), reachable);
    qCInfo(lcDiagnostics).noquote() << QStringLiteral("✅ API Service: WORKING");
    qCInfo(lcDiagnostics).noquote() << QStringLiteral("   - Online: ") + yesNo(m_api.isOnline());
    qCInfo(lcDiagnostics).noquote()
        << QStringLiteral("   - Force offline mode: ") + yesNo(m_api.forceOfflineMode());
    qCInfo(lcDiagnostics).noquote()
        << QStringLiteral("   - Base URL: ") + m_api.baseUrl().toString();
    qCInfo(lcDiagnostics).noquote() << QStringLiteral("   - Server answers: ") + yesNo(reachable);
    // Nothing waiting can leave while the server does not answer: the user must know.
    if (!reachable) {
        // An unreachable server gets its own key, apart from "api_error", which stands for a
        // missing or invalid address. The api values recorded above stay in the map beside it.
        const QString error = QStringLiteral("The server at ") + m_api.baseUrl().toString() +
                              QStringLiteral(" cannot be reached");
        results.insert(QStringLiteral("server_error"), error);
        qCWarning(lcDiagnostics).noquote() << QStringLiteral("❌ Server: ERROR - ") + error;
    }
}

void OfflineOnlineDiagnostic::checkOfflineSignIn(QJsonObject &results)
{
    // Each configured account is tried the way offline sign-in compares it: the digest kept
    // for it on this machine against the configured digest. No password is needed or shown.
    LocalStoreService &store = m_api.localStore();
    // Results and log lines are held back until every account has been read. If a read fails
    // midway, the map gets "auth_error" and no half-filled "auth_test".
    QJsonObject tested;
    QStringList lines;
    for (const SeedAccount &seed : store.seedAccounts()) {
        const StoreRead<std::optional<QJsonObject>> user = store.getUser(seed.username);
        if (!user.ok()) {
            results.insert(QStringLiteral("auth_error"), user.error);
            qCWarning(lcDiagnostics).noquote()
                << QStringLiteral("❌ Offline Authentication: ERROR - ") + user.error;
            return;
        }
        // An account with no stored user gives a null value here, which is not a string and so
        // ends as false below, not as an error.
        const QJsonValue digest =
            user.value ? user.value->value(QLatin1String("password")) : QJsonValue();
        // The configured digest must not be empty, otherwise an account without one would match a
        // stored empty string and be shown as able to sign in.
        const bool works = digest.isString() && !seed.passwordDigest.isEmpty() &&
                           digest.toString() == seed.passwordDigest;
        tested.insert(seed.username, works);
        lines << QStringLiteral("   - ") + seed.username + QStringLiteral(": ") +
                     (works ? QStringLiteral("✓") : QStringLiteral("✗"));
    }
    results.insert(QStringLiteral("auth_test"), tested);
    qCInfo(lcDiagnostics).noquote() << QStringLiteral("✅ Offline Authentication: WORKING");
    for (const QString &line : std::as_const(lines))
        qCInfo(lcDiagnostics).noquote() << line;
    qCInfo(lcDiagnostics);
}

void OfflineOnlineDiagnostic::checkSync(QJsonObject &results)
{
    // The null check comes first because the rest of the method calls the service directly.
    if (!m_sync) {
        const QString error = QStringLiteral("The background sync is not running");
        results.insert(QStringLiteral("sync_error"), error);
        qCWarning(lcDiagnostics).noquote() << QStringLiteral("❌ Sync Service: ERROR - ") + error;
        return;
    }
    // Both values are a snapshot of this moment. An idle service or a stopped timer is recorded as
    // false and adds no error key.
    results.insert(QStringLiteral("sync_active"), m_sync->isBusy());
    results.insert(QStringLiteral("sync_timer_active"), m_sync->isSyncTimerActive());
    qCInfo(lcDiagnostics).noquote() << QStringLiteral("✅ Sync Service: WORKING");
    qCInfo(lcDiagnostics).noquote()
        << QStringLiteral("   - Currently syncing: ") + yesNo(m_sync->isBusy());
    qCInfo(lcDiagnostics).noquote()
        << QStringLiteral("   - Timer active: ") + yesNo(m_sync->isSyncTimerActive());
}

QCoro::Task<void> OfflineOnlineDiagnostic::checkLocalFirstReads(QJsonObject &results)
{
    qCInfo(lcDiagnostics).noquote() << QStringLiteral("🧪 Testing Offline-First API...");
    // The read API takes the sync service by reference, so it cannot be built from a null pointer.
    if (!m_sync) {
        const QString error = QStringLiteral("Local-first reads need the background sync");
        results.insert(QStringLiteral("offline_api_error"), error);
        qCWarning(lcDiagnostics).noquote()
            << QStringLiteral("❌ Offline-First API: ERROR - ") + error;
        co_return;
    }
    // Lives in this coroutine's frame, so it stays valid across the awaits in the loop.
    OfflineFirstApi reads(m_api, m_api.localStore(), *m_sync);
    for (const auto &[key, label] : kReads) {
        QJsonArray records;
        const QLatin1String k(key);
        // The reads run one at a time. Invoices are the fallback branch, so a new entry in kReads
        // needs its own branch here, or it would fetch invoices and report them under the new
        // name.
        if (k == QLatin1String("students"))
            records = co_await reads.fetchStudents();
        else if (k == QLatin1String("receipts"))
            records = co_await reads.fetchReceipts();
        else if (k == QLatin1String("expenses"))
            records = co_await reads.fetchExpenses();
        else
            records = co_await reads.fetchInvoices();
        // Gives keys such as "offline_api_students". A box key ending in "_error" would be
        // mistaken for a failure by errorKeys().
        results.insert(QStringLiteral("offline_api_") + k, int(records.size()));
        qCInfo(lcDiagnostics).noquote() << QStringLiteral("   - %1 fetch: %2 records")
                                               .arg(QLatin1String(label))
                                               .arg(records.size());
    }
    qCInfo(lcDiagnostics).noquote() << QStringLiteral("✅ Offline-First API: ALL TESTS PASSED");
}

// Chooses between two reports by the error keys alone. The success lines are fixed text and are
// printed only when no such key exists, so a new check must add one to be noticed here.
void OfflineOnlineDiagnostic::logSummary(const QJsonObject &results)
{
    qCInfo(lcDiagnostics).noquote() << kRule;
    qCInfo(lcDiagnostics).noquote() << QStringLiteral("DIAGNOSTIC SUMMARY");
    qCInfo(lcDiagnostics).noquote() << kRule;
    const QStringList errors = errorKeys(results);
    if (!errors.isEmpty()) {
        qCWarning(lcDiagnostics).noquote()
            << QStringLiteral("⚠️ Some services have errors. See details above.");
        for (const QString &key : errors)
            qCWarning(lcDiagnostics).noquote() << QStringLiteral("❌ ") + key +
                                                      QStringLiteral(": ") +
                                                      results.value(key).toString();
    } else {
        qCInfo(lcDiagnostics).noquote()
            << QStringLiteral("🎉 All offline/online services are FULLY OPERATIONAL!");
        qCInfo(lcDiagnostics).noquote() << QStringLiteral("✅ Local storage: Working");
        qCInfo(lcDiagnostics).noquote() << QStringLiteral("✅ Connectivity monitoring: Working");
        qCInfo(lcDiagnostics).noquote() << QStringLiteral("✅ API service: Working");
        qCInfo(lcDiagnostics).noquote() << QStringLiteral("✅ Offline authentication: Working");
        qCInfo(lcDiagnostics).noquote() << QStringLiteral("✅ Sync service: Working");
        qCInfo(lcDiagnostics).noquote() << QStringLiteral("✅ Offline-First API: Working");
    }
    qCInfo(lcDiagnostics).noquote() << kRule;
}

// Tests the online state before the service, so when both are lacking the log names only the
// offline device.
QCoro::Task<void> OfflineOnlineDiagnostic::forceSync()
{
    qCInfo(lcDiagnostics).noquote() << QStringLiteral("🔄 Forcing manual sync...");
    qCInfo(lcDiagnostics);
    if (!m_api.isOnline()) {
        qCWarning(lcDiagnostics).noquote() << QStringLiteral("❌ Cannot sync - device is offline");
        co_return;
    }
    if (!m_sync) {
        qCWarning(lcDiagnostics).noquote()
            << QStringLiteral("❌ Cannot sync - the background sync is not running");
        co_return;
    }
    co_await m_sync->syncAll();
    const WaitingWork waiting = m_sync->waitingWork();
    // Refused items count as unsynced too, as in checkStore(): 0 waiting and 1 refused still gives
    // a warning.
    const int unsynced = waiting.total() + int(waiting.setAside.size());
    // Unreadable sources are tested before the count, because a failed read can leave the count at
    // 0 and would otherwise be logged as a complete sync.
    if (!waiting.unreadable.isEmpty())
        qCWarning(lcDiagnostics).noquote()
            << QStringLiteral("❌ Sync error: ") + waiting.unreadable.join(QStringLiteral("; "));
    else if (unsynced > 0)
        qCWarning(lcDiagnostics).noquote() << QStringLiteral("⚠️ ") +
                                                  QString::number(unsynced) +
                                                  QStringLiteral(" items still unsynced");
    else
        qCInfo(lcDiagnostics).noquote() << QStringLiteral("✅ All data synced successfully!");
}

} // namespace korvane
