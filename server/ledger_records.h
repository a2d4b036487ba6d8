#pragma once

#include "core/money.h"
#include "schools.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

namespace korvane::server {

class Storage;

// The stored records as read from the database, before any rule or JSON shape is applied.
// `where` is an SQL condition over the aliases the reader documents, with bound values. Every
// reader reads the given school's records only: the school condition is added here, once,
// and joined records (a receipt's student, a deposit's bank) are of that school too.

struct StudentRecord {
    qint64 id = 0;
    QString surname, name, grade, admissionNumber, createdAt, updatedAt;
    QJsonObject data; // fields the server keeps as given
};
// `order` is the SQL after ORDER BY, a LIMIT allowed after it (a page of the list).
inline const QString kStudentOrder = QStringLiteral("lower(s.surname), lower(s.name), s.id");
inline const QString kInvoiceOrder = QStringLiteral("i.invoice_date DESC, i.number DESC");
inline const QString kCashbookOrder = QStringLiteral("c.entry_date, c.id");
inline const QString kDepositOrder = QStringLiteral("d.deposit_date DESC, d.id DESC");

// Alias: s (students). Ordered by surname, name, id.
QList<StudentRecord> readStudents(Storage &db, SchoolId school, const QString &where,
                                  const QVariantList &binds, const QString &order = kStudentOrder);

// A request for a receipt's void, as the receipt and the requests list show it.
struct VoidRequestRecord {
    qint64 id = 0, receiptId = 0, requestedBy = 0;
    std::optional<qint64> decidedBy;
    QString reason, state, requestedByName, requestedAt, decidedByName, decidedAt, decisionNote;
    // The receipt's part, read by the requests list only.
    qint64 receiptNumber = 0;
    QString studentName, datePaid;
    Money amount;
};

struct ReceiptRecord {
    qint64 id = 0, number = 0, studentId = 0;
    Money amount;
    QString paymentMethod, bankReference, receiptType, datePaid, paidDate, status, createdAt;
    std::optional<qint64> bankId, depositId;
    QString bankName;
    QJsonArray breakdown;
    QJsonObject data;
    QString studentSurname, studentName, studentGrade, studentAdmissionNumber;
    QJsonObject studentData;
    QString createdByUsername, createdByName; // who took it
    QString sentByUsername;                   // who sent it, when another user did
    std::optional<QString> clientRef;
    // Who voided it, when (`voidedAt`, UTC) and on which of the school's days, and why.
    std::optional<qint64> voidedBy;
    QString voidReason, voidedByName, voidedAt, voidedOn;
    std::optional<VoidRequestRecord> voidRequest; // the latest
    // The money handed over: its currency, the amount in it, and the rate (units per dollar,
    // in micros) for a currency other than the school's; `amount` is always the dollar value.
    QString currency = QStringLiteral("USD");
    Money tendered;
    std::optional<qint64> rateMicros;
};
// Aliases: r (receipts), s (students), b (banks), u (users: who took it).
QList<ReceiptRecord> readReceipts(Storage &db, SchoolId school, const QString &where,
                                  const QVariantList &binds, const QString &order);
// One receipt by id through a statement kept prepared (answered once per entry of a batch).
std::optional<ReceiptRecord> readReceipt(Storage &db, SchoolId school, qint64 id);

// Aliases: vq (void_requests), r (its receipt), s (the receipt's student). Newest first.
QList<VoidRequestRecord> readVoidRequests(Storage &db, SchoolId school, const QString &where,
                                          const QVariantList &binds, const QString &order);

struct InvoiceLineRecord {
    qint64 id = 0;
    std::optional<qint64> feeTypeId;
    QString description, feeTypeName;
    qint64 quantity = 0;
    Money unitPrice, amount;
};

struct InvoiceRecord {
    qint64 id = 0, number = 0, studentId = 0;
    QString invoiceDate, dueDate, storedStatus, title, description, notes, reference, createdAt,
        voidReason, voidedByName, voidedAt;
    std::optional<qint64> voidedBy;
    Money total;
    QString studentSurname, studentName, studentGrade, studentAdmissionNumber;
    QList<InvoiceLineRecord> lines; // read only when asked for
};
// Aliases: i (invoices), s (students). Newest first. With `withLines`, every invoice's lines
// are read in one more query, not one per invoice.
QList<InvoiceRecord> readInvoices(Storage &db, SchoolId school, const QString &where,
                                  const QVariantList &binds, bool withLines,
                                  const QString &order = kInvoiceOrder);

struct CashbookRecord {
    qint64 id = 0;
    QString entryNumber, transactionType, category, date, paymentMethod, description, createdAt,
        updatedAt;
    std::optional<QString> categoryName, clientRef;
    Money amount;
    Money balanceAfter; // over every entry of its currency as it stands, in date order
    QJsonObject data;
    QString currency;                // the entry's own; `amount` is in it
    QString exchangeRate;            // where foreign: units per dollar, as sent
    std::optional<Money> baseAmount; // where foreign: the dollar value
};
// Alias: c (cashbook_entries). In date order.
QList<CashbookRecord> readCashbook(Storage &db, SchoolId school, const QString &where,
                                   const QVariantList &binds,
                                   const QString &order = kCashbookOrder);

struct DepositRecord {
    qint64 id = 0, bankId = 0, matchedCount = 0;
    QString bankName, depositDate, reference, notes, createdAt;
    QString currency; // the bank's; `amount` and `matchedTotal` are in it
    Money amount, matchedTotal;
};
// Aliases: d (bank_deposits), b (banks). Newest first.
QList<DepositRecord> readDeposits(Storage &db, SchoolId school, const QString &where,
                                  const QVariantList &binds, const QString &order = kDepositOrder);

} // namespace korvane::server
