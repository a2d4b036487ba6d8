/*
 * Turns configuration text into a ServerConfig, refusing values the server could not use, and
 * derives the data folder and the kind of database from the result. loadServerConfigFile() reads
 * the file and hands its text to parseServerConfig(), which splits the lines and asks one check
 * function per key. A check answers empty text when the value will do and a reason otherwise; the
 * parser adds the line and key, the loader the path. The configuration is replaced only when the
 * whole text was accepted.
 */
#include "server_config.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>

namespace korvane::server {

DatabaseKind databaseKind(const ServerConfig &config)
{
    return config.database.isEmpty() ? DatabaseKind::SQLite : DatabaseKind::PostgreSQL;
}

// Takes a literal IPv4 or IPv6 address. No name is looked up, so a host name other than localhost
// is refused, as is empty text.
QString hostProblem(const QString &host)
{
    if (host == QLatin1String("localhost"))
        return {};
    QHostAddress address;
    if (!address.setAddress(host))
        return QStringLiteral("not an IP address (or localhost): %1").arg(host);
    return {};
}

QString portProblem(const QString &text, quint16 *port)
{
    bool ok = false;
    // Tested as a wider number before narrowing: 70000 cast to quint16 would quietly become 4464.
    // The port is written only on success.
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return QStringLiteral("not a port number from 0 to 65535: %1").arg(text);
    *port = quint16(value);
    return {};
}

QString dataDirProblem(const QString &dir, bool fromFile)
{
    if (dir.isEmpty())
        return QStringLiteral("empty");
    // A file read by a service has no meaningful working folder to be relative to.
    if (fromFile && !QDir::isAbsolutePath(dir))
        return QStringLiteral("must be an absolute path: %1").arg(dir);
    return {};
}

QString databaseProblem(const QString &database)
{
    // Only the beginning is looked at here; parsePostgresUrl() reads the rest.
    if (database.isEmpty() || database.startsWith(QLatin1String("postgresql://")) ||
        database.startsWith(QLatin1String("postgres://")))
        return {};
    // The URL may hold a password: it is not repeated in the message.
    return QStringLiteral("leave it empty for the SQLite file in the data folder, or give a "
                          "postgresql:// URL");
}

bool parseServerConfig(const QString &text, ServerConfig *config, QString *error)
{
    ServerConfig out = *config;
    QSet<QString> seen;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')))
            continue;
        const auto refuse = [&](const QString &why) {
            *error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            return false;
        };
        // The first '=' divides the line, so a database URL keeps those in its options.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            return refuse(QStringLiteral("expected key = value"));
        const QString key = line.left(eq).trimmed();
        // Trimmed before the quotes come off, so blanks inside quotes survive. The size test below
        // keeps a lone quote mark from counting as both ends.
        QString value = line.mid(eq + 1).trimmed();
        // A value may be quoted; the quotes are not part of it.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
            value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // Keys are case-sensitive: Host is an unknown key, not a second host.
        if (seen.contains(key))
            return refuse(QStringLiteral("%1 is given twice").arg(key));
        seen.insert(key);
        QString problem;
        // A refused value may already stand in the copy, but the test after this chain returns
        // before the copy is handed over.
        if (key == QLatin1String("host")) {
            problem = hostProblem(value);
            out.host = value;
        } else if (key == QLatin1String("port")) {
            problem = portProblem(value, &out.port);
        } else if (key == QLatin1String("data")) {
            problem = dataDirProblem(value, true);
            out.dataDir = value;
        } else if (key == QLatin1String("database")) {
            problem = databaseProblem(value);
            out.database = value;
        } else {
            return refuse(QStringLiteral("unknown key %1 (known: host, port, data, database)")
                              .arg(key.isEmpty() ? QStringLiteral("\"\"") : key));
        }
        if (!problem.isEmpty())
            return refuse(key + QStringLiteral(": ") + problem);
    }
    *config = out;
    return true;
}

bool loadServerConfigFile(const QString &path, ServerConfig *config, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QString why;
    if (!parseServerConfig(QString::fromUtf8(file.readAll()), config, &why)) {
        *error = path + QStringLiteral(", ") + why;
        return false;
    }
    return true;
}

// A relative folder, possible from the command line, is taken from the process's current folder.
// Nothing is created here.
QString resolvedDataDir(const ServerConfig &config)
{
    if (!config.dataDir.isEmpty())
        return QDir(config.dataDir).absolutePath();
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/korvane-server");
}

QString sqliteDatabasePath(const QString &dataDir)
{
    return dataDir + QStringLiteral("/korvane.sqlite3");
}

} // namespace korvane::server
