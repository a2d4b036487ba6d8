/*
 * Posts a cashbook record through the shared ApiService and hands back the answer object or
 * failure.
 */
#include "services/cashbook_client.h"

#include "services/api_service.h"

namespace korvane {

QCoro::Task<ApiResult<QJsonObject>> CashbookClient::createEntry(QJsonObject record)
{
    co_return objectResult(
        co_await m_api.send(jsonRequest("POST", QStringLiteral("/api/cashbook/"), record)));
}

} // namespace korvane
