// The server under careless and hostile callers, over raw loopback sockets: bodies refused
// from their header, callers refused before their body is read, time-outs, connection caps,
// strict input, and a log that cannot be given forged lines.
#include "server_process.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

using namespace korvane::test;

namespace {

// What one exchange brought back: the raw bytes for failure messages, and the status parsed from
// them. No test here expects 0, so a silent server or an unreadable reply fails the comparison.
struct Raw {
    int status = 0; // 0: closed or silent without an answer
    QByteArray answer;
};

// Sends `bytes` and reads until the server closes or `waitMs` passes.
Raw exchange(QTcpSocket &s, const QByteArray &bytes, int waitMs = 5000)
{
    // Empty `bytes` skips the write and just listens. No event loop runs here, so the blocking
    // waits do the sending too; whatever is still buffered after this wait goes out while waiting
    // for the reply.
    if (!bytes.isEmpty()) {
        s.write(bytes);
        s.waitForBytesWritten(5000);
    }
    Raw r;
    // One deadline covers the whole reply, however many pieces it arrives in.
    QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired() && s.state() == QAbstractSocket::ConnectedState) {
        // The deadline can run out between the loop test and this call. The floor of 1 keeps the
        // argument positive, since Qt takes -1 as waiting without limit.
        s.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        r.answer += s.readAll();
        if (r.answer.contains("\r\n\r\n")) {
            // The search runs on a lower-cased copy, so any spelling of the header name is found;
            // lower-casing keeps the length, so the offset also fits the original. The 15 below is
            // the length of "content-length:", so "Content-Length: 42" leaves " 42", trimmed to
            // 42.
            const qsizetype lengthAt = r.answer.toLower().indexOf("content-length:");
            const qsizetype bodyAt = r.answer.indexOf("\r\n\r\n") + 4;
            if (lengthAt >= 0) {
                const qint64 length =
                    r.answer.mid(lengthAt + 15, r.answer.indexOf("\r\n", lengthAt) - lengthAt - 15)
                        .trimmed()
                        .toLongLong();
                // Stopping at the announced length keeps a connection left open from costing the
                // full `waitMs`. A reply without the header is read until the close or the
                // deadline.
                if (r.answer.size() - bodyAt >= length)
                    break;
            }
        }
    }
    // If the server answered and closed while the request was still being written, the loop never
    // ran and the answer is picked up here.
    r.answer += s.readAll();
    // The prefix is nine characters, so in "HTTP/1.1 413 ..." the three digits start at index 9.
    if (r.answer.startsWith("HTTP/1.1 "))
        r.status = r.answer.mid(9, 3).toInt();
    return r;
}

} // namespace

class TstServerLimits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedFromTheHeader_data();
    void refusedFromTheHeader();
    void strictInput_data();
    void strictInput();
    void slowHeaderIsCutAndIdleConnectionClosed();
    void connectionsFromOneAddressAreCapped();
    void slowHeadersFromManyAddressesMakeRoom();
    void logLinesCannotBeForged();

private:
    QTcpSocket *connectTo();
    ServerProcess m_server;
    QByteArray m_token;
};

void TstServerLimits::initTestCase()
{
    m_server.setQuiet(false);
    // The tests below are tuned to these values: the 408 must arrive within 4 s, the silent
    // connection must close within 6 s, and six held connections must fill the cap. Change them
    // together.
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only", "--header-timeout", "1",
                             "--idle-timeout", "1.5", "--max-connections-per-address", "6"}),
             m_server.output().constData());
    ApiClient api(m_server.baseUrl());
    m_token = api.login("clerk", ServerProcess::defaultDemoPassword())
                  .value("access")
                  .toString()
                  .toLatin1();
    QVERIFY(!m_token.isEmpty());
}

QTcpSocket *TstServerLimits::connectTo()
{
    // The test object is the parent, so a socket is still freed when a failed check returns before
    // `deleteLater`.
    auto *s = new QTcpSocket(this);
    s->connectToHost(QStringLiteral("127.0.0.1"), m_server.port());
    s->waitForConnected(5000);
    return s;
}

void TstServerLimits::refusedFromTheHeader_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("bodyBytesSent"); // of the announced body, before reading the answer
    QTest::addColumn<int>("status");

    // Sends about 1 MB of the announced 100 MB, so an answer proves the server did not wait for
    // the rest.
    QTest::newRow("100 MB announced, no token: 413 at once")
        << QByteArray("POST /api/students/ HTTP/1.1\r\nHost: x\r\nContent-Type: "
                      "application/json\r\nContent-Length: 100000000\r\n\r\n")
        << 1024 * 1024 << 413;
    // 500,000 bytes is under the size limit, so the missing token has to be the reason for the
    // refusal.
    QTest::newRow("a form's worth, no token: 401 before the body")
        << QByteArray("POST /api/students/ HTTP/1.1\r\nHost: x\r\nContent-Type: "
                      "application/json\r\nContent-Length: 500000\r\n\r\n")
        << 0 << 401;
    QTest::newRow("a forged token: 401 before the body")
        << QByteArray("POST /api/receipts/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
                      "abc.def.ghi\r\nContent-Length: 500000\r\n\r\n")
        << 0 << 401;
    // 4 MiB of the announced 50 MiB is already on its way when the refusal comes; the client must
    // still be able to read the 413.
    QTest::newRow("50 MB upload with a token: 413, not a reset")
        << QByteArray("POST /api/uploads/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
                      "TOKEN\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: "
                      "52428800\r\n\r\n")
        << 4 * 1024 * 1024 << 413;
    QTest::newRow("2 MB of JSON where 1 MiB is the limit")
        << QByteArray("POST /api/receipts/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
                      "TOKEN\r\nContent-Length: 2000000\r\n\r\n")
        << 0 << 413;
    // 1,000,000 is below 1 MiB (1,048,576), so the limit in the row above would let it pass. The
    // sign-in therefore needs a smaller limit of its own.
    QTest::newRow("a megabyte to the sign-in, which needs no token: 413 at once")
        << QByteArray("POST /api/token/ HTTP/1.1\r\nHost: x\r\nContent-Type: "
                      "application/json\r\nContent-Length: 1000000\r\n\r\n")
        << 0 << 413;
    // A chunked request announces no length, so there is no size to judge from the header.
    QTest::newRow("chunked body: 411")
        << QByteArray("POST /api/receipts/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
                      "TOKEN\r\nTransfer-Encoding: chunked\r\n\r\n")
        << 0 << 411;
    QTest::newRow("NUL in the path: 400")
        << QByteArray(
               "GET /api/students/1%00/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer TOKEN\r\n\r\n")
        << 0 << 400;
    QTest::newRow("line feed in the path: 400")
        << QByteArray("GET /api/students/%0AFORGED/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
                      "TOKEN\r\n\r\n")
        << 0 << 400;
}

void TstServerLimits::refusedFromTheHeader()
{
    QFETCH(QByteArray, head);
    QFETCH(int, bodyBytesSent);
    QFETCH(int, status);
    // The rows carry the word TOKEN in place of the real token; rows without it go out unchanged.
    head.replace("TOKEN", m_token);
    QTcpSocket *s = connectTo();
    QElapsedTimer clock;
    clock.start();
    const Raw r = exchange(*s, head + QByteArray(bodyBytesSent, 'x'));
    QVERIFY2(r.status == status, r.answer.left(300).constData());
    // The bound sits below the 5 s default of `exchange`, so a server that waits for the missing
    // body fails here.
    QVERIFY2(clock.elapsed() < 4000, "answered without waiting for the body");
    QVERIFY(r.answer.contains("\"detail\""));
    s->deleteLater();
}

void TstServerLimits::strictInput_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    QTest::newRow("duplicate keys")
        << QByteArray("POST") << "/api/receipts/"
        << QByteArray(R"({"student": 1, "amount": 5, "amount": 5000})") << 400;
    QTest::newRow("duplicate keys, nested")
        << QByteArray("POST") << "/api/students/"
        << QByteArray(R"({"surname": "A", "name": "B", "x": {"k": 1, "k": 2}})") << 400;
    QTest::newRow("same key in two objects is fine")
        << QByteArray("POST") << "/api/students/"
        << QByteArray(
               R"({"surname": "A", "name": "B", "grade": "1", "x": {"k": 1}, "y": {"k": 1}})")
        << 201;
    QTest::newRow("an hour of 25")
        << QByteArray("POST") << "/api/receipts/"
        << QByteArray(R"({"student": 1, "amount": 5, "date_paid": "2025-03-01T25:00:00Z"})") << 400;
    QTest::newRow("the 30th of February")
        << QByteArray("POST") << "/api/expenses/"
        << QByteArray(R"({"amount": 5, "date": "2025-02-30"})") << 400;
    QTest::newRow("a 49,999-character search")
        << QByteArray("GET") << "/api/students/?search=" + QString(49999, u'a') << QByteArray()
        << 400;
    QTest::newRow("a NUL in a search")
        << QByteArray("GET") << "/api/students/?search=%00" << QByteArray() << 400;
    QTest::newRow("a line break in a key")
        << QByteArray("GET") << "/api/students/?sea%0Arch=a" << QByteArray() << 400;
    QTest::newRow("a reasonable search")
        << QByteArray("GET") << "/api/students/?search=" + QString(100, u'a') << QByteArray()
        << 200;
}

void TstServerLimits::strictInput()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    ApiClient api(m_server.baseUrl());
    api.login("bursar", ServerProcess::defaultDemoPassword());
    const ApiReply r = api.send(method, path, body, {{"Content-Type", "application/json"}});
    QVERIFY2(r.status == status, r.body.left(300).constData());
}

void TstServerLimits::slowHeaderIsCutAndIdleConnectionClosed()
{
    QTcpSocket *slow = connectTo();
    // Opened before the slow exchange, so its idle time is already running while the other socket
    // waits for its 408.
    QTcpSocket *idle = connectTo();
    QElapsedTimer clock;
    clock.start();
    // The blank line that ends a header is never sent, so the header time-out has to end the wait.
    // `exchange` would listen for 6 s, and the 4 s bound below tells the server's cut from that.
    const Raw r = exchange(*slow, "GET /api/students/ HTTP/1.1\r\nHost: x\r\n", 6000);
    QCOMPARE(r.status, 408);
    QVERIFY(clock.elapsed() < 4000);
    // Nothing sent at all: closed after the idle time.
    QTRY_VERIFY_WITH_TIMEOUT(
        idle->state() == QAbstractSocket::UnconnectedState ||
            (idle->waitForReadyRead(100), idle->state() == QAbstractSocket::UnconnectedState),
        6000);
    slow->deleteLater();
    idle->deleteLater();
}

void TstServerLimits::connectionsFromOneAddressAreCapped()
{
    QList<QTcpSocket *> held;
    // Six matches `--max-connections-per-address`, so the next connection is the first one over.
    // The held sockets send nothing and the idle time-out will close them, so the extra one must
    // be tried right away.
    for (int i = 0; i < 6; ++i)
        held.append(connectTo());
    QTcpSocket *extra = connectTo();
    const Raw r = exchange(*extra, "GET /api/students/ HTTP/1.1\r\nHost: x\r\n\r\n");
    QCOMPARE(r.status, 503);
    // Deleted at once rather than with `deleteLater`, so the connections are closed before the
    // retries begin. The 401 expected afterwards means the request was handled and merely lacked a
    // token, where a full server would answer 503.
    qDeleteAll(held);
    extra->deleteLater();
    // Once they are gone, a caller is served again.
    QTRY_VERIFY_WITH_TIMEOUT(ApiClient(m_server.baseUrl()).get("/api/students/").status == 401,
                             5000);
}

// Every place taken by callers who trickle a header (or send nothing) from many addresses: a
// caller who was already served keeps its connection, and a newcomer who asks at once gets in.
void TstServerLimits::slowHeadersFromManyAddressesMakeRoom()
{
    ServerProcess server;
    QVERIFY2(server.start({"--demo", "--demo-accounts-only", "--max-connections", "20",
                           "--max-connections-per-address", "4", "--header-timeout", "60"}),
             server.output().constData());
    ApiClient served(server.baseUrl());
    const QByteArray token = served.login("clerk", ServerProcess::defaultDemoPassword())
                                 .value("access")
                                 .toString()
                                 .toLatin1();
    QCOMPARE(served.get("/api/students/").status, 200);

    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 40; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + i / 4)));
        s->connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(s->waitForConnected(5000));
        if (i % 2 == 0) { // half trickle a header, half send nothing
            s->write("GET /api/students/ HTTP/1.1\r\nHo");
            s->waitForBytesWritten(1000);
        }
        slow.push_back(std::move(s));
    }
    const auto fresh = [&] {
        QTcpSocket s;
        s.bind(QHostAddress(QStringLiteral("127.0.0.60")));
        s.connectToHost(QHostAddress::LocalHost, server.port());
        if (!s.waitForConnected(5000))
            return 0;
        return exchange(s, "GET /api/students/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                               token + "\r\n\r\n")
            .status;
    };
    QCOMPARE(fresh(), 200);
    QCOMPARE(served.get("/api/students/").status, 200);
    // The room was made by closing the slow ones, oldest first.
    const auto closed = [&] {
        int n = 0;
        for (const auto &s : slow) {
            s->waitForReadyRead(1);
            n += s->state() == QAbstractSocket::UnconnectedState;
        }
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(closed() >= 21, 5000);
    QVERIFY(slow.front()->state() == QAbstractSocket::UnconnectedState);
    QVERIFY(slow.back()->state() == QAbstractSocket::ConnectedState);
}

void TstServerLimits::logLinesCannotBeForged()
{
    // Encoded and raw line breaks and a terminal escape in the path: refused, and no line of
    // the log starts with what the caller wrote after them.
    for (const QByteArray &target :
         {QByteArray("/api/a%0AFORGED%20GET%20/api/x%20200/"), QByteArray("/api/a%0D%0AFORGED/"),
          QByteArray("/api/a\x1b[2JFORGED/")}) {
        // Decoded and logged as it stands, the first target would break after "/api/a" and start a
        // new line with "FORGED GET /api/x 200/".
        QTcpSocket *s = connectTo();
        const Raw r =
            exchange(*s, "GET " + target + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                             m_token + "\r\n\r\n");
        QCOMPARE(r.status, 400);
        s->deleteLater();
    }
    ApiClient api(m_server.baseUrl());
    api.login("clerk", ServerProcess::defaultDemoPassword());
    QCOMPARE(api.get("/api/after-the-probe/").status,
             404); // logged: the log is still being written
    // The probe is requested last and the log is read only once it shows up, so an absent forged
    // line cannot be put down to output that stopped early.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.output().contains("after-the-probe"), 5000);
    const QByteArray log = m_server.output();
    // Trimming keeps a leading space or carriage return from hiding a forged line.
    for (const QByteArray &line : log.split('\n'))
        QVERIFY2(!line.trimmed().startsWith("FORGED"), line.constData());
    QVERIFY(!log.contains('\x1b'));
}

// Runs with a QCoreApplication, so no display is needed. The moc include that follows is required
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TstServerLimits)
#include "tst_server_limits.moc"
