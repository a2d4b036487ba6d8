/*
 * Builds the one list of receipts from three places: the server's receipt book, the pending-sync
 * queue and the receipts kept in the local store. loadReceiptListing() waits for the server, falls
 * back to the stored copy when the server cannot be reached, then merges in what still waits on
 * this machine. The listing also carries where its receipts came from, and receiptListingNote()
 * turns that into the sentence shown to the user.
 */
#include "services/receipt_sources.h"

#include "core/json_util.h"
#include "core/log.h"
#include "core/receipts_list.h"
#include "core/record_dates.h"
#include "services/api_service.h"
#include "services/local_store_service.h"
#include "services/sync_manager.h"

#include <QHash>
#include <QJsonArray>
#include <QPointer>

namespace korvane {

QList<QJsonObject> locallyKeptReceipts(LocalStoreService &store)
{
    QList<QJsonObject> out;
    QHash<QString, QJsonObject> students;
    bool studentsRead = false;
    for (const QJsonObject &r : store.getUnsyncedReceipts().value) {
        // A snapshot stored with the receipt wins over the register, so the register serves only
        // receipts that have none.
        QJsonObject student = r.value(QLatin1String("student_snapshot")).toObject();
        if (student.isEmpty()) {
            // The register is read only when a kept receipt needs a name.
            if (!studentsRead) {
                for (const QJsonObject &s : store.getStudents().value)
                    students.insert(jsonText(s.value(QLatin1String("id"))), s);
                studentsRead = true;
            }
            // An unknown student gives an empty object here, and localReceiptPlaceholder() decides
            // whether the receipt can still be listed.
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

QCoro::Task<ReceiptListing> loadReceiptListing(ApiService &api, SyncManager *queue)
{
    // Both objects may be destroyed while the coroutine is suspended, so they are watched from
    // before the wait and tested after it.
    QPointer<ApiService> apiGuard(&api);
    QPointer<SyncManager> queueGuard(queue);
    const ApiResult<QJsonArray> read = co_await api.getMasterReceiptBook();
    if (!apiGuard)
        co_return {};
    ReceiptListing listing;
    QJsonArray server;
    if (read) {
        server = *read;
    } else if (read.unreachable) {
        // The receipts the server gave this machine before; the waiting ones come below.
        QList<QJsonObject> copy;
        for (const QJsonObject &r : api.localStore().getReceipts().value) {
            if (r.value(QLatin1String("synced")).toBool()) {
                server.append(r);
                copy << r;
            }
        }
        // saveRecords() writes the time of saving into `createdAt`, so the newest one dates the
        // copy.
        listing.copiedAt = newestStamp(copy, QLatin1StringView("createdAt"));
        listing.fromLocalCopy = !server.isEmpty();
        if (server.isEmpty())
            listing.missing = QStringLiteral("Not available offline");
    } else {
        // The server answered with an error here, so the stored copy is not used in its place.
        listing.missing = QStringLiteral("Could not load receipts: ") + read.error;
    }
    QJsonArray items;
    if (queueGuard) {
        if (queueGuard->init())
            items = queueGuard->getAllItems();
        else
            logLine(QStringLiteral("SyncManager error (non-fatal): the queue could not be opened"));
    }
    listing.receipts =
        mergeReceiptsNewestFirst(server, items, locallyKeptReceipts(api.localStore()));
    co_return listing;
}

QString receiptListingNote(const ReceiptListing &listing)
{
    // `missing` is tested first because it means that no server receipts are listed at all.
    if (!listing.missing.isEmpty())
        return listing.missing + QStringLiteral(": only the payments waiting on this computer "
                                                "are listed");
    if (!listing.fromLocalCopy)
        return {};
    return offlineCopyText(listing.copiedAt) +
           QStringLiteral(" — receipts taken elsewhere since are not in it");
}

} // namespace korvane
