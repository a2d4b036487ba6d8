/*
 * Sits between a client and a server on the local machine and spoils a chosen share of the
 * requests. A connection carries one request: `accept` gives it a buffer, `onClientData` collects
 * until the request is whole, and `choose` decides whether it is forwarded, delayed, cut off or
 * answered with an error. Separately, one POST can be held back by `holdNext` and later let go by
 * `release`. The counters and the random generator are shared by all connections, so the order in
 * which requests arrive affects which faults they get.
 */
#include "fault_proxy.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <utility>

namespace korvane {

namespace {

// Length of a complete request at the start of `buffer`, or -1 while it is incomplete.
qsizetype completeRequest(const QByteArray &buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return -1;
    // Stays 0 without a Content-Length header, so the message then ends with its headers.
    // `forward` measures the server's answers with this function too.
    qsizetype length = 0;
    for (const QByteArray &line : buffer.left(end).split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith("content-length:"))
            length = l.mid(15).trimmed().toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n". Headers ending at 60 with a length of 10 make 74, and
    // bytes beyond that are not counted.
    const qsizetype total = end + 4 + length;
    return buffer.size() >= total ? total : -1;
}

// The request with its connection header replaced by Connection: close.
QByteArray closingRequest(const QByteArray &request)
{
    // Expects a complete request, so the blank line is known to be there. Asking the server to
    // close gives `forward` a clear end to each exchange.
    const qsizetype end = request.indexOf("\r\n\r\n");
    QList<QByteArray> lines = request.left(end).split('\n');
    QByteArray head;
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.toLower().startsWith("connection:") || line.toLower().startsWith("keep-alive:"))
            continue;
        head += line + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    return head + request.mid(end + 4);
}

} // namespace

FaultProxy::FaultProxy(quint16 upstreamPort, int faultPercent, quint32 seed, QObject *parent)
    : QObject(parent), m_upstream(upstreamPort), m_faultPercent(faultPercent), m_random(seed)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FaultProxy::accept);
}

bool FaultProxy::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void FaultProxy::accept()
{
    // One signal can stand for several waiting connections, so the loop takes them all.
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        client->setParent(this);
        m_buffers.insert(client, {});
        connect(client, &QTcpSocket::readyRead, this, [this, client] { onClientData(client); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            m_buffers.remove(client);
            client->deleteLater();
        });
    }
}

// The order of the checks counts. Token requests return before `m_last401` is touched, so the flag
// survives the refresh between a 401 and its repeat. A target under `m_dropPrefix` loses its
// answer whatever the percentage.
FaultProxy::Fate FaultProxy::choose(const QByteArray &target)
{
    // Sign-in and token renewal pass: the faults are about the work, not about the session.
    if (target.startsWith("/api/token/"))
        return Fate::Pass;
    if (!m_dropPrefix.isEmpty() && target.startsWith(m_dropPrefix))
        return Fate::DropAnswer;
    // The draw is 0 to 99: at 30 percent, 0 to 29 go on to a fault and 30 to 99 pass.
    if (int(m_random.bounded(100)) >= m_faultPercent) {
        m_last401 = false;
        return Fate::Pass;
    }
    static const Fate faults[] = {Fate::Delay,    Fate::Reset,    Fate::DropAnswer,
                                  Fate::Error500, Fate::Error503, Fate::Unauthorized};
    Fate fate = faults[m_random.bounded(int(std::size(faults)))];
    // 401 once: the repeat after the client's token refresh is not refused again.
    if (fate == Fate::Unauthorized && m_last401)
        fate = Fate::Pass;
    // A 401 turned into a pass clears the flag, so a later request may be refused again.
    m_last401 = fate == Fate::Unauthorized;
    return fate;
}

void FaultProxy::onClientData(QTcpSocket *client)
{
    if (!m_buffers.contains(client))
        return;
    QByteArray &buffer = m_buffers[client];
    buffer += client->readAll();
    const qsizetype length = completeRequest(buffer);
    if (length < 0)
        return;
    // Copied out because `buffer` refers into the map, and the entry is removed on the next line.
    const QByteArray request = buffer.left(length);
    m_buffers.remove(client); // one request per connection
    disconnect(client, &QTcpSocket::readyRead, this, nullptr);
    ++m_requests;
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QByteArray target = requestLine.value(1);
    // Matches the whole target, query included, and only for a POST. The path is cleared, so a
    // single request is held, and it skips `choose` and the fault count.
    if (!m_holdPath.isEmpty() && requestLine.value(0) == "POST" && target == m_holdPath) {
        m_holdPath.clear();
        m_heldClient = client;
        m_heldRequest = request;
        emit held(request.mid(request.indexOf("\r\n\r\n") + 4));
        return;
    }
    const Fate fate = choose(target);
    if (fate != Fate::Pass)
        ++m_faults;
    switch (fate) {
    case Fate::Pass:
        forward(client, request, false);
        break;
    case Fate::Delay: {
        // The client may hang up during the 50 to 449 ms of delay; the guarded pointer then reads
        // null and nothing is forwarded.
        QPointer<QTcpSocket> c(client);
        QTimer::singleShot(50 + int(m_random.bounded(400)), this, [this, c, request] {
            if (c)
                forward(c, request, false);
        });
        break;
    }
    // The server never sees this request, whereas with DropAnswer it carries the request out and
    // only the answer is lost.
    case Fate::Reset:
        client->abort();
        break;
    case Fate::DropAnswer:
        forward(client, request, true);
        break;
    case Fate::Error500:
        answer(client, 500, "Internal Server Error");
        break;
    case Fate::Error503:
        answer(client, 503, "Service Unavailable");
        break;
    case Fate::Unauthorized:
        answer(client, 401, "Unauthorized");
        break;
    }
}

void FaultProxy::holdNext(const QByteArray &path)
{
    m_holdPath = path;
}

// Affects only a hold still to come. A request already held stays until `release`.
void FaultProxy::cancelHold()
{
    m_holdPath.clear();
}

void FaultProxy::release(bool forwardToServer)
{
    // The held state is cleared first, so a second call finds nothing to do.
    const QByteArray request = std::exchange(m_heldRequest, {});
    QTcpSocket *client = m_heldClient;
    m_heldClient.clear();
    if (request.isEmpty())
        return;
    // Either way the client gets no answer; the flag decides whether the server receives the
    // request. It is sent even if the client has already gone.
    if (forwardToServer)
        forward(client, request, true);
    else if (client)
        client->abort();
}

void FaultProxy::answer(QTcpSocket *client, int status, const char *reason)
{
    const QByteArray body = R"({"detail":"Injected fault"})";
    client->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Unlike `abort`, this lets the bytes just written go out before closing.
    client->disconnectFromHost();
}

void FaultProxy::forward(QTcpSocket *client, QByteArray request, bool dropAnswer)
{
    auto *upstream = new QTcpSocket(this);
    QPointer<QTcpSocket> c(client);
    // Shared because the handlers run after this function has returned.
    auto buffer = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    // The answer is relayed whole once it is complete (or the server closed), then the client
    // connection closes; an answer to drop is read whole first, so the server has acted.
    auto finish = [this, upstream, c, dropAnswer, buffer, done] {
        // A complete answer, a disconnect and an error all lead here, and the `abort` below can
        // signal a disconnect again. Only the first call acts.
        if (*done)
            return;
        *done = true;
        if (c) {
            // A drop is counted only if the server sent something. With no answer at all, the
            // client is cut off uncounted.
            if (dropAnswer && !buffer->isEmpty()) {
                ++m_drops;
                c->abort();
            } else if (buffer->isEmpty()) {
                c->abort();
            } else {
                c->write(*buffer);
                c->disconnectFromHost();
            }
        }
        upstream->abort();
        upstream->deleteLater();
    };
    connect(upstream, &QTcpSocket::connected, this,
            [upstream, request] { upstream->write(closingRequest(request)); });
    connect(upstream, &QTcpSocket::readyRead, this, [upstream, buffer, finish] {
        *buffer += upstream->readAll();
        if (completeRequest(*buffer) >= 0)
            finish();
    });
    connect(upstream, &QTcpSocket::disconnected, this, finish);
    connect(upstream, &QTcpSocket::errorOccurred, this, finish);
    upstream->connectToHost(QHostAddress::LocalHost, m_upstream);
}

} // namespace korvane
