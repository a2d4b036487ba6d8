#pragma once

#include "core/clock.h"
#include "core/local_ids.h"
#include "net/api_result.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

namespace korvane {

class CashbookClient;
class ReceiptClient;

// The pending-sync queue: work a page could not send (receipts, slip uploads, cashbook entries)
// kept in "korvane_sync_queue.db" until the server confirms it. Receipts go in batches of 50,
// slips and cashbook entries one by one. Each item's temp id is its client reference on every
// attempt, so an attempt whose answer was lost is not counted twice by the server.
class SyncManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char *fileName = "korvane_sync_queue.db";
    static constexpr int chunkSize = 50;
    // The kind of a bank deposit kept while its first send is on its way.
    static constexpr const char *depositKind = "bank_deposit";

    SyncManager(ReceiptClient *receipts, CashbookClient *cashbook, Clock clock = {},
                QObject *parent = nullptr);
    ~SyncManager() override;

    // Opens the file once; on failure logs "SyncManager init error: ..." and the next operation
    // tries again. Yields whether the queue is open.
    bool init();
    bool isOpen() const { return m_open; }

    // A page's item {"temp_id", "data", optional "type"}; yields the new id or -1. An item
    // without a temp id takes its payload's `client_ref`, else is given one, since the server's
    // answer is matched by it. A receipt's `client_ref` in its payload is what the server
    // de-duplicates on, so a page that tried the receipt before queues the record it sent.
    qint64 queuePending(const QJsonObject &item, const QString &type = QStringLiteral("receipt"));
    qint64 addItem(const QString &type, const QJsonValue &payload, const QString &tempId);

    // Every item, oldest first: {"id", "temp_id", "type", "payload", "created_at"} and, for an
    // item the server refused, "last_error" with its message.
    QJsonArray getAllItems();
    // Deletes the items with these ids (bound parameters). False when a statement failed.
    bool removeItemsByIds(const QList<qint64> &ids);
    // Deletes every item; false when there is no queue or the statement failed.
    bool clearAllData();

    // How many items the server refused and still wait, marked, for the user.
    int refusedCount();

    // Queues a bank slip the server could not be reached for. The file is copied into the
    // queue's own folder first, so the slip still goes out if the original is moved or deleted;
    // `clientRef` is the reference its first attempt carried. Yields the new id, or -1 with
    // `error` set when the copy or the queue failed.
    qint64 queueSlip(const QString &filePath, const QString &clientRef, QString *error = nullptr);
    // The queued slips, oldest first, as getAllItems() gives them; a set-aside one carries
    // "last_error". A set-aside slip is never sent again: the user removes it.
    QJsonArray slipItems();
    // Removes a queued slip and the copy kept for it.
    bool removeSlip(qint64 id);
    // The folder that holds the copies of queued slips.
    static QString slipFolder();

    // Sends an item just kept here, on behalf of the page that kept it before its first send,
    // and yields the server's answer; the flush leaves the item alone meanwhile. The item
    // leaves the queue once the server confirmed it, or refused it (the page shows why); it
    // stays for the flush when the server could not be reached. Cashbook entries, bank deposits
    // and day closes (sent through the cashbook client's server) and slips.
    QCoro::Task<ApiResult<QJsonObject>> sendNow(qint64 id);
    // Whether the queue still holds the item.
    bool holds(qint64 id);

    struct FlushOutcome {
        bool ok = true;
        QString error;      // why the flush stopped early; empty when ok
        QJsonArray results; // {"type", "resp"} per chunk handled, in order
    };

    // Sends the queue: groups by type in first-seen order, chunks of 50. An item leaves the
    // queue only when the server confirmed it; one the server refused stays, marked with the
    // server's message. A failure to reach the server ends the flush (ok false). Only one flush
    // runs at a time: a call made while one runs waits for it and yields its outcome.
    QCoro::Task<FlushOutcome> flushPending();
    bool isFlushing() const { return m_flushing; }

    // What a flush did with one queued item, in the order it happened.
    struct FlushEvent {
        enum class What {
            Sent,        // on its way to the server
            Confirmed,   // the server has it
            Refused,     // the server turned it down; marked with `reason`
            SetAside,    // never sent (a kind not known here, a slip file gone); `reason` says why
            KeptWaiting, // no answer that settles it: it goes again at the next flush
            Removed,     // left the queue
        };
        What what;
        qint64 id = 0;
        QString reason;
    };

signals:
    void flushFinished();
    void queueChanged();
    void flushEvent(const korvane::SyncManager::FlushEvent &event);

private:
    // One flush's state shared by its steps: the outcome so far and the confirmed receipts
    // that leave the queue once the next batch is on its way.
    struct FlushRun;
    enum class Step { Go, Stop };

    QCoro::Task<FlushOutcome> runFlush();
    // Each step handles one chunk of one kind; Stop ends the flush (the run's outcome says why;
    // after "Sync stopped" this object may be gone).
    QCoro::Task<Step> flushReceiptChunk(FlushRun &run, const QList<QJsonObject> &chunk);
    QCoro::Task<Step> flushSlipChunk(FlushRun &run, const QList<QJsonObject> &chunk);
    QCoro::Task<Step> flushEntryChunk(FlushRun &run, const QString &type,
                                      const QList<QJsonObject> &chunk);
    void setAsideChunk(const QString &type, const QList<QJsonObject> &chunk);
    // Settles an item sent on its own by its answer; `waits` when the answer leaves it for the
    // next flush.
    enum class Settled { Confirmed, Waiting, Refused };
    Settled settleSent(qint64 id, const ApiResult<QJsonObject> &answer, bool waits);
    void removeConfirmed(FlushRun &run);
    void note(FlushEvent::What what, qint64 id, const QString &reason = {});
    bool markItems(const QList<qint64> &ids, const QString &message);
    // Deletes the copy of a slip, when the path is one this queue made.
    static void removeSlipCopy(const QString &path);
    bool tempIdTaken(const QString &tempId);

    ReceiptClient *m_receipts;
    CashbookClient *m_cashbook;
    Clock m_clock;
    LocalIdGenerator m_ids;
    QString m_connection;
    bool m_open = false;
    bool m_flushing = false;
    QSet<qint64> m_sendingNow; // items a page's own send has on the way
    FlushOutcome m_lastFlush;
};

} // namespace korvane
