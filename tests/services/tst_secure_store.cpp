/*
 * Checks the secure store against a real keyring and, separately, with no secret service at all.
 * The program plays two roles: as a test it starts itself again under a private D-Bus session, and
 * that child runs the keyring checks. The child reports through lines on its output and its exit
 * code, which the parent turns into a pass, a failure or a skip. The parent's own bus address is
 * replaced by a dead one before any store is created, and that is also what makes the memory
 * fallback test work.
 */
#include "core/log.h"
#include "platform/secure_store.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <cstring>

using namespace korvane;

namespace {

// Agreed between child and parent. It must differ from 0 and 1, which report the result of the
// checks.
constexpr int kSkipCode = 77;
// Every store here uses this one service name, which is why separate store objects see each
// other's entries in the keyring.
const QString kService = QStringLiteral("korvane-test");

void say(const QString &line)
{
    // Output goes to a pipe in the child and would be buffered; flushing each line keeps what was
    // said so far if the parent has to kill the process.
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Runs inside `dbus-run-session`: starts a private gnome-keyring, uses it through the real
// store, and stops it again. Exit 0 on success, kSkipCode when no keyring could be started.
int runKeyringChild()
{
    QProcess daemon;
    daemon.setProgram(QStringLiteral("gnome-keyring-daemon"));
    // In the foreground the daemon stays a direct child that QProcess can stop. With --unlock it
    // takes the keyring password from standard input, written below.
    daemon.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets")});
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start();
    if (!daemon.waitForStarted(5000)) {
        say(QStringLiteral("SKIP: gnome-keyring-daemon did not start"));
        return kSkipCode;
    }
    daemon.write("korvane-test-keyring-password\n");
    daemon.waitForBytesWritten(3000); // nothing else runs the event loop before the wait below
    // Closing the input marks the end of the password for the daemon.
    daemon.closeWriteChannel();
    // Asks the daemon to end, and kills it if it is still there after 3 seconds. Every return
    // after a successful start has to call this first.
    const auto stopDaemon = [&daemon]() {
        daemon.terminate();
        if (!daemon.waitForFinished(3000)) {
            daemon.kill();
            daemon.waitForFinished(3000);
        }
    };

    QProcess wait;
    // A started daemon is not yet a usable one: this waits until the service name has an owner on
    // the bus. gdbus gives up after 10 seconds, before the 15 seconds allowed below, so normally
    // it reports the timeout itself.
    wait.start(QStringLiteral("gdbus"),
               {QStringLiteral("wait"), QStringLiteral("--session"), QStringLiteral("--timeout"),
                QStringLiteral("10"), QStringLiteral("org.freedesktop.secrets")});
    if (!wait.waitForFinished(15000) || wait.exitCode() != 0) {
        stopDaemon();
        say(QStringLiteral("SKIP: org.freedesktop.secrets did not appear on the bus"));
        return kSkipCode;
    }

    int failures = 0;
    // Counts a failure and goes on, so one run reports every failing check. The texts must not
    // contain the stored token, as the parent searches the output for it.
    const auto check = [&failures](bool ok, const QString &what) {
        say((ok ? QStringLiteral("OK: ") : QStringLiteral("FAIL: ")) + what);
        if (!ok)
            ++failures;
    };
    {
        KeychainSecureStore store(kService);
        check(QCoro::waitFor(store.write(QStringLiteral("access"), QStringLiteral("tok-1")))
                  .isEmpty(),
              QStringLiteral("write"));
        // The memory fallback would also pass a write followed by a read, so this check is what
        // proves that the keyring took part.
        check(!store.usingMemoryFallback(), QStringLiteral("real secret service in use"));
        const auto read = QCoro::waitFor(store.read(QStringLiteral("access")));
        check(read.error.isEmpty() && read.value == QStringLiteral("tok-1"),
              QStringLiteral("read back: ") + read.error);
    }
    {
        // A new store object reads what the first one left: it lives in the keyring.
        KeychainSecureStore again(kService);
        const auto read = QCoro::waitFor(again.read(QStringLiteral("access")));
        check(read.value == QStringLiteral("tok-1"), QStringLiteral("kept in the keyring"));
        // Writing no value deletes the entry; the read that follows succeeds with an empty
        // optional.
        check(QCoro::waitFor(again.write(QStringLiteral("access"), std::nullopt)).isEmpty(),
              QStringLiteral("absent value removes"));
        check(!QCoro::waitFor(again.read(QStringLiteral("access"))).value,
              QStringLiteral("removed"));
        // Gives removeAll an entry to delete, since "access" is already gone.
        QCoro::waitFor(again.write(QStringLiteral("role"), QStringLiteral("clerk")));
        check(QCoro::waitFor(again.removeAll()).isEmpty(), QStringLiteral("remove all"));
        check(!QCoro::waitFor(again.read(QStringLiteral("role"))).value,
              QStringLiteral("nothing left"));
        check(QCoro::waitFor(again.read(QStringLiteral("never-written"))).error.isEmpty(),
              QStringLiteral("an absent entry is no error"));
    }
    {
        // An entry is read from the keyring once, then answered from memory; the store's own
        // writes keep that memory and the keyring alike.
        KeychainSecureStore mine(kService), other(kService);
        QCoro::waitFor(mine.write(QStringLiteral("access"), QStringLiteral("tok-1")));
        // Changes the entry in the keyring behind the back of the first store, which still answers
        // tok-1. Stores on the same service do not notify each other.
        QCoro::waitFor(other.write(QStringLiteral("access"), QStringLiteral("tok-2")));
        check(QCoro::waitFor(mine.read(QStringLiteral("access"))).value == QStringLiteral("tok-1"),
              QStringLiteral("answered from memory"));
        QCoro::waitFor(mine.write(QStringLiteral("access"), QStringLiteral("tok-3")));
        check(QCoro::waitFor(mine.read(QStringLiteral("access"))).value == QStringLiteral("tok-3"),
              QStringLiteral("own write remembered"));
        // A new store has nothing in memory yet, so its answer must come from the keyring, where
        // tok-3 has replaced the tok-2 of the other store.
        KeychainSecureStore fresh(kService);
        check(QCoro::waitFor(fresh.read(QStringLiteral("access"))).value == QStringLiteral("tok-3"),
              QStringLiteral("own write reached the keyring"));
        QCoro::waitFor(mine.write(QStringLiteral("access"), std::nullopt));
        check(!QCoro::waitFor(mine.read(QStringLiteral("access"))).value,
              QStringLiteral("removal remembered"));
    }
    // The blocks above have ended, so no store is left when its service goes away.
    stopDaemon();
    return failures == 0 ? 0 : 1;
}

} // namespace

class TestSecureStore : public QObject {
    Q_OBJECT

private slots:
    void realKeyring()
    {
        // All three programs are needed by the child, so the test is skipped before anything is
        // started.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty())
            QSKIP("dbus-run-session, gnome-keyring-daemon or gdbus is not installed");
        QTemporaryDir dir;
        for (const char *sub : {"data", "config", "home", "runtime"})
            QDir(dir.path()).mkpath(QLatin1String(sub));
        // The XDG rules require a runtime directory that only its owner can access.
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner |
                                                                           QFileDevice::WriteOwner |
                                                                           QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The copied environment holds the dead address set in main. dbus-run-session supplies the
        // address of its own bus to the program it runs.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
        QProcess child;
        child.setProcessEnvironment(env);
        // Standard error is merged in, so the search for the token further down covers warnings as
        // well as the check lines.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("dbus-run-session"),
                    {QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                     QStringLiteral("--keyring-child")});
        QVERIFY(child.waitForStarted(5000));
        // Longer than the child's own timeouts for starting and stopping, at most 5 + 3 + 15 + 3 +
        // 3 = 29 seconds, so a keyring that fails to start ends as a skip and not here.
        if (!child.waitForFinished(45000)) {
            child.kill();
            child.waitForFinished(3000);
            QFAIL("the keyring session did not finish");
        }
        const QString out = QString::fromUtf8(child.readAll());
        qInfo().noquote() << out.trimmed();
        if (child.exitCode() == kSkipCode)
            QSKIP(qPrintable(QStringLiteral("no private keyring could be started: ") +
                             out.section(QStringLiteral("SKIP: "), 1).trimmed()));
        QCOMPARE(child.exitCode(), 0);
        // The token must not leak into anything the child prints.
        QVERIFY(!out.contains(QStringLiteral("tok-1")));
    }

    // With no secret service the store keeps the session in memory and says so once.
    void memoryFallbackWithoutSecretService()
    {
        QStringList log;
        setLogSink([&log](const QString &line) { log.append(line); });
        KeychainSecureStore store(kService);
        QVERIFY(
            QCoro::waitFor(store.write(QStringLiteral("access"), QStringLiteral("t"))).isEmpty());
        QVERIFY(store.usingMemoryFallback());
        QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("access"))).value, QStringLiteral("t"));
        QVERIFY(
            QCoro::waitFor(store.write(QStringLiteral("role"), QStringLiteral("clerk"))).isEmpty());
        QVERIFY(QCoro::waitFor(store.removeAll()).isEmpty());
        QVERIFY(!QCoro::waitFor(store.read(QStringLiteral("role"))).value);
        setLogSink({});
        // Five store operations ran, yet the fallback was logged once.
        QCOMPARE(log.size(), 1);
        QVERIFY(log.first().startsWith(QStringLiteral("⚠️ ")));
    }
};

int main(int argc, char **argv)
{
    // Must come before the bus address is overwritten, because the child needs the address of its
    // private session.
    if (argc > 1 && std::strcmp(argv[1], "--keyring-child") == 0) {
        QCoreApplication app(argc, argv);
        return runKeyringChild();
    }
    // This process must never reach a real desktop keyring: point it at a bus that is not
    // there. The keyring test runs in a private session of its own.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvane-test-bus");
    QCoreApplication app(argc, argv);
    TestSecureStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secure_store.moc"
