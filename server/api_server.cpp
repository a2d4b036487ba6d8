#include "api_server.h"

#include "auth.h"
#include "core/log.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QUrl>

#include <exception>
#include <memory>

namespace korvane::server {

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
        if (req.body.size() > kMaxBodyBytes)
            throw ApiError(413, QStringLiteral("Request body too large (limit 10 MiB)."));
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
        logLine(QStringLiteral("❌ Internal error on %1 %2").arg(req.method, req.path));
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
        logLine(QStringLiteral("🌐 %1 %2 %3").arg(req.method, req.path).arg(resp.status));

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

void GuardedTcpServer::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // An answer goes out in several writes (status, headers, body); without this the last
    // piece waits for the client's delayed acknowledgement of the first, up to 40 ms a request.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Connected before the HTTP layer's own handler, so it sees each chunk first.
    auto received = std::make_shared<qint64>(0);
    connect(socket, &QTcpSocket::readyRead, socket, [socket, received] {
        *received += socket->bytesAvailable();
        if (*received > kMaxUnansweredBytes)
            socket->abort();
    });
    connect(socket, &QTcpSocket::bytesWritten, socket, [received] { *received = 0; });
    addPendingConnection(socket);
}

} // namespace korvane::server
