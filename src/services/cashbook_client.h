#pragma once

#include "services/api_result.h"

#include <QCoroTask>
#include <QJsonObject>

namespace korvane {

class ApiService;

// Cashbook entries of the transaction page and of the pending-sync queue.
class CashbookClient {
public:
    explicit CashbookClient(ApiService &api) : m_api(api) {}

    // POST "/api/cashbook/" with the record; the answer object, or the failure. The record's
    // `client_ref` is its client reference; a caller that may queue the entry after a failure
    // sets it to the queue's temp id so both attempts name the same entry.
    QCoro::Task<ApiResult<QJsonObject>> createEntry(QJsonObject record);

private:
    ApiService &m_api;
};

} // namespace korvane
