#include "api_server.h"

#include "auth.h"
#include "connection_guard.h"
#include "core/log.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QTcpSocket>
#include <QUrl>

#include <exception>

namespace korvane::server {

QString escapedForLog(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f)
                 || c.category() == QChar::Separator_Line
                 || c.category() == QChar::Separator_Paragraph)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

namespace {
QString methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    default: return QStringLiteral("OTHER");
    }
}
} // namespace

ApiServer::ApiServer(Auth &auth, Router &router, bool logRequests, QObject *parent)
    : QAbstractHttpServer(parent), m_auth(auth), m_router(router), m_logRequests(logRequests)
{
}

HttpResponse ApiServer::dispatch(HttpRequest &req)
{
    try {
        // The connection guard refuses these from the header; this holds for any other way in.
        if (req.body.size() > bodyLimitFor(req.path))
            throw ApiError(413, QStringLiteral("Request body too large."));
        for (const QChar c : req.path) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                badRequest(QStringLiteral("The path holds control characters."));
        }
        for (const auto &[key, value] : req.query.queryItems(QUrl::FullyDecoded)) {
            if (value.size() > kMaxQueryValue || key.size() > kMaxQueryValue)
                throw ApiError(400, QStringLiteral("%1: At most %2 characters.")
                                        .arg(key.left(40))
                                        .arg(kMaxQueryValue),
                               QJsonObject{{key.left(40), QJsonArray{QStringLiteral("Too long.")}}});
        }
        const Router::Match m = m_router.match(req.method, req.path);
        if (!m.handler) {
            if (m.pathKnown)
                throw ApiError(405, QStringLiteral("Method \"%1\" not allowed.").arg(req.method));
            throw ApiError(404, QStringLiteral("Not found."));
        }
        req.params = m.params;
        if (m.roles != NoRole) {
            req.user = m_auth.authenticate(req);
            if ((req.user.roleClass & m.roles) == 0)
                throw ApiError(403,
                               QStringLiteral("You do not have permission to perform this action."));
        }
        return (*m.handler)(req);
    } catch (const ApiError &e) {
        return HttpResponse::error(e.status(), e.detail(), e.extra());
    } catch (const std::exception &) {
        logLine(QStringLiteral("❌ Internal error on %1 %2").arg(req.method, escapedForLog(req.path)));
        return HttpResponse::error(500, QStringLiteral("Internal server error."));
    }
}

bool ApiServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    HttpRequest req;
    req.method = methodName(request.method());
    req.path = request.url().path(QUrl::FullyDecoded);
    req.query = request.query();
    req.body = request.body();
    req.headers = request.headers();

    const HttpResponse resp = dispatch(req);
    if (m_logRequests)
        logLine(QStringLiteral("🌐 %1 %2 %3").arg(req.method, escapedForLog(req.path)).arg(resp.status));

    QHttpServerResponder responder = makeResponder(request, socket);
    const auto status = QHttpServerResponder::StatusCode(resp.status);
    if (resp.status == 204) {
        responder.write(status);
        return true;
    }
    if (resp.headers.isEmpty()) {
        responder.write(resp.body, {{"Content-Type", resp.contentType}}, status);
    } else {
        responder.writeStatusLine(status);
        responder.writeHeader("Content-Type", resp.contentType);
        responder.writeHeader("Content-Length", QByteArray::number(resp.body.size()));
        for (const auto &h : resp.headers)
            responder.writeHeader(h.first, h.second);
        responder.writeBody(resp.body);
    }
    return true;
}

void ApiServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket)
        .write(HttpResponse::error(404, QStringLiteral("Not found.")).body,
               {{"Content-Type", "application/json"}},
               QHttpServerResponder::StatusCode::NotFound);
}

} // namespace korvane::server
