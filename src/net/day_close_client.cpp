/*
 * Turns day-close operations into HTTP requests on the shared ApiService and reads each answer as
 * one JSON object or a list. Every method builds its request, awaits the send and maps the
 * response, so failures come back inside the ApiResult. The client keeps no state between calls.
 */
#include "net/day_close_client.h"

#include "net/api_service.h"

namespace korvane {

namespace {

// Id 7 with "reopen" gives /api/day-closes/7/reopen/.
QString closePath(qint64 id, const char *action)
{
    return QStringLiteral("/api/day-closes/%1/%2/").arg(id).arg(QLatin1String(action));
}

} // namespace

QCoro::Task<ApiResult<QJsonObject>> DayCloseClient::preview(QDate day)
{
    HttpRequest r;
    r.path = QStringLiteral("/api/day-closes/preview/");
    // A null date sends no "date" parameter at all, which leaves the choice of day to the server.
    if (day.isValid())
        r.query.addQueryItem(QStringLiteral("date"), day.toString(Qt::ISODate));
    co_return objectResult(co_await m_api.send(std::move(r)));
}

QCoro::Task<ApiResult<QJsonObject>> DayCloseClient::createClose(QJsonObject close)
{
    HttpRequest r = jsonRequest("POST", QStringLiteral("/api/day-closes/"), close);
    // The key is taken from the body itself, so a queued close sent again carries the same one. An
    // absent or empty reference adds no header.
    if (const QString ref = close.value(QLatin1String("client_ref")).toString(); !ref.isEmpty())
        r.headers.append({QByteArrayLiteral("Idempotency-Key"), ref.toUtf8()});
    co_return objectResult(co_await m_api.send(std::move(r)));
}

QCoro::Task<ApiResult<QJsonArray>> DayCloseClient::list(QDate from, QDate to, QString state)
{
    HttpRequest r;
    r.path = QStringLiteral("/api/day-closes/");
    if (from.isValid())
        r.query.addQueryItem(QStringLiteral("date_from"), from.toString(Qt::ISODate));
    if (to.isValid())
        r.query.addQueryItem(QStringLiteral("date_to"), to.toString(Qt::ISODate));
    if (!state.isEmpty())
        r.query.addQueryItem(QStringLiteral("state"), state);
    co_return listResult(co_await m_api.send(std::move(r)));
}

QCoro::Task<ApiResult<QJsonObject>> DayCloseClient::reopen(qint64 id, QString reason)
{
    const QJsonObject body{{QStringLiteral("reason"), reason}};
    co_return objectResult(co_await m_api.send(jsonRequest("POST", closePath(id, "reopen"), body)));
}

QCoro::Task<ApiResult<QJsonObject>> DayCloseClient::confirm(qint64 id)
{
    // The empty object still counts as a set body, so the request goes out as JSON.
    const QJsonObject body;
    co_return objectResult(
        co_await m_api.send(jsonRequest("POST", closePath(id, "confirm"), body)));
}

} // namespace korvane
