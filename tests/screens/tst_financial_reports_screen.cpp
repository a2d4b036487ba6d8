// The financial statements page against a scripted server: what it asks for each statement,
// the figures it shows, a failed read shown as a failure, the latest load winning, and the
// exports carrying the figures on screen.
#include "screen_fixture.h"
#include "support/pdf_text.h"

#include "core/csv_reader.h"
#include "platform/documents.h"
#include "screens/financial_reports_screen.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// The two used receipts come to 420: 300 in cash and 120 by ecocash. The void one is for 999, so
// counting it by mistake would throw off every total that includes receipts.
const char *kReceipts = R"([
  {"amount": 300, "payment_method": "cash", "receipt_type": "TUITION", "status": "used"},
  {"amount": 120, "payment_method": "ecocash", "receipt_type": "LEVY", "status": "used"},
  {"amount": 999, "payment_method": "cash", "receipt_type": "LEVY", "status": "void"}])";
// Expenses come to 450 + 20 = 470. The second entry has no payment method and must be taken as
// cash. The INCOME entry of 5 must change nothing: cash on hand is expected to be 280, not 285.
const char *kCashbook = R"([
  {"transaction_type": "EXPENSE", "amount": 450, "payment_method": "bank_transfer",
   "category_name": "Repairs"},
  {"transaction_type": "EXPENSE", "amount": 20, "category_name": "Stationery"},
  {"transaction_type": "INCOME", "amount": 5, "payment_method": "cash"}])";
// The part-paid invoice leaves 100 - 40 = 60 outstanding. The void one differs in student and
// amount, so letting it in would change the invoice count, the student count and the sum.
const char *kInvoices = R"([
  {"status": "PARTIAL", "total_amount": 100, "paid_amount": 40, "student": 1,
   "issue_date": "2024-04-01"},
  {"status": "VOID", "total_amount": 700, "paid_amount": 0, "student": 2,
   "issue_date": "2024-04-01"}])";

// What a test can change about the answers while the server is running. The handler looks here on
// each request, so a change takes effect from the next one.
struct Lists {
    int invoicesStatus = 200;
    // Keyed by the end date as sent, in yyyy-MM-dd form. A date with no entry gets value()'s
    // default of 0, so its answer is not delayed.
    QHash<QString, int> delayByEnd; // end_date -> answer delay
};

// The handler keeps the pointer and not a copy, so `lists` must stay alive for as long as requests
// can arrive.
void serve(ServiceFixture &fx, Lists *lists)
{
    fx.server.setHandler([lists](const ScriptedRequest &r) {
        const auto answer = [&](const char *json) {
            ScriptedResponse a = ScriptedResponse::json(200, QJsonDocument::fromJson(json).array());
            a.delayMs = lists->delayByEnd.value(r.query.queryItemValue(QStringLiteral("end_date")));
            return a;
        };
        if (r.path == QLatin1String("/api/reports/master-receipt-book/"))
            return answer(kReceipts);
        if (r.path == QLatin1String("/api/cashbook/"))
            return answer(kCashbook);
        if (r.path == QLatin1String("/api/invoices/")) {
            // Only this list can be made to fail. The receipts and the cashbook still answer, so
            // the page has to cope with a load that half succeeded.
            if (lists->invoicesStatus != 200)
                return ScriptedResponse::json(lists->invoicesStatus,
                                              QJsonObject{{"detail", "Database is locked"}});
            return answer(kInvoices);
        }
        // A path the page is not expected to read gets an error straight away, instead of leaving
        // the load waiting.
        return ScriptedResponse::json(404, QJsonObject{{"detail", "Not found"}});
    });
}

// A label that is not there gives a marker text instead of a null pointer, so the failed
// comparison prints the name that was looked for.
QString text(QWidget *root, const QString &name)
{
    auto *l = root->findChild<QLabel *>(name);
    return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
}

// The caller owns the page. Loading has only been started when this returns, so tests wait on
// reportData() or failure() before they look at figures.
FinancialReportsScreen *open(ServiceFixture &fx)
{
    auto *page = new FinancialReportsScreen(*fx.api);
    page->resize(1200, 800);
    page->show();
    page->startLoading();
    return page;
}

} // namespace

class TestFinancialReportsScreen : public QObject {
    Q_OBJECT
private slots:
    void eachStatementAsksForItsListsAndShowsItsFigures();
    void failedReadShowsWhatFailedAndNoFigures();
    void latestLoadWins();
    void exportsCarryTheFiguresOnScreen();
};

void TestFinancialReportsScreen::eachStatementAsksForItsListsAndShowsItsFigures()
{
    ServiceFixture fx;
    Lists lists;
    serve(fx, &lists);
    // Declared after the fixture and the lists, so it is destroyed first, while the api it refers
    // to still exists.
    std::unique_ptr<FinancialReportsScreen> page(open(fx));
    QCOMPARE(page->findChild<QWidget *>("reportSelector")->width(), 280);
    QCOMPARE(page->findChild<QPushButton *>("periodStartButton")->text(),
             QStringLiteral("Jan 01, 2024"));
    QCOMPARE(page->findChild<QPushButton *>("periodEndButton")->text(),
             QStringLiteral("May 01, 2024"));
    // The optional stays empty until a load has succeeded, so having a value is the sign that the
    // labels below can be read.
    QTRY_VERIFY(page->reportData().has_value());

    // The trial balance covers everything to the period's end.
    for (const ScriptedRequest &r : fx.server.requests()) {
        // Goes through all the requests recorded so far, and the path in the message tells which
        // list was asked for wrongly.
        QVERIFY2(!r.query.hasQueryItem("start_date"), qPrintable(r.path));
        QCOMPARE(r.query.queryItemValue("end_date"), QStringLiteral("2024-05-01"));
    }
    // Cash 300 - 20 (no method: cash); bank 120 - 450 shown with its sign; the void receipt
    // and invoice left out.
    QCOMPARE(text(page.get(), "debit:Cash on Hand"), QStringLiteral("$280.00"));
    QCOMPARE(text(page.get(), "debit:Bank Account"), QStringLiteral("$-330.00"));
    // The counts are part of the label's object name, so finding it at all proves that one invoice
    // and one student were counted.
    QCOMPARE(text(page.get(), "debit:Accounts Receivable (1 invoices, 1 students)"),
             QStringLiteral("$60.00"));
    QCOMPARE(text(page.get(), "credit:Cash on Hand"), QStringLiteral("-"));
    // The three balances give 280 - 330 + 60 = 10, and the 470 of expenses brings the debits to
    // 480. The 420 of receipts and the 60 still owed give the same 480 for the credits.
    QCOMPARE(text(page.get(), "totalDebits"), QStringLiteral("$480.00"));
    QCOMPARE(text(page.get(), "totalCredits"), QStringLiteral("$480.00"));
    // Both sides agree, so the row for a difference must not exist at all, not even with a zero in
    // it.
    QVERIFY(!page->findChild<QLabel *>("value:Unreconciled difference"));
    QCOMPARE(text(page.get(), "value:Total Outstanding"), QStringLiteral("$60.00"));

    // Without this the trial balance's requests, which include invoices and have no start date,
    // would fail the checks below.
    fx.server.clearRequests();
    page->findChild<QPushButton *>("reportCard:income_statement")->click();
    // The value is tested before the kind because there may be no report while the new one loads,
    // and reading an empty optional would be undefined. The kind tells the new statement from the
    // old.
    QTRY_VERIFY(page->reportData() && page->reportData()->kind == ReportKind::Income);
    QCOMPARE(fx.server.count("/api/invoices/"), 0);
    for (const ScriptedRequest &r : fx.server.requests())
        QCOMPARE(r.query.queryItemValue("start_date"), QStringLiteral("2024-01-01"));
    QCOMPARE(text(page.get(), "value:TUITION"), QStringLiteral("$300.00"));
    QCOMPARE(text(page.get(), "value:Total Revenue"), QStringLiteral("$420.00"));
    // Receipts of 420 less expenses of 470 leave -50, with the minus sign after the dollar sign.
    QCOMPARE(text(page.get(), "value:NET SURPLUS / (DEFICIT)"), QStringLiteral("$-50.00"));

    page->findChild<QPushButton *>("reportCard:balance_sheet")->click();
    QTRY_VERIFY(page->reportData() && page->reportData()->kind == ReportKind::FinancialPosition);
    // Cash 280, bank -330 and receivables 60 add up to 10. The other side has to reach the same 10
    // for the statement to balance.
    QCOMPARE(text(page.get(), "value:Total Assets"), QStringLiteral("$10.00"));
    QCOMPARE(text(page.get(), "value:Retained Earnings"), QStringLiteral("$10.00"));
    QCOMPARE(text(page.get(), "value:Total Equity & Liabilities"), QStringLiteral("$10.00"));

    page->findChild<QPushButton *>("reportCard:cash_flow")->click();
    QTRY_VERIFY(page->reportData() && page->reportData()->kind == ReportKind::CashFlow);
    // Both expenses, 450 + 20, shown as money going out. The net of -50 below is 420 - 470, again
    // without the INCOME entry, which would make it -45.
    QCOMPARE(text(page.get(), "value:Cash paid to suppliers"), QStringLiteral("$-470.00"));
    QCOMPARE(text(page.get(), "value:NET INCREASE IN CASH"), QStringLiteral("$-50.00"));

    page->findChild<QPushButton *>("reportCard:notes")->click();
    QTRY_VERIFY(page->reportData() && page->reportData()->kind == ReportKind::Notes);
    QCOMPARE(text(page.get(), "value:EcoCash"), QStringLiteral("1 transactions"));
    // From 1 April to 1 May is the last age that still belongs in this bracket, so an off-by-one
    // in the ageing would move the 60 elsewhere.
    QCOMPARE(text(page.get(), "value:Current (0-30 days)"), QStringLiteral("$60.00")); // 30 days
    QCOMPARE(text(page.get(), "value:Total Invoices Issued"), QStringLiteral("1"));

    // Reset to the year to date after another period.
    page->setPeriod(QDate(2023, 3, 1), QDate(2023, 6, 30));
    QTRY_VERIFY(page->reportData().has_value());
    // The dates are compared straight after the click, so the reset has to change the period at
    // once and not when its load ends.
    page->findChild<QPushButton *>("resetYtdButton")->click();
    QCOMPARE(page->periodStart(), QDate(2024, 1, 1));
    QCOMPARE(page->periodEnd(), QDate(2024, 5, 1));
}

void TestFinancialReportsScreen::failedReadShowsWhatFailedAndNoFigures()
{
    ServiceFixture fx;
    Lists lists;
    serve(fx, &lists);
    std::unique_ptr<FinancialReportsScreen> page(open(fx));
    QTRY_VERIFY(page->reportData().has_value());

    // Set only after a first load has succeeded, so there are old figures on the page that the
    // failure could wrongly leave behind.
    lists.invoicesStatus = 503;
    page->setPeriod(QDate(2024, 2, 1), QDate(2024, 3, 31));
    // Checked without waiting: setPeriod() itself must clear the report, before any answer has
    // come back.
    QVERIFY(!page->reportData()); // the last period's figures never stand under the new one
    QTRY_VERIFY(!page->failure().isEmpty());
    QVERIFY(!page->reportData());
    // Only the beginning is compared. It names the invoices alone because the other two lists were
    // answered.
    QVERIFY2(page->failure().startsWith(QStringLiteral("Could not load the invoices")),
             qPrintable(page->failure()));
    auto *area = page->findChild<QStackedWidget *>("reportArea");
    QCOMPARE(area->currentWidget()->objectName(), QStringLiteral("failureState"));
    QCOMPARE(text(page.get(), "failureText"), page->failure());
    QVERIFY(page->exportToCsv().isEmpty()); // nothing to export

    // A server that cannot be reached at all names every list.
    ServiceFixture down({}, closedPortUrl());
    // A second page with its own fixture, on a port where nothing listens, so all three reads fail
    // together. The first page stays in its failed state meanwhile.
    std::unique_ptr<FinancialReportsScreen> unreachable(open(down));
    QTRY_VERIFY(!unreachable->failure().isEmpty());
    QVERIFY2(unreachable->failure().startsWith(
                 QStringLiteral("Could not load the receipts, cashbook entries and invoices")),
             qPrintable(unreachable->failure()));

    // The first page's server answers properly again, and Retry must load the same period without
    // it being set anew.
    lists.invoicesStatus = 200;
    page->findChild<QPushButton *>("retryButton")->click();
    QTRY_VERIFY(page->reportData().has_value());
    QVERIFY(page->failure().isEmpty());
    QCOMPARE(area->currentWidget()->objectName(), QStringLiteral("statementScroll"));
}

void TestFinancialReportsScreen::latestLoadWins()
{
    ServiceFixture fx;
    Lists lists;
    // Only loads ending on 31 March are held back, by 600 ms. The first load and the one ending on
    // 15 April answer at once.
    lists.delayByEnd.insert(QStringLiteral("2024-03-31"), 600);
    serve(fx, &lists);
    std::unique_ptr<FinancialReportsScreen> page(open(fx));
    QTRY_VERIFY(page->reportData().has_value());

    page->setPeriod(QDate(2024, 1, 1), QDate(2024, 3, 31)); // slow answers
    // Started while the load before it is still waiting, so the older answers arrive after the
    // newer ones.
    page->setPeriod(QDate(2024, 1, 1), QDate(2024, 4, 15)); // quick answers
    QTRY_VERIFY(page->reportData().has_value());
    // The trial balance's date is the end of the period it was loaded for, which shows which of
    // the two loads filled the report.
    QCOMPARE(page->reportData()->trial.asAt, QDate(2024, 4, 15));
    QTest::qWait(1500); // the slow load ends and is dropped
    QCOMPARE(page->reportData()->trial.asAt, QDate(2024, 4, 15));
    // Dropping the outdated load must not leave the page marked as loading.
    QVERIFY(!page->isLoading());
}

void TestFinancialReportsScreen::exportsCarryTheFiguresOnScreen()
{
    ServiceFixture fx;
    Lists lists;
    serve(fx, &lists);
    std::unique_ptr<FinancialReportsScreen> page(open(fx));
    QTRY_VERIFY(page->reportData().has_value());

    const QString pdf = page->exportToPdf();
    // The name is made of the statement, the date and the time, so it can only be matched because
    // the page's clock stands still at 14:03:22 on 1 May 2024.
    QCOMPARE(QFileInfo(pdf).fileName(), QStringLiteral("trial_balance_20240501_140322.pdf"));
    QCOMPARE(QFileInfo(pdf).absolutePath(), QFileInfo(documentsDir()).absoluteFilePath());
    QVERIFY(page->findChild<QWidget *>("exportBar")->isVisible());
    const QString printed = pdfText(pdf);
    // The expected texts are taken from the labels and not written out again, so the document is
    // held to what the screen shows, formatting included.
    for (const char *name : {"debit:Cash on Hand", "debit:Bank Account", "totalDebits"})
        QVERIFY2(printed.contains(text(page.get(), name)), name);

    page->findChild<QPushButton *>("reportCard:income_statement")->click();
    QTRY_VERIFY(page->reportData() && page->reportData()->kind == ReportKind::Income);
    const QString csv = page->exportToCsv();
    QCOMPARE(QFileInfo(csv).fileName(), QStringLiteral("income_statement_20240501_140322.csv"));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QString content;
    // The strict decoder is part of the check: a file that is not valid UTF-8 fails here instead
    // of being read with replacement characters.
    QVERIFY(decodeUtf8Strict(f.readAll(), &content));
    const QList<QStringList> rows = parseCsv(content).rows;
    // Each row must match as a whole: the label, the amount as shown on screen and no further
    // cells.
    for (const char *line : {"TUITION", "LEVY", "Total Revenue", "Repairs", "Total Expenses"})
        QVERIFY2(rows.contains(
                     QStringList{QLatin1String(line),
                                 text(page.get(), QStringLiteral("value:") + QLatin1String(line))}),
                 line);
    // The file words this label differently from the screen, so the row cannot go through the loop
    // above.
    QVERIFY(rows.contains(
        QStringList{"NET SURPLUS/DEFICIT", text(page.get(), "value:NET SURPLUS / (DEFICIT)")}));
}

QTEST_MAIN(TestFinancialReportsScreen)
#include "tst_financial_reports_screen.moc"
