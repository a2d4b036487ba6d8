#pragma once

#include <QCoroTask>
#include <QFrame>

class QLabel;
class QPushButton;

namespace korvane {

class OfflineFirstSyncService;

// A slim bar telling the clerk what waits to reach the server ("2 payments waiting to be
// sent", or "Sign in again to send 3 waiting payments") with "Sync now" beside it. Hidden when
// nothing waits. Emits synced() after a sync it ran, so the page can reload.
class SyncNowBar : public QFrame {
    Q_OBJECT
public:
    SyncNowBar(OfflineFirstSyncService &sync, QWidget *parent = nullptr);

    // Reads what waits afresh.
    void refresh();
    QCoro::Task<void> syncNow();

signals:
    void synced();

private:
    OfflineFirstSyncService &m_sync;
    QLabel *m_note;
    QPushButton *m_button;
    bool m_running = false;
};

} // namespace korvane
