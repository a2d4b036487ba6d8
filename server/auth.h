#pragma once

#include "http.h"
#include "storage.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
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

    // Creates a user of a school; answers the new id. Throws ApiError 400 when the name is
    // taken (in any school: signing in names no school).
    qint64 createUser(const QString &username, const QString &password, const QString &role,
                      SchoolId school, const QString &name = {}, const QString &email = {});

    // Disables or enables a user, inside the caller's transaction; disabling ends every
    // session of the user, so their tokens stop working at once. Answers whether the user
    // exists.
    bool setUserActive(qint64 userId, bool active);
    // Ends every session of a user but `keep` (the one that changed the password).
    void endOtherSessions(qint64 userId, const QString &keep);

    // The user of a valid access token in the Authorization header; throws 401 otherwise.
    AuthUser authenticate(const HttpRequest &req) const;

    void registerRoutes(Router &router);

    // Signing in runs in three steps so that the password hash, the slow part, can run on
    // another thread: begin (reads the request, applies the delays, finds the stored hash;
    // throws 400/429/503), check (any thread, the same work whether the name exists or not),
    // finish (records the outcome and answers the tokens; throws 401).
    struct LoginAttempt {
        QString username;
        QString password;
        QString stored; // the user's hash, or a dummy one of the same cost
        QString address;
        qint64 userId = 0;
        bool found = false;
    };
    LoginAttempt beginLogin(const HttpRequest &req);
    static bool checkLogin(const LoginAttempt &attempt);
    HttpResponse finishLogin(const LoginAttempt &attempt, bool passwordMatches);

private:
    QString issue(const AuthUser &user, const QString &session, qint64 ttlSeconds) const;
    // An active user (disabled ones are none), and the same of a session still open.
    std::optional<AuthUser> userById(qint64 id) const;
    std::optional<AuthUser> userOfSession(qint64 id, const QString &session) const;

    QJsonObject tokenPairForSession(const AuthUser &user, const QString &session);
    HttpResponse refresh(const HttpRequest &req);

    // Failed sign-ins, kept in memory: per name from one address, and per address. Past a
    // number of failures each further try waits longer (30 s, doubling, up to 15 minutes); a
    // guesser elsewhere cannot lock a user out of their own machine.
    struct Failures {
        int count = 0;
        qint64 last = 0; // ms since the epoch
    };
    QHash<QString, Failures> m_failures;
    QHash<QString, int> m_inFlight; // sign-ins queued or being hashed, per address
    int m_inFlightTotal = 0;
    QString m_dummyHash;
    Storage &m_storage;
    QByteArray m_secret;
    int m_accessTtl;
};

} // namespace korvane::server
