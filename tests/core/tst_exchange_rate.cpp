/*
 * Checks that exchange rates and currency amounts are parsed, converted, compared, shown and
 * stored without losing precision or mixing currencies. A rate is a whole number of millionths of
 * foreign currency per dollar and an amount is a whole number of cents, so the expected results
 * are exact integers. Converting to dollars divides by the rate and converting back multiplies,
 * and the tender test ties the two directions together. The later tests pick the rate that applies
 * to a day, describe its age and send a record through JSON.
 */
#include "core/exchange_rate.h"

#include <QTest>

using namespace korvane;

namespace {
// Takes the rate in millionths, so zig(27'120'000) is 27.12 ZiG to the dollar.
ExchangeRate zig(qint64 micros)
{
    return {CurrencyCode::zwg(), micros};
}
// Takes hundredths, so zigCents(271'200) is ZiG 2,712.00. Tests that have a local of the same name
// must call this as ::zigCents.
CurrencyAmount zigCents(qint64 cents)
{
    return {CurrencyCode::zwg(), cents};
}
} // namespace

class TestExchangeRate : public QObject {
    Q_OBJECT
private slots:
    void parseRate_data();
    void parseRate();
    void currencyCode_data();
    void currencyCode();
    void toBase_data();
    void toBase();
    void fromBase_data();
    void fromBase();
    void tenderAgrees_data();
    void tenderAgrees();
    void currenciesDoNotMix();
    void display_data();
    void display();
    void rateForDay_data();
    void rateForDay();
    void rateAge_data();
    void rateAge();
    void recordReadsBackFromJson();
};

void TestExchangeRate::parseRate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<QString>("back");

    QTest::newRow("two places") << "27.12" << true << qint64(27'120'000) << "27.12";
    QTest::newRow("six places") << "27.123456" << true << qint64(27'123'456) << "27.123456";
    // Text output drops trailing zeros but keeps at least two places: 27.123400 becomes 27.1234,
    // while 27 becomes 27.00.
    QTest::newRow("trailing zeros trimmed")
        << "27.123400" << true << qint64(27'123'400) << "27.1234";
    QTest::newRow("whole") << "27" << true << qint64(27'000'000) << "27.00";
    QTest::newRow("below one") << "0.054" << true << qint64(54'000) << "0.054";
    QTest::newRow("smallest") << "0.000001" << true << qint64(1) << "0.000001";
    QTest::newRow("blanks around") << " 26.5 " << true << qint64(26'500'000) << "26.50";
    // Zero is refused however it is written, because a rate is the divisor when an amount is
    // turned into dollars.
    QTest::newRow("zero") << "0" << false << qint64(0) << "";
    QTest::newRow("zero with places") << "0.000000" << false << qint64(0) << "";
    QTest::newRow("negative") << "-27.12" << false << qint64(0) << "";
    QTest::newRow("plus sign") << "+27.12" << false << qint64(0) << "";
    // A seventh place is below one millionth, so the text is refused rather than silently rounded.
    QTest::newRow("seven places") << "27.1234567" << false << qint64(0) << "";
    QTest::newRow("grouped") << "1,027.12" << false << qint64(0) << "";
    QTest::newRow("letters") << "27.1x" << false << qint64(0) << "";
    QTest::newRow("empty") << "" << false << qint64(0) << "";
    QTest::newRow("dot only") << "." << false << qint64(0) << "";
    QTest::newRow("trailing dot") << "27." << false << qint64(0) << "";
    QTest::newRow("two dots") << "27.1.2" << false << qint64(0) << "";
    // In millionths this is about 1e17, which still fits in 64 bits, so the refusal comes from a
    // limit on the rate itself and not from overflow.
    QTest::newRow("beyond a thousand million") << "99999999999" << false << qint64(0) << "";
    // These characters count as digits in Unicode, so a parser that relied on QChar::isDigit alone
    // would let them through.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("٢٧") << false << qint64(0) << "";
}

void TestExchangeRate::parseRate()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, micros);
    QFETCH(QString, back);
    const auto r = ExchangeRate::parse(text, CurrencyCode::zwg());
    QCOMPARE(r.has_value(), ok);
    // A refused text has no rate to look at, and reading through an empty optional would be
    // undefined behaviour.
    if (!ok)
        return;
    QCOMPARE(r->micros, micros);
    QCOMPARE(r->currency, CurrencyCode::zwg());
    QCOMPARE(r->toText(), back);
}

void TestExchangeRate::currencyCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    QTest::newRow("zig") << "ZWG"
                         << "ZWG";
    QTest::newRow("blanks") << " ZAR "
                            << "ZAR";
    // Lower case is refused, not converted; blanks around the code are the only thing trimmed in
    // these rows.
    QTest::newRow("lower case") << "zwg"
                                << "";
    QTest::newRow("two letters") << "US"
                                 << "";
    QTest::newRow("digits") << "U5D"
                            << "";
    QTest::newRow("four letters") << "USDX"
                                  << "";
}

void TestExchangeRate::currencyCode()
{
    QFETCH(QString, text);
    QFETCH(QString, code);
    const auto c = CurrencyCode::parse(text);
    // A refused code is turned into an empty string, so one comparison covers both outcomes.
    QCOMPARE(c ? c->code : QString(), code);
}

// foreign cents / rate: the rounding happens once, half away from zero.
void TestExchangeRate::toBase_data()
{
    QTest::addColumn<qint64>("foreignCents");
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<qint64>("usdCents");

    // The result is foreign cents times 1,000,000 divided by the millionths: 271,200 × 1,000,000 /
    // 27,120,000 = 10,000 cents.
    QTest::newRow("exact") << qint64(271'200) << qint64(27'120'000) << qint64(10'000);
    // 1000.00 / 27.12 = 36.8731... -> 36.87
    QTest::newRow("rounds down") << qint64(100'000) << qint64(27'120'000) << qint64(3'687);
    // 0.05 / 0.1 = 0.5 cents... as ZiG 0.05 at 10 = 0.005 $ -> half a cent rounds up
    QTest::newRow("half a cent rounds up") << qint64(5) << qint64(10'000'000) << qint64(1);
    // 4 cents at a rate of 10 is 0.4 of a dollar cent, which rounds to nothing; 5 cents in the row
    // above is exactly half and becomes 1.
    QTest::newRow("under half a cent") << qint64(4) << qint64(10'000'000) << qint64(0);
    // -0.5 of a cent must become -1, so that a refund mirrors the payment; rounding halves upward
    // would give 0.
    QTest::newRow("negative half rounds away") << qint64(-5) << qint64(10'000'000) << qint64(-1);
    // A six-place rate: 2712.00 / 27.123456 = 99.99 (99.99135...)
    QTest::newRow("six places") << qint64(271'200) << qint64(27'123'456) << qint64(9'999);
    // Below one, the dollar figure is larger than the foreign one: 1.00 / 0.5 = 2.00.
    QTest::newRow("rate below one") << qint64(100) << qint64(500'000) << qint64(200);
    // Past what 64 bits hold in the intermediate product, still exact.
    QTest::newRow("big amount") << qint64(9'000'000'000'000'000'000) << qint64(27'120'000)
                                << qint64(331'858'407'079'646'018);
}

void TestExchangeRate::toBase()
{
    QFETCH(qint64, foreignCents);
    QFETCH(qint64, micros);
    QFETCH(qint64, usdCents);
    // The qualifier is needed because inside the class the slot toBase hides the free function;
    // the same goes for the other slots named after what they test.
    QCOMPARE(korvane::toBase(zigCents(foreignCents), zig(micros)).cents(), usdCents);
}

void TestExchangeRate::fromBase_data()
{
    QTest::addColumn<qint64>("usdCents");
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<qint64>("foreignCents");
    QTest::addColumn<bool>("overflows");

    // Multiplies where toBase divides: 10,000 × 27,120,000 / 1,000,000 = 271,200 cents.
    QTest::newRow("hundred dollars")
        << qint64(10'000) << qint64(27'120'000) << qint64(271'200) << false;
    QTest::newRow("forty dollars")
        << qint64(4'000) << qint64(27'120'000) << qint64(108'480) << false;
    // 0.01 × 27.125 = 0.27125 -> 0.27; 0.03 × 27.125 = 0.81375 -> 0.81
    QTest::newRow("rounds down") << qint64(1) << qint64(27'125'000) << qint64(27) << false;
    // 0.02 × 27.125 = 0.5425 -> 0.54; 0.02 × 0.25 = 0.005 -> 0.01
    QTest::newRow("half rounds up") << qint64(2) << qint64(250'000) << qint64(1) << false;
    // -2 cents at 0.25 is exactly -0.5, which rounds away from zero just as it does in the other
    // direction.
    QTest::newRow("negative half rounds away")
        << qint64(-2) << qint64(250'000) << qint64(-1) << false;
    // The result fits in 64 bits, but the product before dividing by a million is about 2.7e24 and
    // does not, so the multiplication needs a wider intermediate.
    QTest::newRow("big amount") << qint64(100'000'000'000'000'000) << qint64(27'120'000)
                                << qint64(2'712'000'000'000'000'000) << false;
    // Here the result itself, about 2.4e20, is past the 64-bit limit of roughly 9.2e18, and must
    // raise an exception instead of wrapping round to a wrong amount.
    QTest::newRow("past 64 bits") << qint64(9'000'000'000'000'000'000) << qint64(27'120'000)
                                  << qint64(0) << true;
}

void TestExchangeRate::fromBase()
{
    QFETCH(qint64, usdCents);
    QFETCH(qint64, micros);
    QFETCH(qint64, foreignCents);
    QFETCH(bool, overflows);
    if (overflows) {
        // No amount comes back in this case, so the row ends after the exception is seen.
        QVERIFY_THROWS_EXCEPTION(std::overflow_error,
                                 korvane::fromBase(Money::fromCents(usdCents), zig(micros)));
        return;
    }
    const CurrencyAmount got = korvane::fromBase(Money::fromCents(usdCents), zig(micros));
    QCOMPARE(got.currency, CurrencyCode::zwg());
    QCOMPARE(got.cents, foreignCents);
}

// A clerk types either figure and the page works out the other; both directions must agree,
// and the one the clerk did not type may sit a cent off the other's conversion.
void TestExchangeRate::tenderAgrees_data()
{
    QTest::addColumn<qint64>("zigCents");
    QTest::addColumn<qint64>("usdCents");
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<bool>("agrees");

    QTest::newRow("exact") << qint64(271'200) << qint64(10'000) << qint64(27'120'000) << true;
    // Typed ZiG 1000.00 -> $36.87; $36.87 -> ZiG 999.91: agrees through the ZiG typed.
    QTest::newRow("typed the ZiG")
        << qint64(100'000) << qint64(3'687) << qint64(27'120'000) << true;
    // 36.87 × 27.12 = 999.9144, which rounds to ZiG 999.91, so this pair agrees through the
    // dollars typed.
    QTest::newRow("typed the dollars")
        << qint64(99'991) << qint64(3'687) << qint64(27'120'000) << true;
    // ZiG 999.95 is not what $36.87 converts to, but 999.95 / 27.12 = 36.871 rounds to $36.87.
    // Agreement in one direction is enough.
    QTest::newRow("a cent of ZiG in between")
        << qint64(99'995) << qint64(3'687) << qint64(27'120'000) << true;
    // Fails both ways: ZiG 2,712.00 gives $100.00, not $99.99, and $99.99 gives ZiG 2,711.73. A
    // difference of one cent is not tolerated as such; one figure must be the rounded conversion
    // of the other.
    QTest::newRow("a dollar cent short")
        << qint64(271'200) << qint64(9'999) << qint64(27'120'000) << false;
    // At 27.00 the ZiG would be worth $100.44 and the dollars ZiG 2,700.00, so neither direction
    // matches.
    QTest::newRow("another rate") << qint64(271'200) << qint64(10'000) << qint64(27'000'000)
                                  << false;
    QTest::newRow("nothing for something")
        << qint64(0) << qint64(10'000) << qint64(27'120'000) << false;
}

void TestExchangeRate::tenderAgrees()
{
    QFETCH(qint64, zigCents);
    QFETCH(qint64, usdCents);
    QFETCH(qint64, micros);
    QFETCH(bool, agrees);
    // The leading :: reaches the helper, which the fetched variable zigCents hides here.
    QCOMPARE(korvane::tenderAgrees(::zigCents(zigCents), Money::fromCents(usdCents), zig(micros)),
             agrees);
}

void TestExchangeRate::currenciesDoNotMix()
{
    const CurrencyAmount rand{CurrencyCode{QStringLiteral("ZAR")}, 100};
    // This local hides the helper zig, hence ::zig wherever a rate is built below.
    const CurrencyAmount zig = zigCents(100);
    QVERIFY_THROWS_EXCEPTION(CurrencyMismatch, zig + rand);
    QVERIFY_THROWS_EXCEPTION(CurrencyMismatch, zig - rand);
    QVERIFY_THROWS_EXCEPTION(CurrencyMismatch, (void)(zig < rand));
    // Even equality throws. Returning false would let a caller take two currencies for a plain
    // difference in amount.
    QVERIFY_THROWS_EXCEPTION(CurrencyMismatch, (void)(zig == rand));
    // Only an amount in the base currency may become Money; the dollar amount made by base()
    // further down converts back without complaint.
    QVERIFY_THROWS_EXCEPTION(CurrencyMismatch, zig.toMoney());
    // The amount and the rate must name the same currency, otherwise rand would be divided by a
    // ZiG rate.
    QVERIFY_THROWS_EXCEPTION(CurrencyMismatch, korvane::toBase(rand, ::zig(27'120'000)));
    QVERIFY_THROWS_EXCEPTION(CurrencyMismatch,
                             korvane::tenderAgrees(rand, Money::fromCents(4), ::zig(27'120'000)));
    QCOMPARE((zig + zigCents(50)).cents, qint64(150));
    QVERIFY(zigCents(50) < zig);
    QCOMPARE(CurrencyAmount::base(Money::fromCents(725)).toMoney(), Money::fromCents(725));
    // Money and CurrencyAmount only meet through base()/toMoney(): neither converts itself.
    static_assert(!std::is_convertible_v<Money, CurrencyAmount>);
    static_assert(!std::is_convertible_v<CurrencyAmount, Money>);
    // Dollars cannot be put under another code by construction either; they have to go through
    // fromBase and a rate.
    static_assert(!std::is_constructible_v<CurrencyAmount, CurrencyCode, Money>);
}

void TestExchangeRate::display_data()
{
    QTest::addColumn<QString>("currency");
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("text");
    // ZWG is shown as "ZiG " and USD as "US$", while a code such as ZAR is shown as itself
    // followed by a blank. A minus sign goes after that prefix, before the digits.
    QTest::newRow("zig grouped") << "ZWG" << qint64(271'200) << "ZiG 2,712.00";
    QTest::newRow("dollars") << "USD" << qint64(10'000) << "US$100.00";
    QTest::newRow("millions") << "USD" << qint64(123'456'789) << "US$1,234,567.89";
    QTest::newRow("under a thousand") << "ZWG" << qint64(99'999) << "ZiG 999.99";
    QTest::newRow("negative") << "ZWG" << qint64(-123'405) << "ZiG -1,234.05";
    QTest::newRow("another code") << "ZAR" << qint64(5) << "ZAR 0.05";
}

void TestExchangeRate::display()
{
    QFETCH(QString, currency);
    QFETCH(qint64, cents);
    QFETCH(QString, text);
    // The outer parentheses keep the comma inside the braces from being read by the macro as an
    // argument separator.
    QCOMPARE((CurrencyAmount{CurrencyCode{currency}, cents}.display()), text);
    // This line does not depend on the row, so the same check repeats for each one; it fixes the
    // wording that joins foreign amount, rate and dollars.
    QCOMPARE(tenderLine(zigCents(271'200), zig(27'120'000), Money::fromCents(10'000)),
             QStringLiteral("ZiG 2,712.00 at 27.12 = US$100.00"));
}

void TestExchangeRate::rateForDay_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("expectedDate");
    QTest::addColumn<QString>("expectedRate");
    QTest::newRow("recorded that day") << "2027-01-03"
                                       << "ZWG"
                                       << "2027-01-03"
                                       << "27.12";
    // The rate dated 2027-01-02 in the list is for ZAR and must be passed over, which leaves
    // 2026-12-31. That day appears twice with equal values, so the repeat must do no harm.
    QTest::newRow("latest before") << "2027-01-02"
                                   << "ZWG"
                                   << "2026-12-31"
                                   << "26.90";
    QTest::newRow("long after") << "2027-03-01"
                                << "ZWG"
                                << "2027-01-03"
                                << "27.12";
    // A later rate is not carried back to an earlier day; the answer is no rate at all.
    QTest::newRow("before the first") << "2026-12-30"
                                      << "ZWG"
                                      << ""
                                      << "";
    QTest::newRow("another currency's day") << "2027-01-02"
                                            << "ZAR"
                                            << "2027-01-02"
                                            << "1.45";
    QTest::newRow("a currency without rates") << "2027-01-03"
                                              << "GBP"
                                              << ""
                                              << "";
}

void TestExchangeRate::rateForDay()
{
    QFETCH(QString, day);
    QFETCH(QString, currency);
    QFETCH(QString, expectedDate);
    QFETCH(QString, expectedRate);
    const auto d = [](const char *t) { return QDate::fromString(QLatin1String(t), Qt::ISODate); };
    const CurrencyCode zar{QStringLiteral("ZAR")};
    // Out of order, as a list may come: the newest day wins, not the last row.
    const QList<RecordedRate> rates{
        {d("2027-01-03"), zig(27'120'000), QStringLiteral("RBZ")},
        {d("2026-12-31"), zig(26'900'000), QStringLiteral("RBZ")},
        {d("2027-01-02"), {zar, 1'450'000}, QStringLiteral("SARB")},
        {d("2026-12-31"), zig(26'900'000), QStringLiteral("RBZ")},
    };
    const auto got =
        korvane::rateForDay(rates, CurrencyCode{currency}, QDate::fromString(day, Qt::ISODate));
    // Having no rate is compared as an empty date and an empty rate, which is how the rows state
    // it.
    QCOMPARE(got ? got->date.toString(Qt::ISODate) : QString(), expectedDate);
    QCOMPARE(got ? got->rate.toText() : QString(), expectedRate);
}

void TestExchangeRate::rateAge_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("text");
    QTest::newRow("today") << "2027-01-03"
                           << "Recorded for today";
    QTest::newRow("yesterday") << "2027-01-02"
                               << "Recorded yesterday, 2027-01-02";
    // From 2026-12-29 to 2027-01-03 is 5 days, counted across the turn of the year.
    QTest::newRow("days ago") << "2026-12-29"
                              << "Recorded 5 days ago, 2026-12-29";
    // A future date has its own wording, so a negative number of days is not shown.
    QTest::newRow("ahead") << "2027-01-04"
                           << "Recorded for 2027-01-04, a day still to come";
}

void TestExchangeRate::rateAge()
{
    QFETCH(QString, recorded);
    QFETCH(QString, text);
    QCOMPARE(rateAgeText(QDate::fromString(recorded, Qt::ISODate), QDate(2027, 1, 3)), text);
}

void TestExchangeRate::recordReadsBackFromJson()
{
    const RecordedRate r{QDate(2027, 1, 3), zig(27'123'400), QStringLiteral("RBZ interbank")};
    const auto back = recordedRateFromJson(toJson(r));
    // QVERIFY leaves the test when it fails, so the optional is not read below while empty.
    QVERIFY(back);
    QCOMPARE(back->date, r.date);
    QCOMPARE(back->rate, r.rate);
    QCOMPARE(back->source, r.source);
    // Starts from a good record and spoils one field, so a refusal can only come from that field;
    // the record is rebuilt before the second case for the same reason.
    QJsonObject bad = toJson(r);
    bad.insert(QStringLiteral("rate"), QStringLiteral("0"));
    QVERIFY(!recordedRateFromJson(bad));
    bad = toJson(r);
    // A well-formed date that is not in the calendar must make the whole record unreadable rather
    // than shift into March.
    bad.insert(QStringLiteral("date"), QStringLiteral("2027-02-30"));
    QVERIFY(!recordedRateFromJson(bad));
}

QTEST_GUILESS_MAIN(TestExchangeRate)
#include "tst_exchange_rate.moc"
