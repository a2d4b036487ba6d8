// The school's banks, bank deposits, and the matching of receipts to deposits.
#include "audit.h"
#include "closed_periods.h"
#include "core/entry_dates.h"
#include "general_ledger.h"
#include "idempotency.h"
#include "json_input.h"
#include "ledger.h"
#include "paging.h"
#include "routes.h"
#include "storage.h"

#include <QSet>
#include <QSqlQuery>

#include <algorithm>

namespace korvane::server {

namespace {

QJsonArray banks(Storage &db, SchoolId school, const QString &where, const QVariantList &binds)
{
    QSqlQuery q = db.exec(QStringLiteral("SELECT id, name, account_number, branch, currency FROM "
                                         "banks WHERE school_id = ? AND deleted = 0 AND ") +
                              where + QStringLiteral(" ORDER BY id"),
                          QVariantList{school.id} + binds);
    QJsonArray out;
    while (q.next())
        out.append(QJsonObject{{QStringLiteral("id"), q.value(0).toLongLong()},
                               {QStringLiteral("name"), q.value(1).toString()},
                               {QStringLiteral("account_number"), q.value(2).toString()},
                               {QStringLiteral("branch"), q.value(3).toString()},
                               {QStringLiteral("currency"), q.value(4).toString()}});
    return out;
}

QJsonObject bankOrThrow(Storage &db, SchoolId school, qint64 id)
{
    const QJsonArray a = banks(db, school, QStringLiteral("id = ?"), {id});
    if (a.isEmpty())
        notFound(QStringLiteral("Bank"));
    return a.first().toObject();
}

HttpResponse saveBank(ServerContext &ctx, HttpRequest &req, bool create)
{
    const SchoolId school = req.user.school;
    const QJsonObject body = objectBody(req);
    qint64 id = 0;
    QJsonObject cur;
    if (!create) {
        id = pathId(req, 0, QStringLiteral("Bank"));
        cur = bankOrThrow(ctx.db, school, id);
    }
    const QString name = create || body.contains(QStringLiteral("name"))
                             ? requiredText(body, QStringLiteral("name"), 100)
                             : cur.value(QStringLiteral("name")).toString();
    const QString account = body.contains(QStringLiteral("account_number"))
                                ? text(body, QStringLiteral("account_number"), 50).trimmed()
                                : cur.value(QStringLiteral("account_number")).toString();
    const QString branch = body.contains(QStringLiteral("branch"))
                               ? text(body, QStringLiteral("branch"), 100).trimmed()
                               : cur.value(QStringLiteral("branch")).toString();
    const QString currency =
        body.contains(QStringLiteral("currency"))
            ? gl::heldCurrency(ctx.db, school, text(body, QStringLiteral("currency"), 10))
            : cur.value(QStringLiteral("currency")).toString(gl::kBaseCurrency);
    Transaction tx(ctx.db);
    // The money already in an account stays in the currency it was paid in.
    if (!create && currency != cur.value(QStringLiteral("currency")).toString() &&
        (ctx.db.scalar(QStringLiteral("SELECT 1 FROM bank_deposits WHERE bank_id = ? AND "
                                      "school_id = ?"),
                       {id, school.id}) ||
         ctx.db.scalar(QStringLiteral("SELECT 1 FROM receipts WHERE bank_id = ? AND "
                                      "school_id = ?"),
                       {id, school.id}) ||
         ctx.db.scalar(QStringLiteral("SELECT 1 FROM ledger_lines l JOIN ledger_accounts a ON "
                                      "a.id = l.account_id WHERE a.school_id = ? AND a.kind = "
                                      "'bank' AND a.ref_id = ?"),
                       {school.id, id})))
        throw ApiError(
            409, QStringLiteral("currency: The bank already holds money in %1; its "
                                "currency cannot change.")
                     .arg(gl::currencyName(cur.value(QStringLiteral("currency")).toString())));
    // Two banks of one name split the deposits of one account from its receipts.
    if (ctx.db.scalar(QStringLiteral("SELECT 1 FROM banks WHERE school_id = ? AND deleted = 0 AND "
                                     "lower(trim(name)) = lower(trim(?)) AND id <> ?"),
                      {school.id, name, id}))
        throw ApiError(
            409,
            QStringLiteral("name: The school already has a bank named \"%1\".").arg(name.trimmed()),
            QJsonObject{
                {QStringLiteral("name"), QJsonArray{QStringLiteral("The school already has a bank "
                                                                   "named \"%1\".")
                                                        .arg(name.trimmed())}}});
    if (create)
        id = ctx.db.lastInsertId(
            ctx.db.exec(QStringLiteral("INSERT INTO banks (school_id, name, account_number, "
                                       "branch, currency) VALUES (?, ?, ?, ?, ?)"),
                        {school.id, name, account, branch, currency}));
    else
        ctx.db.exec(QStringLiteral("UPDATE banks SET name = ?, account_number = ?, branch = ?, "
                                   "currency = ? WHERE id = ? AND school_id = ?"),
                    {name, account, branch, currency, id, school.id});
    const QJsonObject now = bankOrThrow(ctx.db, school, id);
    audit::record(ctx.db, req, create ? audit::kCreate : audit::kChange, QStringLiteral("bank"), id,
                  name, cur, now);
    tx.commit();
    return HttpResponse::json(now, create ? 201 : 200);
}

QJsonObject depositOrThrow(Storage &db, SchoolId school, qint64 id)
{
    const QJsonArray a = depositsJson(db, school, QStringLiteral("d.id = ?"), {id});
    if (a.isEmpty())
        notFound(QStringLiteral("Bank deposit"));
    return a.first().toObject();
}

HttpResponse createDeposit(ServerContext &ctx, HttpRequest &req)
{
    const SchoolId school = req.user.school;
    const QJsonObject body = objectBody(req);
    const QString ref = clientRef(req, body);
    QJsonValue bankValue = body.value(QStringLiteral("bank"));
    if (bankValue.isObject())
        bankValue = bankValue.toObject().value(QStringLiteral("id"));
    const auto bankId = korvane::server::id(QJsonObject{{QStringLiteral("bank"), bankValue}},
                                            QStringLiteral("bank"));
    if (!bankId)
        badRequest(QStringLiteral("bank: This field is required."));
    const auto bankCurrency = ctx.db.scalar(
        QStringLiteral("SELECT currency FROM banks WHERE id = ? AND school_id = ? AND deleted = 0"),
        {*bankId, school.id});
    if (!bankCurrency)
        badRequest(QStringLiteral("bank: No such bank."));
    // A deposit is in its bank's currency; a slip naming another is refused, not converted.
    const QString currency = bankCurrency->toString();
    if (const QString named = text(body, QStringLiteral("currency"), 10).trimmed().toUpper();
        !named.isEmpty() && named != currency)
        badRequest(QStringLiteral("currency: %1 keeps %2, not %3.")
                       .arg(QStringLiteral("The bank"), gl::currencyName(currency),
                            gl::currencyName(named)));
    const Money amount = requiredMoney(body, QStringLiteral("amount"));
    if (amount <= Money())
        badRequest(QStringLiteral("amount: The amount must be above zero."));
    const QTimeZone zone = schoolZone(ctx.db, school);
    auto when = date(body, QStringLiteral("deposit_date"), zone);
    if (!when)
        when = date(body, QStringLiteral("date"), zone);
    if (when)
        refuseIf(QStringLiteral("deposit_date"),
                 recordDateProblem(QStringLiteral("deposit_date"), *when, DatedRecord::Entry,
                                   schoolToday(ctx.db, school)));
    QString reference = text(body, QStringLiteral("reference"), 200).trimmed();
    if (reference.isEmpty())
        reference = text(body, QStringLiteral("slip_number"), 200).trimmed();
    // What makes this deposit this money; the notes may differ between deliveries.
    const QString print = idempotency::fingerprint(
        QJsonObject{{QStringLiteral("bank"), *bankId},
                    {QStringLiteral("amount_cents"), amount.cents()},
                    {QStringLiteral("deposit_date"), when ? isoDate(*when) : QString()},
                    {QStringLiteral("reference"), reference}});
    Transaction tx(ctx.db);
    if (const auto first =
            idempotency::replay(ctx.db, req.user, idempotency::kDeposit, ref, print)) {
        HttpResponse r = HttpResponse::json(depositOrThrow(ctx.db, school, first->recordId), 200);
        r.markReplay();
        return r;
    }
    const QDate day = when.value_or(schoolToday(ctx.db, school));
    refuseIfClosed(ctx.db, school, day);
    const qint64 did = ctx.db.lastInsertId(ctx.db.exec(
        QStringLiteral("INSERT INTO bank_deposits (school_id, bank_id, deposit_date, amount_cents, "
                       "reference, notes, client_ref, created_by, created_at, currency) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {school.id, *bankId, isoDate(day), amount.cents(), reference,
         text(body, QStringLiteral("notes"), 2000),
         ref.isEmpty() ? QVariant(QMetaType(QMetaType::LongLong)) : QVariant(ref), req.user.id,
         nowIsoUtc(), currency}));
    gl::postDeposit(ctx.db, school, did, req.user.id);
    idempotency::remember(ctx.db, req.user, idempotency::kDeposit, ref, print, did);
    const QJsonObject made = depositOrThrow(ctx.db, school, did);
    audit::record(ctx.db, req, audit::kCreate, QStringLiteral("deposit"), did, reference, {}, made);
    tx.commit();
    return HttpResponse::json(made, 201);
}

// All or nothing: every id must be a live receipt that is unmatched or already on this deposit.
HttpResponse matchReceipts(ServerContext &ctx, HttpRequest &req)
{
    const SchoolId school = req.user.school;
    const qint64 did = pathId(req, 0, QStringLiteral("Bank deposit"));
    depositOrThrow(ctx.db, school, did);
    const QJsonObject body = objectBody(req);
    const QJsonValue idsValue = body.value(QStringLiteral("receipt_ids"));
    if (!idsValue.isArray() || idsValue.toArray().isEmpty())
        badRequest(QStringLiteral("receipt_ids: A non-empty list of receipt ids is required."));
    QList<qint64> ids;
    QSet<qint64> seen;
    for (const QJsonValue &v : idsValue.toArray()) {
        const auto rid = korvane::server::id(QJsonObject{{QStringLiteral("receipt_ids"), v}},
                                             QStringLiteral("receipt_ids"));
        if (!rid)
            badRequest(QStringLiteral("receipt_ids: Every entry must be a receipt id."));
        if (!seen.contains(*rid)) {
            seen.insert(*rid);
            ids.append(*rid);
        }
    }
    // Rows are locked in the order of their ids, whatever order the caller listed them in:
    // two matches of overlapping receipts then queue for the first shared row instead of each
    // holding one the other waits for (a deadlock between two server processes).
    std::sort(ids.begin(), ids.end());
    Transaction tx(ctx.db);
    QSqlQuery d =
        ctx.db.exec(QStringLiteral("SELECT d.bank_id, d.deposit_date, b.name, d.currency FROM "
                                   "bank_deposits d "
                                   "JOIN banks b ON b.id = d.bank_id WHERE d.id = ? AND "
                                   "d.school_id = ?"),
                    {did, school.id});
    d.next();
    const qint64 depositBank = d.value(0).toLongLong();
    const QString depositDate = d.value(1).toString();
    const QString depositBankName = d.value(2).toString();
    const QString depositCurrency = d.value(3).toString();
    QStringList problems;
    for (const qint64 rid : ids) {
        QSqlQuery q = ctx.db.exec(
            QStringLiteral(
                "SELECT r.deposit_id, r.status, r.number, r.bank_id, r.paid_date, b.name, "
                "r.currency "
                "FROM receipts r LEFT JOIN banks b ON b.id = r.bank_id WHERE r.id = ? AND "
                "r.school_id = ?"),
            {rid, school.id});
        if (!q.next()) {
            problems << QStringLiteral("receipt %1 does not exist").arg(rid);
            continue;
        }
        const QString number = receiptNumberText(q.value(2).toLongLong());
        if (q.value(1).toString() != QLatin1String("used"))
            problems << QStringLiteral("%1 is %2").arg(number, q.value(1).toString());
        else if (!q.value(0).isNull() && q.value(0).toLongLong() != did)
            problems << QStringLiteral("%1 is matched to another deposit").arg(number);
        // Money paid into one bank is not on another bank's slip (cash and cheques, with no
        // bank, are banked anywhere), and a slip cannot hold money taken after it.
        else if (!q.value(3).isNull() && q.value(3).toLongLong() != depositBank)
            problems << QStringLiteral("%1 was paid to %2, not %3")
                            .arg(number, q.value(5).toString(), depositBankName);
        // ZiG is banked on a ZiG slip, dollars on a dollar one.
        else if (q.value(6).toString() != depositCurrency)
            problems << QStringLiteral("%1 was paid in %2, not %3")
                            .arg(number, gl::currencyName(q.value(6).toString()),
                                 gl::currencyName(depositCurrency));
        else if (q.value(4).toString() > depositDate)
            problems << QStringLiteral("%1 was paid on %2, after the deposit of %3")
                            .arg(number, q.value(4).toString(), depositDate);
    }
    if (!problems.isEmpty())
        throw ApiError(409, QStringLiteral("Nothing was matched: ") +
                                problems.join(QStringLiteral("; ")) + QLatin1Char('.'));
    // The write itself holds the rule: a receipt taken by another deposit since it was read is
    // not moved, and the whole match is undone.
    for (const qint64 rid : ids) {
        QSqlQuery u = ctx.db.exec(
            QStringLiteral("UPDATE receipts SET deposit_id = ? WHERE id = ? AND school_id = ? AND "
                           "status = 'used' AND (deposit_id IS NULL OR deposit_id = ?)"),
            {did, rid, school.id, did});
        if (u.numRowsAffected() != 1) {
            const auto number =
                ctx.db.scalar(QStringLiteral("SELECT number FROM receipts WHERE id = ? AND "
                                             "school_id = ?"),
                              {rid, school.id});
            throw ApiError(409, QStringLiteral("Nothing was matched: %1 is matched to another "
                                               "deposit.")
                                    .arg(number ? receiptNumberText(number->toLongLong())
                                                : QStringLiteral("receipt %1").arg(rid)));
        }
    }
    QJsonArray matched;
    for (const qint64 rid : ids)
        matched.append(rid);
    audit::record(ctx.db, req, audit::kChange, QStringLiteral("deposit"), did,
                  QStringLiteral("Receipts matched"), {},
                  QJsonObject{{QStringLiteral("matched_receipts"), matched}});
    tx.commit();
    QJsonObject answer = depositOrThrow(ctx.db, school, did);
    answer.insert(QStringLiteral("matched"), ids.size());
    return HttpResponse::json(answer);
}

} // namespace

void registerBankRoutes(Router &router, ServerContext &ctx)
{
    const QString G = QStringLiteral("GET"), P = QStringLiteral("POST");
    router.add(G, QStringLiteral("/api/banks/"), AnyRole, [&ctx](HttpRequest &req) {
        return HttpResponse::json(banks(ctx.db, req.user.school, QStringLiteral("1 = 1"), {}));
    });
    router.add(G, QStringLiteral("/api/banks/{}/"), AnyRole, [&ctx](HttpRequest &req) {
        return HttpResponse::json(
            bankOrThrow(ctx.db, req.user.school, pathId(req, 0, QStringLiteral("Bank"))));
    });
    router.add(P, QStringLiteral("/api/banks/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return saveBank(ctx, req, true); });
    for (const QString &m : {QStringLiteral("PATCH"), QStringLiteral("PUT")})
        router.add(m, QStringLiteral("/api/banks/{}/"), ManagerRoles,
                   [&ctx](HttpRequest &req) { return saveBank(ctx, req, false); });
    // Receipts and deposits keep naming a removed bank, so it is hidden, not erased.
    router.add(QStringLiteral("DELETE"), QStringLiteral("/api/banks/{}/"), ManagerRoles,
               [&ctx](HttpRequest &req) {
                   const qint64 id = pathId(req, 0, QStringLiteral("Bank"));
                   const QJsonObject was = bankOrThrow(ctx.db, req.user.school, id);
                   Transaction tx(ctx.db);
                   ctx.db.exec(QStringLiteral(
                                   "UPDATE banks SET deleted = 1 WHERE id = ? AND school_id = ?"),
                               {id, req.user.school.id});
                   audit::record(ctx.db, req, audit::kChange, QStringLiteral("bank"), id,
                                 was.value(QStringLiteral("name")).toString(), was,
                                 QJsonObject{{QStringLiteral("deleted"), true}});
                   tx.commit();
                   return HttpResponse::noContent();
               });

    router.add(G, QStringLiteral("/api/bank-deposits/"), AnyRole, [&ctx](HttpRequest &req) {
        QString where = QStringLiteral("1 = 1");
        QVariantList binds;
        if (const auto d = queryDate(req, QStringLiteral("start_date"))) {
            where += QStringLiteral(" AND d.deposit_date >= ?");
            binds << isoDate(*d);
        }
        if (const auto d = queryDate(req, QStringLiteral("end_date"))) {
            where += QStringLiteral(" AND d.deposit_date <= ?");
            binds << isoDate(*d);
        }
        if (const QString b = req.queryValue(QStringLiteral("bank")).trimmed(); !b.isEmpty()) {
            bool numeric = false;
            const qint64 bid = b.toLongLong(&numeric);
            where += numeric ? QStringLiteral(" AND d.bank_id = ?")
                             : QStringLiteral(" AND lower(b.name) = lower(?)");
            binds << (numeric ? QVariant(bid) : QVariant(b));
        }
        if (const QString s = req.queryValue(QStringLiteral("search")).trimmed(); !s.isEmpty()) {
            where += searchCondition(s, {QStringLiteral("d.reference"), QStringLiteral("d.notes")},
                                     binds);
        }
        const auto page = pageRequest(req);
        if (!page)
            return HttpResponse::json(depositsJson(ctx.db, req.user.school, where, binds));
        return HttpResponse::json(
            newestFirstPage(*page, where, binds, QStringLiteral("d.deposit_date"),
                            QStringLiteral("d.id"), QStringLiteral("deposit_date"),
                            [&](const QString &w, const QVariantList &b, const QString &order) {
                                return depositsJson(ctx.db, req.user.school, w, b, order);
                            }));
    });
    router.add(P, QStringLiteral("/api/bank-deposits/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return createDeposit(ctx, req); });
    router.add(G, QStringLiteral("/api/bank-deposits/{}/"), AnyRole, [&ctx](HttpRequest &req) {
        return HttpResponse::json(depositOrThrow(ctx.db, req.user.school,
                                                 pathId(req, 0, QStringLiteral("Bank deposit"))));
    });
    router.add(G, QStringLiteral("/api/bank-deposits/{}/receipts/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   const qint64 did = pathId(req, 0, QStringLiteral("Bank deposit"));
                   depositOrThrow(ctx.db, req.user.school, did);
                   QVariantList binds{did};
                   const QString where =
                       QStringLiteral("r.deposit_id = ? AND ") + receiptFilters(req, binds);
                   // In book order, but sorted after the deposit's few are found: walking the
                   // book's index instead reads every receipt the school keeps.
                   return receiptList(ctx, req, where, binds, QStringLiteral("+r.number"));
               });
    router.add(P, QStringLiteral("/api/bank-deposits/{}/match-receipts/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return matchReceipts(ctx, req); });
}

} // namespace korvane::server
