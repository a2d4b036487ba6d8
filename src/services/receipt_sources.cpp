/*
 * Gathers receipts from the server, the pending queue and the local store into one list; the two
 * local sources still count when the server gives nothing.
 */
#include "services/receipt_sources.h"

#include "core/json_util.h"
#include "core/log.h"
#include "core/receipts_list.h"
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
        QJsonObject student = r.value(QLatin1String("student_snapshot")).toObject();
        // A receipt without its own student snapshot is matched by student id. The register is
        // indexed once and reused for the receipts that follow.
        if (student.isEmpty()) {
            // The register is read only when a kept receipt needs a name.
            if (!studentsRead) {
                for (const QJsonObject &s : store.getStudents().value)
                    students.insert(jsonText(s.value(QLatin1String("id"))), s);
                studentsRead = true;
            }
            student = students.value(jsonText(r.value(QLatin1String("student"))));
        }
        // Receipts that yield no placeholder are left out.
        if (auto p = localReceiptPlaceholder(r, student))
            out << *p;
    }
    return out;
}

QCoro::Task<QList<QJsonObject>> loadAllReceipts(ApiService &api, SyncManager *queue)
{
    // Either object may be destroyed while the request is suspended. A lost service ends the load
    // with an empty list; a missing queue, or one that does not open, only adds no items.
    QPointer<ApiService> apiGuard(&api);
    QPointer<SyncManager> queueGuard(queue);
    // Unreachable, the receipts kept on this machine and in the queue still show.
    const QJsonArray server = orEmpty(co_await api.getMasterReceiptBook());
    if (!apiGuard)
        co_return {};
    QJsonArray items;
    if (queueGuard) {
        if (queueGuard->init())
            items = queueGuard->getAllItems();
        else
            logLine(QStringLiteral("SyncManager error (non-fatal): the queue could not be opened"));
    }
    co_return mergeReceiptsNewestFirst(server, items, locallyKeptReceipts(api.localStore()));
}

} // namespace korvane
