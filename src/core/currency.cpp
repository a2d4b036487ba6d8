/*
 * Reads currency codes and does arithmetic on amounts that carry their currency. Codes come in
 * through parse, or through fromWire where a missing value may stand for dollars; amounts are
 * integer cents. Adding, subtracting, ordering, equality and toMoney go through requireSame, which
 * throws before two currencies can mix. For showing an amount, display puts the currency's short
 * name beside grouped digits, while toPlainText leaves out both name and grouping.
 */
#include "currency.h"

#include <QJsonValue>

namespace korvane {

namespace {

void requireSame(const CurrencyCode &a, const CurrencyCode &b)
{
    if (a != b)
        throw CurrencyMismatch(a, b);
}

// Builds the digits from the magnitude and puts the sign in front: 271200 gives whole "2712", one
// comma goes in at index 1, and the result is "2,712.00".
QString grouped(qint64 cents)
{
    // Negating as unsigned keeps the smallest qint64 defined, where a signed negation would
    // overflow.
    const quint64 a = cents < 0 ? 0 - quint64(cents) : quint64(cents);
    QString whole = QString::number(a / 100);
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char(','));
    // Padding the cents to two digits turns 5 into "0.05".
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString(), whole)
        .arg(a % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

std::optional<CurrencyCode> CurrencyCode::parse(QStringView text)
{
    text = text.trimmed();
    if (text.size() != 3)
        return std::nullopt;
    for (QChar c : text)
        if (c.unicode() < 'A' || c.unicode() > 'Z')
            return std::nullopt;
    return CurrencyCode{text.toString()};
}

std::optional<CurrencyCode> CurrencyCode::fromWire(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return usd();
    // A number, object or other value that is not text is refused rather than taken for dollars.
    if (!value.isString())
        return std::nullopt;
    // Blank text must be caught here, since parse would refuse it for its length.
    if (value.toString().trimmed().isEmpty())
        return usd();
    return parse(value.toString());
}

QString displayName(const CurrencyCode &code)
{
    if (code.code == QLatin1String("ZWG"))
        return QStringLiteral("ZiG");
    if (code.isUsd())
        return QStringLiteral("US$");
    return code.code;
}

QString currencyLongName(const CurrencyCode &code)
{
    if (code.isUsd())
        return QStringLiteral("US dollars");
    if (code.code == QLatin1String("ZWG"))
        return QStringLiteral("ZiG, Zimbabwe Gold");
    if (code.code == QLatin1String("ZAR"))
        return QStringLiteral("South African rand");
    return code.code;
}

QList<CurrencyCode> offeredCurrencies()
{
    return {CurrencyCode::zwg(), CurrencyCode{QStringLiteral("ZAR")}};
}

CurrencyMismatch::CurrencyMismatch(const CurrencyCode &a, const CurrencyCode &b)
    : std::logic_error(
          QStringLiteral("amounts in %1 and %2 do not mix").arg(a.code, b.code).toStdString())
{}

std::optional<CurrencyAmount> CurrencyAmount::parseTyped(const CurrencyCode &currency,
                                                         QStringView text)
{
    const auto m = Money::parseTyped(text);
    if (!m)
        return std::nullopt;
    return CurrencyAmount{currency, m->cents()};
}

Money CurrencyAmount::toMoney() const
{
    requireSame(currency, CurrencyCode::usd());
    return Money::fromCents(cents);
}

QString CurrencyAmount::toPlainText() const
{
    return Money::fromCents(cents).toPlainText();
}

QString CurrencyAmount::display() const
{
    // "US$" is written against its figure; a code or a name stands apart from it.
    const QString name = displayName(currency);
    return currency.isUsd() ? name + grouped(cents) : name + QLatin1Char(' ') + grouped(cents);
}

CurrencyAmount CurrencyAmount::operator+(const CurrencyAmount &o) const
{
    requireSame(currency, o.currency);
    return {currency, cents + o.cents};
}

CurrencyAmount CurrencyAmount::operator-(const CurrencyAmount &o) const
{
    requireSame(currency, o.currency);
    return {currency, cents - o.cents};
}

std::strong_ordering CurrencyAmount::operator<=>(const CurrencyAmount &o) const
{
    requireSame(currency, o.currency);
    return cents <=> o.cents;
}

// Throws on different currencies instead of answering false, so compare the `currency` members
// first when they may differ.
bool CurrencyAmount::operator==(const CurrencyAmount &o) const
{
    requireSame(currency, o.currency);
    return cents == o.cents;
}

} // namespace korvane
