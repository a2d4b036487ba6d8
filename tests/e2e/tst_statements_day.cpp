// The demo school's financial statements from the real server's ledger: the trial balance and the
// statement of financial position balance, the cash flow's receipts agree with the receipt book,
// the exports carry the figures on screen, and a stopped server shows the last statement read,
// marked, or says the statements need it; never zeros.

#include "../screens/screen_fixture.h"
#include "../server/server_process.h"
#include "support/pdf_text.h"

#include "areas/reports/financial_reports_screen.h"
#include "core/csv_reader.h"
#include "core/money.h"
#include "ui/navigator.h"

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
    ApiClient raw(server.baseUrl());
    raw.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());

    ServiceFixture fx({}, server.baseUrl());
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
    QVERIFY(waitLoaded(page));
    QVERIFY2(page->failure().isEmpty(), qPrintable(page->failure()));

    // The server's own receipts, summed apart from the page: the fees collected.
    Money collected;
    for (const QJsonValue &v :
         raw.get(QStringLiteral("/api/reports/master-receipt-book/")).array()) {
        const QString status = v.toObject().value(QStringLiteral("status")).toString().toLower();
        if (status != QLatin1String("void") && status != QLatin1String("cancelled"))
            collected += Money::fromJson(v.toObject().value(QStringLiteral("amount")));
    }
    QVERIFY(collected > Money());

    // Trial balance: balanced, and what it prints is what it shows.
    QCOMPARE(page->selectedReport(), ReportKind::TrialBalance);
    QCOMPARE(text(page, "totalDebits"), text(page, "totalCredits"));
    QVERIFY(!page->findChild<QLabel *>(QStringLiteral("value:Unreconciled difference")));
    QVERIFY(page->reportData()->trial.receivables > Money());
    const QString printed = pdfText(page->exportToPdf());
    QVERIFY(printed.contains(QStringLiteral("As at: ")));
    QVERIFY(printed.contains(text(page, "totalDebits")));
    QVERIFY(printed.contains(text(page, "value:Total Outstanding")));

    // The statement of financial position: balanced, advances a liability.
    page->findChild<QPushButton *>(QStringLiteral("reportCard:balance_sheet"))->click();
    QVERIFY(waitLoaded(page));
    QCOMPARE(text(page, "value:Total Assets"), text(page, "value:Total Equity & Liabilities"));
    QVERIFY(!page->findChild<QLabel *>(QStringLiteral("value:Unreconciled difference")));
    const QList<QStringList> position = csvRows(page->exportToCsv());
    for (const char *line : {"Cash on Hand", "Accounts Receivable", "Total Assets",
                             "Fees Received in Advance", "Accumulated Surplus"})
        QVERIFY2(
            position.contains(QStringList{
                QLatin1String(line), text(page, QStringLiteral("value:") + QLatin1String(line))}),
            line);

    // The period's statements: the cash flow's receipts are the receipt book's.
    page->findChild<QPushButton *>(QStringLiteral("reportCard:cash_flow"))->click();
    QVERIFY(waitLoaded(page));
    QCOMPARE(page->reportData()->cashFlow.receiptsTotal, collected);
    const auto [caption, figure] = cashChangeCaption(page->reportData()->cashFlow.netChange);
    const QString flow = pdfText(page->exportToPdf());
    QVERIFY2(flow.simplified().contains(caption + QLatin1Char(' ') + figure),
             qPrintable(caption + QLatin1Char(' ') + figure + QLatin1String(" in ") + flow));

    page->findChild<QPushButton *>(QStringLiteral("reportCard:notes"))->click();
    QVERIFY(waitLoaded(page));
    QVERIFY(page->reportData()->notes.invoicesTotal > 0);
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("basisNote")));
    auto *area = page->findChild<QStackedWidget *>(QStringLiteral("reportArea"));
    QCOMPARE(area->currentWidget()->objectName(), QStringLiteral("statementScroll"));

    // The server stops: the notes last read are shown, marked with when; a statement never read
    // is not made up.
    server.stop();
    page->findChild<QToolButton *>(QStringLiteral("refreshAction"))->click();
    QVERIFY(waitLoaded(page));
    QVERIFY(page->shownReadAt().isValid());
    QVERIFY(page->reportData());
    QVERIFY(text(page, "staleText").startsWith(QStringLiteral("The statements need the server")));
    page->findChild<QPushButton *>(QStringLiteral("reportCard:income_statement"))->click();
    QVERIFY(waitLoaded(page));
    QVERIFY(!page->reportData());
    QVERIFY2(page->failure().startsWith(QStringLiteral("The statements need the server")),
             qPrintable(page->failure()));
    QCOMPARE(area->currentWidget()->objectName(), QStringLiteral("failureState"));
    QVERIFY(page->exportToPdf().isEmpty());
}

QTEST_MAIN(TestStatementsDay)
#include "tst_statements_day.moc"
