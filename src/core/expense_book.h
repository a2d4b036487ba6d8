#pragma once

#include "money.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

// The expense book's reading of expense records (cashbook transactions of type EXPENSE).

// Records with an `id`, each id once, in answer order.
QList<QJsonObject> uniqueExpensesById(const QJsonArray &records);

// Whether a record is an invoice posting rather than an expense: type INVOICE, `source`
// "invoice", `is_invoice` true, or a description mentioning "invoice". The description test is
// not applied to entries this program wrote (`entry_number` starting "EXP-"), whose payee or
// reference may well name an invoice.
bool isInvoicePosting(const QJsonObject &record);

// Whether the search text (any case) is in the description, vendor or reference.
bool matchesExpenseSearch(const QJsonObject &record, const QString &search);

// The day a record is dated (`date`); invalid when absent or unreadable.
QDate expenseDate(const QJsonObject &record);

// Records kept on this machine, narrowed as the server would have: dated within the range
// (records without a readable date are kept, as their day is unknown) and, when `categoryId`
// is not empty, of that category (by id or by name, any case; `categories` gives the names).
QList<QJsonObject> filterExpensesLocally(const QList<QJsonObject> &records, const QDate &from,
                                         const QDate &to, const QString &categoryId,
                                         const QJsonArray &categories);

// The shown list: invoice postings and records not matching the search left out, newest first
// by `date` (an absent or unreadable date counts as `now`); equal dates keep their order.
QList<QJsonObject> shownExpenses(const QList<QJsonObject> &all, const QString &search,
                                 const QDateTime &now);

// `category_name`, else `category`, else "Uncategorized".
QString expenseCategoryText(const QJsonObject &record);

// The dollars of each expense: one paid in another currency counts at its dollar value.
struct ExpenseTotals {
    Money grandTotal;
    QList<QPair<QString, Money>> byCategory; // in order of first appearance
};
ExpenseTotals expenseTotals(const QList<QJsonObject> &shown);
// "$10.00"; paid in another currency, "ZiG 271.20 (US$10.00)": what was paid and its dollars.
QString expenseAmountText(const QJsonObject &record);

// The payee: `vendor`, else the text after "| Payee:" up to the next "|", trimmed.
QString expensePayee(const QJsonObject &record);
// The reference: `reference`, else everything after "| Ref:", trimmed.
QString expenseReference(const QJsonObject &record);
// The description before "| Payee:" and "| Ref:", trimmed; "No description" when absent.
QString expenseCleanDescription(const QJsonObject &record);

// "N/A" for an empty text; "MMM dd, yyyy" for a date; anything else as it came.
QString formatExpenseDate(const QString &text);

// The rows of the CSV export of the shown expenses.
QList<QStringList> expenseBookCsvRows(const QList<QJsonObject> &shown, const QDate &from,
                                      const QDate &to, const QDateTime &now);
// "master_expense_book_<yyyyMMdd>.csv".
QString expenseBookCsvFileName(const QDate &today);

// A range of expense dates this machine read whole from the server, and when. A null date is
// open on that side.
struct ExpenseRangeRead {
    QDate from;
    QDate to;
    QDateTime at;
};
// When this machine last read the whole of `from`..`to` from the server (one read holding the
// range); nothing when no read covers it, so its copy cannot stand for the server's there.
std::optional<QDateTime> expenseRangeReadAt(const QList<ExpenseRangeRead> &reads, const QDate &from,
                                            const QDate &to);

} // namespace korvane
