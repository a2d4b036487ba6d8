#pragma once

#include "core/currency.h"
#include "core/money.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace korvane {

// A bank deposit as the server answers it, and the receipts matched to it. The server keeps
// the matching and its count and total; the state is derived from them on every read.

enum class DepositState { Unmatched, Partial, Matched };

// "UNMATCHED", "PARTIAL", "MATCHED".
QString depositStateText(DepositState state);

Money depositAmount(const QJsonObject &deposit);
Money depositMatchedTotal(const QJsonObject &deposit);
qint64 depositMatchedCount(const QJsonObject &deposit);

// UNMATCHED with no receipt matched; MATCHED when amount and matched total are the same to the
// cent; PARTIAL otherwise.
DepositState depositState(Money amount, Money matchedTotal, qint64 matchedCount);
DepositState depositState(const QJsonObject &deposit);

// Amount minus matched total: positive while money is still unaccounted for.
Money depositVariance(const QJsonObject &deposit);
// A card shows its variance only when it is more than a cent away from zero.
bool showsVariance(Money variance);

// `bank_name`, else from `bank`: a text as it is, an integer as "Bank #n", a record by its
// `name`; "Unknown Bank" when there is nothing to show.
QString depositBankDisplay(const QJsonObject &deposit);
// The bank's id as text, for asking which receipts may go on the slip: a number, a text, or
// the `id` of a nested bank record; empty when there is none.
QString depositBankId(const QJsonObject &deposit);
// `deposit_date`, else `date`, as read ("yyyy-MM-dd"); empty when absent.
QString depositDateText(const QJsonObject &deposit);
// A record's date as "dd/MM/yyyy"; "N/A" when absent or empty; the text unchanged when it is
// not a date.
QString cardDate(const QString &text);
// `reference`, else `slip_number`.
QString depositReference(const QJsonObject &deposit);

struct DepositStatistics {
    qint64 count = 0;
    Money totalAmount;
    qint64 matched = 0;
    qint64 unmatched = 0; // partial deposits count in neither
    Money variance;       // the sum of |amount - matched total|
};
DepositStatistics depositStatistics(const QList<QJsonObject> &deposits);

// The bank filter's items: the bank displays of the deposits, each once, sorted.
QStringList bankFilterItems(const QList<QJsonObject> &deposits);
// The deposits under the chosen bank display and state ("ALL" for either means any).
QList<QJsonObject> filterDeposits(const QList<QJsonObject> &deposits, const QString &bank,
                                  const QString &state);

// The typed amount of a new deposit: "Please enter amount", "Please enter valid amount" or
// "Amount must be positive", or an empty text when it is an amount of money above zero.
QString depositAmountError(const QString &typed);
// The amount as the deposit is written: the shortest decimal text with a decimal point
// (150 -> "150.0", 150.5 -> "150.5", 150.25 -> "150.25").
QString depositAmountField(Money amount);

// A receipt on the matching page.
qint64 receiptIdOf(const QJsonObject &receipt); // 0 when it has no integer id
// A receipt's money in the currency it was paid in: `tendered_amount` of a receipt in another
// currency, else `amount` (dollars). Only receipts of a deposit's own currency go on it, so its
// sums are in that currency.
Money receiptAmountOf(const QJsonObject &receipt);
// The currency a receipt was paid in and a deposit is in (its bank's); absent is dollars, a
// code that does not read is nothing.
std::optional<CurrencyCode> receiptCurrencyOf(const QJsonObject &receipt);
std::optional<CurrencyCode> depositCurrency(const QJsonObject &deposit);
// A figure of a deposit in its currency: "$100.00" for dollars as ever, "ZiG 2,712.00".
QString depositMoneyText(const QJsonObject &deposit, Money amount);
QString receiptMoneyText(const QJsonObject &receipt);

// How a receipt's money reaches the bank: over the counter (cash and cheques, banked on a slip
// anywhere) or straight into a bank (a transfer or a mobile payment, at the receipt's `bank`).
enum class ReceiptKind { Cash, Bank, Unknown };
ReceiptKind receiptKind(const QJsonObject &receipt);

// The available receipts' filter: the days they were paid (newest first), the methods among
// them as shown ("Cash", "Bank Transfer", ...), and the receipts of a day and a method (an
// invalid day or an empty method: any).
QList<QDate> receiptDays(const QList<QJsonObject> &receipts);
QStringList receiptMethods(const QList<QJsonObject> &receipts);
QList<QJsonObject> filterReceipts(const QList<QJsonObject> &receipts, const QDate &day,
                                  const QString &method);

// Which available receipts make up exactly what a deposit still lacks.
struct MatchSuggestion {
    enum class Outcome {
        Found,          // `receiptIds` add up to `lacking`
        NothingLacking, // the matched receipts already cover the deposit
        NoExactSet,     // no set of the receipts adds up to it
        SearchLimit,    // the amount is too large to search exactly
    };
    Outcome outcome = Outcome::NoExactSet;
    QList<qint64> receiptIds; // oldest first
    Money lacking;
    QDate oldestDay;                         // of the receipts found
    ReceiptKind kind = ReceiptKind::Unknown; // of the receipts found
};

// The deposit the receipts are for.
struct SuggestionScope {
    QString bankId;                  // the deposit's bank, as `depositBankId` reads it
    QDate depositDate;               // invalid: any day
    QList<QJsonObject> matched;      // the receipts on the deposit already
    std::optional<ReceiptKind> kind; // only receipts of this kind, as the user chose
};

struct SuggestionLimits {
    // The search keeps a few rows of one bit per cent (or per common step) of the amount.
    qint64 memoryBytes = 256LL * 1024 * 1024;
};

// The receipts adding up exactly to `lacking` that reach back the fewest days from the
// deposit's own day, and of those the newest. Only receipts dated no later than the deposit,
// each at most once, with a positive amount and an integer id; either the bank's own receipts
// (`bank` equal to the deposit's) or cash and cheques (no bank, or this one), never both, and
// of the kind already matched to the deposit when there is one.
MatchSuggestion suggestMatch(Money lacking, const QList<QJsonObject> &available,
                             const SuggestionScope &scope, const SuggestionLimits &limits = {});

// A suggestion as the server answers it: {"outcome", "lacking", and when found "receipts" (oldest
// first), "kind" and "oldest_day"}. The reader refuses an answer it cannot read, and hands the
// receipts named to `receipts` when given.
QJsonObject matchSuggestionJson(const MatchSuggestion &s, const QList<QJsonObject> &receipts);
std::optional<MatchSuggestion> readMatchSuggestion(const QJsonObject &answer,
                                                   QList<QJsonObject> *receipts = nullptr);

} // namespace korvane
