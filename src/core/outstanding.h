#pragma once

#include "money.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace korvane {

// Who owes the school, read from the server's outstanding-balance report. Every page that shows
// a debt or the school's total goes through here, so the figures agree: money is in cents, so a
// student owes when the balance is above zero; the largest debt comes first (equal debts keep
// the report's order); the total is the sum of the debts shown, never of what was left out.
// A balance below zero is money the school holds for the student: listed apart, largest credit
// first, and never netted against what others owe.
struct OutstandingBalances {
    QList<QJsonObject> owing;
    Money total;
    QList<QJsonObject> inCredit;
    Money totalCredit; // positive: what the school holds
    // Balances present that are no amount ("n/a", true): neither shown nor counted, but told.
    int unreadable = 0;
};
OutstandingBalances outstandingBalances(const QJsonArray &report);

// The figures of one record. An amount is a number, or a text read as an amount; else 0.
Money owingOf(const QJsonObject &record); // `outstanding_balance`
// Whether a balance is a debt: above zero.
bool owes(Money balance);
Money paidOf(const QJsonObject &record); // `total_paid`, else `total_receipts`
// `total_invoiced`, else `total_invoices`; when that is zero while something is owed, the debt
// plus what was paid, which is what must have been invoiced.
Money invoicedOf(const QJsonObject &record);
QString balanceName(const QJsonObject &record);    // `name`, `student_name`, "Unknown Student"
QString balanceGrade(const QJsonObject &record);   // `grade`, else `class`; empty without either
QString balanceInitial(const QJsonObject &record); // the name's first letter, upper case
// "1 student with outstanding balance", "2 students with outstanding balance".
QString owingStudentsLine(qsizetype count);

} // namespace korvane
