/*
 * Works out both figures of a payment taken in a foreign currency, checks them against the fees,
 * puts them on the outgoing receipt and words them for display. tenderProblem and applyTender both
 * get their figures from tenderFigures, so the check and the stored tender rest on the same
 * conversion. applyTender gives no sign when it leaves a payload alone; the reason comes from
 * tenderProblem. receiptTenderLine reads back the keys that applyTender writes.
 */
#include "tender_rules.h"

namespace korvane {

std::optional<TenderFigures> tenderFigures(const TenderForm &t, Money dollars)
{
    // A rate of some other currency counts as no rate, so it never converts this one.
    if (!t.isForeign() || !t.rate || t.rate->rate.currency != t.currency)
        return std::nullopt;
    const ExchangeRate &rate = t.rate->rate;
    try {
        if (t.typed == TenderSide::Dollars)
            return TenderFigures{dollars, fromBase(dollars, rate)};
        const auto handed = CurrencyAmount::parseTyped(t.currency, t.foreignText);
        if (!handed)
            return std::nullopt;
        // The typed money is kept as it is and only the dollars are derived: 2,712.00 at 27.12
        // settles 100.00. `dollars` plays no part here; tenderProblem compares the two.
        return TenderFigures{toBase(*handed, rate), *handed};
    } catch (const std::overflow_error &) {
        return std::nullopt;
    }
}

std::optional<QString> tenderProblem(const TenderForm &t, Money dollars, bool separate)
{
    if (!t.isForeign())
        return std::nullopt;
    const QString name = displayName(t.currency);
    if (!t.rate)
        return QStringLiteral("No rate of %1 is known for today: take US dollars only").arg(name);
    if (separate)
        return QStringLiteral("A payment in %1 is one receipt: untick Generate Separate Receipts")
            .arg(name);
    const auto figures = tenderFigures(t, dollars);
    if (!figures) {
        if (Money::hasFractionOfCent(t.foreignText))
            return Money::decimalPlacesError(QStringLiteral("The %1 handed over").arg(name));
        return QStringLiteral("Enter the %1 handed over").arg(name);
    }
    // Fees of zero convert to zero handed over. The comparison below would let that pass, as the
    // dollars then equal themselves.
    if (figures->handed.cents <= 0)
        return QStringLiteral("Enter the %1 handed over").arg(name);
    // Differs only when the foreign side was typed; otherwise `usd` is `dollars` itself.
    if (figures->usd != dollars)
        return QStringLiteral("%1 at %2 settles %3, but the fees add up to %4")
            .arg(figures->handed.display(), t.rate->rate.toText(),
                 CurrencyAmount::base(figures->usd).display(),
                 CurrencyAmount::base(dollars).display());
    return std::nullopt;
}

QString tenderRateNotice(const TenderForm &t, QDate today)
{
    const QString name = displayName(t.currency);
    if (!t.rate)
        return QStringLiteral("No rate of %1 is known for today. Only US dollars can be taken "
                              "until the bursar records one.")
            .arg(name);
    QString line = QStringLiteral("%1 %2 per US$1").arg(t.rate->rate.toText(), name);
    // Without a source its separator goes too, so two never stand side by side.
    if (!t.rate->source.isEmpty())
        line += QStringLiteral(" · ") + t.rate->source;
    return line + QStringLiteral(" · ") + rateAgeText(t.rate->date, today);
}

void applyTender(QList<QJsonObject> &payloads, const TenderForm &t)
{
    // One tender belongs to one receipt: on several, the same money would be recorded more than
    // once.
    if (!t.isForeign() || payloads.size() != 1)
        return;
    QJsonObject &p = payloads.front();
    const auto figures = tenderFigures(t, Money::fromJson(p.value(QLatin1String("amount"))));
    if (!figures)
        return;
    p.insert(QStringLiteral("currency"), t.currency.code);
    p.insert(QStringLiteral("tendered_amount"), figures->handed.toPlainText());
    p.insert(QStringLiteral("exchange_rate"), t.rate->rate.toText());
}

QString receiptTenderLine(const QJsonObject &receipt)
{
    const auto currency = CurrencyCode::fromWire(receipt.value(QLatin1String("currency")));
    if (!currency || currency->isUsd())
        return {};
    const auto rate =
        ExchangeRate::parse(receipt.value(QLatin1String("exchange_rate")).toString(), *currency);
    const QJsonValue tv = receipt.value(QLatin1String("tendered_amount"));
    // Only text is read here, the form applyTender writes; a bare JSON number gives no line.
    const auto tendered = tv.isString() ? Money::parse(tv.toString()) : std::optional<Money>();
    if (!rate || !tendered)
        return {};
    return tenderLine(CurrencyAmount{*currency, tendered->cents()}, *rate,
                      Money::fromJson(receipt.value(QLatin1String("amount"))));
}

} // namespace korvane
