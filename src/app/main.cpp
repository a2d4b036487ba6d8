#include "app/app_context.h"
#include "app/korvane_app.h"
#include "core/log.h"
#include "core/version.h"
#include "net/network_monitor.h"
#include "platform/app_config.h"
#include "platform/documents.h"
#include "platform/secure_store.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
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

void describeProgram()
{
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
}

// Reads the command line; --help and --version print and end the process here.
void readCommandLine(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Korvane, the finance office of a school: students, fees, invoices, receipts, the "
        "cashbook, bank deposits and statements, kept on a korvane-server and taken offline "
        "when the server cannot be reached.\n\n"
        "Environment:\n"
        "  KORVANE_CONFIG         the settings file (default ~/.config/korvane/korvane.ini)\n"
        "  KORVANE_BASE_URL       the server's address, over the settings file\n"
        "  KORVANE_DATA_DIR       the program's own files: local store, queue, log\n"
        "  KORVANE_DOCUMENTS_DIR  where exported files go (default the documents folder)"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);
}

// True when the command line asks only for text, which must print without a display.
bool asksForTextOnly(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-v" ||
            arg == "--version")
            return true;
    }
    return false;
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
    if (asksForTextOnly(argc, argv)) {
        QCoreApplication textOnly(argc, argv);
        describeProgram();
        readCommandLine(textOnly);
    }
    QApplication app(argc, argv);
    installLogHandler();
    describeProgram();
    readCommandLine(app);
    // Lets the desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("korvane"));

    if (!prepareSqlite())
        return refuse(QStringLiteral("The SQLite driver for Qt is missing; Korvane cannot keep "
                                     "its records. Install libqt6sql6-sqlite."));

    // A log the school can send for help, in the program's own folder, rotated at a few MB.
    setLogFile(QDir(dataDir()).filePath(QStringLiteral("korvane.log")));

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
