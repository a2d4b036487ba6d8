/*
 * Checks how a payment is spread over unpaid invoices and how an invoice's status follows from its
 * money and due date. Each data slot supplies rows that the slot of the matching name fetches by
 * column name. Allocation rows are written as compact text, which invoices() turns into input, and
 * the outcome is flattened back to text for one comparison. Status rows are judged against a fixed
 * day, so the results do not depend on the clock.
 */
#include "core/invoice_allocation.h"

#include <QTest>

using namespace korvane;

namespace {

// "id:owed:due:issued" separated by ';' (owed in cents; a date may be left empty).
QList<AllocationInvoice> invoices(const QString &list)
{
    QList<AllocationInvoice> out;
    // Skipping empty parts turns "" into no invoices; a plain split would yield one invoice with a
    // blank id.
    for (const QString &item : list.split(u';', Qt::SkipEmptyParts)) {
        const QStringList f = item.split(u':');
        // value() gives an empty string for a missing field, so an absent amount becomes 0 cents
        // and an absent date an invalid QDate.
        out.append({f.value(0), Money::fromCents(f.value(1).toLongLong()),
                    QDate::fromString(f.value(2), Qt::ISODate),
                    QDate::fromString(f.value(3), Qt::ISODate)});
    }
    return out;
}

} // namespace

class TestInvoiceAllocation : public QObject {
    Q_OBJECT
private slots:
    void allocation_data();
    void allocation();
    void status_data();
    void status();
};

void TestInvoiceAllocation::allocation_data()
{
    // Qt Test matches each cell to its column type exactly, hence the qint64 casts on the plain
    // numbers below.
    QTest::addColumn<QString>("given");
    QTest::addColumn<qint64>("payment");
    QTest::addColumn<QString>("shares"); // "id=applied[*]" in order; * when settled
    QTest::addColumn<qint64>("unapplied");

    // The 15000 clears early's 10000 first, and the remaining 5000 goes to late, which stays
    // unsettled.
    QTest::newRow("earlier due date first, whatever the order given")
        << "late:10000:2024-03-01:2024-01-01;early:10000:2024-02-01:2024-01-15" << qint64(15000)
        << "early=10000*,late=5000" << qint64(0);
    QTest::newRow("same due date: earlier issue date first")
        << "b:1000:2024-02-01:2024-01-05;a:1000:2024-02-01:2024-01-01" << qint64(1500)
        << "a=1000*,b=500" << qint64(0);
    // Compared as text, "10" would come before "9" and take the whole 1000.
    QTest::newRow("same dates: smaller id first, by number not by text")
        << "10:1000:2024-02-01:2024-01-01;9:1000:2024-02-01:2024-01-01" << qint64(1000) << "9=1000*"
        << qint64(0);
    QTest::newRow("undated after dated")
        << "u:1000::;d:1000:2030-01-01:" << qint64(1500) << "d=1000*,u=500" << qint64(0);
    QTest::newRow("more than owed leaves the rest unapplied")
        << "1:41000:2024-02-01:2024-01-01" << qint64(50000) << "1=41000*" << qint64(9000);
    // Invoice 1 still appears in the shares, with 0 applied and marked settled, while 2 receives
    // all 300.
    QTest::newRow("an invoice owing nothing is passed over settled")
        << "1:0:2024-01-01:;2:500:2024-02-01:" << qint64(300) << "1=0*,2=300" << qint64(0);
    QTest::newRow("no payment reaches nothing")
        << "1:500:2024-01-01:" << qint64(0) << "" << qint64(0);
    QTest::newRow("no invoice keeps it all") << "" << qint64(700) << "" << qint64(700);
}

void TestInvoiceAllocation::allocation()
{
    QFETCH(QString, given);
    QFETCH(qint64, payment);
    QFETCH(QString, shares);
    QFETCH(qint64, unapplied);
    const Allocation a = allocatePayment(invoices(given), Money::fromCents(payment));
    QStringList got;
    // Joining the shares in order checks sequence, amounts and settled flags together.
    for (const AllocationShare &s : a.shares)
        got << s.id + u'=' + QString::number(s.applied.cents()) +
                   (s.settled() ? QStringLiteral("*") : QString());
    QCOMPARE(got.join(u','), shares);
    QCOMPARE(a.unapplied.cents(), unapplied);
}

void TestInvoiceAllocation::status_data()
{
    QTest::addColumn<bool>("isVoid");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("allocated");
    QTest::addColumn<QDate>("due");
    QTest::addColumn<QString>("status");
    // These lie on either side of the 2025-06-01 that status() passes as today.
    const QDate future(2030, 1, 1), past(2020, 1, 1);
    QTest::newRow("nothing paid") << false << qint64(41000) << qint64(0) << future << "PENDING";
    QTest::newRow("part paid") << false << qint64(41000) << qint64(20000) << future << "PARTIAL";
    QTest::newRow("fully paid") << false << qint64(41000) << qint64(41000) << future << "PAID";
    QTest::newRow("paid beats overdue")
        << false << qint64(41000) << qint64(41000) << past << "PAID";
    QTest::newRow("overdue beats partial")
        << false << qint64(41000) << qint64(100) << past << "OVERDUE";
    QTest::newRow("void beats paid") << true << qint64(41000) << qint64(41000) << future << "VOID";
    QTest::newRow("undated never overdue")
        << false << qint64(100) << qint64(0) << QDate() << "PENDING";
}

void TestInvoiceAllocation::status()
{
    QFETCH(bool, isVoid);
    QFETCH(qint64, total);
    QFETCH(qint64, allocated);
    QFETCH(QDate, due);
    QFETCH(QString, status);
    QCOMPARE(invoiceStatusFromMoney(isVoid, Money::fromCents(total), Money::fromCents(allocated),
                                    due, QDate(2025, 6, 1)),
             status);
}

QTEST_GUILESS_MAIN(TestInvoiceAllocation)
#include "tst_invoice_allocation.moc"
