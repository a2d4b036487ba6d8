#include "app/app_context.h"
#include "app/korvane_app.h"
#include "core/log.h"
#include "platform/app_config.h"
#include "platform/documents.h"
#include "platform/network_monitor.h"
#include "platform/secure_store.h"

#include <QApplication>
#include <QCoroTask>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QTimer>

#include <cstdio>

using namespace korvane;

namespace {

// Loads the SQLite driver once before any store opens a file, so a missing driver shows up
// here rather than as a failed payment later.
bool prepareSqlite()
{
    const QString name = QStringLiteral("korvane_sqlite_probe");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        ok = db.open();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

int refuse(const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    // Headless runs (scripts, tests) have nobody to close a dialog.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::critical(nullptr, QStringLiteral("Korvane"), message);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    // Lets the desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("korvane"));

    if (!prepareSqlite())
        return refuse(QStringLiteral("The SQLite driver for Qt is missing; Korvane cannot keep "
                                     "its records. Install libqt6sql6-sqlite."));

    AppConfig config = AppConfig::load();
    if (const QString why = checkBaseUrl(config.baseUrl); !why.isEmpty())
        return refuse(why);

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
