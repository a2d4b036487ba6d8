/*
 * Reads receipts and void requests, and sends the calls that void a receipt or ask for, approve or
 * refuse a void. The four writing calls build a path and body and go through change(), which drops
 * the cached figures after a success; the reads go straight to the service. Failures come back
 * inside the ApiResult, and failureText() words them for the user.
 */
#include "areas/receipts/void_client.h"

#include "net/api_service.h"

#include <QPointer>
#include <QUrlQuery>

namespace korvane {

QCoro::Task<ApiResult<QJsonObject>> VoidClient::receipt(qint64 id)
{
    HttpRequest r;
    r.method = "GET";
    r.path = QStringLiteral("/api/receipts/%1/").arg(id);
    co_return objectResult(co_await m_api.send(std::move(r)));
}

// The arguments are taken by value because a coroutine outlives the call expression, and
// references to a caller's temporaries would dangle after the first wait.
QCoro::Task<ApiResult<QJsonObject>> VoidClient::change(QByteArray method, QString path,
                                                       QJsonObject body)
{
    // The service may be destroyed while the answer is awaited, so it is checked again before its
    // caches are cleared. A failed call leaves them alone.
    QPointer<ApiService> api(&m_api);
    ApiResult<QJsonObject> r =
        objectResult(co_await m_api.send(jsonRequest(std::move(method), std::move(path), body)));
    // A void takes the receipt out of every total.
    if (api && r.ok())
        api->clearFigureCaches();
    co_return r;
}

QCoro::Task<ApiResult<QJsonObject>> VoidClient::voidReceipt(qint64 id, QString reason)
{
    QJsonObject body{{QStringLiteral("status"), QStringLiteral("void")},
                     {QStringLiteral("reason"), reason}};
    co_return co_await change("PATCH", QStringLiteral("/api/receipts/%1/").arg(id),
                              std::move(body));
}

QCoro::Task<ApiResult<QJsonObject>> VoidClient::requestVoid(qint64 id, QString reason)
{
    QJsonObject body{{QStringLiteral("reason"), reason}};
    co_return co_await change("POST", QStringLiteral("/api/receipts/%1/void-request/").arg(id),
                              std::move(body));
}

QCoro::Task<ApiResult<QJsonArray>> VoidClient::requests(QString state)
{
    // An empty state sends no filter at all, rather than "state=" with nothing after it.
    QUrlQuery query;
    if (!state.isEmpty())
        query.addQueryItem(QStringLiteral("state"), state);
    co_return co_await m_api.readList(QStringLiteral("/api/void-requests/"), query);
}

QCoro::Task<ApiResult<QJsonObject>> VoidClient::approve(qint64 requestId, QString note)
{
    // An approval's note is optional: an empty one is left out and the body is {}. refuse() sends
    // the key even when its note is empty.
    QJsonObject body;
    if (!note.isEmpty())
        body.insert(QStringLiteral("note"), note);
    co_return co_await change(
        "POST", QStringLiteral("/api/void-requests/%1/approve/").arg(requestId), std::move(body));
}

QCoro::Task<ApiResult<QJsonObject>> VoidClient::refuse(qint64 requestId, QString note)
{
    QJsonObject body{{QStringLiteral("note"), note}};
    co_return co_await change(
        "POST", QStringLiteral("/api/void-requests/%1/refuse/").arg(requestId), std::move(body));
}

QString VoidClient::failureText(const ApiResult<QJsonObject> &result)
{
    // Tested first, so this wording replaces whatever error text an unreachable server left in the
    // result.
    if (result.unreachable)
        return QStringLiteral("The server cannot be reached, so nothing was changed: a void "
                              "needs the server. Try again when it answers.");
    return result.error;
}

} // namespace korvane
