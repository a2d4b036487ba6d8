#pragma once

#include <QCoroTask>
#include <QJsonArray>

namespace korvane {

class ApiService;
class LocalStoreService;
class OfflineFirstSyncService;

// Local-first reads: the box answers when it holds data (and is refreshed by its box sync in
// the background while online); an empty box is filled from the server. Never fails.
class OfflineFirstApi {
public:
    OfflineFirstApi(ApiService &api, LocalStoreService &store, OfflineFirstSyncService &sync)
        : m_api(api), m_store(store), m_sync(sync)
    {}

    QCoro::Task<QJsonArray> fetchStudents();
    QCoro::Task<QJsonArray> fetchReceipts();
    QCoro::Task<QJsonArray> fetchExpenses();
    QCoro::Task<QJsonArray> fetchInvoices();

private:
    enum class Box { Students, Receipts, Expenses, Invoices };
    QCoro::Task<QJsonArray> fetch(Box box);
    QJsonArray readBox(Box box);

    ApiService &m_api;
    LocalStoreService &m_store;
    OfflineFirstSyncService &m_sync;
};

} // namespace korvane
