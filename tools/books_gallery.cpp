/*
 * Pictures the closed periods page for two roles and the audit trail between them, using one demo
 * server and one client. The bursar closes the books twice first, so the pages have locks to show.
 * The second login then switches the client to the administrator, so the bursar's pages must be
 * finished before it.
 */
#include "books_gallery.h"
#include "gallery_server.h"

#include "areas/reports/audit_trail_screen.h"
#include "areas/reports/books_client.h"
#include "areas/reports/closed_periods_screen.h"
#include "net/api_service.h"
#include "ui/navigator.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::gallery;

// Returns false when the server does not start or either login fails.
bool korvane::renderBooksPages(Navigator &nav, const QString &tempDir,
                               const std::function<void(const QString &)> &save)
{
    DemoOffice office(QDir(tempDir).filePath(QStringLiteral("books")));
    if (!office.started)
        return false;
    ApiService &api = office.api;
    BooksClient books(api);
    if (!QCoro::waitFor(api.login(QStringLiteral("bursar"), demoPassword)).ok())
        return false;
    const QDate today = QDate::currentDate();
    // The lock moves forward in two steps, first to 40 days ago and then to 10 days ago.
    QCoro::waitFor(books.moveLock(today.addDays(-40).toString(Qt::ISODate),
                                  QStringLiteral("November statements reported")));
    QCoro::waitFor(books.moveLock(today.addDays(-10).toString(Qt::ISODate),
                                  QStringLiteral("December statements reported")));
    nav.toast()->hide();

    auto *closed = new ClosedPeriodsScreen(api);
    nav.push(closed);
    waitUntil([closed] { return !closed->answer().isEmpty(); });
    // The field is found by its object name. Renaming it in the screen makes findChild return null
    // here.
    closed->findChild<QLineEdit *>(QStringLiteral("closeReason"))
        ->setText(QStringLiteral("January statements reported"));
    QTest::qWait(200);
    save(QStringLiteral("ClosedPeriodsScreen-bursar"));
    closePage(nav);

    auto *trail = new AuditTrailScreen(api);
    nav.push(trail);
    waitUntil([trail] { return trail->model().rowCount() > 0; });
    auto *list = trail->findChild<QListView *>(QStringLiteral("auditList"));
    // Row 0 exists because the wait above ends once the model has rows.
    list->setCurrentIndex(trail->model().index(0));
    QTest::qWait(200);
    save(QStringLiteral("AuditTrailScreen"));
    closePage(nav);

    if (!QCoro::waitFor(api.login(QStringLiteral("admin"), demoPassword)).ok())
        return false;
    // The role is set before the page is built, so the page starts out with the administrator's
    // role.
    api.roleNotifier().setValue(QStringLiteral("admin"));
    auto *asAdmin = new ClosedPeriodsScreen(api);
    nav.push(asAdmin);
    waitUntil([asAdmin] { return !asAdmin->answer().isEmpty(); });
    asAdmin->findChild<QLineEdit *>(QStringLiteral("reopenReason"))
        ->setText(QStringLiteral("Correction of a December receipt"));
    QTest::qWait(200);
    save(QStringLiteral("ClosedPeriodsScreen-admin"));
    closePage(nav);
    return true;
}
