#pragma once

#include "funds.h"
#include "money.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

// The state of an issued receipt: `status` in any case; absent counts as used.
enum class ReceiptState { Used, Voided, Cancelled };
ReceiptState receiptState(const QJsonObject &receipt);
// "Used", "Voided", "Cancelled".
QString receiptStateLabel(ReceiptState state);
// The mark a list puts beside a receipt that took no money: "VOID", "CANCELLED"; else empty.
QString receiptVoidMark(const QJsonObject &receipt);

// The date periods of the receipt books, keyed "all", "today", "week", "month", "year".
enum class BookPeriod { All, Today, Week, Month, Year };
QString bookPeriodKey(BookPeriod period);
std::optional<BookPeriod> bookPeriodFromKey(QStringView key);
// "All Time", "Today", "This Week", "This Month", "This Year".
QString bookPeriodLabel(BookPeriod period);
// Local midnight that opens the period around `now` (the week opens on Monday); invalid for
// All.
QDateTime periodStart(BookPeriod period, const QDateTime &now);

inline constexpr int kReceiptsPerBook = 500;

struct ReceiptBook {
    int number = 0;
    QString firstReceiptNumber;
    QString lastReceiptNumber;
    int receiptCount = 0;
    int usedCount = 0;
    int voidedCount = 0;
    int cancelledCount = 0;
    Money total;                 // the fund's share of the used receipts
    QString issuers;             // distinct, in order of first appearance, joined by ", "
    QList<QJsonObject> receipts; // in book order
    Fund fund = Fund::SchoolFees;
    // A book the server cut holds only its waiting payments in `receipts`; its own receipts,
    // `onServer` of them numbered `numberFrom` to `numberTo` and paid on or after `since`
    // (any day when invalid), are read when the book is opened.
    int onServer = 0;
    qint64 numberFrom = 0;
    qint64 numberTo = 0;
    QDate since;
};

// The receipts of one fund (by their fund shares) paid within the period: records whose date
// (`date_paid`, else `created_at`) is missing or unreadable are left out of every period but
// All.
QJsonArray receiptsOfFund(const QJsonArray &records, Fund fund, BookPeriod period,
                          const QDateTime &now);

// Cuts a fund's receipts into books of 500 in receipt-number order: the digits of the number
// compared as a number (R-9 before R-10), then the full text, then the date paid. Numbered
// receipts come before those without digits (queued "PENDING" ones). Each book counts its
// states, adds the fund's share of its used receipts, and names its issuers. Records are kept
// as they are: receiptStudentName reads a nested student where the pages need a name.
QList<ReceiptBook> cutReceiptBooks(const QJsonArray &fundRecords, Fund fund,
                                   int perBook = kReceiptsPerBook);

// receiptsOfFund then cutReceiptBooks, reading each record's fund shares once.
QList<ReceiptBook> receiptBooksOfFund(const QJsonArray &records, Fund fund, BookPeriod period,
                                      const QDateTime &now);

// The books of the server's summary of a fund (`books`: book, first/last_receipt_number,
// receipt_count, used, voided, cancelled, total, issuers), their receipts paid on or after
// `since`; nothing when the answer holds no books.
std::optional<QList<ReceiptBook>> receiptBooksFromSummary(const QJsonObject &answer, Fund fund,
                                                          const QDate &since);

// The fund's payments still waiting on this computer after the server's books, as
// cutReceiptBooks orders them (after every numbered receipt): they fill the last book up, then
// open new ones. `waiting` holds the fund's waiting payments of the period.
void addWaitingToBooks(QList<ReceiptBook> &books, const QJsonArray &waiting, Fund fund,
                       int perBook = kReceiptsPerBook);

struct BooksSummary {
    int books = 0;
    int receipts = 0;
    Money total;
};
BooksSummary summariseBooks(const QList<ReceiptBook> &books);

// The used share of a book in whole percent, rounded.
int usedPercent(const ReceiptBook &book);

// --- One book's receipts --------------------------------------------------------------------

enum class StateFilter { All, Used, Voided, Cancelled };
std::optional<StateFilter> stateFilterFromKey(QStringView key);
QList<QJsonObject> filterBookReceipts(const ReceiptBook &book, StateFilter filter);

// The breakdown lines of the receipt that belong to the fund ({type, amount}), in order.
QList<std::pair<QString, Money>> fundBreakdownLines(const QJsonObject &receipt, Fund fund);

// `student_name`; else "surname first_name" of `student`, else of `student_snapshot`
// (given name `first_name`, else `name`); else "Student #" + `student_id`; else
// "Student Name Not Available".
QString receiptStudentName(const QJsonObject &receipt);

// The name of the loaded bank whose id equals the receipt's `bank`; "N/A" otherwise.
QString receiptBankName(const QJsonObject &receipt, const QJsonArray &banks);

// "Bank Transfer", "EcoCash", "Cash", "Cheque"; "N/A" when absent.
QString paymentMethodText(const QJsonObject &receipt);

// The rows of a book's CSV export, the whole book whatever the filter.
QList<QStringList> receiptBookCsvRows(const ReceiptBook &book, const QJsonArray &banks);
// "receipt_book_<n>_<yyyyMMdd_HHmmss>.csv".
QString receiptBookCsvFileName(const ReceiptBook &book, const QDateTime &now);

} // namespace korvane
