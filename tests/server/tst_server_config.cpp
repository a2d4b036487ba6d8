// The server's configuration file: what the parser takes and refuses, and the server started
// with it (the file's values used, the command line's winning, refusals before anything opens).
#include "server_command.h"
#include "server_config.h"
#include "server_process.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane::server;
using namespace korvane::test;

class TstServerConfig : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void serverReadsTheFile();
    void commandLineOverridesTheFile();
    void serverRefusesABadFile_data();
    void serverRefusesABadFile();
};

void TstServerConfig::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("error"); // a part of the refusal; empty when taken

    const QString h = QStringLiteral("127.0.0.1");
    QTest::newRow("empty file: defaults") << "" << h << 8000 << ""
                                          << ""
                                          << "";
    QTest::newRow("comments and blank lines")
        << "# a comment\n; another\n\n   \n  # indented\nport = 9000\n"
        << h << 9000 << ""
        << ""
        << "";
    QTest::newRow("blanks around key and value, CRLF")
        << "   host   =   0.0.0.0   \r\nport=8080\r\n"
        << "0.0.0.0" << 8080 << ""
        << ""
        << "";
    QTest::newRow("every key")
        << "host = ::1\nport = 0\ndata = /srv/korvane data\ndatabase = postgresql://k@db/korvane\n"
        << "::1" << 0 << "/srv/korvane data"
        << "postgresql://k@db/korvane"
        << "";
    QTest::newRow("quoted value") << "data = \"/var/lib/k v\"\n"
                                  << h << 8000 << "/var/lib/k v"
                                  << ""
                                  << "";
    QTest::newRow("empty database: SQLite") << "database =\n"
                                            << h << 8000 << ""
                                            << ""
                                            << "";
    QTest::newRow("unknown key, named") << "port = 8000\nprot = 8001\n"
                                        << h << 8000 << ""
                                        << ""
                                        << "line 2: unknown key prot";
    QTest::newRow("section headers are not keys") << "[server]\n"
                                                  << h << 8000 << ""
                                                  << ""
                                                  << "line 1: expected key = value";
    QTest::newRow("no equals sign") << "port 8000\n"
                                    << h << 8000 << ""
                                    << ""
                                    << "expected key = value";
    QTest::newRow("bad port: text") << "port = eighty\n"
                                    << h << 8000 << ""
                                    << ""
                                    << "line 1: port: not a port number";
    QTest::newRow("bad port: too big") << "port = 65536\n"
                                       << h << 8000 << ""
                                       << ""
                                       << "port: not";
    QTest::newRow("bad port: negative") << "port = -1\n"
                                        << h << 8000 << ""
                                        << ""
                                        << "port: not";
    QTest::newRow("bad port: a comment after it is part of the value") << "port = 8000 # web\n"
                                                                       << h << 8000 << ""
                                                                       << ""
                                                                       << "port: not";
    QTest::newRow("key given twice") << "port = 1\nport = 2\n"
                                     << h << 8000 << ""
                                     << ""
                                     << "line 2: port is given twice";
    QTest::newRow("relative data folder") << "data = var/korvane\n"
                                          << h << 8000 << ""
                                          << ""
                                          << "data: must be an absolute";
    QTest::newRow("host that is no address") << "host = school.example\n"
                                             << h << 8000 << ""
                                             << ""
                                             << "host: not an IP";
    QTest::newRow("database of another kind") << "database = mysql://u:hunter2@db/k\n"
                                              << h << 8000 << ""
                                              << ""
                                              << "database: leave";
}

void TstServerConfig::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    ServerConfig config;
    QString why;
    const bool ok = parseServerConfig(text, &config, &why);
    if (!error.isEmpty()) {
        QVERIFY2(!ok, "refused");
        QVERIFY2(why.contains(error), qPrintable(why));
        // A URL may carry a password: a refusal never repeats it.
        QVERIFY2(!why.contains(QLatin1String("hunter2")), qPrintable(why));
        // Nothing of a refused file is taken.
        QCOMPARE(config.port, quint16(8000));
        QCOMPARE(config.dataDir, QString());
        return;
    }
    QVERIFY2(ok, qPrintable(why));
    QTEST(config.host, "host");
    QTEST(int(config.port), "port");
    QTEST(config.dataDir, "data");
    QTEST(config.database, "database");
}

void TstServerConfig::serverReadsTheFile()
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("from-file"));
    const QString conf = dir.filePath(QStringLiteral("korvane-server.conf"));
    QVERIFY(writeFile(
        conf,
        QStringLiteral("# test\nhost = 127.0.0.1\nport = 0\ndata = %1\n").arg(data).toUtf8()));
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(serverBinary(), {QStringLiteral("--config"), conf, QStringLiteral("--quiet")});
    QByteArray out;
    QDeadlineTimer deadline(30000);
    while (!out.contains("listening on") && !deadline.hasExpired() &&
           server.state() != QProcess::NotRunning) {
        server.waitForReadyRead(200);
        out += server.readAll();
    }
    server.terminate();
    server.waitForFinished(5000);
    QVERIFY2(out.contains("listening on http://127.0.0.1:"), out.constData());
    QVERIFY2(!out.contains("listening on http://127.0.0.1:8000"), "port 0 from the file");
    QVERIFY(QFile::exists(data + QStringLiteral("/korvane.sqlite3")));
}

void TstServerConfig::commandLineOverridesTheFile()
{
    QTemporaryDir dir;
    const QString fileData = dir.filePath(QStringLiteral("not-this-one"));
    const QString conf = dir.filePath(QStringLiteral("korvane-server.conf"));
    // ServerProcess gives --port 0 and --data itself: the file's values must lose.
    QVERIFY(writeFile(conf, QStringLiteral("port = 1\ndata = %1\n").arg(fileData).toUtf8()));
    ServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--config"), conf}), server.output().constData());
    QVERIFY(server.port() != 1);
    QVERIFY(QFile::exists(server.dataDir() + QStringLiteral("/korvane.sqlite3")));
    QVERIFY(!QFileInfo::exists(fileData));
}

void TstServerConfig::serverRefusesABadFile_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("missing file") << QByteArray() << QByteArray("cannot read");
    QTest::newRow("unknown key") << QByteArray("listen = 0.0.0.0\n")
                                 << QByteArray("line 1: unknown key listen");
    QTest::newRow("bad port") << QByteArray("port = 80a\n")
                              << QByteArray("port: not a port number");
    // Named without its password.
    QTest::newRow("PostgreSQL that does not answer")
        << QByteArray("database = postgresql://korvane:secret@127.0.0.1:1/korvane\n")
        << QByteArray("cannot open the database postgresql://korvane@127.0.0.1:1/korvane:");
}

void TstServerConfig::serverRefusesABadFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("korvane-server.conf"));
    if (!content.isEmpty())
        QVERIFY(writeFile(conf, content));
    const CommandRun run = runServerCommand(
        {QStringLiteral("--config"), conf, QStringLiteral("--port"), QStringLiteral("0"),
         QStringLiteral("--data"), dir.filePath(QStringLiteral("data"))},
        {}, 30000);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.contains(message), run.output.constData());
    QVERIFY2(!run.output.contains("secret"), run.output.constData());
}

QTEST_GUILESS_MAIN(TstServerConfig)
#include "tst_server_config.moc"
