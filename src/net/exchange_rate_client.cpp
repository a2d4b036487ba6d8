/*
 * Reads, records and imports exchange rates through ApiService, and keeps the last good answers in
 * the local store for use without the server. Rates and the school's currencies share that store
 * under separate keys. Methods that touch the store after a request first check that the
 * ApiService outlived the wait, and reach the store through the guarded pointer. A rate from the
 * server or the store is used only if it parses and fits the currency and day asked for.
 */
#include "net/exchange_rate_client.h"

#include "net/api_service.h"
#include "store/box/local_store_service.h"

#include <QDateTime>
#include <QJsonArray>
#include <QPointer>
#include <QUrlQuery>

namespace korvane {

namespace {

const QString kRatesPath = QStringLiteral("/api/exchange-rates/");
const QString kSchoolKey = QStringLiteral("school");

// The prefix keeps a currency's record apart from the school record in the same store; code USD is
// kept under "rate:USD".
QString rateKey(const CurrencyCode &c)
{
    return QStringLiteral("rate:") + c.code;
}

std::optional<ExchangeRateRow> rowOf(const QJsonObject &o)
{
    // Only the rate itself is required: a missing name or time becomes an empty string and the row
    // still counts.
    const auto rate = recordedRateFromJson(o);
    if (!rate)
        return std::nullopt;
    return ExchangeRateRow{*rate, o.value(QLatin1String("created_by_name")).toString(),
                           o.value(QLatin1String("created_at")).toString()};
}

} // namespace

AcceptedCurrencies acceptedCurrenciesOf(const QJsonObject &settings)
{
    AcceptedCurrencies c;
    // The school's own currency is settled first because the loop below compares against it. If it
    // is absent or does not parse, the default from the struct stays.
    if (const auto own = CurrencyCode::fromWire(settings.value(QLatin1String("currency"))))
        c.own = *own;
    for (const QJsonValue &v : settings.value(QLatin1String("accepted_currencies")).toArray()) {
        // Unreadable codes, the own currency and repeats are dropped, with the order kept. Own EUR
        // with accepted EUR, USD, USD leaves just USD.
        const auto code = CurrencyCode::parse(v.toString());
        if (code && *code != c.own && !c.accepted.contains(*code))
            c.accepted.append(*code);
    }
    return c;
}

QCoro::Task<ApiResult<QList<ExchangeRateRow>>> ExchangeRateClient::history(CurrencyCode currency)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("currency"), currency.code);
    const ApiResult<QJsonArray> list =
        listResult(co_await m_api.send(getQueryRequest(kRatesPath, q)));
    if (!list)
        co_return ApiResult<QList<ExchangeRateRow>>::failureOf(list);
    QList<ExchangeRateRow> rows;
    for (const QJsonValue &v : *list) {
        const auto row = rowOf(v.toObject());
        // A record that does not read is not shown as some other rate.
        if (!row)
            co_return ApiResult<QList<ExchangeRateRow>>::failure(
                QStringLiteral("The server answered a rate that does not read"), 200, false);
        rows.append(*row);
    }
    co_return ApiResult<QList<ExchangeRateRow>>::success(rows);
}

QCoro::Task<RateInForce> ExchangeRateClient::rateInForce(CurrencyCode currency, QDate day)
{
    // The service may be destroyed while the request is pending, so m_api must not be used after
    // the await until this pointer is checked.
    QPointer<ApiService> api(&m_api);
    // The newest rate on or before the day, asked as a list: this program takes a 404 for the
    // server gone, and "no rate yet" must not put it offline.
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("currency"), currency.code);
    q.addQueryItem(QStringLiteral("date_to"), day.toString(Qt::ISODate));
    // One row is enough as long as the server lists the newest first; the code takes the first
    // element without sorting.
    q.addQueryItem(QStringLiteral("limit"), QStringLiteral("1"));
    const HttpResponse answer = co_await m_api.send(getQueryRequest(kRatesPath, q));
    RateInForce out;
    if (!api)
        co_return out;
    LocalStoreService &store = api->localStore();
    const ApiResult<QJsonArray> list = listResult(answer);
    if (list) {
        // An empty list is a real answer, not a failure. The kept rate is dropped so that a later
        // offline call cannot bring it back.
        if (list->isEmpty()) {
            store.forgetCurrencyRecord(rateKey(currency));
            out.problem = QStringLiteral("No rate of %1 is recorded on or before %2.")
                              .arg(displayName(currency), day.toString(Qt::ISODate));
            co_return out;
        }
        // The answer is checked against the question before it is kept. For a payment on the 5th,
        // a rate dated the 3rd passes and one dated the 6th is turned down, leaving the stored
        // record untouched.
        out.rate = recordedRateFromJson(list->first().toObject());
        if (out.rate && out.rate->rate.currency == currency && out.rate->date <= day) {
            QJsonObject kept = toJson(*out.rate);
            // The time of reading is stored beside the rate's own fields, so the offline branch
            // can say how old the rate is.
            kept.insert(QStringLiteral("read_at"),
                        QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
            store.saveCurrencyRecord(rateKey(currency), kept);
            co_return out;
        }
        out.rate.reset();
        out.problem = QStringLiteral("The server answered a rate that does not read");
        co_return out;
    }
    // Only an unreachable server allows the kept rate. A refusal falls through to the end and
    // reports the server's error, with no rate.
    if (list.unreachable) {
        const auto kept = store.currencyRecord(rateKey(currency));
        if (kept.ok() && kept.value) {
            const auto rate = recordedRateFromJson(*kept.value);
            // Kept for a later day than asked (the clock moved back) is not the day's rate.
            if (rate && rate->rate.currency == currency && rate->date <= day) {
                out.rate = rate;
                out.asLastRead = true;
                out.readAt = kept.value->value(QLatin1String("read_at")).toString();
                co_return out;
            }
        }
        out.problem = QStringLiteral("The server cannot be reached and no rate of %1 was read "
                                     "before.")
                          .arg(displayName(currency));
        co_return out;
    }
    out.problem = list.error;
    co_return out;
}

QCoro::Task<ApiResult<ExchangeRateRow>> ExchangeRateClient::record(RecordedRate rate, bool replace)
{
    QJsonObject body = toJson(rate);
    // The member is left out, not sent as false, when nothing is to be replaced.
    if (replace)
        body.insert(QStringLiteral("replace"), true);
    const ApiResult<QJsonObject> r =
        objectResult(co_await m_api.send(jsonRequest("POST", kRatesPath, body)));
    if (!r)
        co_return ApiResult<ExchangeRateRow>::failureOf(r);
    // The row returned is built from the server's answer, not from the rate sent, so it carries
    // the recorder's name and time.
    const auto row = rowOf(*r);
    if (!row)
        co_return ApiResult<ExchangeRateRow>::failure(
            QStringLiteral("The server answered a rate that does not read"), r.status, false);
    co_return ApiResult<ExchangeRateRow>::success(*row);
}

QCoro::Task<ExchangeRateClient::ImportOutcome>
ExchangeRateClient::importRates(QList<RecordedRate> rates, bool replace,
                                std::function<void(int, int)> progress)
{
    ImportOutcome out;
    const int total = int(rates.size());
    // Parts go one after another, each awaited before the next. With 450 rates they start at 0,
    // 200 and 400 and hold 200, 200 and 50. An empty list sends nothing and returns zeros.
    for (int start = 0; start < total; start += kImportPart) {
        const QList<RecordedRate> part = rates.mid(start, kImportPart);
        QJsonArray rows;
        for (const RecordedRate &r : part)
            rows.append(toJson(r));
        const QJsonObject body{{QStringLiteral("rates"), rows},
                               {QStringLiteral("replace"), replace}};
        const ApiResult<QJsonObject> r = objectResult(
            co_await m_api.send(jsonRequest("POST", kRatesPath + QStringLiteral("import/"), body)));
        if (!r) {
            // The counts and `sent` still cover the parts before this one: if the second of those
            // three fails, `sent` is 200.
            out.failure = r.error;
            co_return out;
        }
        out.created += r->value(QLatin1String("created")).toInt();
        out.replaced += r->value(QLatin1String("replaced")).toInt();
        out.unchanged += r->value(QLatin1String("unchanged")).toInt();
        for (const QJsonValue &v : r->value(QLatin1String("refused")).toArray()) {
            const QJsonObject o = v.toObject();
            // The row number counts within the part, not the whole import: row 3 of the second
            // part is rate 203 of the list. A missing or out-of-range number is skipped, which
            // keeps part.at() within bounds.
            const int row = o.value(QLatin1String("row")).toInt(-1);
            if (row >= 0 && row < part.size())
                out.refused.append({part.at(row), o.value(QLatin1String("detail")).toString()});
        }
        out.sent = start + int(part.size());
        if (progress)
            progress(out.sent, total);
    }
    co_return out;
}

QCoro::Task<AcceptedCurrencies> ExchangeRateClient::acceptedCurrencies()
{
    // Same guard as in rateInForce: the store belongs to the service, which may go away during the
    // request.
    QPointer<ApiService> api(&m_api);
    const ApiResult<QJsonObject> settings = co_await m_api.getSchoolSettings();
    if (!api)
        co_return AcceptedCurrencies{};
    LocalStoreService &store = api->localStore();
    if (settings) {
        const AcceptedCurrencies c = acceptedCurrenciesOf(*settings);
        QJsonArray accepted;
        for (const CurrencyCode &code : c.accepted)
            accepted.append(code.code);
        // Saved under the same member names as the server's settings, so acceptedCurrenciesOf
        // reads either source.
        store.saveCurrencyRecord(kSchoolKey,
                                 QJsonObject{{QStringLiteral("currency"), c.own.code},
                                             {QStringLiteral("accepted_currencies"), accepted}});
        co_return c;
    }
    // Any failed request leads here, a refusal as well as an unreachable server. With nothing
    // kept, the struct's defaults are returned.
    const auto kept = store.currencyRecord(kSchoolKey);
    co_return kept.ok() && kept.value ? acceptedCurrenciesOf(*kept.value) : AcceptedCurrencies{};
}

} // namespace korvane
