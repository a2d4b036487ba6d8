/*
 * Turns calls for the books' lock and the audit trail into requests through the shared ApiService,
 * holding no state beyond that reference.
 */
#include "areas/reports/books_client.h"

#include "net/api_service.h"

namespace korvane {

QCoro::Task<ApiResult<QJsonObject>> BooksClient::closedPeriods()
{
    HttpRequest request;
    request.method = "GET";
    request.path = QStringLiteral("/api/closed-periods/");
    const HttpResponse answer = co_await m_api.send(std::move(request));
    co_return objectResult(answer);
}

QCoro::Task<ApiResult<QJsonObject>> BooksClient::moveLock(QJsonValue upTo, QString reason)
{
    // A null `upTo` still goes out as "up_to": null rather than being left out.
    const QJsonObject body{{QStringLiteral("up_to"), upTo}, {QStringLiteral("reason"), reason}};
    // Built apart: GCC 12 destroys a temporary made inside a co_await expression twice.
    HttpRequest request = jsonRequest("POST", QStringLiteral("/api/closed-periods/"), body);
    const HttpResponse answer = co_await m_api.send(std::move(request));
    co_return objectResult(answer);
}

// Paging is left to readPage(); the caller passes the cursor taken from the previous page's
// `next`.
QCoro::Task<ApiResult<ListPage>> BooksClient::auditPage(QUrlQuery query, QString cursor, int limit)
{
    const QString path = QStringLiteral("/api/audit-trail/");
    co_return co_await m_api.readPage(path, std::move(query), limit, std::move(cursor));
}

} // namespace korvane
