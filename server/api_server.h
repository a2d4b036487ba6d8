#pragma once

#include "http.h"

#include <QAbstractHttpServer>
#include <QHttpServerResponder>
#include <QThreadPool>

namespace korvane::server {

class Auth;

// The HTTP front: turns each request into an HttpRequest, checks the bearer token and the
// role of the matched route, runs the handler, and writes every outcome (refusals included)
// as JSON. Single-threaded: one request is handled at a time, except the password hashing of
// a sign-in, which runs on a small pool of its own.
class ApiServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    ApiServer(Auth &auth, Router &router, bool logRequests, QObject *parent = nullptr);

    HttpResponse dispatch(HttpRequest &req);
    // A request the connection layer received itself (a file body kept on disk): dispatched
    // and logged as any other.
    HttpResponse dispatchReceived(HttpRequest &req);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    HttpResponse runHandler(const Handler &handler, HttpRequest &req);
    void signInOffThread(const HttpRequest &req, QHttpServerResponder &&responder,
                         QTcpSocket *socket);

    Auth &m_auth;
    Router &m_router;
    bool m_logRequests;
    QThreadPool m_hashing;
};

// A text as it may go into the log: control characters (a forged line break among them)
// written as \xNN, a backslash doubled.
QString escapedForLog(const QString &text);

// Longest value any query parameter (a search among them) may carry.
inline constexpr int kMaxQueryValue = 500;

} // namespace korvane::server
