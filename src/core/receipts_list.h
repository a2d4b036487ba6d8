#pragma once

#include "funds.h"
#include "money.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace korvane {

// The receipt shown for a queued payment (a pending-sync item of type "receipt"): id
// "pending_<item id>", number "PENDING", `pending` true, the student from the payload's
// snapshot, and the payload's amount, date, method, bank and fee split, so that it shows in
// the right fund tabs and books. An item the server refused carries its reason in
// `sync_error`. Nothing for items of other types.
std::optional<QJsonObject> pendingReceiptPlaceholder(const QJsonObject &queueItem);

// The receipt shown for a payment kept in the local box until the background sync creates it
// on the server (`offline_created`, not yet synced): number "PENDING", `pending` true, its
// own local id, and the student's name from `student` when given (the chosen student record).
// A record the server refused on a sync carries its reason in `sync_error`, kept as it is.
// Nothing for records already synced or not made on this machine.
std::optional<QJsonObject> localReceiptPlaceholder(const QJsonObject &localRecord,
                                                   const QJsonObject &student = {});

// The name on a receipt's card: when `student` is a record, its surname and given name
// (`first_name`, else `name`: receiptStudentDisplayName); else `student_name`, else `student`
// as text; "Unknown Student" when empty.
QString receiptCardStudentName(const QJsonObject &receipt);

// Server records then placeholders, newest first by `date_paid`, else `created_at`; an
// unreadable date counts as the record's integer `id` in milliseconds, else as the epoch.
// Records of equal date keep their order.
QList<QJsonObject> mergeReceiptsNewestFirst(const QJsonArray &serverRecords,
                                            const QJsonArray &queueItems,
                                            const QList<QJsonObject> &localPlaceholders = {});

// The records listed under a fund's tab (all of them without a fund).
QList<QJsonObject> receiptsForTab(const QList<QJsonObject> &records, std::optional<Fund> fund);

// What a card shows: the fund's share in a fund tab; under All the sum of the breakdown lines,
// else the receipt's amount.
Money receiptShownAmount(const QJsonObject &receipt, std::optional<Fund> fund);

} // namespace korvane
