/*
 * Wires up a complete offline client for a test in a single constructor, with a fake monitor and
 * an in-memory secure store standing in for the platform's own. Each object is handed the ones
 * built before it, so the construction order follows the dependencies and the member order undoes
 * it at teardown.
 */
#pragma once

#include "core/log.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "store/cashbook_client.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "support/fake_connectivity_monitor.h"
#include "support/test_env.h"

#include <QStringList>
#include <QUrl>

#include <memory>

namespace korvane::test {

// One program's offline machinery (store, online state, API service and clients, the queue and
// the background sync) pointed at `base`, with its log lines collected.
struct OfflineClient {
    TestEnv env;
    // Starts on Wi-Fi, a kind that counts as online. Declared ahead of connectivity, which is
    // given its address, so it is destroyed later.
    FakeConnectivityMonitor monitor{{ConnectionKind::Wifi}};
    MemorySecureStore secureStore;
    AppConfig config;
    std::unique_ptr<LocalStoreService> store;
    std::unique_ptr<ConnectivityService> connectivity;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<ReceiptClient> receipts;
    std::unique_ptr<CashbookClient> cashbook;
    std::unique_ptr<SyncManager> queue;
    std::unique_ptr<OfflineFirstSyncService> sync;
    QStringList log;

    explicit OfflineClient(const QUrl &base)
    {
        config.baseUrl = base;
        store = std::make_unique<LocalStoreService>(env.documentsDir(), config.seedAccounts);
        store->init();
        connectivity = std::make_unique<ConnectivityService>(&monitor);
        api = std::make_unique<ApiService>(config, secureStore, *store, *connectivity);
        receipts = std::make_unique<ReceiptClient>(*api);
        cashbook = std::make_unique<CashbookClient>(*api);
        queue = std::make_unique<SyncManager>(receipts.get(), cashbook.get());
        sync = std::make_unique<OfflineFirstSyncService>(*api, *store, *connectivity);
        // Set last, so lines logged while the objects above are built are not collected. The
        // lambda keeps this, so the object must not move.
        setLogSink([this](const QString &line) { log.append(line); });
    }
    ~OfflineClient()
    {
        // The sink goes first: log is the last member and so the first destroyed, and a line
        // logged after that would be appended to a dead list.
        setLogSink({});
        sync.reset();
        queue.reset();
    }
    OfflineClient(const OfflineClient &) = delete;
    OfflineClient &operator=(const OfflineClient &) = delete;
};

} // namespace korvane::test
