#include "auth.h"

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
// Guessing passwords: after this many failures in the window, a name is refused for a while.
constexpr int kMaxFailures = 10;
constexpr qint64 kFailureWindow = 15 * 60;
const QString kScheme = QStringLiteral("pbkdf2_sha256");

QByteArray randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator *rng = QRandomGenerator::system();
    for (int i = 0; i < n; ++i)
        out[i] = char(rng->bounded(256));
    return out;
}

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(),
                                              salt, iterations, 32);
}

[[noreturn]] void unauthorized(const QString &detail)
{
    throw ApiError(401, detail);
}

} // namespace

Auth::Auth(Storage &storage, QByteArray secret, int accessTtlSeconds)
    : m_storage(storage), m_secret(std::move(secret)), m_accessTtl(accessTtlSeconds)
{
}

std::optional<QByteArray> Auth::loadOrCreateSecret(const QString &dir, QString *error)
{
    const QString path = QDir(dir).filePath(QStringLiteral("jwt-secret"));
    QFile f(path);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the signing secret");
            return std::nullopt;
        }
        const QByteArray secret = QByteArray::fromHex(f.readAll().trimmed());
        if (secret.size() < 32) {
            *error = QStringLiteral("the signing secret is too short");
            return std::nullopt;
        }
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return secret;
    }
    const QByteArray secret = randomBytes(64);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QStringLiteral("cannot create the signing secret");
        return std::nullopt;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(secret.toHex());
    f.close();
    return secret;
}

QString Auth::hashPassword(const QString &password)
{
    const QByteArray salt = randomBytes(16);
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
    if (!ok || iterations < 1000 || iterations > 10000000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    return constantTimeEquals(derive(password, salt, iterations), expected);
}

qint64 Auth::createUser(const QString &username, const QString &password, const QString &role,
                        const QString &name, const QString &email, const QString &schoolId)
{
    if (m_storage.scalar(QStringLiteral("SELECT id FROM users WHERE username = ?"), {username}))
        throw ApiError(400, QStringLiteral("username: A user with that username already exists."),
                       QJsonObject{{QStringLiteral("username"),
                                    QJsonArray{QStringLiteral(
                                        "A user with that username already exists.")}}});
    const QSqlQuery q = m_storage.exec(
        QStringLiteral("INSERT INTO users (username, name, email, role, school_id, password_hash,"
                       " created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {username, name, email, role, schoolId, hashPassword(password), nowIsoUtc()});
    return m_storage.lastInsertId(q);
}

std::optional<AuthUser> Auth::userById(qint64 id) const
{
    QSqlQuery q = m_storage.exec(
        QStringLiteral("SELECT id, username, role, school_id FROM users WHERE id = ?"), {id});
    if (!q.next())
        return std::nullopt;
    AuthUser u;
    u.id = q.value(0).toLongLong();
    u.username = q.value(1).toString();
    u.role = q.value(2).toString();
    u.schoolId = q.value(3).toString();
    u.roleClass = roleClassOf(u.role);
    return u;
}

QString Auth::issue(const AuthUser &user, const QString &type, qint64 ttlSeconds) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject claims{
        {QStringLiteral("token_type"), type},
        {QStringLiteral("user_id"), user.id},
        {QStringLiteral("username"), user.username},
        {QStringLiteral("role"), user.role},
        {QStringLiteral("school_id"), user.schoolId},
        {QStringLiteral("iat"), now},
        {QStringLiteral("exp"), now + ttlSeconds},
        {QStringLiteral("jti"), QString::fromLatin1(randomBytes(12).toHex())},
    };
    return jwtEncodeHs256(claims, m_secret);
}

QJsonObject Auth::tokenPair(const AuthUser &user) const
{
    return QJsonObject{
        {QStringLiteral("access"), issue(user, QStringLiteral("access"), m_accessTtl)},
        {QStringLiteral("refresh"), issue(user, QStringLiteral("refresh"), kRefreshTtl)},
    };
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
    if (!claims
        || claims->value(QStringLiteral("token_type")).toString() != QLatin1String("access"))
        unauthorized(QStringLiteral("Given token not valid for any token type"));
    const auto user = userById(qint64(claims->value(QStringLiteral("user_id")).toDouble()));
    if (!user)
        unauthorized(QStringLiteral("User not found"));
    return *user;
}

void Auth::registerRoutes(Router &router)
{
    router.add(QStringLiteral("POST"), QStringLiteral("/api/token/"), NoRole,
               [this](HttpRequest &req) {
                   const QJsonObject body = objectBody(req);
                   const QString username = text(body, QStringLiteral("username"), 150).trimmed();
                   const QString password = text(body, QStringLiteral("password"), 1000);
                   if (username.isEmpty() || password.isEmpty())
                       badRequest(QStringLiteral("username and password are required."));
                   const qint64 now = QDateTime::currentSecsSinceEpoch();
                   QList<qint64> &failures = m_failures[username.toLower()];
                   failures.removeIf([now](qint64 t) { return now - t > kFailureWindow; });
                   if (failures.size() >= kMaxFailures)
                       throw ApiError(429, QStringLiteral("Too many failed sign-ins for this user; "
                                                          "try again in 15 minutes."));
                   QSqlQuery q = m_storage.exec(
                       QStringLiteral("SELECT id, password_hash FROM users WHERE username = ?"),
                       {username});
                   const bool found = q.next();
                   // An unknown name costs the same time as a wrong password.
                   const QString stored = found ? q.value(1).toString()
                                                : hashPassword(QStringLiteral("-"));
                   const bool ok = verifyPassword(password, stored) && found;
                   if (!ok) {
                       failures.append(now);
                       unauthorized(
                           QStringLiteral("No active account found with the given credentials"));
                   }
                   failures.clear();
                   const auto user = userById(q.value(0).toLongLong());
                   QJsonObject answer = tokenPair(*user);
                   answer.insert(QStringLiteral("role"), user->role);
                   answer.insert(QStringLiteral("username"), user->username);
                   answer.insert(QStringLiteral("user_id"), user->id);
                   answer.insert(QStringLiteral("school_id"), user->schoolId);
                   return HttpResponse::json(answer);
               });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/token/refresh/"), NoRole,
               [this](HttpRequest &req) {
                   const QJsonObject body = objectBody(req);
                   const QString token = text(body, QStringLiteral("refresh"), 4000).trimmed();
                   if (token.isEmpty())
                       badRequest(QStringLiteral("refresh: This field is required."));
                   const auto claims =
                       jwtVerifyHs256(token, m_secret, QDateTime::currentDateTimeUtc());
                   if (!claims
                       || claims->value(QStringLiteral("token_type")).toString()
                              != QLatin1String("refresh"))
                       unauthorized(QStringLiteral("Token is invalid or expired"));
                   const auto user =
                       userById(qint64(claims->value(QStringLiteral("user_id")).toDouble()));
                   if (!user)
                       unauthorized(QStringLiteral("Token is invalid or expired"));
                   return HttpResponse::json(tokenPair(*user));
               });
}

} // namespace korvane::server
