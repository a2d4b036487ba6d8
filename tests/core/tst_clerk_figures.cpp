// The clerk's figures: the day's collections per fee type, money text,
// and the recent receipts with their row texts.
#include "core/clerk_figures.h"

#include <QJsonDocument>
#include <QTest>

using namespace korvane;

namespace {

// Text that does not parse gives a null document and from it an empty array, with no error, so a
// typo in a literal looks the same as "[]".
QJsonArray array(const char *json)
{
    return QJsonDocument::fromJson(json).array();
}

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// QTest runs the private slots as tests, but one ending in _data only fills the table for the slot
// of the same name without the suffix. The two names have to change together, or the test runs
// without its rows.
class TestClerkFigures : public QObject {
    Q_OBJECT
private slots:
    void collections_data();
    void collections();
    void money_data();
    void money();
    void rows_data();
    void rows();
    void newestTenFirst();
    void everyCountedCodeHasOneTile();
};

void TestClerkFigures::collections_data()
{
    QTest::addColumn<QByteArray>("receipts");
    // Cents for TUITION, LEVY, GPF, SPECIAL_LEVY, then what no tile shows.
    QTest::addColumn<QList<qint64>>("cents");
    // This counts receipts, while the fifth figure in cents is their money: one unsplit receipt of
    // 70 gives 7000 there and 1 here.
    QTest::addColumn<int>("uncountedReceipts");
    QTest::newRow("none") << QByteArray("[]") << QList<qint64>{0, 0, 0, 0, 0} << 0;
    // The amount of 120 is split as 100 and 20, giving 10000 and 2000 cents. The second line also
    // shows that a type matches in lower case and that an amount may arrive as text.
    QTest::newRow("combined split, not its whole in each")
        << QByteArray(R"([{"receipt_type":"COMBINED","amount":120,
             "fee_breakdown":[{"type":"TUITION","amount":100},{"type":"gpf","amount":"20"}]}])")
        << QList<qint64>{10000, 0, 2000, 0, 0} << 0;
    // With no fee_breakdown, the split is read out of the notes. LEVY is also the tail of
    // SPECIAL_LEVY, so a loose match would give LEVY 15000 cents instead of 10000.
    QTest::newRow("split from the notes") << QByteArray(R"([{"receipt_type":"COMBINED","amount":150,
             "notes":"Fee Breakdown: LEVY: $100.00; SPECIAL_LEVY: $50.00"}])")
                                          << QList<qint64>{0, 10000, 0, 5000, 0} << 0;
    QTest::newRow("combined without split counts nowhere, but is noted")
        << QByteArray(R"([{"receipt_type":"COMBINED","amount":70}])")
        << QList<qint64>{0, 0, 0, 0, 7000} << 1;
    QTest::newRow("no type is tuition")
        << QByteArray(R"([{"amount":"35.50"}])") << QList<qint64>{3550, 0, 0, 0, 0} << 0;
    QTest::newRow("amount_paid wins over amount")
        << QByteArray(R"([{"receipt_type":"levy","amount_paid":50,"amount":80}])")
        << QList<qint64>{0, 5000, 0, 0, 0} << 0;
    // The GPF receipt's amount "x" is not a number and adds zero. Its type is known, so it does
    // not raise the uncounted figures either.
    QTest::newRow("fee_type when no receipt_type; blank spelling of special levy")
        << QByteArray(
               R"([{"fee_type":"Special Levy","amount":5},{"receipt_type":"GPF","amount":"x"}])")
        << QList<qint64>{0, 0, 0, 500, 0} << 0;
    // Void and cancelled receipts, 40 and 9, are dropped whatever the case of the status. A status
    // of "used" still counts, which leaves 600 cents for LEVY.
    QTest::newRow("spoilt receipts took no money")
        << QByteArray(
               R"([{"receipt_type":"TUITION","amount":40,"status":"void"},{"receipt_type":"LEVY","amount":9,"status":"Cancelled"},{"receipt_type":"LEVY","amount":6,"status":"used"}])")
        << QList<qint64>{0, 600, 0, 0, 0} << 0;
    // As doubles, 0.1 and 0.2 add up to slightly more than 0.3; the sum has to come out as exactly
    // 30 cents.
    QTest::newRow("non-record lines and receipts skipped")
        << QByteArray(
               R"([3,{"fee_breakdown":[1,{"type":"TUITION","amount":0.1},{"type":"TUITION","amount":0.2}]}])")
        << QList<qint64>{30, 0, 0, 0, 0} << 0;
}

void TestClerkFigures::collections()
{
    QFETCH(QByteArray, receipts);
    QFETCH(QList<qint64>, cents);
    QFETCH(int, uncountedReceipts);
    const TodayCollections c = todayCollections(QJsonDocument::fromJson(receipts).array());
    // The four codes must be present even when no receipt came in, as in the "none" row. This
    // check comes first because value() below gives a default for a missing key, which would pass
    // for a true zero.
    QCOMPARE(c.byCode.keys(), (QStringList{"GPF", "LEVY", "SPECIAL_LEVY", "TUITION"}));
    // The order here has to follow the order of the cents column, since the lists are compared
    // position by position.
    const QList<qint64> got{c.byCode.value(QStringLiteral("TUITION")).cents(),
                            c.byCode.value(QStringLiteral("LEVY")).cents(),
                            c.byCode.value(QStringLiteral("GPF")).cents(),
                            c.byCode.value(QStringLiteral("SPECIAL_LEVY")).cents(),
                            c.uncounted.cents()};
    QCOMPARE(got, cents);
    QCOMPARE(c.uncountedReceipts, uncountedReceipts);
}

void TestClerkFigures::money_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("text");
    // Undefined is what a QJsonObject returns for a key it does not hold, so a missing amount and
    // a null one read alike.
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << "0.00";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "0.00";
    QTest::newRow("number") << QJsonValue(1234.5) << "1234.50";
    QTest::newRow("negative") << QJsonValue(-3) << "-3.00";
    // The text is read as a number and rounded to two places, so 99.999 carries over to 100.00.
    QTest::newRow("decimal text") << QJsonValue(QStringLiteral("99.999")) << "100.00";
    QTest::newRow("other text unchanged") << QJsonValue(QStringLiteral("pending")) << "pending";
    // The comma keeps this from being read as a number, so it passes through as it came, without
    // ".00".
    QTest::newRow("separator text unchanged") << QJsonValue(QStringLiteral("1,000")) << "1,000";
    QTest::newRow("bool as text") << QJsonValue(true) << "true";
}

void TestClerkFigures::money()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, text);
    QCOMPARE(formatMoney(value), text);
}

void TestClerkFigures::rows_data()
{
    QTest::addColumn<QByteArray>("receipt");
    // initials | name | grade | fee type | number | method | amount | mark
    QTest::addColumn<QStringList>("texts");
    // The total is the sum of the breakdown, 100 + 20.50 + 1 = 121.50, and not the 999 in amount.
    // The entry without a type keeps its place with an empty label, and the "x" is skipped.
    // Initials keep the case of the name, hence "tM".
    QTest::newRow("combined with breakdown, amounts as sent")
        << QByteArray(R"({"student":{"id":7,"first_name":"tariro","surname":"Moyo","grade":4},
             "receipt_number":"R-101","payment_method":"bank_transfer","amount":999,
             "fee_breakdown":[{"type":"TUITION","amount":100},{"type":"special_levy","amount":"20.50"},
                              {"amount":1},"x"]})")
        << QStringList{
               "tM",     "tariro Moyo",   "Grade 4", "TUITION: $100, SPECIAL LEVY: $20.50, : $1",
               "#R-101", "bank transfer", "$121.50", ""};
    // With no name to show, the id builds "Student #31", and the initials come from that text,
    // giving "S#". The class_year stands in for the grade, and amount_paid wins over amount.
    QTest::newRow("student without names; name key for given name")
        << QByteArray(R"({"student":{"id":31,"class_year":"2"},"amount_paid":"50","amount":80})")
        << QStringList{"S#", "Student #31", "Grade 2", "N/A", "#N/A", "CASH", "$50.00", ""};
    QTest::newRow("given name from name, last_name")
        << QByteArray(
               R"({"student":{"id":1,"name":"Rudo","last_name":"Dube"},"receipt_type":"SPECIAL_LEVY","amount":"12"})")
        << QStringList{"RD",   "Rudo Dube", "Grade N/A", "SPECIAL LEVY",
                       "#N/A", "CASH",      "$12.00",    ""};
    // The mark does not change the amount: a spoilt receipt still shows its $12.00 here, although
    // it adds nothing to the collections.
    QTest::newRow("voided and cancelled receipts carry their mark, any spelling")
        << QByteArray(R"({"student_name":"Rudo Dube","status":"voided","amount":"12"})")
        << QStringList{"RD", "Rudo Dube", "Grade N/A", "N/A", "#N/A", "CASH", "$12.00", "VOID"};
    QTest::newRow("cancelled")
        << QByteArray(R"({"student_name":"Rudo Dube","status":"Canceled","amount":"12"})")
        << QStringList{"RD",   "Rudo Dube", "Grade N/A", "N/A",
                       "#N/A", "CASH",      "$12.00",    "CANCELLED"};
    // Here student is a plain number, so the name comes from student_name. Initials take two words
    // at most, "SN" out of three. An amount that is not a number shows as $0.00, whereas
    // formatMoney() alone would leave such text unchanged.
    QTest::newRow("flat student name, fee type name")
        << QByteArray(
               R"({"student":12,"student_name":"Sipho Ncube Jr","fee_type_name":"Tuition, gpf",
             "receipt_number":77,"amount":"abc"})")
        << QStringList{"SN",  "Sipho Ncube Jr", "Grade N/A", "TUITION, GPF",
                       "#77", "CASH",           "$0.00",     ""};
    QTest::newRow("nothing known")
        << QByteArray("{}")
        << QStringList{"US", "Unknown Student", "Grade N/A", "N/A", "#N/A", "CASH", "$0.00", ""};
}

void TestClerkFigures::rows()
{
    QFETCH(QByteArray, receipt);
    QFETCH(QStringList, texts);
    const QJsonObject parsed = QJsonDocument::fromJson(receipt).object();
    // Broken JSON parses to an empty object, which would then be tested as the "nothing known"
    // case. Only the literal "{}" may be empty.
    QVERIFY(!parsed.isEmpty() || receipt == "{}");
    // The row is built from the enriched receipt, not the raw one, so the expected texts cover
    // both steps together.
    const RecentReceiptRow r = recentReceiptRow(enrichRecentReceipt(parsed));
    QCOMPARE(
        (QStringList{r.initials, r.name, r.grade, r.feeType, r.number, r.method, r.amount, r.mark}),
        texts);
}

void TestClerkFigures::newestTenFirst()
{
    // Twelve dated receipts out of order, one undated with the highest id, one non-record.
    QJsonArray receipts;
    // The day is padded to two digits, as ISO dates need. Compared as text, "2024-05-3" would come
    // after "2024-05-12".
    for (int day : {3, 11, 1, 7, 12, 5, 9, 2, 10, 4, 8, 6})
        receipts.append(
            QJsonObject{{QStringLiteral("id"), day},
                        {QStringLiteral("created_at"),
                         QStringLiteral("2024-05-%1T08:00:00").arg(day, 2, 10, QLatin1Char('0'))}});
    receipts.append(QJsonObject{{QStringLiteral("id"), 99}});
    receipts.append(5);
    // date_paid stands in for created_at; equal keys fall back to id.
    receipts.append(object(R"({"id":40,"date_paid":"2024-05-12T08:00:00"})"));
    QStringList ids;
    for (const QJsonObject &r : recentReceipts(receipts))
        ids << QString::number(r.value(QLatin1String("id")).toInt());
    // Thirteen receipts are dated and ten are kept, so days 3, 2 and 1 fall off. Ids 40 and 12
    // share the same time, and the higher id goes first.
    QCOMPARE(ids, (QStringList{"40", "12", "11", "10", "9", "8", "7", "6", "5", "4"}));
    // The undated receipt comes after every dated one.
    QCOMPARE(recentReceipts(receipts, 20).size(), 14);
    QCOMPARE(recentReceipts(receipts, 20).last().value(QLatin1String("id")).toInt(), 99);
    QVERIFY(recentReceipts(array("[]")).isEmpty());
}

// A code counted without a tile would be money the page never shows; a tile without its code
// would show $0.00 whatever was taken.
void TestClerkFigures::everyCountedCodeHasOneTile()
{
    QStringList tiles;
    for (const CollectionTile &t : collectionTiles()) {
        QVERIFY(!t.label.isEmpty());
        tiles << t.code;
    }
    // This must run before the sort below, which destroys the order shown.
    QCOMPARE(tiles, (QStringList{"TUITION", "LEVY", "GPF", "SPECIAL_LEVY"})); // the order shown
    // An empty day is enough, because the codes are present before any receipt is counted.
    QStringList counted = todayCollections(QJsonArray()).byCode.keys();
    tiles.sort();
    counted.sort();
    // Comparing sorted lists rather than sets also catches a code that has two tiles, since the
    // list would then be longer.
    QCOMPARE(tiles, counted);
}

// The tests need no application object, so this main() creates none.
QTEST_APPLESS_MAIN(TestClerkFigures)
#include "tst_clerk_figures.moc"
