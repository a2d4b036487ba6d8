#include "statements_gallery.h"
#include "gallery_server.h"

#include "app/navigator.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "screens/account_register_screen.h"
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
using namespace korvane::gallery;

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
    const bool ok = QCoro::waitFor(api.login(QStringLiteral("bursar"), demoPassword)).ok();
    if (ok) {
        auto *page = new FinancialReportsScreen(api);
        nav.push(page);
        for (const ReportInfo &info : financialReports()) {
            page->selectReport(info.kind);
            waitUntil([page] { return !page->isLoading(); });
            nav.toast()->hide();
            save(QStringLiteral("FinancialReportsScreen-") + info.id);
        }
        // Any account's register, over the statements.
        auto *accountRegister = new AccountRegisterScreen(api);
        nav.push(accountRegister);
        waitUntil([accountRegister] { return !accountRegister->isLoading(); });
        nav.toast()->hide();
        save(QStringLiteral("AccountRegisterScreen"));
        nav.pop(false);
        // The server gone: the page says the statements need it, and shows the one it last read
        // (marked) or none.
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
