/*
 * Adds up money per currency without converting: in a CurrencyTotal the dollar value travels
 * beside the amount, taken from the record itself. currencyTotalsFromJson reads finished totals,
 * receiptTotalsByCurrency and cashbookDayByCurrency build theirs from single records, and
 * collectionLines shapes totals for display with dollars in front. foreignCollectionsText relies
 * on that first line to know what to skip. The lists come out in the order set by currencyOrder.
 */
#include "currency_totals.h"

#include "receipt_books.h"
#include "record_fields.h"

#include <QJsonArray>

#include <algorithm>

namespace korvane {

namespace {

// Dollars first, then by code.
bool currencyOrder(const CurrencyCode &a, const CurrencyCode &b)
{
    // false sorts before true, so negating isUsd puts dollars ahead even of codes that precede
    // "USD" in the alphabet.
    return std::pair(!a.isUsd(), a.code) < std::pair(!b.isUsd(), b.code);
}

} // namespace

std::optional<QList<CurrencyTotal>> currencyTotalsFromJson(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<CurrencyTotal> out;
    for (const QJsonValue &v : value.toArray()) {
        const QJsonObject o = v.toObject();
        const auto code = CurrencyCode::parse(o.value(QStringLiteral("currency")).toString());
        const auto amount = Money::parse(o.value(QStringLiteral("amount")).toString());
        const auto base = Money::parse(o.value(QStringLiteral("base_amount")).toString());
        // One unreadable row refuses the whole list. A row that is no object reads as an empty one
        // and fails here for want of a currency.
        if (!code || !amount || !base)
            return std::nullopt;
        out.append({CurrencyAmount{*code, amount->cents()}, *base,
                    o.value(QStringLiteral("count")).toInt()});
    }
    std::stable_sort(out.begin(), out.end(), [](const CurrencyTotal &a, const CurrencyTotal &b) {
        return currencyOrder(a.amount.currency, b.amount.currency);
    });
    return out;
}

QList<CurrencyTotal> collectionLines(const QList<CurrencyTotal> &totals)
{
    // The dollar line is seeded at index 0 so that it exists even for an empty input; dollar
    // totals are added into it.
    QList<CurrencyTotal> out{{CurrencyAmount{CurrencyCode::usd(), 0}, Money(), 0}};
    for (const CurrencyTotal &t : totals) {
        if (t.amount.currency.isUsd()) {
            out[0].amount = out[0].amount + t.amount;
            out[0].base += t.base;
            out[0].count += t.count;
        } else if (t.amount.cents != 0 || t.count != 0) {
            // Other currencies are appended as given, not merged, so a repeated currency stays on
            // two lines; a line with neither money nor count is dropped.
            out.append(t);
        }
    }
    // Starts after the dollar line, which has to keep its place.
    std::stable_sort(out.begin() + 1, out.end(),
                     [](const CurrencyTotal &a, const CurrencyTotal &b) {
                         return currencyOrder(a.amount.currency, b.amount.currency);
                     });
    return out;
}

QString currencyTotalText(const CurrencyTotal &t)
{
    if (t.amount.currency.isUsd())
        return t.amount.display();
    return QStringLiteral("%1 (%2)").arg(t.amount.display(),
                                         CurrencyAmount::base(t.base).display());
}

QList<CurrencyDay> cashbookDayByCurrency(const QList<QJsonObject> &receipts,
                                         const QList<QJsonObject> &expenses, int *unread)
{
    QList<CurrencyDay> out;
    int skipped = 0;
    // Finds or adds the day of a currency. The reference points into `out`, so it holds only until
    // the next append; both loops use it at once.
    const auto dayOf = [&out](const CurrencyCode &c) -> CurrencyDay & {
        for (CurrencyDay &d : out)
            if (d.currency == c)
                return d;
        out.append(CurrencyDay{c});
        return out.last();
    };
    for (const QJsonObject &r : receipts) {
        const auto code = CurrencyCode::fromWire(r.value(QStringLiteral("currency")));
        if (!code) {
            ++skipped;
            continue;
        }
        // A foreign receipt counts the money handed over: "ZWG" with 2712.00 tendered and an
        // amount of 100.00 adds 271200 cents. A dollar receipt uses `amount` even if a tendered
        // figure is present.
        const auto tendered = presentFieldMoney(r, QLatin1StringView("tendered_amount"));
        const Money money =
            !code->isUsd() && tendered ? *tendered : fieldMoney(r, QLatin1StringView("amount"));
        CurrencyDay &d = dayOf(*code);
        d.receivedCents += money.cents();
        ++d.receipts;
    }
    for (const QJsonObject &e : expenses) {
        const auto code = CurrencyCode::fromWire(e.value(QStringLiteral("currency")));
        if (!code) {
            ++skipped;
            continue;
        }
        CurrencyDay &d = dayOf(*code);
        d.spentCents += fieldMoney(e, QLatin1StringView("amount")).cents();
        ++d.expenses;
    }
    std::stable_sort(out.begin(), out.end(), [](const CurrencyDay &a, const CurrencyDay &b) {
        return currencyOrder(a.currency, b.currency);
    });
    if (unread)
        *unread = skipped;
    return out;
}

QList<CurrencyTotal> receiptTotalsByCurrency(const QJsonArray &receipts)
{
    QList<CurrencyTotal> out;
    for (const QJsonValue &v : receipts) {
        const QJsonObject r = v.toObject();
        if (receiptState(r) != ReceiptState::Used)
            continue;
        const auto code = CurrencyCode::fromWire(r.value(QStringLiteral("currency")));
        if (!code)
            continue;
        const Money dollars = fieldMoney(r, QLatin1StringView("amount"));
        const auto tendered = presentFieldMoney(r, QLatin1StringView("tendered_amount"));
        const qint64 money = !code->isUsd() && tendered ? tendered->cents() : dollars.cents();
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const CurrencyTotal &t) { return t.amount.currency == *code; });
        if (it == out.end()) {
            out.append({CurrencyAmount{*code, 0}, Money(), 0});
            // Appending may move the storage, so the iterator is taken afresh.
            it = out.end() - 1;
        }
        it->amount.cents += money;
        // `base` grows by the receipt's dollars whatever was handed over: 2712.00 tendered for
        // 100.00 adds 271200 cents above and 100.00 here.
        it->base += dollars;
        ++it->count;
    }
    std::stable_sort(out.begin(), out.end(), [](const CurrencyTotal &a, const CurrencyTotal &b) {
        return currencyOrder(a.amount.currency, b.amount.currency);
    });
    return out;
}

QString foreignCollectionsText(const QList<CurrencyTotal> &totals)
{
    QStringList parts;
    const QList<CurrencyTotal> lines = collectionLines(totals);
    for (qsizetype i = 1; i < lines.size(); ++i)
        parts << currencyTotalText(lines[i]);
    return parts.join(QStringLiteral(" · "));
}

Money entryDollars(const QJsonObject &entry)
{
    if (const auto base = presentFieldMoney(entry, QLatin1StringView("base_amount")))
        return *base;
    return fieldMoney(entry, QLatin1StringView("amount"));
}

} // namespace korvane
