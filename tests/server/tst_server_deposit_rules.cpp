// Deposits and the cashbook over real HTTP: a receipt goes on a slip of its own bank dated no
// earlier than the payment, and a balance after an entry follows changes to earlier entries.
#include "server_process.h"

#include <QDate>
#include <QNetworkReply>
#include <QSet>
#include <QTest>

using namespace korvane::test;

// The tests share one server and its books. Each matching row makes its own receipt and deposit,
// and the balance test measures from whatever balance it finds, so what other tests leave behind
// does not matter.
class TstServerDepositRules : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void matching_data();
    void matching();
    void racingDepositsMatchAReceiptOnce();
    void balanceAfterFollowsEarlierChanges();

private:
    // Kept apart from m_api because the racing test builds its requests by hand and has to set the
    // Authorization header itself.
    QString m_token;
    ServerProcess m_server;
    std::unique_ptr<ApiClient> m_api;
    qint64 m_student = 0;
    // Bank ids by name, so the data rows can speak of banks before any id is known.
    QHash<QString, qint64> m_banks;
};

void TstServerDepositRules::initTestCase()
{
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    m_api = std::make_unique<ApiClient>(m_server.baseUrl());
    m_token =
        m_api->login("bursar", ServerProcess::defaultDemoPassword()).value("access").toString();
    QVERIFY(!m_token.isEmpty());
    m_student = m_api
                    ->post("/api/students/",
                           QJsonObject{{"surname", "Sibanda"}, {"name", "Nia"}, {"grade", "5"}})
                    .object()
                    .value("id")
                    .toInteger();
    for (const QString name : {"Bank A", "Bank B"})
        m_banks[name] = m_api->post("/api/banks/", QJsonObject{{"name", name}})
                            .object()
                            .value("id")
                            .toInteger();
    // value() gives 0 for a name that is not there, and a refused creation also leaves 0.
    QVERIFY(m_student > 0 && m_banks.value("Bank B") > 0);
}

// Days are counted back from today, so a larger number is an earlier date. A match is refused when
// the receipt was paid fewer days ago than the slip, as in 0 against 5, and equal numbers are
// allowed.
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
    // The dates here are in order, 2 days ago against 1, so the bank is the only ground for
    // refusal.
    QTest::newRow("another bank") << "Bank A" << 2 << "Bank B" << 1 << 409 << "not Bank B";
    QTest::newRow("paid after the slip")
        << "Bank A" << 0 << "Bank A" << 700 << 409 << "after the deposit";
    // Cash is free of the bank rule but not of the date rule.
    QTest::newRow("cash paid after the slip")
        << "" << 0 << "Bank B" << 5 << 409 << "after the deposit";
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
    // The same amount as the deposit below, so a refusal cannot come from the sums.
    QJsonObject receipt{{"student", m_student},
                        {"amount", 40},
                        {"date_paid", today.addDays(-paidDaysAgo).toString(Qt::ISODate)}};
    // An empty bank in the row means cash, which is sent with neither bank nor reference.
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
    const qint64 deposit =
        m_api
            ->post(
                "/api/bank-deposits/",
                QJsonObject{{"bank", m_banks.value(depositBank)},
                            {"amount", "40.00"},
                            {"deposit_date", today.addDays(-depositDaysAgo).toString(Qt::ISODate)}})
            .object()
            .value("id")
            .toInteger();
    // The receipt and the deposit are each valid alone; only bringing them together is under test.
    const ApiReply r =
        m_api->post(QStringLiteral("/api/bank-deposits/%1/match-receipts/").arg(deposit),
                    QJsonObject{{"receipt_ids", QJsonArray{made.object().value("id")}}});
    QVERIFY2(r.status == code, r.body.constData());
    // A refusal must name both the receipt and the ground, and must leave the deposit empty: an
    // error after a half-done match would fail here.
    if (code != 200) {
        const QString detail = r.object().value("detail").toString();
        QVERIFY2(detail.contains(number) && detail.contains(named), qPrintable(detail));
        QCOMPARE(m_api->get(QStringLiteral("/api/bank-deposits/%1/receipts/").arg(deposit))
                     .array()
                     .size(),
                 0);
    }
}

// Two deposits asking for the same receipts at once, on connections of their own: one takes
// them all, the other is refused naming a receipt and keeps none.
void TstServerDepositRules::racingDepositsMatchAReceiptOnce()
{
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // Which request gets in first differs from run to run, so the race is repeated, each round
    // with fresh receipts and deposits.
    for (int round = 0; round < 5; ++round) {
        QJsonArray ids;
        QStringList numbers;
        // Four receipts of 25 make up the 100.00 of either deposit. Using several is what lets a
        // match that was split between the two show up.
        for (int i = 0; i < 4; ++i) {
            const ApiReply r = m_api->post("/api/receipts/", QJsonObject{{"student", m_student},
                                                                         {"amount", 25},
                                                                         {"payment_method", "cash"},
                                                                         {"date_paid", today}});
            QVERIFY2(r.status == 201, r.body.constData());
            ids.append(r.object().value("id"));
            numbers << r.object().value("receipt_number").toString();
        }
        QList<qint64> deposits;
        for (int i = 0; i < 2; ++i)
            deposits << m_api
                            ->post("/api/bank-deposits/",
                                   QJsonObject{{"bank", m_banks.value("Bank A")},
                                               {"amount", "100.00"},
                                               {"deposit_date", today}})
                            .object()
                            .value("id")
                            .toInteger();
        // Both requests are on the wire before either answer is read.
        QNetworkAccessManager nam;
        QList<QNetworkReply *> replies;
        // The client's post() returns with the answer in hand, so it could not have two requests
        // under way. nam.post() returns at once, which is why the address and headers are put
        // together here.
        for (const qint64 d : deposits) {
            QNetworkRequest req(
                m_api->url(QStringLiteral("/api/bank-deposits/%1/match-receipts/").arg(d)));
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            req.setRawHeader("Authorization", "Bearer " + m_token.toLatin1());
            replies << nam.post(req, QJsonDocument(QJsonObject{{"receipt_ids", ids}}).toJson());
        }
        // The waiting also runs the event loop, without which neither request would move on. It
        // gives up after 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(replies[0]->isFinished() && replies[1]->isFinished(), 20000);
        QList<int> codes;
        QString refusal;
        for (QNetworkReply *r : replies) {
            codes << r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Only the refusal's body is needed, for the receipt number it must mention.
            if (codes.last() == 409)
                refusal = QJsonDocument::fromJson(r->readAll()).object().value("detail").toString();
            r->deleteLater();
        }
        // Either deposit may win, so the codes are sorted before comparing. Two 200s would mean
        // the receipts were matched twice.
        std::sort(codes.begin(), codes.end());
        QCOMPARE(codes, (QList<int>{200, 409}));
        bool named = false;
        // The refusal may name any one of the four, as which receipt it met first is not laid
        // down.
        for (const QString &n : numbers)
            named |= refusal.contains(n);
        QVERIFY2(named, qPrintable(refusal));
        // Every receipt sits on exactly one deposit, and the loser holds nothing.
        QSet<qint64> onDeposits;
        QList<qint64> counts;
        for (const qint64 d : deposits) {
            const QJsonArray matched =
                m_api->get(QStringLiteral("/api/bank-deposits/%1/receipts/").arg(d)).array();
            counts << matched.size();
            for (const QJsonValue &v : matched)
                onDeposits.insert(v.toObject().value("id").toInteger());
            // The count shown on the deposit must agree with the list of its receipts, for the
            // loser as well as the winner.
            const QJsonObject dep =
                m_api->get(QStringLiteral("/api/bank-deposits/%1/").arg(d)).object();
            QCOMPARE(dep.value("matched_receipts_count").toInteger(), qint64(matched.size()));
        }
        std::sort(counts.begin(), counts.end());
        // All or nothing: a split such as 2 and 2 would fail here even though no receipt was on
        // two deposits.
        QCOMPARE(counts, (QList<qint64>{0, 4}));
        // A set drops repeats, so four ids means four different receipts.
        QCOMPARE(onDeposits.size(), 4);
    }
}

void TstServerDepositRules::balanceAfterFollowsEarlierChanges()
{
    // Dated after everything else the books hold, and within the year ahead they accept.
    auto entry = [&](const char *type, int amount, int daysAhead) {
        const QString date = QDate::currentDate().addDays(daysAhead).toString(Qt::ISODate);
        // Gives the id of the new entry, or 0 if it was refused.
        return m_api
            ->post("/api/cashbook/", QJsonObject{{"transaction_type", type},
                                                 {"amount", amount},
                                                 {"date", date},
                                                 {"category", "Other"},
                                                 {"description", "x"}})
            .object()
            .value("id")
            .toInteger();
    };
    // One entry a day, so their order is fixed by date alone: +100, then -30, then +5.
    const qint64 first = entry("INCOME", 100, 300);
    const qint64 second = entry("EXPENSE", 30, 301);
    const qint64 third = entry("INCOME", 5, 302);
    auto balanceAfter = [&](qint64 id) {
        return m_api->get(QStringLiteral("/api/cashbook/transactions/%1/").arg(id))
            .object()
            .value("balance_after")
            .toString();
    };
    // The three entries come to 100 - 30 + 5 = 75, so taking 75 from the last balance leaves the
    // one before them. The later checks are all relative to this.
    const double base = balanceAfter(third).toDouble() - 75; // whatever came before these
    QCOMPARE(balanceAfter(second).toDouble(), base + 70);
    // Raising the first entry from 100 to 150 must lift both later balances by 50: 70 becomes 120
    // and 75 becomes 125.
    QCOMPARE(m_api
                 ->patch(QStringLiteral("/api/cashbook/transactions/%1/").arg(first),
                         QJsonObject{{"amount", 150}})
                 .status,
             200);
    QCOMPARE(balanceAfter(second).toDouble(), base + 120);
    QCOMPARE(balanceAfter(third).toDouble(), base + 125);
    // Removing the expense of 30 gives its money back to the entry after it: 125 + 30 = 155.
    QCOMPARE(m_api->del(QStringLiteral("/api/cashbook/transactions/%1/").arg(second)).status, 204);
    QCOMPARE(balanceAfter(third).toDouble(), base + 155);
    // An entry dated earlier, made later, counts before them.
    entry("EXPENSE", 50, 299);
    // Made last but dated a day before the first entry, it lowers the third balance by its 50: 155
    // - 50 = 105.
    QCOMPARE(balanceAfter(third).toDouble(), base + 105);
}

QTEST_GUILESS_MAIN(TstServerDepositRules)
#include "tst_server_deposit_rules.moc"
