#pragma once

#include "money.h"
#include "tender_rules.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace korvane {

// Payment methods in the order of the drop-down; receipts keep them in lower case.
namespace paymentmethods {
inline const QString cash = QStringLiteral("CASH");
inline const QString bankTransfer = QStringLiteral("BANK_TRANSFER");
inline const QString ecocash = QStringLiteral("ECOCASH");
inline const QString cheque = QStringLiteral("CHEQUE");
} // namespace paymentmethods

const QStringList &paymentMethods();
// "BANK_TRANSFER" -> "BANK TRANSFER".
QString paymentMethodLabel(QStringView method);
// Bank transfer and EcoCash ask for a bank and a transaction reference.
bool paymentMethodNeedsBank(QStringView method);

// An amount as typed: blank is 0; "1,000", "1000.50" and "$12" are read; anything else
// (letters, "1,00") is not an amount.
std::optional<Money> readTypedAmount(QStringView text);

struct FeeAmountEntry {
    QString code;
    bool selected = false;
    QString amountText;
};

// What the receipt entry form holds when the user saves.
struct ReceiptForm {
    std::optional<QJsonObject> student;
    QList<FeeAmountEntry> fees = defaultFees();
    QString paymentMethod = paymentmethods::cash;
    std::optional<QString> bankId;
    QString reference;
    bool separateReceipts = false;
    int banksLoaded = 0;
    // The currency handed over; US dollars unless the clerk chose another.
    TenderForm tender;

    // The four fee types, unticked, in the fixed order.
    static QList<FeeAmountEntry> defaultFees();
    FeeAmountEntry *fee(QStringView code);
};

struct PaymentLine {
    QString type;
    Money amount;
    friend bool operator==(const PaymentLine &, const PaymentLine &) = default;
};

// The sum of the ticked amounts that read as amounts.
Money receiptTotal(const ReceiptForm &form);
int selectedFeeCount(const ReceiptForm &form);
// The ticked fee types whose amount is above 0, in the fixed order.
QList<PaymentLine> paymentLines(const ReceiptForm &form);
Money sumOfLines(const QList<PaymentLine> &lines);

// "Save 3 Receipts" for separate receipts of several fee types, else "Save Receipt".
QString saveButtonLabel(const ReceiptForm &form);

// The first failing check in the order the clerk meets them, as the message to show; nothing
// when the form can be saved.
std::optional<QString> validateReceiptForm(const ReceiptForm &form);

// "Fee Breakdown: TUITION: $120.00; LEVY: $30.00".
QString feeBreakdownNote(const QList<PaymentLine> &lines);

// The receipts to send for a valid form: one combined receipt (`receipt_type` "COMBINED",
// `fee_breakdown` and `notes`) for two or more lines, or one receipt per line when separate
// receipts are asked for; a single line is always a receipt of its fee type. Each carries
// `client_ref`: the given base for a combined receipt, base + "_" + line index for separate ones,
// so that a resend is recognised by the server. `date_paid` is paidAt in UTC, ISO-8601. A
// payment in another currency carries its tender (`applyTender`).
QList<QJsonObject> receiptPayloads(const ReceiptForm &form, const QDateTime &paidAt,
                                   const QString &clientRefBase);

// The fee lines a receipt payload pays: its `fee_breakdown`, else its one fee type.
QList<PaymentLine> paymentLinesOfPayload(const QJsonObject &payload);

// The same receipt as queued for a later send: unchanged (a combined one keeps its split)
// plus `student_snapshot`, the chosen student record.
QJsonObject queuedReceiptPayload(const QJsonObject &payload, const QJsonObject &student);

// "surname first_name", the given name read from `first_name`, else `name`; trimmed.
QString receiptStudentDisplayName(const QJsonObject &student);

// --- The student's balance -----------------------------------------------------------------

// What a student record says the student owes (`outstanding_balance`; below zero is credit);
// nothing when the record does not say.
std::optional<Money> studentOwed(const QJsonObject &student);
// "Owes $410.00", "Nothing owed", "In credit $50.00", or "Balance not known".
QString studentBalanceText(const std::optional<Money> &owed);
// The credit a payment leaves when it is more than the student owes (an existing credit
// grows by the whole payment); nothing when it is not more, or what is owed is not known.
std::optional<Money> creditLeftByPayment(const std::optional<Money> &owed, Money payment);
// "This leaves the student $410.00 in credit. Take it?"
QString overpaymentQuestion(Money credit);

// --- Invoice settlement -------------------------------------------------------------------

// "PENDING", "UNPAID", "PARTIAL" and "OVERDUE" (any case; absent counts as "PENDING") still await
// money.
bool invoiceIsOpen(const QJsonObject &invoice);

// What an invoice still owes: `total_amount`, else `amount`, less `paid_amount`; nothing
// when the invoice states neither total.
std::optional<Money> invoiceOwed(const QJsonObject &invoice);

struct InvoiceSettlement {
    QString invoiceId;
    Money owed;
    Money applied;
    bool fullyPaid = false;
};

struct SettlementPlan {
    QList<InvoiceSettlement> settlements; // in the order the payment was shared out
    Money unapplied;
    // The ids to mark "PAID": the invoices the payment covers in full.
    QStringList invoicesToMarkPaid() const;
};

// Shares a payment among a student's open invoices by the one allocation rule
// (allocatePayment: oldest first by due date, then issue date, then id; undated ones last),
// each taking what it still owes until the payment is spent. Invoices without an id or
// without a stated total are left out.
SettlementPlan planInvoiceSettlement(const QJsonArray &invoices, Money payment);

} // namespace korvane
