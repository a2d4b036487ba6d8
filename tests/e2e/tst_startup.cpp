// The application started as a user starts it: its log shows the start-up steps in order, and
// a plain-http server address on another host is refused before anything is opened.

#include "core/version.h"
#include "store/box/local_store_service.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace korvane;

namespace {

// Runs the built program as a child process and judges it only from outside, by its output, exit
// code and the files it leaves. Both tests take their surroundings from appEnvironment(), which
// points the program at a TestEnv's own folders, and they differ in the server address. The first
// keeps reading the log until the ready line and then kills the program; the second expects the
// program to end by itself.
QString korvaneBinary()
{
    return qEnvironmentVariable("KORVANE_TEST_BINARY_DIR") + QStringLiteral("/src/korvane");
}

QProcessEnvironment appEnvironment(const test::TestEnv &env, const QString &baseUrl)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("KORVANE_DOCUMENTS_DIR"), env.documentsDir());
    e.insert(QStringLiteral("KORVANE_DATA_DIR"), env.dataDir());
    e.insert(QStringLiteral("KORVANE_BASE_URL"), baseUrl);
    e.insert(QStringLiteral("KORVANE_CONFIG"), env.path(QStringLiteral("none.ini")));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No secret service on this bus: the app must fall back to memory and go on.
    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             QStringLiteral("unix:path=") + env.path(QStringLiteral("no-bus")));
    return e;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void logsStepsInOrderWithServerUnreachable();
    void refusesPlainHttpToAnotherHost();
    void movesItsFilesOutOfTheDocumentsFolder();
    void answersTheCommandLineWithoutADisplay_data();
    void answersTheCommandLineWithoutADisplay();
};

void TestStartup::logsStepsInOrderWithServerUnreachable()
{
    test::TestEnv env;
    QProcess app;
    app.setProcessEnvironment(appEnvironment(env, QStringLiteral("http://127.0.0.1:9")));
    app.start(korvaneBinary(), {});
    QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));

    const QString last = QStringLiteral("✅ All services initialized successfully");
    QString out;
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += QString::fromUtf8(app.readAllStandardOutput()), out.contains(last)), 20000);
    app.kill();
    app.waitForFinished();

    const QStringList expected{
        QStringLiteral("🔧 Initializing local storage..."),
        QStringLiteral("🔧 Initializing API service..."),
        QStringLiteral("🔧 Initializing sync manager..."),
        QStringLiteral("🔧 Starting offline-first sync service..."),
        QStringLiteral("🔄 Starting offline-first sync service..."),
        last,
    };
    qsizetype at = -1;
    for (const QString &line : expected) {
        const qsizetype found = out.indexOf(line, at + 1);
        QVERIFY2(found > at, qPrintable(QStringLiteral("missing or out of order: ") + line +
                                        QStringLiteral("\n") + out));
        at = found;
    }
    // The first full sync ends (or is skipped) before the services report ready.
    const qsizetype syncEnd = std::max(out.indexOf(QStringLiteral("✅ All data synced")),
                                       out.indexOf(QStringLiteral("📵 Offline mode")));
    QVERIFY(syncEnd >= 0);
    QVERIFY(syncEnd < out.indexOf(last));

    for (const char *file :
         {"korvane_boxes.db", "korvane_offline_cache.db", "korvane_sync_queue.db"}) {
        const QFile f(QDir(env.dataDir()).filePath(QString::fromLatin1(file)));
        QVERIFY2(f.exists(), file);
        // The program's own files stay out of the folder the user tidies.
        QVERIFY2(!QFile::exists(QDir(env.documentsDir()).filePath(QString::fromLatin1(file))),
                 file);
        QCOMPARE(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }
}

void TestStartup::refusesPlainHttpToAnotherHost()
{
    test::TestEnv env;
    QProcess app;
    app.setProcessEnvironment(appEnvironment(env, QStringLiteral("http://school.example")));
    app.start(korvaneBinary(), {});
    QVERIFY(app.waitForFinished(20000));
    QCOMPARE(app.exitCode(), 2);
    QVERIFY(QString::fromUtf8(app.readAllStandardError()).contains(QStringLiteral("https")));
    QVERIFY(!QFile::exists(QDir(env.dataDir()).filePath(QStringLiteral("korvane_boxes.db"))));
}

void TestStartup::answersTheCommandLineWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("onStandardError");
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                             << QStringLiteral("Korvane " KORVANE_VERSION) << false;
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                          << QStringLiteral("KORVANE_BASE_URL") << false;
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << 1
                                    << QStringLiteral("Unknown option 'frobnicate'") << true;
}

// A manual page is made from --help at build time, where no display exists; an option the
// program does not know must stop it rather than be ignored.
void TestStartup::answersTheCommandLineWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(bool, onStandardError);
    test::TestEnv env;
    QProcess app;
    QProcessEnvironment e = appEnvironment(env, QStringLiteral("http://127.0.0.1:9"));
    e.remove(QStringLiteral("QT_QPA_PLATFORM"));
    e.remove(QStringLiteral("DISPLAY"));
    e.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!onStandardError) // asking for text must not reach the window system at all
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    else
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(e);
    app.start(korvaneBinary(), arguments);
    QVERIFY(app.waitForFinished(20000));
    QCOMPARE(app.exitCode(), exitCode);
    const QString out = QString::fromUtf8(onStandardError ? app.readAllStandardError()
                                                          : app.readAllStandardOutput());
    QVERIFY2(out.contains(says), qPrintable(out));
    QVERIFY(!QFile::exists(QDir(env.documentsDir()).filePath(QStringLiteral("korvane_boxes.db"))));
}

// A machine an older version ran on: its store, with a payment not yet sent, among the
// documents. The first start moves it into the data folder and reads it there.
void TestStartup::movesItsFilesOutOfTheDocumentsFolder()
{
    test::TestEnv env;
    {
        LocalStoreService old(env.documentsDir(), {});
        QVERIFY(old.init());
        QJsonObject payment{{"localId", "receipt_1"}, {"client_ref", "ref-old"}};
        QVERIFY(old.saveReceipt(payment).ok());
    }
    QProcess app;
    app.setProcessEnvironment(appEnvironment(env, QStringLiteral("http://127.0.0.1:9")));
    app.start(korvaneBinary(), {});
    QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
    QString out;
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(app.readAllStandardOutput()),
                              out.contains(QStringLiteral("✅ All services initialized"))),
                             20000);
    app.kill();
    app.waitForFinished();
    QVERIFY2(out.contains(QStringLiteral("📦 Moved korvane_boxes.db")), qPrintable(out));
    QVERIFY(!QFile::exists(QDir(env.documentsDir()).filePath("korvane_boxes.db")));
    LocalStoreService moved(env.dataDir(), {});
    QVERIFY(moved.init());
    const QList<QJsonObject> waiting = moved.getUnsyncedReceipts().value;
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(waiting.first().value("client_ref").toString(), QStringLiteral("ref-old"));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
