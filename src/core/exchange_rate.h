#pragma once

#include "currency.h"

#include <QDate>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace korvane {

// Units of a currency per US dollar, as an exact decimal of six places kept as an integer:
// "27.12" is 27'120'000 micros.
struct ExchangeRate {
    CurrencyCode currency;
    qint64 micros = 0;

    // Plain decimal text ("27.12", "27.123456", "27"): refuses zero or less, more than six
    // places, separators, signs and junk.
    static std::optional<ExchangeRate> parse(QStringView text, const CurrencyCode &currency);
    // "27.12", "27.1234": trailing zeros trimmed to at least two places.
    QString toText() const;
    bool operator==(const ExchangeRate &) const = default;
};

// The one rounding rule of every conversion: once, to the cent, half away from zero, in
// integer arithmetic. A rate of another currency throws `CurrencyMismatch`; a result past
// 64 bits throws std::overflow_error.
Money toBase(const CurrencyAmount &foreign, const ExchangeRate &rate);
CurrencyAmount fromBase(Money usd, const ExchangeRate &rate);
// Whether the money handed over and the dollars it settles agree through the rate, whichever
// of the two the clerk typed.
bool tenderAgrees(const CurrencyAmount &tendered, Money usd, const ExchangeRate &rate);

// "ZiG 2,712.00 at 27.12 = US$100.00".
QString tenderLine(const CurrencyAmount &tendered, const ExchangeRate &rate, Money usd);

// A rate as recorded for a day, with where it was published.
struct RecordedRate {
    QDate date;
    ExchangeRate rate;
    QString source;
};

// A record of the exchange-rates routes ("date", "currency", "rate", "source"); nothing when
// any of the first three does not read.
std::optional<RecordedRate> recordedRateFromJson(const QJsonObject &o);
QJsonObject toJson(const RecordedRate &r);

// The rate in force on `day`: the one recorded for it, else the latest before it.
std::optional<RecordedRate> rateForDay(const QList<RecordedRate> &rates,
                                       const CurrencyCode &currency, QDate day);

// How old the rate in force is, for the clerk: "Recorded for today", "Recorded yesterday,
// 2027-01-02", "Recorded 5 days ago, 2026-12-29".
QString rateAgeText(QDate recordedFor, QDate today);

} // namespace korvane
