#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

namespace korvane {

// An amount of money as a whole number of cents. Sums, comparisons and splits never go through
// double; JSON and screen text are the only places where a decimal form appears.
class Money {
public:
    constexpr Money() = default;
    static constexpr Money fromCents(qint64 cents) { return Money(cents); }

    // Strict reading of typed or stored text: "1234.5", "1,000", "$12.00", "-3". Thousands
    // separators are accepted only in groups of three. More than two decimals round half away
    // from zero. Empty or malformed text yields nothing.
    static std::optional<Money> parse(QStringView text);
    // What a user types into an amount field, read as the server reads it: like `parse`, but
    // more than two decimals (other than trailing zeros: "10.500" is 10.50) is a fraction of a
    // cent and is refused, never rounded.
    static std::optional<Money> parseTyped(QStringView text);
    static bool hasFractionOfCent(QStringView text);
    // "<field> can have at most two decimal places", for the field named.
    static QString decimalPlacesError(const QString &field);

    // The lenient amount reading used for server and box records: absent or null is 0, a
    // number is its value, a text its decimal parse (0 when it does not parse), anything else 0.
    static Money fromJson(const QJsonValue &value);

    constexpr qint64 cents() const { return m_cents; }
    double toDouble() const { return double(m_cents) / 100.0; }
    // A JSON number with two decimals' worth of precision.
    QJsonValue toJson() const;
    // "1234.50" or "-3.00": plain decimal text, as sent to the server.
    QString toPlainText() const;
    // "$1234.50"; a negative amount shows as "$-3.00".
    QString display() const;

    constexpr bool isZero() const { return m_cents == 0; }
    constexpr bool isNegative() const { return m_cents < 0; }

    constexpr Money operator+(Money o) const { return Money(m_cents + o.m_cents); }
    constexpr Money operator-(Money o) const { return Money(m_cents - o.m_cents); }
    constexpr Money operator-() const { return Money(-m_cents); }
    Money &operator+=(Money o)
    {
        m_cents += o.m_cents;
        return *this;
    }
    Money &operator-=(Money o)
    {
        m_cents -= o.m_cents;
        return *this;
    }
    constexpr auto operator<=>(const Money &) const = default;

private:
    constexpr explicit Money(qint64 cents) : m_cents(cents) {}
    qint64 m_cents = 0;
};

} // namespace korvane
