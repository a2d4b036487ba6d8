/*
 * Starts a demo office with its own server, logs in and pictures one statements page as it
 * switches between reports, then an account register pushed over it. The statements page stays on
 * the navigator's stack throughout, so it can be used again after the server is stopped to show
 * the failed state. The result is false if the office did not start or the login failed.
 */
#include "statements_gallery.h"
#include "gallery_server.h"

#include "areas/reports/account_register_screen.h"
#include "areas/reports/financial_reports_screen.h"
#include "net/api_service.h"
#include "ui/navigator.h"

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
    DemoOffice office(QDir(tempDir).filePath(QStringLiteral("statements")));
    if (!office.started)
        return false;
    ApiService &api = office.api;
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
        office.server.terminate();
        // Waits up to five seconds for the process to exit, so the next report is requested with
        // the server gone.
        office.server.waitForFinished(5000);
        page->selectReport(ReportKind::FinancialPosition);
        waitUntil([page] { return !page->isLoading(); });
        nav.toast()->hide();
        save(QStringLiteral("FinancialReportsScreen-failed"));
        nav.pop(false);
        // Runs pending deferred deletions now, while `office` and the API service the pages refer
        // to still exist; both are destroyed on return.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return ok;
}
