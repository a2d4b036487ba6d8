// Money refused at the door over real HTTP: amounts beyond 1,000,000,000.00, sums and products
// that would pass it, fractions of a cent, and a receipt type that disagrees with its lines.
// Whatever is refused leaves the ledger readable.
#include "server_process.h"

#include <QTest>

using namespace korvane::test;

// Starts one server for the whole run, logs in as the bursar and makes the student and bank that
// later requests need. A table then pairs a path and JSON body with the status expected and a
// piece of text the refusal must carry; bounds() swaps real ids for the table's -1 placeholders,
// posts the body and reads two lists back. The last test sends a mixed batch to see one entry
// refused while its neighbour is kept. Accepted rows stay on the server, so the tests share its
// growing data.
class TstServerMoneyBounds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void bounds_data();
    void bounds();
    void oversizedBatchEntryIsRefusedAlone();

private:
    ServerProcess m_server;
    std::unique_ptr<ApiClient> m_api;
    qint64 m_student = 0;
    qint64 m_bank = 0;
};

void TstServerMoneyBounds::initTestCase()
{
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    m_api = std::make_unique<ApiClient>(m_server.baseUrl());
    QVERIFY(m_api->login("bursar", ServerProcess::defaultDemoPassword()).contains("access"));
    m_student = m_api
                    ->post("/api/students/",
                           QJsonObject{{"surname", "Dube"}, {"name", "Rufaro"}, {"grade", "2"}})
                    .object()
                    .value("id")
                    .toInteger();
    m_bank = m_api->post("/api/banks/", QJsonObject{{"name", "Bank A"}})
                 .object()
                 .value("id")
                 .toInteger();
    // toInteger() gives 0 when the reply holds no id, so a student or bank that was not created
    // stops the run here rather than spoiling later rows.
    QVERIFY(m_student > 0 && m_bank > 0);
}

namespace {
// The price is a QJsonValue so that a row can send it as a number or as text; with the default
// quantity of 1 the line's product is the price itself.
QJsonObject line(const QJsonValue &unitPrice, int quantity = 1)
{
    return QJsonObject{{"description", "Fees"}, {"quantity", quantity}, {"unit_price", unitPrice}};
}
QJsonObject breakdown(const char *type, const QJsonValue &amount)
{
    return QJsonObject{{"type", type}, {"amount", amount}};
}
} // namespace

void TstServerMoneyBounds::bounds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body"); // "student" -1 and "bank" -1 stand for the fixture's
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("named"); // text the refusal must hold

    const QJsonObject r{{"student", -1}, {"payment_method", "cash"}};
    auto receipt = [&](QJsonObject extra) {
        QJsonObject o = r;
        for (auto it = extra.begin(); it != extra.end(); ++it)
            o.insert(it.key(), it.value());
        return o;
    };
    QTest::newRow("receipt of 9,999,999,999,999")
        << "/api/receipts/" << receipt({{"amount", 9999999999999.0}}) << 400 << "amount";
    QTest::newRow("receipt a cent over the cap")
        << "/api/receipts/" << receipt({{"amount", "1000000000.01"}}) << 400 << "amount";
    // The cap is inclusive: 1000000000.00 passes and one cent more, in the row above, does not.
    QTest::newRow("receipt at the cap")
        << "/api/receipts/" << receipt({{"amount", "1000000000.00"}}) << 201 << "";
    QTest::newRow("10.005 as text")
        << "/api/receipts/" << receipt({{"amount", "10.005"}}) << 400 << "amount";
    QTest::newRow("10.005 as a number")
        << "/api/receipts/" << receipt({{"amount", 10.005}}) << 400 << "amount";
    QTest::newRow("0.001") << "/api/receipts/" << receipt({{"amount", 0.001}}) << 400 << "amount";
    // 0.1 + 0.2 is 0.30000000000000004 as a double, so the check for whole cents has to forgive
    // rounding noise of that size, yet still refuse 10.000000001 further down.
    QTest::newRow("10.50 and 0.1 + 0.2 are whole cents")
        << "/api/receipts/" << receipt({{"amount", 0.1 + 0.2}}) << 201 << "";
    QTest::newRow("trailing zeros are not decimals")
        << "/api/receipts/" << receipt({{"amount", "10.500"}}) << 201 << "";
    // 10.005 and 0.005 add up to 10.01, the receipt's own amount, so a check of the sum alone
    // would pass; the refusal must point at the first line, counted from 0.
    QTest::newRow("a breakdown line in fractions")
        << "/api/receipts/"
        << receipt({{"amount", 10.01},
                    {"receipt_type", "COMBINED"},
                    {"fee_breakdown",
                     QJsonArray{breakdown("TUITION", 10.005), breakdown("GPF", 0.005)}}})
        << 400 << "fee_breakdown[0].amount";
    QTest::newRow("breakdown lines summing past the cap")
        << "/api/receipts/"
        << receipt({{"amount", 1000000000},
                    {"receipt_type", "COMBINED"},
                    {"fee_breakdown",
                     QJsonArray{breakdown("TUITION", 600000000), breakdown("GPF", 600000000)}}})
        << 400 << "fee_breakdown";
    // 20 and 10 do add up to 30, so what is refused is the LEVY line under a TUITION receipt.
    QTest::newRow("a tuition receipt holding a levy line")
        << "/api/receipts/"
        << receipt({{"amount", 30},
                    {"receipt_type", "TUITION"},
                    {"fee_breakdown", QJsonArray{breakdown("TUITION", 20), breakdown("LEVY", 10)}}})
        << 400 << "fee_breakdown";
    QTest::newRow("combined of one line is accepted")
        << "/api/receipts/"
        << receipt({{"amount", 20},
                    {"receipt_type", "COMBINED"},
                    {"fee_breakdown", QJsonArray{breakdown("TUITION", 20)}}})
        << 201 << "";
    QTest::newRow("combined without lines")
        << "/api/receipts/" << receipt({{"amount", 20}, {"receipt_type", "COMBINED"}}) << 400
        << "fee_breakdown";

    const QJsonObject gen{{"generation_mode", "INDIVIDUAL"}, {"student_id", -1}};
    auto invoice = [&](QJsonArray lines) {
        QJsonObject o = gen;
        o.insert("line_items", lines);
        return o;
    };
    // One line comes to 5e16, or 5e18 cents, and two of them to 1e19 cents, past the 9.2e18 a
    // signed 64-bit integer holds. The reply must name unit_price, so the price itself is what
    // gets refused, not a sum that may already have overflowed.
    QTest::newRow("unit price 5e12 times 10000")
        << "/api/invoices/generate/"
        << invoice({line(5e12, 10000), line(5e12, 10000), line(5e12, 10000), line(5e12, 10000)})
        << 400 << "unit_price";
    // The price is under the cap and its product with 2, 1,200,000,000, is over. This message
    // counts lines from 1, unlike the indexed field names.
    QTest::newRow("a product past the cap")
        << "/api/invoices/generate/" << invoice({line(600000000, 2)}) << 400 << "Line 1";
    QTest::newRow("lines summing past the cap")
        << "/api/invoices/generate/" << invoice({line(600000000), line(600000000)}) << 400
        << "line_items";
    QTest::newRow("a fraction of a cent in a price")
        << "/api/invoices/generate/" << invoice({line("12.345")}) << 400
        << "line_items[0].unit_price";
    // The money is small, 10,001.00, so the refusal rests on the quantity.
    QTest::newRow("quantity past its bound")
        << "/api/invoices/generate/" << invoice({line(1, 10001)}) << 400 << "quantity";
    QTest::newRow("plain invoice past the cap")
        << "/invoices/" << QJsonObject{{"student", -1}, {"amount", "2000000000"}} << 400
        << "amount";
    QTest::newRow("expense in fractions")
        << "/api/expenses/" << QJsonObject{{"amount", "10.001"}, {"category", "Other"}} << 400
        << "amount";
    QTest::newRow("expense past the cap")
        << "/api/expenses/" << QJsonObject{{"amount", 1e12}, {"category", "Other"}} << 400
        << "amount";
    // Rounded to cents this would be 0, so it must be refused rather than kept as a fee of
    // nothing.
    QTest::newRow("a fee of a billionth")
        << "/api/fee-types/" << QJsonObject{{"name", "Tiny"}, {"default_amount", 1e-9}} << 400
        << "default_amount";
    QTest::newRow("a receipt of a tenth of a micro-cent")
        << "/api/receipts/" << receipt({{"amount", 10.000000001}}) << 400 << "amount";
    QTest::newRow("deposit in fractions")
        << "/api/bank-deposits/" << QJsonObject{{"bank", -1}, {"amount", "100.005"}} << 400
        << "amount";
}

void TstServerMoneyBounds::bounds()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(int, code);
    QFETCH(QString, named);
    // A key the body lacks reads as 0, not -1, so no student or student_id is added to bodies that
    // have none.
    for (const char *key : {"student", "student_id"}) {
        if (body.value(key).toInteger() == -1)
            body.insert(key, m_student);
    }
    if (body.value("bank").toInteger() == -1)
        body.insert("bank", m_bank);
    const ApiReply r = m_api->post(path, body);
    QVERIFY2(r.status == code, r.body.constData());
    // Accepted rows leave this text empty, and their reply is judged by its status alone.
    if (!named.isEmpty())
        QVERIFY2(r.object().value("detail").toString().contains(named), r.body.constData());
    // Nothing refused breaks the figures everyone reads.
    QCOMPARE(m_api->get("/api/students/").status, 200);
    QCOMPARE(m_api->get("/api/invoices/").status, 200);
}

void TstServerMoneyBounds::oversizedBatchEntryIsRefusedAlone()
{
    const QJsonArray batch{
        QJsonObject{{"temp_id", "big"},
                    {"data", QJsonObject{{"student", m_student}, {"amount", 9999999999999.0}}}},
        QJsonObject{{"temp_id", "fine"},
                    {"data", QJsonObject{{"student", m_student}, {"amount", 12.5}}}},
    };
    const ApiReply r = m_api->post("/api/receipts/batch/", batch);
    // A batch answers 200 even with a refused entry; the counts and the per-entry results tell
    // what happened.
    QCOMPARE(r.status, 200);
    QCOMPARE(r.object().value("refused").toInt(), 1);
    QCOMPARE(r.object().value("created").toInt(), 1);
    // The oversized entry was sent first, and the test expects the results in the order sent.
    const QJsonObject refused = r.object().value("results").toArray().first().toObject();
    QCOMPARE(refused.value("status").toString(), QStringLiteral("refused"));
    QVERIFY(refused.value("error").toString().contains("amount"));
    QCOMPARE(m_api->get("/api/reports/outstanding-balances/").status, 200);
    QCOMPARE(m_api->get("/api/reports/trial-balance/").status, 200);
}

QTEST_GUILESS_MAIN(TstServerMoneyBounds)
#include "tst_server_money_bounds.moc"
