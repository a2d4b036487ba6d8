#include "startup_app.h"

#include "app/app_context.h"
#include "app/korvane_app.h"
#include "areas/account/login_screen.h"
#include "net/network_monitor.h"
#include "platform/app_config.h"
#include "platform/documents.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QCoroTask>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QTimer>

#include <cstdio>

namespace korvane::bench {

namespace {

const QStringList firstNames = {
    QStringLiteral("Tendai"), QStringLiteral("Rudo"),    QStringLiteral("Farai"),
    QStringLiteral("Nyasha"), QStringLiteral("Tatenda"), QStringLiteral("Chipo"),
    QStringLiteral("Sipho"),  QStringLiteral("Thandi"),  QStringLiteral("Kuda"),
    QStringLiteral("Themba"),
};
const QStringList lastNames = {
    QStringLiteral("Moyo"),    QStringLiteral("Ncube"),     QStringLiteral("Dube"),
    QStringLiteral("Sibanda"), QStringLiteral("Chikwanha"), QStringLiteral("Mutasa"),
    QStringLiteral("Ndlovu"),  QStringLiteral("Marufu"),
};

// The draws from rng happen in the order written, grade first, so adding or moving one changes the
// values that follow for the same seed. Student 42 gets ADM000042.
QJsonObject makeStudent(int i, QRandomGenerator &rng)
{
    // The upper bound is exclusive, so grades run from 1 to 7. Likewise bounded(4) gives the
    // letters A to D (grade 3 with a draw of 2 is "3C"), and a balance draw of 12345 becomes
    // "123.45".
    const int grade = int(rng.bounded(1, 8));
    return QJsonObject{
        {QStringLiteral("id"), i},
        {QStringLiteral("admission_number"),
         QStringLiteral("ADM%1").arg(i, 6, 10, QLatin1Char('0'))},
        {QStringLiteral("first_name"), firstNames.at(int(rng.bounded(firstNames.size())))},
        {QStringLiteral("last_name"), lastNames.at(int(rng.bounded(lastNames.size())))},
        {QStringLiteral("grade"), QStringLiteral("Grade %1").arg(grade)},
        {QStringLiteral("class_name"),
         QStringLiteral("%1%2").arg(grade).arg(QChar(u'A' + int(rng.bounded(4))))},
        {QStringLiteral("guardian_phone"),
         QStringLiteral("+26377%1").arg(rng.bounded(1000000, 9999999))},
        {QStringLiteral("outstanding_balance"),
         QString::number(double(rng.bounded(0, 50000)) / 100.0, 'f', 2)},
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
            // The filter runs before the widget handles its paint, so the report waits for a zero
            // timer, which fires once control is back in the event loop.
            QTimer::singleShot(0, qApp, [] {
                std::printf("KORVANE_BENCH_READY\n");
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        // False lets the paint go on to the widget.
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

// What the program's main does up to the first page: the SQLite probe, the deployment
// settings, the composition root's start-up (first full sync awaited) and the window.
int childStartupApp(int argc, char **argv)
{
    QApplication app(argc, argv);
    LoginPaintWatcher watcher;
    app.installEventFilter(&watcher);

    {
        const QString probe = QStringLiteral("korvane_bench_sqlite_probe");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), probe);
            db.setDatabaseName(QStringLiteral(":memory:"));
            if (!db.open())
                return 1;
            db.close();
        }
        QSqlDatabase::removeDatabase(probe);
    }
    AppConfig config = AppConfig::load();
    if (!checkBaseUrl(config.baseUrl).isEmpty())
        return 1;
    AppContext context(std::move(config), dataDir(), std::make_unique<KeychainSecureStore>(),
                       std::make_unique<NetworkInformationMonitor>());
    std::unique_ptr<KorvaneApp> window;

    auto run = [&]() -> QCoro::Task<void> {
        co_await context.startUp();
        window = std::make_unique<KorvaneApp>(context.appServices());
        window->show();
        window->start();
    };
    QTimer::singleShot(0, &app, [&] { run(); });
    const int code = app.exec();
    window.reset();
    return code;
}

} // namespace korvane::bench
