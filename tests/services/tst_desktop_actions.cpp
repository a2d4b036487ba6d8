// Sharing and showing a written file on the desktop: the file manager asked over a real
// session bus (a private dbus-daemon) and the folder opened when none answers; the mail
// program started with the file as one argument, never through a shell; the path copied.
#include "platform/desktop_actions.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;

namespace {

// Stands in for the desktop's file manager on the private bus.
class FileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Collects the URIs of every call, so a size of 1 also shows that the file manager was asked
    // once and about one file.
    QStringList shown;
public slots:
    // The slot's name and parameter types are what a D-Bus caller must match: a string list, then
    // a string. The second argument is ignored here.
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

// Receives what would have gone to the desktop's URL opener.
class Opener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// Writes just a PDF header line, since these tests look at paths and names and not at the
// contents. Returning the path lets a call be nested in another one.
QString writeFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("%PDF-1.4\n");
    return path;
}

} // namespace

class TestDesktopActions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void showInFolderOpensTheFolderWhenNoFileManagerAnswers();
    void showInFolderAsksTheFileManager();
    void emailPassesTheFileAsOneArgument();
    void emailWithoutAMailProgramFails();
    void copyPathPutsTheFullPathOnTheClipboard();
    void shareMenuOffersEmailThenCopy();

private:
    // Shared by all the tests in this class, so each writes its file under a different name.
    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_address;
    Opener m_opener;
    // PATH as it was at the start; the e-mail tests replace the variable and put this value back.
    QByteArray m_path;
};

// Runs before the tests: catches file URLs, then starts a private bus if the machine can. The bus
// address must be in the environment before anything uses the session bus.
void TestDesktopActions::initTestCase()
{
    m_path = qgetenv("PATH");
    // From here on a folder that would open on the desktop ends up in m_opener instead.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opener, "open");
    // Without the program m_address stays empty, which the file manager test takes as its sign to
    // skip.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return;
    // With --nofork the daemon stays the direct child of m_bus, so cleanupTestCase can stop it;
    // descriptor 1 sends its address to the output read below.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    QVERIFY(m_bus.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    // Read by the session bus on its first use, which comes after this.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

void TestDesktopActions::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // Also covers a machine without dbus-daemon, where the process never started.
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }
}

void TestDesktopActions::showInFolderOpensTheFolderWhenNoFileManagerAnswers()
{
    const QString file = writeFile(m_dir.filePath(QStringLiteral("invoice_INV-1.pdf")));
    m_opener.opened.clear();
    showInFolder(file);
    // The folder may open only after showInFolder has returned, so the check keeps the event loop
    // running until it does.
    QTRY_COMPARE_WITH_TIMEOUT(m_opener.opened.size(), 1, 10000);
    QCOMPARE(m_opener.opened.first(), QUrl::fromLocalFile(m_dir.path()));
}

void TestDesktopActions::showInFolderAsksTheFileManager()
{
    if (m_address.isEmpty())
        QSKIP("no dbus-daemon on this machine");
    QDBusConnection fm = QDBusConnection::connectToBus(m_address, QStringLiteral("fileManager"));
    QVERIFY(fm.isConnected());
    FileManager manager;
    // The object is exported before the name is claimed, so a caller that finds the name also
    // finds the object.
    QVERIFY(fm.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                              QDBusConnection::ExportAllSlots));
    QVERIFY(fm.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    const QString file = writeFile(m_dir.filePath(QStringLiteral("receipt R 7.pdf")));
    m_opener.opened.clear();
    showInFolder(file);
    QTRY_COMPARE_WITH_TIMEOUT(manager.shown.size(), 1, 10000);
    // The spaces in the file name make this check the URI's encoding too: decoding it must give
    // back the same path.
    QCOMPARE(QUrl(manager.shown.first()).toLocalFile(), QFileInfo(file).absoluteFilePath());
    // Gives a wrongly opened folder time to show up before the next line checks that there is
    // none.
    QTest::qWait(100);
    QVERIFY(m_opener.opened.isEmpty());
    fm.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fileManager"));
}

void TestDesktopActions::emailPassesTheFileAsOneArgument()
{
    // A mail program that writes down the arguments it was given, one per line.
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("args.txt"));
    const QString script = bin.filePath(QStringLiteral("xdg-email"));
    QFile s(script);
    QVERIFY(s.open(QIODevice::WriteOnly));
    // Only %1 is a place for arg(); the %s belongs to the shell's printf and passes through
    // untouched.
    s.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n")
                .arg(record)
                .toUtf8());
    // Closing flushes the script, and Linux refuses to run a file that is still open for writing.
    s.close();
    s.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The folder comes first, so this xdg-email is found ahead of an installed one.
    qputenv("PATH", bin.path().toUtf8() + ':' + m_path);

    // A shell would split this name at the space and the semicolon and run both substitutions,
    // creating a file called pwned.
    const QString name = QStringLiteral("receipt_R-1; $(touch pwned) `x`.pdf");
    const QString file = writeFile(m_dir.filePath(name));
    QString error;
    QVERIFY2(emailFile(file, &error), qPrintable(error));
    // The script may still be running when emailFile returns; the wait after this lets the
    // remaining lines arrive.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(record).size() > 0, 10000);
    QTest::qWait(100);
    QFile r(record);
    QVERIFY(r.open(QIODevice::ReadOnly));
    const QStringList args =
        QString::fromUtf8(r.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(args, (QStringList{QStringLiteral("--subject"), name, QStringLiteral("--attach"),
                                QFileInfo(file).absoluteFilePath()}));
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
    QVERIFY(!QFile::exists(bin.filePath(QStringLiteral("pwned"))));
    qputenv("PATH", m_path);
}

void TestDesktopActions::emailWithoutAMailProgramFails()
{
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toUtf8());
    QString error;
    // The file exists, so the failure can only come from the missing program, which the error must
    // name.
    QVERIFY(!emailFile(writeFile(m_dir.filePath(QStringLiteral("a.pdf"))), &error));
    QVERIFY(error.contains(QLatin1String("xdg-email")));
    qputenv("PATH", m_path);
    // This file was never written, so the call must fail whether or not the machine has a mail
    // program.
    QVERIFY(!emailFile(m_dir.filePath(QStringLiteral("gone.pdf")), &error));
}

void TestDesktopActions::copyPathPutsTheFullPathOnTheClipboard()
{
    const QString file = writeFile(m_dir.filePath(QStringLiteral("invoice_INV-2.pdf")));
    // Handing over a relative path shows that the copied text is made absolute.
    const QString relative = QDir::current().relativeFilePath(file);
    QVERIFY(copyFilePath(relative));
    QCOMPARE(QGuiApplication::clipboard()->text(), QFileInfo(file).absoluteFilePath());
}

void TestDesktopActions::shareMenuOffersEmailThenCopy()
{
    const QList<ShareTarget> targets = shareTargets();
    QCOMPARE(targets.size(), 2);
    QCOMPARE(targets[0].label, QStringLiteral("E-mail"));
    QCOMPARE(targets[1].label, QStringLiteral("Copy file path"));
}

// The clipboard needs a GUI application object, which this macro creates.
QTEST_MAIN(TestDesktopActions)
#include "tst_desktop_actions.moc"
