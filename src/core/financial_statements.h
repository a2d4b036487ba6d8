#pragma once

#include "money.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <array>
#include <utility>

namespace korvane {

// The school's five financial statements, computed from the three lists the server gives: the
// receipts of the master receipt book, the cashbook entries and the invoices. The lists are
// read once into the few facts the statements need; each statement is then a plain pass over
// those facts. Money is in cents throughout.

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

// Whether a statement covers everything up to the period's end (the balances) rather than the
// period alone.
bool coversAllToDate(ReportKind kind);

// ---- The facts read from the lists ---------------------------------------------------------

using AmountLine = std::pair<QString, Money>;

struct ReceiptFacts {
    Money amount;        // `amount_paid`, else `amount`
    bool bank = false;   // paid by bank transfer or EcoCash, or naming a bank
    QString methodLabel; // "Cash", "EcoCash", "Bank Transfer (CBZ)"
    // The income lines the amount is earned under: StatementFacts::revenueLines from
    // `firstLine`, `lineCount` of them; together they make up the amount.
    int firstLine = 0;
    int lineCount = 0;
};

struct ExpenseFacts {
    Money amount;
    bool bank = false;    // paid from the bank; every other expense is paid in cash
    QString incomeLine;   // the statement of income's line
    QString noteCategory; // the expense note's category
};

struct InvoiceFacts {
    QString status;    // upper case; "PENDING" when absent
    Money outstanding; // `total_amount` - `paid_amount`
    qint64 student = 0;
    bool hasStudent = false;
    QDateTime issued; // invalid when absent or unreadable
};

struct StatementFacts {
    QList<ReceiptFacts> receipts; // void and cancelled receipts left out
    QList<ExpenseFacts> expenses; // cashbook entries of type "EXPENSE"
    QList<InvoiceFacts> invoices; // void and cancelled invoices left out
    QList<AmountLine> revenueLines;
};

// Reads the three lists once. Elements that are not objects are skipped.
StatementFacts readStatementFacts(const QJsonArray &receipts, const QJsonArray &cashbook,
                                  const QJsonArray &invoices);

// An invoice whose money is still owed: anything not PAID (void and cancelled never get here).
bool isReceivable(const InvoiceFacts &invoice);

// ---- The statements --------------------------------------------------------------------------

struct AccountRow {
    QString name;
    Money debit;
    Money credit;
};

struct TrialBalance {
    QDate asAt;
    Money cash;
    Money bank;
    Money receivables;
    int receivablesCount = 0;
    int receivablesStudents = 0;
    Money receivablesPending;
    Money receivablesOverdue;
    Money receiptsTotal;
    Money expensesTotal;

    // Debits: cash, bank, receivables, expenses. Credits: the fees collected and the fees
    // invoiced but not yet collected. Every expense leaves cash or bank, so the two sides agree
    // by construction.
    QList<AccountRow> accounts() const;
    Money totalDebits() const;
    Money totalCredits() const;
    // Non-zero only if the books do not agree; shown, never hidden.
    Money difference() const { return totalDebits() - totalCredits(); }
};

struct FinancialPosition {
    QDate asAt;
    Money cash;
    Money bank;
    Money receivables;
    // Fees collected and invoiced but not yet collected, less the expenses.
    Money retainedEarnings;

    Money totalAssets() const { return cash + bank + receivables; }
    Money totalLiabilities() const { return Money(); }
    Money totalEquity() const { return retainedEarnings; }
    Money totalEquityAndLiabilities() const { return totalLiabilities() + totalEquity(); }
    Money difference() const { return totalAssets() - totalEquityAndLiabilities(); }
};

struct IncomeStatement {
    QDate start;
    QDate end;
    QList<AmountLine> revenue; // in order of first appearance
    QList<AmountLine> expenses;
    Money totalRevenue;
    Money totalExpenses;
    Money netSurplus() const { return totalRevenue - totalExpenses; }
};

struct CashFlowStatement {
    QDate start;
    QDate end;
    Money receipts;
    Money expenses;
    // "Cash receipts from fees" and "Cash paid to suppliers" (negative).
    QList<AmountLine> operating() const;
    Money netOperating() const { return receipts - expenses; }
};

enum AgingBucket { AgingCurrent, Aging31To60, Aging61To90, AgingOver90 };

struct StatementNotes {
    QDate start;
    QDate end;
    QList<std::pair<QString, int>> receiptsByMethod; // in order of first appearance
    QList<AmountLine> expensesByCategory;
    std::array<Money, 4> aging{};
    int invoicesTotal = 0;
    int invoicesPaid = 0;
    int invoicesPending = 0;
    int invoicesOverdue = 0;
};

// "Current (0-30 days)", "31-60 days", "61-90 days", "90+ days".
QString agingLabel(AgingBucket bucket);
// Whole days from the issue day's start to `now`, towards zero, put in its bucket.
AgingBucket agingBucket(const QDateTime &issued, const QDateTime &now);

TrialBalance trialBalance(const StatementFacts &facts, const QDate &asAt);
FinancialPosition financialPosition(const StatementFacts &facts, const QDate &asAt);
IncomeStatement incomeStatement(const StatementFacts &facts, const QDate &start, const QDate &end);
CashFlowStatement cashFlowStatement(const StatementFacts &facts, const QDate &start,
                                    const QDate &end);
StatementNotes statementNotes(const StatementFacts &facts, const QDate &start, const QDate &end,
                              const QDateTime &now);

// One computed statement, as the page holds it and the exports write it.
struct StatementData {
    ReportKind kind = ReportKind::TrialBalance;
    TrialBalance trial;
    FinancialPosition position;
    IncomeStatement income;
    CashFlowStatement cashFlow;
    StatementNotes notes;
};
StatementData computeStatement(ReportKind kind, const StatementFacts &facts, const QDate &start,
                               const QDate &end, const QDateTime &now);

} // namespace korvane
