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
#include "store_banks.h"

#include <QSet>

#include <algorithm>

namespace korvane::server {

namespace {

// Turns a missing bank into a not-found answer. saveBank also uses it to read the row back after
// writing.
QJsonObject bankOrThrow(const BankStore &store, qint64 id)
{
    const auto bank = store.bank(id);
    if (!bank)
        notFound(QStringLiteral("Bank"));
    return *bank;
}

// Serves both creating and changing a bank. On a change, a key that is left out keeps its stored
// value, for PUT as well as PATCH, while an account number or branch sent as an empty string
// clears the field.
HttpResponse saveBank(ServerContext &ctx, HttpRequest &req, bool create)
{
    const SchoolId school = req.user.school;
    const BankStore store(ctx.db, school);
    const QJsonObject body = objectBody(req);
    // Stays 0 for a new bank until addBank returns the real id. nameTaken is given it together
    // with the name, so on a change it knows which bank is asking.
    qint64 id = 0;
    QJsonObject cur;
    if (!create) {
        id = pathId(req, 0, QStringLiteral("Bank"));
        cur = bankOrThrow(store, id);
    }
    // A new bank must bring a name. On a change the name is only required to be filled in if the
    // key is there at all.
    const QString name = create || body.contains(QStringLiteral("name"))
                             ? requiredText(body, QStringLiteral("name"), 100)
                             : cur.value(QStringLiteral("name")).toString();
    const QString account = body.contains(QStringLiteral("account_number"))
                                ? text(body, QStringLiteral("account_number"), 50).trimmed()
                                : cur.value(QStringLiteral("account_number")).toString();
    const QString branch = body.contains(QStringLiteral("branch"))
                               ? text(body, QStringLiteral("branch"), 100).trimmed()
                               : cur.value(QStringLiteral("branch")).toString();
    // A new bank without a currency gets the base currency, because cur is still empty then and
    // the lookup falls back to its default.
    const QString currency =
        body.contains(QStringLiteral("currency"))
            ? gl::heldCurrency(ctx.db, school, text(body, QStringLiteral("currency"), 10))
            : cur.value(QStringLiteral("currency")).toString(gl::kBaseCurrency);
    // The currency and name checks run in the same transaction as the write, and a refusal thrown
    // from them leaves before the commit.
    Transaction tx(ctx.db);
    // The money already in an account stays in the currency it was paid in.
    if (!create && currency != cur.value(QStringLiteral("currency")).toString() &&
        store.holdsMoney(id))
        throw ApiError(
            409, QStringLiteral("currency: The bank already holds money in %1; its "
                                "currency cannot change.")
                     .arg(gl::currencyName(cur.value(QStringLiteral("currency")).toString())));
    // Two banks of one name split the deposits of one account from its receipts.
    if (store.nameTaken(name, id))
        throw ApiError(
            409,
            QStringLiteral("name: The school already has a bank named \"%1\".").arg(name.trimmed()),
            QJsonObject{
                {QStringLiteral("name"), QJsonArray{QStringLiteral("The school already has a bank "
                                                                   "named \"%1\".")
                                                        .arg(name.trimmed())}}});
    const BankFields fields{name, account, branch, currency};
    if (create)
        id = store.addBank(fields);
    else
        store.changeBank(id, fields);
    // Read back after the write, so the answer and the audit line show what was stored and not
    // what was sent. cur is the state before, and is empty for a new bank.
    const QJsonObject now = bankOrThrow(store, id);
    audit::record(ctx.db, req, create ? audit::kCreate : audit::kChange, QStringLiteral("bank"), id,
                  name, cur, now);
    tx.commit();
    return HttpResponse::json(now, create ? 201 : 200);
}

// Goes through the same query as the deposit list, so a single deposit has the same JSON shape as
// a list entry. Callers that only need to know that the deposit exists ignore the result.
QJsonObject depositOrThrow(Storage &db, SchoolId school, qint64 id)
{
    const QJsonArray a = depositsJson(db, school, QStringLiteral("d.id = ?"), {id});
    if (a.isEmpty())
        notFound(QStringLiteral("Bank deposit"));
    return a.first().toObject();
}

// Reads and checks the request first, then does the rest in one transaction: answer a repeat,
// refuse a closed day, store, post to the ledger, remember the reference, audit and commit. A new
// deposit answers 201 and a repeat 200.
HttpResponse createDeposit(ServerContext &ctx, HttpRequest &req)
{
    const SchoolId school = req.user.school;
    const QJsonObject body = objectBody(req);
    const QString ref = clientRef(req, body);
    // The bank may be sent as a bare id or as an object holding one: 3 and {"id": 3} mean the
    // same. The value is wrapped in an object again below because the id reader looks it up by
    // key.
    QJsonValue bankValue = body.value(QStringLiteral("bank"));
    if (bankValue.isObject())
        bankValue = bankValue.toObject().value(QStringLiteral("id"));
    const auto bankId = korvane::server::id(QJsonObject{{QStringLiteral("bank"), bankValue}},
                                            QStringLiteral("bank"));
    if (!bankId)
        badRequest(QStringLiteral("bank: This field is required."));
    const BankStore store(ctx.db, school);
    // Doubles as the check that the bank exists: no currency means no such bank.
    const auto bankCurrency = store.currencyOf(*bankId);
    if (!bankCurrency)
        badRequest(QStringLiteral("bank: No such bank."));
    // A deposit is in its bank's currency; a slip naming another is refused, not converted.
    const QString currency = *bankCurrency;
    // Compared in upper case, so "usd" agrees with a bank kept in USD. A missing or blank currency
    // is accepted and takes the bank's own.
    if (const QString named = text(body, QStringLiteral("currency"), 10).trimmed().toUpper();
        !named.isEmpty() && named != currency)
        badRequest(QStringLiteral("currency: %1 keeps %2, not %3.")
                       .arg(QStringLiteral("The bank"), gl::currencyName(currency),
                            gl::currencyName(named)));
    const Money amount = requiredMoney(body, QStringLiteral("amount"));
    if (amount <= Money())
        badRequest(QStringLiteral("amount: The amount must be above zero."));
    const QTimeZone zone = schoolZone(ctx.db, school);
    // deposit_date wins over date. If neither is sent, the value stays empty until the
    // transaction, and the fingerprint below records it as empty.
    auto when = date(body, QStringLiteral("deposit_date"), zone);
    if (!when)
        when = date(body, QStringLiteral("date"), zone);
    // Only a day that was sent is checked, against today in the school's zone; the default is that
    // same today.
    if (when)
        refuseIf(QStringLiteral("deposit_date"),
                 recordDateProblem(QStringLiteral("deposit_date"), *when, DatedRecord::Entry,
                                   schoolToday(ctx.db, school)));
    // The slip number stands in for a missing reference, and the fingerprint covers whichever was
    // used.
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
    // Looked up before the closed-day check, so a repeat of a stored deposit still gets its answer
    // after the books of that day were closed.
    if (const auto first =
            idempotency::replay(ctx.db, req.user, idempotency::kDeposit, ref, print)) {
        HttpResponse r = HttpResponse::json(depositOrThrow(ctx.db, school, first->recordId), 200);
        r.markReplay();
        return r;
    }
    // Today is filled in only here, after the fingerprint was made with an empty date. A deposit
    // sent without a date and repeated after midnight therefore still matches the first delivery;
    // with the day filled in earlier, the two would differ.
    const QDate day = when.value_or(schoolToday(ctx.db, school));
    refuseIfClosed(ctx.db, school, day);
    const qint64 did =
        store.addDeposit({*bankId, day, amount, reference,
                          text(body, QStringLiteral("notes"), 2000), ref, req.user.id, currency});
    // The ledger entry and the remembered reference both need the new deposit's id, so they follow
    // the insert. They share its transaction, so a failure in either leaves before the commit.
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
    // Called only for its not-found answer, before the body is read.
    depositOrThrow(ctx.db, school, did);
    const QJsonObject body = objectBody(req);
    const QJsonValue idsValue = body.value(QStringLiteral("receipt_ids"));
    if (!idsValue.isArray() || idsValue.toArray().isEmpty())
        badRequest(QStringLiteral("receipt_ids: A non-empty list of receipt ids is required."));
    QList<qint64> ids;
    // Drops repeated ids, so a list of 7, 3, 7 becomes 3, 7 after the sort and counts as two
    // matched receipts.
    QSet<qint64> seen;
    for (const QJsonValue &v : idsValue.toArray()) {
        // Each entry is wrapped under the field's name because the id reader takes an object and a
        // key.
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
    const BankStore store(ctx.db, school);
    // The deposit's bank, currency and date, against which each receipt is compared below.
    const DepositHead deposit = store.depositHead(did);
    // Problems are gathered and not thrown one at a time, so a single answer names every receipt
    // that stands in the way.
    QStringList problems;
    for (const qint64 rid : ids) {
        const auto r = store.matchCandidate(rid);
        // Without a row there is no receipt number to show, so the message falls back to the id
        // that was sent.
        if (!r) {
            problems << QStringLiteral("receipt %1 does not exist").arg(rid);
            continue;
        }
        const QString number = receiptNumberText(r->number);
        // The first rule that fails is the one reported, so each receipt adds at most one problem.
        // A receipt already on this deposit passes the second test, which lets the same list be
        // sent again. In the last test only a later day is refused: a receipt paid on the day of
        // the deposit can be matched.
        if (r->status != QLatin1String("used"))
            problems << QStringLiteral("%1 is %2").arg(number, r->status);
        else if (r->deposit && *r->deposit != did)
            problems << QStringLiteral("%1 is matched to another deposit").arg(number);
        // Money paid into one bank is not on another bank's slip (cash and cheques, with no
        // bank, are banked anywhere), and a slip cannot hold money taken after it.
        else if (r->bank && *r->bank != deposit.bank)
            problems << QStringLiteral("%1 was paid to %2, not %3")
                            .arg(number, r->bankName, deposit.bankName);
        // ZiG is banked on a ZiG slip, dollars on a dollar one.
        else if (r->currency != deposit.currency)
            problems << QStringLiteral("%1 was paid in %2, not %3")
                            .arg(number, gl::currencyName(r->currency),
                                 gl::currencyName(deposit.currency));
        else if (r->paidDate > deposit.date)
            problems << QStringLiteral("%1 was paid on %2, after the deposit of %3")
                            .arg(number, r->paidDate, deposit.date);
    }
    if (!problems.isEmpty())
        throw ApiError(409, QStringLiteral("Nothing was matched: ") +
                                problems.join(QStringLiteral("; ")) + QLatin1Char('.'));
    // The write itself holds the rule: a receipt taken by another deposit since it was read is
    // not moved, and the whole match is undone.
    for (const qint64 rid : ids) {
        if (!store.match(did, rid)) {
            // Looked up only for the message; if no number is found, the id is shown instead.
            const auto number = store.receiptNumber(rid);
            throw ApiError(409, QStringLiteral("Nothing was matched: %1 is matched to another "
                                               "deposit.")
                                    .arg(number ? receiptNumberText(*number)
                                                : QStringLiteral("receipt %1").arg(rid)));
        }
    }
    QJsonArray matched;
    for (const qint64 rid : ids)
        matched.append(rid);
    // Written before the commit, so the matches and their audit line are stored together. It lists
    // the ids after repeats were dropped and sorted.
    audit::record(ctx.db, req, audit::kChange, QStringLiteral("deposit"), did,
                  QStringLiteral("Receipts matched"), {},
                  QJsonObject{{QStringLiteral("matched_receipts"), matched}});
    tx.commit();
    // Read after the matches are stored, so the deposit in the answer already reflects them. The
    // count added to it covers the distinct ids asked for, including receipts that were on this
    // deposit before.
    QJsonObject answer = depositOrThrow(ctx.db, school, did);
    answer.insert(QStringLiteral("matched"), ids.size());
    return HttpResponse::json(answer);
}

} // namespace

// Reading is open to any role, while adding, changing, removing and matching need a manager role.
// Each handler takes the school from the signed-in user and not from the request, and the {} in a
// path is the id that pathId reads at position 0.
void registerBankRoutes(Router &router, ServerContext &ctx)
{
    const QString G = QStringLiteral("GET"), P = QStringLiteral("POST");
    router.add(G, QStringLiteral("/api/banks/"), AnyRole, [&ctx](HttpRequest &req) {
        return HttpResponse::json(BankStore(ctx.db, req.user.school).banks());
    });
    router.add(G, QStringLiteral("/api/banks/{}/"), AnyRole, [&ctx](HttpRequest &req) {
        return HttpResponse::json(bankOrThrow(BankStore(ctx.db, req.user.school),
                                              pathId(req, 0, QStringLiteral("Bank"))));
    });
    router.add(P, QStringLiteral("/api/banks/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return saveBank(ctx, req, true); });
    // Both verbs share one handler, so a PUT with only a name changes the name and keeps the rest.
    for (const QString &m : {QStringLiteral("PATCH"), QStringLiteral("PUT")})
        router.add(m, QStringLiteral("/api/banks/{}/"), ManagerRoles,
                   [&ctx](HttpRequest &req) { return saveBank(ctx, req, false); });
    // Receipts and deposits keep naming a removed bank, so it is hidden, not erased.
    router.add(QStringLiteral("DELETE"), QStringLiteral("/api/banks/{}/"), ManagerRoles,
               [&ctx](HttpRequest &req) {
                   const qint64 id = pathId(req, 0, QStringLiteral("Bank"));
                   const BankStore store(ctx.db, req.user.school);
                   // Read before hiding, both to answer not found for an unknown id and to give
                   // the audit line the bank's name and former state.
                   const QJsonObject was = bankOrThrow(store, id);
                   Transaction tx(ctx.db);
                   store.hideBank(id);
                   // Recorded as a change, with a deleted mark as the new state, because the row
                   // itself stays.
                   audit::record(ctx.db, req, audit::kChange, QStringLiteral("bank"), id,
                                 was.value(QStringLiteral("name")).toString(), was,
                                 QJsonObject{{QStringLiteral("deleted"), true}});
                   tx.commit();
                   return HttpResponse::noContent();
               });

    router.add(G, QStringLiteral("/api/bank-deposits/"), AnyRole, [&ctx](HttpRequest &req) {
        // depositCondition fills this list while it builds the condition, so the values and the
        // placeholders have to travel on together.
        QVariantList binds;
        const QString where =
            BankStore::depositCondition({queryDate(req, QStringLiteral("start_date")),
                                         queryDate(req, QStringLiteral("end_date")),
                                         req.queryValue(QStringLiteral("bank")).trimmed(),
                                         req.queryValue(QStringLiteral("search")).trimmed()},
                                        binds);
        // Without a page request the whole filtered list is answered; otherwise one page, newest
        // first.
        const auto page = pageRequest(req);
        if (!page)
            return HttpResponse::json(depositsJson(ctx.db, req.user.school, where, binds));
        // The id column goes along with the date because several deposits can share one day. The
        // callback runs the query with the condition, values and order that the paging code hands
        // it.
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
                   // Without this check an unknown deposit would answer with an empty list instead
                   // of not found.
                   depositOrThrow(ctx.db, req.user.school, did);
                   // The deposit id must be the first value, because its placeholder comes first
                   // in the condition; receiptFilters adds its own values after it.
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
