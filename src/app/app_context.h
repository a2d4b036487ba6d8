#pragma once

#include "core/clock.h"
#include "platform/app_config.h"

#include <QCoroTask>

#include "app/app_services.h"

#include <memory>

namespace korvane {

class ApiService;
class CashbookClient;
class ConnectivityMonitor;
class ConnectivityService;
class LocalStoreService;
class OfflineCacheService;
class OfflineFirstSyncService;
class ReceiptClient;
class SecureStore;
class SyncManager;

// The composition root: creates each service once, in the start-up order, and owns them for
// the run. The application, the benchmarks and the flow tests each make their own. The local
// store lives in `dataDir` (moved there from the documents folder on the first start).
class AppContext {
public:
    AppContext(AppConfig config, QString dataDir, std::unique_ptr<SecureStore> secureStore,
               std::unique_ptr<ConnectivityMonitor> monitor, Clock clock = {});
    ~AppContext();

    // Opens the stores, the server access, the queue and the background sync, one step after
    // the other, and waits for the first full sync to end or be skipped.
    QCoro::Task<void> startUp();

    const AppConfig &config() const { return m_config; }
    const QString &dataDir() const { return m_dataDir; }
    SecureStore &secureStore() { return *m_secureStore; }
    LocalStoreService &localStore() { return *m_localStore; }
    ConnectivityService &connectivity() { return *m_connectivity; }
    OfflineCacheService &offlineCache() { return *m_offlineCache; }
    ApiService &api() { return *m_api; }
    ReceiptClient &receiptClient() { return *m_receiptClient; }
    CashbookClient &cashbookClient() { return *m_cashbookClient; }
    SyncManager &syncManager() { return *m_syncManager; }
    OfflineFirstSyncService &offlineFirstSync() { return *m_offlineFirstSync; }

    // What the pages reach.
    AppServices appServices();

private:
    AppConfig m_config;
    QString m_dataDir;
    Clock m_clock;
    std::unique_ptr<SecureStore> m_secureStore;
    std::unique_ptr<ConnectivityMonitor> m_monitor;
    std::unique_ptr<LocalStoreService> m_localStore;
    std::unique_ptr<ConnectivityService> m_connectivity;
    std::unique_ptr<OfflineCacheService> m_offlineCache;
    std::unique_ptr<ApiService> m_api;
    std::unique_ptr<ReceiptClient> m_receiptClient;
    std::unique_ptr<CashbookClient> m_cashbookClient;
    std::unique_ptr<SyncManager> m_syncManager;
    std::unique_ptr<OfflineFirstSyncService> m_offlineFirstSync;
};

} // namespace korvane
