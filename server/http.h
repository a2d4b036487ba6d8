#pragma once

#include "schools.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <exception>
#include <functional>

namespace korvane::server {

// Coarse role classes; a route names the classes it admits.
enum RoleClass : unsigned {
    NoRole = 0,
    AdminRole = 1,
    BursarRole = 2,
    ClerkRole = 4,
    AnyRole = AdminRole | BursarRole | ClerkRole,
    ManagerRoles = AdminRole | BursarRole,
};

// The role class of a stored role text ("admin", "Senior Bursar", "bursar", "clerk").
RoleClass roleClassOf(const QString &role);

struct AuthUser {
    qint64 id = 0;
    QString username;
    QString role;
    SchoolId school;
    RoleClass roleClass = NoRole;
    QString session; // the sign-in session the access token belongs to
};

struct HttpRequest {
    QString method;
    QString path;
    QUrlQuery query;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString peer;       // the caller's address
    QStringList params; // the {id} pieces of the matched route, in order
    AuthUser user;

    QByteArray header(const QByteArray &name) const; // case-insensitive
    QString queryValue(const QString &key) const;    // fully decoded, empty when absent
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;

    static HttpResponse json(const QJsonObject &object, int status = 200);
    static HttpResponse json(const QJsonArray &array, int status = 200);
    static HttpResponse error(int status, const QString &detail, const QJsonObject &extra = {});
    static HttpResponse noContent();
    // Marks the answer of a repeated idempotent create.
    HttpResponse &markReplay()
    {
        headers.append(qMakePair(QByteArray("Idempotent-Replay"), QByteArray("true")));
        return *this;
    }
};

// Thrown by handlers for any refusal; the server turns it into a JSON error answer.
class ApiError : public std::exception {
public:
    ApiError(int status, QString detail, QJsonObject extra = {})
        : m_status(status), m_detail(std::move(detail)), m_extra(std::move(extra))
    {}
    int status() const { return m_status; }
    const QString &detail() const { return m_detail; }
    const QJsonObject &extra() const { return m_extra; }
    const char *what() const noexcept override { return "api error"; }
    // Answered with a Retry-After header of this many seconds (0: none).
    ApiError &retryAfter(int seconds)
    {
        m_retryAfter = seconds;
        return *this;
    }
    int retryAfterSeconds() const { return m_retryAfter; }
    HttpResponse response() const;

private:
    int m_status;
    QString m_detail;
    QJsonObject m_extra;
    int m_retryAfter = 0;
};

[[noreturn]] void badRequest(const QString &detail);
[[noreturn]] void notFound(const QString &what);

using Handler = std::function<HttpResponse(HttpRequest &)>;

// Method + path-pattern table. Patterns are written with a trailing slash and may hold "{}"
// segments that match one path segment each. A request path matches with or without its
// trailing slash.
class Router {
public:
    // roles == NoRole marks a public route (no token needed).
    void add(const QString &method, const QString &pattern, unsigned roles, Handler handler);
    // Adds the same route under "/api" + pattern and under the plain pattern.
    void addBoth(const QString &method, const QString &pattern, unsigned roles, Handler handler);

    struct Match {
        const Handler *handler = nullptr;
        unsigned roles = 0;
        QStringList params;
        bool pathKnown = false; // some route has this path under another method
    };
    Match match(const QString &method, const QString &path) const;

private:
    struct Route {
        QString method;
        QStringList segments;
        unsigned roles;
        Handler handler;
    };
    QList<Route> m_routes;
};

} // namespace korvane::server
