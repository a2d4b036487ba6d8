// Who owes: the one rule behind the outstanding page and the dashboards' totals, and the
// figures of one student's card.
#include "core/outstanding.h"

#include <QJsonDocument>
#include <QTest>

using namespace korvane;

class TestOutstanding : public QObject {
    Q_OBJECT
private slots:
    void balances_data();
    void balances();
    void card_data();
    void card();
    void countLine();
};

void TestOutstanding::balances_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QList<qint64>>("order"); // the shown debts in cents, in page order
    QTest::addColumn<int>("unreadable");
    QTest::addColumn<QList<qint64>>("credits"); // the credits in cents, largest first
    QTest::addColumn<qint64>("creditCents");

    QTest::newRow("empty") << QByteArray("[]") << qint64(0) << QList<qint64>{} << 0
                           << QList<qint64>{} << qint64(0);
    // The debts are given smallest first and must come out reversed: 10000 + 15050 + 100005 =
    // 125055 cents. The text with a thousands separator counts like a number.
    QTest::newRow("largest first, texts read as amounts")
        << QByteArray(
               R"([{"outstanding_balance":100},{"outstanding_balance":"150.5"},{"outstanding_balance":"1,000.05"}])")
        << qint64(125055) << QList<qint64>{100005, 15050, 10000} << 0 << QList<qint64>{}
        << qint64(0);
    // There is no threshold below which a debt is ignored: 1 + 2 + 1 = 4 cents, and all three
    // students are listed.
    QTest::newRow("a single cent owes, as a number or a text")
        << QByteArray(
               R"([{"outstanding_balance":0.01},{"outstanding_balance":0.02},{"outstanding_balance":"0.01"}])")
        << qint64(4) << QList<qint64>{2, 1, 1} << 0 << QList<qint64>{} << qint64(0);
    // The credits keep their minus sign in the list, but their total is positive: 4000 + 1 = 4001.
    // The debt stays at 2500, as one student's credit doesn't pay for another, and the zero
    // balance is in neither list.
    QTest::newRow("credits apart, largest first, not netted; settled students nowhere")
        << QByteArray(
               R"([{"outstanding_balance":-0.01},{"outstanding_balance":0},{"outstanding_balance":25},{"outstanding_balance":"-40"}])")
        << qint64(2500) << QList<qint64>{2500} << 0 << QList<qint64>{-4000, -1} << qint64(4001);
    QTest::newRow("no float drift")
        << QByteArray(R"([{"outstanding_balance":0.1},{"outstanding_balance":0.2}])") << qint64(30)
        << QList<qint64>{20, 10} << 0 << QList<qint64>{} << qint64(0);
    // "n/a" and true make up the 2 unreadable records. They don't spoil the rest of the report:
    // the 5 is still listed and added.
    QTest::newRow("words and other values are told, not taken as nothing owed")
        << QByteArray(
               R"([{"outstanding_balance":"n/a"},{"outstanding_balance":true},{"outstanding_balance":5}])")
        << qint64(500) << QList<qint64>{500} << 2 << QList<qint64>{} << qint64(0);
    // None of these counts as unreadable either. A null or absent balance is taken as nothing
    // owed, and the 7 and "x" are skipped because they are not objects.
    QTest::newRow("null, absent and non-records owe nothing")
        << QByteArray(R"([{"outstanding_balance":null},{"amount":9},7,"x"])") << qint64(0)
        << QList<qint64>{} << 0 << QList<qint64>{} << qint64(0);
}

void TestOutstanding::balances()
{
    QFETCH(QByteArray, report);
    QFETCH(qint64, cents);
    QFETCH(QList<qint64>, order);
    QFETCH(int, unreadable);
    // Text that is not valid JSON would give an empty array here and look like the "empty" row, so
    // a new row's JSON has to be well formed.
    const OutstandingBalances b = outstandingBalances(QJsonDocument::fromJson(report).array());
    QCOMPARE(b.total.cents(), cents);
    QList<qint64> shown;
    // The list is walked as it was returned, without sorting, so the comparison checks the page
    // order as well as the amounts.
    for (const QJsonObject &r : b.owing)
        shown << owingOf(r).cents();
    QCOMPARE(shown, order);
    QCOMPARE(b.unreadable, unreadable);
    QList<qint64> credits;
    for (const QJsonObject &r : b.inCredit)
        credits << owingOf(r).cents();
    // QTEST compares with the column of that name in the current row, which is why the two credit
    // columns are not fetched above.
    QTEST(credits, "credits");
    QTEST(b.totalCredit.cents(), "creditCents");
}

void TestOutstanding::card_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("invoiced");
    QTest::addColumn<QString>("paid");
    QTest::addColumn<QString>("owing");

    // Amounts may come as numbers or as text within one record, and both kinds are shown with two
    // decimals.
    QTest::newRow("server's record")
        << QByteArray(
               R"({"name":"Moyo Rudo","grade":"4B","total_invoiced":300,"total_paid":"120.5","outstanding_balance":179.5})")
        << "Moyo Rudo"
        << "M"
        << "4B"
        << "$300.00"
        << "$120.50"
        << "$179.50";
    // The same figures under other keys: student_name, class, total_invoices and total_receipts.
    // The initial is put in upper case, while the name itself stays as written.
    QTest::newRow("fallback keys")
        << QByteArray(
               R"({"student_name":"dube Farai","class":"Form 2","total_invoices":"80","total_receipts":30,"outstanding_balance":"50"})")
        << "dube Farai"
        << "D"
        << "Form 2"
        << "$80.00"
        << "$30.00"
        << "$50.00";
    // With no invoiced total in the record, the figure is worked out from the others: 100 owed +
    // 50 paid = 150.
    QTest::newRow("nothing invoiced but owing: debt plus paid")
        << QByteArray(R"({"name":"A","outstanding_balance":100,"total_paid":50})") << "A"
        << "A"
        << ""
        << "$150.00"
        << "$50.00"
        << "$100.00";
    QTest::newRow("no name, numeric grade")
        << QByteArray(R"({"grade":4,"outstanding_balance":"150.5"})") << "Unknown Student"
        << "U"
        << "4"
        << "$150.50"
        << "$0.00"
        << "$150.50";
}

void TestOutstanding::card()
{
    QFETCH(QByteArray, record);
    // Each figure is read from the record by its own function, so a row can fail on one of them
    // while the others are right.
    const QJsonObject r = QJsonDocument::fromJson(record).object();
    QTEST(balanceName(r), "name");
    QTEST(balanceInitial(r), "initial");
    QTEST(balanceGrade(r), "grade");
    QTEST(invoicedOf(r).display(), "invoiced");
    QTEST(paidOf(r).display(), "paid");
    QTEST(owingOf(r).display(), "owing");
}

void TestOutstanding::countLine()
{
    // One student takes the singular, so the count can't simply be put before a fixed text.
    QCOMPARE(owingStudentsLine(1), QStringLiteral("1 student with outstanding balance"));
    QCOMPARE(owingStudentsLine(2), QStringLiteral("2 students with outstanding balance"));
}

QTEST_GUILESS_MAIN(TestOutstanding)
#include "tst_outstanding.moc"
