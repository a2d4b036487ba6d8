/*
 * Lists the items the server refused and lets the user clear them one at a time. A row's button
 * starts clear(), which asks through askToClearSetAside(), then rebuilds the rows with refresh()
 * and emits cleared() if the item went. Rows and m_items share their indexes, so they are always
 * rebuilt together.
 */
#include "ui/set_aside_list.h"

#include "store/offline_first_sync_service.h"
#include "theme_colors.h"
#include "ui/alert_dialog.h"
#include "ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

// Both the parent and the service are watched, since either may be destroyed while the question is
// open. `item` is a copy for the same reason: it must outlast the wait.
QCoro::Task<bool> askToClearSetAside(QWidget *parent, OfflineFirstSyncService &sync,
                                     SetAsideItem item)
{
    QPointer<QWidget> self(parent);
    QPointer<OfflineFirstSyncService> service(&sync);
    auto *dialog = new AlertDialog(QStringLiteral("Clear Refused Item"),
                                   {QStringLiteral("Cancel"), QStringLiteral("Clear")}, parent,
                                   std::pair{Glyph::Warning, tone::negative.color()});
    dialog->setObjectName(QStringLiteral("clearSetAsideDialog"));
    dialog->addText(setAsideLine(item));
    dialog->addText(QStringLiteral("The server did not record it. Clearing takes it off this "
                                   "computer for good; enter it again, corrected, if it still "
                                   "counts."),
                    QStringLiteral("color: %1;").arg(tone::muted.css()));
    const QString answer = co_await dialog->ask();
    // The dialog is the parent's child and is deleted with it, so it must not be touched once the
    // parent is gone.
    if (!self)
        co_return false;
    dialog->deleteLater();
    if (answer != QLatin1String("Clear") || !service)
        co_return false;
    // The service has the last word: a "Clear" it could not carry out yields false.
    co_return service->clearSetAside(item);
}

SetAsideList::SetAsideList(OfflineFirstSyncService &sync, QWidget *parent)
    : QWidget(parent), m_sync(sync), m_rows(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("setAsideList"));
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    refresh();
}

void SetAsideList::refresh()
{
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The widget is hidden at once because deleteLater() would leave the old row visible over the
    // new ones until the event loop runs.
    while (QLayoutItem *row = m_rows->takeAt(0)) {
        if (QWidget *w = row->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete row;
    }
    m_items = m_sync.waitingWork().setAside;
    for (int i = 0; i < m_items.size(); ++i) {
        auto *row = new QWidget(this);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        QLabel *line = wrappedLabel(setAsideLine(m_items[i]), row,
                                    QStringLiteral("color: %1;").arg(tone::negativeStrong.css()));
        line->setObjectName(QStringLiteral("setAside:%1").arg(i));
        h->addWidget(line, 1);
        auto *button = new QPushButton(QStringLiteral("Clear"), row);
        button->setObjectName(QStringLiteral("clearSetAside:%1").arg(i));
        button->setProperty("secondary", true);
        // The captured index is good until the next refresh(), which replaces this button as well.
        // With three items, clearing 1 turns the old item 2 into row 1, with a new button that
        // captures 1.
        connect(button, &QPushButton::clicked, this, [this, i] { clear(i); });
        h->addWidget(button, 0, Qt::AlignTop);
        m_rows->addWidget(row);
    }
}

QCoro::Task<void> SetAsideList::clear(int index)
{
    // One question at a time: a second click while the dialog is open does nothing.
    if (m_asking || index < 0 || index >= m_items.size())
        co_return;
    QPointer<SetAsideList> self(this);
    m_asking = true;
    // Copied out of m_items, because a refresh() during the wait would replace the list and could
    // shift the index.
    const SetAsideItem item = m_items[index];
    const bool done = co_await askToClearSetAside(this, m_sync, item);
    if (!self)
        co_return;
    m_asking = false;
    // Runs before cleared() is emitted, so that a listener calling count() gets the number left.
    // It runs after a cancel too, in case the list changed meanwhile.
    refresh();
    if (done)
        emit cleared(setAsideLine(item));
}

} // namespace korvane
