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

namespace korvane::test {

// The real korvane-server, started on a free loopback port with its own data folder.
// The port is read back from the server's "listening on" line, so tests never race for one.
class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();

    // Starts the binary (KORVANE_SERVER_BIN, else the build tree's) with --port 0 --data DIR
    // and the extra arguments; KORVANE_DEMO_PASSWORD is set to demoPassword() unless empty.
    bool start(const QStringList &extraArgs = {QStringLiteral("--demo")},
               const QString &demoPassword = defaultDemoPassword());
    void stop();
    // Started with --quiet (no line per request) unless turned off before start().
    void setQuiet(bool quiet) { m_quiet = quiet; }

    quint16 port() const { return m_port; }
    QUrl baseUrl() const;
    QString dataDir() const;
    QByteArray output() const; // everything the server wrote so far (stdout and stderr)

    static QString defaultDemoPassword() { return QStringLiteral("demo-Passw0rd!"); }

private:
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

} // namespace korvane::test
