/*
 * Merges receipts from the server, the sync queue and the local store into the lists the pages
 * show. Both loaders await the server first and read the two local sources afterwards, so what was
 * queued during the wait is included. When the server read fails, fromLocalCopy fills the same
 * array the server would have filled, and the merge runs the same way. waitingReceipts does the
 * merge without asking the server.
 */
#include "store/receipt_sources.h"

#include "core/json_util.h"
#include "core/log.h"
#include "core/receipts_list.h"
#include "core/record_dates.h"
#include "net/api_service.h"
#include "store/box/local_store_service.h"
#include "store/sync_manager.h"

#include <QHash>
#include <QJsonArray>
#include <QPointer>

namespace korvane {

QList<QJsonObject> locallyKeptReceipts(LocalStoreService &store)
{
    QList<QJsonObject> out;
    // Stays empty unless a receipt lacks a snapshot; one read of the register then serves the rest
    // of the loop. A student not found there comes out as an empty object.
    QHash<QString, QJsonObject> students;
    bool studentsRead = false;
    for (const QJsonObject &r : store.getUnsyncedReceipts().value) {
        QJsonObject student = r.value(QLatin1String("student_snapshot")).toObject();
        if (student.isEmpty()) {
            // The register is read only when a kept receipt needs a name.
            if (!studentsRead) {
                for (const QJsonObject &s : store.getStudents().value)
                    students.insert(jsonText(s.value(QLatin1String("id"))), s);
                studentsRead = true;
            }
            student = students.value(jsonText(r.value(QLatin1String("student"))));
        }
        if (auto p = localReceiptPlaceholder(r, student))
            out << *p;
    }
    return out;
}

QCoro::Task<QList<QJsonObject>> loadAllReceipts(ApiService &api, SyncManager *queue)
{
    co_return (co_await loadReceiptListing(api, queue)).receipts;
}

namespace {

// What stands in for the server's list when it cannot be reached: the receipts it gave this
// machine before.
void fromLocalCopy(ApiService &api, const ApiResult<ListPage> &read, ReceiptListing &listing,
                   QJsonArray &server)
{
    // Only an unreachable server is replaced by the copy. After an error answer `server` stays
    // empty and the reason goes into `missing`.
    if (read.unreachable) {
        QList<QJsonObject> copy;
        for (const QJsonObject &r : api.localStore().getReceipts().value) {
            // Unsynced rows are skipped because locallyKeptReceipts brings them to the same merge;
            // taking them here too would feed them in twice.
            if (r.value(QLatin1String("synced")).toBool()) {
                server.append(r);
                copy << r;
            }
        }
        listing.copiedAt = newestStamp(copy, QLatin1StringView("createdAt"));
        listing.fromLocalCopy = !server.isEmpty();
        if (server.isEmpty())
            listing.missing = QStringLiteral("Not available offline");
    } else {
        listing.missing = QStringLiteral("Could not load receipts: ") + read.error;
    }
}

QJsonArray waitingItems(SyncManager *queue)
{
    // No queue and a queue that will not open both give an empty array, so the listing still
    // appears without those items.
    if (!queue)
        return {};
    if (queue->init())
        return queue->getAllItems();
    qCWarning(lcReceipts).noquote()
        << QStringLiteral("SyncManager error (non-fatal): the queue could not be opened");
    return {};
}

ApiResult<ListPage> asPage(const ApiResult<QJsonArray> &read)
{
    // A whole list becomes a page with no cursor and `paged` false. A failure keeps its fields, of
    // which fromLocalCopy reads `unreachable` and `error`.
    if (read)
        return ApiResult<ListPage>::success(ListPage{*read, {}, false});
    ApiResult<ListPage> out;
    out.status = read.status;
    out.unreachable = read.unreachable;
    out.kind = read.kind;
    out.error = read.error;
    out.answer = read.answer;
    return out;
}

} // namespace

QCoro::Task<ReceiptListing> loadReceiptListing(ApiService &api, SyncManager *queue)
{
    // Both objects can go away during the await. Without the service an empty listing is returned;
    // a vanished queue becomes null, which waitingItems accepts.
    QPointer<ApiService> apiGuard(&api);
    QPointer<SyncManager> queueGuard(queue);
    const ApiResult<QJsonArray> read = co_await api.getMasterReceiptBook();
    if (!apiGuard)
        co_return {};
    ReceiptListing listing;
    QJsonArray server;
    if (read)
        server = *read;
    else
        fromLocalCopy(api, asPage(read), listing, server);
    listing.receipts = mergeReceiptsNewestFirst(server, waitingItems(queueGuard.data()),
                                                locallyKeptReceipts(api.localStore()));
    co_return listing;
}

QCoro::Task<ReceiptListing> loadReceiptListingPage(ApiService &api, SyncManager *queue,
                                                   std::optional<Fund> fund, int limit)
{
    QPointer<ApiService> apiGuard(&api);
    QPointer<SyncManager> queueGuard(queue);
    const ApiResult<ListPage> read = co_await api.getMasterReceiptBookPage(fund, {}, limit);
    if (!apiGuard)
        co_return {};
    ReceiptListing listing;
    QJsonArray server;
    if (read) {
        server = read->rows;
        listing.next = read->next;
        listing.paged = read->paged;
    } else {
        fromLocalCopy(api, read, listing, server);
    }
    const QList<QJsonObject> merged = mergeReceiptsNewestFirst(
        server, waitingItems(queueGuard.data()), locallyKeptReceipts(api.localStore()));
    if (!fund) {
        listing.receipts = merged;
        co_return listing;
    }
    // A paged server chose the fund's receipts itself; the waiting ones and whole lists are
    // narrowed here.
    for (const QJsonObject &r : merged) {
        // After a paged answer a server receipt passes untested, and a pending one must belong to
        // the fund. With `paged` false, as for a whole list or the local copy, every receipt is
        // tested.
        if ((listing.paged && !r.value(QLatin1String("pending")).toBool()) ||
            receiptFundShares(r).belongsTo(*fund))
            listing.receipts.append(r);
    }
    co_return listing;
}

QList<QJsonObject> waitingReceipts(ApiService &api, SyncManager *queue)
{
    return mergeReceiptsNewestFirst({}, waitingItems(queue), locallyKeptReceipts(api.localStore()));
}

QString receiptListingNote(const ReceiptListing &listing)
{
    // This and the copy note below do not compete: fromLocalCopy sets `missing` only when the copy
    // is empty or was not used.
    if (!listing.missing.isEmpty())
        return listing.missing + QStringLiteral(": only the payments waiting on this computer "
                                                "are listed");
    if (!listing.fromLocalCopy)
        return {};
    return offlineCopyText(listing.copiedAt) +
           QStringLiteral(" — receipts taken elsewhere since are not in it");
}

} // namespace korvane
