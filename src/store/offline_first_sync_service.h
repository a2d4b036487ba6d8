#pragma once

#include "core/waiting_work.h"
#include "net/connectivity_service.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

namespace korvane {

class ApiService;
class LocalStoreService;
class SyncManager;
struct CreatedBox;

// What the local store and the queue (when there is one) hold that the server has not
// confirmed, counted once (countWaitingWork); a failed read is named in `unreadable`.
WaitingWork readWaitingWork(LocalStoreService &store, SyncManager *queue);
// Takes a set-aside item off this machine once its reason has been read: the queue item (and a
// slip's kept copy) or the local record. Only a refused item is cleared; yields whether it was.
bool clearSetAside(const SetAsideItem &item, LocalStoreService &store, SyncManager *queue);

// Keeps the local boxes and the server in step: a full sync at start-up, on every tick of the
// periodic timer and whenever the network comes back. Records created while offline
// (`offline_created`) are created on the server with their client reference and then replaced
// in their box by the server's record; the journal's offline deletions and changes of expenses
// are sent and leave the journal once the server confirmed them. Each full sync ends by reading
// the students, banks and fee types afresh into the local store, so that the counter can take
// payments offline after any earlier sign-in, whatever pages that session opened.
class OfflineFirstSyncService : public QObject {
    Q_OBJECT
public:
    OfflineFirstSyncService(ApiService &api, LocalStoreService &store,
                            ConnectivityService &connectivity,
                            std::chrono::milliseconds interval = std::chrono::seconds(300),
                            QObject *parent = nullptr);

    // Subscribes to connectivity changes, starts the periodic timer and runs one full sync.
    QCoro::Task<void> startAutoSync();
    // One full sync at a time; a call while one runs logs and returns at once.
    QCoro::Task<void> syncAll();

    // Each box sync runs once at a time: a start while one runs returns at once.
    QCoro::Task<void> syncStudents();
    QCoro::Task<void> syncReceipts();
    QCoro::Task<void> syncExpenses();
    QCoro::Task<void> syncInvoices();
    // Sends the journal's "delete_expense" and "update_expense" entries; drops create entries
    // whose record has reached the server.
    QCoro::Task<void> syncJournal();

    // The pending-sync queue, flushed after each full sync (nothing else sends it).
    void setPendingQueue(SyncManager *queue);
    SyncManager *pendingQueue() const { return m_queue; }
    // How often to look for the server while it is away or the session waits for its tokens.
    void setProbeInterval(std::chrono::milliseconds interval);
    // "Sync now": looks for the server first when it seemed away, then runs a full sync.
    QCoro::Task<void> syncNow();

    // What waits in the local box and the queue, refused work apart.
    WaitingWork waitingWork();
    // Clears one set-aside item (clearSetAside) and tells the pages.
    bool clearSetAside(const SetAsideItem &item);
    // Payments kept in the local box or the queue that the server has not confirmed, refused
    // ones included.
    int waitingPayments();
    // What the clerk should read about what waits, empty when nothing does.
    QString waitingNote();
    // The session holds only offline tokens and no password: nothing can be sent.
    bool needsSignIn() const { return m_needsSignIn; }

    bool isSyncTimerActive() const { return m_timer && m_timer->isActive(); }
    bool isBusy() const { return m_busy; }

    // What a box sync did with one record of the receipts' or expenses' box, keyed by the
    // record's local key (its server id once it has one).
    struct BoxEvent {
        enum class What {
            Sent,         // its create (or an expense's change) is on its way
            Replaced,     // the server's record took the local copy's place
            Updated,      // an expense's change confirmed; the server's record stored
            Refused,      // kept unsynced with the server's `reason`
            KeptWaiting,  // no answer that settles it: it goes again at the next sync
            MarkedSynced, // a receipt the server already has, only marked
        };
        What what;
        QString key;
        QString reason;
    };

signals:
    void fullSyncFinished();
    void waitingChanged();
    void boxEvent(const korvane::OfflineFirstSyncService::BoxEvent &event);

private:
    enum Box { Students, Receipts, Expenses, Invoices, Journal, BoxCount };
    // Walks the box's unsynced records in order, each through its step; the steps yield false
    // once this object is gone.
    QCoro::Task<void> syncCreatedBox(bool receipts);
    QCoro::Task<bool> sendCreated(const CreatedBox &box, QJsonObject record);
    QCoro::Task<bool> sendExpenseChange(QJsonObject record);
    void markReceiptSynced(QJsonObject record);
    void note(BoxEvent::What what, const QString &key, const QString &reason = {});
    QCoro::Task<void> refreshLocalCopies();
    QCoro::Task<void> onKindsChanged(QList<ConnectionKind> kinds);
    QCoro::Task<void> onTick();
    QCoro::Task<void> probe();
    void onBackOnline();

    ApiService &m_api;
    LocalStoreService &m_store;
    ConnectivityService &m_connectivity;
    std::chrono::milliseconds m_interval;
    QTimer *m_timer = nullptr;
    QTimer *m_probeTimer = nullptr;
    std::chrono::milliseconds m_probeInterval = std::chrono::seconds(15);
    SyncManager *m_queue = nullptr;
    bool m_needsSignIn = false;
    bool m_probing = false;
    bool m_subscribed = false;
    bool m_busy = false;
    bool m_boxRunning[BoxCount] = {};
    quint64 m_returns = 0;     // changes from offline to online so far
    quint64 m_syncBegunAt = 0; // m_returns when the running sync began
    bool m_syncAgain = false;  // the server came back during the running sync
    std::optional<QList<ConnectionKind>> m_lastEvent;
};

} // namespace korvane
