/*
 * Finds the handler for a request path and builds the JSON answers and errors that go back.
 * Patterns and request paths are split by the same function, then compared segment by segment. A
 * refusal is thrown as an ApiError, and its response() goes through HttpResponse::error, so both
 * ways give the same body shape.
 */
#include "http.h"

#include <QJsonDocument>

namespace korvane::server {

RoleClass roleClassOf(const QString &role)
{
    // The order of the tests settles mixed texts: "Bursar's clerk" contains both words and becomes
    // BursarRole.
    const QString r = role.trimmed().toLower();
    if (r.contains(QLatin1String("admin")))
        return AdminRole;
    if (r.contains(QLatin1String("bursar")))
        return BursarRole;
    if (r.contains(QLatin1String("clerk")))
        return ClerkRole;
    return NoRole;
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    // When a header is repeated, the first one wins.
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QString HttpRequest::queryValue(const QString &key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

HttpResponse HttpResponse::json(const QJsonObject &object, int status)
{
    HttpResponse r;
    r.status = status;
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return r;
}

HttpResponse HttpResponse::json(const QJsonArray &array, int status)
{
    HttpResponse r;
    r.status = status;
    r.body = QJsonDocument(array).toJson(QJsonDocument::Compact);
    return r;
}

HttpResponse HttpResponse::error(int status, const QString &detail, const QJsonObject &extra)
{
    QJsonObject o = extra;
    // Inserted after the copy, so a "detail" key in extra is overwritten.
    o.insert(QStringLiteral("detail"), detail);
    return json(o, status);
}

HttpResponse ApiError::response() const
{
    HttpResponse r = HttpResponse::error(m_status, m_detail, m_extra);
    if (m_retryAfter > 0)
        r.headers.append({QByteArray("Retry-After"), QByteArray::number(m_retryAfter)});
    return r;
}

HttpResponse HttpResponse::noContent()
{
    HttpResponse r;
    r.status = 204;
    return r;
}

void badRequest(const QString &detail)
{
    throw ApiError(400, detail);
}

void notFound(const QString &what)
{
    throw ApiError(404, what + QStringLiteral(" not found."));
}

namespace {
QStringList splitPath(const QString &path)
{
    // Dropping empty parts makes "/receipts/5", "/receipts/5/" and "//receipts/5" the same two
    // segments.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}
} // namespace

void Router::add(const QString &method, const QString &pattern, unsigned roles, Handler handler)
{
    m_routes.append(Route{method, splitPath(pattern), roles, std::move(handler)});
}

void Router::addBoth(const QString &method, const QString &pattern, unsigned roles, Handler handler)
{
    // This call must copy the handler; moving it here would leave the plain route an empty one.
    add(method, QStringLiteral("/api") + pattern, roles, handler);
    add(method, pattern, roles, std::move(handler));
}

Router::Match Router::match(const QString &method, const QString &path) const
{
    // A literal segment beats a "{}" one, so "/receipts/unmatched/" wins over "/receipts/{}/".
    const QStringList segs = splitPath(path);
    Match result;
    int bestWild = -1;
    for (const Route &r : m_routes) {
        if (r.segments.size() != segs.size())
            continue;
        QStringList params;
        bool ok = true;
        int wild = 0;
        for (qsizetype i = 0; i < segs.size() && ok; ++i) {
            if (r.segments[i] == QLatin1String("{}")) {
                params.append(segs[i]);
                ++wild;
            } else {
                ok = r.segments[i] == segs[i];
            }
        }
        if (!ok)
            continue;
        if (r.method != method) {
            // May stay set when another route does match, so the handler has to be looked at
            // first.
            result.pathKnown = true;
            continue;
        }
        // On equal wildcard counts the route added earlier stays.
        if (bestWild >= 0 && wild >= bestWild)
            continue;
        bestWild = wild;
        // Points into m_routes, so adding a route later can leave it dangling.
        result.handler = &r.handler;
        result.roles = r.roles;
        result.params = params;
    }
    return result;
}

} // namespace korvane::server
