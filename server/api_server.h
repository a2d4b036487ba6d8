#pragma once

#include "http.h"

#include <QAbstractHttpServer>
#include <QTcpServer>

namespace korvane::server {

class Auth;

// The HTTP front: turns each request into an HttpRequest, checks the bearer token and the
// role of the matched route, runs the handler, and writes every outcome (refusals included)
// as JSON. Single-threaded: one request is handled at a time.
class ApiServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    ApiServer(Auth &auth, Router &router, bool logRequests, QObject *parent = nullptr);

    HttpResponse dispatch(HttpRequest &req);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Auth &m_auth;
    Router &m_router;
    bool m_logRequests;
};

// Largest request body accepted at all: a 10 MiB file plus its multipart framing.
inline constexpr qint64 kMaxBodyBytes = 10 * 1024 * 1024 + 256 * 1024;
// The HTTP layer of this Qt version buffers a whole request before it can be refused; a
// connection that sends more than this without being answered is cut instead.
inline constexpr qint64 kMaxUnansweredBytes = 32 * 1024 * 1024;

class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr handle) override;
};

} // namespace korvane::server
