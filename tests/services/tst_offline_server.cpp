// The offline machinery against the real korvane-server, with the network between them cut,
// restored, and made to lose answers after the server has acted on a request.

#include "core/log.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "offline_client.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "server/server_process.h"
#include "store/box/local_store_service.h"
#include "store/cashbook_client.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "support/fake_connectivity_monitor.h"
#include "support/test_env.h"

#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

// A loopback link to the server that the test can cut (connections refused), restore (on the
// same port), or make lose the server's next answers: the request reaches the server, which
// acts on it, and the client's connection is then dropped instead of getting the answer.
class CuttableLink : public QObject {
public:
    // Listening on port 0 lets the system pick a free port. It is remembered because restore()
    // must come back on the same one: the client keeps the address it was given.
    explicit CuttableLink(quint16 upstream) : m_upstream(upstream)
    {
        connect(&m_listener, &QTcpServer::newConnection, this, &CuttableLink::accept);
        m_listener.listen(QHostAddress::LocalHost, 0);
        m_port = m_listener.serverPort();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

    // Closing the listener refuses new connections but leaves accepted ones open, so those are
    // aborted as well. Otherwise a kept-alive connection would still reach the server.
    void cut()
    {
        m_listener.close();
        // abort() emits disconnected at once, and the handler removes the pair from m_pairs, so
        // the loop works from a copy.
        const auto pairs = m_pairs;
        for (QTcpSocket *client : pairs.keys())
            client->abort();
    }
    // Returns false when the port cannot be taken again, so callers check it.
    bool restore() { return m_listener.listen(QHostAddress::LocalHost, m_port); }
    // Sets the number of answers to lose, replacing what was left. One is used up for each arrival
    // of data from the server, which suits answers that are dropped at their first bytes.
    void loseAnswers(int count) { m_loseAnswers = count; }
    int answersLost() const { return m_lost; }

private:
    void accept()
    {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied.
        while (QTcpSocket *client = m_listener.nextPendingConnection()) {
            auto *server = new QTcpSocket(this);
            // By default the listener owns the socket and would delete it in its own destructor,
            // when m_pairs is already gone but the handlers are still connected. As a child of the
            // link it is deleted later, after those connections are cut.
            client->setParent(this);
            m_pairs.insert(client, server);
            // These turn null when a socket is deleted, so a handler that runs late can tell that
            // its partner has gone.
            QPointer<QTcpSocket> c(client), s(server);
            server->connectToHost(QHostAddress::LocalHost, m_upstream);
            connect(client, &QTcpSocket::readyRead, this, [c, s] {
                if (c && s)
                    s->write(c->readAll());
            });
            // Sends on what is already buffered when the upstream connection opens, since no
            // further readyRead need come for it.
            connect(server, &QTcpSocket::connected, this, [c, s] {
                if (c && s && c->bytesAvailable())
                    s->write(c->readAll());
            });
            connect(server, &QTcpSocket::readyRead, this, [this, c, s] {
                if (!c || !s)
                    return;
                // Data here means that the server has handled the request, so dropping the
                // connection now loses the answer and not the work.
                const QByteArray answer = s->readAll();
                if (m_loseAnswers > 0) {
                    --m_loseAnswers;
                    ++m_lost;
                    // Aborting the client runs drop at once, inside this call. Both sockets still
                    // exist for the next line because drop deletes them with deleteLater.
                    c->abort();
                    s->abort();
                    return;
                }
                c->write(answer);
            });
            // Closes both ends when either goes. It can run several times for one pair, which
            // changes nothing: removing a missing key has no effect and a second deleteLater does
            // not delete twice.
            auto drop = [this, c, s] {
                if (c) {
                    m_pairs.remove(c);
                    c->disconnectFromHost();
                    c->deleteLater();
                }
                if (s) {
                    s->disconnectFromHost();
                    s->deleteLater();
                }
            };
            connect(client, &QTcpSocket::disconnected, this, drop);
            connect(server, &QTcpSocket::disconnected, this, drop);
            connect(client, &QTcpSocket::errorOccurred, this, drop);
        }
    }

    QTcpServer m_listener;
    quint16 m_upstream;
    quint16 m_port = 0;
    int m_loseAnswers = 0;
    int m_lost = 0;
    // Maps the client's socket to the one towards the server, from accept until drop.
    QHash<QTcpSocket *, QTcpSocket *> m_pairs;
};

using Client = OfflineClient;

} // namespace

// The tests share one server process and one student, but each makes its own link and client.
// Receipts stay on the server between tests, so every test uses its own references to keep the
// counts apart.
class TestOfflineServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void offlinePaymentsReachServerOnce();
    void lostAnswersAreNotCountedTwice();
    void flushThroughLostAnswers();

private:
    int serverReceiptCount(const QString &reference);
    QJsonObject payment(const QString &reference, const char *amount) const;

    std::unique_ptr<ServerProcess> m_server;
    // Talks to the server directly and not through a link, so receipts can be counted while a link
    // is cut or losing answers.
    std::unique_ptr<ApiClient> m_admin;
    qint64 m_studentId = 0;
};

void TestOfflineServer::initTestCase()
{
    m_server = std::make_unique<ServerProcess>();
    // A server that does not start or has no demo school is a fault, not a reason to pass.
    QVERIFY2(m_server->start(), m_server->output().constData());
    m_admin = std::make_unique<ApiClient>(m_server->baseUrl());
    m_admin->login(QStringLiteral("admin"), ServerProcess::defaultDemoPassword());
    const ApiReply students = m_admin->get(QStringLiteral("/api/students/"));
    QVERIFY2(students.status == 200 && !students.array().isEmpty(),
             "the demo school has no students to pay for");
    // All test payments are made for this student, so it must be known before the first test runs.
    m_studentId = students.array().first().toObject().value("id").toInteger();
}

void TestOfflineServer::cleanupTestCase()
{
    m_admin.reset();
    if (m_server)
        m_server->stop();
}

// The amount is passed as decimal text, which keeps "7.25" exact and lets a test put in a value
// the server refuses.
QJsonObject TestOfflineServer::payment(const QString &reference, const char *amount) const
{
    return QJsonObject{{"student", m_studentId},
                       {"amount", QLatin1String(amount)},
                       {"payment_method", "cash"},
                       {"reference", reference}};
}

// Asks the server afresh at each call. A receipt may carry the reference in either field and
// counts once even if both match, so a result of 2 means a real duplicate.
int TestOfflineServer::serverReceiptCount(const QString &reference)
{
    int n = 0;
    for (const QJsonValue &v : m_admin->get(QStringLiteral("/api/receipts/")).array()) {
        const QJsonObject r = v.toObject();
        if (r.value("reference").toString() == reference ||
            r.value("bank_reference").toString() == reference)
            ++n;
    }
    return n;
}

void TestOfflineServer::offlinePaymentsReachServerOnce()
{
    CuttableLink link(m_server->port());
    // Declared after the link, so the client is gone before the link it talks through.
    Client c(link.url());
    QVERIFY(QCoro::waitFor(c.api->login("clerk", ServerProcess::defaultDemoPassword())).ok());
    QCoro::waitFor(c.connectivity->init());
    QCoro::waitFor(c.sync->startAutoSync());

    // The network goes: the first payment finds the server unreachable, the second is taken
    // while the program knows it is offline.
    link.cut();
    // The call still succeeds: when the server cannot be reached the receipt is kept locally,
    // marked offline_created, and the service is switched to offline.
    auto first = QCoro::waitFor(c.api->createReceipt(payment("cut-1", "15.00")));
    QVERIFY(first.ok());
    QVERIFY(first->value("offline_created").toBool());
    QVERIFY(!c.connectivity->isOnline());
    auto second = QCoro::waitFor(c.api->createReceipt(payment("cut-2", "7.25")));
    QVERIFY(second.ok());
    QCOMPARE(c.store->getUnsyncedCount().value, 2);
    // A sync while offline does nothing.
    QCoro::waitFor(c.sync->syncAll());
    QCOMPARE(c.log.last(), QStringLiteral("📵 Offline mode - sync postponed"));

    // The network comes back: the reconnection sync creates both, once.
    QVERIFY(link.restore());
    // Clears the log, so the success line awaited below can come only from the sync after the
    // reconnection.
    c.log.clear();
    // Reports no network and then Ethernet, so the service sees a change from offline to online,
    // which is what starts the sync. No sync is called by hand here.
    c.monitor.change({ConnectionKind::None});
    c.monitor.change({ConnectionKind::Ethernet});
    QTRY_VERIFY_WITH_TIMEOUT(c.log.contains("✅ All data synced successfully"), 10000);
    QCOMPARE(serverReceiptCount("cut-1"), 1);
    QCOMPARE(serverReceiptCount("cut-2"), 1);
    const QList<QJsonObject> box = c.store->getReceipts().value;
    // Still two records: the sync updated the local receipts in place instead of adding the
    // server's copies beside them.
    QCOMPARE(box.size(), 2);
    for (const QJsonObject &r : box) {
        QVERIFY(r.value("id").isDouble());
        QVERIFY(r.value("synced").toBool());
    }
    // Another full sync sends nothing more.
    QCoro::waitFor(c.sync->syncAll());
    QCOMPARE(serverReceiptCount("cut-1"), 1);
}

void TestOfflineServer::lostAnswersAreNotCountedTwice()
{
    CuttableLink link(m_server->port());
    Client c(link.url());
    // Logging in comes before any answer is lost, or the login's own answer would use up part of
    // the count.
    QVERIFY(QCoro::waitFor(c.api->login("clerk", ServerProcess::defaultDemoPassword())).ok());
    // The server takes the payment but its answer never arrives, nor that of Qt's own resend.
    link.loseAnswers(2);
    auto kept = QCoro::waitFor(c.api->createReceipt(payment("lost-1", "30.00")));
    QVERIFY(kept.ok());
    QVERIFY(kept->value("offline_created").toBool());
    // Both attempts reached the server and yet it holds one receipt, so it recognised the second
    // by its reference.
    QCOMPARE(link.answersLost(), 2);
    QCOMPARE(serverReceiptCount("lost-1"), 1);

    // The background sync sends it again under the same reference and gets the first receipt.
    c.connectivity->setOnline(true);
    QCoro::waitFor(c.sync->syncAll());
    QCOMPARE(serverReceiptCount("lost-1"), 1);
    const QList<QJsonObject> box = c.store->getReceipts().value;
    // The locally kept receipt has become the synced one, now with a numeric id, and no second
    // record appeared.
    QCOMPARE(box.size(), 1);
    QVERIFY(box.first().value("synced").toBool());
    QVERIFY(box.first().value("id").isDouble());
}

void TestOfflineServer::flushThroughLostAnswers()
{
    CuttableLink link(m_server->port());
    Client c(link.url());
    QVERIFY(QCoro::waitFor(c.api->login("clerk", ServerProcess::defaultDemoPassword())).ok());
    for (int i = 0; i < 3; ++i)
        QVERIFY(c.queue->queuePending(
                    QJsonObject{{"temp_id", QString("q-%1").arg(i)},
                                {"data", payment(QString("queued-%1").arg(i), "5.00")}}) > 0);
    // Replaces the amount with a negative one, which the server refuses however often it is sent.
    // It is queued last, behind the three good payments.
    QJsonObject refused = payment("queued-bad", "5.00");
    refused.insert("amount", "-1");
    c.queue->queuePending(QJsonObject{{"temp_id", "q-bad"}, {"data", refused}});

    // Two losses cover the first request and Qt's own resend, so the flush fails on its first
    // payment.
    link.loseAnswers(2);
    const auto failed = QCoro::waitFor(c.queue->flushPending());
    QVERIFY(!failed.ok);
    // A lost answer leaves it unknown whether the payment was taken, so all four items must stay
    // queued.
    QCOMPARE(c.queue->getAllItems().size(), 4);

    // With the link cut the flush fails without reaching the server, and the queue must survive
    // that too.
    link.cut();
    QVERIFY(!QCoro::waitFor(c.queue->flushPending()).ok);
    QVERIFY(link.restore());

    // The flush counts as done although one payment is refused: a refusal is an answer, unlike a
    // broken connection.
    const auto done = QCoro::waitFor(c.queue->flushPending());
    QVERIFY2(done.ok, qPrintable(done.error));
    // One receipt per reference, including the payment the server had already taken when its
    // answers were lost.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(serverReceiptCount(QString("queued-%1").arg(i)), 1);
    // The refused payment stays in the queue with the server's reason, which names the field at
    // fault, so it is not lost without notice.
    const QJsonArray left = c.queue->getAllItems();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().toObject().value("temp_id").toString(), QStringLiteral("q-bad"));
    QVERIFY(left.first().toObject().value("last_error").toString().contains("amount"));
    QCOMPARE(c.queue->refusedCount(), 1);
}

// The sockets, timers and coroutines need an event loop but no windows, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestOfflineServer)
#include "tst_offline_server.moc"
