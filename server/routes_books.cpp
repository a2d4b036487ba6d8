// Closed periods (the lock on the school's books) and the audit trail.
#include "audit.h"
#include "closed_periods.h"
#include "general_ledger.h"
#include "json_input.h"
#include "ledger.h"
#include "paging.h"
#include "routes.h"
#include "storage.h"
#include "store_books.h"

namespace korvane::server {

namespace {

// One request serves both directions: the sent day is compared with the present boundary. With the
// books closed up to 2024-03-31, sending 2024-04-30 closes April, if that day has come, while
// 2024-02-29 reopens March and null reopens everything. Sending 2024-03-31 again is answered with
// 409.
HttpResponse changeLock(ServerContext &ctx, HttpRequest &req)
{
    const QJsonObject body = objectBody(req);
    const SchoolId school = req.user.school;
    // A missing key is refused instead of being read as null, because null is the order to reopen
    // the books whole.
    if (!body.contains(QStringLiteral("up_to")))
        badRequest(QStringLiteral("up_to: This field is required."));
    std::optional<QDate> upTo;
    if (!body.value(QStringLiteral("up_to")).isNull()) {
        upTo = date(body, QStringLiteral("up_to"));
        if (!upTo)
            badRequest(QStringLiteral("up_to: Use a date YYYY-MM-DD."));
    }
    const QString reason = text(body, QStringLiteral("reason"), 500).trimmed();
    if (reason.isEmpty())
        badRequest(QStringLiteral("reason: Give the reason."));

    // The present boundary is read inside the transaction and after the hold, so that the
    // direction is judged on the same state the new record is written against.
    Transaction tx(ctx.db);
    holdBooksForClose(ctx.db, school);
    const auto present = closedUpTo(ctx.db, school);
    const auto shown = [](const std::optional<QDate> &d) {
        return d ? QJsonValue(isoDate(*d)) : QJsonValue();
    };
    bool closing = false;
    // An empty boundary must be tested before it is dereferenced; with nothing closed, a given day
    // always counts as a closing.
    if (upTo && (!present || *upTo > *present)) {
        // Closing a day not yet lived would refuse today's own payments before they happen.
        if (*upTo > schoolToday(ctx.db, school))
            badRequest(QStringLiteral("up_to: The books can be closed up to today at the latest."));
        closing = true;
    } else if (upTo == present) {
        // Two empty optionals compare equal, so asking to reopen books that are not closed also
        // ends here.
        throw ApiError(
            409,
            present
                ? QStringLiteral("The books are already closed up to %1.").arg(isoDate(*present))
                : QStringLiteral("The books are not closed."));
    } else if (req.user.roleClass != AdminRole) {
        throw ApiError(403, QStringLiteral("Only the administrator can reopen closed books."));
    }
    const QString action = closing ? QStringLiteral("close") : QStringLiteral("reopen");
    // A reopening is added as a record of its own, with its own action word, and the id ties the
    // audit record to it.
    const qint64 id = BooksStore(ctx.db, school).addClosedPeriod(upTo, reason, action, req.user.id);
    audit::record(
        ctx.db, req, closing ? audit::kClose : audit::kReopen, QStringLiteral("closed_period"), id,
        upTo ? QStringLiteral("Up to %1").arg(isoDate(*upTo)) : QStringLiteral("Reopened whole"),
        QJsonObject{{QStringLiteral("closed_up_to"), shown(present)}},
        QJsonObject{{QStringLiteral("closed_up_to"), shown(upTo)},
                    {QStringLiteral("reason"), reason}});
    tx.commit();
    return HttpResponse::json(BooksStore(ctx.db, school).closedPeriods(), 201);
}

HttpResponse auditTrail(ServerContext &ctx, HttpRequest &req)
{
    const SchoolId school = req.user.school;
    AuditFilter filter{req.queryValue(QStringLiteral("user")).trimmed(),
                       req.queryValue(QStringLiteral("kind")).trimmed(),
                       req.queryValue(QStringLiteral("record_type")).trimmed(),
                       req.queryValue(QStringLiteral("record")).trimmed(),
                       {},
                       {}};
    // The days are the school's; the times are kept in UTC.
    const QTimeZone zone = schoolZone(ctx.db, school);
    // Both bounds are turned into UTC text of one format. For a school two hours ahead of UTC, a
    // date_to of 2024-05-10 gives a bound of 2024-05-10T22:00:00.000Z, the start of its next day,
    // so the whole of the 10th is included.
    if (const auto d = queryDate(req, QStringLiteral("date_from")))
        filter.from = d->startOfDay(zone).toUTC().toString(Qt::ISODateWithMs);
    if (const auto d = queryDate(req, QStringLiteral("date_to")))
        filter.before = d->addDays(1).startOfDay(zone).toUTC().toString(Qt::ISODateWithMs);
    QVariantList binds;
    // The condition and its bound values are built together and must travel together.
    const QString where = BooksStore::auditCondition(filter, binds);
    const BooksStore store(ctx.db, school);
    const auto page = pageRequest(req);
    if (!page)
        return HttpResponse::json(
            store.auditRows(where, binds, QStringLiteral("a.at DESC, a.id DESC")));
    // The pager passes its own condition, values and order to the callback, which must use those
    // and not the outer ones.
    return HttpResponse::json(newestFirstPage(
        *page, where, binds, QStringLiteral("a.at"), QStringLiteral("a.id"), QStringLiteral("at"),
        [&](const QString &w, const QVariantList &b, const QString &order) {
            return store.auditRows(w, b, order);
        }));
}

} // namespace

void registerBooksRoutes(Router &router, ServerContext &ctx)
{
    router.add(QStringLiteral("GET"), QStringLiteral("/api/closed-periods/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   return HttpResponse::json(BooksStore(ctx.db, req.user.school).closedPeriods());
               });
    // Managers may post here, but changeLock narrows reopening to the administrator.
    router.add(QStringLiteral("POST"), QStringLiteral("/api/closed-periods/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return changeLock(ctx, req); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/audit-trail/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return auditTrail(ctx, req); });
}

} // namespace korvane::server
