// Who is offered a void or a void request, and how a void and a request read.
#include "core/receipt_voids.h"

#include <QJsonDocument>
#include <QTest>

using namespace korvane;

Q_DECLARE_METATYPE(korvane::VoidAction)

class TstReceiptVoids : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs each private slot as a test, except that a slot ending in _data fills the table
    // for the slot of the same name, which then runs once per row.
    void actionOffered_data();
    void actionOffered();
    void lines_data();
    void lines();
};

namespace {
// Text that does not parse, or whose root is not an object, gives an empty object. A typing
// mistake in a row therefore shows up as a record without fields, not as a parse error.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}
} // namespace

void TstReceiptVoids::actionOffered_data()
{
    QTest::addColumn<QByteArray>("receipt");
    QTest::addColumn<bool>("manager");
    QTest::addColumn<VoidAction>("action");
    // The closing brace is left off so that a row can add members before closing the object. Each
    // use has to append its own brace, or the text does not parse.
    const QByteArray mine = R"({"id":5,"status":"used","created_by":"clerk","date":"2027-01-03")";
    QTest::newRow("clerk, own, today") << mine + "}" << false << VoidAction::RequestVoid;
    // The issuer "Clerk" must match the signed-in "clerk", so user names are compared without
    // regard to case.
    QTest::newRow("clerk, own, user name in another case")
        << QByteArray(R"({"id":5,"status":"used","created_by":"Clerk","date":"2027-01-03"})")
        << false << VoidAction::RequestVoid;
    // Today is fixed at 2027-01-03 in actionOffered(), so this receipt is one day old and the
    // clerk may no longer ask.
    QTest::newRow("clerk, own, yesterday")
        << QByteArray(R"({"id":5,"status":"used","created_by":"clerk","date":"2027-01-02"})")
        << false << VoidAction::None;
    QTest::newRow("clerk, another's")
        << QByteArray(R"({"id":5,"status":"used","created_by":"clerk2","date":"2027-01-03"})")
        << false << VoidAction::None;
    QTest::newRow("clerk, request pending")
        << mine + R"(,"void_request":{"state":"pending"}})" << false << VoidAction::None;
    // Only the state of the request differs from the row above: pending blocks a second request,
    // refused does not.
    QTest::newRow("clerk, request refused: may ask again")
        << mine + R"(,"void_request":{"state":"refused"}})" << false << VoidAction::RequestVoid;
    QTest::newRow("manager, any day")
        << QByteArray(R"({"id":5,"status":"used","created_by":"clerk2","date":"2020-01-01"})")
        << true << VoidAction::Void;
    // The pending request that stops a clerk does not stop a manager, who can still void directly.
    QTest::newRow("manager, request pending")
        << mine + R"(,"void_request":{"state":"pending"}})" << true << VoidAction::Void;
    QTest::newRow("already void")
        << QByteArray(R"({"id":5,"status":"void","created_by":"clerk","date":"2027-01-03"})")
        << true << VoidAction::None;
    // Being matched outranks the manager's right: without is_matched a manager is offered Void on
    // a live receipt.
    QTest::newRow("matched to a deposit")
        << mine + R"(,"is_matched":true})" << true << VoidAction::None;
    // The id is a text here instead of a number, and that alone takes the void away even from a
    // manager.
    QTest::newRow("waiting to be sent")
        << QByteArray(R"({"id":"receipt_1","status":"used","created_by":"clerk",)"
                      R"("date":"2027-01-03"})")
        << true << VoidAction::None;
}

void TstReceiptVoids::actionOffered()
{
    QFETCH(QByteArray, receipt);
    QFETCH(bool, manager);
    QFETCH(VoidAction, action);
    // User and date are passed in, so the outcome does not depend on the clock or on who runs the
    // test.
    QCOMPARE(voidActionFor(json(receipt.constData()), manager, QStringLiteral("clerk"),
                           QDate(2027, 1, 3)),
             action);
}

void TstReceiptVoids::lines_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("voided");
    QTest::addColumn<QString>("request");
    // Every record goes through both line functions. An empty expected text means that there is no
    // such line to show.
    QTest::newRow("live") << QByteArray(R"({"status":"used"})") << QString() << QString();
    QTest::newRow("voided, all known")
        << QByteArray(R"({"status":"void","voided_by_name":"Demo Bursar",)"
                      R"("voided_on":"2027-01-03","void_reason":"Wrong student"})")
        << "Voided by Demo Bursar on 03 Jan 2027: Wrong student" << QString();
    // The status "cancelled" counts as void too. With no name, date or reason, the line shrinks to
    // the bare word, without "by", "on" or a trailing colon.
    QTest::newRow("voided before reasons were kept")
        << QByteArray(R"({"status":"cancelled","void_reason":""})") << "Voided" << QString();
    // The status is matched in any case, and the colon follows "Voided" directly when name and
    // date are unknown.
    QTest::newRow("invoice void") << QByteArray(R"({"status":"VOID","void_reason":"Billed twice"})")
                                  << "Voided: Billed twice" << QString();
    QTest::newRow("pending request")
        << QByteArray(R"({"status":"used","void_request":{"state":"pending",)"
                      R"("reason":"Typed 15 for 5","requested_by_name":"Demo Clerk"}})")
        << QString() << "Void requested by Demo Clerk: Typed 15 for 5 (pending)";
    // The decision note comes after the state, behind a dash. The dash is not ASCII, so this
    // source has to stay in UTF-8 for the comparison to hold.
    QTest::newRow("refused request")
        << QByteArray(R"({"status":"used","void_request":{"state":"refused","reason":"Mistake",)"
                      R"("requested_by_name":"Demo Clerk","decision_note":"Paid as written"}})")
        << QString() << "Void requested by Demo Clerk: Mistake (refused) — Paid as written";
}

void TstReceiptVoids::lines()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, voided);
    QFETCH(QString, request);
    const QJsonObject o = json(record.constData());
    QCOMPARE(voidedLine(o), voided);
    QCOMPARE(voidRequestLine(o), request);
}

QTEST_GUILESS_MAIN(TstReceiptVoids)
#include "tst_receipt_voids.moc"
