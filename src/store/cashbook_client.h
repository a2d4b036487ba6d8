#pragma once

#include "net/api_result.h"

#include "core/currency_totals.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QList>

namespace korvane {

class ApiService;
class Clock;
class SyncManager;

// The records of one day of the cashbook.
struct CashbookDayRecords {
    // The server's receipts of the day, then the payments of that day still waiting on this
    // machine (placeholders marked `pending`, as the receipts list shows them).
    QList<QJsonObject> receipts;
    // The server's expenses dated the day, then those of that day kept on this machine until
    // the background sync sends them.
    QList<QJsonObject> expenses;
};

// Cashbook entries of the transaction page and of the pending-sync queue, the day's records of
// the cashbook page and the deletion of expenses.
class CashbookClient {
public:
    explicit CashbookClient(ApiService &api) : m_api(api) {}

    // POST "/api/cashbook/" with the record; the answer object, or the failure. The record's
    // `client_ref` is its client reference; a caller that may queue the entry after a failure
    // sets it to the queue's temp id so both attempts name the same entry.
    QCoro::Task<ApiResult<QJsonObject>> createEntry(QJsonObject record);
    // The same operation as ApiService::createBankDeposit (its `client_ref` names it).
    QCoro::Task<ApiResult<QJsonObject>> createDeposit(QJsonObject record);

    // The day's receipts (master receipt book for the day) and expenses (transactions of type
    // EXPENSE dated the day, whenever they were created). Either read failing fails the whole:
    // half a day's figures would be taken for the day. `queue` may be null.
    QCoro::Task<ApiResult<CashbookDayRecords>> loadDay(QDate day, SyncManager *queue);
    // The cash on hand per currency at the end of `day`, by the books (the day totals'
    // "cash_by_currency"); an answer without it is a failure, never a guess.
    QCoro::Task<ApiResult<QList<CurrencyTotal>>> cashOnHand(QDate day);

    // Deletes an expense. The server's confirmation, or its answer 404 (the expense is gone
    // already), removes the local copy too; a refusal keeps it and reaches the caller with the
    // server's reason; only when the server cannot be reached is the local copy removed and the
    // deletion journalled for the background sync (the value is then false).
    QCoro::Task<ApiResult<bool>> deleteExpense(QString id);

    // The clock an entry is dated by.
    Clock &clock() const;
    ApiService &api() const { return m_api; }

private:
    ApiService &m_api;
};

} // namespace korvane
