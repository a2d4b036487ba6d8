/*
 * Sums up a day's receipts and payouts, and reads a day close back from JSON. summariseDay passes
 * once over the receipts, collecting number range, method totals, fund totals and cash in, then
 * enters payouts as cash out and sorts. denominationTotal turns a count of notes and coins into
 * money, and differenceLabel words a gap. dayFiledAfterClose decides whether a receipt went to a
 * later day, and filedAfterCloseText phrases that. dayCloseFromJson fills a DayCloseRecord, which
 * expectedIn searches by currency.
 */
#include "day_close.h"

#include "funds.h"

#include <QJsonArray>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace korvane {

namespace {

// Finds the currency's line or appends an empty one. The reference is valid until the list next
// grows, so callers use it within one statement.
DayCash &cashOf(QList<DayCash> &list, const QString &currency)
{
    for (DayCash &c : list)
        if (c.currency == currency)
            return c;
    list.append(DayCash{currency, {}, {}});
    return list.last();
}

// Position of the fund in allFunds; a key not found there gets the list's size and so sorts last.
int fundOrder(const QString &key)
{
    for (int i = 0; i < int(allFunds.size()); ++i)
        if (fundKey(allFunds[i]) == key)
            return i;
    return int(allFunds.size());
}

} // namespace

DaySummary summariseDay(const QList<DayReceipt> &receipts, const QList<DayPayout> &payouts)
{
    DaySummary s;
    // The home currency is entered first, so it has a line even on a day without cash and stays at
    // index 0, outside the sort below.
    s.expected.append(DayCash{kHomeCurrency, {}, {}});
    for (const DayReceipt &r : receipts) {
        // Counted before the live check: `count` and the number range take in voided receipts, the
        // money totals do not.
        ++s.count;
        if (r.number > 0) {
            // 0 stands for no number yet, so it must not take part in the minimum: numbers 7, 0, 5
            // give first 5 and last 7.
            s.firstNumber = s.firstNumber == 0 ? r.number : std::min(s.firstNumber, r.number);
            s.lastNumber = std::max(s.lastNumber, r.number);
        }
        if (!r.live) {
            ++s.voided;
            continue;
        }
        // Only cash goes into the expected cash; other methods still count in `byMethod` and
        // `byFund`.
        if (r.paymentMethod == QLatin1String("cash"))
            cashOf(s.expected, r.currency).cashIn += r.amount;
        // Method and currency together form the key, so cash in two currencies stays on two lines.
        auto m = std::find_if(s.byMethod.begin(), s.byMethod.end(), [&](const DayMethodTotal &t) {
            return t.paymentMethod == r.paymentMethod && t.currency == r.currency;
        });
        if (m == s.byMethod.end()) {
            s.byMethod.append(DayMethodTotal{r.paymentMethod, r.currency, {}, 0});
            m = s.byMethod.end() - 1;
        }
        m->amount += r.amount;
        ++m->count;
        for (const auto &[code, amount] : r.feeAmounts) {
            const auto fund = fundOfFeeCode(code);
            // Fee codes without a fund are gathered under the empty key, so their money still
            // shows in the fund totals.
            const QString key = fund ? fundKey(*fund) : QString();
            auto f = std::find_if(s.byFund.begin(), s.byFund.end(),
                                  [&](const DayFundTotal &t) { return t.fund == key; });
            if (f == s.byFund.end()) {
                // Fund lines carry the home currency whatever the receipt was paid in, which is
                // why the search above compares the fund key alone.
                s.byFund.append(DayFundTotal{key, kHomeCurrency, {}});
                f = s.byFund.end() - 1;
            }
            f->amount += amount;
        }
    }
    for (const DayPayout &p : payouts)
        cashOf(s.expected, p.currency).cashOut += p.amount;
    std::stable_sort(s.expected.begin() + 1, s.expected.end(),
                     [](const DayCash &a, const DayCash &b) { return a.currency < b.currency; });
    std::stable_sort(s.byFund.begin(), s.byFund.end(),
                     [](const DayFundTotal &a, const DayFundTotal &b) {
                         return std::pair(fundOrder(a.fund), a.currency) <
                                std::pair(fundOrder(b.fund), b.currency);
                     });
    return s;
}

std::optional<Money> denominationTotal(const QList<DenominationCount> &counts)
{
    qint64 total = 0;
    for (const DenominationCount &d : counts) {
        // A negative count or value refuses the whole total, while an empty list totals zero.
        // Three of 20.00 and two of 0.25 give 6000 + 50 = 6050 cents, 60.50.
        if (d.count < 0 || d.value.isNegative())
            return std::nullopt;
        qint64 line = 0;
        // The builtins report overflow instead of wrapping, so a huge count yields nothing rather
        // than a wrong total.
        if (__builtin_mul_overflow(d.value.cents(), qint64(d.count), &line) ||
            __builtin_add_overflow(total, line, &total))
            return std::nullopt;
    }
    return Money::fromCents(total);
}

const QList<Money> &usdDenominations()
{
    static const QList<Money> values = {
        Money::fromCents(10000), Money::fromCents(5000), Money::fromCents(2000),
        Money::fromCents(1000),  Money::fromCents(500),  Money::fromCents(200),
        Money::fromCents(100),   Money::fromCents(50),   Money::fromCents(25),
        Money::fromCents(10),    Money::fromCents(5),    Money::fromCents(1)};
    return values;
}

QString differenceLabel(Money difference)
{
    if (difference.isZero())
        return QStringLiteral("Balanced");
    return difference.isNegative() ? QStringLiteral("Short") : QStringLiteral("Over");
}

std::optional<QDate> dayFiledAfterClose(const QJsonObject &receipt, const QDate &takenOn)
{
    const QDate filed =
        QDate::fromString(receipt.value(QLatin1String("date")).toString(), Qt::ISODate);
    // Both dates must be valid and the filing strictly later: taken on 1 May and dated 2 May
    // returns 2 May, the same date returns nothing.
    if (!filed.isValid() || !takenOn.isValid() || filed <= takenOn)
        return std::nullopt;
    return filed;
}

QString filedAfterCloseText(const QDate &takenOn, const QDate &filedOn)
{
    // The C locale keeps day and month names in English to match the sentence, whatever the system
    // language.
    const QLocale c = QLocale::c();
    return QStringLiteral("Your day of %1 is closed: this receipt is filed on %2.")
        .arg(c.toString(takenOn, QStringLiteral("dddd d MMMM")),
             c.toString(filedOn, QStringLiteral("dddd d MMMM yyyy")));
}

Money DayCloseRecord::expectedIn(const QString &currency) const
{
    for (const DayCash &c : expected)
        if (c.currency == currency)
            return c.expected();
    return {};
}

std::optional<DayCloseRecord> dayCloseFromJson(const QJsonObject &o)
{
    DayCloseRecord r;
    r.date = QDate::fromString(o.value(QLatin1String("date")).toString(), Qt::ISODate);
    const QJsonValue expected = o.value(QLatin1String("expected"));
    // Only a valid date and an `expected` array are required; other absent text, number and flag
    // fields fall back to empty, zero or false.
    if (!r.date.isValid() || !expected.isArray())
        return std::nullopt;
    const auto text = [&o](const char *key) { return o.value(QLatin1String(key)).toString(); };
    r.id = o.value(QLatin1String("id")).toInteger();
    r.user = o.value(QLatin1String("user")).toInteger();
    r.userName = text("user_name");
    r.state = text("state");
    r.closed = o.value(QLatin1String("closed")).toBool();
    for (const QJsonValue &v : expected.toArray()) {
        const QJsonObject c = v.toObject();
        r.expected.append(DayCash{c.value(QLatin1String("currency")).toString(),
                                  Money::fromJson(c.value(QLatin1String("cash_in"))),
                                  Money::fromJson(c.value(QLatin1String("cash_out")))});
    }
    const QJsonObject receipts = o.value(QLatin1String("receipts")).toObject();
    r.receiptCount = receipts.value(QLatin1String("count")).toInt();
    r.voided = receipts.value(QLatin1String("voided")).toInt();
    r.firstNumber = receipts.value(QLatin1String("first_number")).toString();
    r.lastNumber = receipts.value(QLatin1String("last_number")).toString();
    for (const QJsonValue &v : o.value(QLatin1String("by_method")).toArray()) {
        const QJsonObject m = v.toObject();
        r.byMethod.append(DayMethodTotal{m.value(QLatin1String("payment_method")).toString(),
                                         m.value(QLatin1String("currency")).toString(),
                                         Money::fromJson(m.value(QLatin1String("amount"))),
                                         m.value(QLatin1String("count")).toInt()});
    }
    for (const QJsonValue &v : o.value(QLatin1String("by_fund")).toArray()) {
        const QJsonObject f = v.toObject();
        r.byFund.append(DayFundTotal{f.value(QLatin1String("fund")).toString(),
                                     f.value(QLatin1String("currency")).toString(),
                                     Money::fromJson(f.value(QLatin1String("amount")))});
    }
    for (const QJsonValue &v : o.value(QLatin1String("counts")).toArray()) {
        const QJsonObject c = v.toObject();
        // Expected, counted and difference are taken as recorded, not worked out again from the
        // denominations.
        DayCloseCount count{c.value(QLatin1String("currency")).toString(),
                            Money::fromJson(c.value(QLatin1String("expected"))),
                            Money::fromJson(c.value(QLatin1String("counted"))),
                            Money::fromJson(c.value(QLatin1String("difference"))),
                            {}};
        for (const QJsonValue &d : c.value(QLatin1String("denominations")).toArray())
            count.denominations.append(
                DenominationCount{Money::fromJson(d.toObject().value(QLatin1String("value"))),
                                  d.toObject().value(QLatin1String("count")).toInt()});
        r.counts.append(count);
    }
    r.note = text("note");
    r.closedAt = text("closed_at");
    r.reopenedByName = text("reopened_by_name");
    r.reopenReason = text("reopen_reason");
    r.confirmedByName = text("confirmed_by_name");
    r.confirmedAt = text("confirmed_at");
    return r;
}

} // namespace korvane
