#include "app/app_context.h"

#include "core/log.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "net/offline_cache_service.h"
#include "platform/documents.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "store/cashbook_client.h"
#include "store/offline_first_sync_service.h"
#include "store/payment_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/school_letterhead.h"

namespace korvane {

AppContext::AppContext(AppConfig config, QString dataDir, std::unique_ptr<SecureStore> secureStore,
                       std::unique_ptr<ConnectivityMonitor> monitor, Clock clock)
    : m_config(std::move(config)), m_dataDir(std::move(dataDir)), m_clock(std::move(clock)),
      m_secureStore(std::move(secureStore)), m_monitor(std::move(monitor))
{
    // Older versions kept the store among the user's documents; a store that cannot be moved
    // is read where it is.
    const QString storeDir =
        settleIntoDataDir(LocalStoreService::kDefaultFileName, documentsDir(), m_dataDir);
    m_localStore = std::make_unique<LocalStoreService>(storeDir, m_config.seedAccounts, m_clock);
    m_connectivity = std::make_unique<ConnectivityService>(m_monitor.get());
    m_offlineCache = std::make_unique<OfflineCacheService>();
    m_api = std::make_unique<ApiService>(m_config, *m_secureStore, *m_localStore, *m_connectivity,
                                         m_offlineCache.get(), m_clock);
    m_receiptClient = std::make_unique<ReceiptClient>(*m_api);
    m_cashbookClient = std::make_unique<CashbookClient>(*m_api);
    m_syncManager =
        std::make_unique<SyncManager>(m_receiptClient.get(), m_cashbookClient.get(), m_clock);
    m_offlineFirstSync =
        std::make_unique<OfflineFirstSyncService>(*m_api, *m_localStore, *m_connectivity);
    // What a page had to queue is sent by the background sync, not left for a manual step.
    m_offlineFirstSync->setPendingQueue(m_syncManager.get());
    // A payment kept on this machine is news for every "Sync now" bar.
    QObject::connect(&m_receiptClient->payments(), &PaymentService::paymentFinished,
                     m_offlineFirstSync.get(), &OfflineFirstSyncService::waitingChanged);
    // Each round with the server also brings the school's details the documents are headed
    // with, so that a receipt printed offline tomorrow names the school as it is today.
    QObject::connect(m_offlineFirstSync.get(), &OfflineFirstSyncService::fullSyncFinished,
                     m_api.get(), [api = m_api.get()] { refreshSchool(*api); });
}

// Defaulted here, not in the header, because deleting through unique_ptr needs the complete
// service types and the header only declares them forward.
AppContext::~AppContext() = default;

AppServices AppContext::appServices()
{
    // The api member is a reference without a default, so it has to be bound at creation; the
    // pointers start as null.
    AppServices services{*m_api};
    services.localStore = m_localStore.get();
    services.connectivity = m_connectivity.get();
    services.receiptClient = m_receiptClient.get();
    services.cashbookClient = m_cashbookClient.get();
    services.syncManager = m_syncManager.get();
    services.offlineFirstSync = m_offlineFirstSync.get();
    return services;
}

QCoro::Task<void> AppContext::startUp()
{
    qCInfo(lcApp).noquote() << QStringLiteral("🔧 Initializing local storage...");
    m_localStore->init();

    qCInfo(lcApp).noquote() << QStringLiteral("🔧 Initializing API service...");
    co_await m_api->init();

    qCInfo(lcApp).noquote() << QStringLiteral("🔧 Initializing sync manager...");
    m_syncManager->init();

    qCInfo(lcApp).noquote() << QStringLiteral("🔧 Starting offline-first sync service...");
    co_await m_offlineFirstSync->startAutoSync();

    qCInfo(lcApp).noquote() << QStringLiteral("✅ All services initialized successfully");
}

} // namespace korvane
