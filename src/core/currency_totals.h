#pragma once

#include "currency.h"
#include "money.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <optional>

namespace korvane {

// Money of one currency with its dollar value: what was collected or is held.
struct CurrencyTotal {
    CurrencyAmount amount;
    Money base;
    int count = 0;
    bool operator==(const CurrencyTotal &) const = default;
};

// A `by_currency` array as the summary routes answer it
// ([{"currency","amount","base_amount"(,"count")}]). Nothing when it is absent or any row does
// not read: a page shows no figure rather than a guessed one.
std::optional<QList<CurrencyTotal>> currencyTotalsFromJson(const QJsonValue &value);

// The used receipts of a list per currency they were paid in: the money handed over and the
// dollars it settled. A receipt whose currency does not read is left out.
QList<CurrencyTotal> receiptTotalsByCurrency(const QJsonArray &receipts);

// The other currencies' lines of a day's collections, as a dashboard shows them beside its
// dollars: "ZiG 2,712.00 (US$100.00)"; empty when only dollars were taken.
QString foreignCollectionsText(const QList<CurrencyTotal> &totals);

// A day's collections as a dashboard shows them: the dollars always (zero when none), then each
// other currency that took money, by code; never two currencies added together.
QList<CurrencyTotal> collectionLines(const QList<CurrencyTotal> &totals);

// "US$120.00"; a foreign currency with its dollar value: "ZiG 2,712.00 (US$100.00)".
QString currencyTotalText(const CurrencyTotal &t);

// The cashbook day of one currency, in its own money.
struct CurrencyDay {
    CurrencyCode currency;
    qint64 receivedCents = 0, spentCents = 0;
    int receipts = 0, expenses = 0;
    CurrencyAmount received() const { return {currency, receivedCents}; }
    CurrencyAmount spent() const { return {currency, spentCents}; }
    CurrencyAmount net() const { return {currency, receivedCents - spentCents}; }
};

// The day's receipts and expenses per currency, dollars first: a receipt counts the money
// handed over (`tendered_amount` in its `currency`; absent, its `amount` in dollars), an entry
// its `amount` in its own `currency`. A record naming a currency that does not read is left
// out and counted in `*unread`.
QList<CurrencyDay> cashbookDayByCurrency(const QList<QJsonObject> &receipts,
                                         const QList<QJsonObject> &expenses, int *unread = nullptr);

// The dollar value of a cashbook entry: its `base_amount` where it gives one, else its amount
// (an entry in dollars).
Money entryDollars(const QJsonObject &entry);

} // namespace korvane
