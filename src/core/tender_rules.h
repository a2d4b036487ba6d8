#pragma once

#include "exchange_rate.h"

#include <QJsonObject>
#include <QList>

#include <optional>

namespace korvane {

// Which figure of a payment in another currency the clerk typed: the dollars to settle (the
// fee amounts) or the money handed over.
enum class TenderSide { Dollars, Foreign };

// The currency a payment is handed over in, with the rate in force today as last read.
struct TenderForm {
    CurrencyCode currency = CurrencyCode::usd();
    std::optional<RecordedRate> rate;
    QString foreignText; // the money handed over, as typed or as worked out for the clerk
    TenderSide typed = TenderSide::Dollars;
    bool isForeign() const { return !currency.isUsd(); }
};

// Both figures of a payment: the dollars it settles and the money handed over.
struct TenderFigures {
    Money usd;
    CurrencyAmount handed;
};

// The figures of a foreign payment whose fees add up to `dollars`: typed dollars give the money
// to collect; typed money handed over gives the dollars it settles. Nothing for a dollar
// payment, without a rate, or when the typed money does not read.
std::optional<TenderFigures> tenderFigures(const TenderForm &t, Money dollars);

// The first problem of the tender for a payment of `dollars`, as the clerk is told it; nothing
// when it can be taken. `separate` is whether separate receipts were asked for.
std::optional<QString> tenderProblem(const TenderForm &t, Money dollars, bool separate);

// The rate line of the receipt page: "27.12 ZiG per US$1 · RBZ interbank · Recorded for today",
// or, with no rate, that only US dollars can be taken.
QString tenderRateNotice(const TenderForm &t, QDate today);

// Puts the tender on the receipts of a foreign payment (there is one): `currency`,
// `tendered_amount`, `exchange_rate`. A dollar payment's receipts are left as they are.
void applyTender(QList<QJsonObject> &payloads, const TenderForm &t);

// "ZiG 2,712.00 at 27.12 = US$100.00" for a receipt taken in another currency; empty for a
// receipt in dollars or one whose tender does not read.
QString receiptTenderLine(const QJsonObject &receipt);

} // namespace korvane
