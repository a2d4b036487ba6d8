/*
 * Checks how payments that have not reached the server are listed among the receipts that have. A
 * queued item or a locally kept record first becomes a placeholder receipt, the placeholders are
 * merged with the server's receipts, and a receipt is then sorted under fund tabs with the part of
 * the amount that belongs there. The steps depend on fields carried along: client_ref lets the
 * merge drop duplicates, and fee_breakdown lets a combined payment be split. Input is written as
 * JSON text, and results are compared as lists of ids or as whole cents.
 */
#include "core/receipts_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace korvane;

namespace {

// Bad JSON gives an empty object here, and an empty array in the helper below, so a mistake in the
// text appears as missing records or fields.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QJsonArray jsonArray(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

QStringList ids(const QList<QJsonObject> &records)
{
    QStringList out;
    // Ids may be numbers or texts. Going through QVariant turns both into text, whereas toString()
    // on a numeric JSON value would give an empty string.
    for (const QJsonObject &r : records)
        out << r.value("id").toVariant().toString();
    return out;
}

} // namespace

class TestReceiptsList : public QObject {
    Q_OBJECT
private slots:
    void placeholderOfQueuedCombinedPayment();
    void placeholderOfRefusedItem();
    void otherQueueItemsMakeNoPlaceholder();
    void mergedNewestFirst();
    void locallyKeptReceipts();
    void tabsAndAmounts_data();
    void tabsAndAmounts();
    void cardStudentName_data();
    void cardStudentName();
};

void TestReceiptsList::placeholderOfQueuedCombinedPayment()
{
    // The amount is 140, split as 100 for tuition and 40 for the special levy. The receipt number
    // is null because none has been given yet.
    const QJsonObject item = json(R"({"id":12,"type":"receipt","payload":{
        "receipt_number":null,"amount":140,"student":42,"receipt_type":"COMBINED",
        "fee_type_name":"TUITION, SPECIAL_LEVY","payment_method":"ecocash","bank":"3",
        "bank_reference":"MP1","date_paid":"2024-03-05T10:00:00.000Z","taken_by":"clerk",
        "fee_breakdown":[{"type":"TUITION","amount":100},{"type":"SPECIAL_LEVY","amount":40}],
        "student_snapshot":{"id":42,"surname":"Moyo","name":"Tendai"}}})");
    const QJsonObject p = *pendingReceiptPlaceholder(item);
    // The prefix keeps queue item 12 apart from a server receipt whose id is 12.
    QCOMPARE(p.value("id").toString(), QStringLiteral("pending_12"));
    QCOMPARE(p.value("receipt_number").toString(), QStringLiteral("PENDING"));
    // The name is put together from the snapshot inside the payload, surname first, and the bare
    // student number 42 is replaced by an object holding that id.
    QCOMPARE(p.value("student_name").toString(), QStringLiteral("Moyo Tendai"));
    QCOMPARE(p.value("student").toObject().value("id").toInt(), 42);
    QCOMPARE(p.value("pending").toBool(), true);
    QCOMPARE(p.value("payment_method").toString(), QStringLiteral("ecocash"));
    QCOMPARE(p.value("taken_by").toString(), QStringLiteral("clerk")); // its book's issuer
    // Without a last_error on the queue item the key is absent altogether, not present with an
    // empty text.
    QVERIFY(!p.contains(QLatin1StringView("sync_error")));
    // The split travels with the queued payment: each fund gets its part, not the whole.
    QCOMPARE(receiptShownAmount(p, Fund::SchoolFees), Money::fromCents(10000));
    // The special levy belongs to the Sdc fund, so its 40 appears there as 4000 cents. With no
    // fund given, the whole 140 is shown.
    QCOMPARE(receiptShownAmount(p, Fund::Sdc), Money::fromCents(4000));
    QCOMPARE(receiptShownAmount(p, std::nullopt), Money::fromCents(14000));
}

void TestReceiptsList::placeholderOfRefusedItem()
{
    // Here the queue id and the amount are texts, and the payload has no student snapshot. The
    // item's last_error becomes the placeholder's sync_error.
    const QJsonObject p = *pendingReceiptPlaceholder(json(R"({"id":"7","type":"receipt",
        "last_error":"Student does not exist","payload":{"amount":"20","student":99}})"));
    QCOMPARE(p.value("sync_error").toString(), QStringLiteral("Student does not exist"));
    // The key must be there with a null value: a missing key would read as undefined, for which
    // isNull() is false.
    QVERIFY(p.value("student_name").isNull());
    // With no snapshot to build an object from, the student stays the plain id.
    QCOMPARE(p.value("student").toInt(), 99);
    // This holds for a missing key as well as for an empty text, since toString() gives an empty
    // string for both.
    QCOMPARE(p.value("fee_type_name").toString(), QString());
}

void TestReceiptsList::otherQueueItemsMakeNoPlaceholder()
{
    QVERIFY(!pendingReceiptPlaceholder(json(R"({"id":1,"type":"slip","payload":{}})")));
    // An item without a type is not taken for a receipt either, even though it has a payload.
    QVERIFY(!pendingReceiptPlaceholder(json(R"({"id":1,"payload":{}})")));
}

void TestReceiptsList::mergedNewestFirst()
{
    // Receipts 1 and 4 share the same moment, 2 has no date, 3 has only created_at, and the last
    // has a date that cannot be read.
    const QJsonArray server = jsonArray(R"([
        {"id":1,"date_paid":"2024-03-01T08:00:00Z"},
        {"id":2},
        {"id":3,"created_at":"2024-03-03"},
        {"id":4,"date_paid":"2024-03-01T08:00:00Z"},
        {"id":1709900000000,"date_paid":"garbled"}])");
    const QJsonArray queue = jsonArray(R"([
        {"id":9,"type":"receipt","payload":{"amount":5,"date_paid":"2024-03-10T09:00:00Z"}},
        {"id":10,"type":"cashbook","payload":{}}])");
    // The queued payment of 10 March leads, and the cashbook item is left out. The garbled date
    // gives way to the id: 1709900000000 taken as milliseconds is 8 March 2024, which puts it
    // before receipt 3 of 3 March. Receipts 1 and 4 keep the order they came in, and 2, with
    // nothing to date it by, goes last.
    QCOMPARE(ids(mergeReceiptsNewestFirst(server, queue)),
             (QStringList{"pending_9", "1709900000000", "3", "1", "4", "2"}));
}

// Payments kept in the local box show as pending until the background sync creates them; one
// already on the server (its answer lost) shows once, as the server's.
void TestReceiptsList::locallyKeptReceipts()
{
    const QJsonObject kept = json(R"({"id":"receipt_1710000000000_1","offline_created":true,
        "synced":false,"amount":150,"student":42,"receipt_type":"COMBINED","client_ref":"r1",
        "date_paid":"2024-03-09T10:00:00Z","sync_error":"Student does not exist",
        "fee_breakdown":[{"type":"TUITION","amount":120},{"type":"GPF","amount":30}]})");
    // The kept record holds only the student's id, so the name has to come from the student record
    // passed beside it.
    const QJsonObject p =
        *localReceiptPlaceholder(kept, json(R"({"id":42,"surname":"Dube","first_name":"Rudo"})"));
    // A local record keeps its own id, without the "pending_" prefix that queue items get.
    QCOMPARE(p.value("id").toString(), QStringLiteral("receipt_1710000000000_1"));
    QCOMPARE(p.value("receipt_number").toString(), QStringLiteral("PENDING"));
    QCOMPARE(p.value("student_name").toString(), QStringLiteral("Dube Rudo"));
    QCOMPARE(p.value("sync_error").toString(), QStringLiteral("Student does not exist"));
    QCOMPARE(receiptShownAmount(p, Fund::Gpf), Money::fromCents(3000));

    // Once the record is marked as synced it no longer yields a placeholder, and neither does an
    // ordinary record without the offline marks.
    QJsonObject synced = kept;
    synced.insert("synced", true);
    QVERIFY(!localReceiptPlaceholder(synced));
    QVERIFY(!localReceiptPlaceholder(json(R"({"id":5,"amount":1})")));

    // The second payment differs only in id and client_ref, so its date is still 10:00:00.
    QJsonObject other = kept;
    other.insert("id", "receipt_2");
    other.insert("client_ref", "r2");
    const QJsonArray server =
        jsonArray(R"([{"id":77,"client_ref":"r1","date_paid":"2024-03-09T10:00:01Z"}])");
    const QJsonArray queue =
        jsonArray(R"([{"id":9,"type":"receipt","payload":{"client_ref":"r1","amount":5}}])");
    // The server's receipt, the queue item and the first placeholder all carry client_ref r1, and
    // only the server's stays, though its time is one second off. Receipt 77, at 10:00:01, comes
    // just before receipt_2 at 10:00:00.
    QCOMPARE(ids(mergeReceiptsNewestFirst(server, queue, {p, *localReceiptPlaceholder(other)})),
             (QStringList{"77", "receipt_2"}));
}

void TestReceiptsList::tabsAndAmounts_data()
{
    QTest::addColumn<QJsonObject>("receipt");
    QTest::addColumn<QString>("tabs");    // tabs it is listed under, besides All
    QTest::addColumn<QString>("amounts"); // shown amount in All,SFF,SDC,GPF (cents)
    QTest::newRow("combined tuition and gpf")
        << json(
               R"({"amount":120,"fee_breakdown":[{"type":"TUITION","amount":100},{"type":"GPF","amount":20}]})")
        << "sff,gpf"
        << "12000,10000,0,2000";
    // There is no breakdown, so the fund comes from the fee type name, even though the receipt
    // type says COMBINED. The amount is a text, and "15" must still give 1500 cents.
    QTest::newRow("special levy by name")
        << json(R"({"amount":"15","fee_type_name":"SPECIAL_LEVY","receipt_type":"COMBINED"})")
        << "sdc"
        << "1500,0,1500,0";
    // Without a split the whole 60 goes to the tuition fund and GPF gets nothing, so the same
    // money is not shown under two tabs.
    QTest::newRow("two funds named, no split")
        << json(R"({"amount":60,"fee_type_name":"TUITION, GPF"})") << "sff"
        << "6000,6000,0,0";
    // The amount is read from amount_paid when there is no amount. A receipt with no fund is
    // listed under All only.
    QTest::newRow("no fund") << json(R"({"amount_paid":3})") << ""
                             << "300,0,0,0";
}

void TestReceiptsList::tabsAndAmounts()
{
    QFETCH(QJsonObject, receipt);
    QFETCH(QString, tabs);
    QFETCH(QString, amounts);
    QStringList listed;
    QStringList shown{QString::number(receiptShownAmount(receipt, std::nullopt).cents())};
    // The expected texts are compared by position, so allFunds has to run in the order SFF, SDC,
    // GPF, after the All amount already placed in front.
    for (Fund f : allFunds) {
        if (!receiptsForTab({receipt}, f).isEmpty())
            listed << fundKey(f);
        shown << QString::number(receiptShownAmount(receipt, f).cents());
    }
    QCOMPARE(listed.join(u','), tabs);
    QCOMPARE(shown.join(u','), amounts);
    // Whatever its funds, a receipt must be listed under All.
    QCOMPARE(receiptsForTab({receipt}, std::nullopt).size(), 1);
}

void TestReceiptsList::cardStudentName_data()
{
    QTest::addColumn<QJsonObject>("receipt");
    QTest::addColumn<QString>("name");
    // A student record may carry `name` beside `first_name`; the given name is the first name
    // when there is one.
    QTest::newRow("first name before name")
        << json(R"({"student":{"surname":"Moyo","first_name":"Tariro","name":"T. Moyo"}})")
        << "Moyo Tariro";
    QTest::newRow("empty first name falls back to name")
        << json(R"({"student":{"surname":"Ncube","first_name":"","name":"Sipho"}})")
        << "Ncube Sipho";
    QTest::newRow("name alone") << json(R"({"student":{"name":"Farai Banda"}})") << "Farai Banda";
    // When the student is only an id, the name stored on the receipt is used. Without that, the id
    // itself is shown as text, as in the next row.
    QTest::newRow("student as an id: the receipt's name")
        << json(R"({"student":7,"student_name":"Moyo Tariro"})") << "Moyo Tariro";
    QTest::newRow("student as an id alone") << json(R"({"student":7})") << "7";
    QTest::newRow("nothing") << json(R"({"student":{}})") << "Unknown Student";
}

void TestReceiptsList::cardStudentName()
{
    QFETCH(QJsonObject, receipt);
    QFETCH(QString, name);
    QCOMPARE(receiptCardStudentName(receipt), name);
}

QTEST_GUILESS_MAIN(TestReceiptsList)
#include "tst_receipts_list.moc"
