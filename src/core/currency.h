#pragma once

#include "money.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <compare>
#include <optional>
#include <stdexcept>

namespace korvane {

// A currency by its three-letter upper-case code ("USD", "ZWG").
struct CurrencyCode {
    QString code;

    static CurrencyCode usd() { return {QStringLiteral("USD")}; }
    static CurrencyCode zwg() { return {QStringLiteral("ZWG")}; }
    // Exactly three ASCII upper-case letters, blanks around allowed; anything else is nothing.
    static std::optional<CurrencyCode> parse(QStringView text);
    // The wire's reading: absent, null or empty is the school's own currency (US dollars).
    static std::optional<CurrencyCode> fromWire(const QJsonValue &value);

    bool isUsd() const { return code == QLatin1String("USD"); }
    bool operator==(const CurrencyCode &) const = default;
};

// "ZiG" for ZWG, "US$" for USD, else the code.
QString displayName(const CurrencyCode &code);
// "US dollars", "ZiG, Zimbabwe Gold", "South African rand", else the code.
QString currencyLongName(const CurrencyCode &code);
// The currencies a school may accept beside its dollars, offered in the school settings.
QList<CurrencyCode> offeredCurrencies();

// Adding or comparing amounts of two currencies: a fault in the caller, never a figure.
class CurrencyMismatch : public std::logic_error {
public:
    CurrencyMismatch(const CurrencyCode &a, const CurrencyCode &b);
};

// An amount in a named currency, in cents of that currency. It does not mix with `Money`
// (the school's own dollars) without naming the step: `base()` and `toMoney()`.
struct CurrencyAmount {
    CurrencyCode currency;
    qint64 cents = 0;

    static CurrencyAmount base(Money usd) { return {CurrencyCode::usd(), usd.cents()}; }
    // Typed text read as `Money::parseTyped` reads it: a fraction of a cent is refused.
    static std::optional<CurrencyAmount> parseTyped(const CurrencyCode &currency, QStringView text);
    // Only an amount in US dollars is `Money`; another currency throws `CurrencyMismatch`.
    Money toMoney() const;

    // "2712.00": plain decimal text, as sent to the server.
    QString toPlainText() const;
    // "ZiG 2,712.00", "US$100.00": thousands grouped, the sign after the symbol.
    QString display() const;

    CurrencyAmount operator+(const CurrencyAmount &o) const;
    CurrencyAmount operator-(const CurrencyAmount &o) const;
    std::strong_ordering operator<=>(const CurrencyAmount &o) const;
    bool operator==(const CurrencyAmount &o) const;
};

} // namespace korvane
