// Closed periods (the lock on the school's books) and the audit trail.
#include "audit.h"
#include "closed_periods.h"
#include "general_ledger.h"
#include "json_input.h"
#include "ledger.h"
#include "paging.h"
#include "routes.h"
#include "storage.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace korvane::server {

namespace {

QJsonValue dateOrNull(const QVariant &v)
{
    return v.isNull() || v.toString().isEmpty() ? QJsonValue() : QJsonValue(v.toString());
}

QJsonObject closedPeriodsJson(Storage &db, SchoolId school)
{
    QSqlQuery q = db.exec(QStringLiteral("SELECT c.id, c.up_to, c.reason, c.action, c.user_id, "
                                         "u.username, u.name, c.at FROM closed_periods c "
                                         "LEFT JOIN users u ON u.id = c.user_id "
                                         "WHERE c.school_id = ? ORDER BY c.id DESC"),
                          {school.id});
    QJsonArray rows;
    QJsonValue lock;
    while (q.next()) {
        if (rows.isEmpty())
            lock = dateOrNull(q.value(1));
        const QString name = q.value(6).toString();
        rows.append(
            QJsonObject{{QStringLiteral("id"), q.value(0).toLongLong()},
                        {QStringLiteral("up_to"), dateOrNull(q.value(1))},
                        {QStringLiteral("reason"), q.value(2).toString()},
                        {QStringLiteral("action"), q.value(3).toString()},
                        {QStringLiteral("by"), q.value(4).toLongLong()},
                        {QStringLiteral("by_name"), name.isEmpty() ? q.value(5).toString() : name},
                        {QStringLiteral("at"), q.value(7).toString()}});
    }
    return QJsonObject{{QStringLiteral("closed_up_to"), lock}, {QStringLiteral("results"), rows}};
}

HttpResponse changeLock(ServerContext &ctx, HttpRequest &req)
{
    const QJsonObject body = objectBody(req);
    const SchoolId school = req.user.school;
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

    Transaction tx(ctx.db);
    holdBooksForClose(ctx.db, school);
    const auto present = closedUpTo(ctx.db, school);
    const auto shown = [](const std::optional<QDate> &d) {
        return d ? QJsonValue(isoDate(*d)) : QJsonValue();
    };
    bool closing = false;
    if (upTo && (!present || *upTo > *present)) {
        // Closing a day not yet lived would refuse today's own payments before they happen.
        if (*upTo > schoolToday(ctx.db, school))
            badRequest(QStringLiteral("up_to: The books can be closed up to today at the latest."));
        closing = true;
    } else if (upTo == present) {
        throw ApiError(
            409,
            present
                ? QStringLiteral("The books are already closed up to %1.").arg(isoDate(*present))
                : QStringLiteral("The books are not closed."));
    } else if (req.user.roleClass != AdminRole) {
        throw ApiError(403, QStringLiteral("Only the administrator can reopen closed books."));
    }
    const QString action = closing ? QStringLiteral("close") : QStringLiteral("reopen");
    const qint64 id = ctx.db.insertKept(
        QStringLiteral("INSERT INTO closed_periods (school_id, up_to, reason, action, user_id, at) "
                       "VALUES (?, ?, ?, ?, ?, ?)"),
        {school.id, upTo ? QVariant(isoDate(*upTo)) : QVariant(QMetaType(QMetaType::QString)),
         reason, action, req.user.id, nowIsoUtc()});
    audit::record(
        ctx.db, req, closing ? audit::kClose : audit::kReopen, QStringLiteral("closed_period"), id,
        upTo ? QStringLiteral("Up to %1").arg(isoDate(*upTo)) : QStringLiteral("Reopened whole"),
        QJsonObject{{QStringLiteral("closed_up_to"), shown(present)}},
        QJsonObject{{QStringLiteral("closed_up_to"), shown(upTo)},
                    {QStringLiteral("reason"), reason}});
    tx.commit();
    return HttpResponse::json(closedPeriodsJson(ctx.db, school), 201);
}

QJsonValue jsonOrNull(const QString &text)
{
    if (text.isEmpty())
        return QJsonValue();
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QJsonArray auditRows(Storage &db, const QString &where, const QVariantList &binds,
                     const QString &order)
{
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT a.id, a.at, a.user_id, a.user_name, u.name, a.address, a.kind, "
                       "a.record_type, a.record_id, a.record_label, a.before_json, a.after_json "
                       "FROM audit_trail a LEFT JOIN users u ON u.id = a.user_id WHERE ") +
            where + QStringLiteral(" ORDER BY ") + order,
        binds);
    QJsonArray out;
    while (q.next()) {
        const QString name = q.value(4).toString();
        out.append(QJsonObject{
            {QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("at"), q.value(1).toString()},
            {QStringLiteral("user"),
             q.value(2).isNull() ? QJsonValue() : QJsonValue(q.value(2).toLongLong())},
            {QStringLiteral("username"), q.value(3).toString()},
            {QStringLiteral("user_name"), name.isEmpty() ? q.value(3).toString() : name},
            {QStringLiteral("address"), q.value(5).toString()},
            {QStringLiteral("kind"), q.value(6).toString()},
            {QStringLiteral("record_type"), q.value(7).toString()},
            {QStringLiteral("record_id"), q.value(8).toString()},
            {QStringLiteral("record_label"), q.value(9).toString()},
            {QStringLiteral("before"), jsonOrNull(q.value(10).toString())},
            {QStringLiteral("after"), jsonOrNull(q.value(11).toString())}});
    }
    return out;
}

HttpResponse auditTrail(ServerContext &ctx, HttpRequest &req)
{
    const SchoolId school = req.user.school;
    QString where = QStringLiteral("a.school_id = ?");
    QVariantList binds{school.id};
    if (const QString u = req.queryValue(QStringLiteral("user")).trimmed(); !u.isEmpty()) {
        bool numeric = false;
        const qint64 uid = u.toLongLong(&numeric);
        if (numeric) {
            where += QStringLiteral(" AND a.user_id = ?");
            binds << uid;
        } else {
            where += QStringLiteral(" AND lower(a.user_name) = lower(?)");
            binds << u;
        }
    }
    for (const auto &[key, column] :
         {std::pair{QStringLiteral("kind"), QStringLiteral("a.kind")},
          std::pair{QStringLiteral("record_type"), QStringLiteral("a.record_type")},
          std::pair{QStringLiteral("record"), QStringLiteral("a.record_id")}}) {
        if (const QString v = req.queryValue(key).trimmed(); !v.isEmpty()) {
            where += QStringLiteral(" AND %1 = ?").arg(column);
            binds << v;
        }
    }
    // The days are the school's; the times are kept in UTC.
    const QTimeZone zone = schoolZone(ctx.db, school);
    if (const auto d = queryDate(req, QStringLiteral("date_from"))) {
        where += QStringLiteral(" AND a.at >= ?");
        binds << d->startOfDay(zone).toUTC().toString(Qt::ISODateWithMs);
    }
    if (const auto d = queryDate(req, QStringLiteral("date_to"))) {
        where += QStringLiteral(" AND a.at < ?");
        binds << d->addDays(1).startOfDay(zone).toUTC().toString(Qt::ISODateWithMs);
    }
    const auto page = pageRequest(req);
    if (!page)
        return HttpResponse::json(
            auditRows(ctx.db, where, binds, QStringLiteral("a.at DESC, a.id DESC")));
    return HttpResponse::json(newestFirstPage(
        *page, where, binds, QStringLiteral("a.at"), QStringLiteral("a.id"), QStringLiteral("at"),
        [&](const QString &w, const QVariantList &b, const QString &order) {
            return auditRows(ctx.db, w, b, order);
        }));
}

} // namespace

void registerBooksRoutes(Router &router, ServerContext &ctx)
{
    router.add(QStringLiteral("GET"), QStringLiteral("/api/closed-periods/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   return HttpResponse::json(closedPeriodsJson(ctx.db, req.user.school));
               });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/closed-periods/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return changeLock(ctx, req); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/audit-trail/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return auditTrail(ctx, req); });
}

} // namespace korvane::server
