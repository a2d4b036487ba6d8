// Fee setup: fee types and the categories that group them.
#include "audit.h"
#include "json_input.h"
#include "ledger.h"
#include "routes.h"
#include "storage.h"

#include <QSqlQuery>

namespace korvane::server {

namespace {

QJsonArray categories(Storage &db, SchoolId school, const QString &where, const QVariantList &binds)
{
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT c.id, c.name, c.description, "
                               "(SELECT COUNT(*) FROM fee_types f WHERE f.category_id = c.id) "
                               "FROM fee_type_categories c WHERE c.school_id = ? AND ") +
                    where + QStringLiteral(" ORDER BY c.id"),
                QVariantList{school.id} + binds);
    QJsonArray out;
    while (q.next())
        out.append(QJsonObject{{QStringLiteral("id"), q.value(0).toLongLong()},
                               {QStringLiteral("name"), q.value(1).toString()},
                               {QStringLiteral("description"), q.value(2).toString()},
                               {QStringLiteral("fee_types_count"), q.value(3).toLongLong()}});
    return out;
}

QJsonArray feeTypes(Storage &db, SchoolId school, const QString &where, const QVariantList &binds)
{
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT f.id, f.name, f.description, f.default_amount_cents, "
                               "f.is_active, f.category_id, c.name FROM fee_types f "
                               "LEFT JOIN fee_type_categories c ON c.id = f.category_id "
                               "WHERE f.school_id = ? AND ") +
                    where + QStringLiteral(" ORDER BY f.id"),
                QVariantList{school.id} + binds);
    QJsonArray out;
    while (q.next()) {
        out.append(QJsonObject{
            {QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("name"), q.value(1).toString()},
            {QStringLiteral("description"), q.value(2).toString()},
            {QStringLiteral("default_amount"),
             q.value(3).isNull() ? QJsonValue()
                                 : Money::fromCents(q.value(3).toLongLong()).toJson()},
            {QStringLiteral("is_active"), q.value(4).toBool()},
            {QStringLiteral("category"),
             q.value(5).isNull() ? QJsonValue() : QJsonValue(q.value(5).toLongLong())},
            {QStringLiteral("category_name"),
             q.value(6).isNull() ? QJsonValue() : QJsonValue(q.value(6).toString())},
        });
    }
    return out;
}

QJsonObject one(const QJsonArray &a, const QString &what)
{
    if (a.isEmpty())
        notFound(what);
    return a.first().toObject();
}

HttpResponse saveCategory(ServerContext &ctx, HttpRequest &req, bool create)
{
    const SchoolId school = req.user.school;
    const QJsonObject body = objectBody(req);
    qint64 id = 0;
    QString name;
    QString description;
    if (!create) {
        id = pathId(req, 0, QStringLiteral("Fee type category"));
        const QJsonObject cur = one(categories(ctx.db, school, QStringLiteral("c.id = ?"), {id}),
                                    QStringLiteral("Fee type category"));
        name = cur.value(QStringLiteral("name")).toString();
        description = cur.value(QStringLiteral("description")).toString();
    }
    if (create || body.contains(QStringLiteral("name")))
        name = requiredText(body, QStringLiteral("name"), 100);
    if (body.contains(QStringLiteral("description")))
        description = text(body, QStringLiteral("description"), 500).trimmed();
    if (ctx.db.scalar(QStringLiteral("SELECT id FROM fee_type_categories WHERE school_id = ? AND "
                                     "lower(name) = lower(?) AND id <> ?"),
                      {school.id, name, id}))
        badRequest(QStringLiteral("name: A category with this name already exists."));
    Transaction tx(ctx.db);
    const QJsonObject was =
        create ? QJsonObject()
               : one(categories(ctx.db, school, QStringLiteral("c.id = ?"), {id}), {});
    if (create) {
        id = ctx.db.lastInsertId(
            ctx.db.exec(QStringLiteral("INSERT INTO fee_type_categories (school_id, name, "
                                       "description) VALUES (?, ?, ?)"),
                        {school.id, name, description}));
    } else {
        ctx.db.exec(QStringLiteral("UPDATE fee_type_categories SET name = ?, description = ? "
                                   "WHERE id = ? AND school_id = ?"),
                    {name, description, id, school.id});
    }
    const QJsonObject now = one(categories(ctx.db, school, QStringLiteral("c.id = ?"), {id}), {});
    audit::record(ctx.db, req, create ? audit::kCreate : audit::kChange,
                  QStringLiteral("fee_type_category"), id, name, was, now);
    tx.commit();
    return HttpResponse::json(now, create ? 201 : 200);
}

HttpResponse saveFeeType(ServerContext &ctx, HttpRequest &req, bool create)
{
    const SchoolId school = req.user.school;
    const QJsonObject body = objectBody(req);
    qint64 id = 0;
    QString name, description;
    QVariant amount{QMetaType(QMetaType::LongLong)};
    bool active = true;
    QVariant category{QMetaType(QMetaType::LongLong)};
    if (!create) {
        id = pathId(req, 0, QStringLiteral("Fee type"));
        QSqlQuery q =
            ctx.db.exec(QStringLiteral("SELECT name, description, default_amount_cents, "
                                       "is_active, category_id FROM fee_types WHERE id = ? AND "
                                       "school_id = ?"),
                        {id, school.id});
        if (!q.next())
            notFound(QStringLiteral("Fee type"));
        name = q.value(0).toString();
        description = q.value(1).toString();
        if (!q.value(2).isNull())
            amount = q.value(2);
        active = q.value(3).toBool();
        if (!q.value(4).isNull())
            category = q.value(4);
    }
    if (create || body.contains(QStringLiteral("name")))
        name = requiredText(body, QStringLiteral("name"), 100);
    if (body.contains(QStringLiteral("description")))
        description = text(body, QStringLiteral("description"), 500).trimmed();
    if (body.contains(QStringLiteral("default_amount"))) {
        const auto m = money(body, QStringLiteral("default_amount"));
        if (m && m->isNegative())
            badRequest(QStringLiteral("default_amount: The amount cannot be negative."));
        amount = m ? QVariant(m->cents()) : QVariant(QMetaType(QMetaType::LongLong));
    }
    active = boolean(body, QStringLiteral("is_active"), active);
    if (body.contains(QStringLiteral("category"))) {
        const auto c = korvane::server::id(body, QStringLiteral("category"));
        if (c && !ctx.db.scalar(QStringLiteral("SELECT 1 FROM fee_type_categories WHERE id = ? "
                                               "AND school_id = ?"),
                                {*c, school.id}))
            badRequest(QStringLiteral("category: No such fee type category."));
        category = c ? QVariant(*c) : QVariant(QMetaType(QMetaType::LongLong));
    }
    Transaction tx(ctx.db);
    const QJsonObject was =
        create ? QJsonObject()
               : one(feeTypes(ctx.db, school, QStringLiteral("f.id = ?"), {id}), {});
    if (create) {
        id = ctx.db.lastInsertId(
            ctx.db.exec(QStringLiteral("INSERT INTO fee_types (school_id, name, description, "
                                       "default_amount_cents, is_active, category_id) "
                                       "VALUES (?, ?, ?, ?, ?, ?)"),
                        {school.id, name, description, amount, active ? 1 : 0, category}));
    } else {
        ctx.db.exec(QStringLiteral("UPDATE fee_types SET name = ?, description = ?, "
                                   "default_amount_cents = ?, is_active = ?, category_id = ? "
                                   "WHERE id = ? AND school_id = ?"),
                    {name, description, amount, active ? 1 : 0, category, id, school.id});
    }
    const QJsonObject now = one(feeTypes(ctx.db, school, QStringLiteral("f.id = ?"), {id}), {});
    audit::record(ctx.db, req, create ? audit::kCreate : audit::kChange, QStringLiteral("fee_type"),
                  id, name, was, now);
    tx.commit();
    return HttpResponse::json(now, create ? 201 : 200);
}

} // namespace

void registerFeeRoutes(Router &router, ServerContext &ctx)
{
    router.add(QStringLiteral("GET"), QStringLiteral("/api/fee-types/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   QString where = QStringLiteral("1 = 1");
                   const QString active = req.queryValue(QStringLiteral("is_active")).toLower();
                   if (active == QLatin1String("true"))
                       where = QStringLiteral("f.is_active = 1");
                   else if (active == QLatin1String("false"))
                       where = QStringLiteral("f.is_active = 0");
                   return HttpResponse::json(feeTypes(ctx.db, req.user.school, where, {}));
               });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/fee-types/{}/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   const qint64 id = pathId(req, 0, QStringLiteral("Fee type"));
                   return HttpResponse::json(
                       one(feeTypes(ctx.db, req.user.school, QStringLiteral("f.id = ?"), {id}),
                           QStringLiteral("Fee type")));
               });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/fee-types/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return saveFeeType(ctx, req, true); });
    for (const QString &m : {QStringLiteral("PATCH"), QStringLiteral("PUT")})
        router.add(m, QStringLiteral("/api/fee-types/{}/"), ManagerRoles,
                   [&ctx](HttpRequest &req) { return saveFeeType(ctx, req, false); });

    router.add(QStringLiteral("GET"), QStringLiteral("/api/fee-type-categories/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   return HttpResponse::json(
                       categories(ctx.db, req.user.school, QStringLiteral("1 = 1"), {}));
               });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/fee-type-categories/{}/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   const qint64 id = pathId(req, 0, QStringLiteral("Fee type category"));
                   return HttpResponse::json(
                       one(categories(ctx.db, req.user.school, QStringLiteral("c.id = ?"), {id}),
                           QStringLiteral("Fee type category")));
               });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/fee-type-categories/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return saveCategory(ctx, req, true); });
    for (const QString &m : {QStringLiteral("PATCH"), QStringLiteral("PUT")})
        router.add(m, QStringLiteral("/api/fee-type-categories/{}/"), ManagerRoles,
                   [&ctx](HttpRequest &req) { return saveCategory(ctx, req, false); });
    // Fee types of a deleted category stay, without a category.
    router.add(QStringLiteral("DELETE"), QStringLiteral("/api/fee-type-categories/{}/"),
               ManagerRoles, [&ctx](HttpRequest &req) {
                   const qint64 id = pathId(req, 0, QStringLiteral("Fee type category"));
                   const SchoolId school = req.user.school;
                   if (!ctx.db.scalar(QStringLiteral("SELECT 1 FROM fee_type_categories WHERE "
                                                     "id = ? AND school_id = ?"),
                                      {id, school.id}))
                       notFound(QStringLiteral("Fee type category"));
                   Transaction tx(ctx.db);
                   const QJsonObject was =
                       one(categories(ctx.db, school, QStringLiteral("c.id = ?"), {id}), {});
                   audit::record(ctx.db, req, audit::kChange, QStringLiteral("fee_type_category"),
                                 id, was.value(QStringLiteral("name")).toString(), was,
                                 QJsonObject{{QStringLiteral("deleted"), true}});
                   ctx.db.exec(QStringLiteral("UPDATE fee_types SET category_id = NULL "
                                              "WHERE category_id = ? AND school_id = ?"),
                               {id, school.id});
                   ctx.db.exec(QStringLiteral("DELETE FROM fee_type_categories WHERE id = ? AND "
                                              "school_id = ?"),
                               {id, school.id});
                   tx.commit();
                   return HttpResponse::noContent();
               });
}

} // namespace korvane::server
