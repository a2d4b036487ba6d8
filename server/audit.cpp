/*
 * Turns a change to a record into one row of audit_trail. Both record overloads end in the same
 * insert; the one taking a request first draws the actor from its signed-in user and peer address.
 * The before and after objects pass through stored, which filters their keys and encodes them as
 * JSON.
 */
#include "audit.h"

#include "ledger.h"
#include "storage.h"

namespace korvane::server::audit {

namespace {

// Never written to the trail, at any depth of the record.
bool isSecret(const QString &key)
{
    const QString k = key.toLower();
    // The first three match anywhere in the key, so new_password is dropped; refresh and access
    // must be the whole key, so access_level stays.
    return k.contains(QLatin1String("password")) || k.contains(QLatin1String("token")) ||
           k.contains(QLatin1String("secret")) || k == QLatin1String("refresh") ||
           k == QLatin1String("access");
}

QJsonObject withoutSecrets(const QJsonObject &o)
{
    QJsonObject out;
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (isSecret(it.key()))
            continue;
        out.insert(it.key(),
                   it->isObject() ? QJsonValue(withoutSecrets(it->toObject())) : it.value());
    }
    return out;
}

QString stored(const QJsonObject &o)
{
    // Emptiness is tested before filtering: no record gives a null string, while one holding
    // nothing but secrets gives an empty JSON object.
    return o.isEmpty() ? QString() : encodeJson(withoutSecrets(o));
}

} // namespace

Actor actorOf(const HttpRequest &req)
{
    return Actor{req.user.school.id, req.user.id, req.user.username, req.peer};
}

void record(Storage &db, const Actor &who, const QString &kind, const QString &recordType,
            const QString &recordId, const QString &label, const QJsonObject &before,
            const QJsonObject &after)
{
    // A typed null, so that a school or user id of 0 is stored as NULL instead of pointing at a
    // row 0.
    const QVariant none(QMetaType(QMetaType::LongLong));
    db.execKept(QStringLiteral("INSERT INTO audit_trail (school_id, at, user_id, user_name, "
                               "address, kind, record_type, record_id, record_label, "
                               "before_json, after_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {who.school ? QVariant(who.school) : none, nowIsoUtc(),
                 who.user ? QVariant(who.user) : none, who.userName, who.address, kind, recordType,
                 recordId, label.left(300), stored(before), stored(after)});
}

void record(Storage &db, const HttpRequest &req, const QString &kind, const QString &recordType,
            qint64 recordId, const QString &label, const QJsonObject &before,
            const QJsonObject &after)
{
    // An id of 0 means no single record and is stored as an empty text, not as "0".
    record(db, actorOf(req), kind, recordType, recordId ? QString::number(recordId) : QString(),
           label, before, after);
}

} // namespace korvane::server::audit
