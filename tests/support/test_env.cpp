/*
 * Gives a test its own folders under one temporary directory and points the process at them
 * through environment variables. The folders are made before the variables are set, and
 * QTemporaryDir removes them with the object.
 */
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace korvane::test {

TestEnv::TestEnv() : m_dir(std::make_unique<QTemporaryDir>())
{
    QDir(m_dir->path()).mkpath(QStringLiteral("documents"));
    QDir(m_dir->path()).mkpath(QStringLiteral("data"));
    QDir(m_dir->path()).mkpath(QStringLiteral("runtime"));
    // The XDG rules require a runtime directory that its owner alone can access.
    QFile::setPermissions(m_dir->path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    use();
}

void TestEnv::use() const
{
    qputenv("KORVANE_DOCUMENTS_DIR", documentsDir().toUtf8());
    qputenv("KORVANE_DATA_DIR", dataDir().toUtf8());
    qputenv("XDG_RUNTIME_DIR", path(QStringLiteral("runtime")).toUtf8());
}

TestEnv::~TestEnv()
{
    qunsetenv("KORVANE_DOCUMENTS_DIR");
    qunsetenv("KORVANE_DATA_DIR");
}

QString TestEnv::dataDir() const
{
    return m_dir->path() + QStringLiteral("/data");
}

QString TestEnv::documentsDir() const
{
    return m_dir->path() + QStringLiteral("/documents");
}

QString TestEnv::path(const QString &name) const
{
    return m_dir->path() + QLatin1Char('/') + name;
}

// The path in KORVANE_SERVER_BIN wins only if a file exists there; otherwise the build tree path
// is returned without checking it.
QString serverBinary()
{
    const QString fromEnv = qEnvironmentVariable("KORVANE_SERVER_BIN");
    if (!fromEnv.isEmpty() && QFile::exists(fromEnv))
        return fromEnv;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../../server/korvane-server");
}

} // namespace korvane::test
