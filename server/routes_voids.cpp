// Voids of receipts: a manager voids with a reason; a clerk asks for the void of a receipt of
// their own day, and a manager approves or refuses the request.
#include "audit.h"
#include "general_ledger.h"
#include "json_input.h"
#include "ledger.h"
#include "paging.h"
#include "routes.h"
#include "storage.h"
#include "store_voids.h"

namespace korvane::server {

namespace {

// Blanks are trimmed before the emptiness test, so `{"reason": "  ", "void_reason": "Wrong
// amount"}` falls through to the second key and gives "Wrong amount". When both are empty the
// request ends in badRequest, so callers get a non-empty reason.
QString voidReasonOf(const QJsonObject &body)
{
    QString reason = text(body, QStringLiteral("reason"), 500).trimmed();
    if (reason.isEmpty())
        reason = text(body, QStringLiteral("void_reason"), 500).trimmed();
    if (reason.isEmpty())
        badRequest(QStringLiteral("reason: Give the reason for the void."));
    return reason;
}

// Callers rely on notFound not returning: the dereference below it needs a receipt. The state is a
// snapshot, and another process may change the row after it is read.
ReceiptState receiptState(const VoidStore &store, qint64 rid)
{
    const auto r = store.receipt(rid);
    if (!r)
        notFound(QStringLiteral("Receipt"));
    return *r;
}

// A receipt that can still be voided: used and not matched to a deposit.
void checkVoidable(const ReceiptState &r)
{
    // The stored status goes into the message, so a second void of the same receipt is told "The
    // receipt is already void."
    if (r.status != QLatin1String("used"))
        throw ApiError(409, QStringLiteral("The receipt is already %1.").arg(r.status));
    if (r.matched)
        throw ApiError(409, QStringLiteral("The receipt is matched to a bank deposit."));
}

// Inside the caller's transaction: the receipt made `status` with its reason, by `by`, and the
// reversal booked at the school's today. The write holds the rule: a receipt matched or voided
// since it was read (by another server process sharing the database) is left as it is.
void voidReceipt(const VoidStore &store, qint64 rid, const QString &status, const QString &reason,
                 qint64 by)
{
    // Taken once and used for both the receipt and the ledger, so the two carry the same day even
    // when midnight passes between the writes.
    const QDate today = schoolToday(store.db(), store.school());
    if (!store.markVoid(rid, status, today, reason, by))
        throw ApiError(409, QStringLiteral("The receipt was changed meanwhile; read it again."));
    // Booked only after markVoid has succeeded: of two callers racing for one receipt, the loser
    // leaves by the exception above and books no second reversal.
    gl::postReceiptVoid(store.db(), store.school(), rid, today, by);
}

// A manager's void in one step. The function makes no role check of its own; the ManagerRoles
// given at its registration keep clerks out.
HttpResponse voidDirectly(ServerContext &ctx, HttpRequest &req)
{
    const qint64 rid = pathId(req, 0, QStringLiteral("Receipt"));
    const QJsonObject body = objectBody(req);
    const SchoolId school = req.user.school;
    const VoidStore store(ctx.db, school);
    const ReceiptState r = receiptState(store, rid);
    // Lower-cased before the comparison, so "VOID" is accepted and stored as "void". Other
    // spellings, such as "voided", are refused.
    const QString status = requiredText(body, QStringLiteral("status"), 20).toLower();
    if (status != QLatin1String("void") && status != QLatin1String("cancelled"))
        badRequest(QStringLiteral("status: A receipt can only be made void or cancelled."));
    const QString reason = voidReasonOf(body);
    // An early answer from the snapshot read above; the write in voidReceipt decides again inside
    // the transaction.
    checkVoidable(r);
    Transaction tx(ctx.db);
    // Read inside the transaction and before the void, so the audit trail gets the receipt as it
    // stood just before this change.
    const QJsonObject before = receiptJson(ctx.db, school, rid);
    voidReceipt(store, rid, status, reason, req.user.id);
    // A clerk's request waiting on it is answered by this void.
    store.decideForReceipt(rid, QStringLiteral("approved"), req.user.id, QString());
    const QJsonObject after = receiptJson(ctx.db, school, rid);
    // Recorded before the commit, through the same connection, so the void and its audit entry are
    // kept or dropped together.
    audit::record(ctx.db, req, audit::kVoid, QStringLiteral("receipt"), rid,
                  after.value(QStringLiteral("receipt_number")).toString(), before, after);
    tx.commit();
    return HttpResponse::json(after);
}

// Stores a request and leaves the receipt standing; the money and the ledger change only when
// decideRequest approves it.
HttpResponse requestVoid(ServerContext &ctx, HttpRequest &req)
{
    const qint64 rid = pathId(req, 0, QStringLiteral("Receipt"));
    const QJsonObject body = objectBody(req);
    const SchoolId school = req.user.school;
    const VoidStore store(ctx.db, school);
    const ReceiptState r = receiptState(store, rid);
    const QString reason = voidReasonOf(body);
    // Managers skip both limits and may ask for any receipt of their school. For others the
    // receipt must be their own and paid on the school's today: one paid yesterday is refused with
    // 403.
    if (!(req.user.roleClass & ManagerRoles)) {
        if (r.takenBy != req.user.id)
            throw ApiError(403, QStringLiteral("You can ask for the void of your own receipts "
                                               "only."));
        if (r.paidDate != isoDate(schoolToday(ctx.db, school)))
            throw ApiError(403, QStringLiteral("You can ask for the void of a receipt of today "
                                               "only; ask the bursar for an older one."));
    }
    checkVoidable(r);
    Transaction tx(ctx.db);
    // The receipt's row is written first: a second request for it, from any server process,
    // waits here and then finds this one pending.
    if (!store.holdReceipt(rid))
        throw ApiError(409, QStringLiteral("The receipt was changed meanwhile; read it again."));
    // Reliable only after holdReceipt above. The unique index void_requests_pending keeps the same
    // rule in the database.
    if (store.hasPendingRequest(rid))
        throw ApiError(409, QStringLiteral("A void of this receipt is already asked for."));
    store.addRequest(rid, reason, req.user.id);
    const QJsonObject after = receiptJson(ctx.db, school, rid);
    audit::record(ctx.db, req, audit::kVoidRequest, QStringLiteral("receipt"), rid,
                  after.value(QStringLiteral("receipt_number")).toString(), {},
                  after.value(QStringLiteral("void_request")).toObject());
    tx.commit();
    return HttpResponse::json(after);
}

// Managers pass no user to the condition, while others pass their own id. A blank state is let
// through as an empty filter.
HttpResponse listRequests(ServerContext &ctx, HttpRequest &req)
{
    const QString st = req.queryValue(QStringLiteral("state")).trimmed().toLower();
    if (!st.isEmpty() && st != QLatin1String("pending") && st != QLatin1String("approved") &&
        st != QLatin1String("refused"))
        badRequest(QStringLiteral("state: Choose pending, approved or refused."));
    // Filled by listCondition with the values for the marks in `where`; the two must travel
    // together into either query below.
    QVariantList binds;
    const QString where = VoidStore::listCondition(
        st, (req.user.roleClass & ManagerRoles) ? std::nullopt : std::optional(req.user.id), binds);
    const SchoolId school = req.user.school;
    const auto page = pageRequest(req);
    if (!page)
        return HttpResponse::json(voidRequestsJson(ctx.db, school, where, binds));
    // Requests made at the same moment are ordered by their id, so a page boundary between them
    // stays stable. The lambda runs the same query as the unpaged list, with the page's own
    // condition, values and order.
    return HttpResponse::json(
        newestFirstPage(*page, where, binds, QStringLiteral("vq.requested_at"),
                        QStringLiteral("vq.id"), QStringLiteral("requested_at"),
                        [&](const QString &w, const QVariantList &b, const QString &order) {
                            return voidRequestsJson(ctx.db, school, w, b, order);
                        }));
}

// Serves both approval and refusal. A note is required to refuse and optional to approve.
HttpResponse decideRequest(ServerContext &ctx, HttpRequest &req, bool approve)
{
    const qint64 id = pathId(req, 0, QStringLiteral("Void request"));
    const QJsonObject body = objectBody(req);
    const SchoolId school = req.user.school;
    const QString note = text(body, QStringLiteral("note"), 500).trimmed();
    const VoidStore store(ctx.db, school);
    const auto asked = store.request(id);
    if (!asked)
        notFound(QStringLiteral("Void request"));
    const qint64 rid = asked->receipt;
    const QString reason = asked->reason;
    if (!approve && note.isEmpty())
        badRequest(QStringLiteral("note: Say why the void is refused."));
    Transaction tx(ctx.db);
    // Settles the request before the receipt is touched: when two managers decide at once, the
    // second finds it no longer pending and gets 409.
    if (!store.decideRequest(id, approve ? QStringLiteral("approved") : QStringLiteral("refused"),
                             req.user.id, note))
        throw ApiError(409, QStringLiteral("The request is no longer pending."));
    const QJsonObject before = receiptJson(ctx.db, school, rid);
    if (approve) {
        // The receipt is read afresh, since it may have been voided or matched after the request
        // was made. A throw here skips the commit, so the approval is not kept either.
        checkVoidable(receiptState(store, rid));
        // The reason is the one given with the request, while the void is booked under the manager
        // who approves.
        voidReceipt(store, rid, QStringLiteral("void"), reason, req.user.id);
    }
    const QJsonObject after = receiptJson(ctx.db, school, rid);
    audit::record(ctx.db, req, approve ? audit::kApprove : audit::kRefuse,
                  QStringLiteral("receipt"), rid,
                  after.value(QStringLiteral("receipt_number")).toString(), before, after);
    tx.commit();
    return HttpResponse::json(voidRequestJson(ctx.db, school, id));
}

} // namespace

// The handlers keep `ctx` by reference, so it must outlive the router. Each `{}` is the id that
// pathId reads at index 0.
void registerVoidRoutes(Router &router, ServerContext &ctx)
{
    router.add(QStringLiteral("PATCH"), QStringLiteral("/api/receipts/{}/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return voidDirectly(ctx, req); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/receipts/{}/void-request/"), AnyRole,
               [&ctx](HttpRequest &req) { return requestVoid(ctx, req); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/void-requests/"), AnyRole,
               [&ctx](HttpRequest &req) { return listRequests(ctx, req); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/void-requests/{}/approve/"),
               ManagerRoles, [&ctx](HttpRequest &req) { return decideRequest(ctx, req, true); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/void-requests/{}/refuse/"),
               ManagerRoles, [&ctx](HttpRequest &req) { return decideRequest(ctx, req, false); });
}

} // namespace korvane::server
