/*
 * Reads and changes cashbook records on the server and reconciles them with what this machine
 * holds. Loading a day fetches receipts and expenses from the server, then adds local records
 * whose `client_ref` the server's lists do not already contain. Deleting an expense also updates
 * the local store and clears the expense caches, and puts the deletion in the sync queue when the
 * server cannot be reached. The methods are coroutines, so objects they use may be gone after a
 * wait.
 */
#include "store/cashbook_client.h"

#include "core/cashbook.h"
#include "core/json_util.h"
#include "core/receipts_list.h"
#include "net/api_service.h"
#include "store/box/local_store_service.h"
#include "store/receipt_sources.h"
#include "store/sync_manager.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

namespace korvane {

namespace {

// A list answer, bare or under "results"; nothing for any other answer.
std::optional<QJsonArray> listOf(const HttpResponse &r)
{
    // An empty list is a valid answer, a day without records, and stays distinct from nothing,
    // which callers turn into a failure.
    if (!r.ok())
        return std::nullopt;
    if (r.json.isArray())
        return r.json.toArray();
    if (r.json.isObject() && r.json.toObject().value(QLatin1String("results")).isArray())
        return r.json.toObject().value(QLatin1String("results")).toArray();
    return std::nullopt;
}

ApiResult<CashbookDayRecords> readFailure(const HttpResponse &r)
{
    // Reached when no list was found, which includes a successful status with a body of the wrong
    // shape. That case needs its own message, since the response itself reports no error.
    if (r.ok())
        return ApiResult<CashbookDayRecords>::failure(
            QStringLiteral("Unexpected answer from the server"), r.status, false);
    return ApiResult<CashbookDayRecords>::failure(r);
}

} // namespace

// Only sends: nothing is stored or queued here when the request fails.
QCoro::Task<ApiResult<QJsonObject>> CashbookClient::createEntry(QJsonObject record)
{
    co_return objectResult(
        co_await m_api.send(jsonRequest("POST", QStringLiteral("/api/cashbook/"), record)));
}

QCoro::Task<ApiResult<QJsonObject>> CashbookClient::createDeposit(QJsonObject record)
{
    co_return co_await m_api.createBankDeposit(std::move(record));
}

QCoro::Task<ApiResult<QList<CurrencyTotal>>> CashbookClient::cashOnHand(QDate day)
{
    using Result = ApiResult<QList<CurrencyTotal>>;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("date"), day.toString(Qt::ISODate));
    const HttpResponse r =
        co_await m_api.send(getQueryRequest(QStringLiteral("/api/cashbook/day-totals/"), query));
    if (!r.ok())
        co_return Result::failure(r);
    const auto totals =
        currencyTotalsFromJson(r.json.toObject().value(QLatin1String("cash_by_currency")));
    // Totals that cannot be read are a failure, not an empty list, which would look like a day
    // without cash.
    if (!totals)
        co_return Result::failure(QStringLiteral("Unexpected answer from the server"), r.status,
                                  false);
    co_return Result::success(*totals);
}

// The two server reads run one after the other, and if either fails the whole day fails. Local
// records are added only once both lists are in, so a result never holds local records alone
// because the server was out of reach.
QCoro::Task<ApiResult<CashbookDayRecords>> CashbookClient::loadDay(QDate day, SyncManager *queue)
{
    using Result = ApiResult<CashbookDayRecords>;
    // The queue may be destroyed while the requests are awaited; the guard then turns null and the
    // day is built without its items.
    QPointer<SyncManager> queueGuard(queue);
    const QString dayText = day.toString(Qt::ISODate);

    QUrlQuery receiptQuery;
    // Both ends of the range are the same date, which asks for that single day.
    receiptQuery.addQueryItem(QStringLiteral("start_date"), dayText);
    receiptQuery.addQueryItem(QStringLiteral("end_date"), dayText);
    const HttpResponse receipts = co_await m_api.send(
        getQueryRequest(QStringLiteral("/api/reports/master-receipt-book/"), receiptQuery));
    const auto receiptList = listOf(receipts);
    if (!receiptList)
        co_return readFailure(receipts);

    QUrlQuery expenseQuery;
    expenseQuery.addQueryItem(QStringLiteral("transaction_type"), QStringLiteral("EXPENSE"));
    expenseQuery.addQueryItem(QStringLiteral("date__gte"), dayText);
    expenseQuery.addQueryItem(QStringLiteral("date__lte"), dayText);
    HttpRequest expenseRequest =
        getQueryRequest(QStringLiteral("/api/cashbook/transactions/"), expenseQuery);
    // Asks caches on the way not to answer with a stored list without checking it with the server.
    expenseRequest.headers.append(
        {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")});
    const HttpResponse expenses = co_await m_api.send(std::move(expenseRequest));
    const auto expenseList = listOf(expenses);
    if (!expenseList)
        co_return readFailure(expenses);

    CashbookDayRecords out;
    QJsonArray queueItems;
    if (queueGuard && queueGuard->init())
        queueItems = queueGuard->getAllItems();
    // Server records first, in the server's order, then the waiting payments of the day; a
    // payment already on the server under its client reference shows once.
    QList<QJsonObject> server;
    for (const QJsonValue &v : *receiptList) {
        if (v.isObject())
            out.receipts.append(v.toObject());
    }
    // The server's list is passed as empty on purpose: the result then holds only local payments,
    // and the server's receipts keep their own order in `out`.
    const QList<QJsonObject> merged =
        mergeReceiptsNewestFirst(QJsonArray(), queueItems, locallyKeptReceipts(m_api.localStore()));
    QSet<QString> onServer;
    for (const QJsonObject &r : out.receipts) {
        const QString ref = jsonText(r.value(QLatin1String("client_ref")));
        if (!ref.isEmpty())
            onServer.insert(ref);
    }
    for (const QJsonObject &p : merged) {
        const QString ref = jsonText(p.value(QLatin1String("client_ref")));
        // A payment without a reference cannot be matched to a server record, so it is shown
        // rather than dropped.
        if (receiptIsOnDay(p, day) && (ref.isEmpty() || !onServer.contains(ref)))
            out.receipts.append(p);
    }

    QSet<QString> expenseRefs;
    for (const QJsonValue &v : *expenseList) {
        if (!v.isObject())
            continue;
        const QJsonObject e = v.toObject();
        const QString ref = jsonText(e.value(QLatin1String("client_ref")));
        if (!ref.isEmpty())
            expenseRefs.insert(ref);
        out.expenses.append(e);
    }
    for (const QJsonObject &e : m_api.localStore().getUnsyncedExpenses().value) {
        // Unsynced expenses without the `offline_created` mark are left out, as are those of other
        // days.
        if (!e.value(QLatin1String("offline_created")).toBool() || !expenseIsOnDay(e, day))
            continue;
        const QString ref = jsonText(e.value(QLatin1String("client_ref")));
        // The server already lists this expense, so adding the local copy would count it twice.
        if (!ref.isEmpty() && expenseRefs.contains(ref))
            continue;
        out.expenses.append(e);
    }
    co_return Result::success(std::move(out));
}

// Success with true means the expense is gone for good; success with false means it was removed
// here and its deletion waits in the sync queue. On failure the local copy stays, except after a
// 404.
QCoro::Task<ApiResult<bool>> CashbookClient::deleteExpense(QString id)
{
    using Result = ApiResult<bool>;
    ApiService *api = &m_api;
    // `store` is reached through the service, so after the request neither may be touched until
    // this guard has been checked.
    QPointer<ApiService> self(api);
    LocalStoreService &store = m_api.localStore();
    // An expense made on this machine that the sync has not sent yet exists nowhere else.
    if (const auto local = store.getExpense(id).value;
        local && local->value(QLatin1String("offline_created")).toBool() &&
        !local->value(QLatin1String("synced")).toBool()) {
        // No request is sent for such an expense, since the server has no record to delete.
        store.deleteExpense(id);
        api->clearExpenseCaches();
        co_return Result::success(true);
    }
    HttpRequest req;
    req.method = "DELETE";
    // Encoding keeps the id a single path segment: "a/b" becomes "a%2Fb".
    req.path = QStringLiteral("/api/cashbook/transactions/") +
               QString::fromLatin1(QUrl::toPercentEncoding(id)) + QLatin1Char('/');
    const HttpResponse r = co_await m_api.send(std::move(req));
    if (!self)
        co_return Result::failure(QStringLiteral("Shut down"));
    if (r.ok()) {
        store.deleteExpense(id);
        api->clearExpenseCaches();
        co_return Result::success(true);
    }
    if (r.status == 404) {
        // Gone on the server: a local copy would only come back in every list. The answer
        // counted as "offline" on the way; the server did answer, so ask it again.
        store.deleteExpense(id);
        api->clearExpenseCaches();
        co_await api->probeServer();
        // Still reported as a failure, so the caller learns that the server had no such expense,
        // although the local copy is now removed.
        co_return Result::failure(r);
    }
    // The server answered and refused, so the local copy is kept and nothing is queued; repeating
    // the request later is left to the caller.
    if (!r.unreachable())
        co_return Result::failure(r);
    // No answer came: the expense disappears from this machine at once, and the queued item
    // carries the id needed to delete it on the server later.
    store.deleteExpense(id);
    store.addToSyncQueue(QJsonObject{{QStringLiteral("type"), QStringLiteral("delete_expense")},
                                     {QStringLiteral("id"), id}});
    api->clearExpenseCaches();
    co_return Result::success(false);
}

Clock &CashbookClient::clock() const
{
    // Hands out the service's own clock, so callers and the service go by the same time.
    return m_api.clock();
}

} // namespace korvane
