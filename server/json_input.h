#pragma once

#include "core/money.h"
#include "http.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace korvane::server {

// Readers of request bodies. Each refuses a wrong type with a 400 naming the key, so a
// malformed request never reaches storage.
QJsonObject objectBody(const HttpRequest &req);
QJsonArray arrayBody(const HttpRequest &req);

bool has(const QJsonObject &o, const QString &key); // present and not null

// Text: absent/null -> empty; text as is; number as its text; anything else refused.
QString text(const QJsonObject &o, const QString &key, int maxLength = 2000);
QString requiredText(const QJsonObject &o, const QString &key, int maxLength = 2000);

// The largest amount any one figure may hold: a single amount, an invoice line, an invoice
// total. Every figure the server stores stays far from the 64-bit limit, so no SUM over the
// ledger can overflow.
inline constexpr Money kMaxAmount = Money::fromCents(100'000'000'000LL); // 1,000,000,000.00

// Money: number or decimal text; absent/null -> nothing; anything unreadable, more than two
// decimals, or beyond kMaxAmount refused with a 400 naming `label` (else the key).
std::optional<Money> money(const QJsonObject &o, const QString &key, const QString &label = {});
Money requiredMoney(const QJsonObject &o, const QString &key, const QString &label = {});

// a + b and unit × quantity, nothing when the result leaves ±kMaxAmount (or 64 bits).
std::optional<Money> checkedSum(Money a, Money b);
std::optional<Money> checkedProduct(Money unit, qint64 quantity);

// An identifier: integer number or integer text; absent/null/empty text -> nothing.
std::optional<qint64> id(const QJsonObject &o, const QString &key);

// true/false or "true"/"false"; absent -> fallback.
bool boolean(const QJsonObject &o, const QString &key, bool fallback);

// Integer number or integer text; absent -> fallback.
qint64 integer(const QJsonObject &o, const QString &key, qint64 fallback);

// "yyyy-MM-dd" or an ISO date-time (its local date); absent/empty -> nothing.
std::optional<QDate> date(const QJsonObject &o, const QString &key);
// The same, a date-time with an offset read as its day in `zone` (the school's).
std::optional<QDate> date(const QJsonObject &o, const QString &key, const QTimeZone &zone);

// A query value as a date; empty -> nothing; unreadable -> 400.
std::optional<QDate> queryDate(const HttpRequest &req, const QString &key);

// A path parameter as a positive integer id, else 404 for `what`.
qint64 pathId(const HttpRequest &req, int index, const QString &what);

// The client reference of an idempotent create: body key "client_ref", else the
// "Idempotency-Key" header; empty when neither is given.
QString clientRef(const HttpRequest &req, const QJsonObject &body);

QString isoDate(const QDate &d);

// A 400 answer for `key` when a shared rule found a problem with it (its text begins with the
// field's name); nothing when `problem` is empty.
void refuseIf(const QString &key, const QString &problem);

} // namespace korvane::server
