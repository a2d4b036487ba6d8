// Money per currency as the pages show it: the summaries' by-currency rows read or refused,
// a dashboard's collection lines, and the cashbook day kept apart per currency.
#include "core/cashbook.h"
#include "core/currency_totals.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace korvane;

namespace {

// Text that does not parse, or holds an array, gives an empty object, so a slip in a test's JSON
// shows up as missing fields.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// An element that is not an object becomes an empty one and keeps its place, so the list stays as
// long as the array.
QList<QJsonObject> objs(const char *json)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        out.append(v.toObject());
    return out;
}

} // namespace

// The reading and collection slots take their cases from the _data slot of the same name; the two
// cashbook slots build their own entries.
class TstCurrencyTotals : public QObject {
    Q_OBJECT

private slots:
    void readsOrRefusesARow_data();
    void readsOrRefusesARow();
    void collectionLines_data();
    void collectionLines();
    void cashbookDayKeepsEachCurrencyApart();
    void cashbookFundsCountAnEntrysDollars();
};

// "reads" says whether the list is accepted, and "first" is the text of its leading total, left
// blank where there is none to compare.
void TstCurrencyTotals::readsOrRefusesARow_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<QString>("first");
    // The ZiG row stands first in the JSON, yet the dollars must lead the result.
    QTest::newRow("dollars and ZiG, ZiG given first")
        << R"([{"currency":"ZWG","amount":"2712.00","base_amount":"100.00","count":2},
               {"currency":"USD","amount":"60.00","base_amount":"60.00","count":1}])"
        << true << "US$60.00";
    // An empty list is a valid answer of no money, unlike an absent one, which is refused.
    QTest::newRow("none today") << "[]" << true << "";
    QTest::newRow("absent") << "null" << false << "";
    // A code in small letters is refused, not raised to capitals.
    QTest::newRow("a code that is not one")
        << R"([{"currency":"zig","amount":"1.00","base_amount":"1.00"}])" << false << "";
    QTest::newRow("an amount that does not read")
        << R"([{"currency":"ZWG","amount":"lots","base_amount":"1.00"}])" << false << "";
    // Without base_amount the ZiG has no dollar figure to show, so the row is refused even though
    // its own amount reads.
    QTest::newRow("no dollar value") << R"([{"currency":"ZWG","amount":"27.12"}])" << false << "";
}

void TstCurrencyTotals::readsOrRefusesARow()
{
    QFETCH(QString, json);
    QFETCH(bool, reads);
    QFETCH(QString, first);
    // The null is built by hand because array() on a parsed "null" would give an empty array, the
    // same input as "none today".
    const QJsonValue value = json == QLatin1String("null")
                                 ? QJsonValue()
                                 : QJsonValue(QJsonDocument::fromJson(json.toUtf8()).array());
    const auto totals = currencyTotalsFromJson(value);
    QCOMPARE(totals.has_value(), reads);
    // first() needs a list that is not empty; the "none today" row reads but leaves "first" blank,
    // which skips this.
    if (totals && !first.isEmpty())
        QCOMPARE(currencyTotalText(totals->first()), first);
}

void TstCurrencyTotals::collectionLines_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("nothing taken: the dollars at zero") << "[]" << QStringList{"US$0.00"};
    QTest::newRow("dollars only")
        << R"([{"currency":"USD","amount":"60.00","base_amount":"60.00"}])"
        << QStringList{"US$60.00"};
    // The dollar line is added at zero when the data has none, and the ZiG line carries its dollar
    // value in brackets.
    QTest::newRow("ZiG only: dollars still shown")
        << R"([{"currency":"ZWG","amount":"2712.00","base_amount":"100.00"}])"
        << QStringList{"US$0.00", "ZiG 2,712.00 (US$100.00)"};
    QTest::newRow("a currency with nothing is left out")
        << R"([{"currency":"ZAR","amount":"0.00","base_amount":"0.00"},
               {"currency":"USD","amount":"1234.50","base_amount":"1234.50"}])"
        << QStringList{"US$1,234.50"};
    // ZWG is given first but ZAR comes out first, after the added dollar line.
    QTest::newRow("others by code")
        << R"([{"currency":"ZWG","amount":"27.12","base_amount":"1.00"},
               {"currency":"ZAR","amount":"18.50","base_amount":"1.00"}])"
        << QStringList{"US$0.00", "ZAR 18.50 (US$1.00)", "ZiG 27.12 (US$1.00)"};
}

void TstCurrencyTotals::collectionLines()
{
    QFETCH(QString, json);
    QFETCH(QStringList, lines);
    const auto totals = currencyTotalsFromJson(QJsonDocument::fromJson(json.toUtf8()).array());
    QVERIFY(totals);
    QStringList shown;
    // The namespace is needed: inside this class the bare name finds the test slot, not the
    // function under test.
    for (const CurrencyTotal &t : korvane::collectionLines(*totals))
        shown << currencyTotalText(t);
    QCOMPARE(shown, lines);
}

// Dollars and ZiG of one day are never added: each has its own received, spent and net.
void TstCurrencyTotals::cashbookDayKeepsEachCurrencyApart()
{
    const auto receipts = objs(R"([
        {"amount":"60.00","payment_method":"cash"},
        {"amount":"40.00","currency":"ZWG","tendered_amount":"1084.80","exchange_rate":"27.12"},
        {"amount":"10.00","currency":"USD","tendered_amount":"10.00"},
        {"amount":"5.00","currency":"??"}])");
    // An expense's amount is already in its own currency, so the ZiG day loses 100.00 and not the
    // 3.69 of base_amount.
    const auto expenses = objs(R"([
        {"amount":"100.00","currency":"ZWG","base_amount":"3.69"},
        {"amount":"12.50"}])");
    int unread = 0;
    const QList<CurrencyDay> days = cashbookDayByCurrency(receipts, expenses, &unread);
    QCOMPARE(unread, 1);
    QCOMPARE(days.size(), 2);
    QCOMPARE(days[0].currency, CurrencyCode::usd());
    QCOMPARE(days[0].received().display(), QStringLiteral("US$70.00"));
    QCOMPARE(days[0].spent().display(), QStringLiteral("US$12.50"));
    QCOMPARE(days[0].receipts, 2);
    QCOMPARE(days[1].currency, CurrencyCode::zwg());
    QCOMPARE(days[1].received().display(), QStringLiteral("ZiG 1,084.80"));
    // 1,084.80 received less 100.00 spent leaves 984.80.
    QCOMPARE(days[1].net().display(), QStringLiteral("ZiG 984.80"));
    QCOMPARE(days[1].expenses, 1);
}

// The day's fund figures are dollars: a ZiG expense counts its dollar value, not its ZiG.
void TstCurrencyTotals::cashbookFundsCountAnEntrysDollars()
{
    const QJsonObject zig = obj(R"({"amount":"100.00","currency":"ZWG","base_amount":"3.69",
                                    "fund_type":"SFF","date":"2027-01-03","payment_method":"cash"})");
    const auto line = cashbookExpenseLine(zig);
    QVERIFY(line);
    // The base_amount of 3.69 is the figure taken, 369 cents.
    QCOMPARE(line->amount, Money::fromCents(369));
    // With neither currency nor base_amount, the entry's amount is itself the dollar value.
    QCOMPARE(entryDollars(obj(R"({"amount":"12.50"})")), Money::fromCents(1250));
}

QTEST_GUILESS_MAIN(TstCurrencyTotals)
#include "tst_currency_totals.moc"
