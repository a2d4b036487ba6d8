/*
 * Shows what is waiting to be sent and lets the user start the sync by hand. refresh() derives
 * text, button and visibility from m_running and the service's note, and runs at construction, on
 * waitingChanged and around each sync. The service is held by reference and must outlive the bar.
 */
#include "widgets/sync_now_bar.h"
#include "theme_colors.h"

#include "services/offline_first_sync_service.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace korvane {

namespace {

// Shades this page alone uses.
constexpr tone::Tone barLine{0xFFFED7AA};
constexpr tone::Tone noteInk{0xFF9A3412};

} // namespace

SyncNowBar::SyncNowBar(OfflineFirstSyncService &sync, QWidget *parent)
    : QFrame(parent), m_sync(sync)
{
    setObjectName(QStringLiteral("syncNowBar"));
    setStyleSheet(QStringLiteral("#syncNowBar { background: %1; border-bottom: 1px solid "
                                 "%2; }")
                      .arg(tone::cautionTint.css(), barLine.css()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 12, 6);
    m_note = plainLabel(QString(), this,
                        QStringLiteral("color: %1; font-weight: 600;").arg(noteInk.css()));
    m_note->setObjectName(QStringLiteral("syncNote"));
    row->addWidget(m_note, 1);
    m_button = new QPushButton(QStringLiteral("Sync now"), this);
    m_button->setObjectName(QStringLiteral("syncNowButton"));
    m_button->setProperty("secondary", true);
    row->addWidget(m_button);
    // The returned task is dropped: the coroutine starts at once and carries on without it.
    connect(m_button, &QPushButton::clicked, this, [this] { syncNow(); });
    connect(&m_sync, &OfflineFirstSyncService::waitingChanged, this, &SyncNowBar::refresh);
    refresh();
}

void SyncNowBar::refresh()
{
    const QString note = m_sync.waitingNote();
    m_note->setText(m_running ? QStringLiteral("Sending…") : note);
    m_button->setEnabled(!m_running);
    // A running sync keeps the bar visible even if the note becomes empty meanwhile.
    setVisible(m_running || !note.isEmpty());
}

QCoro::Task<void> SyncNowBar::syncNow()
{
    if (m_running)
        co_return;
    // The bar may be destroyed during the wait below, so no member is touched afterwards until
    // this pointer has been checked.
    QPointer<SyncNowBar> self(this);
    m_running = true;
    refresh();
    co_await m_sync.syncNow();
    if (!self)
        co_return;
    // Reset before synced() goes out, so its receivers find the bar idle again.
    m_running = false;
    refresh();
    emit synced();
}

} // namespace korvane
