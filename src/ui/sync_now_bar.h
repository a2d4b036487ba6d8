#pragma once

#include <QCoroTask>
#include <QFrame>

class QLabel;
class QPushButton;

namespace korvane {

class OfflineFirstSyncService;

// A slim bar telling the clerk what waits to reach the server ("2 payments waiting to be
// sent", or "Sign in again to send 3 waiting payments") with "Sync now" beside it, and what the
// server refused with "Review", which lists why and lets it be cleared. Hidden when nothing
// waits. Emits synced() after a sync it ran, so the page can reload.
class SyncNowBar : public QFrame {
    Q_OBJECT
public:
    SyncNowBar(OfflineFirstSyncService &sync, QWidget *parent = nullptr);

    // Reads what waits afresh.
    void refresh();
    QCoro::Task<void> syncNow();
    // The refused work with its reasons, each with "Clear"; the dialog is the bar's child.
    QCoro::Task<void> review();

signals:
    void synced();

private:
    OfflineFirstSyncService &m_sync;
    QLabel *m_note;
    QPushButton *m_button;
    QPushButton *m_review;
    bool m_running = false;
};

} // namespace korvane
