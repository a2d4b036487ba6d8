#pragma once

#include "core/deposits.h"
#include "net/api_result.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace korvane {

class ApiService;

// The receipts a deposit may still take, as its detail page asks for them: the deposit's bank
// and day, and what the user narrowed them to.
struct AvailableReceiptQuery {
    QString bank;
    std::optional<QDate> date;
    QString search;
    QDate day;      // paid that day; invalid: any
    QString method; // as the server names it ("cash", "bank_transfer"); empty: any
};

// What the server found to match a deposit: the suggestion and the receipts it names, which
// the page may not have read yet.
struct ServerSuggestion {
    MatchSuggestion suggestion;
    QList<QJsonObject> receipts;
};

// The deposit detail page's reads.
class DepositClient {
public:
    explicit DepositClient(ApiService &api) : m_api(api) {}

    // `limit` receipts after `cursor` (empty for the first), newest first.
    QCoro::Task<ApiResult<ListPage>> availablePage(AvailableReceiptQuery query, QString cursor,
                                                   int limit);
    // The receipts of the bank, paid no later than `date`, that make exactly `lacking`, sought
    // on the server over every unmatched receipt it keeps; `kind` keeps it to one kind.
    QCoro::Task<ApiResult<ServerSuggestion>> suggestion(QString bank, QDate date, Money lacking,
                                                        std::optional<ReceiptKind> kind);

private:
    ApiService &m_api;
};

} // namespace korvane
