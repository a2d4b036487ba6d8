// Deposits and the cashbook over real HTTP: a receipt goes on a slip of its own bank dated no
// earlier than the payment, and a balance after an entry follows changes to earlier entries.
#include "server_process.h"

#include <QDate>
#include <QTest>

using namespace korvane::test;

class TstServerDepositRules : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void matching_data();
    void matching();
    void balanceAfterFollowsEarlierChanges();

private:
    ServerProcess m_server;
    std::unique_ptr<ApiClient> m_api;
    qint64 m_student = 0;
    QHash<QString, qint64> m_banks;
};

void TstServerDepositRules::initTestCase()
{
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    m_api = std::make_unique<ApiClient>(m_server.baseUrl());
    QVERIFY(m_api->login("bursar", ServerProcess::defaultDemoPassword()).contains("access"));
    m_student = m_api->post("/api/students/", QJsonObject{{"surname", "Sibanda"}, {"name", "Nia"}, {"grade", "5"}})
                    .object().value("id").toInteger();
    for (const QString name : {"Bank A", "Bank B"})
        m_banks[name] = m_api->post("/api/banks/", QJsonObject{{"name", name}}).object().value("id").toInteger();
    QVERIFY(m_student > 0 && m_banks.value("Bank B") > 0);
}

void TstServerDepositRules::matching_data()
{
    QTest::addColumn<QString>("receiptBank"); // empty: cash
    QTest::addColumn<int>("paidDaysAgo");
    QTest::addColumn<QString>("depositBank");
    QTest::addColumn<int>("depositDaysAgo");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("named"); // in the refusal

    QTest::newRow("same bank, paid before the slip") << "Bank A" << 3 << "Bank A" << 1 << 200 << "";
    QTest::newRow("same bank, same day") << "Bank A" << 0 << "Bank A" << 0 << 200 << "";
    QTest::newRow("cash banked anywhere") << "" << 2 << "Bank B" << 1 << 200 << "";
    QTest::newRow("another bank") << "Bank A" << 2 << "Bank B" << 1 << 409 << "not Bank B";
    QTest::newRow("paid after the slip") << "Bank A" << 0 << "Bank A" << 700 << 409 << "after the deposit";
    QTest::newRow("cash paid after the slip") << "" << 0 << "Bank B" << 5 << 409 << "after the deposit";
}

void TstServerDepositRules::matching()
{
    QFETCH(QString, receiptBank);
    QFETCH(int, paidDaysAgo);
    QFETCH(QString, depositBank);
    QFETCH(int, depositDaysAgo);
    QFETCH(int, code);
    QFETCH(QString, named);
    const QDate today = QDate::currentDate();
    QJsonObject receipt{{"student", m_student}, {"amount", 40},
                        {"date_paid", today.addDays(-paidDaysAgo).toString(Qt::ISODate)}};
    if (receiptBank.isEmpty()) {
        receipt.insert("payment_method", "cash");
    } else {
        receipt.insert("payment_method", "bank_transfer");
        receipt.insert("bank", QString::number(m_banks.value(receiptBank)));
        receipt.insert("bank_reference", "T-1");
    }
    const ApiReply made = m_api->post("/api/receipts/", receipt);
    QVERIFY2(made.status == 201, made.body.constData());
    const QString number = made.object().value("receipt_number").toString();
    const qint64 deposit = m_api->post("/api/bank-deposits/",
        QJsonObject{{"bank", m_banks.value(depositBank)}, {"amount", "40.00"},
                    {"deposit_date", today.addDays(-depositDaysAgo).toString(Qt::ISODate)}}).object().value("id").toInteger();
    const ApiReply r = m_api->post(QStringLiteral("/api/bank-deposits/%1/match-receipts/").arg(deposit),
                                   QJsonObject{{"receipt_ids", QJsonArray{made.object().value("id")}}});
    QVERIFY2(r.status == code, r.body.constData());
    if (code != 200) {
        const QString detail = r.object().value("detail").toString();
        QVERIFY2(detail.contains(number) && detail.contains(named), qPrintable(detail));
        QCOMPARE(m_api->get(QStringLiteral("/api/bank-deposits/%1/receipts/").arg(deposit)).array().size(), 0);
    }
}

void TstServerDepositRules::balanceAfterFollowsEarlierChanges()
{
    auto entry = [&](const char *type, int amount, const char *date) {
        return m_api->post("/api/cashbook/", QJsonObject{{"transaction_type", type}, {"amount", amount}, {"date", date},
                                                         {"category", "Other"}, {"description", "x"}})
            .object().value("id").toInteger();
    };
    const qint64 first = entry("INCOME", 100, "2030-01-01");
    const qint64 second = entry("EXPENSE", 30, "2030-01-02");
    const qint64 third = entry("INCOME", 5, "2030-01-03");
    auto balanceAfter = [&](qint64 id) {
        return m_api->get(QStringLiteral("/api/cashbook/transactions/%1/").arg(id)).object().value("balance_after").toString();
    };
    const double base = balanceAfter(third).toDouble() - 75; // whatever came before these
    QCOMPARE(balanceAfter(second).toDouble(), base + 70);
    QCOMPARE(m_api->patch(QStringLiteral("/api/cashbook/transactions/%1/").arg(first), QJsonObject{{"amount", 150}}).status, 200);
    QCOMPARE(balanceAfter(second).toDouble(), base + 120);
    QCOMPARE(balanceAfter(third).toDouble(), base + 125);
    QCOMPARE(m_api->del(QStringLiteral("/api/cashbook/transactions/%1/").arg(second)).status, 204);
    QCOMPARE(balanceAfter(third).toDouble(), base + 155);
    // An entry dated earlier, made later, counts before them.
    entry("EXPENSE", 50, "2029-12-31");
    QCOMPARE(balanceAfter(third).toDouble(), base + 105);
}

QTEST_GUILESS_MAIN(TstServerDepositRules)
#include "tst_server_deposit_rules.moc"
