#pragma once

#include "core/funds.h"
#include "core/school_details.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPagedPaintDevice>
#include <QString>

namespace korvane {

// Who paid, as a receipt shows it.
struct ReceiptStudentInfo {
    QString surname;
    QString firstName;
    QString grade; // "Not Set" when nothing names one
    QString address;
    QString studentId;
};

// Every value a receipt shows on screen and on paper, each read through its fallbacks.
struct ReceiptDocument {
    QString number;
    QString amount; // money text without "$", e.g. "120.50"
    QString paymentDate;
    QString paymentMethod;
    QString bank;
    QString reference;
    QString term;
    QString academicYear;
    QString description;
    QString stateNote;   // "VOID" or "CANCELLED" for a receipt that no longer counts; else empty
    QString voidDetails; // who voided it, when and why ("Voided by … on …: …"); else empty
    // "ZiG 2,712.00 at 27.12 = US$100.00" for money handed over in another currency; else empty
    QString tender;
    ReceiptStudentInfo student;
    QList<FeeBreakdownEntry> breakdown;
    SchoolDetails school; // the letterhead, as last known on this machine; not set: none
};

ReceiptStudentInfo extractStudentInfo(const QJsonObject &receipt);
QList<FeeBreakdownEntry> extractFeeBreakdown(const QJsonObject &receipt);
// A money value as text with two decimals ("0.00" when absent or not a number).
QString receiptMoneyText(const QJsonValue &value);
// "05 Mar 2024, 02:30 PM" in local time; "N/A" when empty; unreadable text unchanged.
QString formatReceiptDate(const QString &text);
ReceiptDocument receiptDocument(const QJsonObject &receipt);

// The A4 receipt as PDF bytes; empty when it could not be made.
QByteArray receiptPdf(const ReceiptDocument &doc, const QDateTime &generatedAt);
// Paints the same page on any paged device (a PDF writer, a printer at any resolution), on
// the page format the device has. A fee breakdown too long for one page flows onto more.
bool paintReceipt(QPagedPaintDevice &device, const ReceiptDocument &doc,
                  const QDateTime &generatedAt);
// Several receipts in one print job, each from a new page.
bool paintReceipts(QPagedPaintDevice &device, const QList<ReceiptDocument> &docs,
                   const QDateTime &generatedAt);

// "receipt_<number>.pdf" reduced to a safe name. A receipt without a server number (absent,
// or a queued "PENDING" one) is named by its own id, else by `nowMs`, so that one queued
// receipt's file never replaces another's.
QString receiptPdfFileName(const QJsonObject &receipt, qint64 nowMs);

} // namespace korvane
