/*
 * Fills a popup menu from shareTargets() and reports the outcome of the chosen one as a toast on
 * the page. The menu deletes itself when it closes, so the returned pointer is good only until
 * then.
 */
#include "share_menu.h"

#include "platform/desktop_actions.h"
#include "ui/page.h"

#include <QMenu>
#include <QPointer>

namespace korvane {

QMenu *popShareMenu(Page *page, const QString &path, const QPoint &at, const QString &errorPrefix)
{
    auto *menu = new QMenu(page);
    menu->setObjectName(QStringLiteral("shareMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<Page> target(page);
    for (const ShareTarget &t : shareTargets()) {
        QAction *action = menu->addAction(t.label);
        action->setObjectName(t.objectName);
        const bool copies = t.objectName == QLatin1String("shareCopyPath");
        // The action runs after popShareMenu() has returned, so path and prefix are captured by
        // value.
        QObject::connect(action, &QAction::triggered, page, [target, t, path, errorPrefix, copies] {
            QString error;
            const bool ok = t.run(path, &error);
            // The page is tested after the run, just before the toast needs it. Success is
            // announced only for copying the path; the other targets stay silent unless they fail.
            if (!target)
                return;
            if (!ok)
                target->showToast(errorPrefix + error, ToastKind::Error);
            else if (copies)
                target->showToast(QStringLiteral("File path copied"), ToastKind::Success);
        });
    }
    menu->popup(at);
    return menu;
}

} // namespace korvane
