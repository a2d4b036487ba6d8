// The bursar dashboard against a scripted server: figures, the outstanding card, offline
// figures, and the menu flow to the register and back inside the application.
#include "screen_fixture.h"

#include "app/korvane_app.h"
#include "areas/account/account_menu_screen.h"
#include "areas/account/login_screen.h"
#include "areas/banking/bank_deposits_screen.h"
#include "areas/dashboards/bursar_dashboard.h"
#include "areas/receipts/receipts_list_screen.h"
#include "areas/reports/financial_reports_screen.h"
#include "areas/students/student_list_model.h"
#include "areas/students/students_screen.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/placeholder_screen.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Text that does not parse gives an empty object rather than an error, so a slip in the JSON below
// shows up as missing figures.
QJsonValue parse(const char *text)
{
    return QJsonDocument::fromJson(text).isArray()
               ? QJsonValue(QJsonDocument::fromJson(text).array())
               : QJsonValue(QJsonDocument::fromJson(text).object());
}

const char *summaryJson = R"({
  "cash_on_hand": 1234.5, "bank_balance": "20000", "receipts_today": 3,
  "receipts_today_amount": "450.25", "invoices_today": 2.5, "pending_sync": 1,
  "cash_by_currency": [{"currency":"ZWG","amount":"542.40","base_amount":"20.00"},
                       {"currency":"USD","amount":"1214.50","base_amount":"1214.50"}],
  "by_currency": [{"currency":"ZWG","amount":"2712.00","base_amount":"100.00","count":1},
                  {"currency":"USD","amount":"350.25","base_amount":"350.25","count":2}],
  "recon_mismatch": 0, "overdue_invoices": "4",
  "recent_transactions": [
    {"type":"receipt","student":"Moyo Tariro","date":"2024-05-01","amount":100},
    {"type":"expense","student":"ZESA","date":"2024-05-01","amount":"55.5"},
    {"type":"receipt","student":"R3","date":"d","amount":1},
    {"type":"receipt","student":"R4","date":"d","amount":1},
    {"type":"receipt","student":"R5","date":"d","amount":1},
    {"type":"receipt","student":"R6","date":"d","amount":1},
    {"type":"receipt","student":"R7","date":"d","amount":1},
    {"type":"receipt","student":"R8","date":"d","amount":1}]})";

// Three rows owe: 100 + 150.5 + 0.25 = 250.75. The null balance does not fall back on its amount
// of 30, and the "x" is not a number, so neither row is counted. Names come either as surname and
// first name or as one text.
const char *outstandingJson = R"([
  {"surname":"Moyo","first_name":"Tariro","grade":"4","outstanding_balance":100},
  {"name":"rudo Banda","outstanding_balance":"150.5"},
  {"outstanding_balance":null,"amount":30},
  {"surname":"Dube","first_name":"Farai","outstanding_balance":"x"},
  {"surname":"Ncube","first_name":"Sipho","outstanding_balance":0.25}])";

// Replaces whatever handler was set before, so a test can start with a failing server and call
// this later to make it well.
void serve(ServiceFixture &fx)
{
    fx.server.setHandler([](const ScriptedRequest &r) {
        if (r.path == QLatin1String("/api/dashboard/bursar/"))
            return ScriptedResponse::json(200, parse(summaryJson));
        if (r.path == QLatin1String("/api/reports/outstanding-balances/"))
            return ScriptedResponse::json(200, parse(outstandingJson));
        if (r.path == QLatin1String("/api/students/"))
            return ScriptedResponse::json(
                200, parse(R"([{"id":1,"surname":"Moyo","name":"Tariro","grade":"4"},
                                                        {"id":2,"surname":"Dube","name":"Farai","grade":"2"}])"));
        // Pages opened from the menu get this for their own reads, apart from the students.
        return ScriptedResponse::json(
            404, QJsonObject{{QStringLiteral("detail"), QStringLiteral("Not found")}});
    });
}

// The dashboard shown in a window of its own, its first load started.
BursarDashboard *openDashboard(Navigator &nav, ApiService &api)
{
    nav.resize(1280, 800);
    auto *dash = new BursarDashboard(api);
    // No KorvaneApp stands behind this window to supply pages, so the Students page is registered
    // by its menu label. The factory keeps a reference to the api, which must outlive the
    // dashboard.
    dash->setPageFactory(QStringLiteral("Students"), [&api] { return new StudentsScreen(api); });
    nav.push(dash);
    nav.show();
    return dash;
}

// A missing label becomes a readable text such as "<missing alertRecon>", so the comparison fails
// naming it instead of crashing on null.
QString label(QWidget *root, const char *name)
{
    auto *l = root->findChild<QLabel *>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

// Keeps the order in which the labels are found, which the tests compare with the order of the
// rows.
QStringList labels(QWidget *root, const char *name)
{
    QStringList out;
    for (QLabel *l : root->findChildren<QLabel *>(QLatin1String(name)))
        out << l->text();
    return out;
}

// The window shown and started, on the bursar dashboard once it has loaded.
void openDashboard(KorvaneApp &app, BursarDashboard *&dash)
{
    app.resize(1280, 800);
    app.show();
    app.start();
    // Handed back through the reference because QVERIFY returns from the function it stands in,
    // which must therefore return void. It leaves only this helper, so callers check the dashboard
    // again before using it.
    dash = qobject_cast<BursarDashboard *>(
        app.navigator().replaceAllNamed(QStringLiteral("/bursar_dashboard")));
    QVERIFY(dash);
    QTRY_VERIFY(!dash->isLoading());
}

} // namespace

// Tests of the figures alone put the dashboard in a bare Navigator. Those that sign out or follow
// the menu to other pages run a whole KorvaneApp, which supplies its pages by name.
class TestBursarDashboard : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function, so no test depends on another having switched
    // the animations off.
    void init() { Navigator::setAnimationsEnabled(false); }
    void figures();
    void offlineFiguresAreMarked();
    void aFailedOutstandingReadIsNotNothingOwed();
    void menuFlowToRegisterAndBack();
    void accountMenuLogoutAsksAsTheDashboard();
    void aFailedLoadShowsTheErrorPanel();
    void lastLoadedNoteOutlivesASignOut();
    void tilesFromTheKeyboard();
};

void TestBursarDashboard::figures()
{
    ServiceFixture fx;
    serve(fx);
    Navigator nav;
    BursarDashboard *dash = openDashboard(nav, *fx.api);
    QTRY_VERIFY(!dash->isLoading());
    // Waited for separately, because the end of loading is not taken to mean that the outstanding
    // report has arrived too.
    QTRY_COMPARE(dash->outstanding().owing.size(), 3);

    QCOMPARE(label(dash, "bursarTitle"), QStringLiteral("Bursar Financial Cockpit"));
    QCOMPARE(label(dash, "cashOnHandCardValue"), QStringLiteral("$1234.50"));
    // Sent as the text "20000", shown like any other amount with two decimals.
    QCOMPARE(label(dash, "bankBalanceCardValue"), QStringLiteral("$20000.00"));
    QCOMPARE(label(dash, "receiptsTodayCardValue"), QStringLiteral("3 receipts"));
    QCOMPARE(label(dash, "receiptsTodayCardAmount"), QStringLiteral("$450.25"));
    // The dollars as ever, the ZiG taken beside them.
    QCOMPARE(label(dash, "receiptsTodayForeign"),
             QStringLiteral("Of which ZiG 2,712.00 (US$100.00)"));
    // Only the ZWG row of the cash is spelled out, with its worth in dollars in brackets. The USD
    // row is already part of the figure above it.
    QCOMPARE(label(dash, "cashOnHandCardNote"), QStringLiteral("Of which ZiG 542.40 (US$20.00)"));
    // A count that is not a whole number is not shown as one.
    QCOMPARE(label(dash, "invoicesTodayCardValue"), QStringLiteral("—"));
    QCOMPARE(label(dash, "alertPendingSync"), QStringLiteral("1"));
    QCOMPARE(label(dash, "alertRecon"), QStringLiteral("0"));
    // The server sent "4" as a text, and it still counts as a whole number, unlike the 2.5
    // invoices.
    QCOMPARE(label(dash, "alertOverdue"), QStringLiteral("4"));
    // Eight recent transactions: the first five, in order.
    QCOMPARE(labels(dash, "recentRowName"), (QStringList{"Moyo Tariro", "ZESA", "R3", "R4", "R5"}));
    // Outstanding: texts count as decimals; only those who owe are counted, largest first.
    QCOMPARE(label(dash, "outstandingTotal"), QStringLiteral("$250.75"));
    // Three of the five rows in the report, the same ones that make up the total.
    QCOMPARE(label(dash, "outstandingChip"), QStringLiteral("3 students"));
    QCOMPARE(labels(dash, "outstandingRowName"),
             (QStringList{"rudo Banda", "Moyo Tariro", "Ncube Sipho"}));
    QVERIFY(!dash->findChild<QLabel *>(QStringLiteral("outstandingMore")));
    QVERIFY(!dash->findChild<QWidget *>(QStringLiteral("offlineBanner")));

    // A failed outstanding read while the server is unreachable keeps the last figures.
    fx.connectivity->setOnline(false);
    // Runs the event loop until the load has finished, so the total can be compared at once
    // without retrying.
    QCoro::waitFor(dash->loadOutstanding());
    QCOMPARE(dash->outstanding().total.display(), QStringLiteral("$250.75"));
}

void TestBursarDashboard::offlineFiguresAreMarked()
{
    // The base address is that of a closed port rather than the scripted server, so each read
    // fails to connect and the page has to turn to the local store.
    ServiceFixture fx({}, closedPortUrl());
    QJsonObject receipt{{QStringLiteral("student_name"), QStringLiteral("Moyo Tariro")},
                        {QStringLiteral("amount"), 75},
                        {QStringLiteral("date_paid"), QStringLiteral("2024-05-01")}};
    QList<QJsonObject> receipts{receipt};
    // Saved before the dashboard is made, because its first load is what reads the local store.
    fx.localStore->saveReceipts(receipts);
    Navigator nav;
    BursarDashboard *dash = openDashboard(nav, *fx.api);
    QTRY_VERIFY(!dash->isLoading());
    QVERIFY(dash->isOffline());
    QVERIFY(dash->findChild<QWidget *>(QStringLiteral("offlineBanner")));
    QVERIFY(
        label(dash, "offlineBannerText").contains(QStringLiteral("Not loaded from the server")));
    // Unknown figures are never shown as $0.00; what the computer knows is.
    QCOMPARE(label(dash, "cashOnHandCardValue"), QStringLiteral("—"));
    QCOMPARE(label(dash, "bankBalanceCardValue"), QStringLiteral("—"));
    // A receipt is kept on this computer, yet the day's count stays unknown: the local copy does
    // not stand in for the server's figure.
    QCOMPARE(label(dash, "receiptsTodayCardValue"), QStringLiteral("—"));
    QCOMPARE(label(dash, "alertOverdue"), QStringLiteral("—"));
    // The single saved receipt of 75 is the whole sum. It is given as a note under the card, while
    // the card's own value stays a dash.
    QCOMPARE(label(dash, "cashOnHandCardNote"),
             QStringLiteral("Receipts kept on this computer: $75.00"));
    QCOMPARE(label(dash, "outstandingTotal"), QStringLiteral("—"));
    // No chip at all, since "0 students" would claim that nothing is owed.
    QVERIFY(!dash->findChild<QLabel *>(QStringLiteral("outstandingChip")));
    QCOMPARE(labels(dash, "recentRowName"), QStringList{QStringLiteral("Moyo Tariro")});
    // The error panel is not shown: the local figures are.
    QVERIFY(!dash->findChild<QWidget *>(QStringLiteral("bursarErrorPanel"))->isVisible());
}

void TestBursarDashboard::aFailedOutstandingReadIsNotNothingOwed()
{
    // The server answers the summary but fails the report: it stays online, and the total is
    // unknown rather than $0.00 over "0 students".
    ServiceFixture fx;
    fx.server.setHandler([](const ScriptedRequest &r) {
        if (r.path == QLatin1String("/api/dashboard/bursar/"))
            return ScriptedResponse::json(200, parse(summaryJson));
        return ScriptedResponse::json(
            500, QJsonObject{{QStringLiteral("detail"), QStringLiteral("Server error")}});
    });
    Navigator nav;
    BursarDashboard *dash = openDashboard(nav, *fx.api);
    QTRY_VERIFY(!dash->isLoading());
    // The report is read apart from the summary, so its failure may show only after loading has
    // ended.
    QTRY_COMPARE(label(dash, "outstandingTotal"), QStringLiteral("—"));
    QVERIFY(!dash->isOffline());
    QVERIFY(!dash->findChild<QLabel *>(QStringLiteral("outstandingChip")));
    // The server is reachable, so no note about local figures may appear either.
    QVERIFY(!dash->findChild<QLabel *>(QStringLiteral("outstandingLocalNote")));

    // Once read, a later failure keeps the figures read.
    serve(fx);
    // Reads the report alone. The new handler is in place first, so this is the first successful
    // read of it.
    QCoro::waitFor(dash->loadOutstanding());
    QCOMPARE(label(dash, "outstandingTotal"), QStringLiteral("$250.75"));
    // Now each request fails, while the connection still counts as online. The figure must survive
    // this just as it survives being offline in figures().
    fx.server.setHandler(
        [](const ScriptedRequest &) { return ScriptedResponse::json(500, QJsonObject{}); });
    QCoro::waitFor(dash->loadOutstanding());
    QCOMPARE(label(dash, "outstandingTotal"), QStringLiteral("$250.75"));
}

void TestBursarDashboard::menuFlowToRegisterAndBack()
{
    ServiceFixture fx;
    serve(fx);
    // Sets the role directly in place of a sign-in, so the check after Logout that no role is left
    // has something to clear.
    fx.api->roleNotifier().setValue(QStringLiteral("Senior Bursar"));
    KorvaneApp app(AppServices{*fx.api});
    Navigator &nav = app.navigator();
    BursarDashboard *dash = nullptr;
    openDashboard(app, dash);
    // Repeats the helper's check, since a failure there would not have ended this test.
    QVERIFY(dash && !dash->isLoading());

    // The side menu lists every working area in its order, Logout last.
    QStringList order;
    // The buttons are picked by their "menuItem" property, which leaves the quick actions and
    // other buttons of the page out of the comparison.
    for (QPushButton *b : dash->findChildren<QPushButton *>()) {
        if (b->property("menuItem").toBool())
            order << b->text();
    }
    QCOMPARE(order, BursarDashboard::menuLabels() + QStringList{QStringLiteral("Logout")});
    // A fixed count beside the comparison above, which takes its expected list from the same
    // function. Adding or removing a menu entry means changing this number.
    QCOMPARE(BursarDashboard::menuLabels().size(), 22);
    QCOMPARE(dash->selectedMenuLabel(), QStringLiteral("Dashboard"));

    // The count so far, against which the reads after each return to the dashboard are measured.
    const int outstandingReads =
        fx.server.count(QStringLiteral("/api/reports/outstanding-balances/"));
    dash->findChild<QPushButton *>(QStringLiteral("menu:Students"))->click();
    // Cast straight after the click, without waiting: the page must be current by the time the
    // click returns.
    auto *students = qobject_cast<StudentsScreen *>(nav.current());
    QVERIFY(students);
    QCOMPARE(dash->selectedMenuLabel(), QStringLiteral("Students"));
    QTRY_VERIFY(!students->isLoading());
    QCOMPARE(students->model()->shownCount(), 2);
    students->finish(false);
    QTRY_COMPARE(nav.current(), dash);
    // A page that changed nothing closes with false: the figures are not read again. The
    // label stays on the last item.
    QTest::qWait(50);
    // Looked at after the pause, because an unwanted read would be sent a little later than the
    // return to the dashboard.
    QCOMPARE(fx.server.count(QStringLiteral("/api/reports/outstanding-balances/")),
             outstandingReads);
    QCOMPARE(dash->selectedMenuLabel(), QStringLiteral("Students"));
    // One that changed data closes with true: they are.
    dash->findChild<QPushButton *>(QStringLiteral("menu:Students"))->click();
    qobject_cast<Page *>(nav.current())->finish(true);
    QTRY_COMPARE(nav.current(), dash);
    // One read more than before, so the earlier return with false has added none.
    QTRY_COMPARE(fx.server.count(QStringLiteral("/api/reports/outstanding-balances/")),
                 outstandingReads + 1);

    // Quick actions open their menu item's page and highlight it.
    dash->findChild<QPushButton *>(QStringLiteral("quick:Generate Invoice"))->click();
    auto *receipts = qobject_cast<ReceiptsListScreen *>(nav.current());
    QVERIFY(receipts);
    // The highlighted label is that of the menu entry whose page opened, not the text of the quick
    // action.
    QCOMPARE(dash->selectedMenuLabel(), QStringLiteral("Receipts"));
    receipts->finish(false);
    QTRY_COMPARE(nav.current(), dash);

    // "Reports" and the quick action "Financial Reports" open the financial statements.
    for (const char *name : {"menu:Reports", "quick:Financial Reports"}) {
        dash->findChild<QPushButton *>(QLatin1String(name))->click();
        auto *statements = qobject_cast<FinancialReportsScreen *>(nav.current());
        // The button's name is the failure message, so a failing pass of the loop says which of
        // the two it was.
        QVERIFY2(statements, name);
        QCOMPARE(dash->selectedMenuLabel(), QStringLiteral("Reports"));
        statements->finish(false);
        QTRY_COMPARE(nav.current(), dash);
    }

    // Every entry of the menu now opens its page.
    dash->findChild<QPushButton *>(QStringLiteral("menu:Bank Deposits"))->click();
    // No page factory is set on the dashboard in this test, so the page comes from the
    // application.
    auto *deposits = qobject_cast<BankDepositsScreen *>(nav.current());
    QVERIFY(deposits);
    deposits->finish(false);
    QTRY_COMPARE(nav.current(), dash);

    // Logout clears the cached answers and the session and leaves only the sign-in page.
    QVERIFY(fx.api->getCache(QStringLiteral("bursar_dashboard")));
    dash->findChild<QPushButton *>(QStringLiteral("menu:Logout"))->click();
    QTRY_VERIFY(qobject_cast<LoginScreen *>(nav.current()));
    // A depth of one means the dashboard is no longer underneath, so nobody can go back to it
    // after signing out.
    QCOMPARE(nav.depth(), 1);
    // The same entry was seen to exist just before the click, so its absence here is the work of
    // the logout.
    QVERIFY(!fx.api->getCache(QStringLiteral("bursar_dashboard")));
    QVERIFY(!fx.api->getRole());
}

// "Logout" of the menu's "Settings" page looks at the same waiting work as the dashboard's own.
void TestBursarDashboard::accountMenuLogoutAsksAsTheDashboard()
{
    ServiceFixture fx;
    serve(fx);
    fx.api->roleNotifier().setValue(QStringLiteral("Senior Bursar"));
    // A payment in the queue, which only the run's services know of.
    ReceiptClient receipts(*fx.api);
    // The queue and the services around it are declared before the application, which is handed
    // pointers to them and so must be destroyed first.
    SyncManager queue(&receipts, nullptr);
    QVERIFY(queue.init());
    // One payment not yet sent is enough to make the logout ask. It is queued before the
    // application starts.
    queue.queuePending(QJsonObject{{"temp_id", "t1"}, {"data", QJsonObject{{"amount", 50}}}});
    OfflineFirstSyncService sync(*fx.api, *fx.localStore, *fx.connectivity);
    // Ties the queue to the sync service, so both services given to the application know of the
    // same waiting payment.
    sync.setPendingQueue(&queue);
    KorvaneApp app(AppServices{*fx.api, fx.localStore.get(), fx.connectivity.get(), &receipts,
                               nullptr, &queue, &sync});
    Navigator &nav = app.navigator();
    BursarDashboard *dash = nullptr;
    openDashboard(app, dash);
    QVERIFY(dash && !dash->isLoading());
    dash->findChild<QPushButton *>(QStringLiteral("menu:Settings"))->click();
    // A logout that went ahead would remove this page. The pointer then turns null and the checks
    // below fail instead of reading a deleted page.
    QPointer<AccountMenuScreen> menu = qobject_cast<AccountMenuScreen *>(nav.current());
    QVERIFY(menu);
    menu->logout();
    AlertDialog *ask = nullptr;
    // The dialog appears some time after logout() is called, so each retry searches again and
    // stores what it finds. Once the wait succeeds, "ask" is the visible dialog used below.
    QTRY_VERIFY(menu && (ask = menu->findChild<AlertDialog *>("waitingLogoutDialog")) &&
                ask->isVisible());
    ask->findChild<QPushButton *>("dialogButton:Cancel")->click();
    QTRY_VERIFY(!menu->findChild<AlertDialog *>("waitingLogoutDialog"));
    QCOMPARE(nav.current(), menu.data());
    // Cancel has to leave the session as it was, not only close the dialog.
    QCOMPARE(fx.api->getRole(), std::optional<QString>(QStringLiteral("Senior Bursar")));
}

void TestBursarDashboard::aFailedLoadShowsTheErrorPanel()
{
    // The server answers, but with an error: not offline figures, a failed load.
    ServiceFixture fx;
    // Both the summary and the report fail here, whatever path is asked for.
    fx.server.setHandler([](const ScriptedRequest &) {
        return ScriptedResponse::json(
            500, QJsonObject{{QStringLiteral("detail"), QStringLiteral("Server error")}});
    });
    Navigator nav;
    BursarDashboard *dash = openDashboard(nav, *fx.api);
    QTRY_VERIFY(!dash->isLoading());
    // The two states are kept apart: an error answered by the server is a failure, while offline
    // means that no answer came.
    QVERIFY(dash->hasFailed());
    QVERIFY(!dash->isOffline());
    auto *panel = dash->findChild<QWidget *>(QStringLiteral("bursarErrorPanel"));
    QTRY_VERIFY(panel->isVisible());
    // The scroll area still exists and is only hidden while the panel takes its place.
    QVERIFY(!dash->findChild<QWidget *>(QStringLiteral("bursarScroll"))->isVisible());

    // "Retry" once the server is well again shows the figures.
    serve(fx);
    dash->findChild<QPushButton *>(QStringLiteral("bursarRetry"))->click();
    QTRY_VERIFY(!dash->isLoading());
    QVERIFY(!dash->hasFailed());
    // The pointer found before the retry is used again, so the panel must be hidden by a
    // successful load and not deleted.
    QTRY_VERIFY(!panel->isVisible());
    QCOMPARE(label(dash, "cashOnHandCardValue"), QStringLiteral("$1234.50"));
}

void TestBursarDashboard::lastLoadedNoteOutlivesASignOut()
{
    ServiceFixture fx;
    serve(fx);
    fx.api->roleNotifier().setValue(QStringLiteral("Senior Bursar"));
    KorvaneApp app(AppServices{*fx.api});
    app.resize(1280, 800);
    app.show();
    app.start();
    Navigator &nav = app.navigator();
    auto *dash =
        qobject_cast<BursarDashboard *>(nav.replaceAllNamed(QStringLiteral("/bursar_dashboard")));
    QTRY_VERIFY(!dash->isLoading());
    QVERIFY(!dash->isOffline());

    // Signed out, then in again while the server cannot be reached.
    const QDateTime loadedAt = fx.now;
    fx.now = fx.now.addSecs(3600);
    // The dashboard may be gone after this, so the pointer is not used again until the page has
    // been opened anew.
    dash->logout();
    fx.connectivity->setOnline(false);
    dash =
        qobject_cast<BursarDashboard *>(nav.replaceAllNamed(QStringLiteral("/bursar_dashboard")));
    QTRY_VERIFY(!dash->isLoading());
    QVERIFY(dash->isOffline());
    // Takes the last sentence of the banner by splitting at each full stop followed by a space.
    // The closing full stop has no space after it and so stays in the text. Logout clears the
    // cached summary, so the time has to be kept apart from it.
    QCOMPARE(label(dash, "offlineBannerText").section(QStringLiteral(". "), -1),
             QStringLiteral("Last loaded from the server at %1.")
                 .arg(loadedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
}

void TestBursarDashboard::tilesFromTheKeyboard()
{
    ServiceFixture fx;
    serve(fx);
    Navigator nav;
    BursarDashboard *dash = openDashboard(nav, *fx.api);
    // Keyboard focus works only in an active window. Without this wait the setFocus calls below
    // could leave the button without focus.
    QVERIFY(QTest::qWaitForWindowActive(&nav));
    QTRY_VERIFY(!dash->isLoading());

    // Enter on a quick action in focus, and on a menu item.
    for (const char *name : {"quick:Cashbook Entry", "menu:Students"}) {
        auto *button = dash->findChild<QPushButton *>(QLatin1String(name));
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        // Only the leaving of the dashboard is checked here. The name in the message tells which
        // of the two buttons did not respond.
        QVERIFY2(nav.current() != dash, name);
        // Closed with false, as a page that changed nothing, to return to the dashboard for the
        // next pass.
        qobject_cast<Page *>(nav.current())->finish(false);
        QTRY_COMPARE(nav.current(), dash);
    }
    // The outstanding card takes the focus from the keyboard and opens on Space.
    auto *card = dash->findChild<QWidget *>(QStringLiteral("outstandingCard"));
    // StrongFocus accepts focus from Tab as well as from a click. A plain widget has neither by
    // default, so the card has to ask for it.
    QCOMPARE(card->focusPolicy(), Qt::StrongFocus);
    card->setFocus(Qt::TabFocusReason);
    QTest::keyClick(card, Qt::Key_Space);
    // The helper registered a page for Students only, so the card leads to a placeholder that
    // carries its title.
    auto *placeholder = qobject_cast<PlaceholderScreen *>(nav.current());
    QVERIFY(placeholder);
    QCOMPARE(placeholder->title(), QStringLiteral("Outstanding"));
}

QTEST_MAIN(TestBursarDashboard)
#include "tst_bursar_dashboard.moc"
