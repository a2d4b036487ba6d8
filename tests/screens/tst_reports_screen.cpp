// The reports page against a scripted server: which report each chip runs, the chart of the
// report that ran, a failed read told apart from an empty report, the printed summary read back
// from the PDF, and the annexures CSV written as the server sent it.
#include "screen_fixture.h"

#include "screens/reports_screen.h"
#include "support/pdf_text.h"

#include <QChartView>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

void serve(ServiceFixture &fx, const bool *failing = nullptr)
{
    fx.server.setHandler([failing](const ScriptedRequest &r) {
        if (failing && *failing)
            return ScriptedResponse::json(500, QJsonObject{{"detail", "Report engine down"}});
        if (r.path == QLatin1String("/api/reports/trial-balance/"))
            return ScriptedResponse::json(
                200, QJsonObject{{"receipts_total", 1500},
                                 {"cashbook_expense_total", "250.5"},
                                 {"accounts", QJsonArray{QJsonObject{{"name", "Bank"}}}}});
        if (r.path == QLatin1String("/api/reports/cash-flow/"))
            return ScriptedResponse::json(
                200, QJsonObject{{"inflows", 900}, {"outflows", 400}, {"net_cash_flow", 500}});
        if (r.path == QLatin1String("/api/reports/annexures/") &&
            r.query.queryItemValue("format") == "csv")
            return ScriptedResponse::text(
                200, QStringLiteral("Note,Amount\r\nTšitsi Ndlovu – levy,10.00\r\n").toUtf8(),
                "text/csv; charset=utf-8");
        if (r.path == QLatin1String("/api/reports/annexures/"))
            return ScriptedResponse::json(200, QJsonObject{{"total_assets", 7000},
                                                           {"assets", QJsonObject{{"Bank", 7000}}},
                                                           {"total_liabilities", 0},
                                                           {"total_equity", 7000}});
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

void TestReportsScreen::chipsRunTheirReports_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("path");
    QTest::newRow("trial balance") << "trial_balance"
                                   << "/api/reports/trial-balance/";
    QTest::newRow("balance sheet runs the annexures") << "sfp"
                                                      << "/api/reports/annexures/";
    QTest::newRow("cash flow") << "cash_flow"
                               << "/api/reports/cash-flow/";
    QTest::newRow("annexures") << "annexures"
                               << "/api/reports/annexures/";
}

void TestReportsScreen::chipsRunTheirReports()
{
    QFETCH(QString, type);
    QFETCH(QString, path);
    ServiceFixture fx;
    serve(fx);
    ReportsScreen page(*fx.api);
    page.chip(type);
    QCoro::waitFor(page.run());
    QCOMPARE(fx.server.requests().size(), 1);
    QCOMPARE(fx.server.requests().first().path, path);
    // Without dates no date goes out; with them, both do.
    QVERIFY(!fx.server.requests().first().query.hasQueryItem("date_from"));
    page.setFrom(QDate(2024, 1, 1));
    page.setTo(QDate(2024, 3, 31));
    QCoro::waitFor(page.run());
    QCOMPARE(fx.server.requests().last().query.queryItemValue("date_from"), "2024-01-01");
    QCOMPARE(fx.server.requests().last().query.queryItemValue("date_to"), "2024-03-31");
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
    QTRY_VERIFY(!page.findChild<QChartView *>("cashFlowChart"));
    QVERIFY(page.findChild<QChartView *>("trialBalanceChart"));
    QVERIFY(page.resultText().contains("cashbook_expense_total: 250.5\n\nreceipts_total: 1500"));
    QVERIFY(page.resultText().contains(R"(accounts: [{"name":"Bank"}])"));
    page.chip("annexures");
    QCoro::waitFor(page.run());
    QTRY_VERIFY(!page.findChild<QChartView *>("trialBalanceChart"));
}

void TestReportsScreen::failedReadIsAnError()
{
    ServiceFixture fx;
    bool failing = true;
    serve(fx, &failing);
    ReportsScreen page(*fx.api);
    QCoro::waitFor(page.run());
    QCOMPARE(page.resultText(), "Error: Could not load the report: Report engine down");
    QVERIFY(!page.findChild<QChartView *>("trialBalanceChart"));
    QCOMPARE(page.findChild<QLabel *>("resultText")->text(), page.resultText());
}

void TestReportsScreen::summaryPdfHoldsOnlyTheReportThatRan()
{
    ServiceFixture fx;
    serve(fx);
    ReportsScreen page(*fx.api);
    QCoro::waitFor(page.run());
    const QString text = pdfText(page.summaryPdf());
    QVERIFY2(text.contains("School Reports"), qPrintable(text));
    QVERIFY(text.contains("Income Total: 1500"));
    QVERIFY(text.contains("Expense Total: 250.5"));
    QVERIFY(text.contains("Balance: —"));
    QVERIFY(text.contains("Cash Inflows: —"));
    QVERIFY(text.contains("Assets: —"));
    QVERIFY(!text.contains("null"));

    page.chip("sfp");
    QCoro::waitFor(page.run());
    const QString position = pdfText(page.summaryPdf());
    QVERIFY(position.contains("Assets: 7000"));
    QVERIFY(position.contains("Liabilities: 0"));
    QVERIFY(position.contains("Income Total: —"));
}

void TestReportsScreen::csvWrittenAsUtf8()
{
    ServiceFixture fx;
    serve(fx);
    ReportsScreen page(*fx.api);
    const QString path = QCoro::waitFor(page.exportCsv());
    QVERIFY(path.endsWith("annexures.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()),
             QStringLiteral("Note,Amount\r\nTšitsi Ndlovu – levy,10.00\r\n"));

    bool failing = true;
    serve(fx, &failing);
    QCOMPARE(QCoro::waitFor(page.exportCsv()), QString());
}

QTEST_MAIN(TestReportsScreen)
#include "tst_reports_screen.moc"
