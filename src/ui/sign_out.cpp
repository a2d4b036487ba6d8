/*
 * Signs the user out from a page without losing sight of work the server has not taken.
 * signOutFrom() loops over waitingWork() and a dialog until nothing waits or the user chooses to
 * leave it, then ends the session and shows the sign-in page. Until logout() is called, a cancel
 * or a vanished page returns false with the session untouched. The coroutine may outlive the page,
 * so the page is tested after each wait before it is used again.
 */
#include "sign_out.h"

#include "core/log.h"
#include "core/roles.h"
#include "net/api_service.h"
#include "net/auth_service.h"
#include "store/box/local_store_service.h"
#include "store/offline_first_sync_service.h"
#include "store/sync_manager.h"
#include "theme_colors.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/page.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

namespace korvane {

// An explicit queue wins over the one the sync service holds. With neither given, the queue passed
// on is null and the store is still read.
WaitingWork waitingWork(const SignOutServices &services, LocalStoreService &fallbackStore)
{
    SyncManager *queue = services.queue;
    if (!queue && services.sync)
        queue = services.sync->pendingQueue();
    return readWaitingWork(services.store ? *services.store : fallbackStore, queue);
}

QCoro::Task<bool> signOutFrom(Page *page, ApiService &api, SignOutServices services, bool confirm,
                              std::function<void()> stopPageWork)
{
    QPointer<Page> self(page);
    // `services` is this coroutine's own copy, so filling in the store does not alter the
    // caller's.
    if (!services.store)
        services.store = &api.localStore();
    // Each pass reads the waiting work again. Say two payments wait and "Sync now" sends both: the
    // next pass finds nothing, `confirm` is false by then, and the loop ends without another
    // question. If one is left, the dialog comes back with what remains.
    for (;;) {
        const WaitingWork work = waitingWork(services, api.localStore());
        if (work.isEmpty()) {
            if (!confirm)
                break;
            auto *dialog =
                new AlertDialog(QStringLiteral("Confirm Logout"),
                                {QStringLiteral("Cancel"), QStringLiteral("Logout")}, page);
            dialog->setObjectName(QStringLiteral("confirmLogoutDialog"));
            dialog->addText(QStringLiteral("Are you sure you want to logout?"));
            const QString answer = co_await dialog->ask();
            // The dialog is a child of the page and goes with it, so deleteLater() may be called
            // only while the page is alive.
            if (!self)
                co_return false;
            dialog->deleteLater();
            if (answer != QLatin1String("Logout"))
                co_return false;
            break;
        }
        // Sending again helps only what can still go; a refusal waits for someone to read it.
        const bool canSend = work.total() > 0 && services.sync;
        // Cancel and "Sign out and keep them" are offered on every pass; "Sync now" joins them
        // only when canSend holds. The answer is compared by button text below, so a changed label
        // must be changed in both places.
        QStringList buttons{QStringLiteral("Cancel")};
        if (canSend)
            buttons << QStringLiteral("Sync now");
        buttons << QStringLiteral("Sign out and keep them");
        auto *dialog = new AlertDialog(QStringLiteral("Confirm Logout"), buttons, page,
                                       std::pair{Glyph::Warning, tone::cautionLight.color()});
        dialog->setObjectName(QStringLiteral("waitingLogoutDialog"));
        if (work.total() > 0)
            dialog->addText(waitingWorkText(work));
        if (!work.setAside.isEmpty()) {
            dialog->addText(setAsideText(work));
            for (const SetAsideItem &item : work.setAside)
                dialog->addText(setAsideLine(item),
                                QStringLiteral("color: %1;").arg(tone::negative.css()));
        }
        // Work that could not be read also keeps isEmpty() from being the whole story for the
        // user, so each reason is shown beside the counts.
        for (const QString &why : work.unreadable)
            dialog->addText(QStringLiteral("What waits could not all be read: ") + why,
                            QStringLiteral("color: %1;").arg(tone::negative.css()));
        // A refusal is not sent again by itself: it waits to be read and cleared.
        dialog->addText(work.total() == 0 ? QStringLiteral("Signing out keeps them on this "
                                                           "computer, to be read and cleared.")
                        : work.setAside.isEmpty()
                            ? QStringLiteral("Signing out keeps them on this computer; they are "
                                             "sent when anyone of this school next signs in.")
                            : QStringLiteral("Signing out keeps them on this computer; what "
                                             "waits is sent when anyone of this school next "
                                             "signs in."),
                        QStringLiteral("color: %1;").arg(tone::muted.css()));
        const QString answer = co_await dialog->ask();
        if (!self)
            co_return false;
        dialog->deleteLater();
        if (answer == QLatin1String("Sign out and keep them"))
            break;
        // Cancel, or an answer that is neither of the other two buttons, leaves the user signed
        // in. Past this line canSend holds, so services.sync is not null.
        if (answer != QLatin1String("Sync now") || !canSend)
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
    // The page may go even during this short wait; nothing has been ended yet, so the answer is
    // still false.
    if (!self)
        co_return false;
    // The page's own work stops before the cache and the session go, so that it does not carry on
    // against a session being closed.
    if (stopPageWork)
        stopPageWork();
    api.clearCache();
    co_await api.auth().logout();
    // Clearing the role makes a RoleGuard that listens to this notifier decide again.
    api.roleNotifier().setValue(std::nullopt);
    // From here the user is signed out whatever became of the page, so the answer is true even
    // when there is no page left to navigate from.
    if (!self)
        co_return true;
    if (Navigator *nav = self->navigator())
        nav->replaceAllNamed(QString::fromLatin1(routes::login));
    co_return true;
}

} // namespace korvane
