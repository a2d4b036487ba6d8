#include "connection_guard.h"

#include "auth.h"
#include "http.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

#include <sys/socket.h>

namespace korvane::server {

namespace {

// The whole of a refused request's body is never kept; what still arrives after the answer
// is read and dropped for a short while, so the client reads the answer instead of a reset.
constexpr int kLingerMs = 2000;
constexpr qint64 kMaxDiscardBytes = 64 * 1024 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    case 507:
        return "Insufficient Storage";
    default:
        return "Error";
    }
}

// A whole answer, written by this layer itself; the connection closes after it.
QByteArray rawResponse(const HttpResponse &resp)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(resp.status) + ' ' +
                     reasonPhrase(resp.status) + "\r\nContent-Type: " + resp.contentType +
                     "\r\nContent-Length: " + QByteArray::number(resp.body.size()) + "\r\n";
    for (const auto &[name, value] : resp.headers)
        out += name + ": " + value + "\r\n";
    return out + "Connection: close\r\n\r\n" + resp.body;
}

QByteArray rawAnswer(int status, const QString &detail)
{
    return rawResponse(HttpResponse::error(status, detail));
}

bool hasControlCharacter(const QString &s)
{
    for (const QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace

qint64 bodyLimitFor(const QString &path)
{
    if (path.contains(QLatin1String("/uploads")) || path.contains(QLatin1String("/upload-csv")))
        return 10 * 1024 * 1024 + 256 * 1024; // a 10 MiB file and its multipart framing
    if (path.contains(QLatin1String("/receipts/batch")))
        return 4 * 1024 * 1024;
    // Anyone may call the sign-in routes: what they hold per connection must stay small, or
    // a hundred callers who never sign in can pin hundreds of megabytes.
    if (path.startsWith(QLatin1String("/api/token")))
        return 16 * 1024;
    return 1024 * 1024;
}

bool bodyIsAFile(const QString &path)
{
    return path.contains(QLatin1String("/uploads")) || path.contains(QLatin1String("/upload-csv"));
}

// Follows one connection's bytes ahead of the HTTP layer: it peeks at what arrives (the HTTP
// layer still reads it all afterwards) and keeps track of where each request's header and
// body begin and end.
class ConnectionWatch : public QObject {
public:
    ConnectionWatch(GuardedTcpServer &server, QTcpSocket *socket, const QString &address)
        : QObject(socket), m_server(server), m_socket(socket), m_address(address)
    {
        ++m_server.m_open;
        ++m_server.m_perAddress[m_address];
        m_server.m_watches.insert(this);
        m_waiting.start();
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &ConnectionWatch::timedOut);
        // Connected before the HTTP layer's own handler, so it sees each chunk first.
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionWatch::received);
        connect(socket, &QTcpSocket::bytesWritten, this, &ConnectionWatch::written);
        awaitRequest();
    }

    ~ConnectionWatch() override
    {
        endSpool();
        release();
    }

    // Still sending its first header (or nothing yet) or a later one, or only lingering after
    // a refusal: it holds a place without a request in hand, and is the first to give it up
    // when the places run out.
    bool mayGiveWay() const
    {
        return m_counted && (m_state == State::Header || m_state == State::Refused ||
                             (m_state == State::Idle && !m_served));
    }
    qint64 waitingMs() const { return m_waiting.elapsed(); }

    // Gives up the connection's place at once (the socket goes when the event loop comes back).
    void evict()
    {
        release();
        m_timer.stop();
        m_state = State::Refused;
        m_socket->abort();
    }

    // The server goes first (its sockets are its children): nothing left to give back.
    void detach() { m_counted = false; }

private:
    enum class State { Idle, Header, Body, Spool, Refused };

    void release()
    {
        if (!m_counted)
            return;
        m_counted = false;
        m_server.m_watches.remove(this);
        --m_server.m_open;
        if (--m_server.m_perAddress[m_address] <= 0)
            m_server.m_perAddress.remove(m_address);
    }

    void awaitRequest()
    {
        m_state = State::Idle;
        m_header.clear();
        m_timer.start(m_server.m_limits.idleTimeoutMs);
    }

    void received()
    {
        if (m_state == State::Spool) {
            // Taken from the socket: the HTTP layer never sees (nor keeps) the rest of a file.
            spool(take(m_bodyLeft));
            return;
        }
        if (m_state == State::Refused) {
            m_discarded += take(-1).size();
            if (m_discarded > kMaxDiscardBytes)
                m_socket->abort();
            return;
        }
        const QByteArray chunk = m_socket->peek(m_socket->bytesAvailable());
        qsizetype at = 0;
        qsizetype requestStart = 0; // where the request whose header is read began in `chunk`
        while (at < chunk.size() && m_state != State::Refused) {
            if (m_state == State::Body) {
                const qint64 take = std::min<qint64>(m_bodyLeft, chunk.size() - at);
                m_bodyLeft -= take;
                at += take;
                if (m_bodyLeft == 0)
                    awaitRequest();
                continue;
            }
            if (m_state == State::Idle) {
                requestStart = at;
                m_state = State::Header;
                m_timer.start(m_server.m_limits.headerTimeoutMs);
                m_waiting.start();
            }
            // Header: up to the blank line.
            const qsizetype before = m_header.size();
            m_header.append(chunk.mid(at));
            const qsizetype end = m_header.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_header.size() > m_server.m_limits.maxHeaderBytes)
                    refuse(431, QStringLiteral("The request header is too large."));
                return;
            }
            at += end + 4 - before;
            m_header.truncate(end);
            // Whatever of the body came along with the header is already in hand.
            checkHeader(chunk.size() - at);
            if (m_state == State::Spool) {
                if (requestStart > 0) {
                    // An earlier request's bytes lead the chunk: the HTTP layer, which reads
                    // them, would take this one's as well, and the two would part nowhere
                    // sound. A file is sent on a request of its own, not pipelined.
                    endSpool();
                    return refuse(400, QStringLiteral("Send an upload on its own, not "
                                                      "pipelined behind another request."));
                }
                // What is in hand of this request is taken from the socket too, so the HTTP
                // layer holds none of it.
                take(std::min<qint64>(chunk.size(), at + m_bodyLeft));
                spool(chunk.mid(at, m_bodyLeft));
                return;
            }
        }
    }

    // Decides on a request from its header alone. `bodyInHand` bytes of the body (or of
    // later requests) arrived together with the header.
    void checkHeader(qint64 bodyInHand)
    {
        const QList<QByteArray> lines = m_header.split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        if (start.size() != 3 || !start[2].startsWith("HTTP/1."))
            return refuse(400, QStringLiteral("Malformed request line."));
        const QString method = QString::fromLatin1(start[0]);
        const QByteArray target = start[1];
        const QString path = QUrl::fromPercentEncoding(
            target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')));
        if (hasControlCharacter(path) || hasControlCharacter(QString::fromLatin1(target)))
            return refuse(400, QStringLiteral("The path holds control characters."));

        HttpRequest req;
        req.method = method;
        req.path = path;
        qint64 length = 0;
        bool lengthSeen = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return refuse(400, QStringLiteral("Malformed header line."));
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            req.headers.append({name, value});
            if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
                return refuse(411, QStringLiteral("Send the body with a Content-Length."));
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                bool ok = false;
                const qint64 n = value.toLongLong(&ok);
                if (!ok || n < 0 || (lengthSeen && n != length))
                    return refuse(400, QStringLiteral("Invalid Content-Length."));
                length = n;
                lengthSeen = true;
            }
        }
        const qint64 limit = bodyLimitFor(path);
        if (length > limit)
            return refuse(413,
                          QStringLiteral("Request body too large (limit %1 KiB for this address).")
                              .arg(limit / 1024));
        // A body still on its way is not read for a caller who may not send it.
        AuthUser user;
        if (length > bodyInHand) {
            const Router::Match m = m_server.m_router.match(method, path);
            if (m.handler && m.roles != NoRole) {
                try {
                    user = m_server.m_auth.authenticate(req);
                    if ((user.roleClass & m.roles) == 0)
                        return refuse(
                            403,
                            QStringLiteral("You do not have permission to perform this action."));
                } catch (const ApiError &e) {
                    return refuse(e.status(), e.detail());
                }
            }
        }
        if (length > bodyInHand && user.id != 0 && bodyIsAFile(path) && m_server.m_spooled)
            return startSpool(std::move(req), target, user.id, length);
        m_header.clear();
        m_served = true;
        if (length == 0) {
            awaitRequest();
            return;
        }
        m_state = State::Body;
        m_bodyLeft = length;
        m_timer.start(m_server.m_limits.bodyTimeoutMs);
    }

    // Reads up to `max` bytes (all for -1) for this layer alone. The HTTP layer reads each
    // request inside a read transaction, which keeps every byte read since it began in the
    // socket's buffer; ending it first is what lets go of them (it has parsed them already).
    QByteArray take(qint64 max)
    {
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        return max < 0 ? m_socket->readAll() : m_socket->read(max);
    }

    void refuse(int status, const QString &detail) { answer(HttpResponse::error(status, detail)); }

    void answer(const HttpResponse &resp)
    {
        m_state = State::Refused;
        m_waiting.start();
        m_discarded += take(-1).size(); // the HTTP layer sees none of it
        m_socket->write(rawResponse(resp));
        m_timer.start(kLingerMs);
    }

    void startSpool(HttpRequest req, const QByteArray &target, qint64 userId, qint64 length)
    {
        int &inFlight = m_server.m_uploadsInFlight[userId];
        if (inFlight >= kMaxUploadsInFlight) {
            HttpResponse busy = HttpResponse::error(
                429, QStringLiteral("%1 of your uploads are still arriving; send this one when "
                                    "one of them is done.")
                         .arg(inFlight));
            busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("5")));
            return answer(busy);
        }
        m_file = std::make_unique<QTemporaryFile>(
            QDir(m_server.m_spoolDir.isEmpty() ? QDir::tempPath() : m_server.m_spoolDir)
                .filePath(QStringLiteral("body-XXXXXX")));
        if (!m_file->open()) {
            m_file.reset();
            return refuse(503, QStringLiteral("The upload cannot be received now; try again."));
        }
        ++inFlight;
        m_spoolUser = userId;
        const QUrl url(QString::fromLatin1(target));
        req.path = url.path(QUrl::FullyDecoded);
        req.query = QUrlQuery(url.query(QUrl::FullyEncoded));
        req.peer = m_socket->peerAddress().toString();
        // The HTTP layer never sees this request, so a client waiting to be asked for the body
        // is asked here.
        if (req.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        m_request = std::move(req);
        m_header.clear();
        m_state = State::Spool;
        m_bodyLeft = length;
        m_timer.start(m_server.m_limits.bodyTimeoutMs);
    }

    void spool(const QByteArray &data)
    {
        if (data.isEmpty())
            return;
        if (m_file->write(data) != data.size()) {
            endSpool();
            return refuse(507, QStringLiteral("The upload could not be kept: the server's disk "
                                              "is full."));
        }
        m_bodyLeft -= data.size();
        if (m_bodyLeft > 0)
            return;
        m_timer.stop();
        // The whole body: handled from the file, mapped rather than read into memory.
        HttpResponse resp;
        uchar *mapped = m_file->flush() ? m_file->map(0, m_file->size()) : nullptr;
        if (!mapped) {
            resp = HttpResponse::error(500, QStringLiteral("The upload could not be read back."));
        } else {
            m_request.body =
                QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), m_file->size());
            resp = m_server.m_spooled(m_request);
            m_request.body.clear();
            m_file->unmap(mapped);
        }
        endSpool();
        answer(resp);
    }

    void endSpool()
    {
        if (m_spoolUser != 0 && --m_server.m_uploadsInFlight[m_spoolUser] <= 0)
            m_server.m_uploadsInFlight.remove(m_spoolUser);
        m_spoolUser = 0;
        m_file.reset();
    }

    void written()
    {
        if (m_state == State::Refused) {
            if (m_socket->bytesToWrite() == 0 && !m_halfClosed) {
                // The answer is out; no more is sent, what still comes in is dropped.
                ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
                m_halfClosed = true;
            }
            return;
        }
        if (m_state == State::Idle) // a long answer being written is not idleness
            m_timer.start(m_server.m_limits.idleTimeoutMs);
    }

    void timedOut()
    {
        if (m_state == State::Header)
            return refuse(408, QStringLiteral("The request header took too long."));
        if (m_state == State::Body || m_state == State::Spool) {
            endSpool();
            return refuse(408, QStringLiteral("The request body took too long."));
        }
        m_socket->abort();
    }

    GuardedTcpServer &m_server;
    QTcpSocket *m_socket;
    QString m_address;
    bool m_counted = true;
    bool m_served = false;   // a whole request header came in
    QElapsedTimer m_waiting; // since the connection, its current header began, or its refusal
    QTimer m_timer;
    State m_state = State::Idle;
    QByteArray m_header;
    qint64 m_bodyLeft = 0;
    qint64 m_discarded = 0;
    bool m_halfClosed = false;
    // A file body on its way: the request it belongs to, where it is kept, whose it is.
    HttpRequest m_request;
    std::unique_ptr<QTemporaryFile> m_file;
    qint64 m_spoolUser = 0;
};

GuardedTcpServer::GuardedTcpServer(Auth &auth, const Router &router, ServerLimits limits,
                                   QObject *parent)
    : QTcpServer(parent), m_auth(auth), m_router(router), m_limits(limits)
{}

GuardedTcpServer::~GuardedTcpServer()
{
    for (ConnectionWatch *w : std::as_const(m_watches))
        w->detach();
    m_watches.clear();
}

void GuardedTcpServer::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    const QString address = socket->peerAddress().toString();
    if (m_perAddress.value(address) < m_limits.maxConnectionsPerAddress &&
        m_open >= m_limits.maxConnections)
        evictOneWithoutRequest();
    if (m_open >= m_limits.maxConnections ||
        m_perAddress.value(address) >= m_limits.maxConnectionsPerAddress) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(rawAnswer(503, QStringLiteral("Too many connections; try again shortly.")));
        socket->disconnectFromHost();
        return;
    }
    // An answer goes out in several writes (status, headers, body); without this the last
    // piece waits for the client's delayed acknowledgement of the first, up to 40 ms a request.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    new ConnectionWatch(*this, socket, address);
    addPendingConnection(socket);
}

// When every place is taken, the connection that has waited longest without sending a whole
// header (or lingers longest after a refusal) makes room: a caller who trickles (or never sends) a
// header from many addresses cannot keep out one who asks at once, and a connection that has been
// served (signed in, between requests) or is sending a body is never closed for a newcomer.
void GuardedTcpServer::evictOneWithoutRequest()
{
    ConnectionWatch *oldest = nullptr;
    for (ConnectionWatch *w : std::as_const(m_watches)) {
        if (w->mayGiveWay() && (!oldest || w->waitingMs() > oldest->waitingMs()))
            oldest = w;
    }
    if (oldest)
        oldest->evict();
}

} // namespace korvane::server
