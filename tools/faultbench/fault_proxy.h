#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>

class QTcpSocket;

namespace korvane {

// A loopback HTTP proxy that injects faults between the client and the server. Each request is
// read whole, then by a seeded random choice (with `faultPercent` chance of any fault) passed,
// delayed, reset before forwarding, forwarded with its answer dropped (the server has acted),
// answered 500 or 503, or answered 401 once. One request per connection: the upstream request
// asks for Connection: close and the client connection closes after the answer.
class FaultProxy : public QObject {
    Q_OBJECT
public:
    enum class Fate { Pass, Delay, Reset, DropAnswer, Error500, Error503, Unauthorized };

    FaultProxy(quint16 upstreamPort, int faultPercent, quint32 seed, QObject *parent = nullptr);

    bool listen();
    // From now on every request whose target starts with `prefix` reaches the server and has
    // its answer dropped, whatever the random choice; an empty prefix ends it.
    void dropAnswersTo(const QByteArray &prefix) { m_dropPrefix = prefix; }
    quint16 port() const { return m_server.serverPort(); }

    // The next POST to `path` is held unanswered and `held` carries its body; release() then
    // forwards it (its answer dropped: the client is gone) or drops it unsent. Nothing else is
    // held meanwhile.
    void holdNext(const QByteArray &path);
    void release(bool forwardToServer);
    void cancelHold();

    int requests() const { return m_requests; }
    int afterCommitDrops() const { return m_drops; }
    int faults() const { return m_faults; }

signals:
    void held(QByteArray body);

private:
    struct Exchange;
    void accept();
    void onClientData(QTcpSocket *client);
    Fate choose(const QByteArray &target);
    void forward(QTcpSocket *client, QByteArray request, bool dropAnswer);
    void answer(QTcpSocket *client, int status, const char *reason);

    QTcpServer m_server;
    quint16 m_upstream;
    int m_faultPercent;
    QRandomGenerator m_random;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QByteArray m_dropPrefix;
    QByteArray m_holdPath;
    QPointer<QTcpSocket> m_heldClient;
    QByteArray m_heldRequest;
    bool m_last401 = false;
    int m_requests = 0;
    int m_drops = 0;
    int m_faults = 0;
};

} // namespace korvane
