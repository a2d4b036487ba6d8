#pragma once

#include "core/receipt_books.h"
#include "net/api_result.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QList>

namespace korvane {

class ApiService;

// The receipt books as the server cuts them, and one book's own receipts.
class ReceiptBookClient {
public:
    explicit ReceiptBookClient(ApiService &api) : m_api(api) {}

    // The fund's books of the receipts paid on or after `since` (all when invalid), without
    // their receipts.
    QCoro::Task<ApiResult<QList<ReceiptBook>>> books(Fund fund, QDate since);
    // The server's receipts of a book the server cut, in number order (a book holds at most a
    // book's worth, read at once).
    QCoro::Task<ApiResult<QList<QJsonObject>>> bookReceipts(ReceiptBook book);

private:
    ApiService &m_api;
};

} // namespace korvane
