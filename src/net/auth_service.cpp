/*
 * Signs users in against the local user store first and the server second, and keeps the session
 * as six text entries in the secure store. A local match yields placeholder offline tokens at
 * once, while the password waits in m_pending until upgradeSession trades it for server tokens. A
 * server answer passes through storeServerAnswer into the secure store and through
 * keepUserForOffline into the local store, so the next sign-in can match locally.
 * m_sessionGeneration changes when a session starts or ends, letting requests in flight notice
 * that their answer is out of date.
 */
#include "net/auth_service.h"

#include "core/crypto.h"
#include "core/json_util.h"
#include "core/log.h"
#include "net/http_types.h"
#include "net/network_call.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>

namespace korvane {

namespace {

// These names serve both as secure store keys and as field names in the server's JSON, and
// kRefresh also names the field sent when refreshing. Changing one changes the stored format and
// the exchange with the server together.
const QString kAccess = QStringLiteral("access");
const QString kRefresh = QStringLiteral("refresh");
const QString kRole = QStringLiteral("role");
const QString kUsername = QStringLiteral("username");
const QString kUserId = QStringLiteral("user_id");
const QString kSchoolId = QStringLiteral("school_id");
// This prefix is the sole mark of an offline access token: isOfflineToken and hasValidAccessToken
// test for it, and writeOfflineCredentials puts it in front of the user id.
const QString kOfflineTokenPrefix = QStringLiteral("offline-token-");
const QString kTokenPath = QStringLiteral("/api/token/");
const QString kRefreshPath = QStringLiteral("/api/token/refresh/");
const QString kOfflineRefreshPrefix = QStringLiteral("offline-refresh-");

// The value as text when the key is present and not null.
std::optional<QString> textOf(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    // QJsonObject::value gives Undefined for a missing key, so a missing field and an explicit
    // null both end up as nullopt.
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return jsonText(v);
}

} // namespace

AuthService::AuthService(SecureStore &secureStore, LocalStoreService &localStore, QUrl baseUrl,
                         QStringList seedUsernames, Clock clock, QObject *parent)
    : QObject(parent), m_store(secureStore), m_localStore(localStore),
      m_baseUrl(std::move(baseUrl)), m_seedUsernames(std::move(seedUsernames)),
      m_clock(std::move(clock)), m_network(std::make_unique<QNetworkAccessManager>())
{
    // Requests on this manager carry passwords and refresh tokens in their bodies, so redirects
    // are followed only to the same protocol, host and port.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // Lower-cased once here because each lookup lower-cases the name it is given: a configured
    // "Admin" then matches "admin" and "ADMIN" alike.
    for (QString &name : m_seedUsernames)
        name = name.toLower();
}

// Defined here, where QNetworkAccessManager is a complete type, because destroying the
// std::unique_ptr that holds it needs the full definition.
AuthService::~AuthService() = default;

// Hands on the value alone and drops the read's error text. runRefresh reads the store directly
// instead, so that it can tell a failed read from a missing entry.
QCoro::Task<std::optional<QString>> AuthService::readEntry(const QString &key)
{
    const SecureStore::ReadResult r = co_await m_store.read(key);
    co_return r.value;
}

// Not a coroutine itself: it passes on readEntry's task. readEntry takes its key by reference,
// which is sound across a suspension because the key constants live as long as the program.
QCoro::Task<std::optional<QString>> AuthService::getAccessToken()
{
    return readEntry(kAccess);
}
QCoro::Task<std::optional<QString>> AuthService::getRole()
{
    return readEntry(kRole);
}
QCoro::Task<std::optional<QString>> AuthService::getSchoolId()
{
    return readEntry(kSchoolId);
}
QCoro::Task<std::optional<QString>> AuthService::getUsername()
{
    return readEntry(kUsername);
}
QCoro::Task<std::optional<QString>> AuthService::getUserId()
{
    return readEntry(kUserId);
}

// Posts a JSON body for both signing in and refreshing. Path and body are references, so a caller
// has to await the task while its own arguments are still alive, as the callers here do.
QCoro::Task<HttpResponse> AuthService::tokenRequest(const QString &path, const QJsonObject &body)
{
    // Plain text joining, and the paths begin with a slash, so the base URL must not end in one:
    // otherwise the path becomes "//api/token/".
    QUrl url(m_baseUrl.toString() + path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // Awaited here rather than returned as a task, which keeps request and payload alive in this
    // coroutine's frame until the reply is in.
    co_return co_await performHttp(
        *m_network, request, "POST", payload, nullptr,
        HttpTimeouts{0, m_tokenTimeouts.sendMs, m_tokenTimeouts.receiveMs});
}

// Writes the session entries for a locally matched user and returns the first write error, or an
// empty string on success. Entries written before a failure stay written. For user_id "42" the
// tokens become "offline-token-42" and "offline-refresh-42"; without an id the bare prefixes are
// stored, which still count as offline tokens.
QCoro::Task<QString> AuthService::writeOfflineCredentials(const QJsonObject &user)
{
    const std::optional<QString> userId = textOf(user, QStringLiteral("user_id"));
    const QString id = userId.value_or(QString());
    const QList<std::pair<QString, std::optional<QString>>> entries{
        {kUsername, textOf(user, QStringLiteral("username"))},
        {kRole, textOf(user, QStringLiteral("role"))},
        {kUserId, userId},
        {kSchoolId, textOf(user, QStringLiteral("school_id"))},
        {kAccess, kOfflineTokenPrefix + id},
        {kRefresh, kOfflineRefreshPrefix + id},
    };
    for (const auto &[key, value] : entries) {
        const QString err = co_await m_store.write(key, value);
        if (!err.isEmpty())
            co_return err;
    }
    co_return QString();
}

// Collects all values before the first write, then stores them in order and stops at the first
// error, which it returns; an empty string means success. Fields the server left out are written
// as nullopt rather than skipped.
QCoro::Task<QString> AuthService::storeServerAnswer(const QJsonObject &answer)
{
    // Every sign-in replaces all six entries, so nothing of an earlier user survives.
    QList<std::pair<QString, std::optional<QString>>> entries;
    entries.append({kAccess, textOf(answer, kAccess)});
    entries.append({kRefresh, textOf(answer, kRefresh)});
    const std::optional<QString> role = textOf(answer, kRole);
    if (!role)
        qCWarning(lcAuth).noquote()
            << QStringLiteral("DEBUG: WARNING - No role found in response data!");
    else
        qCDebug(lcAuth).noquote()
            << QStringLiteral("DEBUG: Saving role to storage: \"%1\"").arg(*role);
    entries.append({kRole, role});
    entries.append({kUsername, textOf(answer, kUsername)});
    entries.append({kUserId, textOf(answer, kUserId)});
    std::optional<QString> school = textOf(answer, kSchoolId);
    // The school may come in three shapes: "school_id", an object such as {"school": {"id": 7}},
    // or a plain value such as {"school": 7}. The last two are consulted only when "school_id" is
    // missing or null.
    if (!school) {
        const QJsonValue s = answer.value(QLatin1String("school"));
        if (s.isObject()) {
            school = textOf(s.toObject(), QStringLiteral("id"));
        } else if (!s.isUndefined() && !s.isNull()) {
            school = jsonText(s);
        }
    }
    entries.append({kSchoolId, school});
    for (const auto &[key, value] : entries) {
        const QString err = co_await m_store.write(key, value);
        if (!err.isEmpty())
            co_return err;
    }
    co_return QString();
}

// Saves the account, with a hashed password, so that a later login can match it without the
// server. Failure is only logged, because the session itself is already stored when the callers
// get here.
void AuthService::keepUserForOffline(const QString &username, const QString &password,
                                     const QJsonObject &answer)
{
    const QString role = textOf(answer, kRole).value_or(QString());
    // Without an id from the server one is made from the clock in milliseconds: at 1700000000000
    // it is "user_1700000000000".
    const QString userId =
        textOf(answer, kUserId)
            .value_or(QStringLiteral("user_") + QString::number(m_clock.nowMs()));
    const std::optional<QString> schoolId = textOf(answer, kSchoolId);
    // Seed accounts keep their configured record, so a server answer must not overwrite their
    // password or role.
    if (m_seedUsernames.contains(username.toLower())) {
        qCInfo(lcAuth).noquote() << QStringLiteral(
                                        "💾 Seed user kept as configured, not saved from server: ") +
                                        username;
        return;
    }
    const QJsonObject user{
        {QStringLiteral("username"), username},
        {QStringLiteral("password"), LocalStoreService::hashPassword(password)},
        {QStringLiteral("role"), role},
        {QStringLiteral("userId"), userId},
        {QStringLiteral("schoolId"), schoolId ? QJsonValue(*schoolId) : QJsonValue()},
        {QStringLiteral("lastLogin"), m_clock.isoLocalNow()},
    };
    const StoreResult saved = m_localStore.saveUser(user);
    if (!saved.ok()) {
        qCWarning(lcAuth).noquote()
            << QStringLiteral("⚠️ Could not save user for offline access: ") + saved.error;
        return;
    }
    qCInfo(lcAuth).noquote() << QStringLiteral("💾 User saved for offline access: ") + username;
}

// Tries the local store, then the server. The arguments are taken by value because the coroutine
// goes on using them after suspensions, when a caller's strings might be gone.
QCoro::Task<LoginResult> AuthService::login(QString username, QString password)
{
    qCInfo(lcAuth).noquote() << QStringLiteral("🔐 Attempting login for user: ") + username;
    // Done before anything can suspend: an upgrade or refresh still running for the previous
    // session will find a different number and discard its answer.
    ++m_sessionGeneration;
    m_pending.reset();

    const auto local = m_localStore.authenticateUser(username, password);
    // ok() without a value means the lookup worked but nobody matched. That case and a store error
    // both fall through to the online attempt.
    if (local.ok() && local.value) {
        qCInfo(lcAuth).noquote() << QStringLiteral("✅ OFFLINE LOGIN SUCCESSFUL: ") + username;
        const QString err = co_await writeOfflineCredentials(*local.value);
        if (!err.isEmpty()) {
            qCWarning(lcAuth).noquote() << QStringLiteral("❌ Login error: ") + err;
            co_return LoginResult{kUnableToAuthenticate, true};
        }
        qCInfo(lcAuth).noquote() << QStringLiteral("💾 Offline credentials saved to secure storage");
        // Offline tokens open no door on the server: fetch real ones now and whenever the
        // server answers again, while the password is still in hand. The sign-in itself does
        // not wait for this.
        m_pending = PendingCredentials{username, password};
        // m_pending has to be set first, since upgradeSession returns at once without it. A QCoro
        // task starts running when called and carries on after the returned object is dropped, so
        // this goes on in the background. It also has to follow writeOfflineCredentials, or the
        // placeholders could overwrite real tokens.
        upgradeSession();
        co_return LoginResult{{}, true};
    }
    if (!local.ok())
        qCWarning(lcAuth).noquote()
            << QStringLiteral("❌ Offline authentication error: ") + local.error;
    else
        qCWarning(lcAuth).noquote()
            << QStringLiteral("⚠️ Offline authentication failed for: ") + username;

    qCInfo(lcAuth).noquote() << QStringLiteral("🌐 Attempting online authentication...");
    const QJsonObject credentials{{QStringLiteral("username"), username},
                                  {QStringLiteral("password"), password}};
    const HttpResponse r = co_await tokenRequest(kTokenPath, credentials);
    if (r.ok()) {
        qCInfo(lcAuth).noquote() << QStringLiteral("✅ ONLINE LOGIN SUCCESSFUL: ") + username;
        if (!r.json.isObject()) {
            qCWarning(lcAuth).noquote()
                << QStringLiteral("❌ Login error: The server's answer could not be read");
            co_return LoginResult{kUnableToAuthenticate};
        }
        const QString err = co_await storeServerAnswer(r.json.toObject());
        if (!err.isEmpty()) {
            qCWarning(lcAuth).noquote() << QStringLiteral("❌ Login error: ") + err;
            co_return LoginResult{kUnableToAuthenticate};
        }
        // m_pending stays empty on this path, since the stored tokens already come from the
        // server.
        keepUserForOffline(username, password, r.json.toObject());
        co_return LoginResult{};
    }
    if (r.status == 401) {
        qCWarning(lcAuth).noquote() << QStringLiteral("❌ Invalid credentials (online)");
        co_return LoginResult{kInvalidCredentials};
    }
    // A 404 means the token endpoint is not there, so it is reported like a failed connection and
    // not as a wrong password.
    if (r.status == 404 || r.error == HttpErrorKind::ConnectionError ||
        r.error == HttpErrorKind::ConnectionTimeout) {
        qCWarning(lcAuth).noquote()
            << QStringLiteral("❌ Backend unavailable and offline authentication failed");
        co_return LoginResult{kBackendUnavailable};
    }
    qCWarning(lcAuth).noquote() << QStringLiteral("❌ Login error: ") + r.message();
    co_return LoginResult{kUnableToAuthenticate};
}

bool AuthService::isOfflineToken(const QString &token)
{
    return token.startsWith(kOfflineTokenPrefix);
}

// Answers whether the stored access token is one from the server, first waiting for or starting an
// upgrade. It does not look at the token's expiry; hasValidAccessToken does.
QCoro::Task<bool> AuthService::ensureServerSession()
{
    QPointer<AuthService> self(this);
    // Tested before m_pending because m_pending normally stays set during an upgrade; calling
    // upgradeSession then would return false at once instead of waiting.
    if (m_upgrading) {
        co_await qCoro(this, &AuthService::sessionUpgradeFinished);
        if (!self)
            co_return false;
    } else if (m_pending) {
        co_return co_await upgradeSession();
    }
    const std::optional<QString> token = co_await getAccessToken();
    co_return self &&token && !isOfflineToken(*token);
}

// Signs in with the kept password to replace offline tokens by server ones. Success, or a 401,
// clears m_pending; other failures keep it, so the next ensureServerSession tries again. Returns
// true only when new tokens were stored.
QCoro::Task<bool> AuthService::upgradeSession()
{
    if (!m_pending || m_upgrading)
        co_return false;
    QPointer<AuthService> self(this);
    const quint64 generation = m_sessionGeneration;
    // A copy, because a login or logout during the request may replace or clear m_pending.
    const PendingCredentials credentials = *m_pending;
    m_upgrading = true;
    const QJsonObject body{{QStringLiteral("username"), credentials.username},
                           {QStringLiteral("password"), credentials.password}};
    const HttpResponse r = co_await tokenRequest(kTokenPath, body);
    // The service may be destroyed while the coroutine is suspended, so self is checked after each
    // await before members are touched.
    if (!self)
        co_return false;
    const bool seed = m_seedUsernames.contains(credentials.username.toLower());
    bool upgraded = false;
    // m_pending is left alone here, as it may already hold the next user's credentials. Control
    // still reaches the end of the method, so waiters on sessionUpgradeFinished are released.
    if (generation != m_sessionGeneration) {
        // Another sign-in or a sign-out happened meanwhile; this answer belongs to nobody.
    } else if (r.ok() && r.json.isObject()) {
        const QString err = co_await storeServerAnswer(r.json.toObject());
        if (!self)
            co_return false;
        if (err.isEmpty()) {
            qCInfo(lcAuth).noquote()
                << QStringLiteral("✅ Server session obtained for: ") + credentials.username;
            keepUserForOffline(credentials.username, credentials.password, r.json.toObject());
            m_pending.reset();
            upgraded = true;
        } else {
            qCWarning(lcAuth).noquote()
                << QStringLiteral("⚠️ Could not store the server session: ") + err;
        }
    } else if (r.status == 401 && !seed) {
        // The local record is stale (password changed or user removed on the server).
        qCWarning(lcAuth).noquote() << QStringLiteral("❌ Server refused the credentials of: ") +
                                           credentials.username +
                                           QStringLiteral(" - session ended");
        // Raised before the entries are removed, so a token refresh still waiting for its answer
        // will not write tokens back into the ended session.
        ++m_sessionGeneration;
        m_pending.reset();
        co_await m_store.removeAll();
        if (!self)
            co_return false;
        // Without this the refused password would go on opening an offline session on this
        // machine.
        const StoreResult dropped = m_localStore.removeUser(credentials.username);
        if (!dropped.ok())
            qCWarning(lcAuth).noquote()
                << QStringLiteral("⚠️ Could not remove the local user record: ") +
                       dropped.error;
        // This branch returns by itself, so it has to clear the flag and release the waiters as
        // the common ending does, before announcing that the session ended.
        m_upgrading = false;
        emit sessionUpgradeFinished();
        emit sessionEnded(kInvalidCredentials);
        co_return false;
    } else if (r.status == 401) {
        // A seed account the server does not know: asking again would only count towards
        // the server's lock-out of the name.
        qCWarning(lcAuth).noquote()
            << QStringLiteral("⚠️ The server does not know the seed account: ") +
                   credentials.username;
        // The offline session goes on. With nothing pending, ensureServerSession now finds the
        // offline token and returns false without sending a request.
        m_pending.reset();
    } else if (r.unreachable() || r.status == 404) {
        qCInfo(lcAuth).noquote() << QStringLiteral(
                                        "📵 Server unreachable - keeping offline session for: ") +
                                        credentials.username;
    } else {
        qCWarning(lcAuth).noquote() << QStringLiteral("⚠️ Server session not obtained for ") +
                                           credentials.username + QStringLiteral(": ") +
                                           r.message();
    }
    // Cleared before the signal, so that a directly connected slot can start a new upgrade without
    // being turned away by the guard at the top.
    m_upgrading = false;
    emit sessionUpgradeFinished();
    if (upgraded)
        emit sessionUpgraded();
    co_return upgraded;
}

// Lets one refresh run at a time. A caller arriving meanwhile waits and then judges the stored
// token, not the first caller's result: if the refresh failed but the old token has not expired,
// it still gets true.
QCoro::Task<bool> AuthService::refresh()
{
    QPointer<AuthService> self(this);
    if (m_refreshing) {
        co_await qCoro(this, &AuthService::refreshFinished);
        if (!self)
            co_return false;
        co_return co_await hasValidAccessToken();
    }
    m_refreshing = true;
    const bool result = co_await runRefresh();
    if (!self)
        co_return false;
    m_refreshing = false;
    emit refreshFinished();
    co_return result;
}

// Does the actual renewal for refresh, which holds the m_refreshing flag around it. Each failure
// is reported as false and leaves the session in place, apart from a refused password in the
// upgrade it may start.
QCoro::Task<bool> AuthService::runRefresh()
{
    const quint64 generation = m_sessionGeneration;
    const SecureStore::ReadResult stored = co_await m_store.read(kRefresh);
    if (!stored.error.isEmpty()) {
        qCWarning(lcAuth).noquote()
            << QStringLiteral("⚠️ Token refresh failed: ") + stored.error;
        co_return false;
    }
    if (!stored.value)
        co_return false;
    if (stored.value->startsWith(kOfflineRefreshPrefix)) {
        // An offline token cannot be renewed; the only way to a token the server accepts is
        // signing in with the password, when it is still in hand.
        if (m_pending || m_upgrading)
            co_return co_await ensureServerSession();
        qCWarning(lcAuth).noquote() << QStringLiteral("⚠️ Cannot refresh offline token");
        co_return false;
    }
    const QJsonObject body{{kRefresh, *stored.value}};
    const HttpResponse r = co_await tokenRequest(kRefreshPath, body);
    if (!r.ok() || !r.json.isObject()) {
        qCWarning(lcAuth).noquote()
            << QStringLiteral("⚠️ Token refresh failed: ") + r.message();
        co_return false;
    }
    // Checked before the first write, so tokens of a user who has signed out or been replaced do
    // not land in the new session.
    if (generation != m_sessionGeneration) {
        qCWarning(lcAuth).noquote()
            << QStringLiteral("⚠️ Token refresh failed: the session changed meanwhile");
        co_return false;
    }
    const QJsonObject answer = r.json.toObject();
    for (const QString &key : {kAccess, kRefresh}) {
        // The server may answer with an access token alone; the stored refresh token then stays as
        // it is instead of being cleared.
        if (const auto value = textOf(answer, key)) {
            const QString err = co_await m_store.write(key, value);
            if (!err.isEmpty()) {
                qCWarning(lcAuth).noquote()
                    << QStringLiteral("⚠️ Token refresh failed: ") + err;
                co_return false;
            }
        }
    }
    co_return true;
}

// An offline token counts as valid without any expiry, which keeps offline sessions usable. Other
// tokens need a readable expiry strictly later than now: one that expires at exactly the current
// moment is already invalid.
QCoro::Task<bool> AuthService::hasValidAccessToken()
{
    const std::optional<QString> token = co_await getAccessToken();
    if (!token)
        co_return false;
    if (token->startsWith(kOfflineTokenPrefix))
        co_return true;
    const std::optional<QDateTime> expiry = jwtExpiry(*token);
    co_return expiry &&*expiry > m_clock.now();
}

QCoro::Task<void> AuthService::logout()
{
    // Comes before the first await, so that answers arriving while the entries are being cleared
    // are recognised as belonging to the old session.
    ++m_sessionGeneration;
    m_pending.reset();
    // The session's entries only: the accounts kept for offline sign-in belong to the machine.
    QPointer<AuthService> self(this);
    for (const QString &key : {kAccess, kRefresh, kRole, kUsername, kUserId, kSchoolId}) {
        co_await m_store.write(key, std::nullopt);
        if (!self)
            co_return;
    }
    qCInfo(lcAuth).noquote() << QStringLiteral("👋 User logged out - credentials cleared");
}

// Expects the server to have the new password already, because the local digest is replaced before
// any request is sent. False therefore does not mean the password was refused: it can also mean
// that no user is signed in or that new tokens could not be fetched or stored.
QCoro::Task<bool> AuthService::passwordChanged(QString newPassword)
{
    QPointer<AuthService> self(this);
    const std::optional<QString> username = co_await getUsername();
    if (!self || !username || username->isEmpty())
        co_return false;
    const bool seed = m_seedUsernames.contains(username->toLower());
    if (!seed) {
        // The old digest must not keep opening this machine once the server refuses it.
        const auto found = m_localStore.getUser(*username);
        // Only an existing record is changed, and only its password field, so role and ids
        // survive. A missing record is created later by keepUserForOffline, if the server answers.
        if (found.ok() && found.value) {
            QJsonObject user = *found.value;
            user.insert(QStringLiteral("password"), LocalStoreService::hashPassword(newPassword));
            const StoreResult saved = m_localStore.saveUser(user);
            if (!saved.ok())
                qCWarning(lcAuth).noquote()
                    << QStringLiteral(
                           "⚠️ Could not keep the new password for offline access: ") +
                           saved.error;
        }
    }
    // A later upgrade would otherwise send the old password, get a 401 and end the session.
    if (m_pending && m_pending->username == *username)
        m_pending->password = newPassword;
    const quint64 generation = m_sessionGeneration;
    const QJsonObject credentials{{QStringLiteral("username"), *username},
                                  {QStringLiteral("password"), newPassword}};
    const HttpResponse r = co_await tokenRequest(kTokenPath, credentials);
    if (!self || generation != m_sessionGeneration || !r.ok() || !r.json.isObject())
        co_return false;
    const QString err = co_await storeServerAnswer(r.json.toObject());
    if (!self || !err.isEmpty())
        co_return false;
    keepUserForOffline(*username, newPassword, r.json.toObject());
    // Server tokens are stored now; leaving the credentials pending would make ensureServerSession
    // sign in once more.
    m_pending.reset();
    qCInfo(lcAuth).noquote() << QStringLiteral("✅ Password changed for: ") + *username;
    co_return true;
}

} // namespace korvane
