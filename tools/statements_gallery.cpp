#include "statements_gallery.h"

#include "app/navigator.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "screens/financial_reports_screen.h"
#include "services/api_service.h"
#include "services/connectivity_service.h"
#include "services/local_store_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace korvane;

namespace {

const QString demoPassword = QStringLiteral("gallery-Demo-1!");

void waitUntil(const std::function<bool()> &done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(20);
}

quint16 startServer(QProcess &server, const QString &dataDir)
{
    QString binary = qEnvironmentVariable("KORVANE_SERVER_BIN");
    if (binary.isEmpty())
        binary = QCoreApplication::applicationDirPath() + QStringLiteral("/../server/korvane-server");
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

} // namespace

bool korvane::renderStatementPages(Navigator &nav, const QString &tempDir,
                                   const std::function<void(const QString &)> &save)
{
    const QString root = QDir(tempDir).filePath(QStringLiteral("statements"));
    QDir().mkpath(root + QStringLiteral("/server"));
    QDir().mkpath(root + QStringLiteral("/documents"));
    QProcess server;
    const quint16 port = startServer(server, root + QStringLiteral("/server"));
    if (port == 0)
        return false;
    AppConfig config;
    config.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    MemorySecureStore secureStore;
    LocalStoreService localStore(root + QStringLiteral("/documents"), {});
    localStore.init();
    ConnectivityService connectivity(nullptr);
    ApiService api(config, secureStore, localStore, connectivity);
    const bool ok = QCoro::waitFor(api.login(QStringLiteral("bursar"), demoPassword)) ==
                    QLatin1String("Login successful");
    if (ok) {
        auto *page = new FinancialReportsScreen(api);
        nav.push(page);
        for (const ReportInfo &info : financialReports()) {
            page->selectReport(info.kind);
            waitUntil([page] { return !page->isLoading(); });
            nav.toast()->hide();
            save(QStringLiteral("FinancialReportsScreen-") + info.id);
        }
        // The server gone: the page says what it could not read and shows no figures.
        server.terminate();
        server.waitForFinished(5000);
        page->selectReport(ReportKind::FinancialPosition);
        waitUntil([page] { return !page->isLoading(); });
        nav.toast()->hide();
        save(QStringLiteral("FinancialReportsScreen-failed"));
        nav.pop(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    server.terminate();
    server.waitForFinished(5000);
    return ok;
}
