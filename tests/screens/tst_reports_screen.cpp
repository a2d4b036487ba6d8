// The reports page against a scripted server: which report each chip runs, the chart of the
// report that ran, a failed read told apart from an empty report, the printed summary read back
// from the PDF, and the annexures CSV written as the server sent it.
#include "screen_fixture.h"

#include "areas/reports/reports_screen.h"
#include "support/ledger_answers.h"
#include "support/pdf_text.h"

#include <QChartView>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Routes each request by its path and answers a known one with a canned body. The flag is held by
// pointer and read on every request, so a test can switch the server to 500s through its own
// variable. That variable must stay alive for as long as requests may arrive.
void serve(ServiceFixture &fx, const bool *failing = nullptr)
{
    fx.server.setHandler([failing](const ScriptedRequest &r) {
        if (failing && *failing)
            return ScriptedResponse::json(500, QJsonObject{{"detail", "Report engine down"}});
        if (r.path == QLatin1String("/api/ledger/trial-balance/"))
            return ScriptedResponse::json(200, ledgerAnswer(kLedgerTrialBalance));
        if (r.path == QLatin1String("/api/ledger/financial-position/"))
            return ScriptedResponse::json(200, ledgerAnswer(kLedgerFinancialPosition));
        if (r.path == QLatin1String("/api/ledger/cash-flow/"))
            return ScriptedResponse::json(200, ledgerAnswer(kLedgerCashFlow));
        // This branch has to stand ahead of the next one, which matches the same path without
        // looking at the query. In the other order a request for format=csv would get the JSON
        // body.
        if (r.path == QLatin1String("/api/reports/annexures/") &&
            r.query.queryItemValue("format") == "csv")
            return ScriptedResponse::text(
                200, QStringLiteral("Note,Amount\r\nTšitsi Ndlovu – levy,10.00\r\n").toUtf8(),
                "text/csv; charset=utf-8");
        if (r.path == QLatin1String("/api/reports/annexures/"))
            return ScriptedResponse::json(200, QJsonObject{{"fee_income", QJsonArray()}});
        // A path not listed above gets a 404, so a chip that asks for a wrong address cannot pass
        // by receiving some other report.
        return ScriptedResponse::json(404, QJsonObject{{"detail", "Not found"}});
    });
}

} // namespace

class TestReportsScreen : public QObject {
    Q_OBJECT
private slots:
    void chipsRunTheirReports_data();
    void chipsRunTheirReports();
    void chartFollowsTheReportThatRan();
    void failedReadIsAnError();
    void summaryPdfHoldsOnlyTheReportThatRan();
    void csvWrittenAsUtf8();
};

// Reports on a single day send only the last day, as as_at, while reports over a period send both
// days. The parameter names differ too: start and end for the cash flow, date_from and date_to for
// the annexures.
void TestReportsScreen::chipsRunTheirReports_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("dated"); // the query with both days chosen
    QTest::newRow("trial balance, as at the last day") << "trial_balance"
                                                       << "/api/ledger/trial-balance/"
                                                       << "as_at=2024-03-31";
    QTest::newRow("balance sheet, as at the last day") << "sfp"
                                                       << "/api/ledger/financial-position/"
                                                       << "as_at=2024-03-31";
    QTest::newRow("cash flow, for the days") << "cash_flow"
                                             << "/api/ledger/cash-flow/"
                                             << "start=2024-01-01&end=2024-03-31";
    QTest::newRow("annexures") << "annexures"
                               << "/api/reports/annexures/"
                               << "format=json&date_from=2024-01-01&date_to=2024-03-31";
}

void TestReportsScreen::chipsRunTheirReports()
{
    QFETCH(QString, type);
    QFETCH(QString, path);
    QFETCH(QString, dated);
    ServiceFixture fx;
    serve(fx);
    ReportsScreen page(*fx.api);
    page.chip(type);
    // waitFor runs the event loop until the coroutine ends, so the request is already recorded
    // when the checks below read it.
    QCoro::waitFor(page.run());
    // One request in total means that neither building the page nor choosing the chip sends
    // anything; only run() does.
    QCOMPARE(fx.server.requests().size(), 1);
    QCOMPARE(fx.server.requests().first().path, path);
    // Without dates no date goes out; with them, they do.
    QVERIFY(!fx.server.requests().first().query.query().contains("2024"));
    page.setFrom(QDate(2024, 1, 1));
    page.setTo(QDate(2024, 3, 31));
    QCoro::waitFor(page.run());
    // The first run's request is still in the list, so the dated one is the last. The whole query
    // is compared, so an extra or reordered parameter fails as well.
    QCOMPARE(fx.server.requests().last().query.query(), dated);
}

void TestReportsScreen::chartFollowsTheReportThatRan()
{
    ServiceFixture fx;
    serve(fx);
    ReportsScreen page(*fx.api);
    QCOMPARE(page.findChild<QLabel *>("reportsHint")->text(), "Run a report to see results");
    page.chip("cash_flow");
    QCoro::waitFor(page.run());
    QVERIFY(page.findChild<QChartView *>("cashFlowChart"));
    // Selecting another chip without running keeps the cash flow's chart, not a stale bar chart.
    page.chip("trial_balance");
    QTRY_VERIFY(!page.findChild<QChartView *>("trialBalanceChart"));
    QVERIFY(page.findChild<QChartView *>("cashFlowChart"));
    QCoro::waitFor(page.run());
    // The check is retried while events are processed, so a chart widget that goes away only on a
    // later pass of the event loop still counts as removed.
    QTRY_VERIFY(!page.findChild<QChartView *>("cashFlowChart"));
    QVERIFY(page.findChild<QChartView *>("trialBalanceChart"));
    // Entries are separated by an empty line, with the credits ahead of the debits.
    QVERIFY(page.resultText().contains("total_credits: 80891.87\n\ntotal_debits: 80891.87"));
    page.chip("annexures");
    QCoro::waitFor(page.run());
    // The annexures must not leave the previous report's chart standing beside their own result.
    QTRY_VERIFY(!page.findChild<QChartView *>("trialBalanceChart"));
}

void TestReportsScreen::failedReadIsAnError()
{
    ServiceFixture fx;
    bool failing = true;
    serve(fx, &failing);
    ReportsScreen page(*fx.api);
    // No chip is chosen here, so this runs the report the page starts with.
    QCoro::waitFor(page.run());
    // The text after the fixed prefix is the "detail" value of the server's 500 answer, not the
    // raw JSON.
    QCOMPARE(page.resultText(), "Error: Could not load the report: Report engine down");
    QVERIFY(!page.findChild<QChartView *>("trialBalanceChart"));
    QCOMPARE(page.findChild<QLabel *>("resultText")->text(), page.resultText());
}

void TestReportsScreen::summaryPdfHoldsOnlyTheReportThatRan()
{
    ServiceFixture fx;
    serve(fx);
    ReportsScreen page(*fx.api);
    // The page starts on the trial balance: without any chip chosen, the figures below are that
    // report's totals.
    QCoro::waitFor(page.run());
    const QString text = pdfText(page.summaryPdf());
    QVERIFY2(text.contains("School Reports"), qPrintable(text));
    QVERIFY(text.contains("Total Debits: 80891.87"));
    QVERIFY(text.contains("Total Credits: 80891.87"));
    // Debits less credits: 80891.87 - 80891.87 = 0.00. A computed zero is printed as a number,
    // unlike the dash used for figures that were not read.
    QVERIFY(text.contains("Difference: 0.00"));
    QVERIFY(text.contains("Cash Inflows: —"));
    QVERIFY(text.contains("Assets: —"));
    QVERIFY(!text.contains("null"));

    page.chip("sfp");
    QCoro::waitFor(page.run());
    const QString position = pdfText(page.summaryPdf());
    QVERIFY(position.contains("Assets: 80891.87"));
    QVERIFY(position.contains("Liabilities: 1500.00"));
    // Assets less liabilities: 80891.87 - 1500.00 = 79391.87.
    QVERIFY(position.contains("Equity: 79391.87"));
    // The trial balance ran earlier on this same page, yet its totals are dashes again: the
    // summary holds the latest run and does not add up earlier ones.
    QVERIFY(position.contains("Total Debits: —"));

    // Money in is the fees and the other income; a fall is shown with its sign.
    page.chip("cash_flow");
    QCoro::waitFor(page.run());
    const QString flow = pdfText(page.summaryPdf());
    QVERIFY(flow.contains("Cash Inflows: 2040.90"));
    QVERIFY(flow.contains("Cash Outflows: 20300.00"));
    // Inflows less outflows: 2040.90 - 20300.00 = -18259.10.
    QVERIFY(flow.contains("Net Cash Flow: -18259.10"));
}

void TestReportsScreen::csvWrittenAsUtf8()
{
    ServiceFixture fx;
    serve(fx);
    ReportsScreen page(*fx.api);
    // The export needs no earlier run() and sends its own request with format=csv; the scripted
    // server returns this text for no other format.
    const QString path = QCoro::waitFor(page.exportCsv());
    QVERIFY(path.endsWith("annexures.csv"));
    QFile f(path);
    // Opened without the Text flag, so line endings are not translated and the \r\n pairs are
    // compared as they were written. The š and the long dash would come out differently had the
    // file been saved in another encoding.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()),
             QStringLiteral("Note,Amount\r\nTšitsi Ndlovu – levy,10.00\r\n"));

    bool failing = true;
    // Setting the handler again replaces the first one. A failed export is reported by an empty
    // path, which callers can test before opening a file.
    serve(fx, &failing);
    QCOMPARE(QCoro::waitFor(page.exportCsv()), QString());
}

QTEST_MAIN(TestReportsScreen)
#include "tst_reports_screen.moc"
