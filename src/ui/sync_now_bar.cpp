/*
 * Shows the sync service's waiting note in a bar with buttons to send the work or read the
 * refusals. What is visible comes from refresh(), which combines the service's state with
 * m_running and runs at the start, on waitingChanged and around each sync or review. syncNow() and
 * review() are coroutines that may outlive the bar, so both test a QPointer after waiting.
 */
#include "ui/sync_now_bar.h"
#include "theme_colors.h"

#include "store/offline_first_sync_service.h"
#include "ui/alert_dialog.h"
#include "ui/plain_label.h"
#include "ui/set_aside_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace korvane {

namespace {} // namespace

SyncNowBar::SyncNowBar(OfflineFirstSyncService &sync, QWidget *parent)
    : QFrame(parent), m_sync(sync)
{
    setObjectName(QStringLiteral("syncNowBar"));
    setStyleSheet(QStringLiteral("#syncNowBar { background: %1; border-bottom: 1px solid "
                                 "%2; }")
                      .arg(tone::cautionTint.css(), tone::barLine.css()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 12, 6);
    m_note = plainLabel(QString(), this,
                        QStringLiteral("color: %1; font-weight: 600;").arg(tone::noteInk.css()));
    m_note->setObjectName(QStringLiteral("syncNote"));
    row->addWidget(m_note, 1);
    m_review = new QPushButton(QStringLiteral("Review"), this);
    m_review->setObjectName(QStringLiteral("reviewSetAsideButton"));
    m_review->setProperty("secondary", true);
    row->addWidget(m_review);
    connect(m_review, &QPushButton::clicked, this, [this] { review(); });
    m_button = new QPushButton(QStringLiteral("Sync now"), this);
    m_button->setObjectName(QStringLiteral("syncNowButton"));
    m_button->setProperty("secondary", true);
    row->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, [this] { syncNow(); });
    connect(&m_sync, &OfflineFirstSyncService::waitingChanged, this, &SyncNowBar::refresh);
    // Comes last because refresh() uses the label and both buttons, which have no value until they
    // are created above.
    refresh();
}

// While a sync runs, m_running overrides the service's state: the note reads "Sending…", "Sync
// now" is disabled and "Review" is hidden. The bar also stays visible if the waiting note empties
// before the sync has returned.
void SyncNowBar::refresh()
{
    const QString note = m_sync.waitingNote();
    m_note->setText(m_running ? QStringLiteral("Sending…") : note);
    m_button->setEnabled(!m_running);
    m_review->setVisible(!m_running && !m_sync.waitingWork().setAside.isEmpty());
    setVisible(m_running || !note.isEmpty());
}

QCoro::Task<void> SyncNowBar::review()
{
    QPointer<SyncNowBar> self(this);
    auto *dialog =
        new AlertDialog(QStringLiteral("Refused by the Server"), {QStringLiteral("Close")}, this,
                        std::pair{Glyph::Warning, tone::negative.color()});
    dialog->setObjectName(QStringLiteral("setAsideDialog"));
    dialog->addText(QStringLiteral("The server would not take these. Read why, enter again what "
                                   "still counts, then clear them."),
                    QStringLiteral("color: %1;").arg(tone::muted.css()));
    auto *list = new SetAsideList(m_sync, dialog);
    dialog->content()->addWidget(list);
    // Nothing left to read: the dialog has done its work.
    connect(list, &SetAsideList::cleared, dialog, [dialog, list] {
        if (list->count() == 0)
            dialog->done(0);
    });
    co_await dialog->ask();
    // If the bar is gone its child dialog is too, so neither may be touched.
    if (!self)
        co_return;
    dialog->deleteLater();
    // Items may have been cleared in the dialog, so the note and the "Review" button are worked
    // out again.
    refresh();
}

QCoro::Task<void> SyncNowBar::syncNow()
{
    // syncNow() is public as well as wired to the button, so a disabled button alone would not
    // stop a second run. A call made during a run returns at once and emits nothing.
    if (m_running)
        co_return;
    QPointer<SyncNowBar> self(this);
    m_running = true;
    refresh();
    co_await m_sync.syncNow();
    if (!self)
        co_return;
    // Lowered before refresh(), which would otherwise go on showing "Sending…". The signal comes
    // last, so a listener finds the bar already settled; it tells that the run ended, not that
    // everything was sent.
    m_running = false;
    refresh();
    emit synced();
}

} // namespace korvane
