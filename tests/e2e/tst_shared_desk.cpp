// Two people at one computer against the real server: the clerk's payments whose answers were
// lost, or that were taken offline, are kept at sign-out and sent when the bursar signs in. Each
// is stored once and counted for the clerk who took it, across a restart of the program and of
// the server.

#include "../screens/screen_fixture.h"
#include "../server/server_process.h"
#include "pay_at_counter.h"

#include "app/korvane_app.h"
#include "areas/account/login_screen.h"
#include "areas/dashboards/clerk_dashboard.h"
#include "areas/receipts/add_receipt_screen.h"
#include "fault_proxy.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

const QString kPassword = ServerProcess::defaultDemoPassword();

// One run of the program on the desk's files: its services, background sync and window.
struct Run {
    ReceiptClient client;
    SyncManager queue;
    OfflineFirstSyncService background;
    KorvaneApp app;

    explicit Run(ServiceFixture &fx)
        : client(*fx.api), queue(&client, nullptr),
          background(*fx.api, *fx.localStore, *fx.connectivity, 1h),
          app(AppServices{*fx.api, fx.localStore.get(), fx.connectivity.get(), &client, nullptr,
                          &queue, &background})
    {
        queue.init();
        background.setPendingQueue(&queue);
        background.setProbeInterval(200ms);
        QCoro::waitFor(background.startAutoSync());
        app.resize(1100, 900);
        app.show();
        app.start();
    }
};

// The desk: the same files and key store across runs of the program.
struct Desk {
    ServiceFixture fx;
    std::unique_ptr<Run> run;

    explicit Desk(const QUrl &base) : fx({}, base)
    {
        fx.now = QDateTime::currentDateTime(); // "today" is the server's today
        run = std::make_unique<Run>(fx);
    }

    // The program quits and starts again on the same files, signed in as nobody.
    void restart()
    {
        run.reset();
        const Clock clock([this]() { return fx.now; });
        fx.api = std::make_unique<ApiService>(fx.config, fx.secureStore, *fx.localStore,
                                              *fx.connectivity, nullptr, clock);
        run = std::make_unique<Run>(fx);
    }

    bool signIn(const QString &who) { return QCoro::waitFor(fx.api->login(who, kPassword)).ok(); }

    ClerkDashboard *clerkDashboard()
    {
        return qobject_cast<ClerkDashboard *>(
            run->app.navigator().replaceAllNamed(QStringLiteral("/clerk_dashboard")));
    }

    int waiting() const { return run->background.waitingPayments(); }
};

// Takes a tuition payment of `amount` for the student in `row` from the dashboard's "New
// Receipt" and waits until the page has closed on it.
void takePayment(Desk &desk, ClerkDashboard *dash, const QString &amount, int row)
{
    Navigator &nav = desk.run->app.navigator();
    QTRY_VERIFY_WITH_TIMEOUT(nav.current() == dash, 15000);
    dash->openNewReceipt();
    auto *page = qobject_cast<AddReceiptScreen *>(nav.current());
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
    payTuition(page, row, amount);
    QTRY_VERIFY_WITH_TIMEOUT(nav.current() == dash, 30000);
}

// Signs out from the dashboard with "Sign out and keep them".
void signOutKeeping(Desk &desk, ClerkDashboard *dash)
{
    dash->logout();
    AlertDialog *question = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (question = dash->findChild<AlertDialog *>(QStringLiteral("waitingLogoutDialog"))), 15000);
    question->findChild<QPushButton *>(QStringLiteral("dialogButton:Sign out and keep them"))
        ->click();
    QTRY_VERIFY(qobject_cast<LoginScreen *>(desk.run->app.navigator().current()));
}

// The receipts the server holds, read as the administrator.
QJsonArray serverReceipts(ServerProcess &server)
{
    ApiClient admin(server.baseUrl());
    admin.login(QStringLiteral("admin"), kPassword);
    return admin.get(QStringLiteral("/api/receipts/")).array();
}

// The receipts made under client references (the demo's own have none), by reference.
QHash<QString, QList<QJsonObject>> byReference(const QJsonArray &receipts)
{
    QHash<QString, QList<QJsonObject>> out;
    for (const QJsonValue &v : receipts) {
        const QString ref = v.toObject().value(QLatin1String("client_ref")).toString();
        if (!ref.isEmpty())
            out[ref].append(v.toObject());
    }
    return out;
}

// A user's own takings today, as their dashboard summary gives them.
double cashUp(ServerProcess &server, const QString &who)
{
    ApiClient api(server.baseUrl());
    api.login(who, kPassword);
    return api.get(QStringLiteral("/api/dashboard/clerk/"))
        .object()
        .value(QLatin1String("my_receipts_today_amount"))
        .toVariant()
        .toDouble();
}

void restartServer(ServerProcess &server, quint16 port)
{
    QVERIFY2(
        server.start({QStringLiteral("--demo"), QStringLiteral("--port"), QString::number(port)}),
        server.output().constData());
}

} // namespace

class TestSharedDesk : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }

    // The server stores the clerk's payments but the answers are lost on the way back; the
    // bursar signs in on the same computer and the waiting payments go out again: each is
    // stored once, as the clerk's.
    void answersLostThenAnotherUserSignsIn()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        const quint16 port = server.port();
        FaultProxy proxy(port, 0, 1);
        QVERIFY(proxy.listen());
        Desk desk(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(proxy.port())));
        const int before = int(serverReceipts(server).size());

        QVERIFY(desk.signIn(QStringLiteral("clerk")));
        ClerkDashboard *dash = desk.clerkDashboard();
        QVERIFY(dash);
        proxy.dropAnswersTo("/api/receipts/");
        const QStringList amounts{QStringLiteral("101"), QStringLiteral("102"),
                                  QStringLiteral("103")};
        for (int i = 0; i < amounts.size(); ++i)
            takePayment(desk, dash, amounts[i], i);
        // The background sync sends what waits again and again; the server holds each payment
        // already, and the clerk's machine cannot know.
        QTRY_COMPARE_WITH_TIMEOUT(byReference(serverReceipts(server)).size(), 3, 30000);
        QCOMPARE(desk.waiting(), 3);
        QVERIFY(proxy.afterCommitDrops() >= 3);
        signOutKeeping(desk, dash);

        // The program and the server start again; the answers get through now.
        desk.restart();
        server.stop();
        restartServer(server, port);
        proxy.dropAnswersTo({});
        QVERIFY(desk.signIn(QStringLiteral("bursar")));
        QTRY_COMPARE_WITH_TIMEOUT(desk.waiting(), 0, 30000);
        QCoro::waitFor(desk.run->background.syncAll());

        const QJsonArray receipts = serverReceipts(server);
        QCOMPARE(receipts.size(), before + 3);
        const auto refs = byReference(receipts);
        QCOMPARE(refs.size(), 3);
        QStringList seen;
        for (const QList<QJsonObject> &one : refs) {
            QCOMPARE(one.size(), 1);
            QCOMPARE(one.first().value(QLatin1String("created_by")).toString(),
                     QStringLiteral("clerk"));
            seen << one.first().value(QLatin1String("amount")).toVariant().toString();
        }
        seen.sort();
        QCOMPARE(seen, (QStringList{QStringLiteral("101"), QStringLiteral("102"),
                                    QStringLiteral("103")}));
    }

    // A clerk takes $410 offline and signs out keeping it; the bursar signs in and the payment
    // goes out under the bursar's session, recorded as the clerk's: the clerk's cash-up holds
    // it, the bursar's does not.
    void keptPaymentStaysTheClerks()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        const quint16 port = server.port();
        Desk desk(server.baseUrl());
        // An earlier online sign-in on this computer, so the clerk can sign in offline.
        QVERIFY(desk.signIn(QStringLiteral("clerk")));
        QVERIFY(!orEmpty(QCoro::waitFor(desk.fx.api->getStudents(true))).isEmpty());
        QCoro::waitFor(desk.fx.api->auth().logout());
        const double clerkBefore = cashUp(server, QStringLiteral("clerk"));
        const double bursarBefore = cashUp(server, QStringLiteral("bursar"));

        server.stop();
        QVERIFY(desk.signIn(QStringLiteral("clerk")));
        ClerkDashboard *dash = desk.clerkDashboard();
        QVERIFY(dash);
        takePayment(desk, dash, QStringLiteral("410"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(desk.waiting(), 1, 15000);
        signOutKeeping(desk, dash);

        desk.restart();
        restartServer(server, port);
        QVERIFY(desk.signIn(QStringLiteral("bursar")));
        QTRY_COMPARE_WITH_TIMEOUT(desk.waiting(), 0, 30000);

        const auto refs = byReference(serverReceipts(server));
        QCOMPARE(refs.size(), 1);
        const QJsonObject receipt = refs.cbegin()->first();
        QCOMPARE(receipt.value(QLatin1String("created_by")).toString(), QStringLiteral("clerk"));
        QCOMPARE(receipt.value(QLatin1String("sent_by")).toString(), QStringLiteral("bursar"));
        QCOMPARE(cashUp(server, QStringLiteral("clerk")), clerkBefore + 410.0);
        QCOMPARE(cashUp(server, QStringLiteral("bursar")), bursarBefore);
    }
};

QTEST_MAIN(TestSharedDesk)
#include "tst_shared_desk.moc"
