#pragma once

#include "money.h"

#include <QDate>
#include <QList>
#include <QString>

namespace korvane {

// The one rule by which money meets invoices, used by the server when it answers what each
// invoice has been paid and by the client when it must show a settlement before the server
// has answered: a payment goes to the oldest open invoice first.
struct AllocationInvoice {
    QString id;
    Money owed;    // what the invoice still takes from this payment
    QDate dueDate; // invalid: undated
    QDate issueDate;
};

// Oldest first: earlier due date, then earlier issue date, then the smaller id (by number
// when both ids are numbers). An undated invoice comes after a dated one.
bool settlesBefore(const AllocationInvoice &a, const AllocationInvoice &b);

struct AllocationShare {
    QString id;
    Money owed; // what it took, never below zero
    Money applied;
    bool settled() const { return applied == owed; }
};

struct Allocation {
    QList<AllocationShare> shares; // the invoices reached, in the order the money was shared out
    Money unapplied;               // what no invoice took (all of it for a payment <= 0)
};

// Shares `payment` among the invoices in settlesBefore order, each taking what it still owes
// until the payment is spent.
Allocation allocatePayment(QList<AllocationInvoice> invoices, Money payment);

// An invoice's status as the money tells it: "VOID" when voided; "PAID" when what is
// allocated covers the total; else "OVERDUE" past its due date, "PARTIAL" when something is
// allocated, otherwise "PENDING".
QString invoiceStatusFromMoney(bool isVoid, Money total, Money allocated, const QDate &dueDate,
                               const QDate &today);

} // namespace korvane
