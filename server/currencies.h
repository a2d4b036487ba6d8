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

// What a receipt's body says of the money handed over, read and checked in itself: a code
// that reads, a rate above zero for a foreign currency, the tender and `amount` agreeing through
// it. A dollar receipt has the amount as its tender and no rate. Throws ApiError (400 naming
// the field) for a refusal.
struct Tender {
    CurrencyCode currency = CurrencyCode::usd();
    qint64 tenderedCents = 0;
    std::optional<qint64> rateMicros;
    bool foreign() const { return !currency.isUsd(); }
};
Tender readTender(const QJsonObject &body, Money amount);
// The tender against the school: a currency it accepts, at the rate recorded in force for the
// receipt's day. Checked after a repeat of a stored receipt is answered, so that a payment sent
// again is recognised even when the day's rate was corrected since. Throws ApiError (400).
void requireTenderAllowed(Storage &db, SchoolId school, const Tender &tender, QDate day);

} // namespace korvane::server
