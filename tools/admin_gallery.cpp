/*
 * Drives the administrator's pages against a local demo server and hands a name to the save
 * callback whenever a state is ready to be pictured. Data is recorded as the bursar, then the
 * dashboard and staff list are shown as the administrator. The first server is killed on the way
 * to reach the offline and sign-out states, so those steps must come after the ones that need its
 * answers. The reports page then runs against a second server with its own client, while still
 * using the local store of the first office.
 */
#include "admin_gallery.h"
#include "gallery_server.h"

#include "areas/account/staff_list_screen.h"
#include "areas/dashboards/admin_dashboard.h"
#include "areas/reports/reports_screen.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "store/offline_first_sync_service.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace korvane;
using namespace korvane::gallery;

namespace {

// Payments and expenses over the last six months, so the trend has months to draw.
void recordMonths(ApiService &api)
{
    // Without students there is nobody to receipt, and the early return also keeps the remainder
    // by students.size() below from dividing by zero.
    const QJsonArray students = orEmpty(QCoro::waitFor(api.getStudents(true)));
    if (students.isEmpty())
        return;
    // Goes back to the first of this month: on the 17th it adds 1 - 17 = -16 days. Starting from
    // day 1 keeps addMonths from shortening a date such as the 31st.
    const QDate first = QDate::currentDate().addDays(1 - QDate::currentDate().day());
    const double paid[] = {420, 610, 380, 720, 540, 300};
    const double spent[] = {260, 310, 450, 280, 390, 150};
    for (int back = 5; back >= 0; --back) {
        const QDate day = first.addMonths(-back).addDays(4);
        // The entries fall on the 5th of each month, but not in the future: run on the 3rd, the
        // current month's entry is dated the 3rd.
        const QString d = std::min(day, QDate::currentDate()).toString(Qt::ISODate);
        // Goes round the list when there are fewer than six students: with four, back = 5 takes
        // the student at index 1.
        const QJsonValue sid =
            students.at(back % students.size()).toObject().value(QStringLiteral("id"));
        // The arrays run from the oldest month to the newest: back = 5 reads index 0 (420 paid,
        // 260 spent) and back = 0 reads index 5 (300 and 150).
        QCoro::waitFor(
            api.createReceipt({{QStringLiteral("student"), sid},
                               {QStringLiteral("amount"), paid[5 - back]},
                               {QStringLiteral("payment_method"), QStringLiteral("cash")},
                               {QStringLiteral("receipt_type"), QStringLiteral("TUITION")},
                               {QStringLiteral("date_paid"), d}}));
        QCoro::waitFor(
            api.createExpense({{QStringLiteral("transaction_type"), QStringLiteral("EXPENSE")},
                               {QStringLiteral("category"), QStringLiteral("Utilities")},
                               {QStringLiteral("amount"), spent[5 - back]},
                               {QStringLiteral("date"), d},
                               {QStringLiteral("description"), QStringLiteral("Electricity")}}));
    }
}

} // namespace

// Returns false when either server does not start or a login fails. Pictures saved up to that
// point are kept.
bool korvane::renderAdminPages(Navigator &nav, const QString &tempDir,
                               const std::function<void(const QString &)> &save)
{
    const QString root = QDir(tempDir).filePath(QStringLiteral("admin"));
    DemoOffice office(root);
    if (!office.started)
        return false;
    QProcess &server = office.server;
    LocalStoreService &localStore = office.localStore;
    ConnectivityService &connectivity = office.connectivity;
    ApiService &api = office.api;
    OfflineFirstSyncService sync(api, localStore, connectivity);
    bool ok = QCoro::waitFor(api.login(QStringLiteral("bursar"), demoPassword)).ok();
    if (ok)
        recordMonths(api);
    // The login moves the same client from bursar to administrator, and is skipped when the
    // bursar's login failed.
    ok = ok && QCoro::waitFor(api.login(QStringLiteral("admin"), demoPassword)).ok();
    if (ok) {
        nav.toast()->hide();
        auto *dash = new AdminDashboard(api, {&sync, nullptr, &localStore});
        nav.push(dash);
        // The end of loading is not enough: the income figure must have arrived too, or the
        // picture could show the dashboard without it.
        waitUntil([dash] { return !dash->isLoading() && dash->figures().income.has_value(); });
        QTest::qWait(1700); // the entry animation
        save(QStringLiteral("AdminDashboard"));
        dash->openMenu();
        QTest::qWait(300);
        save(QStringLiteral("AdminDashboard-menu"));
        dash->closeMenu();

        // The staff list, with the clerk disabled.
        QString clerkId;
        // Looks up the clerk's id by username, since the id is given by the server. It is turned
        // into text because setUserActive is called with a string.
        for (const QJsonValue &u : orEmpty(QCoro::waitFor(api.getUsers()))) {
            if (u.toObject().value(QStringLiteral("username")).toString() == QLatin1String("clerk"))
                clerkId = QString::number(u.toObject().value(QStringLiteral("id")).toInteger());
        }
        QCoro::waitFor(api.setUserActive(clerkId, false));
        auto *staff = new StaffListScreen(api);
        nav.push(staff);
        waitUntil([staff] { return !staff->isLoading() && !staff->users().isEmpty(); });
        QTest::qWait(400);
        save(QStringLiteral("StaffListScreen"));
        nav.pop(false);
        // Carries out pending deleteLater calls now, rather than at some later turn of the event
        // loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Undoes the change made for the picture, while the server is still there to accept it.
        QCoro::waitFor(api.setUserActive(clerkId, true));

        // The server gone: the figures read stay, with the notice.
        server.kill();
        server.waitForFinished(5000);
        // The same dashboard is loaded again, not a new one, because the picture needs figures
        // that were read before the server went.
        dash->load();
        waitUntil([dash] { return !dash->isLoading() && dash->hasUnreadFigures(); });
        save(QStringLiteral("AdminDashboard-offline"));

        // Sign-out with a payment waiting.
        QJsonObject waiting{{QStringLiteral("student"), 1},
                            {QStringLiteral("amount"), 25},
                            {QStringLiteral("offline_created"), true},
                            {QStringLiteral("synced"), false},
                            {QStringLiteral("local_id"), QStringLiteral("receipt_1")}};
        // Put straight into the local store, marked as created offline and not synced, so that the
        // sign-out finds unsent work and asks about it.
        localStore.saveReceipt(waiting);
        dash->logout();
        waitUntil([dash] {
            return dash->findChild<AlertDialog *>(QStringLiteral("waitingLogoutDialog"));
        });
        QTest::qWait(100);
        save(QStringLiteral("AdminDashboard-signout"));
        // Turns the question down, so the dialog is closed before the page beneath it is popped.
        if (auto *d = dash->findChild<AlertDialog *>(QStringLiteral("waitingLogoutDialog")))
            d->reject();
        QTest::qWait(50);
        nav.pop(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (!ok)
        return false;

    // The reports page on a fresh server.
    QProcess second;
    // The first server has been killed, so the reports need another one, with its own folder. A
    // port of 0 means that it did not start.
    const quint16 port2 = startServer(second, root + QStringLiteral("/server2"));
    if (port2 == 0)
        return false;
    AppConfig config2;
    config2.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port2));
    MemorySecureStore secureStore2;
    ConnectivityService connectivity2(nullptr);
    ApiService api2(config2, secureStore2, localStore, connectivity2);
    if (!QCoro::waitFor(api2.login(QStringLiteral("bursar"), demoPassword)).ok())
        return false;
    nav.toast()->hide();
    auto *reports = new ReportsScreen(api2);
    nav.push(reports);
    // Saved before the first run, so this picture shows the page as it opens, with no report asked
    // for.
    save(QStringLiteral("ReportsScreen"));
    QCoro::waitFor(reports->run());
    save(QStringLiteral("ReportsScreen-trial-balance"));
    reports->chip(QStringLiteral("cash_flow"));
    // The dates are set before run() so that the second report covers the last 30 days up to
    // today.
    reports->setFrom(QDate::currentDate().addDays(-30));
    reports->setTo(QDate::currentDate());
    QCoro::waitFor(reports->run());
    save(QStringLiteral("ReportsScreen-cash-flow"));
    nav.pop(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}
