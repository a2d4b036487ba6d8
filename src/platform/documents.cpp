#include "documents.h"

#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace korvane {

namespace {

QString ensured(QString dir)
{
    if (dir.isEmpty())
        dir = QDir::homePath();
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

const QStringList kCompanions{QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};

} // namespace

QString documentsDir()
{
    QString dir = qEnvironmentVariable("KORVANE_DOCUMENTS_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return ensured(dir);
}

QString dataDir()
{
    QString dir = qEnvironmentVariable("KORVANE_DATA_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // A folder this makes is the owner's alone; one the user named keeps its own rights.
    const bool made = !dir.isEmpty() && !QFileInfo::exists(dir);
    const QString path = ensured(dir);
    if (made)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
    return path;
}

QString settleIntoDataDir(const QString &fileName, const QString &fromDir, const QString &toDir)
{
    const QString from = QDir(fromDir).filePath(fileName);
    const QString to = QDir(toDir).filePath(fileName);
    if (QDir::cleanPath(from) == QDir::cleanPath(to) || QFileInfo::exists(to) ||
        !QFileInfo::exists(from))
        return toDir;
    QDir().mkpath(toDir);
    // The main file goes last: until it has moved, the old place still reads as a whole file
    // with its log, so a move cut short loses nothing.
    QStringList moved;
    for (qsizetype i = kCompanions.size() - 1; i >= 0; --i) {
        const QString suffix = kCompanions[i];
        if (!QFileInfo::exists(from + suffix))
            continue;
        if (!QFile::rename(from + suffix, to + suffix)) {
            // Put back what moved, so the file is read whole where it was.
            for (const QString &back : std::as_const(moved))
                QFile::rename(to + back, from + back);
            qCWarning(lcPlatform).noquote()
                << QStringLiteral("⚠️ Could not move %1 into %2; it is still read from %3")
                       .arg(fileName, toDir, fromDir);
            return fromDir;
        }
        moved << suffix;
    }
    qCInfo(lcPlatform).noquote()
        << QStringLiteral("📦 Moved %1 from %2 into %3").arg(fileName, fromDir, toDir);
    return toDir;
}

bool restrictToOwner(const QString &path)
{
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace korvane
