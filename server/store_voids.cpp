/*
 * Voids receipts and carries void requests from pending to decided. A request is made by
 * holdReceipt, then hasPendingRequest, then addRequest, in one transaction, so that two requests
 * for a receipt cannot both find none pending. The updates that void, hold or decide repeat the
 * expected state in their WHERE clause and judge success by the rows affected, so a state that
 * changed since it was read gives false instead of being overwritten.
 */
#include "store_voids.h"

#include "json_input.h"
#include "storage.h"

namespace korvane::server {

std::optional<ReceiptState> VoidStore::receipt(qint64 receipt) const
{
    QSqlQuery q = exec(QStringLiteral("SELECT status, deposit_id, created_by, paid_date FROM "
                                      "receipts WHERE id = ? AND %school"),
                       {receipt});
    if (!q.next())
        return std::nullopt;
    // A receipt counts as matched as soon as it has a deposit_id; which deposit it is does not
    // matter here.
    return ReceiptState{q.value(0).toString(), !q.value(1).isNull(), q.value(2).toLongLong(),
                        q.value(3).toString()};
}

bool VoidStore::markVoid(qint64 receipt, const QString &status, const QDate &day,
                         const QString &reason, qint64 by) const
{
    // Testing and writing in one statement leaves no gap for a deposit match or another void to
    // slip in. Only the receipt is changed: a pending request for it is closed separately, through
    // decideRequest or decideForReceipt.
    return exec(QStringLiteral("UPDATE receipts SET status = ?, voided_on = ?, void_reason = ?, "
                               "voided_by = ?, voided_at = ? WHERE id = ? AND %school AND "
                               "status = 'used' AND deposit_id IS NULL"),
                {status, isoDate(day), reason, by, nowIsoUtc(), receipt})
               .numRowsAffected() == 1;
}

bool VoidStore::holdReceipt(qint64 receipt) const
{
    // The column is set to itself, so nothing changes but the row is written. The WHERE clause is
    // the same as in markVoid, so a receipt that can be held can also be voided at that moment.
    return exec(QStringLiteral("UPDATE receipts SET void_request_id = void_request_id WHERE id = "
                               "? AND %school AND status = 'used' AND deposit_id IS NULL"),
                {receipt})
               .numRowsAffected() == 1;
}

bool VoidStore::hasPendingRequest(qint64 receipt) const
{
    return scalar(QStringLiteral("SELECT id FROM void_requests WHERE receipt_id = ? AND %school "
                                 "AND state = 'pending'"),
                  {receipt})
        .has_value();
}

qint64 VoidStore::addRequest(qint64 receipt, const QString &reason, qint64 by) const
{
    // The request goes in first because the receipt needs its id. The receipt then names its
    // newest request, replacing an earlier one.
    const qint64 id =
        insert(QStringLiteral("INSERT INTO void_requests (school_id, receipt_id, reason, state, "
                              "requested_by, requested_at) VALUES (%school_id, ?, ?, 'pending', "
                              "?, ?)"),
               {receipt, reason, by, nowIsoUtc()});
    exec(QStringLiteral("UPDATE receipts SET void_request_id = ? WHERE id = ? AND %school"),
         {id, receipt});
    return id;
}

std::optional<VoidRequestHead> VoidStore::request(qint64 id) const
{
    // The state is not tested, so a request already decided is returned too; decideRequest is what
    // refuses it.
    QSqlQuery q = exec(
        QStringLiteral("SELECT receipt_id, reason FROM void_requests WHERE id = ? AND %school"),
        {id});
    if (!q.next())
        return std::nullopt;
    return VoidRequestHead{q.value(0).toLongLong(), q.value(1).toString()};
}

bool VoidStore::decide(const QString &where, qint64 key, const QString &state, qint64 by,
                       const QString &note) const
{
    // The caller's condition comes last and holds one ? mark, which is why `key` ends the bind
    // list. Once decided, a request is no longer pending, so a second decision matches no row and
    // the first one stands.
    return exec(QStringLiteral("UPDATE void_requests SET state = ?, decided_by = ?, "
                               "decided_at = ?, decision_note = ? WHERE %school "
                               "AND state = 'pending' AND ") +
                    where,
                {state, by, nowIsoUtc(), note, key})
               .numRowsAffected() > 0;
}

bool VoidStore::decideRequest(qint64 id, const QString &state, qint64 by, const QString &note) const
{
    return decide(QStringLiteral("id = ?"), id, state, by, note);
}

bool VoidStore::decideForReceipt(qint64 receipt, const QString &state, qint64 by,
                                 const QString &note) const
{
    return decide(QStringLiteral("receipt_id = ?"), receipt, state, by, note);
}

QString VoidStore::listCondition(const QString &state, std::optional<qint64> requestedBy,
                                 QVariantList &binds)
{
    QString where = QStringLiteral("1 = 1");
    if (!state.isEmpty()) {
        where += QStringLiteral(" AND vq.state = ?");
        binds << state;
    }
    // An empty optional means any asker, so here the test is for presence, not for a particular
    // id.
    if (requestedBy) {
        where += QStringLiteral(" AND vq.requested_by = ?");
        binds << *requestedBy;
    }
    return where;
}

} // namespace korvane::server
