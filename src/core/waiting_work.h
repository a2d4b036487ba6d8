#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace korvane {

// Work made on this machine that the server refused: it is not sent again as it is, and waits
// for someone to read why and clear it (after entering it again, mended, if it still matters).
struct SetAsideItem {
    enum class Source { Queue, LocalReceipt, LocalExpense };
    Source source = Source::Queue;
    QString id;     // the queue item's id, or the key of the local record
    QString kind;   // "payment", "expense", "slip", "cashbook entry" or the queue's own type
    QString what;   // what it was: "Moyo Tendai $300.00 2026-03-02", a slip's file name
    QString reason; // the server's reason, as it gave it
};

// What waits to reach the server, from the local store and the pending-sync queue together.
struct WaitingWork {
    int payments = 0; // receipts still to be sent, refused ones apart
    int others = 0;   // expenses, journalled changes, queued slips and entries still to be sent
    QList<SetAsideItem> setAside;
    QStringList unreadable; // why a source could not be read: the counts may then be short
    int total() const { return payments + others; }
    bool isEmpty() const { return total() == 0 && setAside.isEmpty() && unreadable.isEmpty(); }
};

// What the store and the queue report, as they report it.
struct WaitingSources {
    QJsonArray queueItems; // the queue's items: {"id", "type", "payload", "last_error"?}
    QList<QJsonObject> unsyncedReceipts; // the receipts box's records not marked synced
    QList<QJsonObject> unsyncedExpenses; // the expenses box's records not marked synced
    QList<QJsonObject> journal;          // the journal's entries: {"type", "id"?, "data"?}
    QStringList unreadable;              // a failed read of any of the above
};

// A record made on this machine and not yet created on the server.
bool madeOnThisMachine(const QJsonObject &record);

// The one count of what waits. A receipt in the box counts when it was made here; an unsynced
// expense counts once, with the journal's change of it; the journal's creations stand for
// records already counted in their boxes. A queue item with `last_error`, or a box record with
// `sync_error`, is set aside with that reason instead of counted as waiting.
WaitingWork countWaitingWork(const WaitingSources &sources);

// "2 payments and 1 other change are waiting to be sent to the server."; empty when nothing is.
QString waitingWorkText(const WaitingWork &work);
// "1 slip was refused by the server and set aside." / "3 items were refused ..."; empty when
// nothing was.
QString setAsideText(const WaitingWork &work);
// "Payment Moyo Tendai $300.00 2026-03-02: Student does not exist".
QString setAsideLine(const SetAsideItem &item);

} // namespace korvane
