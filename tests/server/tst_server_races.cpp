// Two server processes on one database, with requests that race each other on purpose: a
// request that meets another writer is answered as if it had come second (a refusal naming
// the clash, or the first request's answer), never with a server fault.
#include "server_process.h"

#include <QDate>
#include <QNetworkReply>
#include <QSet>
#include <QTest>

using namespace korvane::test;

namespace {
qint64 idOf(const ApiReply &r)
{
    return r.object().value("id").toInteger();
}
} // namespace

class TstServerRaces : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void overlappingMatchesInOppositeOrders();
    void oneDepositReferenceSentTenTimesAtOnce();

private:
    struct Sent {
        int status = 0;
        QJsonObject body;
    };
    // Sends every (server, path, body) at once and waits for all the answers.
    QList<Sent> postAtOnce(const QList<std::tuple<int, QString, QJsonObject>> &requests);
    qint64 newReceipt();
    qint64 newDeposit();

    std::vector<std::unique_ptr<ServerProcess>> m_servers;
    std::unique_ptr<ApiClient> m_api;
    QByteArray m_auth;
    qint64 m_student = 0;
    qint64 m_bank = 0;
    QString m_today;
};

void TstServerRaces::initTestCase()
{
    std::shared_ptr<TestDatabase> database;
    if (TestDatabase::wanted()) {
        QString error;
        database = TestDatabase::create(&error);
        QVERIFY2(database, qPrintable(error));
    }
    for (int i = 0; i < 2; ++i) {
        auto s = std::make_unique<ServerProcess>();
        if (database)
            s->shareDatabase(database);
        // On SQLite both open the same file in the shared data folder.
        if (i > 0)
            s->shareDataDir(*m_servers.front());
        QVERIFY2(s->start(i == 0 ? QStringList{"--demo", "--demo-accounts-only"} : QStringList{}),
                 s->output().constData());
        m_servers.push_back(std::move(s));
    }
    m_api = std::make_unique<ApiClient>(m_servers[0]->baseUrl());
    m_auth = "Bearer " + m_api->login("bursar", ServerProcess::defaultDemoPassword())
                             .value("access")
                             .toString()
                             .toLatin1();
    m_student = idOf(m_api->post(
        "/api/students/", QJsonObject{{"surname", "Dube"}, {"name", "Rudo"}, {"grade", "3"}}));
    m_bank = idOf(m_api->post("/api/banks/", QJsonObject{{"name", "Bank A"}}));
    QVERIFY(m_student > 0 && m_bank > 0);
    m_today = QDate::currentDate().toString(Qt::ISODate);
}

QList<TstServerRaces::Sent>
TstServerRaces::postAtOnce(const QList<std::tuple<int, QString, QJsonObject>> &requests)
{
    QNetworkAccessManager nam;
    QList<QNetworkReply *> replies;
    for (const auto &[server, path, body] : requests) {
        QNetworkRequest req(QUrl(m_servers[size_t(server)]->baseUrl().toString() + path));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        req.setRawHeader("Authorization", m_auth);
        req.setTransferTimeout(60000);
        replies << nam.post(req, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    QList<Sent> out;
    if (!QTest::qWaitFor(
            [&] {
                return std::all_of(replies.begin(), replies.end(),
                                   [](QNetworkReply *r) { return r->isFinished(); });
            },
            90000))
        return out;
    for (QNetworkReply *r : replies) {
        out.append({r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                    QJsonDocument::fromJson(r->readAll()).object()});
        r->deleteLater();
    }
    return out;
}

qint64 TstServerRaces::newReceipt()
{
    return idOf(m_api->post("/api/receipts/", QJsonObject{{"student", m_student},
                                                          {"amount", 5},
                                                          {"payment_method", "cash"},
                                                          {"date_paid", m_today}}));
}

qint64 TstServerRaces::newDeposit()
{
    return idOf(m_api->post(
        "/api/bank-deposits/",
        QJsonObject{{"bank", m_bank}, {"amount", "100.00"}, {"deposit_date", m_today}}));
}

// Each deposit lists the same receipts, one in ascending and one in descending order, on
// different processes: taken row by row in the order given, each would hold half the rows
// the other waits for.
void TstServerRaces::overlappingMatchesInOppositeOrders()
{
    for (int round = 0; round < 5; ++round) {
        QJsonArray up, down;
        for (int i = 0; i < 16; ++i) {
            const qint64 id = newReceipt();
            QVERIFY(id > 0);
            up.append(id);
            down.prepend(id);
        }
        const qint64 a = newDeposit(), b = newDeposit();
        QVERIFY(a > 0 && b > 0);
        const QList<Sent> answers =
            postAtOnce({{0, QStringLiteral("/api/bank-deposits/%1/match-receipts/").arg(a),
                         QJsonObject{{"receipt_ids", up}}},
                        {1, QStringLiteral("/api/bank-deposits/%1/match-receipts/").arg(b),
                         QJsonObject{{"receipt_ids", down}}}});
        QCOMPARE(answers.size(), 2);
        QList<int> codes{answers[0].status, answers[1].status};
        std::sort(codes.begin(), codes.end());
        QVERIFY2(codes == (QList<int>{200, 409}),
                 qPrintable(QStringLiteral("round %1: %2 %3 / %4 %5")
                                .arg(round)
                                .arg(answers[0].status)
                                .arg(answers[0].body.value("detail").toString())
                                .arg(answers[1].status)
                                .arg(answers[1].body.value("detail").toString())));
        // All or nothing: the winner holds all sixteen, the loser none.
        QList<qint64> held;
        for (const qint64 d : {a, b})
            held << m_api->get(QStringLiteral("/api/bank-deposits/%1/receipts/").arg(d))
                        .array()
                        .size();
        std::sort(held.begin(), held.end());
        QCOMPARE(held, (QList<qint64>{0, 16}));
    }
}

// A deposit sent again and again at once (a client retrying on a bad line): one deposit, and
// every copy answered with it.
void TstServerRaces::oneDepositReferenceSentTenTimesAtOnce()
{
    const qint64 before = m_api->get("/api/bank-deposits/").array().size();
    for (int round = 0; round < 5; ++round) {
        const QJsonObject body{{"bank", m_bank},
                               {"amount", "75.00"},
                               {"deposit_date", m_today},
                               {"client_ref", QStringLiteral("dep-race-%1").arg(round)}};
        QList<std::tuple<int, QString, QJsonObject>> copies;
        for (int i = 0; i < 10; ++i)
            copies.append({i % 2, QStringLiteral("/api/bank-deposits/"), body});
        const QList<Sent> answers = postAtOnce(copies);
        QCOMPARE(answers.size(), 10);
        QSet<qint64> ids;
        int created = 0;
        for (const Sent &s : answers) {
            QVERIFY2(s.status == 201 || s.status == 200,
                     qPrintable(QStringLiteral("round %1: %2 %3")
                                    .arg(round)
                                    .arg(s.status)
                                    .arg(s.body.value("detail").toString())));
            created += s.status == 201;
            ids.insert(s.body.value("id").toInteger());
        }
        QCOMPARE(created, 1);
        QCOMPARE(ids.size(), 1);
    }
    QCOMPARE(m_api->get("/api/bank-deposits/").array().size(), before + 5);
}

QTEST_GUILESS_MAIN(TstServerRaces)
#include "tst_server_races.moc"
