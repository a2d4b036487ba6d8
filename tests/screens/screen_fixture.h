#pragma once

#include "app/navigator.h"
#include "core/clock.h"
#include "core/log.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "services/api_service.h"
#include "services/connectivity_service.h"
#include "services/local_store_service.h"
#include "support/scripted_server.h"
#include "support/test_env.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QTcpServer>

#include <memory>

namespace korvane::test {

// The services a page needs, against a temporary documents folder, an in-memory key store and
// a scripted server (or any base URL); log lines are collected.
struct ScreenFixture {
    TestEnv env;
    ScriptedServer server;
    MemorySecureStore secureStore;
    AppConfig config;
    std::unique_ptr<LocalStoreService> localStore;
    std::unique_ptr<ConnectivityService> connectivity;
    std::unique_ptr<ApiService> api;
    QStringList log;

    explicit ScreenFixture(QList<SeedAccount> seeds = {}, std::optional<QUrl> baseUrl = {})
    {
        Navigator::setAnimationsEnabled(false);
        config.baseUrl = baseUrl.value_or(server.baseUrl());
        config.seedAccounts = std::move(seeds);
        localStore = std::make_unique<LocalStoreService>(env.documentsDir(), config.seedAccounts);
        localStore->init();
        connectivity = std::make_unique<ConnectivityService>(nullptr);
        api = std::make_unique<ApiService>(config, secureStore, *localStore, *connectivity);
        setLogSink([this](const QString &line) { log.append(line); });
    }
    ~ScreenFixture() { setLogSink({}); }
};

inline SeedAccount seed(const QString &username, const QString &password, const QString &role)
{
    const QByteArray digest =
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex();
    return {username, QString::fromLatin1(digest), role, username + QStringLiteral("-id"),
            QStringLiteral("school001")};
}

// A loopback URL on which nothing listens.
inline QUrl unreachableUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

} // namespace korvane::test
