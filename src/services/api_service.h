#pragma once

#include "core/clock.h"
#include "platform/app_config.h"
#include "services/http_types.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace korvane {

class AuthService;
class ConnectivityService;
class LocalStoreService;
class OfflineCacheService;
class SecureStore;

// The observable role of the signed-in user; null when nobody is signed in.
class RoleNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<QString> &value() const { return m_value; }
    void setValue(std::optional<QString> value);
signals:
    void changed();

private:
    std::optional<QString> m_value;
};

// The one gateway to the school-finance server: the shared client with its interceptors, the
// plain requests, the short-lived response cache and the role of the signed-in user. One
// instance per run, made by the composition root; tests make their own.
class ApiService : public QObject {
    Q_OBJECT
public:
    ApiService(const AppConfig &config, SecureStore &secureStore, LocalStoreService &localStore,
               ConnectivityService &connectivity, OfflineCacheService *offlineCache = nullptr,
               Clock clock = {}, QObject *parent = nullptr);
    ~ApiService() override;

    // Creates the auth service and the shared client, runs the local store's init, the
    // connectivity check and the offline cache's init, and publishes a stored role.
    QCoro::Task<void> init();

    const QUrl &baseUrl() const { return m_baseUrl; }
    AuthService &auth() { return *m_auth; }
    LocalStoreService &localStore() { return m_localStore; }
    ConnectivityService &connectivity() { return m_connectivity; }
    bool isOnline() const;
    bool forceOfflineMode() const { return false; }

    RoleNotifier &roleNotifier() { return m_role; }
    std::optional<QString> getRole() const { return m_role.value(); }

    // "Login successful" or a failure text for the sign-in and registration pages.
    QCoro::Task<QString> login(QString username, QString password);

    // The shared client: bearer token, one refresh and one repeat on 401, offline marking on
    // connection failures and 404. Default time-outs: connect 30 s, send 30 s, receive 60 s.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Plain requests outside the shared client: no interceptors, no time-out, any status.
    // `path` has no leading slash ("students/", "api/users/").
    QCoro::Task<PlainResponse> get(QString path);
    QCoro::Task<PlainResponse> post(QString path, QJsonObject body);
    QCoro::Task<PlainResponse> put(QString path, QJsonObject body);
    QCoro::Task<PlainResponse> postSettings(QJsonObject body);

    // Response cache.
    std::optional<QJsonValue> getCache(const QString &key);
    void setCache(const QString &key, const QJsonValue &answer, int lifetimeSeconds);
    void clearCache();
    void clearCacheKey(const QString &key);
    void clearExpenseCaches();

    Clock &clock() { return m_clock; }

    // Default time-outs of the shared client (milliseconds).
    static constexpr HttpTimeouts kDefaultTimeouts{30000, 30000, 60000};

    // ---- Endpoint operations ------------------------------------------------------------
    // Declared and defined (api_service_endpoints.cpp) as the catalogue of requests grows.
    // Each catches its failures and yields its documented default unless stated otherwise.

    // ---- End of endpoint operations -------------------------------------------------------

signals:
    // The server refused the credentials of a local sign-in after the fact; the role is
    // already null. `text` is the sign-in failure text for the user.
    void sessionEnded(const QString &text);

private:
    QCoro::Task<void> publishStoredRole();
    QCoro::Task<PlainResponse> plain(QByteArray method, std::optional<QJsonObject> body,
                                     QUrl url);
    QCoro::Task<HttpResponse> sendOnce(const HttpRequest &request,
                                       std::optional<QString> bearer);

    struct CacheEntry {
        QJsonValue answer;
        QDateTime expiry;
    };

    QUrl m_baseUrl;
    AppConfig m_config;
    SecureStore &m_secureStore;
    LocalStoreService &m_localStore;
    ConnectivityService &m_connectivity;
    OfflineCacheService *m_offlineCache;
    Clock m_clock;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<AuthService> m_auth;
    RoleNotifier m_role;
    QHash<QString, CacheEntry> m_cache;
    bool m_initialised = false;
};

} // namespace korvane
