#include "services/cashbook_client.h"

#include "services/api_service.h"

namespace korvane {

QCoro::Task<ApiResult<QJsonObject>> CashbookClient::createEntry(QJsonObject record)
{
    HttpRequest r;
    r.method = "POST";
    r.path = QStringLiteral("/api/cashbook/");
    r.json = record;
    const HttpResponse resp = co_await m_api.send(std::move(r));
    if (resp.ok() && resp.json.isObject())
        co_return ApiResult<QJsonObject>::success(resp.json.toObject());
    if (resp.ok())
        co_return ApiResult<QJsonObject>::failure(
            QStringLiteral("Unexpected answer from the server"), resp.status, false);
    co_return ApiResult<QJsonObject>::failure(resp);
}

} // namespace korvane
