#include "auth.h"
#include "audit.h"

#include "core/crypto.h"
#include "json_input.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlQuery>

namespace korvane::server {

namespace {

constexpr int kIterations = 60000;
constexpr qint64 kRefreshTtl = 7 * 24 * 3600;
// Guessing passwords: after this many failures a name (from one address) waits 30 s, then
// twice as long after each further failure, up to 15 minutes; an address trying many names
// waits the same way after more failures. Failures are forgotten after an hour of quiet.
constexpr int kFreeFailuresPerName = 10;
constexpr int kFreeFailuresPerAddress = 50;
constexpr qint64 kFirstDelayMs = 30'000;
constexpr qint64 kLongestDelayMs = 15 * 60'000;
constexpr qint64 kForgetMs = 60 * 60'000;
// Correct sign-ins are never refused for coming together (a school office signs in behind one
// router); they queue for the hashing pool. The queue is bounded, per address and in all, and
// past it the caller is told the server is busy, never that its password failed.
constexpr int kMaxQueuedPerAddress = 16;
constexpr int kMaxQueued = 64;

qint64 delayAfter(int failures, int free)
{
    if (failures < free)
        return 0;
    // With free = 10, the 10th failure gives 30 s, the 12th 30 s << 2 = 120 s, and the 15th 960 s,
    // cut to 900 s. The cap of 10 doublings keeps the shift small however high the count climbs.
    const int doublings = std::min(failures - free, 10);
    return std::min(kFirstDelayMs << doublings, kLongestDelayMs);
}
const QString kScheme = QStringLiteral("pbkdf2_sha256");

QByteArray randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    // The system generator is fit for secrets. The salts, token ids, session ids and the signing
    // secret all rest on it, so a seeded generator must not take its place.
    QRandomGenerator *rng = QRandomGenerator::system();
    for (int i = 0; i < n; ++i)
        out[i] = char(rng->bounded(256));
    return out;
}

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    // The UTF-8 form, the digest and the 32-byte length are part of what is stored: changing one
    // makes the existing hashes fail.
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, 32);
}

// Being noreturn, it lets callers use an optional right after the check that it holds a value.
[[noreturn]] void unauthorized(const QString &detail)
{
    throw ApiError(401, detail);
}

// A user from a row of (id, username, role, school_id).
AuthUser userOfRow(const QSqlQuery &q)
{
    AuthUser u;
    u.id = q.value(0).toLongLong();
    u.username = q.value(1).toString();
    u.role = q.value(2).toString();
    u.school = SchoolId{q.value(3).toLongLong()};
    u.roleClass = roleClassOf(u.role);
    return u;
}

} // namespace

// The dummy hash is made from a random password that is not kept, and costs one full hashing at
// start. The storage is held by reference and must outlive this object.
Auth::Auth(Storage &storage, QByteArray secret, int accessTtlSeconds)
    : m_dummyHash(hashPassword(QString::fromLatin1(randomBytes(16).toHex()))), m_storage(storage),
      m_secret(std::move(secret)), m_accessTtl(accessTtlSeconds)
{}

std::optional<QByteArray> Auth::loadOrCreateSecret(const QString &dir, QString *error)
{
    const QString path = QDir(dir).filePath(QStringLiteral("jwt-secret"));
    QFile f(path);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the signing secret");
            return std::nullopt;
        }
        // The file holds hex text, so the least accepted length of 32 bytes is 64 digits.
        const QByteArray secret = QByteArray::fromHex(f.readAll().trimmed());
        // A short secret is refused rather than replaced, since a new one would silently end every
        // session.
        if (secret.size() < 32) {
            *error = QStringLiteral("the signing secret is too short");
            return std::nullopt;
        }
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return secret;
    }
    const QByteArray secret = randomBytes(64);
    // NewOnly fails if another process made the file after the exists() check, so two servers
    // starting together cannot go on with different secrets.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QStringLiteral("cannot create the signing secret");
        return std::nullopt;
    }
    // The permissions are narrowed while the file is still empty, before the secret goes in.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(secret.toHex());
    f.close();
    return secret;
}

QString Auth::hashPassword(const QString &password)
{
    const QByteArray salt = randomBytes(16);
    // The result reads pbkdf2_sha256$60000$SALT$HASH. Base64 has no '$', so verifyPassword can
    // split it into exactly four parts.
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()),
             QString::fromLatin1(derive(password, salt, kIterations).toBase64()));
}

bool Auth::verifyPassword(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The bounds keep a damaged count from making the check nearly free or endlessly slow.
    if (!ok || iterations < 1000 || iterations > 10000000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    return constantTimeEquals(derive(password, salt, iterations), expected);
}

qint64 Auth::createUser(const QString &username, const QString &password, const QString &role,
                        SchoolId school, const QString &name, const QString &email)
{
    // Compared without regard to case, as beginLogin does, so that one typed name cannot fit two
    // users.
    if (m_storage.scalar(QStringLiteral("SELECT id FROM users WHERE lower(username) = lower(?)"),
                         {username}))
        throw ApiError(
            400, QStringLiteral("username: A user with that username already exists."),
            QJsonObject{{QStringLiteral("username"),
                         QJsonArray{QStringLiteral("A user with that username already exists.")}}});
    const QSqlQuery q = m_storage.exec(
        QStringLiteral("INSERT INTO users (username, name, email, role, school_id, password_hash,"
                       " created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {username, name, email, role, school.id, hashPassword(password), nowIsoUtc()});
    return m_storage.lastInsertId(q);
}

bool Auth::setUserActive(qint64 userId, bool active)
{
    const QSqlQuery q = m_storage.exec(
        QStringLiteral("UPDATE users SET is_active = ? WHERE id = ?"), {active ? 1 : 0, userId});
    if (q.numRowsAffected() < 1)
        return false;
    if (!active)
        endOtherSessions(userId, QString());
    return true;
}

void Auth::endOtherSessions(qint64 userId, const QString &keep)
{
    m_storage.exec(
        QStringLiteral("UPDATE refresh_sessions SET ended = 1 WHERE user_id = ? AND id <> ?"),
        {userId, keep});
}

std::optional<AuthUser> Auth::userById(qint64 id) const
{
    QSqlQuery q = m_storage.exec(
        QStringLiteral("SELECT id, username, role, school_id FROM users WHERE id = ? AND "
                       "is_active = 1"),
        {id});
    if (!q.next())
        return std::nullopt;
    return userOfRow(q);
}

std::optional<AuthUser> Auth::userOfSession(qint64 id, const QString &session) const
{
    // Every request asks this: kept prepared. A disabled user, or a session ended (by a
    // change of password, by disabling, by a refresh token used twice), is refused at once,
    // not when the access token runs out.
    QSqlQuery &q = m_storage.execKept(
        QStringLiteral("SELECT u.id, u.username, u.role, u.school_id FROM users u "
                       "JOIN refresh_sessions s ON s.user_id = u.id "
                       "WHERE u.id = ? AND u.is_active = 1 AND s.id = ? AND s.ended = 0"),
        {id, session});
    if (!q.next())
        return std::nullopt;
    AuthUser u = userOfRow(q);
    u.session = session;
    q.finish();
    return u;
}

QString Auth::issue(const AuthUser &user, const QString &session, qint64 ttlSeconds) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject claims{
        {QStringLiteral("token_type"), QStringLiteral("access")},
        {QStringLiteral("user_id"), user.id},
        {QStringLiteral("username"), user.username},
        {QStringLiteral("role"), user.role},
        {QStringLiteral("school_id"), QString::number(user.school.id)},
        {QStringLiteral("iat"), now},
        {QStringLiteral("exp"), now + ttlSeconds},
        {QStringLiteral("jti"), QString::fromLatin1(randomBytes(12).toHex())},
        {QStringLiteral("sid"), session},
    };
    return jwtEncodeHs256(claims, m_secret);
}

AuthUser Auth::authenticate(const HttpRequest &req) const
{
    const QByteArray header = req.header("Authorization").trimmed();
    if (header.isEmpty())
        unauthorized(QStringLiteral("Authentication credentials were not provided."));
    if (!header.startsWith("Bearer ") && !header.startsWith("bearer "))
        unauthorized(QStringLiteral("Authentication credentials were not provided."));
    const QString token = QString::fromLatin1(header.mid(7).trimmed());
    // Tokens made by a client on its own while offline are never proof of identity here.
    if (token.startsWith(QLatin1String("offline-token")))
        unauthorized(QStringLiteral("Given token not valid for any token type"));
    const auto claims = jwtVerifyHs256(token, m_secret, QDateTime::currentDateTimeUtc());
    if (!claims ||
        claims->value(QStringLiteral("token_type")).toString() != QLatin1String("access"))
        unauthorized(QStringLiteral("Given token not valid for any token type"));
    // An access token of a session that has ended, or of a user disabled since, no longer
    // opens anything; one without a session (issued before sessions were named in access
    // tokens) is refused too, and the client renews it once.
    const auto user = userOfSession(qint64(claims->value(QStringLiteral("user_id")).toDouble()),
                                    claims->value(QStringLiteral("sid")).toString());
    if (!user)
        unauthorized(QStringLiteral("Given token not valid for any token type"));
    return *user;
}

Auth::LoginAttempt Auth::beginLogin(const HttpRequest &req)
{
    const QJsonObject body = objectBody(req);
    LoginAttempt a;
    a.username = text(body, QStringLiteral("username"), 150).trimmed();
    a.password = text(body, QStringLiteral("password"), 1000);
    a.address = req.peer;
    if (a.username.isEmpty() || a.password.isEmpty())
        badRequest(QStringLiteral("username and password are required."));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = m_failures.begin(); it != m_failures.end();) {
        if (now - it->last > kForgetMs)
            it = m_failures.erase(it);
        else
            ++it;
    }
    const Failures byName = m_failures.value(a.username.toLower() + QLatin1Char('@') + a.address);
    const Failures byAddress = m_failures.value(QLatin1Char('@') + a.address);
    const qint64 wait =
        std::max(byName.last + delayAfter(byName.count, kFreeFailuresPerName),
                 byAddress.last + delayAfter(byAddress.count, kFreeFailuresPerAddress)) -
        now;
    if (wait > 0) {
        const int seconds = int(std::max<qint64>(1, (wait + 999) / 1000));
        throw ApiError(
            429, QStringLiteral("Too many failed sign-ins; try again in %1 seconds.").arg(seconds))
            .retryAfter(seconds);
    }
    if (m_inFlight.value(a.address) >= kMaxQueuedPerAddress || m_inFlightTotal >= kMaxQueued)
        throw ApiError(503, QStringLiteral("The server is busy signing others in; try again in "
                                           "a few seconds."))
            .retryAfter(2);
    QSqlQuery q = m_storage.exec(
        QStringLiteral("SELECT id, password_hash FROM users WHERE lower(username) = lower(?)"),
        {a.username});
    a.found = q.next();
    // An unknown name is checked against a hash of the same cost, so both take one hashing.
    a.stored = a.found ? q.value(1).toString() : m_dummyHash;
    a.userId = a.found ? q.value(0).toLongLong() : 0;
    ++m_inFlight[a.address];
    ++m_inFlightTotal;
    return a;
}

bool Auth::checkLogin(const LoginAttempt &attempt)
{
    // The hashing comes first on purpose: testing found first would skip it for unknown names, and
    // the quick answer would tell them apart.
    return verifyPassword(attempt.password, attempt.stored) && attempt.found;
}

HttpResponse Auth::finishLogin(const LoginAttempt &a, bool passwordMatches)
{
    if (--m_inFlight[a.address] <= 0)
        m_inFlight.remove(a.address);
    --m_inFlightTotal;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString nameKey = a.username.toLower() + QLatin1Char('@') + a.address;
    const auto user = passwordMatches ? userById(a.userId) : std::nullopt;
    if (!user) {
        for (const QString &key : {nameKey, QLatin1Char('@') + a.address}) {
            Failures &f = m_failures[key];
            ++f.count;
            f.last = now;
        }
        // Under the name typed; in the school of the account it names, if any.
        const auto school =
            a.found ? m_storage.scalar(QStringLiteral("SELECT school_id FROM users WHERE id = ?"),
                                       {a.userId})
                    : std::nullopt;
        audit::record(m_storage,
                      audit::Actor{school ? school->toLongLong() : 0, a.found ? a.userId : 0,
                                   a.username.left(150), a.address},
                      audit::kSignInFailed, QStringLiteral("user"),
                      a.found ? QString::number(a.userId) : QString(), a.username.left(150), {},
                      {});
        unauthorized(QStringLiteral("No active account found with the given credentials"));
    }
    m_failures.remove(nameKey);
    const QString session = QString::fromLatin1(randomBytes(16).toHex());
    Transaction tx(m_storage);
    m_storage.exec(
        QStringLiteral("INSERT INTO refresh_sessions (id, user_id, current_jti, created_at) "
                       "VALUES (?, ?, '', ?)"),
        {session, user->id, nowIsoUtc()});
    audit::record(m_storage, audit::Actor{user->school.id, user->id, user->username, a.address},
                  audit::kSignIn, QStringLiteral("user"), QString::number(user->id), user->username,
                  {}, {});
    QJsonObject answer = tokenPairForSession(*user, session);
    tx.commit();
    answer.insert(QStringLiteral("role"), user->role);
    answer.insert(QStringLiteral("username"), user->username);
    answer.insert(QStringLiteral("user_id"), user->id);
    answer.insert(QStringLiteral("school_id"), QString::number(user->school.id));
    return HttpResponse::json(answer);
}

// A refresh token is good once: each use answers a new pair and retires the token used. A
// retired token shown again means a copy is loose, so the whole session ends and both the
// holder and the thief sign in again.
QJsonObject Auth::tokenPairForSession(const AuthUser &user, const QString &session)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString jti = QString::fromLatin1(randomBytes(12).toHex());
    QJsonObject claims{
        {QStringLiteral("token_type"), QStringLiteral("refresh")},
        {QStringLiteral("user_id"), user.id},
        {QStringLiteral("username"), user.username},
        {QStringLiteral("role"), user.role},
        {QStringLiteral("school_id"), QString::number(user.school.id)},
        {QStringLiteral("iat"), now},
        {QStringLiteral("exp"), now + kRefreshTtl},
        {QStringLiteral("jti"), jti},
        {QStringLiteral("sid"), session},
    };
    m_storage.exec(QStringLiteral("UPDATE refresh_sessions SET current_jti = ? WHERE id = ?"),
                   {jti, session});
    return QJsonObject{
        {QStringLiteral("access"), issue(user, session, m_accessTtl)},
        {QStringLiteral("refresh"), jwtEncodeHs256(claims, m_secret)},
    };
}

HttpResponse Auth::refresh(const HttpRequest &req)
{
    const QJsonObject body = objectBody(req);
    const QString token = text(body, QStringLiteral("refresh"), 4000).trimmed();
    if (token.isEmpty())
        badRequest(QStringLiteral("refresh: This field is required."));
    const auto claims = jwtVerifyHs256(token, m_secret, QDateTime::currentDateTimeUtc());
    if (!claims ||
        claims->value(QStringLiteral("token_type")).toString() != QLatin1String("refresh"))
        unauthorized(QStringLiteral("Token is invalid or expired"));
    const auto user = userById(qint64(claims->value(QStringLiteral("user_id")).toDouble()));
    if (!user)
        unauthorized(QStringLiteral("Token is invalid or expired"));
    QString session = claims->value(QStringLiteral("sid")).toString();
    Transaction tx(m_storage);
    if (session.isEmpty()) {
        // Issued before sessions were kept: it starts one.
        session = QString::fromLatin1(randomBytes(16).toHex());
        m_storage.exec(QStringLiteral("INSERT INTO refresh_sessions (id, user_id, current_jti, "
                                      "created_at) VALUES (?, ?, '', ?)"),
                       {session, user->id, nowIsoUtc()});
    } else {
        // Locks the session's row first, so two uses of one token (even from two server
        // processes) cannot both read it as current: the second waits and finds it retired.
        m_storage.exec(QStringLiteral("UPDATE refresh_sessions SET ended = ended WHERE id = ?"),
                       {session});
        QSqlQuery q = m_storage.exec(
            QStringLiteral(
                "SELECT current_jti, user_id FROM refresh_sessions WHERE id = ? AND ended = 0"),
            {session});
        // An ended session gives no row, so the newest token of that session fails here as well.
        if (!q.next() || q.value(1).toLongLong() != user->id)
            unauthorized(QStringLiteral("Token is invalid or expired"));
        // Say token A was exchanged for B: the row now names B. If A comes again the ids differ
        // and the session ends, after which B is refused too.
        if (q.value(0).toString() != claims->value(QStringLiteral("jti")).toString()) {
            m_storage.exec(QStringLiteral("UPDATE refresh_sessions SET ended = 1 WHERE id = ?"),
                           {session});
            // Committed before the throw, so that the ended mark stays although the request fails.
            tx.commit();
            unauthorized(QStringLiteral("This refresh token was already used; the session has "
                                        "ended. Sign in again."));
        }
    }
    const QJsonObject pair = tokenPairForSession(*user, session);
    tx.commit();
    return HttpResponse::json(pair);
}

void Auth::registerRoutes(Router &router)
{
    // The HTTP front runs the hashing of this route on a worker thread (beginLogin,
    // checkLogin, finishLogin); this handler is the same steps in one go.
    router.add(QStringLiteral("POST"), QStringLiteral("/api/token/"), NoRole,
               [this](HttpRequest &req) {
                   const LoginAttempt a = beginLogin(req);
                   return finishLogin(a, checkLogin(a));
               });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/token/refresh/"), NoRole,
               [this](HttpRequest &req) { return refresh(req); });
}

} // namespace korvane::server
