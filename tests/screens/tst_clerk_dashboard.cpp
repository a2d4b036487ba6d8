// The clerk's dashboard against a scripted school: the figures from the server's lists, the
// ten newest receipts, figures marked when the server cannot be read, and a payment taken from
// the page that shows up on it once saved.
#include "screen_fixture.h"

#include "app/clerk_pages.h"
#include "app/korvane_app.h"
#include "areas/account/login_screen.h"
#include "areas/banking/upload_slip_screen.h"
#include "areas/dashboards/clerk_dashboard.h"
#include "areas/receipts/add_receipt_screen.h"
#include "areas/receipts/master_receipt_books_screen.h"
#include "areas/receipts/receipt_detail_screen.h"
#include "areas/students/outstanding_screen.h"
#include "areas/students/student_list_model.h"
#include "areas/students/students_screen.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/sync_now_bar.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Text that is not a valid array gives an empty one, with no error raised.
QJsonArray array(const char *json)
{
    return QJsonDocument::fromJson(json).array();
}

// Today (the fixture's clock) is 2024-05-01.
const char *todayJson = R"([
  {"id":20,"receipt_type":"COMBINED","created_at":"2024-05-01T09:00:00",
   "fee_breakdown":[{"type":"TUITION","amount":100},{"type":"GPF","amount":20}]},
  {"id":21,"receipt_type":"COMBINED","amount":70,"created_at":"2024-05-01T09:10:00"},
  {"id":22,"amount":"35.50","created_at":"2024-05-01T09:20:00",
   "currency":"ZWG","tendered_amount":"962.76","exchange_rate":"27.12"},
  {"id":23,"receipt_type":"LEVY","amount_paid":50,"amount":80,"created_at":"2024-05-01T09:30:00"}])";

// The two readable balances, one a number and one a string, come to 100 + 150.50 = 250.50. The
// other two add nothing to the sum, and the page's note reports one of them as left out.
const char *outstandingJson = R"([
  {"outstanding_balance":100},{"outstanding_balance":"150.50"},{"outstanding_balance":"n/a"},
  {"outstanding_balance":null}])";

// The school as the scripted server plays it: receipts posted are kept and listed.
struct School {
    ServiceFixture fx;
    QJsonArray receipts;
    // While set, every request gets a 500 whatever its path, as the check comes before all the
    // others.
    bool failing = false;
    // Raised before use, so the first receipt posted gets id 101 and number R-101.
    int nextId = 100;

    School()
    {
        // Eleven older receipts (the tenth voided) and today's four: fifteen in the book.
        for (int day = 1; day <= 11; ++day)
            receipts.append(QJsonObject{
                {QStringLiteral("id"), day},
                {QStringLiteral("student_name"), QStringLiteral("Old %1").arg(day)},
                {QStringLiteral("receipt_type"), QStringLiteral("TUITION")},
                {QStringLiteral("amount"), day},
                {QStringLiteral("status"),
                 day == 10 ? QStringLiteral("VOIDED") : QStringLiteral("COMPLETED")},
                {QStringLiteral("created_at"),
                 QStringLiteral("2024-04-%1T08:00:00").arg(day, 2, 10, QLatin1Char('0'))}});
        for (const QJsonValue &v : array(todayJson))
            receipts.append(v);
        fx.server.setHandler([this](const ScriptedRequest &r) { return answer(r); });
    }

    ScriptedResponse answer(const ScriptedRequest &r)
    {
        const QString p = r.path;
        if (failing)
            return ScriptedResponse::json(
                500, QJsonObject{{QStringLiteral("detail"), QStringLiteral("down")}});
        if (p == QLatin1String("/api/dashboard/clerk/"))
            return ScriptedResponse::json(200, QJsonObject{{QStringLiteral("receipts_today"), 4}});
        if (p == QLatin1String("/api/reports/outstanding-balances/"))
            return ScriptedResponse::json(200, array(outstandingJson));
        if (p == QLatin1String("/api/reports/master-receipt-book/")) {
            const QString from = r.query.queryItemValue(QStringLiteral("start_date"));
            if (from.isEmpty())
                return ScriptedResponse::json(200, receipts);
            QJsonArray day;
            for (const QJsonValue &v : std::as_const(receipts))
                if (v[QLatin1String("created_at")].toString().startsWith(from))
                    day.append(v);
            return ScriptedResponse::json(200, day);
        }
        if (p == QLatin1String("/api/students/"))
            return ScriptedResponse::json(
                200, array(R"([{"id":7,"surname":"Moyo","first_name":"Tariro","grade":"4"}])"));
        if (p == QLatin1String("/api/banks/") || p.endsWith(QLatin1String("/invoices/")))
            return ScriptedResponse::json(200, QJsonArray());
        if (p == QLatin1String("/api/school-settings/"))
            return ScriptedResponse::json(200, QJsonObject{{QStringLiteral("currency"), "USD"}});
        if (p == QLatin1String("/api/receipts/") && r.method == "POST") {
            QJsonObject stored = r.json().toObject();
            stored.insert(QStringLiteral("id"), ++nextId);
            stored.insert(QStringLiteral("receipt_number"), QStringLiteral("R-%1").arg(nextId));
            stored.insert(QStringLiteral("created_at"), QStringLiteral("2024-05-01T14:03:22"));
            // The server names the student as its register does: surname first.
            stored.insert(QStringLiteral("student_name"), QStringLiteral("Moyo Tariro"));
            receipts.append(stored);
            return ScriptedResponse::json(201, stored);
        }
        if (p.endsWith(QLatin1String("/recalculate-outstanding/")))
            return ScriptedResponse::json(200, QJsonObject{});
        return ScriptedResponse::json(
            404, QJsonObject{{QStringLiteral("detail"), QStringLiteral("Not found")}});
    }
};

// A missing label gives a text naming it, so a failed comparison says which widget was not found.
// Hidden labels are read as well, unlike in labels().
QString label(QWidget *root, const QString &name)
{
    auto *l = root->findChild<QLabel *>(name);
    return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
}

QStringList labels(QWidget *root, const char *name)
{
    QStringList out;
    // Labels that are hidden, or that sit in a hidden part of the page, are left out, so the
    // counts are of what the reader sees.
    for (QLabel *l : root->findChildren<QLabel *>(QLatin1String(name)))
        if (!l->isHidden() && l->parentWidget() && l->parentWidget()->isVisibleTo(root))
            out << l->text();
    return out;
}

// The order is fixed: tuition, levy, GPF, special levy. Tests pick figures by position, such as
// at(1) for levy and at(2) for GPF.
QStringList tiles(QWidget *root)
{
    QStringList out;
    for (const char *code : {"TUITION", "LEVY", "GPF", "SPECIAL_LEVY"})
        out << label(root, QStringLiteral("collection:") + QLatin1String(code));
    return out;
}

// The page shown in a window of its own, its first load started, opening pages as the app does.
ClerkDashboard *openDashboard(Navigator &nav, ClerkDashboard *dash)
{
    installClerkPages(dash);
    nav.resize(1280, 800);
    nav.push(dash);
    nav.show();
    return dash;
}

// The figures and the recent list load under separate flags, so both are checked. This does not
// vouch for the outstanding total, which the tests wait for on its own.
bool settled(ClerkDashboard *dash)
{
    return !dash->isLoading() && !dash->isLoadingRecent();
}

} // namespace

class TestClerkDashboard : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void figuresFromTheServer();
    void unreadFiguresAreMarked();
    void newReceiptFromTheKeyboardRefreshesThePage();
    void pagesOpenedAndSignOut();
    void tilesAndQuickSearchFromTheKeyboard();
    void figuresFollowTheSyncAndTheSession();
    void syncNowBarShowsWhatWaits();
    void withoutFactoriesNothingOpens();
};

void TestClerkDashboard::figuresFromTheServer()
{
    School school;
    Navigator nav;
    ClerkDashboard *dash = openDashboard(nav, new ClerkDashboard(*school.fx.api));
    QTRY_VERIFY(settled(dash));
    QTRY_COMPARE(label(dash, QStringLiteral("outstandingValue")), QStringLiteral("$250.50"));

    QCOMPARE(label(dash, QStringLiteral("clerkTitle")), QStringLiteral("Clerk Dashboard"));
    QCOMPARE(label(dash, QStringLiteral("clerkDate")), QStringLiteral("1/5/2024"));
    // Today's book is asked for by date; the combined receipt counts its split, the unsplit
    // combined one counts nowhere and is noted.
    QTRY_COMPARE(tiles(dash), (QStringList{"$135.50", "$50.00", "$20.00", "$0.00"}));
    // A receipt taken in ZiG counts its dollars in the tiles, its ZiG on a line of its own.
    QCOMPARE(label(dash, QStringLiteral("foreignCollections")),
             QStringLiteral("Of which taken in ZiG 962.76 (US$35.50)"));
    bool askedForToday = false;
    for (const ScriptedRequest &r : school.fx.server.requests())
        askedForToday |=
            r.query.queryItemValue(QStringLiteral("start_date")) == QLatin1String("2024-05-01") &&
            r.query.queryItemValue(QStringLiteral("end_date")) == QLatin1String("2024-05-01");
    QVERIFY(askedForToday);
    // Nothing the counter waits for reads the whole history: the recent list asks for one page.
    for (const ScriptedRequest &r : school.fx.server.requests())
        if (r.path == QLatin1String("/api/reports/master-receipt-book/"))
            QVERIFY2(r.query.hasQueryItem(QStringLiteral("start_date")) ||
                         r.query.queryItemValue(QStringLiteral("limit")) == QLatin1String("10"),
                     qPrintable(r.query.toString()));
    QVERIFY(label(dash, QStringLiteral("uncountedNote"))
                .startsWith(QStringLiteral("1 receipt(s) today, $70.00")));
    QVERIFY(
        label(dash, QStringLiteral("outstandingNote")).startsWith(QStringLiteral("1 balance(s)")));
    QVERIFY(dash->findChild<QWidget *>(QStringLiteral("clerkOfflineBanner"))->isHidden());

    // Fifteen receipts in the book, the ten newest listed.
    QCOMPARE(dash->recent().size(), 10);
    const QStringList names = labels(dash, "recentName");
    QCOMPARE(names.size(), 10);
    QCOMPARE(names.first(), QStringLiteral("Unknown Student"));
    QCOMPARE(names.last(), QStringLiteral("Old 6"));
    QCOMPARE(labels(dash, "recentFeeType").at(3), QStringLiteral("TUITION: $100, GPF: $20"));
    QCOMPARE(labels(dash, "recentAmount").at(3), QStringLiteral("$120.00"));
    // The voided receipt is marked, not listed as a payment like the others.
    QCOMPARE(labels(dash, "recentVoidMark"), QStringList{QStringLiteral("VOID")});
    QCOMPARE(labels(dash, "recentAmount").at(5), QStringLiteral("$10.00"));
    QCOMPARE(labels(dash, "recentHead"),
             (QStringList{"Student", "Fee Type", "Receipt #", "Amount"}));

    // Four tiles in a row when wide, two when narrow.
    auto *tuition = dash->findChild<QWidget *>(QStringLiteral("collectionTile:TUITION"));
    auto *gpf = dash->findChild<QWidget *>(QStringLiteral("collectionTile:GPF"));
    auto *books = dash->findChild<QWidget *>(QStringLiteral("more:Receipt Books"));
    auto *find = dash->findChild<QWidget *>(QStringLiteral("more:Find Student"));
    QTRY_COMPARE(gpf->y(), tuition->y());
    QCOMPARE(find->y(), books->y());
    nav.resize(820, 800);
    QTRY_VERIFY(gpf->y() > tuition->y());
    QVERIFY(find->y() > books->y());
}

void TestClerkDashboard::unreadFiguresAreMarked()
{
    // Nothing read yet: unknown figures are dashes, never $0.00.
    {
        // Nothing listens at this address, so connections fail outright instead of getting an
        // error answer, the other kind of failure from the 500 used below.
        ServiceFixture fx({}, closedPortUrl());
        Navigator nav;
        ClerkDashboard *dash = openDashboard(nav, new ClerkDashboard(*fx.api));
        QTRY_VERIFY(settled(dash));
        QTRY_VERIFY(dash->isOffline());
        // Waited for separately, since the tiles may be filled in after the loading flags have
        // dropped.
        QTRY_COMPARE(tiles(dash), (QStringList{"—", "—", "—", "—"}));
        QTRY_COMPARE(label(dash, QStringLiteral("outstandingValue")), QStringLiteral("—"));
        QVERIFY(!dash->findChild<QWidget *>(QStringLiteral("clerkOfflineBanner"))->isHidden());
        QVERIFY(label(dash, QStringLiteral("clerkOfflineText"))
                    .contains(QStringLiteral("Nothing has been read")));
        QVERIFY(label(dash, QStringLiteral("recentEmpty"))
                    .startsWith(QStringLiteral("Recent receipts unavailable")));
    }
    // Read once, then the server fails: the last figures stay, marked as such.
    School school;
    Navigator nav;
    ClerkDashboard *dash = openDashboard(nav, new ClerkDashboard(*school.fx.api));
    QTRY_VERIFY(settled(dash));
    // The figures must have arrived before the server is made to fail, or there would be nothing
    // to keep.
    QTRY_COMPARE(label(dash, QStringLiteral("outstandingValue")), QStringLiteral("$250.50"));
    QTRY_COMPARE(tiles(dash).first(), QStringLiteral("$135.50"));
    school.failing = true;
    QCoro::waitFor(dash->refresh());
    QTRY_VERIFY(dash->isOffline());
    QTRY_VERIFY(settled(dash));
    // The failed read does not overwrite the figures. Clearing them would lose the last known
    // state of the day, while the banner says how old they are.
    QCOMPARE(tiles(dash).first(), QStringLiteral("$135.50"));
    QCOMPARE(label(dash, QStringLiteral("outstandingValue")), QStringLiteral("$250.50"));
    QCOMPARE(dash->recent().size(), 10);
    QVERIFY(label(dash, QStringLiteral("clerkOfflineText")).contains(QStringLiteral("kept from")));
    // An empty but successful book is a real $0.00 day.
    school.failing = false;
    // The receipts are gone but the reads succeed, so the tiles must turn to zero and not to
    // dashes or to the figures kept from before.
    school.receipts = QJsonArray();
    QCoro::waitFor(dash->refresh());
    QTRY_VERIFY(!dash->isOffline());
    QTRY_COMPARE(tiles(dash), (QStringList{"$0.00", "$0.00", "$0.00", "$0.00"}));
    QTRY_COMPARE(label(dash, QStringLiteral("recentEmpty")), QStringLiteral("No recent receipts"));
}

void TestClerkDashboard::newReceiptFromTheKeyboardRefreshesThePage()
{
    School school;
    ReceiptClient client(*school.fx.api);
    // With no cashbook client, this queue can carry receipts alone. It is declared before the
    // navigator, as the client is, so both outlive the pages that use them.
    SyncManager sync(&client, nullptr);
    Navigator nav;
    ClerkDashboard *dash = openDashboard(nav, new ClerkDashboard(*school.fx.api, &client, &sync));
    // Shortcuts are delivered to an active window; without this wait the key press below could be
    // lost.
    QVERIFY(QTest::qWaitForWindowActive(&nav));
    QTRY_VERIFY(settled(dash));
    QTRY_COMPARE(tiles(dash).first(), QStringLiteral("$135.50"));

    QTest::keyClick(dash, Qt::Key_N, Qt::ControlModifier);
    auto *entry = qobject_cast<AddReceiptScreen *>(nav.current());
    QVERIFY(entry);
    // The students load after the page opens, and the picker needs the list to have a row to
    // choose.
    QTRY_COMPARE(entry->students().size(), 1);
    entry->openStudentPicker();
    entry->picker()->list()->setCurrentRow(0);
    // Activation is signalled by hand, standing in for Enter or a double click on the row.
    emit entry->picker()->list()->itemActivated(entry->picker()->list()->currentItem());
    entry->findChild<QCheckBox *>(QStringLiteral("fee_TUITION"))->setChecked(true);
    entry->findChild<QLineEdit *>(QStringLiteral("amount_TUITION"))->setText(QStringLiteral("40"));
    entry->findChild<QCheckBox *>(QStringLiteral("fee_SPECIAL_LEVY"))->setChecked(true);
    entry->findChild<QLineEdit *>(QStringLiteral("amount_SPECIAL_LEVY"))
        ->setText(QStringLiteral("15.25"));
    entry->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    // The summary appears after the server has taken the receipt, so waiting for it also waits for
    // the save.
    QTRY_VERIFY(entry->summaryDialog());
    // Closing the summary ends the entry page as well, and the return to the dashboard is what
    // makes it read again.
    entry->summaryDialog()->findChild<QPushButton *>(QStringLiteral("summaryDone"))->click();
    QTRY_COMPARE(nav.current(), dash);
    QTRY_VERIFY(settled(dash));

    // The combined payment counts once, in its own two tiles, and heads the recent list.
    QTRY_COMPARE(tiles(dash), (QStringList{"$175.50", "$50.00", "$20.00", "$15.25"}));
    QTRY_COMPARE(labels(dash, "recentName").value(0), QStringLiteral("Moyo Tariro"));
    QCOMPARE(labels(dash, "recentNumber").first(), QStringLiteral("#R-101"));
    // One row for the whole payment: 40 + 15.25 = 55.25.
    QCOMPARE(labels(dash, "recentAmount").first(), QStringLiteral("$55.25"));
}

void TestClerkDashboard::pagesOpenedAndSignOut()
{
    School school;
    // The role is set straight on the session, with no sign-in before it.
    school.fx.api->roleNotifier().setValue(QStringLiteral("clerk"));
    // Just the api is handed over; the other services keep their defaults, which the receipt
    // button below has to cope with.
    KorvaneApp app(AppServices{*school.fx.api});
    app.resize(1280, 800);
    app.show();
    app.start();
    Navigator &nav = app.navigator();
    // The page is made by the application's own route, so this also checks that the name leads to
    // a clerk dashboard. It takes the place of whatever start() had opened.
    auto *dash =
        qobject_cast<ClerkDashboard *>(nav.replaceAllNamed(QStringLiteral("/clerk_dashboard")));
    QVERIFY(dash);
    QTRY_VERIFY(settled(dash));
    // There must be a row in the recent list before one can be clicked.
    QTRY_COMPARE(dash->recent().size(), 10);

    // "New Receipt" works without a receipt client from the application's services.
    dash->findChild<QPushButton *>(QStringLiteral("newReceiptFab"))->click();
    auto *entry = qobject_cast<AddReceiptScreen *>(nav.current());
    QVERIFY(entry);
    // Leaves the entry page with nothing entered or saved.
    entry->finish(false);
    QTRY_COMPARE(nav.current(), dash);

    // A recent row opens the receipt's detail.
    auto *row = dash->findChild<QWidget *>(QStringLiteral("recentRow"));
    QVERIFY(row);
    QTest::mouseClick(row, Qt::LeftButton);
    QVERIFY(qobject_cast<ReceiptDetailScreen *>(nav.current()));
    qobject_cast<Page *>(nav.current())->finish(false);
    QTRY_COMPARE(nav.current(), dash);

    // The slip upload from its tile and its drawer entry; the balances from the card and the
    // drawer.
    dash->findChild<QPushButton *>(QStringLiteral("more:Upload Slip"))->click();
    QVERIFY(qobject_cast<UploadSlipScreen *>(nav.current()));
    qobject_cast<Page *>(nav.current())->finish(false);
    QTRY_COMPARE(nav.current(), dash);
    // Opened again before each entry is used, so that the click is made on a drawer that is
    // showing.
    dash->setDrawerOpen(true);
    dash->findChild<QPushButton *>(QStringLiteral("drawer:Upload Bank Slip"))->click();
    QVERIFY(qobject_cast<UploadSlipScreen *>(nav.current()));
    qobject_cast<Page *>(nav.current())->finish(false);
    QTRY_COMPARE(nav.current(), dash);
    dash->setDrawerOpen(true);
    dash->findChild<QPushButton *>(QStringLiteral("drawer:Outstanding Fees"))->click();
    auto *outstanding = qobject_cast<OutstandingScreen *>(nav.current());
    QVERIFY(outstanding);
    // This page works out its total from the same list as the dashboard's card, so the two must
    // agree.
    QTRY_COMPARE(outstanding->balances().total.display(), QStringLiteral("$250.50"));
    outstanding->finish(false);
    QTRY_COMPARE(nav.current(), dash);

    // The drawer's Logout clears the cached answers and leaves only the sign-in page.
    QVERIFY(school.fx.api->getCache(QStringLiteral("clerk_dashboard")));
    dash->setDrawerOpen(true);
    QVERIFY(dash->isDrawerOpen());
    dash->findChild<QPushButton *>(QStringLiteral("drawer:Logout"))->click();
    QTRY_VERIFY(qobject_cast<LoginScreen *>(nav.current()));
    // Nothing may remain below the sign-in page, or going back would lead to the clerk's figures.
    QCOMPARE(nav.depth(), 1);
    QVERIFY(!school.fx.api->getCache(QStringLiteral("clerk_dashboard")));
}

void TestClerkDashboard::tilesAndQuickSearchFromTheKeyboard()
{
    School school;
    Navigator nav;
    ClerkDashboard *dash = openDashboard(nav, new ClerkDashboard(*school.fx.api));
    // A widget can have the focus only in an active window, so every key press in this test
    // depends on this.
    QVERIFY(QTest::qWaitForWindowActive(&nav));
    QTRY_VERIFY(settled(dash));

    // The page opens with "New Receipt" in focus: Enter takes a payment.
    auto *tile = dash->findChild<QPushButton *>(QStringLiteral("newReceiptTile"));
    // The focus arrives through the event loop after the page is shown, so it is waited for.
    QTRY_VERIFY(tile->hasFocus());
    QTest::keyClick(tile, Qt::Key_Return);
    QVERIFY(qobject_cast<AddReceiptScreen *>(nav.current()));
    qobject_cast<Page *>(nav.current())->finish(false);
    QTRY_COMPARE(nav.current(), dash);

    // Enter on an action tile, Space on the outstanding card.
    auto *books = dash->findChild<QPushButton *>(QStringLiteral("more:Receipt Books"));
    books->setFocus(Qt::TabFocusReason);
    // The Enter key of the numeric pad is a different key code from Return, which the tile above
    // was tried with; both have to work.
    QTest::keyClick(books, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(qobject_cast<MasterReceiptBooksScreen *>(nav.current()));
    qobject_cast<Page *>(nav.current())->finish(false);
    QTRY_COMPARE(nav.current(), dash);
    auto *card = dash->findChild<QWidget *>(QStringLiteral("outstandingCard"));
    card->setFocus(Qt::TabFocusReason);
    // The card is looked up as a plain widget, not as a button, so its answer to the keyboard is
    // checked in its own right.
    QTest::keyClick(card, Qt::Key_Space);
    QVERIFY(qobject_cast<OutstandingScreen *>(nav.current()));
    qobject_cast<Page *>(nav.current())->finish(false);
    QTRY_COMPARE(nav.current(), dash);

    // The quick search opens the register searching for what was typed.
    auto *search = dash->findChild<QLineEdit *>(QStringLiteral("clerkSearch"));
    search->setFocus(Qt::ShortcutFocusReason);
    // Typed with a space on each side, which must be trimmed before the search opens.
    QTest::keyClicks(search, QStringLiteral(" Dube "));
    QTest::keyClick(search, Qt::Key_Return);
    auto *students = qobject_cast<StudentsScreen *>(nav.current());
    QVERIFY(students);
    QCOMPARE(students->findChild<QLineEdit *>(QStringLiteral("studentSearch"))->text(),
             QStringLiteral("Dube"));
    QTRY_VERIFY(!students->isLoading());
    // The register holds only Moyo Tariro.
    QCOMPARE(students->model()->shownCount(), 0);
}

void TestClerkDashboard::figuresFollowTheSyncAndTheSession()
{
    School school;
    OfflineFirstSyncService background(*school.fx.api, *school.fx.localStore,
                                       *school.fx.connectivity);
    Navigator nav;
    ClerkDashboard *dash =
        openDashboard(nav, new ClerkDashboard(*school.fx.api, nullptr, nullptr, &background));
    QTRY_VERIFY(settled(dash));
    QTRY_COMPARE(tiles(dash), (QStringList{"$135.50", "$50.00", "$20.00", "$0.00"}));
    // Adds a receipt on the server's side alone. The dashboard has no way to know of it until it
    // reads again, so a changed tile proves a new read.
    const auto paidToday = [&school](const char *type, int amount) {
        school.receipts.append(
            QJsonObject{{QStringLiteral("id"), ++school.nextId},
                        {QStringLiteral("receipt_type"), QLatin1String(type)},
                        {QStringLiteral("amount"), amount},
                        {QStringLiteral("created_at"), QStringLiteral("2024-05-01T10:00:00")}});
    };

    // Payments the background sync sent are counted once it has finished.
    paidToday("TUITION", 10);
    // The signal is raised without a real sync, which separates the page's response from the work
    // of the service. Tuition goes from 135.50 to 145.50.
    emit background.fullSyncFinished();
    QTRY_COMPARE(tiles(dash).first(), QStringLiteral("$145.50"));
    // Figures read under a local sign-in are read again when the server's tokens arrive.
    paidToday("GPF", 5);
    emit school.fx.api->sessionUpgraded();
    // GPF goes from 20 to 25.
    QTRY_COMPARE(tiles(dash).at(2), QStringLiteral("$25.00"));

    // Under another page the dashboard waits for the return, then reads once.
    auto *over = new Page(QStringLiteral("Over"));
    nav.push(over);
    const QString book = QStringLiteral("/api/reports/master-receipt-book/");
    // Taken while the dashboard is covered, as the mark against which later reads are counted.
    const int reads = school.fx.server.count(book);
    paidToday("LEVY", 7);
    emit background.fullSyncFinished();
    // Gives a read started by mistake the time to reach the server before the count is compared.
    QTest::qWait(50);
    QCOMPARE(school.fx.server.count(book), reads);
    over->finish(false);
    // Levy goes from 50 to 57, read after the return.
    QTRY_COMPARE(tiles(dash).at(1), QStringLiteral("$57.00"));
    // An exact count, so a second round of reads on the way back would fail here.
    QCOMPARE(school.fx.server.count(book), reads + 2); // the recent list and today's book
}

void TestClerkDashboard::syncNowBarShowsWhatWaits()
{
    School school;
    OfflineFirstSyncService background(*school.fx.api, *school.fx.localStore,
                                       *school.fx.connectivity);
    Navigator nav;
    ClerkDashboard *dash =
        openDashboard(nav, new ClerkDashboard(*school.fx.api, nullptr, nullptr, &background));
    QTRY_VERIFY(settled(dash));
    auto *bar = dash->findChild<SyncNowBar *>();
    QVERIFY(bar);
    // Nothing waits: no bar.
    QVERIFY(!bar->isVisible());

    // A payment kept on this computer while the server could not be reached.
    QJsonObject kept{{QStringLiteral("student"), 7},
                     {QStringLiteral("amount"), 12},
                     {QStringLiteral("receipt_type"), QStringLiteral("TUITION")},
                     {QStringLiteral("date_paid"), QStringLiteral("2024-05-01")},
                     {QStringLiteral("offline_created"), true}};
    QVERIFY(school.fx.localStore->saveReceipt(kept).ok());
    bar->refresh();
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("syncNote"))->text(),
             QStringLiteral("1 payment waiting to be sent"));

    // "Sync now" sends it, and the page reads its figures again.
    const QString book = QStringLiteral("/api/reports/master-receipt-book/");
    const int reads = school.fx.server.count(book);
    bar->findChild<QPushButton *>(QStringLiteral("syncNowButton"))->click();
    QTRY_COMPARE(school.fx.server.count(QStringLiteral("/api/receipts/"), "POST"), 1);
    QTRY_VERIFY(school.fx.server.count(book) >= reads + 2);
    QTRY_VERIFY(!bar->isVisible());

    // A payment the server refused is not "waiting to be sent": the bar says it was refused,
    // and "Review" shows why and clears it once read.
    QJsonObject refused{
        {"student_snapshot", QJsonObject{{"surname", "Moyo"}, {"first_name", "Tendai"}}},
        {"amount", 410},
        {"date_paid", "2024-05-01"},
        {"offline_created", true},
        {"sync_error", "Student does not exist"}};
    QVERIFY(school.fx.localStore->saveReceipt(refused).ok());
    bar->refresh();
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("syncNote"))->text(),
             QStringLiteral("1 payment was refused by the server and set aside."));
    auto *review = bar->findChild<QPushButton *>(QStringLiteral("reviewSetAsideButton"));
    QVERIFY(review->isVisible());

    review->click();
    AlertDialog *list = nullptr;
    QTRY_VERIFY((list = bar->findChild<AlertDialog *>(QStringLiteral("setAsideDialog"))) &&
                list->isVisible());
    QCOMPARE(list->findChild<QLabel *>(QStringLiteral("setAside:0"))->text(),
             QStringLiteral("Payment Moyo Tendai $410.00 2024-05-01: Student does not exist"));
    list->findChild<QPushButton *>(QStringLiteral("clearSetAside:0"))->click();
    AlertDialog *ask = nullptr;
    QTRY_VERIFY((ask = list->findChild<AlertDialog *>(QStringLiteral("clearSetAsideDialog"))) &&
                ask->isVisible());
    ask->findChild<QPushButton *>(QStringLiteral("dialogButton:Clear"))->click();
    // The last one cleared, the list closes and nothing is left to tell.
    QTRY_VERIFY(!bar->findChild<AlertDialog *>(QStringLiteral("setAsideDialog")));
    QTRY_VERIFY(!bar->isVisible());
    QVERIFY(school.fx.localStore->getUnsyncedReceipts().value.isEmpty());
    QCOMPARE(school.fx.server.count(QStringLiteral("/api/receipts/"), "POST"), 1); // the first
}

// A dashboard no route table furnished stays where it is rather than call an empty factory.
void TestClerkDashboard::withoutFactoriesNothingOpens()
{
    School school;
    Navigator nav;
    auto *dash = new ClerkDashboard(*school.fx.api);
    nav.push(dash);
    nav.show();
    QTRY_VERIFY(settled(dash));
    QTRY_VERIFY(!dash->recent().isEmpty());
    dash->openNewReceipt();
    dash->openReceiptsList();
    dash->openReceiptDetail(dash->recent().first());
    dash->openReceiptBooks();
    dash->openOutstanding();
    dash->openStudents(QStringLiteral("Moyo"));
    dash->openUploadSlip();
    dash->openCloseDay();
    QCOMPARE(nav.current(), dash);
    QCOMPARE(nav.depth(), 1);
}

// The widgets and key events here need the QApplication that this macro creates along with main().
QTEST_MAIN(TestClerkDashboard)
#include "tst_clerk_dashboard.moc"
