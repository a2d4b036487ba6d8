/*
 * Asks the file manager over the session bus to show a file, and opens the file's folder when that
 * fails, either at once for want of a bus or later when the reply is an error.
 */
#include "platform/file_manager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace korvane {

namespace {

void openFolderOf(const QString &absolute)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(absolute).absolutePath()));
}

} // namespace

void showFileInFileManager(const QString &path)
{
    // Both the URL and the fallback need a full path, and the reply handler keeps its own copy
    // because it runs after this function has returned.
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
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    // A file manager that has to start first must not hold the page.
    auto *watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, 10000), QCoreApplication::instance());
    // A call with no reply within 10000 ms finishes as an error too, so the folder still opens.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, QCoreApplication::instance(),
                     [absolute](QDBusPendingCallWatcher *w) {
                         if (w->isError())
                             openFolderOf(absolute);
                         w->deleteLater();
                     });
}

} // namespace korvane
