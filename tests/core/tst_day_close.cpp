/*
 * Checks the figures used to close a day's takings. summariseDay() turns receipts and payouts into
 * the cash expected in the drawer per currency, with totals by payment method and by fund;
 * denominationTotal() adds up counted notes and coins. Two further checks read a close record from
 * JSON and decide whether a receipt was filed on a later day than it was taken. The helper
 * receipts() builds the day from short texts, so a case can be read as one line of data.
 */
#include "core/day_close.h"

#include <QJsonArray>
#include <QTest>

using namespace korvane;

namespace {

Money cents(qint64 c)
{
    return Money::fromCents(c);
}

// "number/method/currency/cents[/void]", every receipt of one fee type of the first fund.
QList<DayReceipt> receipts(const QStringList &texts)
{
    QList<DayReceipt> out;
    for (const QString &t : texts) {
        // At least four parts are needed, since p[0] to p[3] are read without a check.
        const QStringList p = t.split(u'/');
        DayReceipt r;
        r.number = p[0].toLongLong();
        r.paymentMethod = p[1];
        r.currency = p[2];
        r.amount = cents(p[3].toLongLong());
        // A fifth part of whatever text makes the receipt void: "2/cash/USD/2500" is live and
        // "2/cash/USD/2500/void" is not.
        r.live = p.size() < 5;
        // The whole amount goes to one fee type; a test that needs a split or another currency's
        // dollar value replaces this afterwards.
        r.feeAmounts = {{QStringLiteral("TUITION"), r.amount}};
        out.append(r);
    }
    return out;
}

} // namespace

// Each check builds its own input and shares no state with the others, so the slots can be run
// singly or in a different order.
class TstDayClose : public QObject {
    Q_OBJECT

private slots:
    void expectedCash_data();
    void expectedCash();
    void numbersAndTotals();
    void denominations_data();
    void denominations();
    void readsTheServersClose();
    void filedAfterClose_data();
    void filedAfterClose();
};

void TstDayClose::expectedCash_data()
{
    QTest::addColumn<QStringList>("day");
    QTest::addColumn<QList<DayPayout>>("payouts");
    // "currency:expected" in the order of the answer.
    QTest::addColumn<QStringList>("expected");
    const QList<DayPayout> none;
    // A dollar entry is expected even when nothing was taken, so the caller has a line to show.
    QTest::newRow("empty day still shows dollars") << QStringList{} << none << QStringList{"USD:0"};
    QTest::newRow("bank money is not in the drawer")
        << QStringList{"1/cash/USD/10000", "2/bank_transfer/USD/5000", "3/ecocash/USD/700",
                       "4/cheque/USD/300"}
        << none << QStringList{"USD:10000"};
    QTest::newRow("a void leaves the drawer")
        << QStringList{"1/cash/USD/10000", "2/cash/USD/2500/void"} << none
        << QStringList{"USD:10000"};
    // 10000 taken less 2550 paid out leaves 7450 cents.
    QTest::newRow("cash paid out")
        << QStringList{"1/cash/USD/10000"} << QList<DayPayout>{{"USD", cents(2550)}}
        << QStringList{"USD:7450"};
    // The expected cash may go below zero; it is not held at 0.
    QTest::newRow("paid out more than taken")
        << QStringList{} << QList<DayPayout>{{"USD", cents(500)}} << QStringList{"USD:-500"};
    // Dollars lead although their receipt comes last, then EUR before ZWG.
    QTest::newRow("other currencies after dollars, by name")
        << QStringList{"1/cash/ZWG/900", "2/cash/EUR/100", "3/cash/USD/50"} << none
        << QStringList{"USD:50", "EUR:100", "ZWG:900"};
}

void TstDayClose::expectedCash()
{
    QFETCH(QStringList, day);
    QFETCH(QList<DayPayout>, payouts);
    QFETCH(QStringList, expected);
    const DaySummary s = summariseDay(receipts(day), payouts);
    QStringList got;
    // Currency and cents are joined in the order of the answer, so a wrong order fails as well as
    // a wrong sum.
    for (const DayCash &c : s.expected)
        got << c.currency + u':' + QString::number(c.expected().cents());
    QCOMPARE(got, expected);
}

void TstDayClose::numbersAndTotals()
{
    // The numbers are out of order and the lowest, 10, is void, so the first and last numbers
    // cannot be read off the ends of the list.
    QList<DayReceipt> day =
        receipts({"12/cash/USD/1000", "10/cash/USD/2000/void", "11/bank_transfer/USD/4000",
                  "13/cash/USD/500", "14/cash/ZWG/271200"});
    // A receipt of two funds counts in each for its part.
    day[2].feeAmounts = {{QStringLiteral("GPF"), cents(1000)},
                         {QStringLiteral("TUITION"), cents(3000)}};
    // ZiG 2,712.00 handed over for $100.00 of fees: the funds hold its dollars.
    day[4].feeAmounts = {{QStringLiteral("TUITION"), cents(10000)}};
    const DaySummary s = summariseDay(day, {});
    // The count takes in the void receipt, which is then also reported under "voided".
    QCOMPARE(s.count, 5);
    QCOMPARE(s.voided, 1);
    // A void receipt still holds its number: 10 is the first even though its money counts nowhere.
    QCOMPARE(s.firstNumber, 10);
    QCOMPARE(s.lastNumber, 14);
    QCOMPARE(s.byMethod.size(), 3);
    QCOMPARE(s.byMethod[0].paymentMethod, QStringLiteral("cash"));
    // Live dollar cash is 1000 + 500 = 1500 from two receipts; the void 2000 is left out.
    QCOMPARE(s.byMethod[0].amount, cents(1500));
    QCOMPARE(s.byMethod[0].count, 2);
    QCOMPARE(s.byMethod[1].amount, cents(4000));
    // Cash in another currency gets an entry of its own instead of joining the dollar cash.
    QCOMPARE(s.byMethod[2].currency, QStringLiteral("ZWG"));
    QCOMPARE(s.byMethod[2].amount, cents(271200));
    QCOMPARE(s.expected.size(), 2);
    QCOMPARE(s.expected[1].expected(), cents(271200));
    QCOMPARE(s.byFund.size(), 2);
    QCOMPARE(s.byFund[0].fund, QStringLiteral("sff"));
    QCOMPARE(s.byFund[0].currency, kHomeCurrency);
    // The TUITION parts are 1000 + 3000 + 500 + 10000 = 14500 cents, in the home currency though
    // one payment was in ZiG. The void 2000 is left out here too.
    QCOMPARE(s.byFund[0].amount, cents(14500));
    QCOMPARE(s.byFund[1].fund, QStringLiteral("gpf"));
    QCOMPARE(s.byFund[1].amount, cents(1000));
}

void TstDayClose::denominations_data()
{
    QTest::addColumn<QList<DenominationCount>>("counts");
    QTest::addColumn<qint64>("total"); // -1: refused
    QTest::newRow("none") << QList<DenominationCount>{} << qint64(0);
    // 4 x 2000 + 1 x 500 + 3 x 25 + 0 x 1 = 8575 cents; a count of zero is accepted.
    QTest::newRow("notes and coins") << QList<DenominationCount>{{cents(2000), 4},
                                                                 {cents(500), 1},
                                                                 {cents(25), 3},
                                                                 {cents(1), 0}}
                                     << qint64(8575);
    // A negative count refuses the whole answer, it is not subtracted.
    QTest::newRow("negative count") << QList<DenominationCount>{{cents(100), -1}} << qint64(-1);
    // Half the largest value still fits in 64 bits, but three times that does not, so the total
    // must be refused before it wraps.
    QTest::newRow("beyond 64 bits")
        << QList<DenominationCount>{{cents(std::numeric_limits<qint64>::max() / 2), 3}}
        << qint64(-1);
}

void TstDayClose::denominations()
{
    QFETCH(QList<DenominationCount>, counts);
    QFETCH(qint64, total);
    const auto got = denominationTotal(counts);
    // The -1 in the table is a mark and is not compared as a sum: a refusal is an answer without a
    // value.
    QCOMPARE(got.has_value(), total >= 0);
    if (got)
        QCOMPARE(got->cents(), total);
}

void TstDayClose::readsTheServersClose()
{
    // The figures agree with one another: 150.00 in less 20.00 out is 130.00 expected, and 6 x
    // 20.00 + 1 x 5.00 is 125.00 counted, 5.00 short.
    const QJsonObject close{
        {"id", 7},
        {"user", 3},
        {"user_name", "Demo Clerk"},
        {"date", "2027-01-03"},
        {"state", "closed"},
        {"closed", true},
        {"expected", QJsonArray{QJsonObject{{"currency", "USD"},
                                            {"cash_in", "150.00"},
                                            {"cash_out", "20.00"},
                                            {"expected", "130.00"}}}},
        {"receipts", QJsonObject{{"count", 4},
                                 {"first_number", "RCT-000010"},
                                 {"last_number", "RCT-000013"},
                                 {"voided", 1}}},
        {"counts",
         QJsonArray{QJsonObject{
             {"currency", "USD"},
             {"expected", "130.00"},
             {"counted", "125.00"},
             {"difference", "-5.00"},
             {"denominations", QJsonArray{QJsonObject{{"value", "20.00"}, {"count", 6}},
                                          QJsonObject{{"value", "5.00"}, {"count", 1}}}}}}}};
    const auto r = dayCloseFromJson(close);
    QVERIFY(r);
    QCOMPARE(r->expectedIn("USD"), cents(13000));
    // A currency the record does not list reads as zero money, not as an error.
    QCOMPARE(r->expectedIn("ZWG"), Money());
    QCOMPARE(r->firstNumber, QStringLiteral("RCT-000010"));
    QCOMPARE(r->counts.size(), 1);
    QCOMPARE(r->counts[0].difference, cents(-500));
    QCOMPARE(r->counts[0].denominations.size(), 2);
    // A difference below zero means less was counted than expected.
    QCOMPARE(differenceLabel(r->counts[0].difference), QStringLiteral("Short"));
    // An error body is an object too, so it must be refused for lacking the fields of a close.
    QVERIFY(!dayCloseFromJson(QJsonObject{{"detail", "Not found."}}));
}

void TstDayClose::filedAfterClose_data()
{
    QTest::addColumn<QString>("filed");
    QTest::addColumn<bool>("moved");
    QTest::newRow("same day") << "2027-01-03" << false;
    QTest::newRow("next day") << "2027-01-04" << true;
    QTest::newRow("no day answered") << "" << false;
    // A server whose day runs behind this machine's did not move it.
    QTest::newRow("day before") << "2027-01-02" << false;
}

void TstDayClose::filedAfterClose()
{
    QFETCH(QString, filed);
    QFETCH(bool, moved);
    const QDate taken(2027, 1, 3);
    const auto got = dayFiledAfterClose(QJsonObject{{"date", filed}}, taken);
    QCOMPARE(got.has_value(), moved);
    // Just the "next day" row gets here, which is why the text can name fixed dates; another row
    // that moves the day would need its own sentence.
    if (got)
        QCOMPARE(filedAfterCloseText(taken, *got),
                 QStringLiteral("Your day of Sunday 3 January is closed: this receipt is filed "
                                "on Monday 4 January 2027."));
}

QTEST_GUILESS_MAIN(TstDayClose)
#include "tst_day_close.moc"
