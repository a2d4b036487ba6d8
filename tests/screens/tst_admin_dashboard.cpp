// The administrator's dashboard against a scripted server: its figures and months, unread
// figures marked and last figures kept, the refresh timer, and sign-out with and without work
// waiting to be sent.
#include "screen_fixture.h"

#include "app/korvane_app.h"
#include "areas/account/login_screen.h"
#include "areas/dashboards/admin_dashboard.h"
#include "store/box/local_store_service.h"
#include "store/offline_first_sync_service.h"
#include "ui/alert_dialog.h"
#include "ui/line_chart_painter.h"
#include "ui/navigator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Accepts either a list or an object at the top level. Text that does not parse ends up as an
// empty object, so a slip in one of the JSON strings shows up as missing figures and not as a
// parse error.
QJsonValue parse(const char *text)
{
    const QJsonDocument d = QJsonDocument::fromJson(text);
    return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
}

// Today is 2024-05-01 in the fixture: the months are Dec .. May.
const char *receiptsJson = R"([
  {"id":1,"student":1,"amount":100,"date_paid":"2024-05-01","created_at":"2024-05-01T09:00:00","payment_method":"bank_transfer","receipt_type":"TUITION"},
  {"id":2,"student":2,"amount":"50.5","date_paid":"2024-03-10","created_at":"2024-03-10T09:00:00"},
  {"id":3,"student":2,"amount":"abc","date_paid":"2024-03-11","created_at":"2024-03-11T09:00:00"},
  {"id":4,"student":1,"amount":999,"date_paid":"2023-10-01","created_at":"2023-10-01T09:00:00"}])";
// The negative amount is there to be left out: the tests expect expenses of $40.00, not $30.00.
const char *expensesJson =
    R"([{"id":9,"amount":40,"date":"2024-04-02"},{"id":10,"amount":-10,"date":"2024-04-03"}])";
// Two of the four students are in grade 2, one is in grade 10 and one has no grade at all, which
// the dashboard lists as "Grade Unknown".
const char *studentsJson = R"([{"id":1,"first_name":"Ann","surname":"Moyo","grade":"10"},
  {"id":2,"first_name":"Bo","surname":"Dube","grade":"2"},{"id":3,"first_name":"Cy","surname":"K","grade":"2"},
  {"id":4,"first_name":"Di","surname":"L"}])";
// A balance below zero must not reduce what others owe, so the expected total is $20.00 and not
// $15.00.
const char *outstandingJson = R"([{"outstanding_balance":-5},{"outstanding_balance":20}])";

// `summary` is what /api/dashboard/admin/ answers; `failing` makes every read a 503.
void serve(ServiceFixture &fx, const char *summary, const bool *failing = nullptr)
{
    // Only the pointers are captured, so the flag must outlive the last request. It is read anew
    // each time, which lets a test switch the failure on and off, and a null pointer means the
    // server never fails.
    fx.server.setHandler([summary, failing](const ScriptedRequest &r) {
        if (failing && *failing)
            return ScriptedResponse::json(503, QJsonObject{{"detail", "Down for maintenance"}});
        if (r.path == QLatin1String("/api/dashboard/admin/"))
            return ScriptedResponse::json(200, parse(summary));
        if (r.path == QLatin1String("/api/students/"))
            return ScriptedResponse::json(200, parse(studentsJson));
        if (r.path == QLatin1String("/api/receipts/"))
            return ScriptedResponse::json(200, parse(receiptsJson));
        if (r.path == QLatin1String("/api/cashbook/transactions/"))
            return ScriptedResponse::json(200, parse(expensesJson));
        if (r.path == QLatin1String("/api/reports/outstanding-balances/"))
            return ScriptedResponse::json(200, parse(outstandingJson));
        // A read of some other path gets a 404, not an empty success.
        return ScriptedResponse::json(404, QJsonObject{{"detail", "Not found"}});
    });
}

QString label(QWidget *root, const char *name)
{
    auto *l = root->findChild<QLabel *>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

// Lists the texts of the labels that share this name, in the order findChildren() returns them.
// Hidden ones are left out, so a test sees the rows a user would see.
QStringList labels(QWidget *root, const char *name)
{
    QStringList out;
    for (QLabel *l : root->findChildren<QLabel *>(QLatin1String(name)))
        if (l->isVisibleTo(root))
            out << l->text();
    return out;
}

// Pushes the dashboard before the window is shown. By default it gets no sign-out services, so
// only the test that goes through KorvaneApp has payments waiting to be sent.
AdminDashboard *open(Navigator &nav, ApiService &api, SignOutServices services = {})
{
    nav.resize(1280, 900);
    auto *dash = new AdminDashboard(api, services);
    nav.push(dash);
    nav.show();
    return dash;
}

// Presses `button` on the dialog named `dialog` once it is open.
void answer(QWidget *page, const char *dialog, const char *button)
{
    AlertDialog *d = nullptr;
    // The lookup is part of the condition, so it is repeated at each try and finds a dialog
    // created after the wait began.
    QTRY_VERIFY((d = page->findChild<AlertDialog *>(QLatin1String(dialog))) && d->isVisible());
    auto *b = d->findChild<QPushButton *>(QStringLiteral("dialogButton:") + QLatin1String(button));
    QVERIFY(b);
    b->click();
}

} // namespace

class TestAdminDashboard : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void figuresAndMonthsFromTheLists();
    void serverSummaryWins();
    void aFullSummarySparesTheLongLists();
    void unreadFiguresMarkedAndLastFiguresKept();
    void refreshesEveryThirtySecondsWhileShown();
    void cancelledLogoutChangesNothing();
    void logoutKeepsOfflineAccountsAndWaitingPayments();
    void activityRowOpensItsReceipt();
};

// With "{}" as the summary there are no ready-made figures, so everything has to be worked out
// from the lists.
void TestAdminDashboard::figuresAndMonthsFromTheLists()
{
    ServiceFixture fx;
    serve(fx, "{}");
    Navigator nav;
    AdminDashboard *dash = open(nav, *fx.api);
    // A load that failed would also end the first half of this wait; the second makes sure that
    // the income was really read.
    QTRY_VERIFY(!dash->isLoading() && dash->figures().income);

    // 100 + 50.50 + 999 = 1149.50. The amount "abc" counts as nothing, "50.5" is read although it
    // is a string, and the receipt from October is part of the total even though the chart leaves
    // it out.
    QCOMPARE(label(dash, "incomeCardValue"), "$1149.50");
    QCOMPARE(label(dash, "expensesCardValue"), "$40.00");
    QCOMPARE(label(dash, "outstandingCardValue"), "$20.00");
    // Income less expenses: 1149.50 - 40.00.
    QCOMPARE(label(dash, "trendNet"), "$1109.50");
    QCOMPARE(label(dash, "adminDate"), "Wednesday, May 1, 2024");
    QCOMPARE(label(dash, "adminStatusText"), "Live");
    QVERIFY(!dash->hasUnreadFigures());

    // The chart draws the six calendar months ending in May; October is out of range.
    auto *chart = dash->findChild<LineChartPainter *>();
    QVERIFY(chart);
    // The positions are December to May, so the receipt of 10 March is at index 3 and the one of 1
    // May at index 5. The expense of 2 April is at index 4 below.
    QCOMPARE(chart->income(), (QList<double>{0, 0, 0, 50.5, 0, 100}));
    QCOMPARE(chart->expenses(), (QList<double>{0, 0, 0, 0, 40, 0}));

    QCOMPARE(label(dash, "totalStudents"), "4");
    // Grade 2 is listed before Grade 10, which a plain text order would turn round. The wait is
    // needed because the rows become visible only after a turn of the event loop.
    QTRY_COMPARE(labels(dash, "gradeName"), (QStringList{"Grade 2", "Grade 10", "Grade Unknown"}));
    // Shares of the four students: 2 of 4, then 1 of 4 twice. The student without a grade counts
    // in the total.
    QCOMPARE(labels(dash, "gradeShare"),
             (QStringList{"50.0% of total enrollment", "25.0% of total enrollment",
                          "25.0% of total enrollment"}));
    // One row per student, newest first.
    QCOMPARE(labels(dash, "activityName"), (QStringList{"Ann Moyo", "Bo Dube"}));
    // Each student's newest receipt decides the amount. For Bo Dube that is the one of 11 March,
    // whose "abc" shows as $0.00, and not the $50.50 of the day before.
    QCOMPARE(labels(dash, "activityAmount"), (QStringList{"$100.00", "$0.00"}));

    // The five reads, each to the server.
    QStringList paths;
    for (const ScriptedRequest &r : fx.server.requests())
        paths << r.path;
    // Duplicates are dropped and the paths sorted, so the test does not depend on the order of the
    // reads or on a repeated load.
    paths.removeDuplicates();
    paths.sort();
    QCOMPARE(paths,
             (QStringList{"/api/cashbook/transactions/", "/api/dashboard/admin/", "/api/receipts/",
                          "/api/reports/outstanding-balances/", "/api/students/"}));
}

// The lists still add up to other figures, such as 1149.50 for income, so each value here shows
// that the summary was preferred. The zero for outstanding is a real answer and must not fall back
// to the list's $20.00.
void TestAdminDashboard::serverSummaryWins()
{
    ServiceFixture fx;
    serve(fx, R"({"total_income": 999, "total_expenses": "12.5", "total_outstanding": 0,
                  "monthly": [{"month":"2024-05","income":999,"expenses":12.5}]})");
    Navigator nav;
    AdminDashboard *dash = open(nav, *fx.api);
    QTRY_VERIFY(!dash->isLoading() && dash->figures().income);
    QCOMPARE(label(dash, "incomeCardValue"), "$999.00");
    QCOMPARE(label(dash, "expensesCardValue"), "$12.50");
    QCOMPARE(label(dash, "outstandingCardValue"), "$0.00");
    // The summary names May only; the five months before it are filled with zero.
    QCOMPARE(dash->findChild<LineChartPainter *>()->income(), (QList<double>{0, 0, 0, 0, 0, 999}));
}

// Here the summary also brings the recent receipts, so receipts, expenses and outstanding balances
// need no reading of their own. The students are still read, as the summary has no number of
// students or grades.
void TestAdminDashboard::aFullSummarySparesTheLongLists()
{
    ServiceFixture fx;
    serve(fx, R"({"total_income": 999, "total_expenses": "12.5", "total_outstanding": 0,
                  "monthly": [{"month":"2024-05","income":999,"expenses":12.5}],
                  "recent_receipts": [{"id": 9, "student": 1, "student_name": "Ann Moyo",
                                       "amount": "999.00", "date_paid": "2024-05-01T08:00:00Z",
                                       "payment_method": "cash"},
                                      {"id": 8, "student": 2, "student_name": "Bo Dube",
                                       "amount": "40.00", "date_paid": "2024-04-30T08:00:00Z",
                                       "payment_method": "cash", "status": "VOIDED"}]})");
    Navigator nav;
    AdminDashboard *dash = open(nav, *fx.api);
    QTRY_VERIFY(!dash->isLoading() && dash->figures().income);
    QVERIFY(!dash->hasUnreadFigures());
    // Both rows keep their amounts, the voided one included; only the mark checked below tells
    // them apart.
    QCOMPARE(labels(dash, "activityAmount"), (QStringList{"$999.00", "$40.00"}));
    // The voided receipt is listed as what it is, not as money taken.
    QCOMPARE(labels(dash, "activityVoidMark"), (QStringList{"VOID"}));
    QStringList paths;
    for (const ScriptedRequest &r : fx.server.requests())
        paths << r.path;
    paths.removeDuplicates();
    paths.sort();
    QCOMPARE(paths, (QStringList{"/api/dashboard/admin/", "/api/students/"}));
}

void TestAdminDashboard::unreadFiguresMarkedAndLastFiguresKept()
{
    ServiceFixture fx;
    bool failing = true;
    // The flag is passed by address and starts out true, so the very first load fails and there
    // are no earlier figures to fall back on.
    serve(fx, "{}", &failing);
    Navigator nav;
    AdminDashboard *dash = open(nav, *fx.api);
    QTRY_VERIFY(!dash->isLoading() && dash->hasUnreadFigures());

    // Never read: "—", not $0.00, and no chart pretending there was no money.
    for (const char *name :
         {"incomeCardValue", "expensesCardValue", "outstandingCardValue", "totalStudents"})
        QCOMPARE(label(dash, name), "—");
    QVERIFY(label(dash, "adminNoticeText").contains("Down for maintenance"));
    // A chart of zeros would look like six months without money, so none may exist until something
    // has been read.
    QVERIFY(!dash->findChild<LineChartPainter *>());
    // This label must stay away here, because a failed read does not show that there was no
    // activity.
    QVERIFY(labels(dash, "activityEmpty").isEmpty());
    // Nothing read is not "nothing recorded", and the chip does not say "Live" beside the notice.
    // A widget a layout takes while its page is shown appears a turn of the event loop later.
    QTRY_COMPARE(labels(dash, "trendNeedsServer"), (QStringList{"The figures need the server"}));
    QCOMPARE(label(dash, "adminStatusText"), "Offline");

    failing = false;
    dash->load();
    QTRY_VERIFY(!dash->isLoading() && !dash->hasUnreadFigures());
    QCOMPARE(label(dash, "incomeCardValue"), "$1149.50");
    QCOMPARE(label(dash, "adminStatusText"), "Live");
    // The notice has to be gone from the page once a load succeeds, not just emptied.
    QVERIFY(!dash->findChild<QLabel *>("adminNoticeText"));

    // A later failure keeps what was read, and says when that was.
    fx.now = fx.now.addSecs(600);
    failing = true;
    dash->load();
    QTRY_VERIFY(!dash->isLoading() && dash->hasUnreadFigures());
    // The figures from the good load stay, where a first failure showed "—".
    QCOMPARE(label(dash, "incomeCardValue"), "$1149.50");
    QCOMPARE(label(dash, "totalStudents"), "4");
    // This is the time of the last good read. The clock has been moved on by ten minutes since, so
    // a notice giving the time of the failed attempt would not match.
    QVERIFY(label(dash, "adminNoticeText").contains("2024-05-01 14:03"));
    QVERIFY(dash->findChild<LineChartPainter *>());
}

void TestAdminDashboard::refreshesEveryThirtySecondsWhileShown()
{
    ServiceFixture fx;
    serve(fx, "{}");
    Navigator nav;
    AdminDashboard *dash = open(nav, *fx.api);
    QTRY_VERIFY(!dash->isLoading() && dash->figures().income);
    // Only the interval and the running state of the timer are checked; the test does not wait
    // thirty seconds for it to fire.
    QCOMPARE(dash->autoRefreshIntervalMs(), 30000);
    QVERIFY(dash->isAutoRefreshActive());

    // Covered by another page, a load does not go out.
    const qsizetype before = fx.server.requests().size();
    dash->openPage(QStringLiteral("Financial Reports"));
    QTRY_VERIFY(nav.current() != dash);
    // load() is called directly, as the timer would do it, and must return without sending
    // anything while another page is on top.
    dash->load();
    QCOMPARE(fx.server.requests().size(), before);
    // Back on top, it reloads.
    nav.current()->finish(false);
    // Five is the full set for an empty summary: the summary itself, students, receipts, expenses
    // and outstanding balances.
    QTRY_VERIFY(fx.server.requests().size() >= before + 5);
}

void TestAdminDashboard::cancelledLogoutChangesNothing()
{
    ServiceFixture fx;
    serve(fx, "{}");
    // A stored token and a role stand for the session; both must still be there after Cancel.
    fx.setEntry("access", "a");
    fx.api->roleNotifier().setValue(QStringLiteral("admin"));
    Navigator nav;
    AdminDashboard *dash = open(nav, *fx.api);
    QTRY_VERIFY(!dash->isLoading());
    dash->logout();
    answer(dash, "confirmLogoutDialog", "Cancel");
    // Waits until the dialog is really gone, so the checks that follow see the state after the
    // answer was handled.
    QTRY_VERIFY(!dash->findChild<AlertDialog *>("confirmLogoutDialog"));
    QCOMPARE(nav.current(), dash);
    QCOMPARE(fx.entry("access").value_or(QString()), "a");
    QCOMPARE(fx.api->getRole(), std::optional<QString>(QStringLiteral("admin")));
    QVERIFY(dash->isAutoRefreshActive());
}

void TestAdminDashboard::logoutKeepsOfflineAccountsAndWaitingPayments()
{
    ServiceFixture fx;
    serve(fx, "{}");
    // These six entries belong to the session and have to disappear at sign-out. The offline
    // accounts set next belong to the machine and have to stay.
    for (const char *key : {"access", "refresh", "role", "username", "user_id", "school_id"})
        fx.setEntry(key, "x");
    fx.setEntry("offline_users", "[]");
    fx.api->roleNotifier().setValue(QStringLiteral("admin"));
    // A payment taken without the server and not yet sent: created offline and not synced. That is
    // what makes it count as waiting.
    QJsonObject waiting{{"local_id", "receipt_1"},
                        {"offline_created", true},
                        {"synced", false},
                        {"amount", 50},
                        {"client_ref", "ref-1"}};
    QVERIFY(fx.localStore->saveReceipt(waiting).ok());
    OfflineFirstSyncService sync(*fx.api, *fx.localStore, *fx.connectivity);
    // Confirms the starting point. Without a waiting payment, the dialog answered below would not
    // be the one to appear.
    QCOMPARE(sync.waitingPayments(), 1);

    // The services are given by position, so the nulls have to keep their places; the sync service
    // is the last one.
    KorvaneApp app(AppServices{*fx.api, fx.localStore.get(), fx.connectivity.get(), nullptr,
                               nullptr, nullptr, &sync});
    app.show();
    // The dashboard is created through the app's route table, so it gets the services the app
    // hands over, unlike in open(). The cast gives null if the route leads to another page.
    auto *dash =
        qobject_cast<AdminDashboard *>(app.navigator().replaceAllNamed("/admin_dashboard"));
    QVERIFY(dash);
    QTRY_VERIFY(!dash->isLoading());

    dash->logout();
    // With a payment waiting, a different dialog appears from the plain confirmation, and its
    // button says what will happen to the payments.
    answer(dash, "waitingLogoutDialog", "Sign out and keep them");
    QTRY_VERIFY(qobject_cast<LoginScreen *>(app.navigator().current()));
    // The session is gone, the machine's accounts and the waiting payment are not.
    QCOMPARE(fx.secureStore.entries().keys(), QStringList{"offline_users"});
    QVERIFY(!fx.api->getRole());
    QCOMPARE(sync.waitingPayments(), 1);
    // The reference must come through unchanged, not just the number of waiting payments.
    QCOMPARE(fx.localStore->getUnsyncedReceipts().value.first().value("client_ref").toString(),
             "ref-1");
}

// A row of the recent activity opens its receipt through the page the route table hands over.
void TestAdminDashboard::activityRowOpensItsReceipt()
{
    ServiceFixture fx;
    serve(fx, "{}");
    Navigator nav;
    AdminDashboard *dash = open(nav, *fx.api);
    QJsonObject opened;
    // The factory keeps the receipt it is given and returns a bare page, so the test sees what the
    // row passes on without needing the real receipt screen.
    dash->setReceiptPageFactory([&opened](const QJsonObject &receipt) {
        opened = receipt;
        return new Page(QStringLiteral("Receipt"));
    });
    QTRY_VERIFY(!dash->isLoading() && dash->figures().income);
    QWidget *row = nullptr;
    QTRY_VERIFY((row = dash->findChild<QWidget *>(QStringLiteral("activityRow"))));
    QTest::mouseClick(row, Qt::LeftButton);
    // The dashboard and the receipt page on top of it.
    QTRY_COMPARE(nav.depth(), 2);
    // The scripted receipts carry only a student id, so the name must have been added from the
    // student list before the row handed its receipt over.
    QVERIFY(!opened.value(QStringLiteral("student_name")).toString().isEmpty());
}

QTEST_MAIN(TestAdminDashboard)
#include "tst_admin_dashboard.moc"
