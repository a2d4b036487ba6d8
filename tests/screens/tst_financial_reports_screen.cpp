// The financial statements page against a scripted ledger: one request per statement, as at a
// day or for a period, the ledger's figures shown; the server unreachable, the last statement
// read shown marked with its time or the page saying the statements need the server; a refusal
// or an unreadable answer shown as a failure; the latest load winning; the exports carrying the
// figures on screen.
#include "screen_fixture.h"
#include "support/ledger_answers.h"
#include "support/pdf_text.h"

#include "areas/reports/financial_reports_screen.h"
#include "core/csv_reader.h"
#include "platform/documents.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace korvane;
using namespace korvane::test;

namespace {

// The ledger as the scripted server plays it: one answer per statement, each as the contract
// shapes it; `down` makes the server unreachable (a 503), `status` a refusal.
struct Ledger {
    bool down = false;
    int status = 200;
    QHash<QString, int> delayByEnd; // as_at / end -> answer delay
};

void serve(ServiceFixture &fx, Ledger *ledger)
{
    fx.server.setHandler([ledger](const ScriptedRequest &r) {
        if (ledger->down)
            return ScriptedResponse::json(503, QJsonObject{{"detail", "Service unavailable"}});
        if (ledger->status != 200)
            return ScriptedResponse::json(
                ledger->status, QJsonObject{{"detail", "start: The period starts after it ends."}});
        const std::pair<const char *, const char *> routes[] = {
            {"/api/ledger/trial-balance/", kLedgerTrialBalance},
            {"/api/ledger/financial-position/", kLedgerFinancialPosition},
            {"/api/ledger/income-statement/", kLedgerIncomeStatement},
            {"/api/ledger/cash-flow/", kLedgerCashFlow},
            {"/api/ledger/notes/", kLedgerNotes}};
        for (const auto &[path, json] : routes) {
            if (r.path != QLatin1String(path))
                continue;
            QJsonObject answer = ledgerAnswer(json);
            // The day asked for comes back, as the server does.
            const QString asAt = r.query.queryItemValue(QStringLiteral("as_at"));
            if (!asAt.isEmpty())
                answer.insert(QStringLiteral("as_at"), asAt);
            ScriptedResponse a = ScriptedResponse::json(200, answer);
            a.delayMs = ledger->delayByEnd.value(
                asAt.isEmpty() ? r.query.queryItemValue(QStringLiteral("end")) : asAt);
            return a;
        }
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

void choose(FinancialReportsScreen *page, const char *card, ReportKind kind)
{
    page->findChild<QPushButton *>(QStringLiteral("reportCard:") + QLatin1String(card))->click();
    QTRY_VERIFY(!page->isLoading() && page->reportData() && page->reportData()->kind == kind);
}

} // namespace

class TestFinancialReportsScreen : public QObject {
    Q_OBJECT
private slots:
    void eachStatementIsOneRequestAndShowsTheLedger();
    void unreachableShowsTheLastReadMarkedOrSaysSo();
    void refusalsAndUnreadableAnswersShowNoFigures();
    void latestLoadWins();
    void exportsCarryTheFiguresOnScreen();
};

void TestFinancialReportsScreen::eachStatementIsOneRequestAndShowsTheLedger()
{
    ServiceFixture fx;
    Ledger ledger;
    serve(fx, &ledger);
    std::unique_ptr<FinancialReportsScreen> page(open(fx));
    QCOMPARE(page->findChild<QWidget *>("reportSelector")->width(), 280);
    QTRY_VERIFY(page->reportData().has_value());

    // A balance is as at the period's end: one request, no start asked for or offered.
    QCOMPARE(fx.server.requests().size(), 1);
    const ScriptedRequest first = fx.server.requests().constFirst();
    QCOMPARE(first.path, QStringLiteral("/api/ledger/trial-balance/"));
    QCOMPARE(first.query.query(), QStringLiteral("as_at=2024-05-01"));
    QCOMPARE(text(page.get(), "periodLabel"), QStringLiteral("As at:"));
    QVERIFY(!page->findChild<QPushButton *>("periodStartButton")->isVisible());
    QCOMPARE(page->findChild<QPushButton *>("periodEndButton")->text(),
             QStringLiteral("May 01, 2024"));
    QCOMPARE(text(page.get(), "statementSubtitle"), QStringLiteral("As at May 01, 2024"));
    QCOMPARE(text(page.get(), "credit:Fees received in advance"), QStringLiteral("$999.99"));
    QCOMPARE(text(page.get(), "debit:Fees received in advance"), QStringLiteral("-"));
    QCOMPARE(text(page.get(), "totalDebits"), QStringLiteral("$80891.87"));
    QVERIFY(!page->findChild<QLabel *>("value:Unreconciled difference"));
    QCOMPARE(text(page.get(), "value:Total Outstanding"), QStringLiteral("$59371.87"));
    QCOMPARE(text(page.get(), "value:Students in Credit"), QStringLiteral("36"));

    // A period statement asks for both ends.
    fx.server.clearRequests();
    choose(page.get(), "income_statement", ReportKind::Income);
    QCOMPARE(fx.server.requests().size(), 1);
    QCOMPARE(fx.server.requests().constFirst().query.query(),
             QStringLiteral("start=2024-01-01&end=2024-05-01"));
    QCOMPARE(text(page.get(), "periodLabel"), QStringLiteral("Reporting Period:"));
    QVERIFY(page->findChild<QPushButton *>("periodStartButton")->isVisible());
    QCOMPARE(text(page.get(), "value:SPECIAL_LEVY"), QStringLiteral("$120.00"));
    QCOMPARE(text(page.get(), "value:Other Income"), QStringLiteral("$300.00"));
    QCOMPARE(text(page.get(), "value:Bank charges"), QStringLiteral("$12.50"));
    QCOMPARE(text(page.get(), "value:NET SURPLUS / (DEFICIT)"), QStringLiteral("$30407.50"));

    choose(page.get(), "balance_sheet", ReportKind::FinancialPosition);
    QCOMPARE(text(page.get(), "value:CBZ Bank"), QStringLiteral("$20000.00"));
    QCOMPARE(text(page.get(), "value:Fees Received in Advance"), QStringLiteral("$1500.00"));
    QCOMPARE(text(page.get(), "value:Accumulated Surplus"), QStringLiteral("$79391.87"));
    QCOMPARE(text(page.get(), "value:Total Equity & Liabilities"), QStringLiteral("$80891.87"));

    // A fall in cash is said in words, not with a sign under "increase".
    choose(page.get(), "cash_flow", ReportKind::CashFlow);
    QCOMPARE(text(page.get(), "value:NET DECREASE IN CASH"), QStringLiteral("$18259.10"));
    QVERIFY(!page->findChild<QLabel *>("value:NET INCREASE IN CASH"));
    QCOMPARE(text(page.get(), "value:Cash deposited to the bank"), QStringLiteral("$15000.00"));
    QCOMPARE(text(page.get(), "value:Salaries"), QStringLiteral("$-20287.50"));

    choose(page.get(), "notes", ReportKind::Notes);
    QVERIFY(page->findChild<QWidget *>("basisNote"));
    QCOMPARE(text(page.get(), "value:Bank Transfer (CBZ Bank)"),
             QStringLiteral("1 transactions, $20.00"));
    QCOMPARE(text(page.get(), "value:Over 90 days past due"), QStringLiteral("$25.00"));
    QCOMPARE(text(page.get(), "value:Partly Paid Invoices"), QStringLiteral("3"));
    QCOMPARE(text(page.get(), "value:Total Invoices Issued"), QStringLiteral("56"));

    // A balance as at a day before the year: any day may be chosen, and the period follows.
    page->findChild<QPushButton *>("reportCard:trial_balance")->click();
    QTRY_VERIFY(!page->isLoading());
    page->pickEnd();
    QCalendarWidget *calendar = nullptr;
    QTRY_VERIFY((calendar = page->findChild<QCalendarWidget *>(QStringLiteral("calendar"))));
    QCOMPARE(calendar->minimumDate(), QDate(2020, 1, 1));
    calendar->setSelectedDate(QDate(2023, 12, 31));
    calendar->window()->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QTRY_COMPARE(fx.server.requests().last().query.query(), QStringLiteral("as_at=2023-12-31"));
    QTRY_VERIFY(!page->isLoading() && page->reportData());
    QCOMPARE(page->periodStart(), QDate(2023, 1, 1));

    // Reset to the year to date after another period.
    page->setPeriod(QDate(2023, 3, 1), QDate(2023, 6, 30));
    QTRY_VERIFY(page->reportData().has_value());
    page->findChild<QPushButton *>("resetYtdButton")->click();
    QCOMPARE(page->periodStart(), QDate(2024, 1, 1));
    QCOMPARE(page->periodEnd(), QDate(2024, 5, 1));
}

void TestFinancialReportsScreen::unreachableShowsTheLastReadMarkedOrSaysSo()
{
    ServiceFixture fx;
    Ledger ledger;
    serve(fx, &ledger);
    std::unique_ptr<FinancialReportsScreen> page(open(fx));
    QTRY_VERIFY(page->reportData().has_value());
    QVERIFY(!page->shownReadAt().isValid());
    QVERIFY(!page->findChild<QWidget *>("staleBar")->isVisible());

    // The server gone: the trial balance read before is shown, marked with when it was read.
    ledger.down = true;
    fx.now = fx.now.addSecs(3600);
    page->findChild<QToolButton *>("refreshAction")->click();
    QTRY_VERIFY(!page->isLoading() && page->reportData());
    QCOMPARE(page->shownReadAt(), fx.now.addSecs(-3600));
    QVERIFY(page->findChild<QWidget *>("staleBar")->isVisible());
    QCOMPARE(text(page.get(), "staleText"),
             QStringLiteral("The statements need the server, which could not be reached "
                            "(Service unavailable). Shown: this statement as last read from it "
                            "at 2024-05-01 14:03."));
    QCOMPARE(text(page.get(), "totalDebits"), QStringLiteral("$80891.87"));
    // Its export says so too.
    QVERIFY(pdfText(page->exportToPdf()).contains(QStringLiteral("As read from the server at")));

    // A statement never read is not made up from anything this machine holds.
    page->findChild<QPushButton *>("reportCard:income_statement")->click();
    QTRY_VERIFY(!page->isLoading());
    QVERIFY(!page->reportData());
    QCOMPARE(page->failure(), QStringLiteral("The statements need the server, which could not be "
                                             "reached (Service unavailable)."));
    auto *area = page->findChild<QStackedWidget *>("reportArea");
    QCOMPARE(area->currentWidget()->objectName(), QStringLiteral("failureState"));
    QVERIFY(!page->findChild<QWidget *>("staleBar")->isVisible());
    QVERIFY(page->exportToCsv().isEmpty());

    // Back: "Retry" reads it afresh, unmarked.
    ledger.down = false;
    page->findChild<QPushButton *>("retryButton")->click();
    QTRY_VERIFY(!page->isLoading() && page->reportData());
    QVERIFY(!page->shownReadAt().isValid());
    QCOMPARE(area->currentWidget()->objectName(), QStringLiteral("statementScroll"));

    // No server at all from the start: said, no figures.
    ServiceFixture down({}, closedPortUrl());
    std::unique_ptr<FinancialReportsScreen> unreachable(open(down));
    QTRY_VERIFY(!unreachable->isLoading() && !unreachable->failure().isEmpty());
    QVERIFY(unreachable->failure().startsWith(QStringLiteral("The statements need the server")));
    QVERIFY(!unreachable->reportData());
}

void TestFinancialReportsScreen::refusalsAndUnreadableAnswersShowNoFigures()
{
    ServiceFixture fx;
    Ledger ledger;
    serve(fx, &ledger);
    std::unique_ptr<FinancialReportsScreen> page(open(fx));
    QTRY_VERIFY(page->reportData().has_value());

    // A refusal is final and shown with the server's reason; the last statement is not kept
    // under the new choice.
    ledger.status = 400;
    page->setPeriod(QDate(2024, 2, 1), QDate(2024, 3, 31));
    QVERIFY(!page->reportData());
    QTRY_VERIFY(!page->isLoading());
    QVERIFY(!page->reportData());
    QCOMPARE(page->failure(),
             QStringLiteral("Could not load the statement: start: The period starts after it "
                            "ends."));
    QCOMPARE(text(page.get(), "failureText"), page->failure());

    // An answer that is not the statement: refused, naming the field, not shown as zeros.
    ledger.status = 200;
    fx.server.setHandler([](const ScriptedRequest &) {
        return ScriptedResponse::json(
            200, QJsonObject{{"as_at", "2024-03-31"}, {"accounts", QJsonArray()}});
    });
    page->findChild<QPushButton *>("retryButton")->click();
    QTRY_VERIFY(!page->isLoading());
    QVERIFY(!page->reportData());
    QCOMPARE(page->failure(), QStringLiteral("Could not load the statement: The server's answer "
                                             "could not be read (total_debits)."));
}

void TestFinancialReportsScreen::latestLoadWins()
{
    ServiceFixture fx;
    Ledger ledger;
    ledger.delayByEnd.insert(QStringLiteral("2024-03-31"), 600);
    serve(fx, &ledger);
    std::unique_ptr<FinancialReportsScreen> page(open(fx));
    QTRY_VERIFY(page->reportData().has_value());

    page->setPeriod(QDate(2024, 1, 1), QDate(2024, 3, 31)); // slow answer
    page->setPeriod(QDate(2024, 1, 1), QDate(2024, 4, 15)); // quick answer
    QTRY_VERIFY(page->reportData().has_value());
    QCOMPARE(page->reportData()->trial.asAt, QDate(2024, 4, 15));
    QTest::qWait(1500); // the slow load ends and is dropped
    QCOMPARE(page->reportData()->trial.asAt, QDate(2024, 4, 15));
    QVERIFY(!page->isLoading());
}

void TestFinancialReportsScreen::exportsCarryTheFiguresOnScreen()
{
    ServiceFixture fx;
    Ledger ledger;
    serve(fx, &ledger);
    std::unique_ptr<FinancialReportsScreen> page(open(fx));
    QTRY_VERIFY(page->reportData().has_value());

    const QString pdf = page->exportToPdf();
    QCOMPARE(QFileInfo(pdf).fileName(), QStringLiteral("trial_balance_20240501_140322.pdf"));
    QCOMPARE(QFileInfo(pdf).absolutePath(), QFileInfo(documentsDir()).absoluteFilePath());
    QVERIFY(page->findChild<QWidget *>("exportBar")->isVisible());
    const QString printed = pdfText(pdf);
    for (const char *name :
         {"debit:Cash on hand", "debit:CBZ Bank", "totalDebits", "value:Total Outstanding"})
        QVERIFY2(printed.contains(text(page.get(), name)), name);
    QVERIFY(printed.contains(QStringLiteral("As at: May 01, 2024")));

    page->findChild<QPushButton *>("reportCard:income_statement")->click();
    QTRY_VERIFY(page->reportData() && page->reportData()->kind == ReportKind::Income);
    const QString csv = page->exportToCsv();
    QCOMPARE(QFileInfo(csv).fileName(), QStringLiteral("income_statement_20240501_140322.csv"));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QString content;
    QVERIFY(decodeUtf8Strict(f.readAll(), &content));
    const QList<QStringList> rows = parseCsv(content).rows;
    for (const char *line :
         {"Tuition", "SPECIAL_LEVY", "Other Income", "Total Revenue", "Salaries", "Total Expenses"})
        QVERIFY2(rows.contains(
                     QStringList{QLatin1String(line),
                                 text(page.get(), QStringLiteral("value:") + QLatin1String(line))}),
                 line);
    QVERIFY(rows.contains(
        QStringList{"NET SURPLUS/DEFICIT", text(page.get(), "value:NET SURPLUS / (DEFICIT)")}));
}

QTEST_MAIN(TestFinancialReportsScreen)
#include "tst_financial_reports_screen.moc"
