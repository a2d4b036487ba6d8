#pragma once

#include "currency_totals.h"
#include "exchange_rate.h"
#include "funds.h"
#include "money.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace korvane {

// ---- Receipt types of the cashbook -------------------------------------------------------------

// The four receipt types the day's receipts are grouped under, in the order they are listed.
enum class ReceiptType { Tuition, Levy, SpecialLevy, Gpf };
inline constexpr std::array<ReceiptType, 4> allReceiptTypes{
    ReceiptType::Tuition, ReceiptType::Levy, ReceiptType::SpecialLevy, ReceiptType::Gpf};

// "TUITION", "LEVY", "SPECIAL_LEVY", "GPF".
QString receiptTypeKey(ReceiptType type);
// "Tuition Fees", "Levy", "Special Levy", "General Purpose Fund".
QString receiptTypeGroupName(ReceiptType type);
Fund fundOfReceiptType(ReceiptType type);
// One of the four keys, in any letter case and with blanks around it; nothing otherwise
// ("COMBINED" is none of them).
std::optional<ReceiptType> receiptTypeFromKey(QStringView key);

// The fund of an upper-cased type key: TUITION and LEVY the school fees fund, SPECIAL_LEVY SDC,
// GPF GPF; anything else the school fees fund.
Fund fundOfTypeKey(QStringView key);

// The receipt type a free-text description names (receipt lines without a type):
// "TUITION"/"SCHOOL FEES"/"SFF" -> TUITION; "SPECIAL" with "LEVY" or "SDC" -> SPECIAL_LEVY;
// "LEVY"/"SDC"/"DEVELOPMENT" -> LEVY; "GPF"/"GENERAL" -> GPF; otherwise TUITION.
ReceiptType classifyFeeType(QStringView description);

// The fund an expense's category and description name. Unlike classifyFeeType, "SDC" and
// "DEVELOPMENT" lead to SDC here: "SFF"/"SCHOOL FEES"/"TUITION" -> SFF; "SPECIAL" and "LEVY"
// -> SDC; "SDC"/"DEVELOPMENT" -> SDC; "LEVY" -> SFF; "GPF"/"GENERAL" -> GPF; otherwise SFF.
Fund classifyFund(QStringView text);

// ---- Reading receipt records -------------------------------------------------------------------

// A key's value as text; empty when absent or not a scalar.
QString safeString(const QJsonObject &record, QLatin1StringView key);

// `levies` as a list, or decoded from JSON text holding one; otherwise empty.
QJsonArray safeLevies(const QJsonObject &receipt);

// The student's name of a receipt: `student_name`; the nested `student`'s full name,
// "surname first" or "first last"; `student_full_name` (even when empty); the
// `student_snapshot`'s "surname first"; "Student #" + `student_id`; "Unknown Student".
QString cashbookStudentName(const QJsonObject &receipt);

// Which of the three sources gave a receipt's lines.
enum class LineSource { Breakdown, Levies, SingleLine };

struct CashbookReceiptLine {
    QString receiptNumber;
    QString description;
    QString studentName;
    ReceiptType type = ReceiptType::Tuition;
    Money amount;
    bool bank = false;    // all lines of a receipt share its cash or bank status
    bool pending = false; // a payment not yet on the server (queued or kept on this machine)
};

struct ReceiptLines {
    LineSource source = LineSource::SingleLine;
    QList<CashbookReceiptLine> lines;
    // The money of the receipt that no fund holds (its fund shares are all zero).
    Money unassigned;
};

// The lines a receipt puts in the day's cashbook. They come from its `fee_breakdown`, else its
// `levies`, else the receipt as one line; a line's type is its own key when that is one of the
// four, else classifyFeeType of its description. The fund amounts are those of
// receiptFundShares, the rule the receipts list and the books use: where the lines of a fund
// do not add up to the receipt's share of that fund, the fund gets one line of its share
// instead, so the day's fund figures always agree with those pages.
ReceiptLines cashbookReceiptLines(const QJsonObject &receipt);

// ---- Expenses ---------------------------------------------------------------------------------

struct CashbookExpenseLine {
    QString id;          // the record's `id` as text; empty when it has none
    QString reference;   // `entry_number`, else `reference`
    QString description; // `description`, else "Expense"
    QString category;    // `category_name`, else `category`, or "General Expenses" when empty
    Fund fund = Fund::SchoolFees;
    Money amount;
    // Bank or cash when the record names its payment method; nothing when it does not.
    std::optional<bool> bank;
    bool pending = false; // kept on this machine until the server has it
};

// The line of one expense record; nothing for a zero amount. The fund is `fund_type` when it is
// exactly "SFF", "SDC" or "GPF", else the category when it is one of those codes (as older
// records carry it), else classifyFund of the category and the description.
std::optional<CashbookExpenseLine> cashbookExpenseLine(const QJsonObject &expense);

// ---- The day ----------------------------------------------------------------------------------

struct FundFigures {
    Money totalReceipts;
    Money cashReceipts;
    Money bankReceipts;
    int receiptCount = 0;
    int cashReceiptCount = 0;
    int bankReceiptCount = 0;
    Money totalExpenses;
    int expenseCount = 0;
    // The expenses split by the payment method their records name; the split is known only
    // when every expense of the fund names one.
    Money cashExpenses;
    Money bankExpenses;
    int cashExpenseCount = 0;
    int bankExpenseCount = 0;
    int expensesWithoutMethod = 0;

    Money netBalance() const { return totalReceipts - totalExpenses; }
    bool expenseSplitKnown() const { return expensesWithoutMethod == 0; }
};

struct ReceiptTypeGroup {
    ReceiptType type = ReceiptType::Tuition;
    QList<CashbookReceiptLine> entries;
    Money total;
    int count = 0;
};

struct ExpenseGroup {
    QString category;
    Fund fund = Fund::SchoolFees;
    QList<CashbookExpenseLine> entries;
    Money total;
    int count = 0;
};

struct CashbookDay {
    QDate date;
    std::array<FundFigures, 3> funds{};
    std::array<ReceiptTypeGroup, 4> receiptGroups{
        ReceiptTypeGroup{ReceiptType::Tuition}, ReceiptTypeGroup{ReceiptType::Levy},
        ReceiptTypeGroup{ReceiptType::SpecialLevy}, ReceiptTypeGroup{ReceiptType::Gpf}};
    QList<ExpenseGroup> expenseGroups; // in order of first appearance
    // Receipts that put at least one line in the day (a combined receipt counts once).
    int receiptCount = 0;
    // Receipts whose money no fund holds: shown apart, never silently dropped.
    int unassignedReceipts = 0;
    Money unassignedTotal;
    // Each currency's money apart, as handed over and paid out (the figures above are dollar
    // values), dollars first.
    QList<CurrencyDay> byCurrency;

    const FundFigures &fund(Fund f) const { return funds[size_t(f)]; }
    const ReceiptTypeGroup &group(ReceiptType t) const { return receiptGroups[size_t(t)]; }
    Money totalReceipts() const;
    Money totalExpenses() const;
    Money netBalance() const { return totalReceipts() - totalExpenses(); }
    int receiptLineCount() const;
    int expenseLineCount() const;
};

// "72 receipts · 156 lines"; the lines only when they are not one per receipt.
QString receiptCountText(int receipts, int lines);

// The day's cashbook from its receipts (server records and placeholders of waiting payments,
// in list order) and its expenses.
CashbookDay buildCashbookDay(const QDate &date, const QList<QJsonObject> &receipts,
                             const QList<QJsonObject> &expenses);

// Whether a record is dated `day`: its `date_paid` (receipts) or `date` (expenses), else
// `created_at`, read as a local date.
bool receiptIsOnDay(const QJsonObject &receipt, const QDate &day);
bool expenseIsOnDay(const QJsonObject &expense, const QDate &day);

// ---- Writing expenses and entries -------------------------------------------------------------

// A typed amount: a finite decimal above zero ("12.50", "1,000"); "12,50", "inf", "0" and
// text are refused.
std::optional<Money> parsePositiveAmount(QStringView text);

// The amount field's message, empty when valid: "Please enter an amount" when empty after
// trimming, "Please enter a valid amount" when not a finite amount above zero.
QString expenseAmountError(const QString &text);

// The description, then " | Payee: " + payee and " | Ref: " + reference when given (untrimmed).
QString composeExpenseDescription(const QString &description, const QString &payee,
                                  const QString &reference);

// What an expense is booked to and how it was paid, apart from its words and amount.
struct ExpenseBooking {
    Fund fund = Fund::SchoolFees;
    QString categoryId;   // the server's expense category id; empty when only the name is known
    QString categoryName; // as the category list names it
    QString paymentMethod = QStringLiteral("CASH"); // one of the receipt payment methods
    std::optional<QString> bankId;                  // the account paid from, for any but cash
};

// A new expense record: `entry_number` "EXP-" + day as yyyyMMdd + "-" + nowMs,
// `transaction_type` EXPENSE, `category` the category's id (its name when no id is known),
// `category_name`, `fund_type` the fund's code, `payment_method` in lower case, `bank` for any
// method but cash, `amount`, `date` (yyyy-MM-dd), `description`, `balance_after` "0.00", and
// `school` when known.
QJsonObject newExpenseRecord(const ExpenseBooking &booking, const QString &description,
                             Money amount, const QDate &day, qint64 nowMs, const QString &schoolId);

// An expense paid in another currency: its amount is in that currency and it carries the rate
// it was valued at and its dollar value (the server checks both against the day's rate). A
// dollar expense is left as it is.
void setExpenseCurrency(QJsonObject &record, const CurrencyAmount &amount,
                        const std::optional<ExchangeRate> &rate);

// The message for a refused or failed expense save: by status (400: the answer's "error",
// "detail", "School validation error: " + "school", its first value, else "Bad request";
// 401; 403; others "Server error: " + status), or `error` when the server gave no answer.
QString expenseSaveFailureText(int status, const QJsonValue &answer, const QString &error);

// The message for a refused or failed deletion: 404 "Expense not found. It may have already
// been deleted."; 401; 403; else the answer's "error", else "Failed to delete expense"; the
// failure's own text when the server gave no answer.
QString expenseDeleteFailureText(int status, const QJsonValue &answer, const QString &error);

// The hand-entered cashbook entry: `type` the type in lower case, `category` "General",
// `amount`, `date` the moment in UTC as ISO 8601, `description` as typed,
// `manual_entry_number` the third field's text or null.
QJsonObject newTransactionEntry(const QString &type, const QString &description, Money amount,
                                const QString &manualEntryNumber, const QDateTime &now);

} // namespace korvane
