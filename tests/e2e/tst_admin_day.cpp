// The administrator's day against the real server: the school's figures and months on the
// dashboard, the server going away (figures kept, the unread marked), and a sign-out with a
// payment waiting, which the next sign-in sends exactly once.

#include "../screens/screen_fixture.h"
#include "../server/server_process.h"

#include "app/korvane_app.h"
#include "areas/account/login_screen.h"
#include "areas/dashboards/admin_dashboard.h"
#include "core/admin_figures.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/alert_dialog.h"
#include "ui/line_chart_painter.h"
#include "ui/navigator.h"
#include "ui/placeholder_screen.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

// A missing label gives a text naming it instead of a null dereference, so the comparison that
// fails shows which one was not found.
QString label(QWidget *root, const char *name)
{
    auto *l = root->findChild<QLabel *>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

// Asks the server through a client of its own, signed in as admin, so what this machine stores or
// believes it has sent cannot affect the count. Each match adds one, which makes a payment sent
// twice show up as 2.
int receiptsWithRef(ServerProcess &server, const QString &ref)
{
    ApiClient admin(server.baseUrl());
    admin.login(QStringLiteral("admin"), ServerProcess::defaultDemoPassword());
    int n = 0;
    for (const QJsonValue &v : admin.get(QStringLiteral("/api/receipts/")).array())
        n += v.toObject().value(QLatin1String("client_ref")).toString() == ref;
    return n;
}

} // namespace

class TestAdminDay : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function.
    void init() { Navigator::setAnimationsEnabled(false); }
    void figuresOfflineAndASafeSignOut();
};

// One long run whose stages build on each other: the income read online is compared again once the
// server has stopped, and the payment taken offline is followed through sign-out, restart and the
// next sign-in.
void TestAdminDay::figuresOfflineAndASafeSignOut()
{
    ServerProcess server;
    QVERIFY2(server.start(), server.output().constData());
    // Noted while the server runs, because the restart must use the same port: fx was built with
    // this address and keeps it.
    const quint16 port = server.port();
    ServiceFixture fx({}, server.baseUrl());
    fx.now = QDateTime::currentDateTime(); // the server's months are this year's
    ReceiptClient client(*fx.api);
    SyncManager queue(&client, nullptr);
    QVERIFY(queue.init());
    OfflineFirstSyncService background(*fx.api, *fx.localStore, *fx.connectivity, 1h);
    // The queue is handed over before the sync starts, and the sync starts before anyone signs in,
    // the same order ProgramRun uses.
    background.setPendingQueue(&queue);
    background.setProbeInterval(200ms);
    QCoro::waitFor(background.startAutoSync());

    // A payment of last month, so the trend has more than one month.
    ApiClient bursar(server.baseUrl());
    QVERIFY(bursar.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword())
                .contains("access"));
    const QJsonArray students = bursar.get(QStringLiteral("/api/students/")).array();
    QVERIFY(!students.isEmpty());
    const QDate today = QDate::currentDate();
    // Going through the first of the month avoids days that the previous month lacks. From 31
    // March it is 1 March, then 1 February, then 10 February.
    const QDate lastMonth = QDate(today.year(), today.month(), 1).addMonths(-1).addDays(9);
    QCOMPARE(bursar
                 .post(QStringLiteral("/api/receipts/"),
                       QJsonObject{{"student", students.first().toObject().value("id")},
                                   {"amount", 321.5},
                                   {"payment_method", "cash"},
                                   {"receipt_type", "TUITION"},
                                   {"date_paid", lastMonth.toString(Qt::ISODate)}})
                 .status,
             201);

    // Created after the services it is given and so destroyed before them.
    KorvaneApp app(AppServices{*fx.api, fx.localStore.get(), fx.connectivity.get(), &client,
                               nullptr, &queue, &background});
    app.resize(1280, 900);
    app.show();
    app.start();
    QVERIFY(
        QCoro::waitFor(fx.api->login(QStringLiteral("admin"), ServerProcess::defaultDemoPassword()))
            .ok());
    auto *dash = qobject_cast<AdminDashboard *>(
        app.navigator().replaceAllNamed(QStringLiteral("/admin_dashboard")));
    QVERIFY(dash);
    QTRY_VERIFY_WITH_TIMEOUT(!dash->isLoading() && dash->figures().income, 20000);

    // The school's own figures and months, as the server gives them.
    ApiClient admin(server.baseUrl());
    QVERIFY(admin.login(QStringLiteral("admin"), ServerProcess::defaultDemoPassword())
                .contains("access"));
    // The expected figures are read by a separate client but formatted with summaryMoney, so the
    // comparison concerns the values and not two ways of writing them.
    const QJsonObject summary = admin.get(QStringLiteral("/api/dashboard/admin/")).object();
    const QString income = summaryMoney(summary.value("total_income")).display();
    QCOMPARE(label(dash, "incomeCardValue"), income);
    QCOMPARE(label(dash, "outstandingCardValue"),
             summaryMoney(summary.value("total_outstanding")).display());
    QCOMPARE(label(dash, "totalStudents"),
             QString::number(admin.get(QStringLiteral("/api/students/")).array().size()));
    auto *chart = dash->findChild<LineChartPainter *>();
    QVERIFY(chart);
    const auto months = monthsFromSummary(summary.value("monthly"), today);
    QVERIFY(months);
    // Six months with the current one last, so index 4 is last month.
    QCOMPARE(chart->income().size(), 6);
    // At least, not exactly, since the month may hold other payments too; the next comparison pins
    // the full value.
    QVERIFY2(chart->income().at(4) >= 321.5, // last month's payment is there, in its month
             qPrintable(QString::number(chart->income().at(4))));
    QCOMPARE(chart->income().at(4), months->at(4).income.toDouble());

    // Every entry of the side menu opens its own page, none a placeholder.
    Page *home = app.navigator().current();
    for (const QString &entry : AdminDashboard::menuLabels()) {
        // This entry is the page already open, so it could not pass the test for a different page.
        if (entry == QLatin1String("Dashboard"))
            continue;
        dash->openPage(entry);
        Page *opened = app.navigator().current();
        QVERIFY2(opened != home && !qobject_cast<PlaceholderScreen *>(opened), qPrintable(entry));
        app.navigator().pop();
        // Waits until the dashboard is back and has finished loading, so that the next entry
        // starts from a settled page.
        QTRY_VERIFY_WITH_TIMEOUT(app.navigator().current() == home && !dash->isLoading(), 20000);
    }

    // The server goes away: what was read stays, the notice says so; a dashboard opened now
    // knows nothing and says "—".
    server.stop();
    dash->load();
    QTRY_VERIFY_WITH_TIMEOUT(!dash->isLoading() && dash->hasUnreadFigures(), 20000);
    // income was read while the server was up, so this shows that a failed load does not overwrite
    // a known figure.
    QCOMPARE(label(dash, "incomeCardValue"), income);
    QVERIFY(dash->findChild<QLabel *>(QStringLiteral("adminNoticeText")));
    // Replaces the whole stack, so dash must not be used from here on; fresh takes its place.
    auto *fresh = qobject_cast<AdminDashboard *>(
        app.navigator().replaceAllNamed(QStringLiteral("/admin_dashboard")));
    QTRY_VERIFY_WITH_TIMEOUT(!fresh->isLoading() && fresh->hasUnreadFigures(), 20000);
    QCOMPARE(label(fresh, "incomeCardValue"), QStringLiteral("—"));
    QCOMPARE(label(fresh, "totalStudents"), QStringLiteral("—"));

    // A payment taken meanwhile waits on this machine; signing out keeps it.
    const QString ref = QStringLiteral("admin-day-ref-1");
    // With the server stopped the call still succeeds, and offline_created in the result tells
    // that the payment was kept here rather than sent.
    const ApiResult<QJsonObject> kept =
        QCoro::waitFor(fx.api->createReceipt({{"student", students.first().toObject().value("id")},
                                              {"amount", 45},
                                              {"payment_method", "cash"},
                                              {"receipt_type", "TUITION"},
                                              {"client_ref", ref}}));
    QVERIFY(kept && kept->value("offline_created").toBool());
    QCOMPARE(background.waitingPayments(), 1);
    // Does not sign out at once: with a payment waiting it first raises a question, and the
    // session ends after the answer.
    fresh->logout();
    AlertDialog *question = nullptr;
    QTRY_VERIFY(
        (question = fresh->findChild<AlertDialog *>(QStringLiteral("waitingLogoutDialog"))));
    QStringList texts;
    // Gathers all the dialog's labels, so the test does not depend on which one holds the
    // sentence, and a failure can print them all.
    for (QLabel *l : question->findChildren<QLabel *>())
        texts << l->text();
    QVERIFY2(texts.contains(QStringLiteral("1 payment is waiting to be sent to the server.")),
             qPrintable(texts.join(QLatin1Char('|'))));
    question->findChild<QPushButton *>(QStringLiteral("dialogButton:Sign out and keep them"))
        ->click();
    QTRY_VERIFY(qobject_cast<LoginScreen *>(app.navigator().current()));
    // The role and the stored access token are gone, while the waiting payment below is still
    // counted: signing out clears the session and not the work.
    QVERIFY(!fx.api->getRole());
    QVERIFY(!fx.entry(QStringLiteral("access")));
    QCOMPARE(background.waitingPayments(), 1);

    // The server is back and someone else signs in: the payment goes out once, under its
    // own reference.
    QVERIFY2(
        server.start({QStringLiteral("--demo"), QStringLiteral("--port"), QString::number(port)}),
        server.output().constData());
    QVERIFY(QCoro::waitFor(
                fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()))
                .ok());
    // Nothing here asks for a sync; the payment has to leave by itself after the sign-in, within
    // 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(background.waitingPayments(), 0, 30000);
    QCOMPARE(receiptsWithRef(server, ref), 1);
    // A further full sync has to find nothing left to send. A payment still held somewhere on this
    // machine would go out again and could raise the count to 2.
    QCoro::waitFor(background.syncAll());
    QCOMPARE(receiptsWithRef(server, ref), 1);
}

QTEST_MAIN(TestAdminDay)
#include "tst_admin_day.moc"
