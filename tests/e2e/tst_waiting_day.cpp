// What waits to reach the real server and what it refused, told the same on every page: a
// payment kept for a student the server does not have is refused and set aside with the
// server's reason; the sync bar, the account menu's sign-out and the diagnostics say so, the
// diagnostics also when the server stops; once read it is cleared, and the payment the server
// took is in its ledger once.

#include "../screens/screen_fixture.h"
#include "../server/server_process.h"

#include "areas/account/account_menu_screen.h"
#include "areas/account/offline_online_test_screen.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/sync_now_bar.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

QString labelText(QWidget *w, const QString &name)
{
    QLabel *label = w->findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}

// Presses `text` on the dialog named `name` once it shows.
void answer(QObject *owner, const char *name, const char *text)
{
    AlertDialog *d = nullptr;
    QTRY_VERIFY((d = owner->findChild<AlertDialog *>(QLatin1String(name))) && d->isVisible());
    d->findChild<QPushButton *>(QStringLiteral("dialogButton:") + QLatin1String(text))->click();
}

QJsonObject cashPayment(const QJsonValue &student, int amount, const QString &ref)
{
    return QJsonObject{
        {"temp_id", ref},
        {"data", QJsonObject{{"student", student},
                             {"amount", amount},
                             {"date_paid", "2026-03-02"},
                             {"payment_method", "cash"},
                             {"receipt_type", "TUITION"},
                             {"client_ref", ref},
                             {"student_snapshot",
                              QJsonObject{{"surname", "Moyo"}, {"first_name", "Tendai"}}}}}};
}

} // namespace

class TestWaitingDay : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void refusedPaymentToldReadAndCleared();
};

void TestWaitingDay::refusedPaymentToldReadAndCleared()
{
    ServerProcess server;
    QVERIFY2(server.start(), server.output().constData());
    ApiClient office(server.baseUrl());
    office.login(QStringLiteral("clerk"), ServerProcess::defaultDemoPassword());
    const QJsonArray students = office.get(QStringLiteral("/api/students/")).array();
    QVERIFY(!students.isEmpty());
    const QJsonValue known = students.first().toObject().value("id");

    ServiceFixture fx({}, server.baseUrl());
    QVERIFY(
        QCoro::waitFor(fx.api->login(QStringLiteral("clerk"), ServerProcess::defaultDemoPassword()))
            .ok());
    ReceiptClient receipts(*fx.api);
    SyncManager queue(&receipts, nullptr);
    QVERIFY(queue.init());
    OfflineFirstSyncService background(*fx.api, *fx.localStore, *fx.connectivity, 1h);
    background.setPendingQueue(&queue);
    Navigator nav;
    nav.setRouteResolver([](const QString &route) { return new Page(route); });
    nav.push(new Page(QStringLiteral("root")));
    nav.resize(1000, 1000);
    nav.show();

    // Two payments kept while the server was away: one for a pupil it no longer has.
    queue.queuePending(cashPayment(known, 300, QStringLiteral("ref-known")));
    queue.queuePending(cashPayment(999999, 410, QStringLiteral("ref-gone")));
    SyncNowBar bar(background);
    QCOMPARE(labelText(&bar, "syncNote"), QStringLiteral("2 payments waiting to be sent"));
    QCoro::waitFor(background.syncNow());

    const WaitingWork after = background.waitingWork();
    QCOMPARE(after.total(), 0);
    QCOMPARE(after.setAside.size(), 1);
    const QString line = setAsideLine(after.setAside.first());
    QVERIFY2(line.startsWith(QStringLiteral("Payment Moyo Tendai $410.00 2026-03-02: ")) &&
                 line.contains(QStringLiteral("No such student")),
             qPrintable(line));
    bar.refresh();
    QCOMPARE(labelText(&bar, "syncNote"),
             QStringLiteral("1 payment was refused by the server and set aside."));

    // "Logout" from the account menu tells it, with why, and offers no send that would not help.
    auto *menu = new AccountMenuScreen(*fx.api, {&background, &queue, fx.localStore.get()});
    nav.push(menu);
    menu->logout();
    AlertDialog *ask = nullptr;
    QTRY_VERIFY((ask = menu->findChild<AlertDialog *>("waitingLogoutDialog")) && ask->isVisible());
    QStringList shown;
    for (QLabel *label : ask->findChildren<QLabel *>())
        shown << label->text();
    QVERIFY2(shown.contains(line), qPrintable(shown.join(" | ")));
    QVERIFY(!ask->findChild<QPushButton *>("dialogButton:Sync now"));
    answer(menu, "waitingLogoutDialog", "Cancel");
    QTRY_VERIFY(!menu->findChild<AlertDialog *>("waitingLogoutDialog"));
    QCOMPARE(nav.current(), menu); // still signed in
    nav.pop();

    // The server stops: the diagnostics count the refusal and say the server does not answer.
    const QString address = server.baseUrl().toString();
    server.stop();
    auto *test = new OfflineOnlineTestScreen(*fx.api, &background);
    nav.push(test);
    QCoro::waitFor(test->runDiagnostics());
    QCOMPARE(labelText(test, "unsyncedItems"), QStringLiteral("1"));
    QCOMPARE(labelText(test, "error:server_error"), QStringLiteral("server_error: The server at ") +
                                                        address +
                                                        QStringLiteral(" cannot be reached"));
    QCOMPARE(labelText(test, "setAside:0"), line);

    // Read, it is cleared; nothing is left waiting or refused.
    test->findChild<QPushButton *>("clearSetAside:0")->click();
    answer(test, "clearSetAsideDialog", "Clear");
    QTRY_COMPARE(labelText(test, "unsyncedItems"), QStringLiteral("0"));
    QVERIFY(queue.getAllItems().isEmpty());
    QVERIFY(background.waitingWork().isEmpty());

    // Back up, the ledger holds the payment it took once and nothing for the refused one.
    QVERIFY2(server.start(), server.output().constData());
    ApiClient ledger(server.baseUrl());
    ledger.login(QStringLiteral("clerk"), ServerProcess::defaultDemoPassword());
    int known300 = 0, gone = 0;
    for (const QJsonValue &v : ledger.get(QStringLiteral("/api/receipts/")).array()) {
        const QString ref = v.toObject().value("client_ref").toString();
        known300 += ref == QLatin1String("ref-known");
        gone += ref == QLatin1String("ref-gone");
    }
    QCOMPARE(known300, 1);
    QCOMPARE(gone, 0);
}

QTEST_MAIN(TestWaitingDay)
#include "tst_waiting_day.moc"
