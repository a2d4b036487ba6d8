#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>

#include "core/funds.h"

#include <optional>

namespace korvane {

class ApiService;
class LocalStoreService;
class SyncManager;

// Every receipt the receipt pages list, newest first: the server's master receipt book, the
// payments waiting in the pending-sync queue and those kept in the local box until the
// background sync sends them, the waiting ones marked `pending` with the number "PENDING".
// The receipts list and the receipt books read through this one function, so a payment shows
// in both or in neither. `queue` may be null.
QCoro::Task<QList<QJsonObject>> loadAllReceipts(ApiService &api, SyncManager *queue);

// The same list, saying where it stands. While the server cannot be reached the receipts this
// machine holds from earlier reads stand in for the server's (`fromLocalCopy`, read at
// `copiedAt`); with no copy, or a server that answered with an error, only what waits here is
// listed and `missing` says why the rest is not.
struct ReceiptListing {
    QList<QJsonObject> receipts;
    bool fromLocalCopy = false;
    QDateTime copiedAt;
    QString missing; // empty when the server's receipts (or a copy of them) are in the list
    // Set when the server answered one page: the cursor of the next, empty on the last.
    QString next;
    bool paged = false;
};
QCoro::Task<ReceiptListing> loadReceiptListing(ApiService &api, SyncManager *queue);

// The first `limit` receipts of the same list (of one fund's receipts when `fund` is set),
// with every waiting payment of that fund merged in; `next` reads on. A server without paging
// answers its whole list, and the local copy stands in whole: then the listing is complete.
QCoro::Task<ReceiptListing> loadReceiptListingPage(ApiService &api, SyncManager *queue,
                                                   std::optional<Fund> fund, int limit);

// "Offline copy from 03/01/2027 14:05 — receipts taken elsewhere since are not in it" for a
// listing from the copy, "Not available offline" when the copy is missing, else nothing.
QString receiptListingNote(const ReceiptListing &listing);

// The payments waiting on this computer alone (the queue's and the local box's), as the
// lists show them: marked `pending`, newest first. `queue` may be null.
QList<QJsonObject> waitingReceipts(ApiService &api, SyncManager *queue);

// The placeholders of the payments kept in the local box until the background sync sends them.
QList<QJsonObject> locallyKeptReceipts(LocalStoreService &store);

} // namespace korvane
