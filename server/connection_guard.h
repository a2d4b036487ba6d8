#pragma once

#include "http.h"

#include <QHash>
#include <QSet>
#include <QTcpServer>

#include <functional>

namespace korvane::server {

class Auth;
class ConnectionWatch;
class Router;

// What one deployment allows a connection. The defaults suit a school's office network;
// tests shorten the time-outs through the command line.
struct ServerLimits {
    int maxConnections = 128;
    int maxConnectionsPerAddress = 16;
    int headerTimeoutMs = 10'000; // from a request's first byte to the end of its header
    int idleTimeoutMs = 60'000;   // a kept-alive connection with nothing to do
    int bodyTimeoutMs = 120'000;  // from the end of the header to the end of the body
    qint64 maxHeaderBytes = 64 * 1024;
};

// The body a route may carry: file uploads and the CSV import take a file, a batch of
// receipts up to 500 entries, everything else a form's worth.
qint64 bodyLimitFor(const QString &path);

// Whether a route's body is a file (a slip, a CSV import). Such a body still on its way is
// written to a temporary file as it arrives rather than held in memory, and one user has at
// most kMaxUploadsInFlight of them arriving at once.
bool bodyIsAFile(const QString &path);
inline constexpr int kMaxUploadsInFlight = 2;

// The listening socket. Every connection is watched before the HTTP layer sees it: too many
// connections (in all or from one address) are turned away with 503 (when all are taken, the
// one that has waited longest for its header is closed to make room first), and each request's
// header is read first, so that a body larger than its route allows (413), an unreadable or
// chunked request (400/411), a path holding control characters (400), or a caller without a
// valid token for a route that needs one (401/403) is answered before any of the body is
// read. Slow headers (408), idle connections and stalled bodies are closed on time-outs.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    GuardedTcpServer(Auth &auth, const Router &router, ServerLimits limits,
                     QObject *parent = nullptr);
    ~GuardedTcpServer() override;

    int openConnections() const { return m_open; }

    // Handles a request whose body was written to a temporary file (`body` then maps that
    // file): the same dispatch as every other request. Without one, every body stays with the
    // HTTP layer.
    using SpooledHandler = std::function<HttpResponse(HttpRequest &)>;
    void setSpooledHandler(SpooledHandler handler) { m_spooled = std::move(handler); }
    // Where those bodies are written while they arrive (the data folder's, not a /tmp that may
    // live in memory).
    void setSpoolDir(const QString &dir) { m_spoolDir = dir; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    friend class ConnectionWatch;
    void evictOneWithoutRequest();

    Auth &m_auth;
    const Router &m_router;
    ServerLimits m_limits;
    int m_open = 0;
    QHash<QString, int> m_perAddress;
    QSet<ConnectionWatch *> m_watches;
    SpooledHandler m_spooled;
    QString m_spoolDir;
    QHash<qint64, int> m_uploadsInFlight; // per user id
};

} // namespace korvane::server
