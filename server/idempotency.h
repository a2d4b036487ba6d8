#pragma once

#include "schools.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace korvane::server {

class Storage;
struct AuthUser;

// Idempotent creates. A client's key (client_ref, Idempotency-Key, a batch temp_id) names one
// record of one kind within the school, whoever sends it: a payment taken by one user and sent
// again under another's session (a shared computer) is still the one payment. The first
// request's fingerprint is kept with what it made; a repeat with the
// same fingerprint is answered with that, a repeat with another is refused (422), so two
// different payments can never share a key and one silently replace the other. The key is
// claimed in the database (its primary key) before the record is made, inside the storing
// transaction: a repeat sent at the same time, by any server process sharing the database,
// waits for the first to commit and is then answered with what the first made.
namespace idempotency {

inline const QString kReceipt = QStringLiteral("receipt");
inline const QString kExpense = QStringLiteral("expense");
inline const QString kInvoice = QStringLiteral("invoice");
inline const QString kDeposit = QStringLiteral("deposit");
inline const QString kSlip = QStringLiteral("slip");

// SHA-256 (hex) of the compact JSON of `canonical` (object keys come out sorted).
QString fingerprint(const QJsonObject &canonical);

struct Remembered {
    qint64 recordId = 0;
    QString answer;
};

// What the key made, when it was used before with the same fingerprint (or by a record kept
// from before fingerprints, which is taken as the same); nothing for a new key, which is then
// claimed for this transaction (remember() fills in what it made). Throws ApiError 422 when
// the key was used for a different request.
std::optional<Remembered> replay(Storage &db, const AuthUser &user, const QString &scope,
                                 const QString &key, const QString &fingerprint);

// The record a key of the user's school made, as stored by remember(), or nothing.
std::optional<qint64> recordOf(Storage &db, const AuthUser &user, const QString &scope,
                               const QString &key);

void remember(Storage &db, const AuthUser &user, const QString &scope, const QString &key,
              const QString &fingerprint, qint64 recordId, const QString &answer = {});

} // namespace idempotency
} // namespace korvane::server
