#pragma once

#include "core/money.h"
#include "schools.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace korvane::server {

class Storage;

// The school's day: a school keeps its time zone in its settings (`time_zone`, an IANA name);
// without one it is the server's. Every date that files money is cut in it.
QTimeZone schoolZone(Storage &db, SchoolId school);
QDate schoolToday(Storage &db, SchoolId school);
// The school's local day of an instant; a time written without an offset is taken as the
// school's own clock and keeps its date.
QDate schoolDayOf(const QDateTime &t, const QTimeZone &zone);

// The general ledger. Every money event posts one balanced entry (lines signed: debit above
// zero, credit below), dated when it happened, inside the caller's write transaction. A void
// or a changed cashbook entry posts a dated reversal; nothing posted is ever rewritten.
namespace gl {

// Account kinds of a school's chart. Per-record accounts carry the record's id in ref_id;
// the single ones 0 (and "Bank charges" is the expense account of ref_id 0, entries without
// a known category go to ref_id -1; money of a bank that was not named to the bank of 0).
inline const QString kCash = QStringLiteral("cash");
inline const QString kBank = QStringLiteral("bank");
inline const QString kReceivable = QStringLiteral("receivable");
inline const QString kAdvance = QStringLiteral("advance");
inline const QString kFeeIncome = QStringLiteral("fee_income");
inline const QString kOtherIncome = QStringLiteral("other_income");
inline const QString kExpense = QStringLiteral("expense");
inline const QString kSurplus = QStringLiteral("surplus");
// "Exchange gains and losses": what foreign money gained or lost against the dollars it was
// carried at when it left the school's hands (an income account; a loss is a debit).
inline const QString kFx = QStringLiteral("fx");
constexpr qint64 kBankChargesRef = 0;
constexpr qint64 kUncategorisedRef = -1;

// "asset", "liability", "equity", "income", "expense".
QString accountType(const QString &kind);
// Assets and expenses have debit balances; the rest credit.
bool debitNature(const QString &kind);

// The school's own currency, in which every statement is kept.
inline const QString kBaseCurrency = QStringLiteral("USD");

// A cash or bank account holds one currency; every other account is in dollars.
qint64 accountId(Storage &db, SchoolId school, const QString &kind, qint64 refId,
                 const QString &currency = kBaseCurrency);

// How a currency is shown: "ZiG" for ZWG, "US$" for dollars, else its code.
QString currencyName(const QString &code);
// `code` as a currency the school keeps money in (its own or one it accepts), upper-cased;
// else a 400 naming `currency`.
QString heldCurrency(Storage &db, SchoolId school, const QString &code);
// Money paid through a bank is in the bank's currency: a 400 naming `field` when the school's
// bank `bankId` keeps another than `currency`.
void refuseOtherCurrencyBank(Storage &db, SchoolId school, qint64 bankId, const QString &currency,
                             const QString &field);
// The rate in force on `day` (units of `currency` per dollar, in millionths): the one
// recorded for it, else the latest before it.
std::optional<qint64> rateMicrosOn(Storage &db, SchoolId school, const QString &currency,
                                   const QDate &day);
// A rate as decimal text ("27.12") in millionths; none for junk, more than six places or a
// rate not above zero. And back, with at least two places.
std::optional<qint64> parseRateMicros(const QString &text);
QString rateText(qint64 micros);
// A foreign amount's dollar value at a rate, rounded once to the cent, half away from zero.
qint64 toDollars(const QString &currency, qint64 foreignCents, qint64 micros);
// The same, or a 400 naming `field` when none is recorded: money is never valued at a guess.
qint64 requiredRateMicros(Storage &db, SchoolId school, const QString &currency, const QDate &day,
                          const QString &field);

void postInvoice(Storage &db, SchoolId school, qint64 invoiceId, qint64 userId);
void postInvoiceVoid(Storage &db, SchoolId school, qint64 invoiceId, const QDate &day,
                     qint64 userId);
void postReceipt(Storage &db, SchoolId school, qint64 receiptId, qint64 userId);
void postReceiptVoid(Storage &db, SchoolId school, qint64 receiptId, const QDate &day,
                     qint64 userId);
void postDeposit(Storage &db, SchoolId school, qint64 depositId, qint64 userId);
// A cashbook entry as it now stands (income, expense or bank charge).
void postCashbookEntry(Storage &db, SchoolId school, qint64 entryId, qint64 userId);
// Reverses what the entry has posted and not yet reversed, dated `day`.
void reverseCashbookEntry(Storage &db, SchoolId school, qint64 entryId, const QDate &day,
                          qint64 userId);

// Books every record of every school that has no entry yet, in date order (a database made
// before the ledger, a demo school filled by SQL). Throws when a student's ledger balance
// then differs from what the records say the student owes.
void bookUnbooked(Storage &db);

// The fund an expense or income entry is filed in: its `fund_type` when it names one; else
// its category when that is exactly a fund code; else the category and description read as
// text.
QString cashbookFund(const QString &fundType, const QString &category, const QString &description);

// What each of the school's students owes by the ledger (receivable less advance), all dates.
QHash<qint64, Money> studentLedgerBalances(Storage &db, SchoolId school);

} // namespace gl
} // namespace korvane::server
