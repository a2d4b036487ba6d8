// Fee setup: fee types and the categories that group them.
#include "audit.h"
#include "json_input.h"
#include "ledger.h"
#include "routes.h"
#include "storage.h"
#include "store_fees.h"

namespace korvane::server {

namespace {

// Serves reading and saving of fee types and the categories that group them, through a FeeStore
// bound to the user's school. Create and change share one save function per kind: a change loads
// the stored values and lays the keys of the body over them, a create starts from empty ones.
// Input checks run first; inside the transaction the row is read, written, read back and audited,
// so the change and its audit entry commit together. The helper here turns an absent row into a
// not-found answer and relies on notFound not returning, as it dereferences the optional right
// after.
QJsonObject one(const std::optional<QJsonObject> &found, const QString &what)
{
    if (!found)
        notFound(what);
    return *found;
}

HttpResponse saveCategory(ServerContext &ctx, HttpRequest &req, bool create)
{
    const FeeStore store(ctx.db, req.user.school);
    const QJsonObject body = objectBody(req);
    // Stays 0 on a create, so the name check below gets 0 there and the category's own id on a
    // change. addCategory then supplies the real one.
    qint64 id = 0;
    QString name;
    QString description;
    if (!create) {
        id = pathId(req, 0, QStringLiteral("Fee type category"));
        const QJsonObject cur = one(store.category(id), QStringLiteral("Fee type category"));
        name = cur.value(QStringLiteral("name")).toString();
        description = cur.value(QStringLiteral("description")).toString();
    }
    // A create must bring a name; a change reads it only when the key is there. A body of
    // {"description": "x"} therefore keeps the stored name.
    if (create || body.contains(QStringLiteral("name")))
        name = requiredText(body, QStringLiteral("name"), 100);
    if (body.contains(QStringLiteral("description")))
        description = text(body, QStringLiteral("description"), 500).trimmed();
    // Tests the name about to be stored, after the overlay, so it also runs when a change left the
    // name alone.
    if (store.categoryNameTaken(name, id))
        badRequest(QStringLiteral("name: A category with this name already exists."));
    Transaction tx(ctx.db);
    // Read again inside the transaction, so the audited "before" is the row this write replaces
    // and not the copy loaded earlier for defaults.
    const QJsonObject was = create ? QJsonObject() : one(store.category(id), {});
    if (create)
        id = store.addCategory(name, description);
    else
        store.changeCategory(id, name, description);
    // Read back after the write: the audit entry and the answer both carry the stored form, and on
    // a create `id` is by now the new row's.
    const QJsonObject now = one(store.category(id), {});
    audit::record(ctx.db, req, create ? audit::kCreate : audit::kChange,
                  QStringLiteral("fee_type_category"), id, name, was, now);
    tx.commit();
    return HttpResponse::json(now, create ? 201 : 200);
}

// Takes the same course as saveCategory, with the fields gathered in one struct. A change writes
// the whole struct, so fields the body leaves out are written back with the values loaded at the
// start.
HttpResponse saveFeeType(ServerContext &ctx, HttpRequest &req, bool create)
{
    const FeeStore store(ctx.db, req.user.school);
    const QJsonObject body = objectBody(req);
    qint64 id = 0;
    FeeTypeFields fee;
    if (!create) {
        id = pathId(req, 0, QStringLiteral("Fee type"));
        const auto cur = store.feeTypeFields(id);
        if (!cur)
            notFound(QStringLiteral("Fee type"));
        fee = *cur;
    }
    if (create || body.contains(QStringLiteral("name")))
        fee.name = requiredText(body, QStringLiteral("name"), 100);
    if (body.contains(QStringLiteral("description")))
        fee.description = text(body, QStringLiteral("description"), 500).trimmed();
    // Three cases: no key keeps the default amount, a key without a value clears it, and a value
    // replaces it. Zero is accepted, since only negative amounts are refused.
    if (body.contains(QStringLiteral("default_amount"))) {
        const auto m = money(body, QStringLiteral("default_amount"));
        if (m && m->isNegative())
            badRequest(QStringLiteral("default_amount: The amount cannot be negative."));
        fee.defaultCents = m ? std::optional<qint64>(m->cents()) : std::nullopt;
    }
    // The last argument is the fallback: the stored flag on a change, the struct's initial value
    // on a create.
    fee.active = boolean(body, QStringLiteral("is_active"), fee.active);
    if (body.contains(QStringLiteral("category"))) {
        // The function needs its full name because the local `id` hides it. A key without an id
        // takes the fee type out of its category; an id must exist in this school's store.
        const auto c = korvane::server::id(body, QStringLiteral("category"));
        if (c && !store.category(*c))
            badRequest(QStringLiteral("category: No such fee type category."));
        fee.category = c;
    }
    Transaction tx(ctx.db);
    const QJsonObject was = create ? QJsonObject() : one(store.feeType(id), {});
    if (create)
        id = store.addFeeType(fee);
    else
        store.changeFeeType(id, fee);
    const QJsonObject now = one(store.feeType(id), {});
    audit::record(ctx.db, req, create ? audit::kCreate : audit::kChange, QStringLiteral("fee_type"),
                  id, fee.name, was, now);
    tx.commit();
    return HttpResponse::json(now, create ? 201 : 200);
}

} // namespace

// Reading is open to every role, writing to managers. The handlers hold `ctx` by reference, so it
// must outlive the router.
void registerFeeRoutes(Router &router, ServerContext &ctx)
{
    router.add(QStringLiteral("GET"), QStringLiteral("/api/fee-types/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   // Three states: unset lists all fee types. Any text other than true or false,
                   // in whatever case, also leaves it unset, so "1" filters nothing.
                   std::optional<bool> only;
                   const QString active = req.queryValue(QStringLiteral("is_active")).toLower();
                   if (active == QLatin1String("true"))
                       only = true;
                   else if (active == QLatin1String("false"))
                       only = false;
                   return HttpResponse::json(FeeStore(ctx.db, req.user.school).feeTypes(only));
               });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/fee-types/{}/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   const qint64 id = pathId(req, 0, QStringLiteral("Fee type"));
                   return HttpResponse::json(one(FeeStore(ctx.db, req.user.school).feeType(id),
                                                 QStringLiteral("Fee type")));
               });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/fee-types/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return saveFeeType(ctx, req, true); });
    // PUT behaves as PATCH does: keys left out keep their stored values.
    for (const QString &m : {QStringLiteral("PATCH"), QStringLiteral("PUT")})
        router.add(m, QStringLiteral("/api/fee-types/{}/"), ManagerRoles,
                   [&ctx](HttpRequest &req) { return saveFeeType(ctx, req, false); });

    router.add(QStringLiteral("GET"), QStringLiteral("/api/fee-type-categories/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   return HttpResponse::json(FeeStore(ctx.db, req.user.school).categories());
               });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/fee-type-categories/{}/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   const qint64 id = pathId(req, 0, QStringLiteral("Fee type category"));
                   return HttpResponse::json(one(FeeStore(ctx.db, req.user.school).category(id),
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
                   const FeeStore store(ctx.db, req.user.school);
                   if (!store.category(id))
                       notFound(QStringLiteral("Fee type category"));
                   Transaction tx(ctx.db);
                   const QJsonObject was = one(store.category(id), {});
                   // Recorded as a change whose new state is {"deleted": true}, with the old row
                   // and its name read before the removal, while they still exist.
                   audit::record(ctx.db, req, audit::kChange, QStringLiteral("fee_type_category"),
                                 id, was.value(QStringLiteral("name")).toString(), was,
                                 QJsonObject{{QStringLiteral("deleted"), true}});
                   store.removeCategory(id);
                   tx.commit();
                   return HttpResponse::noContent();
               });
}

} // namespace korvane::server
