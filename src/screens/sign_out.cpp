/*
 * Counts the work the server has not received, words it for the user and runs the sign-out.
 * signOutFrom() is a loop that counts anew on each pass: with nothing waiting it goes on, after a
 * plain question if one is wanted; with work waiting it lets the user stay, leave or sync, and a
 * sync leads to another pass. After the loop the order is fixed: the page's work stops, the cache
 * is cleared, the session ends, the role is emptied and the sign-in page replaces the others.
 */
#include "sign_out.h"

#include "app/navigator.h"
#include "app/page.h"
#include "core/log.h"
#include "core/roles.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/local_store_service.h"
#include "services/offline_first_sync_service.h"
#include "services/sync_manager.h"
#include "theme_colors.h"
#include "widgets/alert_dialog.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

namespace korvane {

namespace {

QString counted(int n, const char *one, const char *many)
{
    return n == 1 ? QStringLiteral("1 ") + QLatin1String(one)
                  : QString::number(n) + QLatin1Char(' ') + QLatin1String(many);
}

} // namespace

// Each service may be null and then adds nothing to the count.
WaitingWork waitingWork(const SignOutServices &services)
{
    WaitingWork work;
    if (services.sync)
        work.payments = services.sync->waitingPayments();
    if (services.queue) {
        // Queued receipts are left out because the payments figure covers them. Three queued items
        // with one receipt among them add 2.
        for (const QJsonValue &item : services.queue->getAllItems())
            if (item.toObject().value(QLatin1String("type")).toString() != QLatin1String("receipt"))
                ++work.others;
    }
    if (services.store) {
        work.others += int(services.store->getUnsyncedExpenses().value.size());
        // Creations in the journal stand for records already counted in their boxes.
        for (const JournalEntry &j : services.store->getSyncQueue().value)
            if (!j.entry.value(QLatin1String("type"))
                     .toString()
                     .startsWith(QLatin1String("create")))
                ++work.others;
    }
    return work;
}

// Meant for a total above 0, as signOutFrom() calls it. The word "other" appears only beside
// payments: one change alone gives "1 change is waiting to be sent to the server."
QString waitingWorkText(const WaitingWork &work)
{
    QStringList parts;
    if (work.payments > 0)
        parts << counted(work.payments, "payment", "payments");
    if (work.others > 0)
        parts << counted(work.others, work.payments > 0 ? "other change" : "change",
                         work.payments > 0 ? "other changes" : "changes");
    // The verb follows the sum, not the last part: 1 payment and 1 other change make 2, hence
    // "are".
    const bool one = work.total() == 1;
    return parts.join(QStringLiteral(" and ")) +
           (one ? QStringLiteral(" is") : QStringLiteral(" are")) +
           QStringLiteral(" waiting to be sent to the server.");
}

QCoro::Task<bool> signOutFrom(Page *page, ApiService &api, SignOutServices services, bool confirm,
                              std::function<void()> stopPageWork)
{
    QPointer<Page> self(page);
    // Falls back to the API's own store, so expenses and journalled changes are counted even when
    // the caller names no store.
    if (!services.store)
        services.store = &api.localStore();
    for (;;) {
        const WaitingWork work = waitingWork(services);
        if (work.total() == 0) {
            if (!confirm)
                break;
            auto *dialog =
                new AlertDialog(QStringLiteral("Confirm Logout"),
                                {QStringLiteral("Cancel"), QStringLiteral("Logout")}, page);
            dialog->setObjectName(QStringLiteral("confirmLogoutDialog"));
            dialog->addText(QStringLiteral("Are you sure you want to logout?"));
            const QString answer = co_await dialog->ask();
            // Tested before the dialog is touched: the page is its parent, so a deleted page has
            // taken the dialog with it.
            if (!self)
                co_return false;
            dialog->deleteLater();
            // Any answer but "Logout" counts as staying.
            if (answer != QLatin1String("Logout"))
                co_return false;
            break;
        }
        auto *dialog = new AlertDialog(QStringLiteral("Confirm Logout"),
                                       {QStringLiteral("Cancel"), QStringLiteral("Sync now"),
                                        QStringLiteral("Sign out and keep them")},
                                       page, std::pair{Glyph::Warning, tone::cautionLight.color()});
        dialog->setObjectName(QStringLiteral("waitingLogoutDialog"));
        dialog->addText(waitingWorkText(work));
        dialog->addText(
            QStringLiteral("Signing out keeps them on this computer; they are sent when "
                           "anyone of this school next signs in."),
            QStringLiteral("color: %1;").arg(tone::muted.css()));
        const QString answer = co_await dialog->ask();
        if (!self)
            co_return false;
        dialog->deleteLater();
        if (answer == QLatin1String("Sign out and keep them"))
            break;
        if (answer != QLatin1String("Sync now") || !services.sync)
            co_return false;
        co_await services.sync->syncNow();
        if (!self)
            co_return false;
        // Asks again with what is left; nothing left is a plain sign-out.
        confirm = false;
    }
    // Resume from the event loop: a dialog's answer resumes this inside the dialog's own signal,
    // and what follows deletes the page that owns the dialog.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return false;
    // Runs before the cache and session go, so the page's own work does not carry on into a
    // session that is ending. An empty function is skipped.
    if (stopPageWork)
        stopPageWork();
    api.clearCache();
    co_await api.auth().logout();
    // Comes before the page is tested, so the role is emptied even if the page vanished during the
    // logout.
    api.roleNotifier().setValue(std::nullopt);
    // The user is signed out by now, so the result is true; the page was needed only to reach its
    // navigator.
    if (!self)
        co_return true;
    if (Navigator *nav = self->navigator())
        nav->replaceAllNamed(QString::fromLatin1(routes::login));
    co_return true;
}

} // namespace korvane
