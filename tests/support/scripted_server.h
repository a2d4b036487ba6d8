#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace korvane::test {

// One request as the server received it.
struct ScriptedRequest {
    QByteArray method;
    QString path;         // decoded path without the query, e.g. "/api/students/"
    QByteArray rawTarget; // the request target as sent, e.g. "/api/students/?page=2"
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
    QJsonValue json() const; // the body decoded; Undefined when it is not JSON
};

// How to answer one request.
struct ScriptedResponse {
    enum class Action {
        Answer, // send status, headers and body
        Close,  // close the connection without answering
        Hang,   // never answer (the connection stays open until the client gives up)
    };

    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // Content-Length is added
    int delayMs = 0;                              // wait this long before acting
    Action action = Action::Answer;

    static ScriptedResponse json(int status, const QJsonValue &body);
    static ScriptedResponse text(int status, const QByteArray &body,
                                 const QByteArray &contentType = "text/plain");
    static ScriptedResponse close(int delayMs = 0);
    static ScriptedResponse hang();
    ScriptedResponse &after(int ms)
    {
        delayMs = ms;
        return *this;
    }
};

// An HTTP/1.1 server on 127.0.0.1 (a free port) for tests. Each request is answered by the
// next queued response, else by the handler, else with 404 {"detail": "Not found"}. Every
// request is recorded. Keep-alive connections are served one request at a time.
class ScriptedServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedResponse(const ScriptedRequest &)>;

    explicit ScriptedServer(QObject *parent = nullptr);
    ~ScriptedServer() override;

    quint16 port() const;
    QUrl baseUrl() const; // http://127.0.0.1:<port>, no trailing slash

    void enqueue(ScriptedResponse response);
    void setHandler(Handler handler);

    const QList<ScriptedRequest> &requests() const { return m_requests; }
    // Requests received for this path (and method, when given).
    int count(const QString &path, const QByteArray &method = {}) const;
    void clearRequests() { m_requests.clear(); }

    // Stops listening and drops every open connection (a server that went away).
    void shutDown();

signals:
    void requestReceived(const korvane::test::ScriptedRequest &request);

private:
    struct Connection;
    void onNewConnection();
    void processBuffer(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const ScriptedResponse &response);

    QTcpServer *m_server;
    QList<ScriptedResponse> m_queue;
    Handler m_handler;
    QList<ScriptedRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QTcpSocket *, bool> m_busy; // a request is being answered on this connection
};

} // namespace korvane::test
