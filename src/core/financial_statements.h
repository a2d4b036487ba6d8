#pragma once

#include "money.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace korvane {

// The school's five financial statements as the server's general ledger gives them, one answer
// per statement. The client reads and shows them; it computes no figure of its own, so that a
// statement is never made from a partial copy of the books. Money is in cents throughout.

enum class ReportKind { TrialBalance, FinancialPosition, Income, CashFlow, Notes };

struct ReportInfo {
    ReportKind kind;
    QString id;       // "trial_balance": the stem of export file names
    QString title;    // "Trial Balance"
    QString subtitle; // "Verify all debits equal credits"
};
// The five statements in the order they are offered.
const QList<ReportInfo> &financialReports();
const ReportInfo &reportInfo(ReportKind kind);

// Whether a statement is as at a day (the balances) rather than for a period.
bool coversAllToDate(ReportKind kind);

using AmountLine = std::pair<QString, Money>;

struct AccountRow {
    QString name;
    Money debit;
    Money credit;
};

struct TrialBalance {
    QDate asAt;
    QList<AccountRow> accounts; // the ledger's accounts with a balance, in chart order
    Money totalDebits;
    Money totalCredits;
    // Non-zero only if the ledger does not balance; shown, never hidden.
    Money difference;
    // What students owe, and what the school holds for students in credit.
    Money receivables;
    int receivablesStudents = 0;
    Money advances;
    int advanceStudents = 0;
};

struct FinancialPosition {
    QDate asAt;
    Money cash;
    QList<AmountLine> banks; // each bank's balance
    Money bankTotal;
    Money receivables;
    int receivablesStudents = 0;
    Money totalAssets;
    Money advances; // fees received in advance: a liability
    int advanceStudents = 0;
    Money totalLiabilities;
    Money surplus; // accumulated surplus
    // Foreign money held, valued at the day's rate, less the dollars it is carried at: in the
    // equity, never booked. Absent from an answer of a school of dollars only.
    std::optional<Money> unrealisedExchange;
    Money totalEquity;
    Money totalLiabilitiesAndEquity;
    Money difference() const { return totalAssets - totalLiabilitiesAndEquity; }
};

struct IncomeStatement {
    QDate start;
    QDate end;
    QList<AmountLine> feeIncome; // per fee type, by its name
    Money feeIncomeTotal;
    Money otherIncome;
    // What foreign money gained (above zero) or lost against the dollars it was carried at:
    // when it left the school's hands, and what that still held is worth at the end's rate.
    // Absent from an answer that gives no exchange line (a school of dollars only).
    std::optional<Money> exchangeRealised, exchangeUnrealised;
    Money totalIncome;
    QList<AmountLine> expenses; // per category, bank charges among them
    Money totalExpenses;
    Money surplus;
    Money equityOpening;
    Money equityClosing;
};

struct CashFlowStatement {
    QDate start;
    QDate end;
    Money openingTotal;
    QList<AmountLine> receiptsByFeeCode; // the fee codes exactly as the receipt books write them
    Money receiptsTotal;
    Money otherIncome;
    QList<AmountLine> expenses; // per category, bank charges apart
    Money bankCharges;
    Money expensesTotal;
    Money deposits; // cash moved to the bank: in neither net figure
    Money netChange;
    // What foreign money gained or lost against the dollar over the period, realised or not:
    // the money at the end differs from that at the start by the flows and by this. Absent
    // from an answer of a school of dollars only.
    std::optional<Money> exchangeDifference;
    Money closingTotal;
    Money cashMovement;
    Money bankMovement;
};

struct NoteLine {
    QString label;
    int count = 0;
    Money amount;
};

enum AgingBucket { AgingNotYetDue, Aging1To30, Aging31To60, Aging61To90, AgingOver90 };
// "Not yet due", "1-30 days past due", ...
QString agingLabel(AgingBucket bucket);

struct StatementNotes {
    QDate start;
    QDate end; // the notes are as at this day
    QString basisNote;
    QList<NoteLine> receiptsByMethod;
    QList<NoteLine> expensesByCategory;
    std::array<Money, 5> aging{};
    Money agingTotal;
    QList<std::pair<QString, int>> invoicesByStatus; // "Paid", "Pending", ...; in a fixed order
    int invoicesTotal = 0;
};

// One statement, as the page holds it and the exports write it.
struct StatementData {
    ReportKind kind = ReportKind::TrialBalance;
    QString basis; // "accrual"
    TrialBalance trial;
    FinancialPosition position;
    IncomeStatement income;
    CashFlowStatement cashFlow;
    StatementNotes notes;
};

// Reads the server's answer for `kind`. Nothing, with `error` naming the field, when the answer
// is not that statement: a figure that cannot be read is never taken as zero.
std::optional<StatementData> statementFromLedger(ReportKind kind, const QJsonObject &answer,
                                                 QString *error = nullptr);

// The cash flow's closing caption and figure: an increase or a decrease, said in words, with
// the amount unsigned ("NET DECREASE IN CASH", "$18259.10").
std::pair<QString, QString> cashChangeCaption(Money netChange);

// "Accrual basis" for "accrual"; the word capitalised otherwise; empty for none.
QString basisLabel(const QString &basis);

} // namespace korvane
