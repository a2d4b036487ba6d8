#pragma once

#include "money.h"
#include "school_details.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace korvane {

// --- Composing invoice lines ----------------------------------------------------------------

struct InvoiceLine {
    std::optional<QString> feeTypeId;
    QString description;
    int quantity = 1;
    Money unitPrice;
    bool priceHasFractionOfCent = false; // as typed: refused, not rounded
};

// quantity × unit price; nothing when the product does not fit in 64 bits of cents.
std::optional<Money> invoiceLineAmount(const InvoiceLine &line);
// The sum of the line amounts (the total equals it: no tax, no discount).
Money invoiceSubtotal(const QList<InvoiceLine> &lines);

// Quantity as typed: an integer, else 1.
int readQuantity(const QString &text);
// Unit price as typed: an amount, else 0.
Money readUnitPrice(const QString &text);

struct InvoiceProblem {
    QString message;
    bool warning = false; // shown in orange rather than red
};

// The first problem of the lines, numbered from 1, as the generation page reports it.
std::optional<InvoiceProblem> validateInvoiceLines(const QList<InvoiceLine> &lines);

// `line_items` of the generation request: fee_type_id (integer or null), description,
// quantity, unit_price, amount.
QJsonArray invoiceLineItemsJson(const QList<InvoiceLine> &lines);

// --- The invoice register -------------------------------------------------------------------

// `status` trimmed and upper-cased; "PENDING" when absent or empty.
QString normalisedInvoiceStatus(const QJsonObject &invoice);
bool invoiceCanBeMarkedPaid(const QJsonObject &invoice); // PENDING, PARTIAL or OVERDUE
bool invoiceCanBeVoided(const QJsonObject &invoice);     // anything but VOID

struct InvoiceStatusSummary {
    int total = 0;
    int pending = 0;
    int paid = 0;
    int overdue = 0;
    int voided = 0;
    Money billed; // `total_amount` of every invoice that is not void
    Money paidAmount;
};
InvoiceStatusSummary summariseInvoices(const QJsonArray &invoices);
// The same figures as the server sums them (`count`, `by_status`, `billed`, `paid_total`);
// nothing when the answer holds no counts by status.
std::optional<InvoiceStatusSummary> invoiceSummaryFromJson(const QJsonObject &answer);

// The invoices shown for a status filter ("ALL" or a status) and a search text (matched in
// invoice number, student name and admission number), newest invoice date first; an
// unreadable date counts as `now`.
QList<QJsonObject> filterInvoices(const QJsonArray &invoices, const QString &statusFilter,
                                  const QString &search, const QDateTime &now);

// --- One invoice as a document --------------------------------------------------------------

// The preview page reads an invoice a little differently from the exported documents.
enum class InvoiceView { Screen, Export };

struct InvoiceDocumentLine {
    QString description;
    QString feeTypeName; // empty when the line names none
    double quantity = 1.0;
    Money unitPrice;
    Money amount;
};

struct InvoiceDocument {
    SchoolDetails school;  // the letterhead; not set: none is printed
    QString invoiceNumber; // "N/A" when absent
    QString reference;     // the number typed on the single-invoice form; empty when none
    QString invoiceDate;   // "MMM dd, yyyy"
    QString dueDate;
    QString status; // as stored, "PENDING" when absent
    QString studentName;
    QString admissionNumber;
    QString className;
    QList<InvoiceDocumentLine> lines;
    Money subtotal;
    Money total;
    // What was paid and what is still owed, when the record says (a stored invoice does; a
    // preview of one not yet made does not).
    bool showsSettlement = false;
    Money amountPaid;
    Money balanceDue;
    QString notes; // empty: no notes block
};

// Under the total, on paper, on screen and in the CSV: "Amount paid:" and "Balance due:" when
// the record says, then "Status:" unless the invoice is PENDING.
QList<std::pair<QString, QString>> invoiceSettlementLines(const InvoiceDocument &doc);

// The billed student, lines, figures and notes shared by the preview, the PDF, the printout
// and the CSV, so that all of them show the same subtotal and total.
InvoiceDocument invoiceDocument(const QJsonObject &invoice, InvoiceView view);

// "Mar 05, 2024"; empty for an absent date; the text unchanged when it is not a date.
QString formatInvoiceDate(const QString &stored);
// A decimal number with at least one decimal: 1 -> "1.0", 2.5 -> "2.5".
QString formatQuantity(double quantity);

// The rows of an invoice's CSV file.
QList<QStringList> invoiceCsvRows(const QJsonObject &invoice);

// "invoice_<number>.<ext>" made safe; the id stands in for a missing number, "draft" for both.
QString invoiceFileName(const QJsonObject &invoice, const QString &extension);
// "invoices_bulk_<yyyyMMdd_HHmmss>.pdf".
QString bulkInvoiceFileName(const QDateTime &now);

} // namespace korvane
