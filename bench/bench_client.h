#pragma once

// The program's side of a benchmark: an API service with its own local store in `dir`, always
// online, against the bench server at `base`.

#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"

#include <QDir>

namespace korvane::bench {

class AlwaysOnline final : public ConnectivityMonitor {
public:
    QCoro::Task<std::optional<QList<ConnectionKind>>> currentKinds() override
    {
        co_return QList<ConnectionKind>{ConnectionKind::Ethernet};
    }
};

struct BenchClient {
    BenchClient(const QUrl &base, const QString &dir)
        : config(configFor(base)), store(QDir(dir).filePath(QStringLiteral("client")), {}),
          connectivity(&monitor), api(config, secrets, store, connectivity)
    {
        store.init();
    }

    AppConfig config;
    MemorySecureStore secrets;
    LocalStoreService store;
    AlwaysOnline monitor;
    ConnectivityService connectivity;
    ApiService api;

private:
    static AppConfig configFor(const QUrl &base)
    {
        AppConfig c;
        c.baseUrl = base;
        return c;
    }
};

} // namespace korvane::bench
