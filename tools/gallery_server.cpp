/*
 * Starts a korvane-server process over a given data folder, learns its port from its output and
 * builds the client services that talk to it. Port 0 stands for failure all the way through:
 * startServer() returns it, the base URL carries it, and DemoOffice turns it into `started`. The
 * two helpers at the end run the event loop, or part of it, for galleries that work in
 * straight-line code.
 */
#include "gallery_server.h"

#include "ui/navigator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace korvane::gallery {

const QString demoPassword = QStringLiteral("gallery-Demo-1!");

namespace {

AppConfig configFor(quint16 port)
{
    AppConfig config;
    config.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    return config;
}

// Returns its argument so that the folders can be made inside the initialiser list, before the
// server is started on one of them.
QString preparedRoot(const QString &root)
{
    QDir().mkpath(root + QStringLiteral("/server"));
    QDir().mkpath(root + QStringLiteral("/documents"));
    return root;
}

} // namespace

// Relies on the order of the members: `server` is declared before `config`, so it is already built
// when startServer() uses it here.
DemoOffice::DemoOffice(const QString &root)
    : config(configFor(startServer(server, preparedRoot(root) + QStringLiteral("/server")))),
      localStore(root + QStringLiteral("/documents"), {}),
      api(config, secureStore, localStore, connectivity)
{
    started = config.baseUrl.port() > 0;
    localStore.init();
}

DemoOffice::~DemoOffice()
{
    // Runs before the members are destroyed; waiting lets the process end before its QProcess
    // goes.
    server.kill();
    server.waitForFinished(5000);
}

quint16 startServer(QProcess &server, const QString &dataDir)
{
    QString binary = qEnvironmentVariable("KORVANE_SERVER_BIN");
    if (binary.isEmpty())
        binary =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../server/korvane-server");
    // A path from the environment that does not exist gives 0, with no fallback to the built
    // binary.
    if (!QFile::exists(binary))
        return 0;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANE_DEMO_PASSWORD"), demoPassword);
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(binary, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                          dataDir, QStringLiteral("--quiet"), QStringLiteral("--demo")});
    if (!server.waitForStarted(10000))
        return 0;
    // Accepts any host and captures the digits after the colon, such as 40213.
    static const QRegularExpression listening(QStringLiteral("listening on http://[^\\s]*:(\\d+)"));
    QByteArray output;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && server.state() != QProcess::NotRunning) {
        server.waitForReadyRead(200);
        output += server.readAll();
        const auto m = listening.match(QString::fromUtf8(output));
        if (m.hasMatch())
            return quint16(m.captured(1).toUInt());
    }
    return 0;
}

void waitUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    // The condition is tested first, so one that already holds costs no wait. A timeout is not
    // reported.
    while (!done() && !deadline.hasExpired())
        QTest::qWait(20);
}

void closePage(Navigator &nav)
{
    nav.pop(false);
    // A deleteLater() otherwise waits for the event loop. Callers must not use the page's pointer
    // afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace korvane::gallery
