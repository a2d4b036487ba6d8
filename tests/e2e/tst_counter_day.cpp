// A clerk's day at the counter against the real server: signing in while it is down, payments
// kept on the machine, the server coming back, part-payments, the receipt books, a page closed
// in the middle of a save. Each journey drives the real pages and services end to end.

#include "../screens/screen_fixture.h"
#include "../server/server_process.h"

#include "areas/receipts/add_receipt_screen.h"
#include "areas/receipts/master_receipt_books_screen.h"
#include "areas/receipts/receipts_list_screen.h"
#include "core/money.h"
#include "pay_at_counter.h"
#include "store/offline_first_sync_service.h"
#include "store/payment_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/navigator.h"

#include "ui/alert_dialog.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolButton>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

const QString kClerk = QStringLiteral("clerk");

// A clerk's machine: the services of one run, the background sync, the queue and a window.
struct Counter {
    ServiceFixture fx;
    ReceiptClient client;
    SyncManager sync;
    OfflineFirstSyncService background;
    Navigator nav;
    bool closed = false;

    explicit Counter(const QUrl &base)
        : fx({}, base), client(*fx.api), sync(&client, nullptr),
          background(*fx.api, *fx.localStore, *fx.connectivity, 1h)
    {
        background.setPendingQueue(&sync);
        background.setProbeInterval(200ms);
        nav.push(new Page(QStringLiteral("root")));
        nav.resize(900, 1000);
        nav.show();
    }

    ApiResult<QString> login()
    {
        return QCoro::waitFor(fx.api->login(kClerk, ServerProcess::defaultDemoPassword()));
    }

    AddReceiptScreen *open()
    {
        closed = false;
        auto *page = new AddReceiptScreen(*fx.api, client, &sync);
        nav.push(page, [this](bool) { closed = true; });
        return page;
    }
};

// Picks the student whose name matches `search` (the first listed when empty), ticks the fee
// types with their amounts and saves. Yields the chosen student.
QJsonObject pay(AddReceiptScreen *page, const QList<std::pair<QString, QString>> &amounts,
                bool separate, const QString &search = {}, int row = 0)
{
    page->openStudentPicker();
    page->picker()->searchField()->setText(search);
    auto *list = page->picker()->list();
    list->setCurrentRow(row);
    emit list->itemActivated(list->currentItem());
    page->findChild<QCheckBox *>(QStringLiteral("separateSwitch"))->setChecked(separate);
    for (const auto &[code, amount] : amounts) {
        page->findChild<QCheckBox *>(QStringLiteral("fee_") + code)->setChecked(true);
        page->findChild<QLineEdit *>(QStringLiteral("amount_") + code)->setText(amount);
    }
    const QJsonObject student = *page->form().student;
    page->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    takeOverpaymentIfAsked(page);
    return student;
}

QString idText(const QJsonValue &v)
{
    return v.isObject()   ? idText(v.toObject().value(QLatin1String("id")))
           : v.isString() ? v.toString()
                          : QString::number(v.toInteger());
}

// The server's receipts of one student, read as the bursar.
QJsonArray serverReceiptsOf(ServerProcess &server, const QJsonObject &student)
{
    ApiClient api(server.baseUrl());
    api.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    QJsonArray out;
    const QString id = idText(student.value(QLatin1String("id")));
    for (const QJsonValue &v : api.get(QStringLiteral("/api/receipts/")).array()) {
        if (idText(v.toObject().value(QLatin1String("student"))) == id)
            out.append(v);
    }
    return out;
}

// How many receipts each student has on the server (the demo school has paid before).
QHash<QString, int> receiptCounts(ServerProcess &server)
{
    ApiClient api(server.baseUrl());
    api.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    QHash<QString, int> out;
    for (const QJsonValue &v : api.get(QStringLiteral("/api/receipts/")).array())
        ++out[idText(v.toObject().value(QLatin1String("student")))];
    return out;
}

// How often each client reference occurs among the receipts.
QHash<QString, int> refCounts(const QJsonArray &receipts)
{
    QHash<QString, int> out;
    for (const QJsonValue &v : receipts)
        ++out[v.toObject().value(QLatin1String("client_ref")).toString()];
    return out;
}

void restartServer(ServerProcess &server, quint16 port)
{
    QVERIFY2(
        server.start({QStringLiteral("--demo"), QStringLiteral("--port"), QString::number(port)}),
        server.output().constData());
    QCOMPARE(server.port(), port);
}

} // namespace

class TestCounterDay : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }

    // Signed in while the server was down, two payments kept on the machine; the server comes
    // back: the session gets the server's tokens by itself, the waiting payments arrive once
    // each, and the next payment goes straight to the server.
    void sessionBegunOfflineReachesTheServer()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        const quint16 port = server.port();
        Counter c(server.baseUrl());
        // Yesterday: an online sign-in on this machine, the register read.
        QVERIFY(c.login().ok());
        QVERIFY(!orEmpty(QCoro::waitFor(c.fx.api->getStudents(true))).isEmpty());
        QCoro::waitFor(c.fx.api->auth().logout());
        const QHash<QString, int> before = receiptCounts(server);

        server.stop();
        QVERIFY(c.login().ok());
        QVERIFY(c.fx.entry(QStringLiteral("access"))->startsWith(QLatin1String("offline-token-")));
        QCoro::waitFor(c.background.startAutoSync());

        QList<QJsonObject> students;
        for (int row = 0; row < 2; ++row) {
            AddReceiptScreen *page = c.open();
            QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
            students << pay(page, {{QStringLiteral("TUITION"), QStringLiteral("120")}}, false, {},
                            row);
            QTRY_VERIFY_WITH_TIMEOUT(c.closed, 30000);
            QCOMPARE(c.nav.toast()->text(),
                     QStringLiteral("Saved offline — will sync automatically"));
        }
        QCOMPARE(c.fx.localStore->getUnsyncedReceipts().value.size(), 2);
        QCOMPARE(c.background.waitingNote(), QStringLiteral("2 payments waiting to be sent"));

        restartServer(server, port);
        // No sign-out, no click: the probe finds the server, the session is upgraded and the
        // background sync sends what waits.
        QTRY_COMPARE_WITH_TIMEOUT(c.fx.localStore->getUnsyncedReceipts().value.size(), 0, 30000);
        QVERIFY(!c.fx.entry(QStringLiteral("access"))->startsWith(QLatin1String("offline-")));
        QVERIFY(c.fx.connectivity->isOnline());
        QCOMPARE(c.background.waitingNote(), QString());
        for (const QJsonObject &student : std::as_const(students)) {
            const QString id = idText(student.value(QLatin1String("id")));
            const QJsonArray receipts = serverReceiptsOf(server, student);
            QCOMPARE(receipts.size(), before.value(id) + 1);
            // The demo's own receipts carry no client reference; ours does, once.
            QHash<QString, int> refs = refCounts(receipts);
            refs.remove(QString());
            QCOMPARE(refs.size(), 1);
            QCOMPARE(refs.cbegin().value(), 1);
        }
        // Another tick sends nothing again.
        QCoro::waitFor(c.background.syncAll());
        QHash<QString, int> expected = before;
        for (const QJsonObject &student : std::as_const(students))
            ++expected[idText(student.value(QLatin1String("id")))];
        QCOMPARE(receiptCounts(server), expected);

        // The next payment is taken by the server at once and shows its number.
        AddReceiptScreen *page = c.open();
        QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
        const int thirdBefore = [&] {
            const QJsonObject s = page->students().at(2).toObject();
            return before.value(idText(s.value(QLatin1String("id"))));
        }();
        const QJsonObject third =
            pay(page, {{QStringLiteral("GPF"), QStringLiteral("15")}}, false, {}, 2);
        QTRY_VERIFY_WITH_TIMEOUT(page->summaryDialog(), 15000);
        const auto *numbers =
            page->summaryDialog()->findChild<QLabel *>(QStringLiteral("summaryNumbers"));
        QVERIFY(numbers);
        QVERIFY(numbers->text().contains(QLatin1String("RCT-")));
        page->summaryDialog()->findChild<QPushButton *>(QStringLiteral("summaryDone"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(c.closed, 15000);
        QCOMPARE(serverReceiptsOf(server, third).size(), thirdBefore + 1);
        QCOMPARE(c.fx.localStore->getUnsyncedReceipts().value.size(), 0);
    }

    // The program restarted on an offline session: the password is gone, so nothing is sent
    // with a token the server refuses, the payment is not marked refused, and the clerk is told
    // to sign in again.
    void restartedOfflineSessionAsksForSignIn()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        const quint16 port = server.port();
        Counter c(server.baseUrl());
        QVERIFY(c.login().ok());
        QVERIFY(!orEmpty(QCoro::waitFor(c.fx.api->getStudents(true))).isEmpty());
        server.stop();
        QVERIFY(c.login().ok());
        AddReceiptScreen *page = c.open();
        QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
        pay(page, {{QStringLiteral("LEVY"), QStringLiteral("30")}}, false);
        QTRY_VERIFY_WITH_TIMEOUT(c.closed, 30000);
        restartServer(server, port);

        // The same files and key store, a new run that has not signed in.
        ServiceFixture &fx = c.fx;
        const Clock clock([&fx]() { return fx.now; });
        fx.api = std::make_unique<ApiService>(fx.config, fx.secureStore, *fx.localStore,
                                              *fx.connectivity, nullptr, clock);
        fx.connectivity->setOnline(true);
        OfflineFirstSyncService background(*fx.api, *fx.localStore, *fx.connectivity, 1h);
        QCoro::waitFor(background.syncAll());
        QVERIFY(background.needsSignIn());
        QCOMPARE(background.waitingNote(),
                 QStringLiteral("Sign in again to send 1 waiting payment"));
        const QList<QJsonObject> kept = fx.localStore->getUnsyncedReceipts().value;
        QCOMPARE(kept.size(), 1);
        QVERIFY(!kept.first().contains(QLatin1String("sync_error")));

        // Signing in again sends it.
        QVERIFY(QCoro::waitFor(fx.api->login(kClerk, ServerProcess::defaultDemoPassword())).ok());
        QTRY_VERIFY_WITH_TIMEOUT(QCoro::waitFor(fx.api->auth().ensureServerSession()), 15000);
        QCoro::waitFor(background.syncAll());
        QCOMPARE(fx.localStore->getUnsyncedReceipts().value.size(), 0);
        QVERIFY(!background.needsSignIn());
    }

    // Part-payments of 200, 105 and 105 on an invoice of 410: the server settles, the invoice
    // reads PARTIAL, PARTIAL, then PAID with nothing left to pay.
    void partPaymentsSettleOnce()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        ApiClient bursar(server.baseUrl());
        bursar.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
        const QString surname = QStringLiteral("Partpayer");
        const ApiReply made =
            bursar.post(QStringLiteral("/api/students/"),
                        QJsonObject{{QStringLiteral("surname"), surname},
                                    {QStringLiteral("name"), QStringLiteral("Tari")},
                                    {QStringLiteral("grade"), QStringLiteral("Form 1")}});
        QVERIFY2(made.status == 201 || made.status == 200, made.body.constData());
        const QString studentId = idText(made.object().value(QLatin1String("id")));
        const ApiReply invoiced = bursar.post(
            QStringLiteral("/api/invoices/generate/"),
            QJsonObject{
                {QStringLiteral("generation_mode"), QStringLiteral("INDIVIDUAL")},
                {QStringLiteral("student_id"), studentId.toLongLong()},
                {QStringLiteral("due_date"),
                 QDate::currentDate().addDays(60).toString(Qt::ISODate)},
                {QStringLiteral("line_items"),
                 QJsonArray{QJsonObject{{QStringLiteral("description"), QStringLiteral("Tuition")},
                                        {QStringLiteral("quantity"), 1},
                                        {QStringLiteral("unit_price"), 410}}}}});
        QVERIFY2(invoiced.status == 200 || invoiced.status == 201, invoiced.body.constData());

        auto invoice = [&]() {
            const QJsonArray list =
                bursar.get(QStringLiteral("/api/invoices/?student=") + studentId).array();
            return list.size() == 1 ? list.first().toObject() : QJsonObject();
        };
        QCOMPARE(invoice().value(QLatin1String("status")).toString(), QStringLiteral("PENDING"));

        Counter c(server.baseUrl());
        QVERIFY(c.login().ok());
        const QStringList expected{QStringLiteral("PARTIAL"), QStringLiteral("PARTIAL"),
                                   QStringLiteral("PAID")};
        const QStringList amounts{QStringLiteral("200"), QStringLiteral("105"),
                                  QStringLiteral("105")};
        for (int i = 0; i < 3; ++i) {
            AddReceiptScreen *page = c.open();
            QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
            const QJsonObject student =
                pay(page, {{QStringLiteral("TUITION"), amounts[i]}}, false, surname);
            QCOMPARE(idText(student.value(QLatin1String("id"))), studentId);
            QTRY_VERIFY_WITH_TIMEOUT(page->summaryDialog(), 15000);
            page->summaryDialog()->findChild<QPushButton *>(QStringLiteral("summaryDone"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(c.closed, 15000);
            QCOMPARE(invoice().value(QLatin1String("status")).toString(), expected[i]);
        }
        const QJsonObject settled = invoice();
        QCOMPARE(Money::fromJson(settled.value(QLatin1String("paid_amount"))).cents(), 41000);
        QCOMPARE(Money::fromJson(settled.value(QLatin1String("balance"))).cents(), 0);
    }

    // A machine whose clock reads 2099: the server refuses the payment's date, the page says
    // so, and nothing is counted or kept to send again, before or after both restart.
    void paymentDatedInAnotherCenturyNeverCounted()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        const quint16 port = server.port();
        QJsonObject student;
        int before = 0;
        {
            Counter c(server.baseUrl());
            QVERIFY(c.login().ok());
            c.fx.now = QDateTime(QDate(2099, 6, 1), QTime(10, 0));
            auto *page = new AddReceiptScreen(*c.fx.api, c.client, &c.sync, {},
                                              Clock([&c]() { return c.fx.now; }));
            c.nav.push(page);
            QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
            before = serverReceiptsOf(server, page->students().first().toObject()).size();
            student = pay(page, {{QStringLiteral("TUITION"), QStringLiteral("50")}}, false);
            QTRY_VERIFY_WITH_TIMEOUT(c.nav.toast()->text().contains(QStringLiteral("date_paid")),
                                     15000);
            QVERIFY(c.fx.localStore->getSyncQueue().value.isEmpty());
        }
        QCOMPARE(serverReceiptsOf(server, student).size(), before);
        server.stop();
        restartServer(server, port);
        Counter again(server.baseUrl());
        QVERIFY(again.login().ok());
        QCOMPARE(serverReceiptsOf(server, student).size(), before);
    }

    // A payment kept on the machine shows in the receipts list and in the receipt books as
    // pending, and with its number in both once the sync has sent it.
    void keptPaymentInListAndBooks()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        const quint16 port = server.port();
        Counter c(server.baseUrl());
        QVERIFY(c.login().ok());
        QVERIFY(!orEmpty(QCoro::waitFor(c.fx.api->getStudents(true))).isEmpty());
        server.stop();
        AddReceiptScreen *page = c.open();
        QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
        pay(page, {{QStringLiteral("TUITION"), QStringLiteral("64.25")}}, false);
        QTRY_VERIFY_WITH_TIMEOUT(c.closed, 30000);

        // Empty when the page did not finish loading, which the comparisons below catch.
        auto listed = [&c]() -> QList<QJsonObject> {
            auto *list = new ReceiptsListScreen(*c.fx.api, &c.client, &c.sync);
            c.nav.push(list);
            if (!QTest::qWaitFor([list] { return !list->isLoading(); }, 30000))
                return {};
            const QList<QJsonObject> receipts = list->receipts();
            c.nav.pop();
            return receipts;
        };
        auto booked = [&c]() -> QList<QJsonObject> {
            auto *books = new MasterReceiptBooksScreen(*c.fx.api, &c.sync);
            c.nav.push(books);
            ReceiptBookSeriesTab *sff = books->tab(Fund::SchoolFees);
            if (!QTest::qWaitFor([sff] { return sff->hasLoaded() && !sff->isLoading(); }, 30000))
                return {};
            // What each book shows once opened: the server's receipts, read then, and the
            // waiting ones it holds.
            QList<QJsonObject> receipts;
            ReceiptBookClient client(*c.fx.api);
            for (const ReceiptBook &b : sff->books()) {
                if (b.onServer > 0)
                    receipts << valueOr(QCoro::waitFor(client.bookReceipts(b)),
                                        QList<QJsonObject>());
                receipts << b.receipts;
            }
            c.nav.pop();
            return receipts;
        };
        auto numbers = [](const QList<QJsonObject> &receipts) {
            QStringList out;
            for (const QJsonObject &r : receipts)
                if (r.value(QLatin1String("amount")).toDouble() == 64.25)
                    out << r.value(QLatin1String("receipt_number")).toString();
            return out;
        };
        QCOMPARE(numbers(listed()), QStringList{QStringLiteral("PENDING")});
        QCOMPARE(numbers(booked()), QStringList{QStringLiteral("PENDING")});

        restartServer(server, port);
        QCoro::waitFor(c.background.syncNow());
        QCOMPARE(c.fx.localStore->getUnsyncedReceipts().value.size(), 0);
        const QStringList inList = numbers(listed());
        QCOMPARE(inList.size(), 1);
        QVERIFY(inList.first().startsWith(QLatin1String("RCT-")));
        QCOMPARE(numbers(booked()), inList);
    }

    // The page is closed while a three-line separate save is under way: the payment service
    // finishes it, and each line reaches the server once.
    void pageClosedDuringSaveLosesNothing()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        Counter c(server.baseUrl());
        QVERIFY(c.login().ok());
        AddReceiptScreen *page = c.open();
        QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
        const QJsonObject first = page->students().first().toObject();
        const int before = serverReceiptsOf(server, first).size();

        const QJsonObject student = pay(page,
                                        {{QStringLiteral("TUITION"), QStringLiteral("10")},
                                         {QStringLiteral("LEVY"), QStringLiteral("20")},
                                         {QStringLiteral("GPF"), QStringLiteral("30")}},
                                        true);
        QVERIFY(page->isSaving());
        // While the save runs the page offers no way back.
        QVERIFY(!page->findChild<QToolButton *>(QStringLiteral("appBarBack"))->isVisible());
        // It goes anyway (a sign-out replaces every page).
        page->finish(false);
        QTRY_COMPARE_WITH_TIMEOUT(c.client.payments().running(), 0, 30000);
        const QJsonArray after = serverReceiptsOf(server, student);
        QCOMPARE(after.size(), before + 3);
        const QHash<QString, int> refs = refCounts(after);
        for (auto it = refs.cbegin(); it != refs.cend(); ++it)
            QCOMPARE(it.value(), 1);
        QCOMPARE(c.fx.localStore->getUnsyncedReceipts().value.size(), 0);
        QCOMPARE(c.sync.getAllItems().size(), 0);
    }
};

QTEST_MAIN(TestCounterDay)
#include "tst_counter_day.moc"
