// The list pages' models under QAbstractItemModelTester: rows handed out a page at a time,
// replaced, and grown by pages read from the server.
#include "areas/banking/available_receipt_model.h"
#include "areas/banking/deposit_list_model.h"
#include "areas/cashbook/expense_list_model.h"
#include "areas/invoices/invoice_list_model.h"
#include "ui/plain_lists.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace korvane;

namespace {

// Ids run from `from` to from + count - 1, so a list starting at 1 has id n at row n - 1. Ids
// divisible by 3 are pending, the others paid. Student and issue date are left out on purpose of
// the fallback texts checked below.
QList<QJsonObject> invoices(int from, int count)
{
    QList<QJsonObject> out;
    for (int i = from; i < from + count; ++i)
        out << QJsonObject{
            {QStringLiteral("id"), i},
            {QStringLiteral("invoice_number"), QStringLiteral("INV-%1").arg(i)},
            {QStringLiteral("status"), i % 3 ? QStringLiteral("paid") : QStringLiteral("PENDING")},
            {QStringLiteral("total_amount"), QStringLiteral("12.50")}};
    return out;
}

} // namespace

class TestListModels : public QObject {
    Q_OBJECT
private slots:
    void invoicesComeAPageAtATime();
    void invoicesAskTheServerOnceForTheNextPage();
    void availableReceiptsTickAndPage();
    void availableReceiptsReadOnFromTheServer();
    void expensesComeAPageAtATime();
    void depositsComeAPageAtATime();
    void plainListsSayPaidOnlyWhenTrue();
};

void TestListModels::invoicesComeAPageAtATime()
{
    InvoiceListModel model;
    // Attached while the model is still empty, so the tester sees every reset and insertion that
    // follows. In Fatal mode a row count that disagrees with the model's signals ends the run at
    // once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QVERIFY(!model.canFetchMore({}));
    model.setInvoices(invoices(1, 250));
    QCOMPARE(model.rowCount(), InvoiceListModel::pageSize);
    QVERIFY(model.canFetchMore({}));
    // Two more pages have to bring out the rest of the 250 rows; the last one is cut to what is
    // left.
    model.fetchMore({});
    model.fetchMore({});
    QCOMPARE(model.rowCount(), 250);
    QVERIFY(!model.canFetchMore({}));
    QVERIFY(!model.index(250, 0).isValid());

    // What the card shows: the status colours follow the upper-cased status, the badge keeps
    // the server's word; money is shown from cents.
    const QModelIndex paid = model.index(0, 0);
    QCOMPARE(paid.data(InvoiceListModel::StatusRole).toString(), QStringLiteral("PAID"));
    QCOMPARE(paid.data(InvoiceListModel::BadgeRole).toString(), QStringLiteral("✓ paid"));
    QCOMPARE(paid.data(InvoiceListModel::StudentRole).toString(),
             QStringLiteral("Unknown Student"));
    QCOMPARE(paid.data(InvoiceListModel::IssuedRole).toString(), QStringLiteral("Issued: N/A"));

    // A reload keeps the rows the user had scrolled to; a filter starts at the first page.
    model.setInvoices(invoices(1, 250), 180);
    // 180 is taken as the exact number of rows to show, not rounded to a whole page.
    QCOMPARE(model.rowCount(), 180);
    model.setInvoices(invoices(1, 40));
    QCOMPARE(model.rowCount(), 40);
    model.setInvoices({});
    QCOMPARE(model.rowCount(), 0);
}

void TestListModels::invoicesAskTheServerOnceForTheNextPage()
{
    InvoiceListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy wanted(&model, &InvoiceListModel::serverPageWanted);
    model.setInvoices(invoices(1, 100));
    model.setMoreOnServer(true);
    // The rows held may all be out already; the flag alone keeps canFetchMore true, so that the
    // view goes on asking.
    QVERIFY(model.canFetchMore({}));
    model.fetchMore({});
    model.fetchMore({}); // the view asks again on every scroll step while the page is read
    QCOMPARE(wanted.size(), 1);
    // While the request is open the model reports nothing to fetch, although the server still has
    // more. appendInvoices is what delivers the page.
    QVERIFY(!model.canFetchMore({}));

    model.appendInvoices(invoices(101, 100));
    // Appended rows show at once, with no further fetchMore: 100 + 100 = 200, and row 199 holds id
    // 200.
    QCOMPARE(model.rowCount(), 200);
    QCOMPARE(model.invoiceAt(199).value(QLatin1String("id")).toInt(), 200);
    model.setMoreOnServer(false);
    QVERIFY(!model.canFetchMore({}));
}

void TestListModels::availableReceiptsTickAndPage()
{
    AvailableReceiptModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<QJsonObject> receipts;
    for (int i = 1; i <= 150; ++i)
        receipts << QJsonObject{{QStringLiteral("id"), i},
                                {QStringLiteral("receipt_number"), QStringLiteral("R%1").arg(i)},
                                {QStringLiteral("amount"), QStringLiteral("5.00")}};
    // The 151st receipt, at row 150, has no id, so there is nothing a tick could be reported
    // under.
    receipts << QJsonObject{{QStringLiteral("receipt_number"), QStringLiteral("no id")}};
    model.setReceipts(receipts);
    QCOMPARE(model.rowCount(), AvailableReceiptModel::pageSize);
    model.fetchMore({});
    QCOMPARE(model.rowCount(), 151);
    QVERIFY(!model.canFetchMore({}));

    QSignalSpy ticks(&model, &AvailableReceiptModel::tickChanged);
    QVERIFY(model.setData(model.index(4), Qt::Checked, Qt::CheckStateRole));
    // Setting the same state again still returns true, but tickChanged is not emitted a second
    // time.
    QVERIFY(model.setData(model.index(4), Qt::Checked, Qt::CheckStateRole)); // no change
    QCOMPARE(ticks.size(), 1);
    // The signal carries the receipt's id, not its row: row 4 is id 5.
    QCOMPARE(ticks.at(0).at(0).toLongLong(), 5);
    // A receipt the server could not be told of cannot be ticked.
    QVERIFY(!model.setData(model.index(150), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model.index(150).flags(), Qt::NoItemFlags);

    // A selection made elsewhere shows in the boxes, without being told back as a tick.
    model.setTicked({7, 9});
    // setTicked replaces the whole selection: ids 7 and 9 are ticked at rows 6 and 8, and id 5 at
    // row 4, ticked above, is cleared.
    QCOMPARE(model.index(6).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.index(4).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // Still the one signal from the user's tick; echoing setTicked back could make two views of
    // the same selection answer each other.
    QCOMPARE(ticks.size(), 1);
    QCOMPARE(model.rowOf(9), 8);
    QCOMPARE(model.rowOf(999), -1);
}

namespace {

QJsonObject receiptNumbered(int id)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("receipt_number"), QStringLiteral("R%1").arg(id)},
            {QStringLiteral("amount"), QStringLiteral("5.00")}};
}

// Stands in for a network reply that is already there. A QCoro task starts running when called, so
// it is finished on return and the test can check the model right after fetchMore without running
// an event loop. The page is taken by value, so it lives in the coroutine itself.
QCoro::Task<ApiResult<ListPage>> answered(ApiResult<ListPage> page)
{
    co_return page;
}

} // namespace

// Past the rows held, the list reads on from the server: each page once, a receipt already put
// first not shown twice, a failure kept for a retry.
void TestListModels::availableReceiptsReadOnFromTheServer()
{
    AvailableReceiptModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<QJsonObject> first;
    for (int i = 1; i <= AvailableReceiptModel::pageSize; ++i)
        first << receiptNumbered(i);
    QStringList asked;
    bool fail = false;
    // Both variables are captured by reference, so the test can switch failure on and off after
    // the model has been given this function, and can read back which cursors were asked for.
    const auto fetch = [&asked, &fail](QString cursor) {
        asked << cursor;
        if (fail)
            return answered(ApiResult<ListPage>::failure(QStringLiteral("Gone"), 0, true));
        QJsonArray rows;
        // Cursor c1 gives ids 101 to 200 and leads on to c2, which gives 201 to 300 with an empty
        // cursor, meaning the end.
        const int from = cursor == u"c1" ? 101 : 201;
        for (int i = from; i < from + 100; ++i)
            rows.append(receiptNumbered(i));
        return answered(ApiResult<ListPage>::success(
            ListPage{rows, cursor == u"c1" ? QStringLiteral("c2") : QString(), true}));
    };
    model.setReceipts(first, QStringLiteral("c1"), fetch);
    // The server suggested receipt 150 before its page was read: it is first, and once.
    model.putFirst({receiptNumbered(150)});
    QCOMPARE(model.rowOf(150), 0);
    // The receipt put first is an extra row on top of the first page and shows without a fetch.
    QCOMPARE(model.rowCount(), AvailableReceiptModel::pageSize + 1);
    QVERIFY(model.canFetchMore({}));
    fail = true;
    QSignalSpy failed(&model, &AvailableReceiptModel::fetchFailed);
    model.fetchMore({});
    // A failed read is signalled once and adds no rows. The cursor stays at c1, so the next
    // fetchMore asks for the same page again.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(model.rowCount(), AvailableReceiptModel::pageSize + 1);
    fail = false;
    model.fetchMore({});
    // The page has 100 receipts, but 150 is already at row 0, so 99 are added: 101 + 99 = 200.
    QCOMPARE(model.rowCount(), 200);
    model.fetchMore({});
    QCOMPARE(model.rowCount(), 300);
    // c1 appears twice, once for the failure and once for the retry; the duplicate receipt caused
    // no extra read.
    QCOMPARE(asked, (QStringList{"c1", "c1", "c2"}));
    QVERIFY(model.isComplete());
    QVERIFY(!model.canFetchMore({}));
    // Row 0 is receipt 150 and rows 1 to 149 are ids 1 to 149. Leaving 150 out of its old place
    // puts 151 at row 150, so from there on id and row differ by one again.
    QCOMPARE(model.index(199).data(AvailableReceiptModel::IdRole).toLongLong(), 200);

    // Rows the view has not scrolled near are not read.
    model.setReceipts(first, QStringLiteral("c1"), fetch);
    // Cursor c1 still offers a page, so it is this callback answering false that holds
    // canFetchMore back.
    model.setEndInSight([] { return false; });
    QVERIFY(!model.canFetchMore({}));
}

void TestListModels::expensesComeAPageAtATime()
{
    ExpenseListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<QJsonObject> expenses;
    for (int i = 1; i <= 120; ++i)
        expenses << QJsonObject{{QStringLiteral("id"), QString::number(i)},
                                {QStringLiteral("amount"), QStringLiteral("12.34")},
                                {QStringLiteral("category"), QStringLiteral("SFF")},
                                {QStringLiteral("date"), QStringLiteral("2024-04-20")},
                                {QStringLiteral("description"), QStringLiteral("Paper")}};
    // Index 1 becomes row 1, the only expense the model should show as refused.
    expenses[1].insert(QStringLiteral("sync_error"), QStringLiteral("Refused: closed day"));
    model.setExpenses(expenses);
    QCOMPARE(model.rowCount(), ExpenseListModel::pageSize);
    model.fetchMore({});
    QCOMPARE(model.rowCount(), 120);
    QVERIFY(!model.canFetchMore({}));
    QCOMPARE(model.index(0).data(ExpenseListModel::AmountCentsRole).toLongLong(), 1234);
    // mid(2) skips the first two details, so just the refusal mark and the server's reason are
    // compared.
    QCOMPARE(model.index(1).data(ExpenseListModel::DetailsRole).toStringList().mid(2),
             (QStringList{"Refused", "Refused: closed day"}));
    QVERIFY(model.index(1).data(ExpenseListModel::RefusedRole).toBool());
    model.setExpenses({});
    QCOMPARE(model.rowCount(), 0);
}

void TestListModels::depositsComeAPageAtATime()
{
    DepositListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Odd ids have one matched receipt covering the full 100, even ids have none. Row 0 is
    // therefore id 1, matched, and row 1 is id 2, unmatched.
    QList<QJsonObject> deposits;
    for (int i = 1; i <= 230; ++i)
        deposits << QJsonObject{{QStringLiteral("id"), i},
                                {QStringLiteral("bank_name"), QStringLiteral("CBZ Bank")},
                                {QStringLiteral("amount"), QStringLiteral("100.00")},
                                {QStringLiteral("matched_receipts_count"), i % 2},
                                {QStringLiteral("matched_receipts_total"), i % 2 ? 100 : 0}};
    model.setDeposits(deposits);
    QCOMPARE(model.rowCount(), DepositListModel::pageSize);
    model.fetchMore({});
    model.fetchMore({});
    QCOMPARE(model.rowCount(), 230);
    QVERIFY(!model.canFetchMore({}));
    // Matched: no variance shown; unmatched: the whole amount is out.
    QCOMPARE(model.index(0).data(DepositListModel::VarianceRole).toString(), QString());
    // 100.00 deposited less 0 matched leaves $100.00.
    QCOMPARE(model.index(1).data(DepositListModel::VarianceRole).toString(),
             QStringLiteral("$100.00"));
    // A shorter list replaces the old one entirely, including the rows fetched beyond its end.
    model.setDeposits(deposits.mid(0, 3));
    QCOMPARE(model.rowCount(), 3);
}

void TestListModels::plainListsSayPaidOnlyWhenTrue()
{
    PlainInvoiceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Only the JSON boolean true counts as paid; the first invoice sends the word as text and must
    // stay unpaid. Its reference has spaces around it, which the title trims.
    model.setInvoices({QJsonObject{{QStringLiteral("invoice_number"), QStringLiteral("7")},
                                   {QStringLiteral("reference"), QStringLiteral(" F-12 ")},
                                   {QStringLiteral("amount"), QStringLiteral("12.50")},
                                   {QStringLiteral("student"), 3},
                                   {QStringLiteral("paid"), QStringLiteral("true")}},
                       QJsonObject{{QStringLiteral("invoice_number"), QStringLiteral("8")},
                                   {QStringLiteral("paid"), true}}});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(0).data(PlainInvoiceModel::TitleRole).toString(),
             QStringLiteral("Invoice 7 · Ref: F-12"));
    QCOMPARE(model.index(0).data(PlainInvoiceModel::DetailRole).toString(),
             QStringLiteral("Amount: 12.50 | Student: 3"));
    QVERIFY(!model.index(0).data(PlainInvoiceModel::PaidRole).toBool()); // the text "true"
    QVERIFY(model.index(1).data(PlainInvoiceModel::PaidRole).toBool());
    QCOMPARE(model.index(0).data(plainrow::MarkRole).toString(), QStringLiteral("Unpaid"));

    // A tester watches a single model, so the cashbook list gets its own.
    PlainCashbookModel entries;
    QAbstractItemModelTester entriesTester(&entries,
                                           QAbstractItemModelTester::FailureReportingMode::Fatal);
    entries.setEntries({QJsonObject{{QStringLiteral("transaction_type"), QStringLiteral("INCOME")},
                                    {QStringLiteral("amount"), QStringLiteral("5.00")},
                                    {QStringLiteral("date"), QStringLiteral("2024-04-20")},
                                    {QStringLiteral("balance_after"), QStringLiteral("15.00")}}});
    QCOMPARE(entries.index(0).data(PlainCashbookModel::TitleRole).toString(),
             QStringLiteral("INCOME - 5.00"));
    QCOMPARE(entries.index(0).data(PlainCashbookModel::DetailRole).toString(),
             QStringLiteral("Date: 2024-04-20 | Balance After: 15.00"));
    // Cashbook entries have no paid state, so the mark is an invalid value rather than an empty
    // text or "Unpaid".
    QVERIFY(entries.index(0).data(plainrow::MarkRole).isNull());
}

QTEST_MAIN(TestListModels)
#include "tst_list_models.moc"
