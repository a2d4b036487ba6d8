// Repeated creates over real HTTP: a key belongs to its user, and a repeat is answered with
// the first result only when it asks for the same thing; otherwise 422 and nothing stored.
#include "server_process.h"

#include <QTest>

using namespace korvane::test;

class TstServerReplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void replay_data();
    void replay();
    void batchWithTwoEntriesUnderOneTempId();

private:
    ApiClient &as(const QString &who) { return *m_clients[who]; }
    int count(const QString &path) { return int(as("admin").get(path).array().size()); }

    ServerProcess m_server;
    std::map<QString, std::unique_ptr<ApiClient>> m_clients;
    qint64 m_student = 0;
    qint64 m_other = 0;
};

void TstServerReplay::initTestCase()
{
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    for (const QString who : {"admin", "bursar", "clerk"}) {
        m_clients[who] = std::make_unique<ApiClient>(m_server.baseUrl());
        QVERIFY(
            m_clients[who]->login(who, ServerProcess::defaultDemoPassword()).contains("access"));
    }
    m_student = as("clerk")
                    .post("/api/students/",
                          QJsonObject{{"surname", "Ncube"}, {"name", "Ada"}, {"grade", "4"}})
                    .object()
                    .value("id")
                    .toInteger();
    m_other = as("clerk")
                  .post("/api/students/",
                        QJsonObject{{"surname", "Phiri"}, {"name", "Tom"}, {"grade", "4"}})
                  .object()
                  .value("id")
                  .toInteger();
    QVERIFY(m_student > 0 && m_other > 0);
}

void TstServerReplay::replay_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("list"); // where the records made are counted
    QTest::addColumn<QString>("firstUser");
    QTest::addColumn<QJsonObject>("first");
    QTest::addColumn<QString>("secondUser");
    QTest::addColumn<QJsonObject>("second");
    QTest::addColumn<int>("code"); // of the second request
    QTest::addColumn<int>("made"); // records the two requests made together

    // "student": -1 / -2 stand for the two fixture students.
    const QJsonObject receipt{
        {"student", -1}, {"amount", 50}, {"payment_method", "cash"}, {"client_ref", "ref-A"}};
    QJsonObject otherAmount = receipt;
    otherAmount.insert("amount", 75);
    QJsonObject otherStudent = receipt;
    otherStudent.insert("student", -2);
    QJsonObject withNotes = receipt;
    withNotes.insert("notes", "Delivered again with a note");
    QTest::newRow("receipt, same body: replayed")
        << "/api/receipts/"
        << "/api/receipts/"
        << "clerk" << receipt << "clerk" << receipt << 200 << 1;
    QTest::newRow("receipt, notes differ: still the same payment")
        << "/api/receipts/"
        << "/api/receipts/"
        << "clerk" << receipt << "clerk" << withNotes << 200 << 1;
    QTest::newRow("receipt, other amount: 422")
        << "/api/receipts/"
        << "/api/receipts/"
        << "clerk" << receipt << "clerk" << otherAmount << 422 << 1;
    QTest::newRow("receipt, other student: 422")
        << "/api/receipts/"
        << "/api/receipts/"
        << "clerk" << receipt << "clerk" << otherStudent << 422 << 1;
    QTest::newRow("receipt, another user's key is another key")
        << "/api/receipts/"
        << "/api/receipts/"
        << "clerk" << receipt << "bursar" << otherStudent << 201 << 2;

    const QJsonObject expense{
        {"amount", 20}, {"category", "Other"}, {"description", "Chalk"}, {"client_ref", "exp-A"}};
    QJsonObject otherExpense = expense;
    otherExpense.insert("amount", 21);
    QTest::newRow("expense, same body") << "/api/expenses/"
                                        << "/api/expenses/"
                                        << "bursar" << expense << "bursar" << expense << 200 << 1;
    QTest::newRow("expense, other amount: 422")
        << "/api/expenses/"
        << "/api/expenses/"
        << "bursar" << expense << "bursar" << otherExpense << 422 << 1;
    QTest::newRow("expense, another user")
        << "/api/expenses/"
        << "/api/expenses/"
        << "bursar" << expense << "admin" << otherExpense << 201 << 2;

    const QJsonObject gen{
        {"generation_mode", "INDIVIDUAL"},
        {"student_id", -1},
        {"client_ref", "gen-A"},
        // The rows bill the same student again on purpose.
        {"bill_again", true},
        {"line_items", QJsonArray{QJsonObject{{"description", "Tuition"}, {"unit_price", 100}}}}};
    QJsonObject otherGen = gen;
    otherGen.insert("student_id", -2);
    QTest::newRow("generation, same body") << "/api/invoices/generate/"
                                           << "/api/invoices/"
                                           << "bursar" << gen << "bursar" << gen << 200 << 1;
    QTest::newRow("generation, other student: 422")
        << "/api/invoices/generate/"
        << "/api/invoices/"
        << "bursar" << gen << "bursar" << otherGen << 422 << 1;
}

void TstServerReplay::replay()
{
    QFETCH(QString, path);
    QFETCH(QString, list);
    QFETCH(QString, firstUser);
    QFETCH(QJsonObject, first);
    QFETCH(QString, secondUser);
    QFETCH(QJsonObject, second);
    QFETCH(int, code);
    QFETCH(int, made);
    // Each row its own keys: the row's tag makes them unique.
    const QString suffix = QString::fromUtf8(QTest::currentDataTag());
    for (QJsonObject *o : {&first, &second}) {
        for (const char *key : {"student", "student_id"}) {
            if (o->value(key).toInteger() == -1)
                o->insert(key, m_student);
            if (o->value(key).toInteger() == -2)
                o->insert(key, m_other);
        }
        o->insert("client_ref", o->value("client_ref").toString() + suffix);
    }
    const int before = count(list);
    const ApiReply a = as(firstUser).post(path, first);
    QVERIFY2(a.status == 201, a.body.constData());
    const ApiReply b = as(secondUser).post(path, second);
    QVERIFY2(b.status == code, b.body.constData());
    if (code == 200) {
        QCOMPARE(b.header("Idempotent-Replay"), QByteArray("true"));
        QCOMPARE(b.object().value("id"), a.object().value("id"));
    }
    if (code == 422)
        QVERIFY(
            b.object().value("detail").toString().contains("already used for a different request"));
    QCOMPARE(count(list), before + made);
}

void TstServerReplay::batchWithTwoEntriesUnderOneTempId()
{
    const int before = count("/api/receipts/");
    const QJsonArray batch{
        QJsonObject{{"temp_id", "1700000000999"},
                    {"data", QJsonObject{{"student", m_student}, {"amount", 10}}}},
        QJsonObject{{"temp_id", "1700000000999"},
                    {"data", QJsonObject{{"student", m_other}, {"amount", 99}}}},
        QJsonObject{{"temp_id", "1700000000999"},
                    {"data", QJsonObject{{"student", m_student}, {"amount", 10}}}},
    };
    const ApiReply r = as("clerk").post("/api/receipts/batch/", batch);
    QCOMPARE(r.status, 200);
    const QJsonArray results = r.object().value("results").toArray();
    QCOMPARE(results[0].toObject().value("status").toString(), QStringLiteral("created"));
    QCOMPARE(results[1].toObject().value("status").toString(), QStringLiteral("refused"));
    QCOMPARE(results[1].toObject().value("code").toInt(), 422);
    QCOMPARE(results[2].toObject().value("status").toString(), QStringLiteral("already_present"));
    QCOMPARE(count("/api/receipts/"), before + 1);
    // The same temp id from another user is that user's own payment.
    const ApiReply other = as("bursar").post("/api/receipts/batch/", QJsonArray{batch[1]});
    QCOMPARE(other.object().value("created").toInt(), 1);
}

QTEST_GUILESS_MAIN(TstServerReplay)
#include "tst_server_replay.moc"
