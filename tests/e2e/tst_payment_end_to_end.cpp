#include "../screens/screen_fixture.h"
#include "../server/server_process.h"

#include "areas/receipts/add_receipt_screen.h"
#include "areas/receipts/receipts_list_screen.h"
#include "core/receipt_rules.h"
#include "pay_at_counter.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/navigator.h"

#include "platform/secure_store.h"
#include "ui/alert_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <cstdio>

using namespace korvane;
using namespace korvane::test;

namespace {

// A clerk's machine against the real server: the services, a navigator and the queue.
struct Counter {
    // The declaration order is also the construction order: client is built on fx.api and sync on
    // client, so these members can't be reordered freely.
    ServiceFixture fx;
    ReceiptClient client;
    SyncManager sync;
    Navigator nav;
    // Set by the page's closing callback and watched by the tests to learn that a payment has been
    // completed.
    bool closed = false;

    explicit Counter(const QUrl &base) : fx({}, base), client(*fx.api), sync(&client, nullptr)
    {
        nav.push(new Page(QStringLiteral("root")));
        nav.resize(900, 1000);
        nav.show();
    }

    AddReceiptScreen *open()
    {
        // Reset for each new page; otherwise the close of an earlier one would end the next wait
        // at once.
        closed = false;
        auto *page = new AddReceiptScreen(*fx.api, client, &sync);
        // The callback captures this, so the Counter must stay where it is while the page is open.
        // The flag passed to it is ignored.
        nav.push(page, [this](bool) { closed = true; });
        return page;
    }
};

// Takes a payment from the first student the picker lists.
QJsonObject pay(AddReceiptScreen *page, const QList<std::pair<QString, QString>> &amounts,
                bool separate)
{
    page->openStudentPicker();
    auto *list = page->picker()->list();
    list->setCurrentRow(0);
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

// The server's receipts of one student, read straight from the server.
QJsonArray serverReceiptsOf(ServerProcess &server, const QJsonObject &student)
{
    // Uses a client and a sign-in of its own, so the answer owes nothing to the clerk's session or
    // local files. The server has to be running.
    ApiClient api(server.baseUrl());
    api.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    QJsonArray out;
    const QString id = QString::number(student.value(QLatin1String("id")).toInteger());
    for (const QJsonValue &v : api.get(QStringLiteral("/api/receipts/")).array()) {
        const QJsonValue s = v.toObject().value(QLatin1String("student"));
        // A receipt may carry its student as an object or as a bare id. Both are brought to the
        // same text: {"id": 7} and 7 become "7".
        const QString sid =
            s.isObject() ? QString::number(s.toObject().value(QLatin1String("id")).toInteger())
                         : QString::number(s.toInteger());
        if (sid == id)
            out.append(v);
    }
    return out;
}

const char *const kMidSendChild = "--take-payment-until-killed";

void tell(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The clerk's program as a child process: signs in, opens the receipt page, and once told
// (the server is stopped by then) saves a $300 payment; then waits, its send on the way,
// until it is killed.
int takePaymentUntilKilled(const QUrl &base)
{
    Navigator::setAnimationsEnabled(false);
    auto *counter = new Counter(base); // never destroyed: the process is killed
    if (!QCoro::waitFor(
             counter->fx.api->login(QStringLiteral("clerk"), ServerProcess::defaultDemoPassword()))
             .ok())
        return 2;
    AddReceiptScreen *page = counter->open();
    if (!QTest::qWaitFor([page] { return !page->students().isEmpty(); }, 15000))
        return 3;
    tell("READY " + counter->fx.env.documentsDir().toUtf8());
    char line[16] = {};
    if (!std::fgets(line, sizeof line, stdin))
        return 4;
    pay(page, {{QStringLiteral("TUITION"), QStringLiteral("300")}}, false);
    // A moment for the request to reach the (stopped) server's socket.
    QTest::qWait(300);
    tell("SAVING");
    return QCoreApplication::exec();
}

// The first line the child wrote that starts with `marker` (its log lines skipped), within
// `ms`; empty when none came.
QByteArray lineFrom(QProcess &child, const QByteArray &marker, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line.startsWith(marker))
                return line;
        }
        if (child.state() != QProcess::Running)
            return {};
        child.waitForReadyRead(100);
    }
    return {};
}

} // namespace

class TestPaymentEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }

    // Combined and separate payments online: each reaches the server once, numbered.
    void paymentsOnline()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        Counter counter(server.baseUrl());
        QVERIFY(QCoro::waitFor(counter.fx.api->login(QStringLiteral("clerk"),
                                                     ServerProcess::defaultDemoPassword()))
                    .ok());

        AddReceiptScreen *page = counter.open();
        QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
        // Counted for the first of students(), while pay() takes the first row of the picker. The
        // differences below hold only as long as both are the same student.
        const QJsonArray before = serverReceiptsOf(server, page->students().first().toObject());
        const QJsonObject student = pay(page,
                                        {{QStringLiteral("TUITION"), QStringLiteral("100")},
                                         {QStringLiteral("LEVY"), QStringLiteral("50")}},
                                        false);
        QTRY_VERIFY_WITH_TIMEOUT(page->summaryDialog(), 15000);
        page->summaryDialog()->findChild<QPushButton *>(QStringLiteral("summaryDone"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(counter.closed, 15000);

        // The first page has closed, so the second payment gets a new one and the old pointer is
        // dropped.
        page = counter.open();
        QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
        pay(page,
            {{QStringLiteral("SPECIAL_LEVY"), QStringLiteral("40")},
             {QStringLiteral("GPF"), QStringLiteral("20")}},
            true);
        QTRY_VERIFY_WITH_TIMEOUT(page->summaryDialog(), 15000);
        page->summaryDialog()->findChild<QPushButton *>(QStringLiteral("summaryDone"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(counter.closed, 15000);

        const QJsonArray after = serverReceiptsOf(server, student);
        // One receipt for the combined payment and two for the separate ones: 1 + 2 = 3.
        QCOMPARE(after.size(), before.size() + 3);
        QStringList types;
        for (int i = 0; i < after.size(); ++i) {
            const QJsonObject r = after[i].toObject();
            bool known = false;
            // Receipts that were there before are recognised by id and skipped, which leaves the
            // types of the three new ones.
            for (const QJsonValue &b : before)
                known |= b.toObject().value(QLatin1String("id")) == r.value(QLatin1String("id"));
            if (known)
                continue;
            types << r.value(QLatin1String("receipt_type")).toString();
            QVERIFY(!r.value(QLatin1String("receipt_number")).toString().isEmpty());
        }
        // Sorted because the order in which the server lists receipts is not part of the check.
        types.sort();
        QCOMPARE(types, (QStringList{QStringLiteral("COMBINED"), QStringLiteral("GPF"),
                                     QStringLiteral("SPECIAL_LEVY")}));
        QCOMPARE(counter.sync.getAllItems().size(), 0);
    }

    // Another clerk has just taken the student's money: picking the student reads the balance
    // of this moment, and paying the same again asks before it leaves a credit.
    void overpaymentIsAskedAboutFirst()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        Counter counter(server.baseUrl());
        QVERIFY(QCoro::waitFor(counter.fx.api->login(QStringLiteral("clerk"),
                                                     ServerProcess::defaultDemoPassword()))
                    .ok());
        AddReceiptScreen *page = counter.open();
        QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
        const QJsonObject listed = page->students().first().toObject();
        const QString id = QString::number(listed.value(QLatin1String("id")).toInteger());

        // The other clerk pays after this page read its list.
        ApiClient other(server.baseUrl());
        other.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
        const Money owedAtFirst =
            studentOwed(other.get(QStringLiteral("/students/") + id + u'/').object()).value();
        const Money paidElsewhere = std::max(owedAtFirst, Money::fromCents(41000));
        QCOMPARE(other
                     .post(QStringLiteral("/api/receipts/"),
                           QJsonObject{{"student", id.toLongLong()},
                                       {"amount", paidElsewhere.toJson()},
                                       {"receipt_type", "TUITION"},
                                       {"payment_method", "cash"}})
                     .status,
                 201);
        const Money owedNow = owedAtFirst - paidElsewhere;

        page->openStudentPicker();
        page->picker()->list()->setCurrentRow(0);
        emit page->picker()->list()->itemActivated(page->picker()->list()->currentItem());
        auto *balance = page->findChild<QLabel *>(QStringLiteral("studentBalance"));
        QTRY_COMPARE_WITH_TIMEOUT(balance->text(), studentBalanceText(owedNow), 15000);

        const int before = serverReceiptsOf(server, listed).size();
        page->findChild<QCheckBox *>(QStringLiteral("fee_TUITION"))->setChecked(true);
        page->findChild<QLineEdit *>(QStringLiteral("amount_TUITION"))
            ->setText(paidElsewhere.toPlainText());
        auto *save = page->findChild<QPushButton *>(QStringLiteral("saveButton"));
        save->click();
        auto *ask = page->findChild<AlertDialog *>(QStringLiteral("overpaymentDialog"));
        QVERIFY(ask && ask->isVisible());
        const Money credit = paidElsewhere - owedNow;
        QVERIFY(!ask->findChildren<QLabel *>().isEmpty());
        QStringList texts;
        for (QLabel *l : ask->findChildren<QLabel *>())
            texts << l->text();
        QVERIFY2(texts.contains(overpaymentQuestion(credit)), qPrintable(texts.join(u'|')));
        ask->findChild<QPushButton *>(QStringLiteral("dialogButton:Cancel"))->click();
        QTRY_VERIFY(!page->findChild<AlertDialog *>(QStringLiteral("overpaymentDialog")));
        QVERIFY(!page->isSaving());
        QCOMPARE(serverReceiptsOf(server, listed).size(), before);

        // Taken on purpose, it is one receipt.
        save->click();
        ask = page->findChild<AlertDialog *>(QStringLiteral("overpaymentDialog"));
        QVERIFY(ask);
        ask->findChild<QPushButton *>(QStringLiteral("dialogButton:Take it"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(page->summaryDialog(), 15000);
        QCOMPARE(serverReceiptsOf(server, listed).size(), before + 1);
    }

    // With the server stopped the payment waits in the local box and shows as PENDING; after the
    // server is back, the background sync creates it exactly once.
    void paymentWhileServerStopped()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        // Kept for the restart: the services go on using the address they were given at the
        // beginning.
        const quint16 port = server.port();
        Counter counter(server.baseUrl());
        QVERIFY(QCoro::waitFor(counter.fx.api->login(QStringLiteral("clerk"),
                                                     ServerProcess::defaultDemoPassword()))
                    .ok());
        AddReceiptScreen *page = counter.open();
        QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
        // Has to be read while the server is still up.
        const QJsonArray before = serverReceiptsOf(server, page->students().first().toObject());

        server.stop();
        const QJsonObject student = pay(page,
                                        {{QStringLiteral("TUITION"), QStringLiteral("75.50")},
                                         {QStringLiteral("GPF"), QStringLiteral("10")}},
                                        false);
        // No summary dialog is expected offline; the page closes by itself.
        QTRY_VERIFY_WITH_TIMEOUT(counter.closed, 30000);
        QCOMPARE(counter.nav.toast()->text(),
                 QStringLiteral("Saved offline — will sync automatically"));
        // One payment, one path: kept in the local box for the background sync, not also queued.
        QCOMPARE(counter.sync.getAllItems().size(), 0);
        const QList<QJsonObject> kept = counter.fx.localStore->getUnsyncedReceipts().value;
        QCOMPARE(kept.size(), 1);
        // Kept to recognise this payment among the server's receipts after the sync.
        const QString ref = kept.front().value(QLatin1String("client_ref")).toString();
        QVERIFY(!ref.isEmpty());

        // The list shows it while it waits.
        auto *list = new ReceiptsListScreen(*counter.fx.api, &counter.client, &counter.sync);
        counter.nav.push(list);
        QTRY_VERIFY_WITH_TIMEOUT(!list->isLoading(), 30000);
        QCOMPARE(list->receipts().size(), 1);
        QCOMPARE(list->receipts().first().value(QLatin1String("receipt_number")).toString(),
                 QStringLiteral("PENDING"));
        // The list was built on the current ApiService, so it is taken off before that object is
        // destroyed below.
        counter.nav.pop();

        // The office closes before the server is back: the program is restarted on the same
        // files, and the kept payment is still there to send.
        {
            ServiceFixture &fx = counter.fx;
            // Reads fx.now at each call, so the rebuilt services follow the fixture's time.
            const Clock clock([&fx]() { return fx.now; });
            // The api goes first because it was built on the store. The new store then opens the
            // same documents directory, with the old one already gone.
            fx.api.reset();
            fx.localStore.reset();
            fx.localStore = std::make_unique<LocalStoreService>(fx.env.documentsDir(),
                                                                fx.config.seedAccounts, clock);
            QVERIFY(fx.localStore->init());
            fx.api = std::make_unique<ApiService>(fx.config, fx.secureStore, *fx.localStore,
                                                  *fx.connectivity, nullptr, clock);
            QCOMPARE(fx.localStore->getUnsyncedReceipts().value.size(), 1);
        }

        QVERIFY2(server.start(
                     {QStringLiteral("--demo"), QStringLiteral("--port"), QString::number(port)}),
                 server.output().constData());
        QCOMPARE(server.port(), port);
        counter.fx.connectivity->setOnline(true);
        // The rebuilt ApiService needs a sign-in of its own; the earlier one was made on the
        // object that has been replaced.
        QVERIFY(QCoro::waitFor(counter.fx.api->login(QStringLiteral("clerk"),
                                                     ServerProcess::defaultDemoPassword()))
                    .ok());
        OfflineFirstSyncService background(*counter.fx.api, *counter.fx.localStore,
                                           *counter.fx.connectivity);
        // A sign-in made while the server was away is upgraded to a server session in the
        // background; a sync that starts before that leaves the payment for the next tick.
        for (int tick = 0;
             tick < 5 && !counter.fx.localStore->getUnsyncedReceipts().value.isEmpty(); ++tick) {
            QCoro::waitFor(background.syncAll());
            // The pause also runs the event loop, giving work in the background a chance to finish
            // before the next tick.
            QTest::qWait(200);
        }
        // The loop also ends when its five ticks are used up, so this is what tells a delivered
        // payment from one still waiting.
        QCOMPARE(counter.fx.localStore->getUnsyncedReceipts().value.size(), 0);
        // A second sync (another tick, a reconnection) sends nothing again.
        QCoro::waitFor(background.syncAll());

        const QJsonArray after = serverReceiptsOf(server, student);
        QCOMPARE(after.size(), before.size() + 1);
        int matching = 0;
        for (const QJsonValue &v : after) {
            const QJsonObject r = v.toObject();
            // Matching on the amount as well, 75.50 + 10 = 85.50, catches a second copy that
            // arrived without the reference. A double holds 85.5 exactly, so == is enough.
            if (r.value(QLatin1String("client_ref")).toString() == ref ||
                r.value(QLatin1String("amount")).toDouble() == 85.5) {
                ++matching;
                // One payment of two fees: the breakdown must still list TUITION and GPF
                // separately.
                QCOMPARE(r.value(QLatin1String("fee_breakdown")).toArray().size(), 2);
                QVERIFY(!r.value(QLatin1String("receipt_number")).toString().isEmpty());
            }
        }
        QCOMPARE(matching, 1);
    }

    // The program is killed while its first send of a payment waits for the stopped server;
    // restarted, it sends the payment again, and the server holds it once, whether the server
    // was killed too (the request never read) or went on (it may have stored it unanswered).
    void paymentKilledMidSend_data()
    {
        QTest::addColumn<bool>("serverKilledToo");
        QTest::newRow("server killed too") << true;
        QTest::newRow("server resumes") << false;
    }
    void paymentKilledMidSend()
    {
        QFETCH(bool, serverKilledToo);
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        const quint16 port = server.port();

        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(),
                      {QString::fromLatin1(kMidSendChild), server.baseUrl().toString()});
        QVERIFY(program.waitForStarted());
        const QByteArray ready = lineFrom(program, "READY ", 30000);
        QVERIFY2(ready.startsWith("READY "), ready.constData());
        const QString docs = QString::fromUtf8(ready.mid(6));
        const auto removeDocs = qScopeGuard([&docs] { QDir(docs + "/..").removeRecursively(); });

        ::kill(pid_t(server.pid()), SIGSTOP);
        const auto resume = qScopeGuard([&server] {
            if (server.pid() != 0)
                ::kill(pid_t(server.pid()), SIGCONT);
        });
        program.write("GO\n");
        QCOMPARE(lineFrom(program, "SAVING", 30000), QByteArray("SAVING"));
        program.kill();
        QVERIFY(program.waitForFinished(10000));

        // What the killed program left on disk holds the payment, waiting.
        LocalStoreService store(docs, {});
        QVERIFY(store.init());
        const QList<QJsonObject> kept = store.getUnsyncedReceipts().value;
        QCOMPARE(kept.size(), 1);
        const QString ref = kept.first().value(QLatin1String("client_ref")).toString();
        QVERIFY(!ref.isEmpty());

        if (serverKilledToo) {
            ::kill(pid_t(server.pid()), SIGKILL);
            server.stop();
            QVERIFY2(server.start({QStringLiteral("--demo"), QStringLiteral("--port"),
                                   QString::number(port)}),
                     server.output().constData());
        } else {
            ::kill(pid_t(server.pid()), SIGCONT);
        }

        // The program starts again on the same files.
        AppConfig config;
        config.baseUrl = server.baseUrl();
        MemorySecureStore secrets;
        ConnectivityService connectivity(nullptr);
        ApiService api(config, secrets, store, connectivity);
        QVERIFY(
            QCoro::waitFor(api.login(QStringLiteral("clerk"), ServerProcess::defaultDemoPassword()))
                .ok());
        OfflineFirstSyncService sync(api, store, connectivity);
        QCoro::waitFor(sync.startAutoSync());
        QTRY_VERIFY_WITH_TIMEOUT(store.getUnsyncedReceipts().value.isEmpty(), 30000);
        QCoro::waitFor(sync.syncAll()); // another round sends nothing again

        ApiClient ledger(server.baseUrl());
        ledger.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
        int stored = 0;
        for (const QJsonValue &v : ledger.get(QStringLiteral("/api/receipts/")).array()) {
            const QJsonObject r = v.toObject();
            if (r.value(QLatin1String("client_ref")).toString() == ref) {
                ++stored;
                QCOMPARE(r.value(QLatin1String("amount")).toDouble(), 300.0);
            }
        }
        QCOMPARE(stored, 1);
        // Here too once: the server's record, the copy gone.
        int here = 0;
        for (const QJsonObject &r : store.getReceipts().value)
            here += r.value(QLatin1String("client_ref")).toString() == ref ? 1 : 0;
        QCOMPARE(here, 1);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (app.arguments().size() == 3 && app.arguments().at(1) == QLatin1String(kMidSendChild))
        return takePaymentUntilKilled(QUrl(app.arguments().at(2)));
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestPaymentEndToEnd test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_payment_end_to_end.moc"
