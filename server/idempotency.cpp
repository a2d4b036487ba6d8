/*
 * Keeps one row in idempotency_keys for a school, scope and key, so that a repeated create is
 * answered from that row. A caller hashes its request with fingerprint() and hands the hash to
 * replay(); when that returns nothing, the key is claimed, and the caller makes the record and
 * calls remember() to fill the row in. The claim and the record need to share one transaction, so
 * that a rollback frees the key again. An empty key switches this off: nothing is looked up,
 * claimed or stored.
 */
#include "idempotency.h"

#include "http.h"
#include "storage.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QSqlQuery>

#include <stdexcept>

namespace korvane::server::idempotency {

// Spacing and member order in the client's text make no difference to the hash, but array order
// and value types do: 5 and "5" give different fingerprints.
QString fingerprint(const QJsonObject &canonical)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(canonical).toJson(QJsonDocument::Compact),
                                 QCryptographicHash::Sha256)
            .toHex());
}

namespace {

const QString kSchoolKey = QStringLiteral("school_id = ? AND scope = ? AND key = ?");

std::optional<Remembered> lookUp(Storage &db, const AuthUser &user, const QString &scope,
                                 const QString &key, const QString &fingerprint)
{
    QSqlQuery &q =
        db.execKept(QStringLiteral("SELECT fingerprint, record_id, answer FROM idempotency_keys "
                                   "WHERE ") +
                        kSchoolKey,
                    {user.school.id, scope, key});
    if (!q.next())
        return std::nullopt;
    // Copied out before finish(), which drops the row they are read from. A claim not yet filled
    // in has a NULL record_id, which reads as 0.
    const QString stored = q.value(0).toString();
    Remembered r{q.value(1).toLongLong(), q.value(2).toString()};
    q.finish();
    if (!stored.isEmpty() && stored != fingerprint)
        throw ApiError(
            422,
            QStringLiteral("The reference \"%1\" was already used for a different "
                           "request. A new payment or record needs a new reference.")
                .arg(key.left(80)),
            QJsonObject{{QStringLiteral("client_ref"),
                         QJsonArray{QStringLiteral("Already used for a different request.")}}});
    return r;
}

} // namespace

std::optional<Remembered> replay(Storage &db, const AuthUser &user, const QString &scope,
                                 const QString &key, const QString &fingerprint)
{
    if (key.isEmpty())
        return std::nullopt;
    if (auto first = lookUp(db, user, scope, key, fingerprint))
        return first;
    // Claimed now, so that a second request with this key waits on this row (a unique key in
    // the database) rather than making a second record: once the first commits, the second
    // finds nothing to insert and reads the first's answer.
    QSqlQuery &claim =
        db.execKept(QStringLiteral("INSERT INTO idempotency_keys (school_id, scope, key, user_id, "
                                   "fingerprint, record_id, answer, created_at) "
                                   "VALUES (?, ?, ?, ?, ?, NULL, '', ?) ON CONFLICT DO NOTHING"),
                    {user.school.id, scope, key, user.id, fingerprint, nowIsoUtc()});
    if (claim.numRowsAffected() == 1)
        return std::nullopt;
    // No row inserted means the key was taken after the first look-up. lookUp() compares
    // fingerprints again, so a different request racing on the same key gets the 422 rather than
    // the other's answer.
    if (auto first = lookUp(db, user, scope, key, fingerprint))
        return first;
    // Taken by a request that has not finished: answered 409, to be sent again shortly.
    throw StorageConflict(StorageConflict::Kind::Busy, "a client reference is still being used");
}

// Goes by the key alone and compares no fingerprint, so it does not refuse a key used for a
// different request.
std::optional<qint64> recordOf(Storage &db, const AuthUser &user, const QString &scope,
                               const QString &key)
{
    if (key.isEmpty())
        return std::nullopt;
    const auto v =
        db.scalar(QStringLiteral("SELECT record_id FROM idempotency_keys WHERE ") + kSchoolKey,
                  {user.school.id, scope, key});
    return v ? std::optional<qint64>(v->toLongLong()) : std::nullopt;
}

void remember(Storage &db, const AuthUser &user, const QString &scope, const QString &key,
              const QString &fingerprint, qint64 recordId, const QString &answer)
{
    if (key.isEmpty())
        return;
    // After replay() the row already exists, so the update branch runs; user_id and created_at are
    // left out of it and keep the values of the claim. With no claimed row, the insert stores the
    // full row.
    db.execKept(QStringLiteral("INSERT INTO idempotency_keys (school_id, scope, key, user_id, "
                               "fingerprint, record_id, answer, created_at) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                               "ON CONFLICT (school_id, scope, key) DO UPDATE SET "
                               "fingerprint = excluded.fingerprint, "
                               "record_id = excluded.record_id, answer = excluded.answer"),
                {user.school.id, scope, key, user.id, fingerprint, recordId, answer, nowIsoUtc()});
}

} // namespace korvane::server::idempotency
