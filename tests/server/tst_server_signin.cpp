// Signing in over real HTTP: names cannot be told apart by time, hashing does not hold up
// other callers, guessing slows down the guesser's address only, a burst of correct sign-ins
// from one address is served (past the queue: busy, never a failed password), and a refresh
// token is good once.
#include "server_process.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTest>

using namespace korvane::test;

class TstServerSignIn : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void unknownNameCostsWhatAWrongPasswordCosts();
    void hashingDoesNotHoldUpOtherCallers();
    void guessingSlowsTheGuessersAddressOnly();
    void aBurstOfCorrectSignInsFromOneAddressIsServed();
    void aFullSignInQueueIsBusyNotAFailedPassword();
    void refreshTokensRotate_data();
    void refreshTokensRotate();

private:
    qint64 signInMs(const QString &name);
    int signInFrom(const QString &address, const QString &name, const QString &password);
    struct Answer {
        int status = 0;
        QByteArray retryAfter;
        QString detail;
    };
    // `count` sign-ins with the right password, all written before any answer is read.
    static QList<Answer> signInBurst(quint16 port, const QString &address, int count);

    ServerProcess m_server;
};

void TstServerSignIn::initTestCase()
{
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
}

qint64 TstServerSignIn::signInMs(const QString &name)
{
    ApiClient api(m_server.baseUrl());
    api.get("/api/"); // the connection is made before the clock starts
    QElapsedTimer t;
    t.start();
    const ApiReply r =
        api.post("/api/token/", QJsonObject{{"username", name}, {"password", "wrong-password"}});
    const qint64 ms = t.elapsed();
    return r.status == 401 ? ms : -1;
}

void TstServerSignIn::unknownNameCostsWhatAWrongPasswordCosts()
{
    // The quickest of several interleaved tries of each: the least disturbed by the rest of the
    // machine. A busy machine can still tip one round, so up to three rounds are measured; a
    // real difference (a second hashing for unknown names) fails them all.
    QString seen;
    for (int round = 0; round < 3; ++round) {
        qint64 known = std::numeric_limits<qint64>::max(), unknown = known;
        // Few enough that the guessing delays of one address never start here.
        for (int i = 0; i < 6; ++i) {
            const qint64 k = signInMs(QStringList{"admin", "bursar", "clerk"}[i % 3]);
            const qint64 u = signInMs(QStringLiteral("nobody-%1-%2").arg(round).arg(i));
            QVERIFY(k >= 0 && u >= 0);
            known = std::min(known, k);
            unknown = std::min(unknown, u);
        }
        const double ratio = double(unknown) / double(std::max<qint64>(1, known));
        if (ratio > 0.8 && ratio < 1.2)
            return;
        seen += QStringLiteral(" [known name %1 ms, unknown name %2 ms]").arg(known).arg(unknown);
    }
    QFAIL(qPrintable(QStringLiteral("unknown names take another time:") + seen));
}

void TstServerSignIn::hashingDoesNotHoldUpOtherCallers()
{
    ApiClient reader(m_server.baseUrl());
    reader.login("clerk", ServerProcess::defaultDemoPassword());
    QNetworkAccessManager nam;
    QList<QNetworkReply *> signIns;
    for (int i = 0; i < 4; ++i) {
        QNetworkRequest req(reader.url("/api/token/"));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        signIns.append(
            nam.post(req, QJsonDocument(QJsonObject{{"username", QStringLiteral("ghost%1").arg(i)},
                                                    {"password", "x"}})
                              .toJson()));
    }
    QTest::qWait(5); // the four are on their way before the read
    QElapsedTimer t;
    t.start();
    QCOMPARE(reader.get("/api/students/").status, 200);
    const qint64 readMs = t.elapsed();
    const int doneBefore = int(std::count_if(signIns.begin(), signIns.end(),
                                             [](QNetworkReply *r) { return r->isFinished(); }));
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(signIns.begin(), signIns.end(),
                                         [](QNetworkReply *r) { return r->isFinished(); }),
                             20000);
    const qint64 allMs = t.elapsed();
    for (QNetworkReply *r : signIns) {
        QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
        r->deleteLater();
    }
    // The read was not queued behind four hashings.
    QVERIFY2(doneBefore < 4 && readMs < allMs,
             qPrintable(QStringLiteral("read %1 ms, sign-ins %2 ms, %3 done first")
                            .arg(readMs)
                            .arg(allMs)
                            .arg(doneBefore)));
}

namespace {
// The whole answer is in: its header and Content-Length bytes of body.
bool wholeAnswer(const QByteArray &answer)
{
    const qsizetype end = answer.indexOf("\r\n\r\n");
    const qsizetype at = answer.toLower().indexOf("content-length:");
    return end > 0 && at > 0 && at < end &&
           answer.size() - end - 4 >=
               answer.mid(at + 15, answer.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
}
} // namespace

int TstServerSignIn::signInFrom(const QString &address, const QString &name,
                                const QString &password)
{
    QTcpSocket s;
    s.bind(QHostAddress(address));
    s.connectToHost(QHostAddress::LocalHost, m_server.port());
    if (!s.waitForConnected(5000))
        return -1;
    const QByteArray body = QJsonDocument(QJsonObject{{"username", name}, {"password", password}})
                                .toJson(QJsonDocument::Compact);
    s.write("POST /api/token/ HTTP/1.1\r\nHost: x\r\nContent-Type: "
            "application/json\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    QByteArray answer;
    while (!wholeAnswer(answer) && s.waitForReadyRead(10000))
        answer += s.readAll();
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

void TstServerSignIn::guessingSlowsTheGuessersAddressOnly()
{
    const QString guesser = QStringLiteral("127.0.0.2");
    for (int i = 0; i < 10; ++i)
        QCOMPARE(signInFrom(guesser, "admin", "guess"), 401);
    // The guesser now waits, even with the right password...
    QCOMPARE(signInFrom(guesser, "admin", ServerProcess::defaultDemoPassword()), 429);
    // ...but admin at their own machine does not.
    QCOMPARE(signInFrom(QStringLiteral("127.0.0.1"), "admin", ServerProcess::defaultDemoPassword()),
             200);
    QCOMPARE(signInFrom(QStringLiteral("127.0.0.3"), "admin", ServerProcess::defaultDemoPassword()),
             200);
}

QList<TstServerSignIn::Answer> TstServerSignIn::signInBurst(quint16 port, const QString &address,
                                                            int count)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(QHostAddress(address));
        s->connectToHost(QHostAddress::LocalHost, port);
        if (!s->waitForConnected(5000))
            return {};
        sockets.push_back(std::move(s));
    }
    const QStringList names{"admin", "bursar", "clerk"};
    for (int i = 0; i < count; ++i) {
        const QByteArray body =
            QJsonDocument(QJsonObject{{"username", names[i % 3]},
                                      {"password", ServerProcess::defaultDemoPassword()}})
                .toJson(QJsonDocument::Compact);
        sockets[size_t(i)]->write("POST /api/token/ HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                  "application/json\r\nContent-Length: " +
                                  QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
        sockets[size_t(i)]->flush();
    }
    QList<QByteArray> raw(count);
    const bool done = QTest::qWaitFor(
        [&] {
            bool all = true;
            for (int i = 0; i < count; ++i) {
                raw[i] += sockets[size_t(i)]->readAll();
                all &= wholeAnswer(raw[i]);
            }
            return all;
        },
        60000);
    QList<Answer> out;
    if (!done)
        return out;
    for (const QByteArray &r : raw) {
        Answer a;
        a.status = r.startsWith("HTTP/1.1 ") ? r.mid(9, 3).toInt() : 0;
        const qsizetype end = r.indexOf("\r\n\r\n");
        for (const QByteArray &line : r.left(end).split('\n')) {
            if (line.toLower().startsWith("retry-after:"))
                a.retryAfter = line.mid(12).trimmed();
        }
        a.detail = QJsonDocument::fromJson(r.mid(end + 4)).object().value("detail").toString();
        out.append(a);
    }
    return out;
}

// Six staff behind one router sign in at once (and a couple more): every one is served.
void TstServerSignIn::aBurstOfCorrectSignInsFromOneAddressIsServed()
{
    const QList<Answer> answers = signInBurst(m_server.port(), QStringLiteral("127.0.0.4"), 8);
    QCOMPARE(answers.size(), 8);
    for (const Answer &a : answers)
        QVERIFY2(a.status == 200, qPrintable(QStringLiteral("%1 %2").arg(a.status).arg(a.detail)));
}

// Past what the server queues, a caller is told to come back shortly; nothing blames the
// password and nothing counts as a failure.
void TstServerSignIn::aFullSignInQueueIsBusyNotAFailedPassword()
{
    ServerProcess server;
    QVERIFY2(
        server.start({"--demo", "--demo-accounts-only", "--max-connections-per-address", "40"}),
        server.output().constData());
    const QList<Answer> answers = signInBurst(server.port(), QStringLiteral("127.0.0.5"), 24);
    QCOMPARE(answers.size(), 24);
    int served = 0, busy = 0;
    for (const Answer &a : answers) {
        QVERIFY2(a.status == 200 || a.status == 503,
                 qPrintable(QStringLiteral("%1 %2").arg(a.status).arg(a.detail)));
        served += a.status == 200;
        if (a.status == 503) {
            ++busy;
            QVERIFY(a.retryAfter.toInt() > 0);
            QVERIFY2(!a.detail.contains("failed", Qt::CaseInsensitive) &&
                         !a.detail.contains("password", Qt::CaseInsensitive),
                     qPrintable(a.detail));
        }
    }
    QVERIFY2(served >= 16 && busy > 0,
             qPrintable(QStringLiteral("%1 served, %2 busy").arg(served).arg(busy)));
    const QList<Answer> after = signInBurst(server.port(), QStringLiteral("127.0.0.5"), 1);
    QCOMPARE(after.value(0).status, 200);
}

void TstServerSignIn::refreshTokensRotate_data()
{
    QTest::addColumn<QList<int>>(
        "uses"); // which token (0 = from sign-in, n = from the n-th refresh) each refresh sends
    QTest::addColumn<QList<int>>("codes");
    QTest::newRow("each new token works once") << QList<int>{0, 1, 2} << QList<int>{200, 200, 200};
    QTest::newRow("reusing a token ends the session")
        << QList<int>{0, 1, 0, 2} << QList<int>{200, 200, 401, 401};
    QTest::newRow("the very next reuse is caught")
        << QList<int>{0, 0, 1} << QList<int>{200, 401, 401};
}

void TstServerSignIn::refreshTokensRotate()
{
    QFETCH(QList<int>, uses);
    QFETCH(QList<int>, codes);
    ApiClient api(m_server.baseUrl());
    QStringList tokens{
        api.login("bursar", ServerProcess::defaultDemoPassword()).value("refresh").toString()};
    QVERIFY(!tokens.first().isEmpty());
    for (int i = 0; i < uses.size(); ++i) {
        api.setToken({});
        const ApiReply r =
            api.post("/api/token/refresh/", QJsonObject{{"refresh", tokens.value(uses[i])}});
        QVERIFY2(r.status == codes[i], r.body.constData());
        if (r.status == 200) {
            tokens.append(r.object().value("refresh").toString());
            api.setToken(r.object().value("access").toString());
            QCOMPARE(api.get("/api/students/").status, 200);
        }
    }
}

QTEST_GUILESS_MAIN(TstServerSignIn)
#include "tst_server_signin.moc"
