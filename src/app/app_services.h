#pragma once

namespace korvane {

class ApiService;
class CashbookClient;
class ConnectivityService;
class LocalStoreService;
class OfflineFirstSyncService;
class ReceiptClient;
class SyncManager;

// The services the pages reach, made once by the composition root in start-up order and handed
// to KorvaneApp. The optional ones are null in tests that do not need them.
struct AppServices {
    ApiService &api;
    LocalStoreService *localStore = nullptr;
    ConnectivityService *connectivity = nullptr;
    ReceiptClient *receiptClient = nullptr;
    CashbookClient *cashbookClient = nullptr;
    SyncManager *syncManager = nullptr;
    OfflineFirstSyncService *offlineFirstSync = nullptr;
};

} // namespace korvane
