// The demo school's financial statements against the real server: each of the five shows, the
// trial balance and the statement of financial position balance, the figures agree with the
// server's own records, the exports carry the figures on screen, and a stopped server shows a
// failure, not zeros.

#include "../screens/screen_fixture.h"
#include "../server/server_process.h"
#include "support/pdf_text.h"

#include "app/navigator.h"
#include "core/csv_reader.h"
#include "core/money.h"
#include "screens/financial_reports_screen.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace korvane;
using namespace korvane::test;

namespace {

// Takes one report page through five statements in a single session with a live server, then stops
// that server. Figures on screen are found by label name and held against the server's raw
// receipts, the page's report data and the exported files read back. The order matters: the period
// is widened first, the expected fee total is summed next, and each card click is followed by a
// wait for its load. A missing label yields a marker holding its own name, so two different
// missing labels never compare as equal.
QString text(QWidget *root, const QString &name)
{
    auto *l = root->findChild<QLabel *>(name);
    return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
}

// Polls every 20 ms while letting events run, since the replies arrive through the event loop, and
// gives up after 30 seconds. It returns true at once when nothing is loading, so call it only
// after the step that starts a load.
bool waitLoaded(FinancialReportsScreen *page)
{
    QDeadlineTimer deadline(30000);
    while (page->isLoading() && !deadline.hasExpired())
        QTest::qWait(20);
    return !page->isLoading();
}

// An empty path, an unreadable file or bytes that are not valid UTF-8 all give no rows, so a
// failed export shows up as a failed contains() check in the caller.
QList<QStringList> csvRows(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString content;
    if (!decodeUtf8Strict(f.readAll(), &content))
        return {};
    return parseCsv(content).rows;
}

} // namespace

class TestStatementsDay : public QObject {
    Q_OBJECT
private slots:
    void demoSchoolStatements();
};

void TestStatementsDay::demoSchoolStatements()
{
    ServerProcess server;
    QVERIFY2(server.start(), server.output().constData());
    ServiceFixture fx({}, server.baseUrl());
    // The server runs on real time and the period below ends on the fixture's date, so the
    // fixture's clock has to be moved to the present.
    fx.now = QDateTime::currentDateTime();
    QVERIFY(QCoro::waitFor(
                fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()))
                .ok());
    Navigator nav;
    nav.resize(1280, 900);
    nav.push(new Page(QStringLiteral("root")));
    nav.show();
    auto *page = new FinancialReportsScreen(*fx.api);
    nav.push(page);
    QVERIFY(waitLoaded(page));
    // Everything the demo school holds.
    page->setPeriod(QDate(2020, 1, 1), fx.now.date());
    // Changing the period loads again, so the figures of the first load must not be read here.
    QVERIFY(waitLoaded(page));
    QVERIFY2(page->failure().isEmpty(), qPrintable(page->failure()));

    // The server's own receipts, summed apart from the page: the fees collected.
    ApiClient raw(server.baseUrl());
    raw.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    Money collected;
    for (const QJsonValue &v :
         raw.get(QStringLiteral("/api/reports/master-receipt-book/")).array()) {
        // Lower-cased so that "VOID" and "void" are both left out; a receipt without a status
        // gives an empty text and is counted.
        const QString status = v.toObject().value(QStringLiteral("status")).toString().toLower();
        if (status != QLatin1String("void") && status != QLatin1String("cancelled"))
            collected += Money::fromJson(v.toObject().value(QStringLiteral("amount")));
    }
    // With a total of zero, the comparisons with it below could agree without proving anything.
    QVERIFY(collected > Money());

    // Trial balance: balanced, the fees collected credited.
    QCOMPARE(page->selectedReport(), ReportKind::TrialBalance);
    QCOMPARE(text(page, "credit:Fee Revenue"), collected.display());
    QCOMPARE(text(page, "totalDebits"), text(page, "totalCredits"));
    // Equal totals are not enough: the page must not have reached them by adding a balancing row.
    QVERIFY(!page->findChild<QLabel *>(QStringLiteral("value:Unreconciled difference")));
    QVERIFY(page->reportData()->trial.receivables > Money());
    const QString tbPdf = page->exportToPdf();
    QVERIFY(!tbPdf.isEmpty());
    // The amounts searched for are the ones on screen at this moment, so the PDF is read before
    // another report is chosen.
    const QString printed = pdfText(tbPdf);
    for (const char *name : {"debit:Cash on Hand", "debit:Bank Account", "credit:Fee Revenue",
                             "debit:Operating Expenses", "totalDebits"})
        QVERIFY2(printed.contains(text(page, QLatin1String(name))), name);

    // The statement of financial position: both sides the real sums, and equal.
    page->findChild<QPushButton *>(QStringLiteral("reportCard:balance_sheet"))->click();
    QVERIFY(waitLoaded(page));
    QCOMPARE(text(page, "value:Total Assets"), text(page, "value:Total Equity & Liabilities"));
    QVERIFY(!page->findChild<QLabel *>(QStringLiteral("value:Unreconciled difference")));
    // Whole rows are compared, caption and figure together, so a right amount beside the wrong
    // caption fails.
    const QList<QStringList> position = csvRows(page->exportToCsv());
    for (const char *line : {"Cash on Hand", "Bank Balance", "Accounts Receivable", "Total Assets",
                             "Retained Earnings"})
        QVERIFY2(
            position.contains(QStringList{
                QLatin1String(line), text(page, QStringLiteral("value:") + QLatin1String(line))}),
            line);

    // The period's statements.
    page->findChild<QPushButton *>(QStringLiteral("reportCard:income_statement"))->click();
    QVERIFY(waitLoaded(page));
    // The same receipts total as the trial balance's Fee Revenue credit, now reached through
    // another statement.
    QCOMPARE(text(page, "value:Total Revenue"), collected.display());
    const QList<QStringList> income = csvRows(page->exportToCsv());
    QVERIFY(income.contains(QStringList{"Total Expenses", text(page, "value:Total Expenses")}));
    // The caption differs between the file and the screen, so each is looked up by its own
    // wording; the figure must be the same.
    QVERIFY(income.contains(
        QStringList{"NET SURPLUS/DEFICIT", text(page, "value:NET SURPLUS / (DEFICIT)")}));

    page->findChild<QPushButton *>(QStringLiteral("reportCard:cash_flow"))->click();
    QVERIFY(waitLoaded(page));
    QCOMPARE(text(page, "value:Cash receipts from fees"), collected.display());
    QVERIFY(pdfText(page->exportToPdf()).contains(text(page, "value:NET INCREASE IN CASH")));

    page->findChild<QPushButton *>(QStringLiteral("reportCard:notes"))->click();
    QVERIFY(waitLoaded(page));
    // Makes sure the label comparison that follows is not merely zero against zero.
    QVERIFY(page->reportData()->notes.invoicesTotal > 0);
    QCOMPARE(text(page, "value:Total Invoices Issued"),
             QString::number(page->reportData()->notes.invoicesTotal));
    auto *area = page->findChild<QStackedWidget *>(QStringLiteral("reportArea"));
    QCOMPARE(area->currentWidget()->objectName(), QStringLiteral("statementScroll"));

    // The server stops: a failure naming what could not be read, no figures.
    server.stop();
    // The page still holds the notes from the last good load, which makes this refresh a test that
    // old figures are dropped.
    page->findChild<QToolButton *>(QStringLiteral("refreshAction"))->click();
    QVERIFY(waitLoaded(page));
    QVERIFY2(page->failure().startsWith(QStringLiteral("Could not load the receipts")),
             qPrintable(page->failure()));
    QVERIFY(!page->reportData());
    QCOMPARE(area->currentWidget()->objectName(), QStringLiteral("failureState"));
    // With no report data there is nothing to print, and the export says so with an empty path.
    QVERIFY(page->exportToPdf().isEmpty());
}

QTEST_MAIN(TestStatementsDay)
#include "tst_statements_day.moc"
