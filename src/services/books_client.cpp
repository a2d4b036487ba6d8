/*
 * Sends requests for the period lock and the audit trail through the shared ApiService and turns
 * the answers into results. The two lock calls pass through objectResult(), while the audit list
 * takes readPage() and comes back a page at a time.
 */
#include "services/books_client.h"

#include "services/api_service.h"

namespace korvane {

QCoro::Task<ApiResult<QJsonObject>> BooksClient::closedPeriods()
{
    HttpRequest request;
    request.method = "GET";
    request.path = QStringLiteral("/api/closed-periods/");
    co_return objectResult(co_await m_api.send(std::move(request)));
}

QCoro::Task<ApiResult<QJsonObject>> BooksClient::moveLock(QJsonValue upTo, QString reason)
{
    // A null `upTo` goes out as JSON null, not as a missing key.
    const QJsonObject body{{QStringLiteral("up_to"), upTo}, {QStringLiteral("reason"), reason}};
    co_return objectResult(
        co_await m_api.send(jsonRequest("POST", QStringLiteral("/api/closed-periods/"), body)));
}

QCoro::Task<ApiResult<ListPage>> BooksClient::auditPage(QUrlQuery query, QString cursor, int limit)
{
    co_return co_await m_api.readPage(QStringLiteral("/api/audit-trail/"), std::move(query), limit,
                                      std::move(cursor));
}

} // namespace korvane
