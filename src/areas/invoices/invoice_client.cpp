/*
 * Turns a choice of invoices into query parameters and reads the matching rows or figures from the
 * server. The row reads share one builder for the parameters, so a single page, a reload of
 * several pages and the full list select by the same rules. The summary sends the date range alone
 * and converts the answer into its own type. A failed request comes back as a failed result.
 */
#include "areas/invoices/invoice_client.h"

#include "net/api_service.h"

#include <QUrlQuery>

namespace korvane {

namespace {

// An absent date adds no parameter, which leaves that end of the range open in the request.
void addDate(QUrlQuery &q, const char *key, const std::optional<QDate> &d)
{
    if (d)
        q.addQueryItem(QLatin1String(key), d->toString(Qt::ISODate));
}

// Status is compared trimmed and in upper case: " pending " becomes "PENDING,PARTIAL", while an
// empty one or "all" sends no status.
QUrlQuery choice(const InvoiceQuery &query)
{
    QUrlQuery q;
    addDate(q, "start_date", query.start);
    addDate(q, "end_date", query.end);
    const QString status = query.status.trimmed().toUpper();
    if (status == u"PENDING")
        q.addQueryItem(QStringLiteral("status"), QStringLiteral("PENDING,PARTIAL"));
    else if (!status.isEmpty() && status != u"ALL")
        q.addQueryItem(QStringLiteral("status"), status);
    // The text is encoded before it joins the query, so its own separators stay part of the
    // search: "A&B" goes out as "A%26B".
    if (const QString s = query.search.trimmed(); !s.isEmpty())
        q.addQueryItem(QStringLiteral("search"), QString::fromLatin1(QUrl::toPercentEncoding(s)));
    return q;
}

} // namespace

QCoro::Task<ApiResult<ListPage>> InvoiceClient::page(InvoiceQuery query, QString cursor, int limit)
{
    return m_api.readPage(QStringLiteral("/api/invoices/"), choice(query), limit,
                          std::move(cursor));
}

QCoro::Task<ApiResult<ListPage>> InvoiceClient::firstRows(InvoiceQuery query, int atLeast,
                                                          int limit)
{
    // The client may go with its page while this runs; the service stays for the run.
    ApiService &api = m_api;
    const QUrlQuery q = choice(query);
    const QString path = QStringLiteral("/api/invoices/");
    QString cursor;
    ApiResult<ListPage> out = co_await api.readPage(path, q, limit, cursor);
    // Whole pages are added, so the result can exceed `atLeast`: with 120 wanted and a limit of 50
    // it stops at 150 if the pages are full.
    while (out && !out->next.isEmpty() && out->rows.size() < atLeast) {
        cursor = out->next;
        const ApiResult<ListPage> more = co_await api.readPage(path, q, limit, cursor);
        // A failure on a later page becomes the whole result; the rows gathered so far are dropped
        // rather than passed off as complete.
        if (!more)
            co_return more;
        for (const QJsonValue &row : more->rows)
            out.value->rows.append(row);
        // A server that ignored the cursor would hand back the first page for ever.
        out.value->next = more->next == cursor ? QString() : more->next;
    }
    co_return out;
}

QCoro::Task<ApiResult<QJsonArray>> InvoiceClient::all(InvoiceQuery query)
{
    return m_api.readList(QStringLiteral("/api/invoices/"), choice(query));
}

QCoro::Task<ApiResult<InvoiceStatusSummary>> InvoiceClient::summary(std::optional<QDate> start,
                                                                    std::optional<QDate> end)
{
    QUrlQuery q;
    addDate(q, "start_date", start);
    addDate(q, "end_date", end);
    HttpRequest request;
    request.path = QStringLiteral("/api/reports/invoice-summary/");
    request.query = std::move(q);
    const ApiResult<QJsonObject> answer = objectResult(co_await m_api.send(std::move(request)));
    if (!answer)
        co_return ApiResult<InvoiceStatusSummary>::failure(answer.error, answer.status);
    // An answer that arrived but can't be read as a summary is also a failure, and keeps the
    // status it came with.
    const std::optional<InvoiceStatusSummary> s = invoiceSummaryFromJson(*answer);
    if (!s)
        co_return ApiResult<InvoiceStatusSummary>::failure(
            QStringLiteral("Unexpected answer from the server"), answer.status);
    co_return ApiResult<InvoiceStatusSummary>::success(*s);
}

} // namespace korvane
