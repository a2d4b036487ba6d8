// Storing one receipt, in the steps every payment goes through: read the request, claim its
// reference (or answer the receipt already stored under it), check it against the school's books,
// place it (the taker, the open day, the number), store it and book it. Every step throws ApiError
// for a refusal; the caller holds the write transaction, so the claim and the numbering see no
// other writer.
#pragma once

#include "currencies.h"

#include "core/money.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace korvane::server {

class Storage;
struct AuthUser;
struct HttpRequest;

// The payment methods a receipt may name.
const QStringList &receiptMethods();

// What a request asks to be stored, read and checked in itself and against the school's own
// records (the student, the bank, the school's day).
struct ReceiptRequest {
    qint64 student = 0;
    Money amount;
    QString method;
    std::optional<qint64> bank;
    QString bankReference;
    QString type;
    QJsonArray breakdown;
    QJsonObject kept; // the sent record's keys kept beside the columns
    QDateTime paidAt; // when it was paid, as sent
    QDate paidDay;    // the school's day of paidAt
    QTimeZone zone;   // the school's
    Tender tender;
    QString ref;         // the client's reference; empty for none
    QString fingerprint; // what makes this payment this payment
};

// Where a new receipt goes: the taker's open day (a closed day moves it) and its number.
struct ReceiptPlace {
    qint64 taker = 0;
    QDate day;
    QDateTime paidAt;
    qint64 number = 0;
};

struct ReceiptOutcome {
    bool created = false;
    qint64 id = 0;
    QJsonObject receipt; // as answered
};

ReceiptRequest parseReceipt(Storage &db, SchoolId school, const QJsonObject &data, QString ref);
// The receipt already stored under the request's reference, or nothing (the reference is then
// claimed for this transaction). A reference reused for another payment is refused.
std::optional<qint64> claimReceipt(Storage &db, const AuthUser &user, const ReceiptRequest &r);
// The checks a repeat of a stored receipt skips: the closed books, the tender against the day's
// rate, the bank's currency.
void checkReceipt(Storage &db, SchoolId school, const ReceiptRequest &r);
ReceiptPlace placeReceipt(Storage &db, const AuthUser &user, const QJsonObject &data,
                          const ReceiptRequest &r);
qint64 insertReceipt(Storage &db, const AuthUser &user, const ReceiptRequest &r,
                     const ReceiptPlace &place);
// The ledger entry, the reference remembered and the audit line of a stored receipt.
ReceiptOutcome bookReceipt(Storage &db, const HttpRequest &req, const ReceiptRequest &r,
                           const ReceiptPlace &place, qint64 id);

// All the steps: the stored receipt, or the one already stored under the same reference.
ReceiptOutcome storeReceipt(Storage &db, const HttpRequest &req, const QJsonObject &data,
                            QString ref);

} // namespace korvane::server
