/*
 * Takes a cash drawer through the end of the day: the clerk's count comes out short and is closed
 * on the server, the bursar sees the list of closes, and the bursar's own close is left waiting
 * with the server stopped. The pages share one ApiService and one SyncManager, and whoever signed
 * in last is the user they work for. Stopping the server has to come last, since the earlier steps
 * need its answers.
 */
#include "day_close_gallery.h"
#include "gallery_server.h"

#include "areas/cashbook/close_day_screen.h"
#include "areas/cashbook/day_closes_screen.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "store/cashbook_client.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/navigator.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

using namespace korvane;
using namespace korvane::gallery;

namespace {

// The drawer's other currencies counted as expected (a total, as the page takes them).
void countOtherCurrencies(CloseDayScreen *page)
{
    // The day is unset until it has loaded, so callers wait for the page first. A currency without
    // an input field is passed over.
    if (!page->day())
        return;
    for (const DayCash &cash : page->day()->expected)
        if (cash.currency != kHomeCurrency)
            if (auto *field =
                    page->findChild<QLineEdit *>(QStringLiteral("counted:") + cash.currency))
                field->setText(cash.expected().toPlainText());
}

} // namespace

bool korvane::renderDayClosePages(Navigator &nav, const QString &tempDir,
                                  const std::function<void(const QString &)> &save)
{
    const QString root = QDir(tempDir).filePath(QStringLiteral("dayclose"));
    DemoOffice office(root);
    if (!office.started)
        return false;
    // References into `office`, so killing `server` below stops the very process that `api` talks
    // to.
    QProcess &server = office.server;
    ApiService &api = office.api;
    ReceiptClient receipts(api);
    CashbookClient cashbook(api);
    SyncManager queue(&receipts, &cashbook);
    queue.init();
    // Empties the queue of anything an earlier run left in this folder, which could otherwise show
    // up in the pictures.
    queue.clearAllData();
    bool ok = QCoro::waitFor(api.login(QStringLiteral("clerk"), demoPassword)).ok();
    if (ok) {
        nav.toast()->hide();
        auto *page = new CloseDayScreen(api, &queue);
        nav.push(page);
        waitUntil([page] { return !page->isLoading(); });
        save(QStringLiteral("CloseDayScreen"));
        const Money expected =
            page->day() ? page->day()->expectedIn(QStringLiteral("USD")) : Money();
        // Counted note by note, five dollars short of what is expected.
        page->findChild<QCheckBox *>(QStringLiteral("byNotes:USD"))->setChecked(true);
        // Worked in cents and kept at 0 or above, so the note counts cannot go negative. With
        // 187.35 expected, the target is 18235: 9 twenties, 2 ones and 35 single cents.
        const qint64 target = std::max<qint64>(expected.cents() - 500, 0);
        page->findChild<QSpinBox *>(QStringLiteral("note:USD:20.00"))->setValue(int(target / 2000));
        page->findChild<QSpinBox *>(QStringLiteral("note:USD:1.00"))
            ->setValue(int((target % 2000) / 100));
        page->findChild<QSpinBox *>(QStringLiteral("note:USD:0.01"))->setValue(int(target % 100));
        countOtherCurrencies(page);
        save(QStringLiteral("CloseDayScreen-short"));
        page->findChild<QPushButton *>(QStringLiteral("closeDayButton"))->click();
        // The click only starts the close. The picture has to wait until the day itself reads as
        // closed.
        waitUntil([page] { return page->day() && page->day()->closed; });
        nav.toast()->hide();
        save(QStringLiteral("CloseDayScreen-closed"));
        closePage(nav);

        // A failure here does not stop the remaining pictures; it only shows in the returned
        // value.
        ok = QCoro::waitFor(api.login(QStringLiteral("bursar"), demoPassword)).ok();
        auto *list = new DayClosesScreen(api);
        nav.push(list);
        waitUntil([list] { return !list->isLoading(); });
        list->view()->selectRow(0);
        save(QStringLiteral("DayClosesScreen"));
        closePage(nav);

        // The bursar's own drawer counted while the server is gone: the close waits here.
        auto *own = new CloseDayScreen(api, &queue);
        nav.push(own);
        // The day must be loaded before the server is killed, because the expected amounts are
        // read from it afterwards.
        waitUntil([own] { return !own->isLoading(); });
        server.kill();
        // Waits for the process to end, so the click below cannot still reach it.
        server.waitForFinished(5000);
        own->findChild<QLineEdit *>(QStringLiteral("counted:USD"))->setText(QStringLiteral("0"));
        countOtherCurrencies(own);
        own->findChild<QPushButton *>(QStringLiteral("closeDayButton"))->click();
        waitUntil([own] { return own->isWaiting(); });
        nav.toast()->hide();
        save(QStringLiteral("CloseDayScreen-waiting"));
        closePage(nav);
        // Removes the close that is still waiting, so it is not left in the queue.
        queue.clearAllData();
    }
    // Still running if the first login failed, as the block above was then skipped.
    if (server.state() != QProcess::NotRunning) {
        server.kill();
        server.waitForFinished(5000);
    }
    return ok;
}
