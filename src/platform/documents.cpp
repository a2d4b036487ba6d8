/*
 * Picks and creates the folder for the program's files, and narrows a file's permissions to its
 * owner.
 */
#include "documents.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace korvane {

QString documentsDir()
{
    QString dir = qEnvironmentVariable("KORVANE_DOCUMENTS_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The home folder stands in when the platform names no documents location.
    if (dir.isEmpty())
        dir = QDir::homePath();
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

bool restrictToOwner(const QString &path)
{
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace korvane
