#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class QSqlDatabase;

namespace korvane::test {

// A PostgreSQL database of its own, made in the test cluster for one test server (or for
// several that share it) and dropped when the last holder lets it go. The cluster is named by
// KORVANE_TEST_PG (an admin URL without password) or by the state file KORVANE_TEST_PG_STATE
// that scripts/pg-test-cluster.sh writes; its password is KORVANE_DATABASE_PASSWORD.
class TestDatabase {
public:
    ~TestDatabase();
    // The tests asked for PostgreSQL: KORVANE_TEST_BACKEND=postgresql.
    static bool wanted();
    // A fresh, empty database; null with the reason in *error.
    static std::shared_ptr<TestDatabase> create(QString *error);

    QString url() const; // postgresql://user@host:port/name, without the password
    QString name() const { return m_name; }
    static QString password();
    // A connection from the test itself (QPSQL), opened; the caller removes it by name.
    QSqlDatabase open(const QString &connectionName) const;

private:
    TestDatabase() = default;
    QUrl m_admin;
    QString m_name;
};

// The real korvane-server, started on a free loopback port with its own data folder.
// The port is read back from the server's "listening on" line, so tests never race for one.
class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();

    // Starts the binary (KORVANE_SERVER_BIN, else the build tree's) with --port 0 --data DIR
    // and the extra arguments; KORVANE_DEMO_PASSWORD is set to demoPassword() unless empty.
    // When the tests run on PostgreSQL (TestDatabase::wanted()) the server also gets
    // --database with a fresh database of its own, kept across restarts of this process.
    bool start(const QStringList &extraArgs = {QStringLiteral("--demo")},
               const QString &demoPassword = defaultDemoPassword());
    void stop();
    // Started with --quiet (no line per request) unless turned off before start().
    void setQuiet(bool quiet) { m_quiet = quiet; }

    quint16 port() const { return m_port; }
    // The running server's process id (for stopping it with a signal), 0 when none runs.
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    QUrl baseUrl() const;
    QString dataDir() const;
    QByteArray output() const; // everything the server wrote so far (stdout and stderr)

    // The demo accounts' password for the servers of this run: KORVANE_TEST_DEMO_PASSWORD when
    // set, else made once and put there, so the processes this one starts share it.
    static QString defaultDemoPassword();

    // Back ends: SQLite in the data folder whatever the environment says (call before start),
    // or a PostgreSQL database shared with other servers.
    void useSqlite() { m_sqlite = true; }
    void shareDatabase(std::shared_ptr<TestDatabase> database) { m_database = std::move(database); }
    // Servers sharing a database share their data folder too (the token secret, uploads).
    void shareDataDir(const ServerProcess &other) { m_dataDir = other.m_dataDir; }
    std::shared_ptr<TestDatabase> database() const { return m_database; }
    bool onPostgres() const { return !m_sqlite && (m_database || TestDatabase::wanted()); }

private:
    std::shared_ptr<TestDatabase> m_database;
    bool m_sqlite = false;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_dataDir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    quint16 m_port = 0;
    bool m_quiet = true;
};

struct ApiReply {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    QByteArray header(const QByteArray &name) const;
};

// A blocking HTTP client for tests: one request at a time over real loopback HTTP.
class ApiClient {
public:
    explicit ApiClient(QUrl base) : m_base(std::move(base)) {}

    void setToken(const QString &token) { m_token = token; }
    // Signs in and keeps the access token; returns the token answer.
    QJsonObject login(const QString &username, const QString &password);

    ApiReply get(const QString &path);
    ApiReply post(const QString &path, const QJsonValue &body);
    ApiReply patch(const QString &path, const QJsonValue &body);
    ApiReply put(const QString &path, const QJsonValue &body);
    ApiReply del(const QString &path);
    // Raw request: any method, body and headers (for malformed input and multipart).
    ApiReply send(const QByteArray &method, const QString &path, const QByteArray &body,
                  const QList<QPair<QByteArray, QByteArray>> &headers = {});
    // multipart/form-data with one file part and optional text fields.
    ApiReply upload(const QString &path, const QString &fileName, const QByteArray &content,
                    const QList<QPair<QString, QString>> &fields = {});

    QNetworkAccessManager &network() { return m_nam; }
    QUrl url(const QString &path) const;

private:
    QUrl m_base;
    QString m_token;
    QNetworkAccessManager m_nam;
};

// The admin's school accepts ZiG beside its dollars; the settings route's status.
inline int acceptZig(ApiClient &admin)
{
    return admin
        .put(
            QStringLiteral("/api/school-settings/"),
            QJsonObject{{QStringLiteral("name"), QStringLiteral("Greenfield")},
                        {QStringLiteral("accepted_currencies"), QJsonArray{QStringLiteral("ZWG")}}})
        .status;
}

} // namespace korvane::test
