#pragma once

#include "core/exchange_rate.h"
#include "schools.h"

#include <QJsonObject>
#include <QList>

namespace korvane::server {

class Storage;

// The school's own currency and those it accepts beside it.
struct SchoolCurrencies {
    CurrencyCode own = CurrencyCode::usd();
    QList<CurrencyCode> accepted;
    bool accepts(const CurrencyCode &c) const { return c == own || accepted.contains(c); }
};
SchoolCurrencies schoolCurrencies(Storage &db, SchoolId school);
// Reads `currency` and `accepted_currencies` of a settings body over `current`; 400 naming
// the field for a code that does not read, or a school currency other than US dollars.
SchoolCurrencies currenciesFromBody(const QJsonObject &body, SchoolCurrencies current);
void saveSchoolCurrencies(Storage &db, SchoolId school, const SchoolCurrencies &c);
void insertCurrencies(QJsonObject &settings, const SchoolCurrencies &c);

// The rate in force on `day` for the school: the one recorded for that day, else the latest
// before it.
std::optional<RecordedRate> rateInForce(Storage &db, SchoolId school, const CurrencyCode &currency,
                                        QDate day);

// What a receipt's body says of the money handed over, checked: the currency accepted, the
// rate the one in force for the receipt's day, the tender and `amount` agreeing through it.
// A dollar receipt has the amount as its tender and no rate. Throws ApiError (400 naming the
// field) for a refusal.
struct Tender {
    CurrencyCode currency = CurrencyCode::usd();
    qint64 tenderedCents = 0;
    std::optional<qint64> rateMicros;
    bool foreign() const { return !currency.isUsd(); }
};
Tender checkedTender(Storage &db, SchoolId school, const QJsonObject &body, Money amount,
                     QDate day);

} // namespace korvane::server
