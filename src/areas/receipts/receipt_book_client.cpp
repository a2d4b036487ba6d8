/*
 * Asks the server for receipt books and for the rows of one book. A failed call, or an answer that
 * can't be read as books, comes back as a failed result that callers must test before using the
 * list.
 */
#include "areas/receipts/receipt_book_client.h"

#include "net/api_service.h"

#include <QUrlQuery>

namespace korvane {

QCoro::Task<ApiResult<QList<ReceiptBook>>> ReceiptBookClient::books(Fund fund, QDate since)
{
    HttpRequest request;
    request.path = QStringLiteral("/api/reports/receipt-books/");
    request.query.addQueryItem(QStringLiteral("fund"), fundKey(fund));
    if (since.isValid())
        request.query.addQueryItem(QStringLiteral("start_date"), since.toString(Qt::ISODate));
    const ApiResult<QJsonObject> answer = objectResult(co_await m_api.send(std::move(request)));
    if (!answer)
        co_return ApiResult<QList<ReceiptBook>>::failureOf(answer);
    std::optional<QList<ReceiptBook>> books = receiptBooksFromSummary(*answer, fund, since);
    // The call itself went through here, so the failure carries a message of its own along with
    // the answer's status.
    if (!books)
        co_return ApiResult<QList<ReceiptBook>>::failure(
            QStringLiteral("Unexpected answer from the server"), answer.status);
    co_return ApiResult<QList<ReceiptBook>>::success(std::move(*books));
}

// The book is taken by value because a coroutine can outlive its caller's arguments.
QCoro::Task<ApiResult<QList<QJsonObject>>> ReceiptBookClient::bookReceipts(ReceiptBook book)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("fund"), fundKey(book.fund));
    q.addQueryItem(QStringLiteral("number_from"), QString::number(book.numberFrom));
    q.addQueryItem(QStringLiteral("number_to"), QString::number(book.numberTo));
    q.addQueryItem(QStringLiteral("order"), QStringLiteral("number"));
    if (book.since.isValid())
        q.addQueryItem(QStringLiteral("start_date"), book.since.toString(Qt::ISODate));
    // Asks for as many rows as the server counted, but at least 1 and at most a full book: 37
    // stays 37, 0 becomes 1.
    const int limit = std::clamp(book.onServer, 1, kReceiptsPerBook);
    const ApiResult<ListPage> page =
        co_await m_api.readPage(QStringLiteral("/api/receipts/"), q, limit, QString());
    if (!page)
        co_return ApiResult<QList<QJsonObject>>::failureOf(page);
    QList<QJsonObject> rows;
    rows.reserve(page->rows.size());
    for (const QJsonValue &v : page->rows)
        rows.append(v.toObject());
    co_return ApiResult<QList<QJsonObject>>::success(std::move(rows));
}

} // namespace korvane
