/*
 * Turns the deposit page's questions into requests and their answers into typed results. Empty
 * filters are left out of the query altogether, and failures are handed back in ApiResult for the
 * caller to show.
 */
#include "areas/banking/deposit_client.h"

#include "net/api_service.h"

#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>

namespace korvane {

// Two dates can go out together: `date` is the deposit's own day, while `day` narrows the list to
// receipts of one day.
QCoro::Task<ApiResult<ListPage>> DepositClient::availablePage(AvailableReceiptQuery query,
                                                              QString cursor, int limit)
{
    QUrlQuery q;
    if (!query.bank.isEmpty())
        q.addQueryItem(QStringLiteral("bank"), query.bank);
    if (query.date)
        q.addQueryItem(QStringLiteral("date"), query.date->toString(Qt::ISODate));
    // Encoded here because QUrlQuery takes its input as already encoded where it can: "A+B" has to
    // go as "A%2BB", or the plus may be read as a space.
    if (const QString s = query.search.trimmed(); !s.isEmpty())
        q.addQueryItem(QStringLiteral("search"), QString::fromLatin1(QUrl::toPercentEncoding(s)));
    // The server takes a range, so one day is sent as both its ends.
    if (query.day.isValid()) {
        q.addQueryItem(QStringLiteral("start_date"), query.day.toString(Qt::ISODate));
        q.addQueryItem(QStringLiteral("end_date"), query.day.toString(Qt::ISODate));
    }
    if (!query.method.isEmpty())
        q.addQueryItem(QStringLiteral("payment_method"), query.method);
    return m_api.readPage(QStringLiteral("/api/receipts/unmatched/"), q, limit, std::move(cursor));
}

QCoro::Task<ApiResult<ServerSuggestion>>
DepositClient::suggestion(QString bank, QDate date, Money lacking, std::optional<ReceiptKind> kind)
{
    HttpRequest r;
    r.path = QStringLiteral("/api/receipts/unmatched/suggestion/");
    r.query.addQueryItem(QStringLiteral("bank"), bank);
    r.query.addQueryItem(QStringLiteral("date"), date.toString(Qt::ISODate));
    r.query.addQueryItem(QStringLiteral("amount"), lacking.toPlainText());
    // An absent kind, or one that is neither cash nor bank, sends no `kind` at all.
    if (kind == ReceiptKind::Cash)
        r.query.addQueryItem(QStringLiteral("kind"), QStringLiteral("cash"));
    else if (kind == ReceiptKind::Bank)
        r.query.addQueryItem(QStringLiteral("kind"), QStringLiteral("bank"));
    const ApiResult<QJsonObject> answer = objectResult(co_await m_api.send(std::move(r)));
    if (!answer)
        co_return ApiResult<ServerSuggestion>::failureOf(answer);
    ServerSuggestion out;
    // Fills out.receipts on the side. An empty result means the request succeeded but its answer
    // could not be read, hence the bad answer with status 200.
    const std::optional<MatchSuggestion> read = readMatchSuggestion(*answer, &out.receipts);
    if (!read)
        co_return ApiResult<ServerSuggestion>::badAnswer(200);
    out.suggestion = *read;
    co_return ApiResult<ServerSuggestion>::success(std::move(out));
}

} // namespace korvane
