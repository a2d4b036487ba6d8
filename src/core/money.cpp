/*
 * Converts between text, JSON and amounts held as a whole number of cents. Text goes through
 * parsePlain, which rounds extra decimals, while parseTyped refuses them first by asking
 * hasFractionOfCent. Unreadable text gives nothing from the parsers but zero from fromJson.
 */
#include "money.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace korvane {

namespace {

// A tenth of the qint64 range leaves room for one more digit, the cents and a rounding step before
// anything can overflow.
constexpr qint64 kMaxCents = std::numeric_limits<qint64>::max() / 10;

// "-$1,234.5" gives -123450 cents; ".5" and "5." are accepted, "." is not. The sign has to stand
// before the $.
std::optional<Money> parsePlain(QStringView t)
{
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.front() == u'-';
        t = t.mid(1).trimmed();
    }
    if (t.startsWith(u'$'))
        t = t.mid(1).trimmed();
    if (t.isEmpty())
        return std::nullopt;

    const qsizetype dot = t.indexOf(u'.');
    QStringView whole = dot < 0 ? t : t.left(dot);
    QStringView frac = dot < 0 ? QStringView() : t.mid(dot + 1);
    if (whole.isEmpty() && frac.isEmpty())
        return std::nullopt;

    if (whole.contains(u',')) {
        static const QRegularExpression grouped(QStringLiteral("^\\d{1,3}(,\\d{3})+$"));
        if (!grouped.match(whole).hasMatch())
            return std::nullopt;
    }

    qint64 units = 0;
    for (QChar c : whole) {
        if (c == u',')
            continue;
        // isDigit also accepts digits of other scripts; the second test leaves only 0 to 9.
        if (!c.isDigit() || c.unicode() > '9')
            return std::nullopt;
        units = units * 10 + (c.unicode() - '0');
        if (units > kMaxCents / 100)
            return std::nullopt;
    }
    qint64 cents = 0;
    int digits = 0;
    bool roundUp = false;
    // Only the third decimal decides the rounding: 1.995 gives 200 cents, 1.9949 gives 199. The
    // sign is applied afterwards, so -1.995 gives -200.
    for (QChar c : frac) {
        if (!c.isDigit() || c.unicode() > '9')
            return std::nullopt;
        if (digits < 2)
            cents = cents * 10 + (c.unicode() - '0');
        else if (digits == 2)
            roundUp = c.unicode() >= '5';
        ++digits;
    }
    for (int i = digits; i < 2; ++i)
        cents *= 10;
    qint64 total = units * 100 + cents + (roundUp ? 1 : 0);
    return Money::fromCents(negative ? -total : total);
}

} // namespace

std::optional<Money> Money::parse(QStringView text)
{
    return parsePlain(text.trimmed());
}

bool Money::hasFractionOfCent(QStringView text)
{
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        return false;
    // Trailing zeros don't count: "1.500" has no fraction of a cent, "1.505" has one.
    QStringView frac = text.mid(dot + 1).trimmed();
    while (frac.size() > 2 && frac.back() == u'0')
        frac.chop(1);
    return frac.size() > 2;
}

std::optional<Money> Money::parseTyped(QStringView text)
{
    if (hasFractionOfCent(text))
        return std::nullopt;
    return parse(text);
}

QString Money::decimalPlacesError(const QString &field)
{
    return field + QStringLiteral(" can have at most two decimal places");
}

Money Money::fromJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        const double v = value.toDouble();
        if (!std::isfinite(v) || std::fabs(v) * 100.0 >= double(kMaxCents))
            return {};
        // Rounded because 0.29 * 100 is 28.999999999999996 in binary and would be cut to 28.
        return Money(std::llround(v * 100.0));
    }
    case QJsonValue::String:
        return parse(value.toString()).value_or(Money());
    default:
        return {};
    }
}

QJsonValue Money::toJson() const
{
    return QJsonValue(toDouble());
}

QString Money::toPlainText() const
{
    // The sign is written apart from the digits, since -5 / 100 is 0 and would lose it: -5 cents
    // gives -0.05.
    const qint64 a = m_cents < 0 ? -m_cents : m_cents;
    return QStringLiteral("%1%2.%3")
        .arg(m_cents < 0 ? QStringLiteral("-") : QString())
        .arg(a / 100)
        .arg(a % 100, 2, 10, QLatin1Char('0'));
}

QString Money::display() const
{
    return QLatin1Char('$') + toPlainText();
}

} // namespace korvane
