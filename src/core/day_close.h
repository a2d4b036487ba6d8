#pragma once

#include "money.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace korvane {

// One receipt of a user's day, as the day close reads it.
struct DayReceipt {
    qint64 number = 0;
    bool live = true; // not void or cancelled
    QString paymentMethod;
    QString currency;
    Money amount; // what was handed over, in `currency`
    // What it holds of each fee type code, in dollars: the funds are kept in dollars whatever
    // the money was paid in.
    QList<std::pair<QString, Money>> feeAmounts;
};

// Cash paid out of the drawer that day (a cashbook payment or expense in cash).
struct DayPayout {
    QString currency;
    Money amount;
};

struct DayCash {
    QString currency;
    Money cashIn;
    Money cashOut;
    Money expected() const { return cashIn - cashOut; }
};

struct DayMethodTotal {
    QString paymentMethod;
    QString currency;
    Money amount;
    int count = 0;
};

struct DayFundTotal {
    QString fund;     // a fund key: "sff", "sdc", "gpf"; "" for a fee code of no fund
    QString currency; // always the school's own: fee pieces are in dollars
    Money amount;
};

struct DaySummary {
    QList<DayCash> expected; // always holds the home currency, then any other, by name
    int count = 0;           // every receipt numbered that day, voided ones too
    int voided = 0;
    qint64 firstNumber = 0; // 0 when none
    qint64 lastNumber = 0;
    QList<DayMethodTotal> byMethod; // live receipts only
    QList<DayFundTotal> byFund;     // live receipts only, in fund order
};

inline const QString kHomeCurrency = QStringLiteral("USD");

// The figures of a user's day: expected cash per currency is the live cash receipts less the
// cash paid out.
DaySummary summariseDay(const QList<DayReceipt> &receipts, const QList<DayPayout> &payouts);

// A drawer counted note by note: {value, count} pairs.
struct DenominationCount {
    Money value;
    int count = 0;
};
// The sum of value × count; nothing when a count is negative or the total leaves 64 bits.
std::optional<Money> denominationTotal(const QList<DenominationCount> &counts);

// The notes and coins of US dollars a drawer holds, largest first.
const QList<Money> &usdDenominations();

// "Over", "Short" or "Balanced" for counted − expected.
QString differenceLabel(Money difference);

// One currency of a recorded close.
struct DayCloseCount {
    QString currency;
    Money expected;
    Money counted;
    Money difference; // counted − expected: below zero the drawer is short
    QList<DenominationCount> denominations;
};

// A user's day as the server answers it: the preview of a day (no id) or a close.
struct DayCloseRecord {
    qint64 id = 0; // 0 for a preview
    qint64 user = 0;
    QString userName;
    QDate date;
    QString state; // "closed", "reopened", "confirmed"; empty for a preview
    bool closed = false;
    QList<DayCash> expected;
    int receiptCount = 0;
    int voided = 0;
    QString firstNumber; // empty when the day has no receipt
    QString lastNumber;
    QList<DayMethodTotal> byMethod;
    QList<DayFundTotal> byFund;
    QList<DayCloseCount> counts;
    QString note;
    QString closedAt;
    QString reopenedByName;
    QString reopenReason;
    QString confirmedByName;
    QString confirmedAt;

    Money expectedIn(const QString &currency) const;
};

// The day the server filed a receipt on, when it is later than the day it was taken on: the
// taker had closed that day. Nothing for a receipt filed on its day (or with no day read).
std::optional<QDate> dayFiledAfterClose(const QJsonObject &receipt, const QDate &takenOn);
// "Your day of Sunday 3 January is closed: this receipt is filed on Monday 4 January 2027."
QString filedAfterCloseText(const QDate &takenOn, const QDate &filedOn);

// Reads a preview or a close; nothing when it is not one (no date, no expected cash).
std::optional<DayCloseRecord> dayCloseFromJson(const QJsonObject &o);

} // namespace korvane
