#pragma once

#include "core/invoice_rules.h"
#include "net/api_result.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QString>

#include <optional>

namespace korvane {

class ApiService;

// What the invoice register shows: a date range on the invoice date, a status ("ALL", or one
// status; "PENDING" takes in part-paid invoices too, as the register counts them) and a search.
struct InvoiceQuery {
    std::optional<QDate> start;
    std::optional<QDate> end;
    QString status = QStringLiteral("ALL");
    QString search;
};

// The invoice register's reads: pages and the whole of a choice chosen on the server, and its
// figures summed there.
class InvoiceClient {
public:
    explicit InvoiceClient(ApiService &api) : m_api(api) {}

    // `limit` invoices of the choice after `cursor` (empty for the first), newest invoice first.
    QCoro::Task<ApiResult<ListPage>> page(InvoiceQuery query, QString cursor, int limit);
    // The first pages of the choice, read on until at least `atLeast` invoices are held (the
    // rows a reload keeps in view) or the choice ends; `next` is the cursor after them.
    QCoro::Task<ApiResult<ListPage>> firstRows(InvoiceQuery query, int atLeast, int limit);
    // Every invoice of the choice (the bulk PDF writes them all, not only those scrolled to).
    QCoro::Task<ApiResult<QJsonArray>> all(InvoiceQuery query);
    // The figures of the invoices dated in the range, whatever the status and search.
    QCoro::Task<ApiResult<InvoiceStatusSummary>> summary(std::optional<QDate> start,
                                                         std::optional<QDate> end);

private:
    ApiService &m_api;
};

} // namespace korvane
