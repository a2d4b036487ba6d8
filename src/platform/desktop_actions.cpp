/*
 * Hands a file to the desktop: shows it in the file manager, attaches it to an e-mail or copies
 * its path. showInFolder asks over D-Bus and falls back to opening the parent folder. emailFile
 * and copyFilePath share one signature so that shareTargets can offer them in one list; they
 * report failure by returning false and filling `error` when it is not null.
 */
#include "desktop_actions.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

namespace korvane {

namespace {

void openFolderOf(const QString &absolute)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(absolute).absolutePath()));
}

} // namespace

void showInFolder(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(absolute);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems expects a list of URIs and a startup id, so the path goes as a file URL and the
    // second argument must be present.
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    // Asked without waiting: a file manager that has to start first must not freeze the page.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000), qApp);
    // No answer within 10 seconds also arrives as an error and opens the folder. The watcher
    // belongs to qApp and the path is copied, so the fallback works even after the page has
    // closed.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp,
                     [absolute](QDBusPendingCallWatcher *w) {
                         if (w->isError())
                             openFolderOf(absolute);
                         w->deleteLater();
                     });
}

std::pair<QString, QStringList> emailCommand(const QString &path)
{
    const QFileInfo info(path);
    // The arguments are passed as a list without a shell, so spaces in a file name need no
    // quoting.
    return {QStringLiteral("xdg-email"),
            {QStringLiteral("--subject"), info.fileName(), QStringLiteral("--attach"),
             info.absoluteFilePath()}};
}

bool emailFile(const QString &path, QString *error)
{
    if (!QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("the file is no longer there");
        return false;
    }
    const auto [program, arguments] = emailCommand(path);
    // Success means the program was started, not that a message was written or sent.
    if (QProcess::startDetached(program, arguments))
        return true;
    if (error)
        *error = QStringLiteral("no e-mail program could be started (%1)").arg(program);
    return false;
}

bool copyFilePath(const QString &path, QString *error)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        if (error)
            *error = QStringLiteral("no clipboard");
        return false;
    }
    // Made absolute so that the pasted path does not depend on this program's working folder.
    clipboard->setText(QFileInfo(path).absoluteFilePath());
    return true;
}

QList<ShareTarget> shareTargets()
{
    return {{QStringLiteral("E-mail"), QStringLiteral("shareEmail"), emailFile},
            {QStringLiteral("Copy file path"), QStringLiteral("shareCopyPath"), copyFilePath}};
}

} // namespace korvane
