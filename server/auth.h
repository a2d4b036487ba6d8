#pragma once

#include "http.h"
#include "storage.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace korvane::server {

// Passwords (PBKDF2-SHA256 with a random salt), JSON Web Tokens (HS256, typed access and
// refresh), and the bearer check of every protected route.
class Auth {
public:
    Auth(Storage &storage, QByteArray secret, int accessTtlSeconds);

    // The signing secret in DIR/jwt-secret, made on first start (64 random bytes, owner-only).
    static std::optional<QByteArray> loadOrCreateSecret(const QString &dir, QString *error);

    static QString hashPassword(const QString &password);
    static bool verifyPassword(const QString &password, const QString &stored);

    // Creates a user; answers the new id. Throws ApiError 400 when the name is taken.
    qint64 createUser(const QString &username, const QString &password, const QString &role,
                      const QString &name = {}, const QString &email = {},
                      const QString &schoolId = {});

    // The user of a valid access token in the Authorization header; throws 401 otherwise.
    AuthUser authenticate(const HttpRequest &req) const;

    void registerRoutes(Router &router);

private:
    QJsonObject tokenPair(const AuthUser &user) const;
    QString issue(const AuthUser &user, const QString &type, qint64 ttlSeconds) const;
    std::optional<AuthUser> userById(qint64 id) const;

    // Failed sign-ins per lower-cased user name (seconds since the epoch), kept in memory.
    QHash<QString, QList<qint64>> m_failures;
    Storage &m_storage;
    QByteArray m_secret;
    int m_accessTtl;
};

} // namespace korvane::server
