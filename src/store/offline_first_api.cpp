/*
 * Serves four lists of records from the local store first, turning to the server only when the box
 * asked for is empty. The public fetches pass their box to one shared coroutine, which reads the
 * store through `readBox` and then returns local data, sends a request or gives up. Failures are
 * not reported: the caller gets whatever the box holds, possibly an empty array.
 */
#include "store/offline_first_api.h"

#include "net/api_service.h"
#include "store/box/local_store_service.h"
#include "store/offline_first_sync_service.h"

namespace korvane {

QCoro::Task<QJsonArray> OfflineFirstApi::fetchStudents()
{
    return fetch(Box::Students);
}

QCoro::Task<QJsonArray> OfflineFirstApi::fetchReceipts()
{
    return fetch(Box::Receipts);
}

QCoro::Task<QJsonArray> OfflineFirstApi::fetchExpenses()
{
    return fetch(Box::Expenses);
}

QCoro::Task<QJsonArray> OfflineFirstApi::fetchInvoices()
{
    return fetch(Box::Invoices);
}

QJsonArray OfflineFirstApi::readBox(Box box)
{
    StoreRead<QList<QJsonObject>> records;
    switch (box) {
    case Box::Students:
        records = m_store.getStudents();
        break;
    case Box::Receipts:
        records = m_store.getReceipts();
        break;
    case Box::Expenses:
        records = m_store.getExpenses();
        break;
    case Box::Invoices:
        records = m_store.getInvoices();
        break;
    }
    QJsonArray out;
    for (const QJsonObject &r : records.value)
        out.append(r);
    return out;
}

QCoro::Task<QJsonArray> OfflineFirstApi::fetch(Box box)
{
    QJsonArray local = readBox(box);
    const bool online = m_api.connectivity().isOnline();
    if (!local.isEmpty()) {
        // These syncs deal with unsynced records and do not download the list: a box holding one
        // record answers with that one, and no list request is sent. A sync of the same box
        // already running makes the new call return at once.
        if (online) {
            // Runs on its own; the caller gets the local records now.
            switch (box) {
            case Box::Students:
                m_sync.syncStudents();
                break;
            case Box::Receipts:
                m_sync.syncReceipts();
                break;
            case Box::Expenses:
                m_sync.syncExpenses();
                break;
            case Box::Invoices:
                m_sync.syncInvoices();
                break;
            }
        }
        co_return local;
    }
    // Offline with an empty box gives an empty array, which looks the same as a server without
    // records.
    if (!online)
        co_return local;

    HttpRequest request;
    switch (box) {
    case Box::Students:
        request.path = QStringLiteral("/api/students/");
        break;
    case Box::Receipts:
        request.path = QStringLiteral("/api/receipts/");
        break;
    case Box::Expenses:
        request.path = QStringLiteral("/api/expenses/");
        break;
    case Box::Invoices:
        request.path = QStringLiteral("/api/invoices/");
        break;
    }
    const HttpResponse r = co_await m_api.send(std::move(request));
    // Read again instead of returning `local`: the box may have been filled while the request was
    // awaited.
    if (!r.ok() || !r.json.isArray())
        co_return readBox(box);
    QList<QJsonObject> records;
    for (const QJsonValue &v : r.json.toArray()) {
        // One element that is not an object rejects the whole answer before anything is saved, so
        // `[{...}, 5]` stores nothing.
        if (!v.isObject())
            co_return readBox(box);
        QJsonObject record = v.toObject();
        record.insert(QStringLiteral("synced"), true);
        records.append(record);
    }
    StoreResult saved;
    switch (box) {
    case Box::Students:
        saved = m_store.saveStudents(records);
        break;
    case Box::Receipts:
        saved = m_store.saveReceipts(records);
        break;
    case Box::Expenses:
        saved = m_store.saveExpenses(records);
        break;
    case Box::Invoices:
        saved = m_store.saveInvoices(records);
        break;
    }
    // Built from the list in memory, not read back from the box.
    QJsonArray out;
    for (const QJsonObject &record : records)
        out.append(record);
    co_return out;
}

} // namespace korvane
