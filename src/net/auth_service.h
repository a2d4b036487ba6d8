#pragma once

#include "core/clock.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace korvane {

class LocalStoreService;
class SecureStore;
struct HttpResponse;

// Outcome of a sign-in: an empty error on success, else the message the sign-in page shows
// after "Login failed: Exception: ".
struct LoginResult {
    QString error;
    bool offline = false; // signed in from the local user store
    bool ok() const { return error.isEmpty(); }
};

// Signs users in (local user store first, then the server), keeps the session's tokens and
// identity in the secure key store, and renews the access token one refresh at a time.
class AuthService : public QObject {
    Q_OBJECT
public:
    static inline const QString kInvalidCredentials =
        QStringLiteral("Invalid username or password");
    static inline const QString kBackendUnavailable =
        QStringLiteral("Cannot connect to server and no offline credentials found. Please "
                       "contact your system administrator for credentials");
    static inline const QString kUnableToAuthenticate =
        QStringLiteral("Login failed: Unable to authenticate");

    // Time-outs of the token requests (milliseconds); tests shorten them.
    struct TokenTimeouts {
        int sendMs = 10000;
        int receiveMs = 10000;
    };

    AuthService(SecureStore &secureStore, LocalStoreService &localStore, QUrl baseUrl,
                QStringList seedUsernames, Clock clock = {}, QObject *parent = nullptr);
    ~AuthService() override;

    QCoro::Task<LoginResult> login(QString username, QString password);
    // True when the access token was renewed or is an offline token.
    QCoro::Task<bool> refresh();
    QCoro::Task<bool> hasValidAccessToken();

    QCoro::Task<std::optional<QString>> getAccessToken();
    QCoro::Task<std::optional<QString>> getRole();
    QCoro::Task<std::optional<QString>> getSchoolId();
    QCoro::Task<std::optional<QString>> getUsername();
    QCoro::Task<std::optional<QString>> getUserId();

    // Removes every entry of the secure key store.
    QCoro::Task<void> logout();

    // The server has changed the signed-in user's password: keeps the new digest in the local
    // user store (seed accounts stay as configured) and asks the server for a session under
    // the new password. Yields whether the server's tokens were renewed.
    QCoro::Task<bool> passwordChanged(QString newPassword);

    void setTokenTimeouts(TokenTimeouts t) { m_tokenTimeouts = t; }
    bool isRefreshing() const { return m_refreshing; }
    // True while the server is being asked for real tokens after a local sign-in.
    bool isUpgradingSession() const { return m_upgrading; }

    // A local sign-in holds tokens that open no door on the server. While its password is
    // still in hand (this run, until the server's tokens arrive) the session can be upgraded.
    bool canUpgradeSession() const { return m_pending.has_value(); }
    // Asks the server for real tokens when the session holds offline ones and the password is
    // in hand; waits for an upgrade already running instead of starting a second. Yields true
    // when the session now holds (or always held) the server's tokens.
    QCoro::Task<bool> ensureServerSession();
    static bool isOfflineToken(const QString &token);

signals:
    // A local sign-in now holds the server's tokens.
    void sessionUpgraded();
    // The server refused the credentials of a local sign-in: the session is over.
    // `message` is the usual sign-in failure message.
    void sessionEnded(const QString &message);
    // Internal: the running refresh has finished.
    void refreshFinished();
    // Internal: the background session upgrade has finished (either way).
    void sessionUpgradeFinished();

private:
    QCoro::Task<std::optional<QString>> readEntry(const QString &key);
    QCoro::Task<HttpResponse> tokenRequest(const QString &path, const QJsonObject &body);
    QCoro::Task<QString> storeServerAnswer(const QJsonObject &answer);
    void keepUserForOffline(const QString &username, const QString &password,
                            const QJsonObject &answer);
    QCoro::Task<QString> writeOfflineCredentials(const QJsonObject &user);
    QCoro::Task<bool> upgradeSession();
    QCoro::Task<bool> runRefresh();

    SecureStore &m_store;
    LocalStoreService &m_localStore;
    QUrl m_baseUrl;
    QStringList m_seedUsernames;
    Clock m_clock;
    std::unique_ptr<QNetworkAccessManager> m_network;
    TokenTimeouts m_tokenTimeouts;
    bool m_refreshing = false;
    bool m_upgrading = false;
    // The password of a local sign-in, in memory only, until the server's tokens are held.
    struct PendingCredentials {
        QString username;
        QString password;
    };
    std::optional<PendingCredentials> m_pending;
    // Changes with every sign-in and sign-out, so that a late background answer never writes
    // into a session that has since been replaced.
    quint64 m_sessionGeneration = 0;
};

} // namespace korvane
