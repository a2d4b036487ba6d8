/*
 * A small HTTP server for tests, run by the test's own event loop on a loopback port. Incoming
 * bytes gather in m_buffers until processBuffer() finds a whole request, records it and picks the
 * answer: first from the queue, then from the handler, else a 404. respond() then writes the
 * answer, drops the connection or leaves it hanging. m_busy keeps each connection to one request
 * at a time. A client on the same thread must wait with an event loop running, or nothing gets
 * answered.
 */
#include "scripted_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace korvane::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    // Codes without an entry, 413 for example, still get a complete status line; clients go by the
    // number.
    default:
        return "Status";
    }
}

} // namespace

// The brackets let a bare value be parsed as well: 5 becomes [5]. An empty body gives no element
// and "1,2" gives two, so both come back as Undefined, as does broken JSON.
QJsonValue ScriptedRequest::json() const
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &err);
    if (err.error != QJsonParseError::NoError || doc.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().first();
}

ScriptedResponse ScriptedResponse::json(int status, const QJsonValue &body)
{
    ScriptedResponse r;
    r.status = status;
    // QJsonDocument holds only an object or an array. A bare value is therefore written as a
    // one-element array and its brackets are cut off: [true] becomes true. Undefined leaves the
    // body empty.
    if (body.isObject())
        r.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        r.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    else if (!body.isUndefined())
        r.body = QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return r;
}

ScriptedResponse ScriptedResponse::text(int status, const QByteArray &body,
                                        const QByteArray &contentType)
{
    ScriptedResponse r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    return r;
}

ScriptedResponse ScriptedResponse::close(int delayMs)
{
    ScriptedResponse r;
    r.action = Action::Close;
    r.delayMs = delayMs;
    return r;
}

ScriptedResponse ScriptedResponse::hang()
{
    ScriptedResponse r;
    r.action = Action::Hang;
    return r;
}

ScriptedServer::ScriptedServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    // Port 0 lets the system choose a free port, so test programs running side by side do not
    // clash; port() tells which one it was.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedServer::onNewConnection);
}

ScriptedServer::~ScriptedServer() = default;

quint16 ScriptedServer::port() const
{
    return m_server->serverPort();
}

QUrl ScriptedServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void ScriptedServer::enqueue(ScriptedResponse response)
{
    m_queue.append(std::move(response));
}

void ScriptedServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

int ScriptedServer::count(const QString &path, const QByteArray &method) const
{
    int n = 0;
    for (const ScriptedRequest &r : m_requests) {
        if (r.path == path && (method.isEmpty() || r.method == method))
            ++n;
    }
    return n;
}

void ScriptedServer::shutDown()
{
    m_server->close();
    // The loop needs this separate list: abort() triggers the disconnected handler, which removes
    // the socket from m_buffers.
    const auto sockets = m_buffers.keys();
    for (QTcpSocket *s : sockets)
        s->abort();
}

void ScriptedServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        m_buffers.insert(socket, {});
        m_busy.insert(socket, false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() {
            m_buffers[socket] += socket->readAll();
            processBuffer(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            m_buffers.remove(socket);
            m_busy.remove(socket);
            // Not a plain delete, because the socket is still in the middle of emitting this
            // signal.
            socket->deleteLater();
        });
    }
}

void ScriptedServer::processBuffer(QTcpSocket *socket)
{
    // While an answer is pending, new bytes just wait in the buffer; respond() calls again once it
    // is done.
    if (m_busy.value(socket) || !m_buffers.contains(socket))
        return;
    QByteArray &buffer = m_buffers[socket];
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    ScriptedRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.rawTarget = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(),
                                   line.mid(colon + 1).trimmed());
    }
    // A request without this header is taken to have no body. The name is found in any spelling
    // because names are stored in lower case.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return; // the body is still on its way
    request.body = buffer.mid(headerEnd + 4, length);
    // Removes this request only; the start of a following one stays in the buffer.
    buffer.remove(0, headerEnd + 4 + length);

    const QUrl url(QString::fromLatin1("http://localhost" + request.rawTarget));
    request.path = url.path();
    request.query = QUrlQuery(url);
    m_requests.append(request);
    // Sent before the answer is chosen, so a directly connected slot can still enqueue one for
    // this very request.
    emit requestReceived(request);

    ScriptedResponse response;
    if (!m_queue.isEmpty())
        response = m_queue.takeFirst();
    else if (m_handler)
        response = m_handler(request);
    else
        response = ScriptedResponse::json(
            404, QJsonObject{{QStringLiteral("detail"), QStringLiteral("Not found")}});

    m_busy[socket] = true;
    if (response.delayMs > 0) {
        // The client may hang up during the delay; the guard then becomes null and no answer is
        // written.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(response.delayMs, this, [this, guard, response]() {
            if (guard)
                respond(guard, response);
        });
    } else {
        respond(socket, response);
    }
}

void ScriptedServer::respond(QTcpSocket *socket, const ScriptedResponse &response)
{
    switch (response.action) {
    case ScriptedResponse::Action::Hang:
        return; // stays busy: later requests on this connection are never read
    case ScriptedResponse::Action::Close:
        // The disconnected handler drops the socket's entries, so m_busy must not be written
        // afterwards.
        socket->abort();
        return;
    case ScriptedResponse::Action::Answer:
        break;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    // Computed from the body, so a client on a kept-alive connection knows where the answer ends.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    out += response.body;
    socket->write(out);
    m_busy[socket] = false;
    processBuffer(socket); // a request that arrived meanwhile
}

} // namespace korvane::test
