/*
 * Checks the deposit rules: how far a deposit is matched by receipts, what is displayed and
 * filtered, how typed amounts are accepted, and which receipts are suggested to fill a gap. Inputs
 * are JSON records like those the functions read, and expected money is in whole cents so that
 * comparisons are exact. The suggestion tests run the same requests under different limits, to
 * hold both ways of searching to one answer, and also cover giving up and speed. Random cases use
 * fixed seeds, so a failure can be repeated.
 */
#include "core/deposits.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

using namespace korvane;

namespace {

// Broken JSON gives an empty object, which the deposit functions would treat as a deposit with no
// fields.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// An array element that is not an object becomes an empty object and keeps its place in the list.
QList<QJsonObject> objects(const char *text)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(QByteArray(text)).array())
        out << v.toObject();
    return out;
}

Money cents(qint64 c)
{
    return Money::fromCents(c);
}

// Receipts 1..n paid on consecutive days, amounts in cents.
QList<QJsonObject> receipts(const QList<qint64> &amounts)
{
    QList<QJsonObject> out;
    // Amounts {1999, 2001} give id 1 on 2024-03-01 with 19.99 and id 2 on 2024-03-02 with 20.01.
    // Ids therefore rise with the date, which lets the tables below write "oldest" simply as the
    // lowest ids.
    for (qsizetype i = 0; i < amounts.size(); ++i)
        out << QJsonObject{
            {"id", i + 1},
            {"receipt_number", QStringLiteral("RCT-%1").arg(i + 1, 6, 10, QLatin1Char('0'))},
            {"date_paid", QDate(2024, 3, 1).addDays(i).toString(Qt::ISODate)},
            {"amount", double(amounts[i]) / 100.0}};
    return out;
}

// Adds up the chosen receipts independently of the search, so a suggestion is checked against the
// money and not only against its own claim. Ids not found in the list add nothing.
qint64 sumOf(const QList<QJsonObject> &available, const QList<qint64> &ids)
{
    qint64 s = 0;
    for (const QJsonObject &r : available)
        if (ids.contains(receiptIdOf(r)))
            s += receiptAmountOf(r).cents();
    return s;
}

// The zero keeps suggestMatch from using its table, so the search has to find the answer. The
// second number is the most work it may do before giving up.
const SuggestionLimits kSearchOnly{0, 3'000'000};

} // namespace

// Needed to store these types in test table columns. The macros must stand outside the unnamed
// namespace above.
Q_DECLARE_METATYPE(DepositState)
Q_DECLARE_METATYPE(MatchSuggestion::Outcome)

class TestDeposits : public QObject {
    Q_OBJECT
private slots:
    void stateAndVariance_data();
    void stateAndVariance();
    void statistics();
    void bankDisplayAndId_data();
    void bankDisplayAndId();
    void bankFilterFromDisplayNames();
    void cardDates_data();
    void cardDates();
    void typedAmount_data();
    void typedAmount();
    void suggestion_data();
    void suggestion();
    void searchAgreesWithTable();
    void searchGivesUpAtItsLimit();
    void threeHundredReceiptsAnswerQuickly();
};

void TestDeposits::stateAndVariance_data()
{
    QTest::addColumn<QString>("deposit");
    QTest::addColumn<DepositState>("state");
    // Deposit minus matched total: positive when receipts are lacking, negative when too much was
    // matched.
    QTest::addColumn<qint64>("varianceCents");
    QTest::addColumn<bool>("varianceShown");

    QTest::newRow("500 of 500")
        << R"({"amount":"500.00","matched_receipts_count":3,"matched_receipts_total":500})"
        << DepositState::Matched << qint64(0) << false;
    // Compared in cents, where 499.995 rounds to 50000, so the deposit is fully matched.
    QTest::newRow("499.995 is 500 to the cent")
        << R"({"amount":500,"matched_receipts_count":3,"matched_receipts_total":499.995})"
        << DepositState::Matched << qint64(0) << false;
    QTest::newRow("450 of 500: money missing")
        << R"({"amount":500,"matched_receipts_count":2,"matched_receipts_total":"450"})"
        << DepositState::Partial << qint64(5000) << true;
    QTest::newRow("520 of 500: more matched")
        << R"({"amount":500,"matched_receipts_count":4,"matched_receipts_total":520})"
        << DepositState::Partial << qint64(-2000) << true;
    // One cent either way still makes the deposit Partial, but the difference is too small to
    // show. Showing starts at two cents, as the row after next fixes.
    QTest::newRow("a cent short")
        << R"({"amount":500,"matched_receipts_count":1,"matched_receipts_total":499.99})"
        << DepositState::Partial << qint64(1) << false;
    QTest::newRow("a cent over")
        << R"({"amount":500,"matched_receipts_count":1,"matched_receipts_total":500.01})"
        << DepositState::Partial << qint64(-1) << false;
    QTest::newRow("two cents short")
        << R"({"amount":500,"matched_receipts_count":1,"matched_receipts_total":499.98})"
        << DepositState::Partial << qint64(2) << true;
    // The count decides first: with no matched receipts the deposit is Unmatched even though the
    // totals agree.
    QTest::newRow("total without a count")
        << R"({"amount":500,"matched_receipts_count":0,"matched_receipts_total":500})"
        << DepositState::Unmatched << qint64(0) << false;
    // Missing count and total read as zero, so the whole 120.50 is the variance.
    QTest::newRow("nothing matched yet")
        << R"({"amount":"120.50"})" << DepositState::Unmatched << qint64(12050) << true;
}

void TestDeposits::stateAndVariance()
{
    QFETCH(QString, deposit);
    QFETCH(DepositState, state);
    QFETCH(qint64, varianceCents);
    QFETCH(bool, varianceShown);
    const QJsonObject d = json(deposit.toUtf8().constData());
    QCOMPARE(depositState(d), state);
    QCOMPARE(depositVariance(d).cents(), varianceCents);
    QCOMPARE(showsVariance(depositVariance(d)), varianceShown);
}

void TestDeposits::statistics()
{
    const QList<QJsonObject> deposits = objects(R"([
        {"amount":500,"matched_receipts_count":2,"matched_receipts_total":450},
        {"amount":500,"matched_receipts_count":4,"matched_receipts_total":520},
        {"amount":"200.25","matched_receipts_count":1,"matched_receipts_total":"200.25"},
        {"amount":99.75}])");
    // Differences are added without their sign: 5000 short and 2000 over make 7000. A signed sum
    // would give 3000 and let errors cancel out. Partial deposits belong to neither the matched
    // nor the unmatched count.
    const DepositStatistics partials = depositStatistics(deposits.mid(0, 2));
    QCOMPARE(partials.variance, cents(7000));
    QCOMPARE(partials.matched, qint64(0));
    QCOMPARE(partials.unmatched, qint64(0));

    const DepositStatistics all = depositStatistics(deposits);
    QCOMPARE(all.count, qint64(4));
    QCOMPARE(all.totalAmount, cents(130000));
    QCOMPARE(all.matched, qint64(1));
    QCOMPARE(all.unmatched, qint64(1));
    // The matched deposit adds nothing, while the unmatched one adds its full 9975, for 16975 in
    // all.
    QCOMPARE(all.variance, cents(7000 + 9975));
    QCOMPARE(depositStatistics({}).totalAmount, Money());
}

void TestDeposits::bankDisplayAndId_data()
{
    QTest::addColumn<QString>("deposit");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("id");
    QTest::newRow("server's name first") << R"({"bank":3,"bank_name":"CBZ Bank"})"
                                         << "CBZ Bank"
                                         << "3";
    QTest::newRow("integer") << R"({"bank":7})"
                             << "Bank #7"
                             << "7";
    // Text in the bank field is shown as it is, without the "Bank #" that a number gets, even when
    // it consists of digits.
    QTest::newRow("text") << R"({"bank":"12"})"
                          << "12"
                          << "12";
    QTest::newRow("nested record") << R"({"bank":{"id":4,"name":"ZB Bank"}})"
                                   << "ZB Bank"
                                   << "4";
    // The id is still found when the record has no name, so display and id must be looked up
    // separately.
    QTest::newRow("nested record without a name") << R"({"bank":{"id":"9"}})"
                                                  << "Unknown Bank"
                                                  << "9";
    QTest::newRow("absent") << R"({})"
                            << "Unknown Bank"
                            << "";
    // An empty bank_name counts as missing, and does not hide the fallback text.
    QTest::newRow("null") << R"({"bank":null,"bank_name":""})"
                          << "Unknown Bank"
                          << "";
}

void TestDeposits::bankDisplayAndId()
{
    QFETCH(QString, deposit);
    QFETCH(QString, display);
    QFETCH(QString, id);
    const QJsonObject d = json(deposit.toUtf8().constData());
    QCOMPARE(depositBankDisplay(d), display);
    QCOMPARE(depositBankId(d), id);
}

void TestDeposits::bankFilterFromDisplayNames()
{
    const QList<QJsonObject> deposits = objects(R"([
        {"id":1,"bank":1,"bank_name":"CBZ Bank","amount":10},
        {"id":2,"bank":2,"bank_name":"ZB Bank","amount":10,"matched_receipts_count":1,"matched_receipts_total":10},
        {"id":3,"bank":1,"bank_name":"CBZ Bank","amount":10},
        {"id":4,"bank":5,"amount":10}])");
    // Names are sorted and listed once, though two deposits share CBZ Bank. The deposit without a
    // name appears under its display text, so it can be filtered as well.
    QCOMPARE(bankFilterItems(deposits), (QStringList{"Bank #5", "CBZ Bank", "ZB Bank"}));
    auto ids = [](const QList<QJsonObject> &list) {
        QList<int> out;
        for (const QJsonObject &d : list)
            out << d.value("id").toInt();
        return out;
    };
    QCOMPARE(ids(filterDeposits(deposits, "CBZ Bank", "ALL")), (QList<int>{1, 3}));
    // The bank must match the whole display name; a part of it finds nothing.
    QCOMPARE(ids(filterDeposits(deposits, "CBZ", "ALL")), QList<int>{});
    QCOMPARE(ids(filterDeposits(deposits, "ALL", "MATCHED")), QList<int>{2});
    // Both filters must hold at once: CBZ Bank has deposits and there is a matched one, but no
    // deposit is both.
    QCOMPARE(ids(filterDeposits(deposits, "CBZ Bank", "MATCHED")), QList<int>{});
    QCOMPARE(ids(filterDeposits(deposits, "ALL", "UNMATCHED")), (QList<int>{1, 3, 4}));
}

void TestDeposits::cardDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("date") << "2024-03-05"
                          << "05/03/2024";
    QTest::newRow("date and time") << "2024-03-05T14:30:00"
                                   << "05/03/2024";
    QTest::newRow("empty") << ""
                           << "N/A";
    QTest::newRow("blank") << "  "
                           << "N/A";
    // Unreadable text is passed through so that the user still sees what was stored. Only empty or
    // blank text becomes N/A.
    QTest::newRow("not a date") << "last Friday"
                                << "last Friday";
}

void TestDeposits::cardDates()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(cardDate(text), shown);
}

void TestDeposits::typedAmount_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("field"); // as written into the deposit when accepted
    QTest::newRow("empty") << "  "
                           << "Please enter amount"
                           << "";
    QTest::newRow("letters") << "abc"
                             << "Please enter valid amount"
                             << "";
    // Refused, not rounded: half a cent cannot be entered, so the user has to correct it.
    QTest::newRow("three decimals") << "10.005"
                                    << "Please enter valid amount"
                                    << "";
    QTest::newRow("zero") << "0"
                          << "Amount must be positive"
                          << "";
    // A negative number is readable, so it gets the message about the sign and not the one about
    // validity.
    QTest::newRow("negative") << "-5"
                              << "Amount must be positive"
                              << "";
    // The field keeps at least one decimal but drops a further trailing zero: 150 becomes 150.0,
    // and 150.50 becomes 150.5.
    QTest::newRow("whole") << "150"
                           << ""
                           << "150.0";
    QTest::newRow("one decimal") << "150.5"
                                 << ""
                                 << "150.5";
    QTest::newRow("two decimals") << "150.25"
                                  << ""
                                  << "150.25";
    QTest::newRow("trailing zero") << "150.50"
                                   << ""
                                   << "150.5";
    QTest::newRow("cents only") << "0.07"
                                << ""
                                << "0.07";
}

void TestDeposits::typedAmount()
{
    QFETCH(QString, typed);
    QFETCH(QString, error);
    QFETCH(QString, field);
    QCOMPARE(depositAmountError(typed), error);
    // Only accepted text may be parsed and dereferenced here, as rejected text may have no value.
    // The comparison above has already confirmed that the function agrees with the expected error.
    if (error.isEmpty())
        QCOMPARE(depositAmountField(*Money::parse(typed.trimmed())), field);
}

void TestDeposits::suggestion_data()
{
    QTest::addColumn<QList<qint64>>("amounts"); // receipts 1..n, oldest first
    QTest::addColumn<qint64>("lacking");
    QTest::addColumn<MatchSuggestion::Outcome>("outcome");
    QTest::addColumn<QList<qint64>>("ids");
    using O = MatchSuggestion::Outcome;

    // Receipts 1 to 3 also add up to 10000, but receipt 4 does it alone.
    QTest::newRow("one receipt is enough")
        << QList<qint64>{5000, 2000, 3000, 10000} << qint64(10000) << O::Found << QList<qint64>{4};
    // Ids 1, 2 and 3 make 5000 and are older, yet 2000 + 3000 needs only two receipts. The number
    // of receipts is compared before their age.
    QTest::newRow("fewest before oldest") << QList<qint64>{1000, 1500, 2500, 2000, 3000}
                                          << qint64(5000) << O::Found << QList<qint64>{4, 5};
    // Three pairs make 5000: ids 1 and 2, 3 and 4, 5 and 6. With sizes equal, the oldest pair
    // wins.
    QTest::newRow("oldest of the smallest sets")
        << QList<qint64>{4000, 1000, 3000, 2000, 2500, 2500} << qint64(5000) << O::Found
        << QList<qint64>{1, 2};
    // 1999 + 3001 is exactly 5000. Ids 1, 2 and 4 reach it too but take three receipts; ids 2 and
    // 3 miss it by two cents.
    QTest::newRow("cents count") << QList<qint64>{1999, 2001, 3001, 1000} << qint64(5000)
                                 << O::Found << QList<qint64>{1, 3};
    QTest::newRow("all of them") << QList<qint64>{1234, 5678, 91} << qint64(7003) << O::Found
                                 << QList<qint64>{1, 2, 3};
    // There is no nearest match: either the sum is exact or the list of ids stays empty.
    QTest::newRow("no exact set") << QList<qint64>{2000, 4000, 6000} << qint64(5000)
                                  << O::NoExactSet << QList<qint64>{};
    QTest::newRow("a cent out") << QList<qint64>{2500, 2501} << qint64(5000) << O::NoExactSet
                                << QList<qint64>{};
    QTest::newRow("not enough money")
        << QList<qint64>{100, 200} << qint64(5000) << O::NoExactSet << QList<qint64>{};
    QTest::newRow("nothing available")
        << QList<qint64>{} << qint64(5000) << O::NoExactSet << QList<qint64>{};
    // Zero or less to fill is an outcome of its own, so it is not mistaken for a failed search.
    QTest::newRow("nothing lacking")
        << QList<qint64>{100} << qint64(0) << O::NothingLacking << QList<qint64>{};
    QTest::newRow("matched more than deposited")
        << QList<qint64>{100} << qint64(-2000) << O::NothingLacking << QList<qint64>{};
}

void TestDeposits::suggestion()
{
    QFETCH(QList<qint64>, amounts);
    QFETCH(qint64, lacking);
    QFETCH(MatchSuggestion::Outcome, outcome);
    QFETCH(QList<qint64>, ids);
    const QList<QJsonObject> available = receipts(amounts);
    // Each row runs under the default limits and again with the search alone; both must return the
    // same outcome and the same ids in the same order.
    for (const SuggestionLimits &limits : {SuggestionLimits{}, kSearchOnly}) {
        const MatchSuggestion s = suggestMatch(cents(lacking), available, limits);
        QCOMPARE(s.outcome, outcome);
        QCOMPARE(s.receiptIds, ids);
    }
}

// Both ways of searching give the same set: the fewest receipts, then the oldest.
void TestDeposits::searchAgreesWithTable()
{
    QRandomGenerator rng(77);
    for (int round = 0; round < 40; ++round) {
        QList<qint64> amounts;
        const int n = 8 + int(rng.bounded(30));
        // Amounts run from 5 to 64 whole dollars, and odd rounds add up to 99 cents. Whole dollars
        // give many equal sums, which puts the tie rules to the test.
        for (int i = 0; i < n; ++i)
            amounts << 100 * (5 + rng.bounded(60)) + (round % 2 ? rng.bounded(100) : 0);
        // Receipts out of date order, some without a date, a few not receipts at all.
        QList<QJsonObject> available = receipts(amounts);
        // Shuffling separates list order from date order, so an answer that relied on the position
        // in the list would be caught.
        std::shuffle(available.begin(), available.end(), rng);
        available[0].remove("date_paid");
        // The first extra has no id to suggest. The second has an id but no money, and could slip
        // into a set without changing its sum; the last check in the loop looks for it.
        available << QJsonObject{{"amount", 10}} << QJsonObject{{"id", 999}, {"amount", 0}};
        // Built from three amounts in the list, so that an exact set is there to find. Every fifth
        // round asks for one cent more; in the even ones among these, whole-dollar amounts cannot
        // reach it, which covers the case with no exact set.
        const qint64 target =
            amounts[0] + amounts[n / 2] + amounts[n - 1] + (round % 5 == 0 ? 1 : 0);
        const MatchSuggestion table = suggestMatch(cents(target), available);
        const MatchSuggestion search = suggestMatch(cents(target), available, kSearchOnly);
        QCOMPARE(search.outcome, table.outcome);
        QCOMPARE(search.receiptIds, table.receiptIds);
        if (table.outcome == MatchSuggestion::Outcome::Found)
            QCOMPARE(sumOf(available, table.receiptIds), target);
        QVERIFY(!table.receiptIds.contains(999));
    }
}

void TestDeposits::searchGivesUpAtItsLimit()
{
    // Even amounts never make an odd total, but only an exhaustive look can tell.
    QList<qint64> amounts;
    // Amounts are 200, 202 and so on up to 318 cents, all even, while the target is 3001. Their
    // total is far above the target, so a quick check for too little money cannot settle it.
    for (int i = 0; i < 60; ++i)
        amounts << 200 + 2 * i;
    const MatchSuggestion s =
        suggestMatch(cents(3001), receipts(amounts), SuggestionLimits{0, 1000});
    // Giving up must be told apart from NoExactSet: after 1000 steps the search has not proved
    // that no set exists.
    QCOMPARE(s.outcome, MatchSuggestion::Outcome::SearchLimit);
    QVERIFY(s.receiptIds.isEmpty());
}

void TestDeposits::threeHundredReceiptsAnswerQuickly()
{
    QRandomGenerator rng(2024);
    // Whole dollars from 10 to 499 and free cent amounts from 5.00 to 499.99 put different loads
    // on the search, so both are timed.
    for (const bool wholeDollars : {true, false}) {
        QList<qint64> amounts;
        for (int i = 0; i < 300; ++i)
            amounts << (wholeDollars ? 100 * (10 + rng.bounded(490)) : 500 + rng.bounded(49500));
        qint64 target = 0;
        // Takes the receipts at indexes 3, 28 and so on up to 278. These twelve prove that a set
        // exists, and since the fewest receipts win, the answer may hold twelve at most.
        for (int i = 0; i < 12; ++i)
            target += amounts[25 * i + 3];
        const QList<QJsonObject> available = receipts(amounts);
        QElapsedTimer t;
        // Started only after the receipts are built, so that just the suggestion is measured.
        t.start();
        const MatchSuggestion s = suggestMatch(cents(target), available);
        const qint64 ms = t.elapsed();
        QCOMPARE(s.outcome, MatchSuggestion::Outcome::Found);
        QCOMPARE(sumOf(available, s.receiptIds), target);
        QVERIFY2(s.receiptIds.size() <= 12, qPrintable(QString::number(s.receiptIds.size())));
        QVERIFY2(ms < 1000,
                 qPrintable(QStringLiteral("%1 ms").arg(ms))); // bench holds the real target
    }
}

// Runs with a core application object and no display, so the tests also work where there is no
// screen.
QTEST_GUILESS_MAIN(TestDeposits)
#include "tst_deposits.moc"
