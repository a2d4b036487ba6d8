#pragma once

#include <QString>

namespace korvane::server {

// Where the server listens and keeps its records: read from a configuration file when one is
// named (`--config FILE`), each option given on the command line overriding the file.
struct ServerConfig {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 8000;
    QString dataDir;  // empty: the user's data folder (see resolvedDataDir)
    QString database; // empty: the SQLite file in the data folder; else a postgresql:// URL
};

enum class DatabaseKind { SQLite, PostgreSQL };
DatabaseKind databaseKind(const ServerConfig &config);

// Reads the text of a configuration file into `config` over the values it already holds.
// Lines are `key = value`; blank lines and lines starting with # or ; are comments. A comment
// is a whole line: a value keeps every character after the '=' except blanks at either end.
// An unknown key, a key given twice or a bad value is refused with its line and key named.
bool parseServerConfig(const QString &text, ServerConfig *config, QString *error);
bool loadServerConfigFile(const QString &path, ServerConfig *config, QString *error);

// The checks a value gets wherever it comes from (file or command line); each answers why the
// value cannot be used, or empty.
QString hostProblem(const QString &host);
QString portProblem(const QString &text, quint16 *port);
QString dataDirProblem(const QString &dir, bool fromFile);
QString databaseProblem(const QString &database);

// The data folder to use: the configured one as an absolute path, else the user's own.
QString resolvedDataDir(const ServerConfig &config);
QString sqliteDatabasePath(const QString &dataDir);

} // namespace korvane::server
