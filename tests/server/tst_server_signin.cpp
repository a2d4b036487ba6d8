// Signing in over real HTTP: names cannot be told apart by time, hashing does not hold up
// other callers, guessing slows down the guesser's address only, and a refresh token is
// good once.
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
    void refreshTokensRotate_data();
    void refreshTokensRotate();

private:
    qint64 signInMs(const QString &name);
    int signInFrom(const QString &address, const QString &name, const QString &password);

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
    // Until the whole answer is in: its header and Content-Length bytes of body.
    while (s.waitForReadyRead(10000)) {
        answer += s.readAll();
        const qsizetype end = answer.indexOf("\r\n\r\n");
        const qsizetype at = answer.toLower().indexOf("content-length:");
        if (end > 0 && at > 0 && at < end &&
            answer.size() - end - 4 >=
                answer.mid(at + 15, answer.indexOf("\r\n", at) - at - 15).trimmed().toLongLong())
            break;
    }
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
