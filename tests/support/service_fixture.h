/*
 * Builds the client's services in one object for a test, joined by references to the fixture's own
 * members. Members are constructed in the order they are declared and destroyed in reverse, so the
 * environment and the server come first and outlive the services that use them. The clock and the
 * log sink both capture this, so a fixture must stay where it was built.
 */
#pragma once

#include "core/clock.h"
#include "core/log.h"
#include "net/api_service.h"
#include "net/auth_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "support/scripted_server.h"
#include "support/test_env.h"

#include <QStringList>
#include <QTcpServer>

#include <memory>

namespace korvane::test {

// The services of one run, wired to a scripted server (or any base URL), with a clock the
// test moves and the log lines collected.
struct ServiceFixture {
    TestEnv env;
    ScriptedServer server;
    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(14, 3, 22, 123));
    MemorySecureStore secureStore;
    AppConfig config;
    std::unique_ptr<LocalStoreService> localStore;
    std::unique_ptr<ConnectivityService> connectivity;
    std::unique_ptr<ApiService> api;
    QStringList log;

    explicit ServiceFixture(QList<SeedAccount> seeds = {}, std::optional<QUrl> baseUrl = {})
    {
        config.baseUrl = baseUrl.value_or(server.baseUrl());
        config.seedAccounts = std::move(seeds);
        // The clock reads now at each call, so a test moves time for the services by assigning to
        // that member.
        const Clock clock([this]() { return now; });
        localStore =
            std::make_unique<LocalStoreService>(env.documentsDir(), config.seedAccounts, clock);
        localStore->init();
        connectivity = std::make_unique<ConnectivityService>(nullptr);
        api = std::make_unique<ApiService>(config, secureStore, *localStore, *connectivity, nullptr,
                                           clock);
        setLogSink([this](const QString &line) { log.append(line); });
    }
    // The sink writes to log through this, so it is taken away before the members are destroyed.
    ~ServiceFixture() { setLogSink({}); }

    // Gives nullopt for a missing key, which keeps it apart from a stored empty string.
    std::optional<QString> entry(const QString &key) const
    {
        const auto it = secureStore.entries().constFind(key);
        if (it == secureStore.entries().cend())
            return std::nullopt;
        return *it;
    }
    void setEntry(const QString &key, const QString &value)
    {
        QCoro::waitFor(secureStore.write(key, value));
    }
};

// A loopback URL on which nothing listens.
inline QUrl closedPortUrl()
{
    // Listening on port 0 lets the system pick a free port, which is closed again before its
    // number is used.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

} // namespace korvane::test
