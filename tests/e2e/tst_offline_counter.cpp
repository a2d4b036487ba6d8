// A counter that must work offline after any earlier online sign-in, against the real server:
// the clerk signs in once and sees only the dashboard, the server goes away, the program is
// started again and signed in offline, and New Receipt still finds the students and banks; the
// payment kept reaches the server once when it returns.

#include "../screens/screen_fixture.h"
#include "../server/server_process.h"

#include "app/navigator.h"
#include "screens/add_receipt_screen.h"
#include "screens/clerk_dashboard.h"
#include "services/offline_first_sync_service.h"
#include "services/receipt_client.h"
#include "services/sync_manager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

// One run of the program on a machine whose files and key store outlive it.
struct Run {
    std::unique_ptr<LocalStoreService> store;
    std::unique_ptr<ConnectivityService> connectivity;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<ReceiptClient> client;
    std::unique_ptr<SyncManager> queue;
    std::unique_ptr<OfflineFirstSyncService> background;
    Navigator nav; // last: its pages go before the services they use

    Run(const TestEnv &env, const AppConfig &config, SecureStore &keys)
    {
        store = std::make_unique<LocalStoreService>(env.dataDir(), config.seedAccounts);
        store->init();
        connectivity = std::make_unique<ConnectivityService>(nullptr);
        api = std::make_unique<ApiService>(config, keys, *store, *connectivity);
        QCoro::waitFor(api->init());
        client = std::make_unique<ReceiptClient>(*api);
        queue = std::make_unique<SyncManager>(client.get(), nullptr);
        queue->init();
        background = std::make_unique<OfflineFirstSyncService>(*api, *store, *connectivity, 1h);
        background->setPendingQueue(queue.get());
        background->setProbeInterval(200ms);
        // As the program starts: the background sync first, the sign-in after it.
        QCoro::waitFor(background->startAutoSync());
        nav.push(new Page(QStringLiteral("root")));
        nav.resize(1000, 900);
        nav.show();
    }
    ApiResult<QString> signIn()
    {
        return QCoro::waitFor(
            api->login(QStringLiteral("clerk"), ServerProcess::defaultDemoPassword()));
    }
};

QString idText(const QJsonValue &v)
{
    return v.isObject()   ? idText(v.toObject().value(QLatin1String("id")))
           : v.isString() ? v.toString()
                          : QString::number(v.toInteger());
}

} // namespace

class TestOfflineCounter : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void signedInOnceThenTakesPaymentsOffline();
};

void TestOfflineCounter::signedInOnceThenTakesPaymentsOffline()
{
    ServerProcess server;
    QVERIFY2(server.start(), server.output().constData());
    const quint16 port = server.port();
    TestEnv env;
    AppConfig config;
    config.baseUrl = server.baseUrl();
    MemorySecureStore keys;
    ApiClient bursar(server.baseUrl());
    bursar.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    const int banksOnServer = int(bursar.get(QStringLiteral("/api/banks/")).array().size());
    QVERIFY(banksOnServer > 0);

    {
        // Yesterday: signed in online, the dashboard and nothing else.
        Run first(env, config, keys);
        QVERIFY(first.signIn().ok());
        first.nav.push(new ClerkDashboard(*first.api, first.client.get(), first.queue.get(),
                                          first.background.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!first.store->getStudents().value.isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(int(first.store->getBanks().value.size()), banksOnServer, 30000);
    }

    server.stop();
    Run second(env, config, keys);
    QVERIFY(second.signIn().ok());
    QVERIFY(keys.entries().value(QStringLiteral("access")).startsWith(QLatin1String("offline-")));
    auto *page = new AddReceiptScreen(*second.api, *second.client, second.queue.get());
    bool closed = false;
    second.nav.push(page, [&closed](bool) { closed = true; });
    QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(page->findChild<QComboBox *>(QStringLiteral("bankChoice"))->count(),
                              banksOnServer, 15000);
    page->openStudentPicker();
    auto *list = page->picker()->list();
    QVERIFY(list->count() > 0);
    list->setCurrentRow(0);
    emit list->itemActivated(list->currentItem());
    const QString studentId = idText(page->form().student->value(QLatin1String("id")));
    page->findChild<QCheckBox *>(QStringLiteral("fee_TUITION"))->setChecked(true);
    page->findChild<QLineEdit *>(QStringLiteral("amount_TUITION"))->setText(QStringLiteral("75"));
    page->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(closed, 30000);
    QCOMPARE(second.nav.toast()->text(), QStringLiteral("Saved offline — will sync automatically"));
    const QList<QJsonObject> kept = second.store->getUnsyncedReceipts().value;
    QCOMPARE(kept.size(), 1);
    const QString ref = kept.first().value(QLatin1String("client_ref")).toString();
    QVERIFY(!ref.isEmpty());

    QVERIFY2(
        server.start({QStringLiteral("--demo"), QStringLiteral("--port"), QString::number(port)}),
        server.output().constData());
    QTRY_COMPARE_WITH_TIMEOUT(second.store->getUnsyncedReceipts().value.size(), 0, 30000);
    QCoro::waitFor(second.background->syncAll());
    bursar.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    int stored = 0;
    for (const QJsonValue &v : bursar.get(QStringLiteral("/api/receipts/")).array()) {
        const QJsonObject r = v.toObject();
        if (r.value(QLatin1String("client_ref")).toString() == ref) {
            ++stored;
            QCOMPARE(idText(r.value(QLatin1String("student"))), studentId);
        }
    }
    QCOMPARE(stored, 1);
}

QTEST_MAIN(TestOfflineCounter)
#include "tst_offline_counter.moc"
