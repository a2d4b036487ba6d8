#include "startup_app.h"

#include "app/app_services.h"
#include "app/korvane_app.h"
#include "app/navigator.h"
#include "platform/app_config.h"
#include "platform/documents.h"
#include "platform/secure_store.h"
#include "screens/login_screen.h"
#include "core/log.h"
#include "services/api_service.h"
#include "services/cashbook_client.h"
#include "services/offline_cache_service.h"
#include "services/offline_first_sync_service.h"
#include "services/receipt_client.h"
#include "services/sync_manager.h"
#include "services/connectivity_service.h"
#include "services/local_store_service.h"

#include <QApplication>
#include <QCoroTask>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>

namespace korvane::bench {

namespace {

const QStringList firstNames = {
    QStringLiteral("Tendai"), QStringLiteral("Rudo"),   QStringLiteral("Farai"),
    QStringLiteral("Nyasha"), QStringLiteral("Tatenda"), QStringLiteral("Chipo"),
    QStringLiteral("Sipho"),  QStringLiteral("Thandi"), QStringLiteral("Kuda"),
    QStringLiteral("Themba"),
};
const QStringList lastNames = {
    QStringLiteral("Moyo"),   QStringLiteral("Ncube"), QStringLiteral("Dube"),
    QStringLiteral("Sibanda"), QStringLiteral("Chikwanha"), QStringLiteral("Mutasa"),
    QStringLiteral("Ndlovu"), QStringLiteral("Marufu"),
};

QJsonObject makeStudent(int i, QRandomGenerator &rng)
{
    const int grade = int(rng.bounded(1, 8));
    return QJsonObject{
        {QStringLiteral("id"), i},
        {QStringLiteral("admission_number"), QStringLiteral("ADM%1").arg(i, 6, 10, QLatin1Char('0'))},
        {QStringLiteral("first_name"), firstNames.at(int(rng.bounded(firstNames.size())))},
        {QStringLiteral("last_name"), lastNames.at(int(rng.bounded(lastNames.size())))},
        {QStringLiteral("grade"), QStringLiteral("Grade %1").arg(grade)},
        {QStringLiteral("class_name"), QStringLiteral("%1%2").arg(grade).arg(QChar(u'A' + int(rng.bounded(4))))},
        {QStringLiteral("guardian_phone"), QStringLiteral("+26377%1").arg(rng.bounded(1000000, 9999999))},
        {QStringLiteral("outstanding_balance"), QString::number(double(rng.bounded(0, 50000)) / 100.0, 'f', 2)},
        // As kept after a read from the server.
        {QStringLiteral("synced"), true},
    };
}

// Prints the marker after the sign-in page has been painted once, then quits.
class LoginPaintWatcher : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Paint && qobject_cast<LoginScreen *>(watched)) {
            m_done = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("KORVANE_BENCH_READY\n");
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool m_done = false;
};

} // namespace

bool prepareStartupData(const QString &documentsDir, int students)
{
    LocalStoreService store(documentsDir, {});
    if (!store.init())
        return false;
    QRandomGenerator rng(20240501);
    QList<QJsonObject> records;
    records.reserve(students);
    for (int i = 1; i <= students; ++i)
        records.append(makeStudent(i, rng));
    return store.saveStudents(records).ok();
}

// Interim: the start-up steps in their order (local store, API service with the offline cache,
// sync queue, first full sync awaited), then the window; secrets in memory. To be replaced by
// the composition root's startUp() so that the benchmark measures exactly what the program does.
int childStartupApp(int argc, char **argv)
{
    QApplication app(argc, argv);
    LoginPaintWatcher watcher;
    app.installEventFilter(&watcher);
    setLogSink({});

    const AppConfig config = AppConfig::load();
    MemorySecureStore secureStore;
    LocalStoreService localStore(documentsDir(), config.seedAccounts);
    ConnectivityService connectivity(nullptr);
    OfflineCacheService offlineCache;
    ApiService api(config, secureStore, localStore, connectivity, &offlineCache);
    ReceiptClient receipts(api);
    CashbookClient cashbook(api);
    SyncManager syncManager(&receipts, &cashbook);
    OfflineFirstSyncService sync(api, localStore, connectivity);
    std::unique_ptr<KorvaneApp> window;

    auto startUp = [&]() -> QCoro::Task<void> {
        localStore.init();
        co_await api.init();
        syncManager.init();
        co_await sync.startAutoSync();
        window = std::make_unique<KorvaneApp>(AppServices{api});
        window->show();
        window->start();
    };
    QTimer::singleShot(0, &app, [&] { startUp(); });
    return app.exec();
}

} // namespace korvane::bench
