// The outstanding balances page against a scripted report: who owes, largest first, with the
// total and the count, then those in credit apart; nobody owing; and a report that cannot be read,
// said to be so.
#include "screen_fixture.h"

#include "areas/students/outstanding_screen.h"
#include "ui/navigator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// The entries differ on purpose: the name comes as "name" or "student_name", the balance as a
// number or as text, and some fields are absent. They are not in order of size, so the page has to
// sort them.
const char *reportJson = R"([
  {"name":"Moyo Tariro","grade":"4","total_invoiced":300,"total_paid":200,"outstanding_balance":100},
  {"student_name":"Banda Rudo","class":"Form 2","total_paid":50,"outstanding_balance":"150.5"},
  {"name":"Ncube Sipho","outstanding_balance":0.01},
  {"name":"Dube Farai","outstanding_balance":0.02},
  {"name":"Zhou Nyasha","outstanding_balance":-20}])";

// A missing label gives a text that names it, so the comparison fails with a clear message instead
// of a crash on a null pointer.
QString label(QWidget *root, const QString &name)
{
    auto *l = root->findChild<QLabel *>(name);
    return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
}

// The label is on the pane the page shows.
bool showing(QWidget *root, const QString &name)
{
    // isVisibleTo() asks whether the label would show if root did, so a label on a hidden pane
    // counts as not shown. A name that is not found gives false too.
    auto *l = root->findChild<QLabel *>(name);
    return l && l->isVisibleTo(root);
}

// Reads the rows in the order the list shows them. The "In credit" heading is a row of its own and
// is included.
QStringList rows(OutstandingScreen *page)
{
    QStringList out;
    QAbstractItemModel *model = page->list()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->index(r, 0).data().toString();
    return out;
}

// The page loaded once with the report above. The handler reads status and report anew at each
// request, so a test changes them and loads again to see the page react. It captures this, so the
// object must not be copied or moved.
struct Shown {
    ServiceFixture fx;
    // Declared after fx and so destroyed before it, while the API service the page uses still
    // exists.
    Navigator nav;
    OutstandingScreen *page;
    int status = 200;
    QJsonArray report = QJsonDocument::fromJson(reportJson).array();

    Shown()
    {
        // Any other path gets a 404, so the page can only fill its list by asking for this report.
        fx.server.setHandler([this](const ScriptedRequest &r) {
            if (r.path != QLatin1String("/api/reports/outstanding-balances/"))
                return ScriptedResponse::json(404, QJsonObject{});
            if (status != 200)
                return ScriptedResponse::json(status,
                                              QJsonObject{{"detail", "Report unavailable"}});
            return ScriptedResponse::json(200, report);
        });
        nav.resize(900, 800);
        nav.push(new Page(QStringLiteral("root")));
        page = new OutstandingScreen(*fx.api);
        nav.push(page);
        nav.show();
        // Both halves are needed: before the load has begun isLoading() is false as well, and the
        // wait would end too soon.
        QTRY_VERIFY(page->loadingStarted() && !page->isLoading());
    }
};

} // namespace

class TestOutstandingScreen : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void debtorsLargestFirstWithTheTotal();
    void nobodyOwes();
    void unreadableReportIsAFailureWithRetry();
};

void TestOutstandingScreen::debtorsLargestFirstWithTheTotal()
{
    Shown s;
    // A single cent is owed like any debt (the dashboards count it); a credit is listed apart
    // and lowers no one's total.
    QCOMPARE(rows(s.page),
             (QStringList{"Banda Rudo, outstanding $150.50", "Moyo Tariro, outstanding $100.00",
                          "Dube Farai, outstanding $0.02", "Ncube Sipho, outstanding $0.01",
                          "In credit", "Zhou Nyasha, in credit $20.00"}));
    QVERIFY(showing(s.page, QStringLiteral("outstandingTotal")));
    // 150.50 + 100.00 + 0.02 + 0.01 = 250.53. Taking off the credit of 20 would give 230.53.
    QCOMPARE(label(s.page, QStringLiteral("outstandingTotal")), QStringLiteral("$250.53"));
    QCOMPARE(label(s.page, QStringLiteral("outstandingCount")),
             QStringLiteral("4 students with outstanding balance · 1 in credit ($20.00, not in "
                            "this total)"));
    QVERIFY(!showing(s.page, QStringLiteral("outstandingUnreadable")));

    // One who owes, and a balance that is no amount: told, not counted.
    s.report = QJsonDocument::fromJson(R"([{"name":"A","outstanding_balance":"12"},
                                           {"name":"B","outstanding_balance":"n/a"}])")
                   .array();
    // Runs the event loop until the reload has finished, so the labels can be checked straight
    // away.
    QCoro::waitFor(s.page->loadOutstanding());
    // Only the "12" counts; "n/a" is reported by its own label. One debtor gives the singular, and
    // without credits the second half of the line is dropped.
    QCOMPARE(label(s.page, QStringLiteral("outstandingCount")),
             QStringLiteral("1 student with outstanding balance"));
    QVERIFY(showing(s.page, QStringLiteral("outstandingUnreadable")));
}

void TestOutstandingScreen::nobodyOwes()
{
    Shown s;
    s.report = QJsonDocument::fromJson(
                   R"([{"name":"A","outstanding_balance":0},{"name":"B","outstanding_balance":0}])")
                   .array();
    // The full list was on show before this reload, so the empty pane has to replace it. A balance
    // of 0 is neither a debt nor a credit.
    QCoro::waitFor(s.page->loadOutstanding());
    QVERIFY(showing(s.page, QStringLiteral("outstandingEmpty")));
    QCOMPARE(label(s.page, QStringLiteral("outstandingEmpty")),
             QStringLiteral("No outstanding balances 🎉"));
    QVERIFY(!showing(s.page, QStringLiteral("outstandingTotal")));
}

void TestOutstandingScreen::unreadableReportIsAFailureWithRetry()
{
    // The server unreachable: the page says it could not load, never "nobody owes".
    ServiceFixture fx({}, closedPortUrl());
    Navigator nav;
    nav.push(new Page(QStringLiteral("root")));
    auto *page = new OutstandingScreen(*fx.api);
    nav.push(page);
    nav.show();
    // The failed load must also end, with isLoading() false, or the page would seem to wait for
    // ever.
    QTRY_VERIFY(page->loadingStarted() && !page->isLoading());
    QVERIFY(page->loadFailed());
    QVERIFY(showing(page, QStringLiteral("outstandingError")));
    QCOMPARE(label(page, QStringLiteral("outstandingError")),
             QStringLiteral("Could not load outstanding balances"));
    // A failed read must not look like an empty report, which would tell the user that all is
    // paid.
    QVERIFY(!showing(page, QStringLiteral("outstandingEmpty")));
    QVERIFY(!showing(page, QStringLiteral("outstandingTotal")));

    // A refusal too, with the server's reason; "Retry" reads again and shows the list.
    Shown s;
    // The handler now refuses the request, and the "detail" text of its answer is what the page
    // gives as the reason.
    s.status = 503;
    QCoro::waitFor(s.page->loadOutstanding());
    QVERIFY(showing(s.page, QStringLiteral("outstandingError")));
    QCOMPARE(label(s.page, QStringLiteral("outstandingReason")),
             QStringLiteral("Report unavailable"));
    s.status = 200;
    s.page->findChild<QPushButton *>(QStringLiteral("retryButton"))->click();
    QTRY_VERIFY(!s.page->isLoading());
    // A successful reload clears the earlier failure, so the error pane gives way to the list.
    QVERIFY(!s.page->loadFailed());
    // Five students and the "In credit" heading make six rows.
    QCOMPARE(rows(s.page).size(), 6);
    QVERIFY(showing(s.page, QStringLiteral("outstandingTotal")));
}

QTEST_MAIN(TestOutstandingScreen)
#include "tst_outstanding_screen.moc"
