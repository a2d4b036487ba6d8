#pragma once

#include "../server/server_process.h"

#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "store/cashbook_client.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "support/test_env.h"
#include "ui/navigator.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QJsonObject>

#include <chrono>
#include <memory>

namespace korvane::test {

// One run of the program on a machine whose files and key store outlive it: its services in
// start-up order, the background sync started first, and a window for the pages.
struct ProgramRun {
    std::unique_ptr<LocalStoreService> store;
    std::unique_ptr<ConnectivityService> connectivity;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<ReceiptClient> client;
    std::unique_ptr<CashbookClient> cashbook;
    std::unique_ptr<SyncManager> queue;
    std::unique_ptr<OfflineFirstSyncService> background;
    Navigator nav; // last: its pages go before the services they use

    ProgramRun(const TestEnv &env, const AppConfig &config, SecureStore &keys)
    {
        using namespace std::chrono_literals;
        store = std::make_unique<LocalStoreService>(env.dataDir(), config.seedAccounts);
        store->init();
        connectivity = std::make_unique<ConnectivityService>(nullptr);
        api = std::make_unique<ApiService>(config, keys, *store, *connectivity);
        QCoro::waitFor(api->init());
        client = std::make_unique<ReceiptClient>(*api);
        cashbook = std::make_unique<CashbookClient>(*api);
        queue = std::make_unique<SyncManager>(client.get(), cashbook.get());
        queue->init();
        background = std::make_unique<OfflineFirstSyncService>(*api, *store, *connectivity, 1h);
        background->setPendingQueue(queue.get());
        background->setProbeInterval(200ms);
        // As the program starts: the background sync first, the sign-in after it.
        QCoro::waitFor(background->startAutoSync());
        nav.push(new Page(QStringLiteral("root")));
        nav.resize(1000, 1000);
        nav.show();
    }
    ApiResult<QString> signIn(const QString &user = QStringLiteral("clerk"))
    {
        return QCoro::waitFor(api->login(user, ServerProcess::defaultDemoPassword()));
    }
};

// A record's id as text, whether the server wrote it as a number, a text or a nested record.
inline QString idText(const QJsonValue &v)
{
    return v.isObject()   ? idText(v.toObject().value(QLatin1String("id")))
           : v.isString() ? v.toString()
                          : QString::number(v.toInteger());
}

} // namespace korvane::test
