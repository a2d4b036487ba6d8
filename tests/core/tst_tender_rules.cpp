/*
 * Checks how a fee payment in ZiG becomes a receipt, and how its rate and the finished receipt are
 * put into words. Rows of text go through zigForm, which builds a form with ticked fees, a typed
 * side and a rate; validateReceiptForm is asked first, and receiptPayloads runs where it finds no
 * problem. A dollar payment takes the same path to show that the ZiG fields stay out. The notice
 * and receipt-line tests skip that form and call the wording functions directly. Dates derive from
 * a fixed day, so results do not depend on the clock.
 */
#include "core/receipt_rules.h"
#include "core/tender_rules.h"

#include <QJsonDocument>
#include <QTest>

using namespace korvane;

namespace {

// Early January on purpose useful: four days back crosses the year end, so the "older" notice must
// print 2026-12-30.
const QDate kToday(2027, 1, 3);

// An empty rate stands for "none recorded" and gives nullopt, whatever the day. Other text must
// parse, because the result of parse is dereferenced unchecked; rate itself must not be null.
std::optional<RecordedRate> zigRate(const char *rate, QDate day = kToday)
{
    if (!*rate)
        return std::nullopt;
    return RecordedRate{day, *ExchangeRate::parse(QString::fromLatin1(rate), CurrencyCode::zwg()),
                        QStringLiteral("RBZ interbank")};
}

// "TUITION=60;GPF=40" ticks the named fee types with the typed dollars.
ReceiptForm zigForm(const QString &ticks, TenderSide typed, const QString &zig, const char *rate)
{
    ReceiptForm form;
    form.student = QJsonObject{{"id", 42}, {"surname", "Moyo"}, {"first_name", "Tendai"}};
    for (const QString &tick : ticks.split(u';', Qt::SkipEmptyParts)) {
        // The pointer is used without a null check, so a tick has to name a fee type the form has.
        FeeAmountEntry *fee = form.fee(tick.section(u'=', 0, 0));
        fee->selected = true;
        // Takes everything after the first "=", still as text, so parsing the amount is left to
        // the rules under test.
        fee->amountText = tick.section(u'=', 1);
    }
    form.tender.currency = CurrencyCode::zwg();
    form.tender.rate = zigRate(rate);
    form.tender.typed = typed;
    form.tender.foreignText = zig;
    return form;
}

} // namespace

class TestTenderRules : public QObject {
    Q_OBJECT
private slots:
    void zigPayment_data();
    void zigPayment();
    void dollarPaymentIsUnchanged();
    void rateNotice_data();
    void rateNotice();
    void receiptLine_data();
    void receiptLine();
};

// The receipt a ZiG payment makes, or why it cannot be taken, whichever figure was typed.
void TestTenderRules::zigPayment_data()
{
    QTest::addColumn<QString>("ticks");
    QTest::addColumn<bool>("typedZig");
    QTest::addColumn<QString>("zig");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<bool>("separate");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("tendered");

    QTest::newRow("dollars typed, ZiG to collect") << "TUITION=100" << false << ""
                                                   << "27.12" << false << ""
                                                   << "2712.00";
    // 36.87 × 27.12 = 999.9144, which is rounded to 999.91 at the end.
    QTest::newRow("dollars typed, rounded once") << "TUITION=36.87" << false << ""
                                                 << "27.12" << false << ""
                                                 << "999.91";
    // 1000 / 27.12 = 36.873…, which rounds to the fee of 36.87. The tender goes out as typed,
    // 1000.00, and not as the 999.91 that the row above computes from the same dollars. The
    // thousands comma is accepted.
    QTest::newRow("ZiG typed, settles the fee") << "TUITION=36.87" << true << "1,000"
                                                << "27.12" << false << ""
                                                << "1000.00";
    // 2712 / 27.12 = 100, which is compared with the sum 60 + 40 and not with a single fee.
    QTest::newRow("ZiG typed over two fees") << "TUITION=60;GPF=40" << true << "2712"
                                             << "27.12" << false << ""
                                             << "2712.00";
    QTest::newRow("ZiG typed, fees disagree")
        << "TUITION=40" << true << "1000"
        << "27.12" << false
        << "ZiG 1,000.00 at 27.12 settles US$36.87, but the fees add up to US$40.00"
        << "";
    QTest::newRow("ZiG typed, nothing") << "TUITION=40" << true << ""
                                        << "27.12" << false << "Enter the ZiG handed over"
                                        << "";
    // 40 × 27.12 is 1084.80, so the amount is close enough to look right; it is refused for its
    // third decimal before the fees are compared.
    QTest::newRow("ZiG typed, a fraction of a cent")
        << "TUITION=40" << true << "1084.805"
        << "27.12" << false << "The ZiG handed over can have at most two decimal places"
        << "";
    QTest::newRow("ZiG typed, letters") << "TUITION=40" << true << "ten"
                                        << "27.12" << false << "Enter the ZiG handed over"
                                        << "";
    QTest::newRow("no rate known")
        << "TUITION=40" << false << ""
        << "" << false << "No rate of ZiG is known for today: take US dollars only"
        << "";
    QTest::newRow("separate receipts")
        << "TUITION=60;GPF=40" << false << ""
        << "27.12" << true << "A payment in ZiG is one receipt: untick Generate Separate Receipts"
        << "";
    // The separate-receipts box is a problem only when it would split the payment. With one fee
    // ticked the form passes: 60 × 27.12 = 1627.20.
    QTest::newRow("separate asked, one fee") << "TUITION=60" << false << ""
                                             << "27.12" << true << ""
                                             << "1627.20";
}

void TestTenderRules::zigPayment()
{
    QFETCH(QString, ticks);
    QFETCH(bool, typedZig);
    QFETCH(QString, zig);
    QFETCH(QString, rate);
    QFETCH(bool, separate);
    QFETCH(QString, problem);
    QFETCH(QString, tendered);
    // The temporary byte array behind constData() lives until the end of this statement, which is
    // long enough because zigRate copies the text into a QString.
    ReceiptForm form = zigForm(ticks, typedZig ? TenderSide::Foreign : TenderSide::Dollars, zig,
                               rate.toLatin1().constData());
    form.separateReceipts = separate;
    // No problem comes back as nullopt and is turned into a null QString, which Qt compares equal
    // to the empty text in the rows.
    QCOMPARE(validateReceiptForm(form).value_or(QString()), problem);
    // A refused form must not reach receiptPayloads, so the tendered column of those rows stays
    // empty and unused.
    if (!problem.isEmpty())
        return;
    const QList<QJsonObject> payloads =
        receiptPayloads(form, QDateTime(kToday, QTime(9, 0), Qt::UTC), QStringLiteral("ref"));
    // QCOMPARE leaves the function on a mismatch, so front() below is not reached with an empty
    // list.
    QCOMPARE(payloads.size(), 1);
    const QJsonObject &p = payloads.front();
    QCOMPARE(p.value("currency").toString(), QStringLiteral("ZWG"));
    QCOMPARE(p.value("tendered_amount").toString(), tendered);
    QCOMPARE(p.value("exchange_rate").toString(), rate);
    // What goes out is what the server checks: the tender agrees with the dollars.
    QVERIFY(tenderAgrees(CurrencyAmount{CurrencyCode::zwg(), Money::parse(tendered)->cents()},
                         Money::fromJson(p.value("amount")), zigRate(rate.toLatin1())->rate));
}

void TestTenderRules::dollarPaymentIsUnchanged()
{
    ReceiptForm form = zigForm("TUITION=60;GPF=40", TenderSide::Dollars, "", "27.12");
    // Only the currency changes; the rate set by zigForm stays in the form. The missing
    // exchange_rate below therefore follows from paying in dollars, not from having no rate.
    form.tender.currency = CurrencyCode::usd();
    // The same two fees with this box ticked are refused in ZiG; in dollars they make one payload
    // each.
    form.separateReceipts = true;
    QCOMPARE(validateReceiptForm(form), std::nullopt);
    const QList<QJsonObject> payloads =
        receiptPayloads(form, QDateTime(kToday, QTime(9, 0), Qt::UTC), QStringLiteral("ref"));
    QCOMPARE(payloads.size(), 2);
    for (const QJsonObject &p : payloads) {
        QVERIFY(!p.contains("currency"));
        QVERIFY(!p.contains("tendered_amount"));
        QVERIFY(!p.contains("exchange_rate"));
    }
}

void TestTenderRules::rateNotice_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QDate>("recorded");
    QTest::addColumn<QString>("notice");
    QTest::newRow("today") << "27.12" << kToday
                           << "27.12 ZiG per US$1 · RBZ interbank · Recorded for today";
    // The rate is padded to two decimals, 26.9 to 26.90, and an older rate shows both its age and
    // its date.
    QTest::newRow("older") << "26.9" << kToday.addDays(-4)
                           << "26.90 ZiG per US$1 · RBZ interbank · Recorded 4 days ago, "
                              "2026-12-30";
    // The invalid date is never read, since an empty rate makes zigRate return before using the
    // day.
    QTest::newRow("none") << "" << QDate()
                          << "No rate of ZiG is known for today. Only US dollars can be taken "
                             "until the bursar records one.";
}

void TestTenderRules::rateNotice()
{
    QFETCH(QString, rate);
    QFETCH(QDate, recorded);
    QFETCH(QString, notice);
    TenderForm t;
    t.currency = CurrencyCode::zwg();
    t.rate = zigRate(rate.toLatin1().constData(), recorded);
    QCOMPARE(tenderRateNotice(t, kToday), notice);
}

void TestTenderRules::receiptLine_data()
{
    QTest::addColumn<QByteArray>("receipt");
    QTest::addColumn<QString>("line");
    QTest::newRow("zig") << QByteArray(R"({"amount":100,"currency":"ZWG",)"
                                       R"("tendered_amount":"2712.00","exchange_rate":"27.12"})")
                         << "ZiG 2,712.00 at 27.12 = US$100.00";
    // The amount may arrive as text as well as a number, and trailing zeros of the rate are
    // dropped: 27.123400 is shown as 27.1234.
    QTest::newRow("amount as text") << QByteArray(R"({"amount":"36.87","currency":"ZWG",)"
                                                  R"("tendered_amount":"1000.00",)"
                                                  R"("exchange_rate":"27.123400"})")
                                    << "ZiG 1,000.00 at 27.1234 = US$36.87";
    // A tendered amount alone is not enough for a line: a receipt in USD gives empty text, as does
    // an old one without a currency.
    QTest::newRow("dollars") << QByteArray(R"({"amount":100,"currency":"USD",)"
                                           R"("tendered_amount":"100.00"})")
                             << "";
    QTest::newRow("from before currencies") << QByteArray(R"({"amount":100})") << "";
    // Without the rate the equation cannot be written, so the result is empty rather than a
    // partial line.
    QTest::newRow("rate missing") << QByteArray(R"({"amount":100,"currency":"ZWG",)"
                                                R"("tendered_amount":"2712.00"})")
                                  << "";
}

void TestTenderRules::receiptLine()
{
    QFETCH(QByteArray, receipt);
    QFETCH(QString, line);
    QCOMPARE(receiptTenderLine(QJsonDocument::fromJson(receipt).object()), line);
}

QTEST_GUILESS_MAIN(TestTenderRules)
#include "tst_tender_rules.moc"
