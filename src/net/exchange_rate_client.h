#pragma once

#include "core/exchange_rate.h"
#include "net/api_result.h"

#include <QCoroTask>
#include <QList>

#include <functional>

namespace korvane {

class ApiService;

// A recorded rate as the rates page lists it.
struct ExchangeRateRow {
    RecordedRate rate;
    QString recordedBy;
    QString recordedAt; // ISO date-time
};

// The rate in force for a payment: the server's of this moment, else (the server not reached)
// the one this machine last read, marked so.
struct RateInForce {
    std::optional<RecordedRate> rate;
    bool asLastRead = false;
    QString readAt;  // when a rate kept from before was read, ISO date-time
    QString problem; // why there is no rate, when there is none
};

// The school's own currency and those it accepts, as the server last said (kept for offline).
struct AcceptedCurrencies {
    CurrencyCode own = CurrencyCode::usd();
    QList<CurrencyCode> accepted;
};

// Exchange-rate requests of the rates page, the receipt page and the school settings.
class ExchangeRateClient {
public:
    explicit ExchangeRateClient(ApiService &api) : m_api(api) {}

    // The recorded rates of a currency, newest first.
    QCoro::Task<ApiResult<QList<ExchangeRateRow>>> history(CurrencyCode currency);
    // The rate in force on `day`; the answer is kept in the local store, and read from there
    // when the server cannot be reached. A server that says there is none makes the kept one
    // forgotten: no rate is ever guessed.
    QCoro::Task<RateInForce> rateInForce(CurrencyCode currency, QDate day);
    // Records a day's rate; `replace` changes one already recorded for that day.
    QCoro::Task<ApiResult<ExchangeRateRow>> record(RecordedRate rate, bool replace);
    // Sends rates to be recorded in parts, `progress(sent, total)` after each; the counts of
    // the server's answers summed, and the rows it refused with their reason. A part that
    // fails stops the import and says how far it came: what was recorded stays recorded.
    struct ImportOutcome {
        int created = 0, replaced = 0, unchanged = 0, sent = 0;
        QList<std::pair<RecordedRate, QString>> refused;
        QString failure; // set when a part could not be sent
    };
    QCoro::Task<ImportOutcome> importRates(QList<RecordedRate> rates, bool replace,
                                           std::function<void(int, int)> progress = {});
    // What the school accepts: the server's settings, kept for offline, else the kept copy.
    QCoro::Task<AcceptedCurrencies> acceptedCurrencies();

    static constexpr int kImportPart = 200;

private:
    ApiService &m_api;
};

// Reads the currencies out of a school-settings answer; absent is US dollars only.
AcceptedCurrencies acceptedCurrenciesOf(const QJsonObject &settings);

} // namespace korvane
