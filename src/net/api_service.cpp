/*
 * Carries HTTP requests to the server over one QNetworkAccessManager, along two paths. Requests
 * through send get a session token, one refresh and repeat on a 401, and drive the online flag;
 * get, post and put go through plain, which attaches the current token and hands back whatever
 * status came. Beside them stand the signed-in role in m_role, first loaded by init, and a timed
 * answer cache in m_cache; both are reset when AuthService reports that a session ended or was
 * upgraded. The object may be deleted while a coroutine waits, so the longer ones keep a QPointer
 * to it across their waits.
 */
#include "net/api_service.h"

#include "core/log.h"
#include "net/auth_service.h"
#include "net/connectivity_service.h"
#include "net/network_call.h"
#include "net/offline_cache_service.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace korvane {

// An unchanged role raises no signal. No role and an empty role count as different values.
void RoleNotifier::setValue(std::optional<QString> value)
{
    if (value == m_value)
        return;
    // Stored before the signal, so a slot that reads value() sees the new role.
    m_value = std::move(value);
    emit changed();
}

namespace {

QStringList seedUsernames(const AppConfig &config)
{
    QStringList names;
    for (const SeedAccount &seed : config.seedAccounts)
        names.append(seed.username);
    return names;
}

// A 401 on one of these paths judges the credentials themselves, so send neither refreshes the
// session nor relabels the answer as NoSession. The match is by substring, so it holds wherever
// the text stands in the path.
bool isTokenPath(const QString &path)
{
    return path.contains(QLatin1String("/api/token/refresh")) ||
           path.contains(QLatin1String("/api/token/"));
}

// The failures after which the program counts itself offline.
bool meansOffline(const HttpResponse &r)
{
    // A 404 counts although something answered; a 500 or a 403 does not.
    return r.error == HttpErrorKind::ConnectionTimeout ||
           r.error == HttpErrorKind::ConnectionError || r.error == HttpErrorKind::ReceiveTimeout ||
           r.status == 404;
}

} // namespace

// The base loses its trailing slash because request paths bring their own: a base path of /school/
// becomes /school, and /api/x then gives /school/api/x.
ApiService::ApiService(const AppConfig &config, SecureStore &secureStore,
                       LocalStoreService &localStore, ConnectivityService &connectivity,
                       OfflineCacheService *offlineCache, Clock clock, QObject *parent)
    : QObject(parent), m_baseUrl(config.baseUrl.adjusted(QUrl::StripTrailingSlash)),
      m_config(config), m_secureStore(secureStore), m_localStore(localStore),
      m_connectivity(connectivity), m_offlineCache(offlineCache), m_clock(std::move(clock))
{
    // Made here rather than in init so that no caller ever meets a missing client.
    m_auth = std::make_unique<AuthService>(m_secureStore, m_localStore, m_baseUrl,
                                           seedUsernames(m_config), m_clock);
    m_network = std::make_unique<QNetworkAccessManager>();
    // A redirect elsewhere must not carry the bearer token along.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // The order matters to listeners: the online flag is set and the cache emptied before
    // sessionUpgraded goes out, so what they read next is neither held back nor stale.
    connect(m_auth.get(), &AuthService::sessionUpgraded, this, [this]() {
        // The server has just answered the sign-in: it is reachable, and those woken by the
        // upgrade (the background sync first) must not find the program still offline.
        if (!m_connectivity.isOnline())
            m_connectivity.setOnline(true);
        // Not awaited: the role arrives when the key store answers, which may be after
        // sessionUpgraded has been emitted. Listeners that need the role should follow
        // RoleNotifier::changed.
        publishStoredRole();
        clearCache(); // answers read with the offline session hold local figures
        emit sessionUpgraded();
    });
    connect(m_auth.get(), &AuthService::sessionEnded, this, [this](const QString &message) {
        // Cleared before the signal, so a listener of sessionEnded already finds nobody signed in.
        m_role.setValue(std::nullopt);
        clearCache(); // answers fetched for a session that no longer exists
        emit sessionEnded(QStringLiteral("Login failed: Exception: ") + message);
    });
}

// Defined here, where AuthService and QNetworkAccessManager are complete types; the header only
// declares them, and unique_ptr needs the full type to delete its object.
ApiService::~ApiService() = default;

bool ApiService::isOnline() const
{
    return m_connectivity.isOnline();
}

QCoro::Task<void> ApiService::init()
{
    if (m_initialised)
        co_return;
    // Set before the first wait, so a second call made while the first is still suspended does not
    // run the steps again. That second call returns at once, without waiting for the first to
    // finish.
    m_initialised = true;
    // Becomes null if the service is deleted during a wait; it is tested after each wait here
    // before a member is touched.
    QPointer<ApiService> self(this);
    m_localStore.init();
    co_await m_connectivity.init();
    if (!self)
        co_return;
    if (m_offlineCache) {
        m_offlineCache->init();
    }
    // A failing key store must not stop the start: the program then starts with no role.
    const SecureStore::ReadResult role = co_await m_secureStore.read(QStringLiteral("role"));
    if (!self)
        co_return;
    if (!role.error.isEmpty()) {
        qCWarning(lcNet).noquote()
            << QStringLiteral("⚠️ Could not read the stored role: ") + role.error;
        co_return;
    }
    // With nothing stored the notifier is left as it is, unlike publishStoredRole, which then
    // clears it.
    if (role.value)
        m_role.setValue(role.value);
}

// Brings m_role in line with the key store. A successful read that finds no role clears it; a
// failed read keeps the role already shown.
QCoro::Task<void> ApiService::publishStoredRole()
{
    QPointer<ApiService> self(this);
    const SecureStore::ReadResult role = co_await m_secureStore.read(QStringLiteral("role"));
    if (self && role.error.isEmpty())
        m_role.setValue(role.value);
}

// Signs in through AuthService, then takes the role from the key store rather than from the
// sign-in result. Both waits can outlast the service, hence the two "closed" failures.
QCoro::Task<ApiResult<QString>> ApiService::login(QString username, QString password)
{
    QPointer<ApiService> self(this);
    const LoginResult result = co_await m_auth->login(username, password);
    if (!self)
        co_return ApiResult<QString>::failure(QStringLiteral("Login failed: closed"));
    if (!result.ok())
        co_return ApiResult<QString>::failure(QStringLiteral("Login failed: Exception: ") +
                                              result.error);
    const SecureStore::ReadResult role = co_await m_secureStore.read(QStringLiteral("role"));
    if (!self)
        co_return ApiResult<QString>::failure(QStringLiteral("Login failed: closed"));
    if (!role.error.isEmpty())
        co_return ApiResult<QString>::failure(QStringLiteral("Login failed: ") + role.error);
    m_role.setValue(role.value);
    // A sign-in with no stored role still succeeds: the caller gets an empty string while m_role
    // holds no value.
    co_return ApiResult<QString>::success(role.value.value_or(QString()));
}

// Makes a single attempt, with no refresh and no change to the online flag; send and probeServer
// add those. The request is held by reference across the wait, so the caller must keep it alive
// until the task is done, as both do by awaiting it from their own frames.
QCoro::Task<HttpResponse> ApiService::sendOnce(const HttpRequest &request,
                                               std::optional<QString> bearer)
{
    // The path is appended as it stands and so must begin with a slash, unlike the paths given to
    // get, post and put.
    QUrl url(m_baseUrl.toString() + request.path, QUrl::TolerantMode);
    // setQuery replaces a query already written into the path; an empty one leaves it alone.
    if (!request.query.isEmpty())
        url.setQuery(request.query);
    QNetworkRequest req(url);
    req.setRawHeader("Accept", "application/json");
    // Set after Accept, so a request may override that header with its own.
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);
    // Set last, so the session's token replaces an Authorization header the request brought.
    if (bearer)
        req.setRawHeader("Authorization", QByteArray("Bearer ") + bearer->toUtf8());
    QByteArray body;
    QHttpMultiPart *multipart = nullptr;
    // The request carries a function that makes the form, not the form itself, so the repeat after
    // a 401 builds a fresh one. A form takes precedence over a JSON body.
    if (request.multipart) {
        multipart = request.multipart();
    } else if (request.json) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // QJsonDocument holds only an object or an array, so a bare value is wrapped in an array
        // and the brackets are cut off again: 5 becomes [5], mid(1) leaves 5], and chopped(1)
        // leaves 5.
        const QJsonValue &v = *request.json;
        if (v.isObject())
            body = QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
        else if (v.isArray())
            body = QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
        else
            body = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    }
    co_return co_await performHttp(*m_network, req, request.method, body, multipart,
                                   request.timeouts.value_or(kDefaultTimeouts));
}

QCoro::Task<std::optional<QString>> ApiService::sessionToken(HttpResponse *failure)
{
    QPointer<ApiService> self(this);
    std::optional<QString> token = co_await m_auth->getAccessToken();
    // A missing token is returned as it is with failure untouched, so send goes on without an
    // Authorization header, as a request made before sign-in must.
    if (!self || !token || !AuthService::isOfflineToken(*token))
        co_return token;
    // An offline token would only be refused: get the server's tokens first (or wait for the
    // upgrade already asking), and send nothing the server cannot accept.
    const bool upgraded = co_await m_auth->ensureServerSession();
    if (!self)
        co_return std::nullopt;
    if (upgraded) {
        token = co_await m_auth->getAccessToken();
        if (self && token && !AuthService::isOfflineToken(*token))
            co_return token;
    }
    if (failure) {
        // The two kinds steer send differently: ConnectionError marks the program offline, while
        // NoSession leaves the online flag alone because only a new sign-in helps.
        if (m_auth->canUpgradeSession()) {
            // The password is in hand and the server did not answer the sign-in.
            *failure = HttpResponse{0,
                                    {},
                                    {},
                                    HttpErrorKind::ConnectionError,
                                    QStringLiteral("The server could not be reached")};
        } else {
            *failure = HttpResponse{0,
                                    {},
                                    {},
                                    HttpErrorKind::NoSession,
                                    QStringLiteral("Sign in again to reach the server")};
        }
    }
    co_return std::nullopt;
}

QCoro::Task<HttpResponse> ApiService::send(HttpRequest request)
{
    QPointer<ApiService> self(this);
    // Built before the first wait, so it can be returned without touching the object.
    const HttpResponse shutDown{0, {}, {}, HttpErrorKind::Other, QStringLiteral("Shut down")};
    HttpResponse noSession;
    std::optional<QString> token = co_await sessionToken(&noSession);
    if (!self)
        co_return shutDown;
    // sessionToken fills this in only when the session holds nothing but an offline token; the
    // request is then not sent at all.
    if (noSession.error != HttpErrorKind::None) {
        if (meansOffline(noSession))
            m_connectivity.setOnline(false);
        co_return noSession;
    }
    HttpResponse first = co_await sendOnce(request, token);
    // Successful answers leave just below and never reach the marking at the end, so they restore
    // the online flag here.
    if (self && first.ok() && !m_connectivity.isOnline())
        m_connectivity.setOnline(true); // the server answered: it is reachable again
    if (!self || first.ok())
        co_return first;

    if (first.status == 401 && !isTokenPath(request.path)) {
        const bool refreshed = co_await m_auth->refresh();
        if (!self)
            co_return first;
        if (refreshed) {
            // No failure is asked for: without a usable token the original 401 stands and becomes
            // NoSession below.
            token = co_await sessionToken(nullptr);
            if (!self)
                co_return first;
            if (token) {
                // Once only: a repeat that fails again is not refreshed again.
                HttpResponse repeat = co_await sendOnce(request, token);
                if (!self)
                    co_return first;
                if (repeat.ok())
                    co_return repeat;
                if (meansOffline(repeat))
                    m_connectivity.setOnline(false);
                // The newer answer is the one reported: a 401 followed by a 503 reaches the caller
                // as the 503, and a second 401 becomes NoSession.
                first = repeat;
            }
        }
        // The session's own token was refused: the work waits for a session, it was not
        // refused as work.
        if (first.status == 401)
            first.error = HttpErrorKind::NoSession;
    }
    // Offline marking; the failure itself goes on unchanged.
    if (meansOffline(first))
        m_connectivity.setOnline(false);
    else if (first.answered() && !m_connectivity.isOnline())
        m_connectivity.setOnline(true); // the server answered: it is reachable again
    co_return first;
}

// Works through sendOnce rather than send, so a 401 sets off no refresh and the flag is decided
// here alone.
QCoro::Task<ApiResult<bool>> ApiService::probeServer()
{
    using Result = ApiResult<bool>;
    const Result gone = Result::failure(QStringLiteral("Shut down"));
    QPointer<ApiService> self(this);
    // A local sign-in gets its server tokens as soon as the server answers the sign-in.
    if (m_auth->canUpgradeSession())
        co_await m_auth->ensureServerSession();
    if (!self)
        co_return gone;
    const std::optional<QString> token = co_await m_auth->getAccessToken();
    if (!self)
        co_return gone;
    HttpRequest req;
    req.path = QStringLiteral("/api/fee-types/");
    req.timeouts = HttpTimeouts{5000, 5000, 5000};
    // An offline token is left out and the request goes without one; a 401 in return still proves
    // the server is there.
    const std::optional<QString> bearer =
        token && !AuthService::isOfflineToken(*token) ? token : std::nullopt;
    const HttpResponse r = co_await sendOnce(req, bearer);
    if (!self)
        co_return gone;
    // Any answer but "not found" means the server is there, whatever it thinks of the token.
    const bool reachable = r.answered() && r.status != 404;
    // A 401 or a 503 gives reachable, a 404 or a time-out does not. The flag is written only when
    // it changes.
    if (reachable != m_connectivity.isOnline())
        m_connectivity.setOnline(reachable);
    if (reachable)
        co_return Result::success(true);
    Result failed = Result::failure(r);
    failed.unreachable = true; // a 404 is no server of ours either
    co_return failed;
}

// The arguments are taken by value because get, post and put return this task without awaiting it:
// their own parameters are gone by the time it resumes.
QCoro::Task<PlainResponse> ApiService::plain(QByteArray method, std::optional<QJsonObject> body,
                                             QUrl url)
{
    QPointer<ApiService> self(this);
    const std::optional<QString> token = co_await m_auth->getAccessToken();
    if (!self)
        co_return PlainResponse{0, {}, QStringLiteral("Shut down")};
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (token)
        req.setRawHeader("Authorization", QByteArray("Bearer ") + token->toUtf8());
    const QByteArray payload =
        body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
    const HttpResponse r =
        co_await performHttp(*m_network, req, method, payload, nullptr, HttpTimeouts{});
    // From here on only local values are used, so the service may already be gone.
    PlainResponse out;
    out.status = r.status;
    out.body = QString::fromUtf8(r.body);
    // A status such as 500 is an answer and leaves transportError empty; callers must check status
    // themselves.
    if (!r.answered()) {
        out.transportError = r.errorText.isEmpty() ? QStringLiteral("No answer") : r.errorText;
        out.error = r.error;
    }
    co_return out;
}

namespace {
QUrl plainUrl(const QUrl &base, const QString &path)
{
    // Adds the slash between base and path: invoices/ on a base path of /school gives
    // /school/invoices/.
    return QUrl(base.toString() + QLatin1Char('/') + path, QUrl::TolerantMode);
}
} // namespace

QCoro::Task<PlainResponse> ApiService::get(QString path)
{
    return plain("GET", std::nullopt, plainUrl(m_baseUrl, path));
}

QCoro::Task<PlainResponse> ApiService::post(QString path, QJsonObject body)
{
    return plain("POST", std::move(body), plainUrl(m_baseUrl, path));
}

QCoro::Task<PlainResponse> ApiService::put(QString path, QJsonObject body)
{
    return plain("PUT", std::move(body), plainUrl(m_baseUrl, path));
}

namespace {

// A plain answer other than `expected` as the operation's failure.
template <typename T> ApiResult<T> plainFailure(const PlainResponse &r, int expected)
{
    // Status 0 means no answer came. The true passed here is the flag a 5xx also gets below, so
    // 503 is marked like a lost connection and 403 is not.
    if (r.status == 0) {
        ApiResult<T> failed = ApiResult<T>::failure(r.transportError, 0, true);
        failed.kind = r.error;
        return failed;
    }
    // The right status still counts as a failure here, because the caller has already found the
    // body unusable.
    if (r.status == expected)
        return ApiResult<T>::badAnswer(r.status);
    ApiResult<T> failed =
        ApiResult<T>::failure(QStringLiteral("The server answered with status %1").arg(r.status),
                              r.status, r.status >= 500);
    // A body that is not a JSON object leaves the answer empty.
    failed.answer = QJsonDocument::fromJson(r.body.toUtf8()).object(); // its reason, if it gave one
    return failed;
}

// An empty list is a success, so callers can tell it from a failed read. A 200 carrying an object
// instead of a list ends as badAnswer(200).
ApiResult<QJsonArray> plainList(const PlainResponse &r)
{
    const QJsonDocument doc = QJsonDocument::fromJson(r.body.toUtf8());
    if (r.status == 200 && doc.isArray())
        return ApiResult<QJsonArray>::success(doc.array());
    return plainFailure<QJsonArray>(r, 200);
}

} // namespace

QCoro::Task<ApiResult<QJsonArray>> ApiService::getPlainInvoices()
{
    co_return plainList(co_await get(QStringLiteral("invoices/")));
}

QCoro::Task<ApiResult<QJsonObject>> ApiService::postPlainInvoice(QJsonObject record)
{
    // Only 201 counts as saved: a 200 becomes a failure with its status, while a 201 with an empty
    // body succeeds with an empty object.
    const PlainResponse r = co_await post(QStringLiteral("invoices/"), std::move(record));
    // The record saved; the server's answer need not carry it.
    if (r.status == 201)
        co_return ApiResult<QJsonObject>::success(
            QJsonDocument::fromJson(r.body.toUtf8()).object());
    co_return plainFailure<QJsonObject>(r, 201);
}

QCoro::Task<ApiResult<QJsonArray>> ApiService::getPlainCashbook()
{
    co_return plainList(co_await get(QStringLiteral("cashbook/")));
}

std::optional<QJsonValue> ApiService::getCache(const QString &key)
{
    const auto it = m_cache.find(key);
    if (it == m_cache.end())
        return std::nullopt;
    // An entry is still good at the exact moment of expiry: stored at 10:00:00 for 120 seconds, it
    // answers up to 10:02:00. Expired entries are removed when asked for, not by a timer.
    if (m_clock.now() > it->expiry) {
        m_cache.erase(it);
        return std::nullopt;
    }
    return it->answer;
}

// Storing under a key already present replaces the answer and starts its lifetime anew.
void ApiService::setCache(const QString &key, const QJsonValue &answer, int lifetimeSeconds)
{
    m_cache.insert(key, CacheEntry{answer, m_clock.now().addSecs(lifetimeSeconds)});
}

void ApiService::clearCache()
{
    m_cache.clear();
}

void ApiService::clearCacheKey(const QString &key)
{
    m_cache.remove(key);
}

// Receipts are dropped by their exact key, the rest by the substring match in clearExpenseCaches;
// a longer key that merely contains "receipts" stays.
void ApiService::clearFigureCaches()
{
    clearExpenseCaches();
    clearCacheKey(QStringLiteral("receipts"));
}

// Reaches further than its name: dashboard and cashbook answers go too, since expenses feed their
// figures. Matching is case-sensitive and anywhere in the key, so new cache keys must contain one
// of these words to be dropped here.
void ApiService::clearExpenseCaches()
{
    // The loop advances in its body because erase already returns the next entry; stepping on from
    // an erased one would be invalid. The key reference ends with its entry too.
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        const QString &key = it.key();
        if (key.contains(QLatin1String("expense")) || key.contains(QLatin1String("dashboard")) ||
            key.contains(QLatin1String("cashbook")))
            it = m_cache.erase(it);
        else
            ++it;
    }
}

} // namespace korvane
