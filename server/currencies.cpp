// The school's currencies, the rates recorded for them, and what a receipt says of the money
// handed over, checked against both.
#include "currencies.h"

#include "http.h"
#include "json_input.h"
#include "storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace korvane::server {

namespace {

// Writes the list as compact JSON text, such as ["ZWG"], or [] when it is empty. This is the form
// schoolCurrencies reads back from accepted_currencies.
QString codesJson(const QList<CurrencyCode> &codes)
{
    QJsonArray a;
    for (const CurrencyCode &c : codes)
        a.append(c.code);
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// A rate as the client sent it: decimal text, or a JSON number read back to its shortest text
// (27.12 is "27.12"), never carried as a double.
std::optional<ExchangeRate> rateOf(const QJsonValue &v, const CurrencyCode &currency)
{
    if (v.isString())
        return ExchangeRate::parse(v.toString(), currency);
    // A number is written out with six decimals before it is parsed, so 27.12 reaches the parser
    // as "27.120000" and further decimals are rounded off. Text goes to the parser unchanged.
    if (v.isDouble())
        return ExchangeRate::parse(QString::number(v.toDouble(), 'f', 6), currency);
    return std::nullopt;
}

} // namespace

SchoolCurrencies schoolCurrencies(Storage &db, SchoolId school)
{
    // A school without a row gets these defaults: US dollars as its own currency and nothing
    // accepted beside it.
    SchoolCurrencies c;
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT currency, accepted_currencies FROM schools WHERE id = ?"),
                {school.id});
    if (!q.next())
        return c;
    if (const auto own = CurrencyCode::parse(q.value(0).toString()))
        c.own = *own;
    // Text that is not a JSON array gives an empty array here, so the school then simply accepts
    // no further currency.
    for (const QJsonValue &v : QJsonDocument::fromJson(q.value(1).toString().toUtf8()).array()) {
        const auto code = CurrencyCode::parse(v.toString());
        // Keeps the stored order but drops unreadable codes, repeats and the own currency: with
        // USD as own, ["ZWG","USD","ZWG"] yields ZWG alone.
        if (code && *code != c.own && !c.accepted.contains(*code))
            c.accepted.append(*code);
    }
    return c;
}

SchoolCurrencies currenciesFromBody(const QJsonObject &body, SchoolCurrencies current)
{
    // Works on its own copy of the settings. A key absent from the body leaves that part as it
    // was, and a refusal leaves the caller's value untouched.
    if (body.contains(QStringLiteral("currency"))) {
        const auto own = CurrencyCode::fromWire(body.value(QStringLiteral("currency")));
        // Every figure of the books is in dollars; the school's own currency is not a choice.
        if (!own || !own->isUsd())
            badRequest(QStringLiteral("currency: The school's own currency is US dollars (USD)."));
        // Set before the list is read, because the loop below compares each code with current.own
        // to leave it out.
        current.own = *own;
    }
    if (body.contains(QStringLiteral("accepted_currencies"))) {
        const QJsonValue v = body.value(QStringLiteral("accepted_currencies"));
        if (!v.isArray() && !v.isNull())
            badRequest(QStringLiteral("accepted_currencies: Give a list of currency codes."));
        // The list sent replaces the old one rather than adding to it. A null reads as an empty
        // array, so it clears the accepted currencies just as [] does.
        current.accepted.clear();
        for (const QJsonValue &e : v.toArray()) {
            const auto code = CurrencyCode::parse(e.toString());
            if (!code)
                badRequest(QStringLiteral("accepted_currencies: \"%1\" is not a currency code "
                                          "of three capital letters.")
                               .arg(e.toString()));
            if (*code != current.own && !current.accepted.contains(*code))
                current.accepted.append(*code);
        }
    }
    return current;
}

void saveSchoolCurrencies(Storage &db, SchoolId school, const SchoolCurrencies &c)
{
    // Both columns are written each time, so the caller must pass the complete settings, as
    // currenciesFromBody returns them, and not only the part that changed.
    db.exec(QStringLiteral("UPDATE schools SET currency = ?, accepted_currencies = ? WHERE id = ?"),
            {c.own.code, codesJson(c.accepted), school.id});
}

void insertCurrencies(QJsonObject &settings, const SchoolCurrencies &c)
{
    QJsonArray accepted;
    for (const CurrencyCode &code : c.accepted)
        accepted.append(code.code);
    settings.insert(QStringLiteral("currency"), c.own.code);
    settings.insert(QStringLiteral("accepted_currencies"), accepted);
}

std::optional<RecordedRate> rateInForce(Storage &db, SchoolId school, const CurrencyCode &currency,
                                        QDate day)
{
    QSqlQuery &q = db.execKept(
        QStringLiteral("SELECT rate_date, rate_micros, source FROM exchange_rates WHERE "
                       "school_id = ? AND currency = ? AND rate_date <= ? "
                       "ORDER BY rate_date DESC LIMIT 1"),
        {school.id, currency.code, isoDate(day)});
    // The newest row not later than the day wins: with rates for the 1st and the 5th, the 3rd gets
    // the rate of the 1st. The result carries the date it was recorded for, which can be earlier
    // than the day asked for.
    if (!q.next())
        return std::nullopt;
    return RecordedRate{QDate::fromString(q.value(0).toString(), Qt::ISODate),
                        ExchangeRate{currency, q.value(1).toLongLong()}, q.value(2).toString()};
}

Tender readTender(const QJsonObject &body, Money amount)
{
    const auto currency = CurrencyCode::fromWire(body.value(QStringLiteral("currency")));
    if (!currency)
        badRequest(QStringLiteral("currency: Give a currency code of three capital letters."));
    const auto tendered = money(body, QStringLiteral("tendered_amount"));
    // Starts out in the dollar form, tender equal to amount and no rate. The foreign branch
    // replaces both only after its checks have passed.
    Tender t{*currency, amount.cents(), std::nullopt};
    if (!t.foreign()) {
        // A dollar receipt: what was handed over is the amount, and no rate stands between.
        if (tendered && *tendered != amount)
            badRequest(QStringLiteral("tendered_amount: A receipt in US dollars tenders its "
                                      "amount, %1.")
                           .arg(amount.toPlainText()));
        if (has(body, QStringLiteral("exchange_rate")))
            badRequest(QStringLiteral("exchange_rate: A receipt in US dollars takes no rate."));
        return t;
    }
    if (!has(body, QStringLiteral("exchange_rate")))
        badRequest(QStringLiteral("exchange_rate: A receipt in %1 needs the rate it was taken at.")
                       .arg(displayName(*currency)));
    // A missing rate was answered above with its own message, so what fails here is a rate that
    // was sent but could not be read.
    const auto rate = rateOf(body.value(QStringLiteral("exchange_rate")), *currency);
    if (!rate)
        badRequest(QStringLiteral("exchange_rate: Give the rate as a decimal above zero with at "
                                  "most six places."));
    if (!tendered)
        badRequest(QStringLiteral("tendered_amount: This field is required with %1.")
                       .arg(displayName(*currency)));
    if (*tendered <= Money())
        badRequest(QStringLiteral("tendered_amount: The amount must be above zero."));
    // The tender was read through Money only for its two decimals; its cents are hundredths of the
    // foreign currency. At a rate of 27.12, a tender of 271.20 is 27120 hundredths and stands for
    // 10.00 dollars.
    const CurrencyAmount handed{*currency, tendered->cents()};
    if (!tenderAgrees(handed, amount, *rate))
        badRequest(QStringLiteral("tendered_amount: %1 at %2 is %3, not the amount %4.")
                       .arg(handed.display(), rate->toText(),
                            CurrencyAmount::base(toBase(handed, *rate)).display(),
                            CurrencyAmount::base(amount).display()));
    t.tenderedCents = tendered->cents();
    t.rateMicros = rate->micros;
    return t;
}

void requireTenderAllowed(Storage &db, SchoolId school, const Tender &t, QDate day)
{
    // Dollar tenders pass through this check too; it comes before the early return below.
    if (!schoolCurrencies(db, school).accepts(t.currency))
        badRequest(QStringLiteral("currency: The school does not accept %1.")
                       .arg(displayName(t.currency)));
    // A dollar tender carries no rate, so returning here also keeps the comparison below from
    // reading an empty rateMicros.
    if (!t.foreign())
        return;
    // Only the rate recorded for the day is taken: never one the client worked out.
    const auto inForce = rateInForce(db, school, t.currency, day);
    if (!inForce)
        badRequest(QStringLiteral("exchange_rate: No rate of %1 is recorded on or before %2.")
                       .arg(displayName(t.currency), isoDate(day)));
    // Rates are compared as whole millionths, with no tolerance. A foreign tender must have
    // rateMicros set, as readTender does before it returns one.
    if (inForce->rate.micros != *t.rateMicros)
        badRequest(QStringLiteral("exchange_rate: The rate for %1 is %2.")
                       .arg(isoDate(day), inForce->rate.toText()));
}

} // namespace korvane::server
