/*
 * Builds the whole offline stack in one constructor, so a test can script the server, move the
 * clock or cut the network and then look at the store, the requests and the log. The services are
 * created from the store outwards, since the later ones take references or pointers to the earlier
 * ones. They share the fixture's clock and monitor, and the destructor takes the dependents down
 * first. The free function at the end turns a JSON value into bytes that tests can compare.
 */
#pragma once

#include "core/log.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "store/cashbook_client.h"
#include "store/offline_first_api.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "support/fake_connectivity_monitor.h"
#include "support/scripted_server.h"
#include "support/test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <memory>

namespace korvane::test {

// The offline machinery of one run against a scripted server: the store, the online state
// driven by a fake monitor, the API service and its clients, the queue and the background
// sync. Log lines are collected.
struct OfflineFixture {
    TestEnv env;
    ScriptedServer server;
    // The services read this value through the clock at each call, so a test moves time by
    // assigning to it.
    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(14, 3, 22, 123));
    MemorySecureStore secureStore;
    AppConfig config;
    FakeConnectivityMonitor monitor{{ConnectionKind::Wifi}};
    // Members are destroyed in reverse order of declaration, so what is declared here must outlive
    // what is declared below it.
    std::unique_ptr<LocalStoreService> store;
    std::unique_ptr<ConnectivityService> connectivity;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<ReceiptClient> receipts;
    std::unique_ptr<CashbookClient> cashbook;
    std::unique_ptr<SyncManager> queue;
    std::unique_ptr<OfflineFirstSyncService> sync;
    std::unique_ptr<OfflineFirstApi> offlineApi;
    QStringList log;

    // The interval goes to the background sync; with the default of 300 seconds its timer has
    // little chance to fire during a short test.
    explicit OfflineFixture(std::chrono::milliseconds interval = std::chrono::seconds(300))
    {
        config.baseUrl = server.baseUrl();
        const Clock clock([this]() { return now; });
        store = std::make_unique<LocalStoreService>(env.documentsDir(), config.seedAccounts, clock);
        store->init();
        connectivity = std::make_unique<ConnectivityService>(&monitor);
        api = std::make_unique<ApiService>(config, secureStore, *store, *connectivity, nullptr,
                                           clock);
        receipts = std::make_unique<ReceiptClient>(*api);
        cashbook = std::make_unique<CashbookClient>(*api);
        queue = std::make_unique<SyncManager>(receipts.get(), cashbook.get(), clock);
        queue->init();
        sync = std::make_unique<OfflineFirstSyncService>(*api, *store, *connectivity, interval);
        offlineApi = std::make_unique<OfflineFirstApi>(*api, *store, *sync);
        // Set last, so lines written while the services were being built are not in the log a test
        // sees.
        setLogSink([this](const QString &line) { log.append(line); });
    }
    ~OfflineFixture()
    {
        // The sink holds a pointer to this fixture, so it is removed before any member goes and
        // teardown lines do not reach a dying log.
        setLogSink({});
        offlineApi.reset();
        sync.reset();
        queue.reset();
    }

    // The next request's connection drops before an answer. Qt sends a request once more on
    // its own when the connection closes unanswered, so both attempts are dropped.
    void dropNextRequest()
    {
        server.enqueue(ScriptedResponse::close());
        server.enqueue(ScriptedResponse::close());
    }

    void goOffline()
    {
        // The monitor and the service are both changed, so the reported network kind and the
        // online state agree.
        monitor.setKinds({ConnectionKind::None});
        connectivity->setOnline(false);
    }

    // Requests received for a path, in order.
    QList<ScriptedRequest> requestsTo(const QString &path, const QByteArray &method = {}) const
    {
        QList<ScriptedRequest> out;
        // An empty method matches requests of any method for the path.
        for (const ScriptedRequest &r : server.requests())
            if (r.path == path && (method.isEmpty() || r.method == method))
                out.append(r);
        return out;
    }

    // Compares ids as text, so a numeric server id 5 is found with "5". Without a match the result
    // is an empty object.
    QJsonObject receiptNamed(const QString &key)
    {
        for (const QJsonObject &r : store->getReceipts().value)
            if (jsonTextOf(r.value(QStringLiteral("id"))) == key)
                return r;
        return {};
    }

    static QString jsonTextOf(const QJsonValue &v)
    {
        // JSON numbers are doubles; going through qint64 gives "5" rather than a form with a
        // fraction or an exponent.
        if (v.isDouble())
            return QString::number(qint64(v.toDouble()));
        return v.toString();
    }
};

inline QByteArray compact(const QJsonValue &v)
{
    if (v.isObject())
        return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    if (v.isArray())
        return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    // A JSON document holds an object or an array at its top, so a plain value is wrapped: true
    // becomes [true].
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
}

} // namespace korvane::test
