/*
 * Runs a real server process for the tests, gives it a PostgreSQL database when they ask for one,
 * and talks to it over blocking HTTP. ServerProcess::start() creates the database if needed,
 * launches the binary and reads the port from its output; baseUrl() is of use only after that.
 * ApiClient builds on that URL, and its calls go through send(), which adds the token kept by
 * login(). Data folder and database belong to the ServerProcess object and not to one run, so
 * stopping and starting it again continues with the same data.
 */
#include "server_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>

namespace korvane::test {

namespace {

// KEY=value lines of the cluster's state file.
QString fromState(const QString &key)
{
    const QString path = qEnvironmentVariable("KORVANE_TEST_PG_STATE");
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The '=' is part of the match, so looking for KORVANE_TEST_PG does not stop at a
        // KORVANE_TEST_PG_STATE line. The first matching line wins.
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    }
    return {};
}

QString clusterSetting(const char *key)
{
    // The environment goes before the state file; a variable set to nothing counts as not set.
    const QString fromEnv = qEnvironmentVariable(key);
    return fromEnv.isEmpty() ? fromState(QString::fromLatin1(key)) : fromEnv;
}

// The handle is returned even when opening failed, with the reason in lastError(). The connection
// stays registered under its name until removeDatabase().
QSqlDatabase connectTo(const QUrl &url, const QString &database, const QString &connection)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    db.setHostName(url.host());
    db.setPort(url.port(5432));
    db.setUserName(url.userName());
    db.setPassword(TestDatabase::password());
    db.setDatabaseName(database);
    db.open();
    return db;
}

} // namespace

bool TestDatabase::wanted()
{
    return qEnvironmentVariable("KORVANE_TEST_BACKEND") == QLatin1String("postgresql");
}

QString TestDatabase::password()
{
    return clusterSetting("KORVANE_DATABASE_PASSWORD");
}

std::shared_ptr<TestDatabase> TestDatabase::create(QString *error)
{
    // The path of this URL names the database to connect to while creating and dropping others:
    // "/postgres" becomes "postgres" after mid(1).
    const QUrl admin(clusterSetting("KORVANE_TEST_PG"));
    if (!admin.isValid() || admin.host().isEmpty()) {
        *error = QStringLiteral("no test cluster: set KORVANE_TEST_PG or KORVANE_TEST_PG_STATE "
                                "(scripts/pg-test-cluster.sh start)");
        return {};
    }
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<TestDatabase> out(new TestDatabase);
    out->m_admin = admin;
    // Letters and digits only, so the name needs no quoting.
    out->m_name =
        QStringLiteral("korvane_t_") + QUuid::createUuid().toString(QUuid::Id128).left(20);
    const QString connection = QStringLiteral("create-") + out->m_name;
    {
        // The inner block ends the life of db and q before removeDatabase() below; Qt warns about
        // a connection still in use if a handle or query on it remains.
        QSqlDatabase db = connectTo(admin, admin.path().mid(1), connection);
        QSqlQuery q(db);
        if (!db.isOpen() ||
            !q.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' "
                                   "LC_COLLATE 'C' LC_CTYPE 'C'")
                        .arg(out->m_name))) {
            *error = QStringLiteral("cannot create a test database: ") +
                     (db.isOpen() ? q.lastError().text() : db.lastError().text());
            // An empty name marks the failure: null is returned, and the destructor has nothing to
            // drop.
            out->m_name.clear();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return out->m_name.isEmpty() ? nullptr : out;
}

TestDatabase::~TestDatabase()
{
    if (m_name.isEmpty())
        return;
    const QString connection = QStringLiteral("drop-") + m_name;
    {
        QSqlDatabase db = connectTo(m_admin, m_admin.path().mid(1), connection);
        QSqlQuery q(db);
        // FORCE ends sessions still connected to the database; without it one open connection
        // would make PostgreSQL refuse the drop.
        q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    }
    QSqlDatabase::removeDatabase(connection);
}

QString TestDatabase::url() const
{
    QUrl u = m_admin;
    u.setPath(QLatin1Char('/') + m_name);
    // The URL goes on the server's command line, so the password is left out here and start()
    // passes it in the environment.
    u.setPassword({});
    return u.toString();
}

QSqlDatabase TestDatabase::open(const QString &connectionName) const
{
    return connectTo(m_admin, m_name, connectionName);
}

namespace {
QString serverBinaryPath()
{
    const QString fromEnv = qEnvironmentVariable("KORVANE_SERVER_BIN");
    // A path that names no existing file is passed over, and the binary is looked for relative to
    // the test program's own folder.
    if (!fromEnv.isEmpty() && QFile::exists(fromEnv))
        return fromEnv;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../../server/korvane-server");
}
} // namespace

QString ServerProcess::defaultDemoPassword()
{
    // Worked out on the first call and then fixed for this process, so later changes to the
    // variable have no effect here.
    static const QString password = [] {
        const char *const name = "KORVANE_TEST_DEMO_PASSWORD";
        QString value = qEnvironmentVariable(name);
        if (value.isEmpty()) {
            // Upper and lower case, a digit and a sign, whatever the password rules ask.
            value = QStringLiteral("Demo-%1-9!")
                        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
            qputenv(name, value.toUtf8());
        }
        return value;
    }();
    return password;
}

ServerProcess::ServerProcess() : m_dir(std::make_unique<QTemporaryDir>())
{
    // Lies inside the temporary folder, which is removed with this object unless shareDataDir()
    // has pointed m_dataDir elsewhere.
    m_dataDir = m_dir->path() + QStringLiteral("/data");
}

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::start(const QStringList &extraArgs, const QString &demoPassword)
{
    // Ends a previous run first, which makes start() a restart as well. Output and port are those
    // of the new run only; m_dataDir and m_database are kept.
    stop();
    m_output.clear();
    m_port = 0;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                     m_dataDir};
    if (onPostgres()) {
        if (!m_database) {
            QString error;
            m_database = TestDatabase::create(&error);
            if (!m_database) {
                // Puts the reason where output() finds it, as no server ran to print one.
                m_output = error.toUtf8();
                qWarning("%s", qPrintable(error));
                return false;
            }
        }
        args << QStringLiteral("--database") << m_database->url();
        env.insert(QStringLiteral("KORVANE_DATABASE_PASSWORD"), TestDatabase::password());
    }
    // The environment is a copy of the test's own, so an inherited password has to be removed for
    // the server to see none.
    if (demoPassword.isEmpty())
        env.remove(QStringLiteral("KORVANE_DEMO_PASSWORD"));
    else
        env.insert(QStringLiteral("KORVANE_DEMO_PASSWORD"), demoPassword);
    m_process->setProcessEnvironment(env);
    if (m_quiet)
        args << QStringLiteral("--quiet");
    args += extraArgs;
    m_process->start(serverBinaryPath(), args);
    if (!m_process->waitForStarted(10000))
        return false;
    static const QRegularExpression listening(QStringLiteral("listening on http://[^\\s]*:(\\d+)"));
    // Up to 60 seconds in slices of at most 200 ms, so that a server that died is noticed soon.
    // The match runs over all output so far, since the line may arrive in pieces. After a timeout
    // the process is still held, and stop() or the destructor ends it.
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (m_process->state() == QProcess::NotRunning) {
            m_output += m_process->readAll();
            return false;
        }
        m_process->waitForReadyRead(200);
        m_output += m_process->readAll();
        const auto m = listening.match(QString::fromUtf8(m_output));
        if (m.hasMatch()) {
            m_port = quint16(m.captured(1).toUInt());
            return true;
        }
    }
    return false;
}

void ServerProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        // A polite request first, so the server can shut down by itself; after 5 seconds it is
        // killed.
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // Takes the last output before the process object goes, so output() still works after a stop.
    m_output += m_process->readAll();
    m_process.reset();
}

QUrl ServerProcess::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QString ServerProcess::dataDir() const
{
    return m_dataDir;
}

QByteArray ServerProcess::output() const
{
    QByteArray out = m_output;
    // peek() leaves the bytes in the process, so a later readAll() still moves them to m_output,
    // once.
    if (m_process)
        out += m_process->peek(m_process->bytesAvailable());
    return out;
}

QByteArray ApiReply::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QUrl ApiClient::url(const QString &path) const
{
    QUrl u = m_base;
    // Path and query are set apart because setPath() would encode a '?' as part of the path.
    // "students/?grade=3" gives the path "/students/" and the query "grade=3".
    const qsizetype q = path.indexOf(QLatin1Char('?'));
    // Plain paths ("students/") are relative to the base URL, as the client sends them.
    const QString p = q < 0 ? path : path.left(q);
    u.setPath(p.startsWith(QLatin1Char('/')) ? p : QLatin1Char('/') + p);
    if (q >= 0)
        u.setQuery(path.mid(q + 1));
    return u;
}

QJsonObject ApiClient::login(const QString &username, const QString &password)
{
    // The old token is not sent along with the sign-in, and it comes back if the answer is
    // anything but 200.
    const QString saved = m_token;
    m_token.clear();
    const ApiReply r =
        post(QStringLiteral("/api/token/"), QJsonObject{{QStringLiteral("username"), username},
                                                        {QStringLiteral("password"), password}});
    const QJsonObject o = r.object();
    m_token = r.status == 200 ? o.value(QStringLiteral("access")).toString() : saved;
    return o;
}

ApiReply ApiClient::send(const QByteArray &method, const QString &path, const QByteArray &body,
                         const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest req(url(path));
    req.setTransferTimeout(60000);
    if (!m_token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + m_token.toLatin1());
    // Set after the token, and setRawHeader() replaces a header of the same name, so a caller can
    // override Authorization.
    for (const auto &h : headers)
        req.setRawHeader(h.first, h.second);
    QNetworkReply *reply = m_nam.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Entering the loop after finished was already emitted would wait for a signal that does not
    // come again.
    if (!reply->isFinished())
        loop.exec();
    ApiReply out;
    // Stays 0 when no HTTP answer came, for example on a refused connection or the 60 second
    // timeout.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return out;
}

namespace {
// Anything but an object or an array gives an empty body, so a null QJsonValue posts nothing.
QByteArray encode(const QJsonValue &v)
{
    if (v.isObject())
        return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    if (v.isArray())
        return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    return {};
}
const QList<QPair<QByteArray, QByteArray>> kJson{{"Content-Type", "application/json"}};
} // namespace

ApiReply ApiClient::get(const QString &path)
{
    return send("GET", path, {});
}

ApiReply ApiClient::post(const QString &path, const QJsonValue &body)
{
    return send("POST", path, encode(body), kJson);
}

ApiReply ApiClient::patch(const QString &path, const QJsonValue &body)
{
    return send("PATCH", path, encode(body), kJson);
}

ApiReply ApiClient::put(const QString &path, const QJsonValue &body)
{
    return send("PUT", path, encode(body), kJson);
}

ApiReply ApiClient::del(const QString &path)
{
    return send("DELETE", path, {});
}

ApiReply ApiClient::upload(const QString &path, const QString &fileName, const QByteArray &content,
                           const QList<QPair<QString, QString>> &fields)
{
    // Random, so that the uploaded content is very unlikely to contain it. In the body each use
    // has "--" in front, and the last one "--" behind it as well; the header names it without
    // either.
    const QByteArray boundary =
        "----korvane" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    QByteArray body;
    for (const auto &f : fields) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + f.first.toUtf8() +
                "\"\r\n\r\n" + f.second.toUtf8() + "\r\n";
    }
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
            fileName.toUtf8() + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content +
            "\r\n--" + boundary + "--\r\n";
    return send("POST", path, body,
                {{"Content-Type", "multipart/form-data; boundary=" + boundary}});
}

} // namespace korvane::test
