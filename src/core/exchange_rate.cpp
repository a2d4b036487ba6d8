/*
 * Converts between US dollars and another currency in integer arithmetic, and picks the recorded
 * rate that applies to a day. `parse` turns text into a rate above zero, which `toBase` needs
 * because it divides by it. Both conversions multiply in 128 bits and round once in
 * `divideRounded`, and `tenderAgrees` tries the two in turn. Recorded rates come in through
 * `recordedRateFromJson`, and `rateForDay` chooses among them.
 */
#include "exchange_rate.h"

#include <QJsonValue>

#include <limits>
#include <stdexcept>

namespace korvane {

namespace {

// 128 bits hold any cents × micros product exactly.
__extension__ using Wide = __int128;

constexpr qint64 kMicrosPerUnit = 1'000'000;
// A rate beyond a thousand million units per dollar is a typing slip, not a currency.
constexpr qint64 kMaxWholeUnits = 1'000'000'000;

// n / d rounded half away from zero, d > 0.
qint64 divideRounded(Wide n, Wide d)
{
    Wide q = n / d;
    const Wide r = n % d;
    const Wide twice = (r < 0 ? -r : r) * 2;
    // Division truncates toward zero, so a remainder of half or more moves q one step outward: -5
    // / 2 gives -2, remainder -1, and ends as -3.
    if (twice >= d)
        q += n < 0 ? -1 : 1;
    if (q > std::numeric_limits<qint64>::max() || q < std::numeric_limits<qint64>::min())
        throw std::overflow_error("conversion beyond 64 bits");
    return qint64(q);
}

void requireSame(const CurrencyCode &a, const CurrencyCode &b)
{
    if (a != b)
        throw CurrencyMismatch(a, b);
}

} // namespace

std::optional<ExchangeRate> ExchangeRate::parse(QStringView text, const CurrencyCode &currency)
{
    text = text.trimmed();
    const qsizetype dot = text.indexOf(u'.');
    const QStringView whole = dot < 0 ? text : text.left(dot);
    const QStringView frac = dot < 0 ? QStringView() : text.mid(dot + 1);
    // "27." and ".5" are both refused; a second dot stays in `frac` and fails its digit test.
    if (whole.isEmpty() || frac.size() > 6 || (dot >= 0 && frac.isEmpty()))
        return std::nullopt;
    qint64 units = 0;
    for (QChar c : whole) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return std::nullopt;
        units = units * 10 + (c.unicode() - '0');
        // Tested after every digit, so a long run of digits cannot overflow `units`, and the
        // product with `kMicrosPerUnit` stays within 64 bits.
        if (units > kMaxWholeUnits)
            return std::nullopt;
    }
    qint64 micros = units * kMicrosPerUnit;
    qint64 scale = kMicrosPerUnit;
    // For "27.12" the digits add 1 × 100'000 and 2 × 10'000 to 27'000'000, giving 27'120'000.
    for (QChar c : frac) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return std::nullopt;
        scale /= 10;
        micros += (c.unicode() - '0') * scale;
    }
    if (micros <= 0)
        return std::nullopt;
    return ExchangeRate{currency, micros};
}

QString ExchangeRate::toText() const
{
    // The padding keeps leading zeros: 27'050'000 leaves 50'000, written "050000" and trimmed to
    // "05".
    QString frac = QStringLiteral("%1").arg(micros % kMicrosPerUnit, 6, 10, QLatin1Char('0'));
    while (frac.size() > 2 && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    return QString::number(micros / kMicrosPerUnit) + QLatin1Char('.') + frac;
}

Money toBase(const CurrencyAmount &foreign, const ExchangeRate &rate)
{
    requireSame(foreign.currency, rate.currency);
    return Money::fromCents(divideRounded(Wide(foreign.cents) * kMicrosPerUnit, rate.micros));
}

CurrencyAmount fromBase(Money usd, const ExchangeRate &rate)
{
    return {rate.currency, divideRounded(Wide(usd.cents()) * rate.micros, kMicrosPerUnit)};
}

bool tenderAgrees(const CurrencyAmount &tendered, Money usd, const ExchangeRate &rate)
{
    requireSame(tendered.currency, rate.currency);
    try {
        // Rounding can lose the way back, so either direction is enough. At a rate of 0.5, one US
        // cent becomes one foreign cent, yet that foreign cent converts back to two.
        return toBase(tendered, rate) == usd || fromBase(usd, rate) == tendered;
    } catch (const std::overflow_error &) {
        return false;
    }
}

QString tenderLine(const CurrencyAmount &tendered, const ExchangeRate &rate, Money usd)
{
    return QStringLiteral("%1 at %2 = %3")
        .arg(tendered.display(), rate.toText(), CurrencyAmount::base(usd).display());
}

std::optional<RecordedRate> recordedRateFromJson(const QJsonObject &o)
{
    const QDate date = QDate::fromString(o.value(QLatin1String("date")).toString(), Qt::ISODate);
    const auto currency = CurrencyCode::parse(o.value(QLatin1String("currency")).toString());
    if (!date.isValid() || !currency)
        return std::nullopt;
    // A rate sent as a JSON number reads as empty text here and is refused; it has to be text, as
    // `toJson` writes it.
    const auto rate = ExchangeRate::parse(o.value(QLatin1String("rate")).toString(), *currency);
    if (!rate)
        return std::nullopt;
    return RecordedRate{date, *rate, o.value(QLatin1String("source")).toString()};
}

QJsonObject toJson(const RecordedRate &r)
{
    return {{QStringLiteral("date"), r.date.toString(Qt::ISODate)},
            {QStringLiteral("currency"), r.rate.currency.code},
            {QStringLiteral("rate"), r.rate.toText()},
            {QStringLiteral("source"), r.source}};
}

std::optional<RecordedRate> rateForDay(const QList<RecordedRate> &rates,
                                       const CurrencyCode &currency, QDate day)
{
    std::optional<RecordedRate> best;
    for (const RecordedRate &r : rates) {
        if (r.rate.currency != currency || !r.date.isValid() || r.date > day)
            continue;
        // The list may come in any order; of two rates for the same date, the earlier in the list
        // stays.
        if (!best || r.date > best->date)
            best = r;
    }
    return best;
}

QString rateAgeText(QDate recordedFor, QDate today)
{
    const qint64 days = recordedFor.daysTo(today);
    const QString date = recordedFor.toString(Qt::ISODate);
    if (days == 0)
        return QStringLiteral("Recorded for today");
    if (days == 1)
        return QStringLiteral("Recorded yesterday, %1").arg(date);
    if (days > 1)
        return QStringLiteral("Recorded %1 days ago, %2").arg(days).arg(date);
    return QStringLiteral("Recorded for %1, a day still to come").arg(date);
}

} // namespace korvane
