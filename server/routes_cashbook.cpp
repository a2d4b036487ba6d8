// The cashbook: income, expense and bank-charge entries (expenses are entries of type
// EXPENSE), their categories, and the plain entry form.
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
#include "store_cashbook.h"

#include <tuple>

namespace korvane::server {

namespace {

// The type is upper-cased before it is looked up here. A type added to this list is money out for
// signedAmount unless that is changed too, and the refusal text in readFields names the three by
// hand.
const QStringList kTypes = {QStringLiteral("INCOME"), QStringLiteral("EXPENSE"),
                            QStringLiteral("BANK_CHARGE")};
// These keys are carried in the entry's kept map under the client's own names. Two of them,
// fund_type and bank, also decide in changeEntry whether the entry must be posted again.
const QStringList kKeptKeys = {
    QStringLiteral("reference"),    QStringLiteral("vendor"),
    QStringLiteral("school"),       QStringLiteral("source"),
    QStringLiteral("is_invoice"),   QStringLiteral("fund_type"),
    QStringLiteral("expense_type"), QStringLiteral("category_name"),
    QStringLiteral("bank"),         QStringLiteral("manual_entry_number")};

using Fields = CashbookFields;

// An entry in a foreign currency is valued at the rate recorded in force on its day, never at
// one the client guessed; a rate or dollar value sent must agree with it.
void valueInDollars(Storage &db, SchoolId school, const QJsonObject &body, Fields &f)
{
    // Clearing both values matters on a change: an entry moved from a foreign currency to the base
    // one would otherwise keep its old rate and dollar value.
    if (f.currency == gl::kBaseCurrency) {
        f.exchangeRate.clear();
        f.baseAmount.reset();
        return;
    }
    const QDate day = QDate::fromString(f.date, Qt::ISODate);
    const qint64 micros =
        gl::requiredRateMicros(db, school, f.currency, day, QStringLiteral("exchange_rate"));
    // The sent rate is compared as parsed micros and not as text. It is only a check: what gets
    // stored is always the recorded rate.
    const QString sentRate = text(body, QStringLiteral("exchange_rate"), 30).trimmed();
    if (!sentRate.isEmpty() && gl::parseRateMicros(sentRate) != micros)
        badRequest(QStringLiteral("exchange_rate: The rate for %1 is %2.")
                       .arg(f.date, gl::rateText(micros)));
    f.exchangeRate = gl::rateText(micros);
    // The dollar value is worked out from the amount in cents and the recorded rate. A base_amount
    // in the body must equal it exactly, and is never stored in its place.
    f.baseAmount = Money::fromCents(gl::toDollars(f.currency, f.amount.cents(), micros));
    if (body.contains(QStringLiteral("base_amount")) &&
        requiredMoney(body, QStringLiteral("base_amount")) != *f.baseAmount)
        badRequest(QStringLiteral("base_amount: %1 %2 at %3 is %4.")
                       .arg(gl::currencyName(f.currency), f.amount.toPlainText(), f.exchangeRate,
                            f.baseAmount->toPlainText()));
}

// Gives the effect on the running balance: 50.00 of INCOME counts as 50.00, while 50.00 of EXPENSE
// or BANK_CHARGE counts as -50.00. The stored amount itself stays above zero.
Money signedAmount(const QString &type, Money amount)
{
    return type == QLatin1String("INCOME") ? amount : -amount;
}

// Reads the body over the current values; `partial` keeps what is absent.
Fields readFields(Storage &db, const QJsonObject &body, Fields cur, bool partial,
                  const QString &defaultType, SchoolId school)
{
    // The type is sought under transaction_type, then under type, and then falls back to the
    // current one on a change or to the route's default on a new entry. A route that passes an
    // empty default thus makes the type compulsory.
    QString type = text(body, QStringLiteral("transaction_type"), 30).trimmed().toUpper();
    if (type.isEmpty())
        type = text(body, QStringLiteral("type"), 30).trimmed().toUpper();
    if (type.isEmpty())
        type = partial ? cur.type : defaultType;
    if (type.isEmpty())
        badRequest(QStringLiteral("transaction_type: This field is required."));
    if (!kTypes.contains(type))
        badRequest(QStringLiteral("transaction_type: Choose INCOME, EXPENSE or BANK_CHARGE."));
    cur.type = type;
    // On a change, an absent amount keeps the stored one. A sent amount must be above zero, since
    // the direction of the money comes from the type and not from a sign.
    if (!partial || body.contains(QStringLiteral("amount"))) {
        const Money m = requiredMoney(body, QStringLiteral("amount"));
        if (m <= Money())
            badRequest(QStringLiteral("amount: The amount must be above zero."));
        cur.amount = m;
    }
    if (!partial || body.contains(QStringLiteral("date"))) {
        // Today is the school's day, not the server's. It stands in when no date is read from the
        // body, and is also the day the date rules are checked against.
        const QDate today = schoolToday(db, school);
        const QDate day =
            date(body, QStringLiteral("date"), schoolZone(db, school)).value_or(today);
        refuseIf(QStringLiteral("date"),
                 recordDateProblem(QStringLiteral("date"), day, DatedRecord::Entry, today));
        cur.date = isoDate(day);
    }
    if (!partial || body.contains(QStringLiteral("category")))
        cur.category = text(body, QStringLiteral("category"), 100).trimmed();
    if (!partial || body.contains(QStringLiteral("description")))
        cur.description = text(body, QStringLiteral("description"), 2000);
    // From here on a field is taken only when it is sent, even for a new entry, which otherwise
    // keeps the value CashbookFields starts with.
    if (body.contains(QStringLiteral("payment_method")))
        cur.paymentMethod = text(body, QStringLiteral("payment_method"), 30).trimmed().toLower();
    if (body.contains(QStringLiteral("entry_number")))
        cur.entryNumber = text(body, QStringLiteral("entry_number"), 100).trimmed();
    // The manual number only fills a gap. An entry that already has a number is not renumbered by
    // it, but sending an empty entry_number clears the old number and lets the manual one in.
    if (cur.entryNumber.isEmpty())
        cur.entryNumber = text(body, QStringLiteral("manual_entry_number"), 100).trimmed();
    if (body.contains(QStringLiteral("currency")))
        cur.currency = gl::heldCurrency(db, school, text(body, QStringLiteral("currency"), 10));
    // Only the keys sent are overwritten, so a change keeps the others as they were. Numbers,
    // booleans and null pass through as they are; arrays and objects are refused, and strings may
    // have at most 500 characters.
    for (const QString &k : kKeptKeys) {
        if (!body.contains(k))
            continue;
        const QJsonValue v = body.value(k);
        if (v.isString() && v.toString().size() > 500)
            badRequest(k + QStringLiteral(": Too long."));
        if (v.isArray() || v.isObject())
            badRequest(k + QStringLiteral(": Must be text."));
        // The entry is stored in the caller's school, whichever one the client named.
        cur.kept.insert(k,
                        k == QLatin1String("school") ? QJsonValue(QString::number(school.id)) : v);
    }
    // Money paid through a bank is in the bank's currency.
    if (const qint64 bank = cur.kept.value(QStringLiteral("bank")).toVariant().toLongLong();
        bank > 0)
        gl::refuseOtherCurrencyBank(db, school, bank, cur.currency, QStringLiteral("currency"));
    // This must come last, as it needs the final currency, date and amount. On a change some of
    // these come from the stored entry: a new date alone on a foreign entry looks up the rate
    // again and gives a new dollar value.
    valueInDollars(db, school, body, cur);
    return cur;
}

// Reads and checks the body first, then does all the writing in one transaction: the entry, its
// posting in the general ledger, the remembered reference and the audit record are committed
// together or not at all.
HttpResponse createEntry(ServerContext &ctx, HttpRequest &req, const QString &defaultType)
{
    const QJsonObject body = objectBody(req);
    QString ref = clientRef(req, body);
    // A local id serves as the reference only with this prefix. entryIdFromPath looks for the same
    // prefix, so the two must stay in step for later changes to find the entry.
    if (ref.isEmpty()) {
        const QString local = text(body, QStringLiteral("localId"), 200).trimmed();
        if (local.startsWith(QLatin1String("expense_")))
            ref = local;
    }
    const Fields f = readFields(ctx.db, body, Fields{}, false, defaultType, req.user.school);
    // What makes this entry this entry; its date and side notes may differ between deliveries.
    const QJsonObject canonical{{QStringLiteral("transaction_type"), f.type},
                                {QStringLiteral("category"), f.category},
                                {QStringLiteral("amount_cents"), f.amount.cents()},
                                {QStringLiteral("description"), f.description},
                                {QStringLiteral("payment_method"), f.paymentMethod},
                                {QStringLiteral("entry_number"), f.entryNumber},
                                {QStringLiteral("currency"), f.currency}};
    const QString print = idempotency::fingerprint(canonical);
    const SchoolId school = req.user.school;
    Transaction tx(ctx.db);
    // A repeated delivery is answered from the stored entry, with 200 instead of 201 and a replay
    // mark. It returns before anything is posted, numbered or audited a second time.
    if (const auto first =
            idempotency::replay(ctx.db, req.user, idempotency::kExpense, ref, print)) {
        HttpResponse r =
            HttpResponse::json(cashbookEntryJson(ctx.db, school, first->recordId), 200);
        r.markReplay();
        return r;
    }
    // The lock is tested after the replay, so a repeat of an entry stored before its period was
    // closed still gets its answer.
    refuseIfClosed(ctx.db, school, f.date);
    // Checked after the replay: a repeat of what is stored is answered whoever is named.
    const qint64 taker = takerOf(ctx.db, req.user, body);
    // The balance after this entry follows from every entry of the school before it.
    ctx.db.serialise(QStringLiteral("cashbook-%1").arg(school.id));
    const CashbookStore store(ctx.db, school);
    // The balance is read only once the school's entries are serialised. From 100.00, expenses of
    // 30.00 and 20.00 arriving together must leave 70.00 and then 50.00; if both read 100.00, the
    // second would store 80.00. The balance is that of the entry's own currency.
    const Money before = store.balance(f.currency);
    const qint64 id =
        store.add(f, before + signedAmount(f.type, f.amount), ref, taker, req.user.id);
    // Posting works from the id, so the entry has to be stored first.
    gl::postCashbookEntry(ctx.db, school, id, taker);
    idempotency::remember(ctx.db, req.user, idempotency::kExpense, ref, print, id);
    // The answer and the audit record are both built from the entry as stored, not from the
    // request.
    const QJsonObject made = cashbookEntryJson(ctx.db, school, id);
    audit::record(ctx.db, req, audit::kCreate, QStringLiteral("cashbook_entry"), id,
                  made.value(QStringLiteral("entry_number")).toString(), {}, made);
    tx.commit();
    return HttpResponse::json(made, 201);
}

// The server id, or the local id ("expense_...") an entry made offline was first sent with, so
// that a change queued before the entry reached the server still finds it.
qint64 entryIdFromPath(Storage &db, const HttpRequest &req)
{
    const QString raw = req.params.value(0);
    bool numeric = false;
    const qint64 id = raw.toLongLong(&numeric);
    // A numeric id is returned without a lookup; the callers pass it to currentFields, which
    // answers not found when the school has no such entry. Zero and negative numbers fall through
    // to the refusal below.
    if (numeric && id > 0)
        return id;
    if (raw.startsWith(QLatin1String("expense_"))) {
        if (const auto v = idempotency::recordOf(db, req.user, idempotency::kExpense, raw))
            return *v;
    }
    notFound(QStringLiteral("Cashbook entry"));
}

// Besides giving a change its starting values, this serves as an existence check: deleteEntry and
// the single-entry route call it and drop the result.
Fields currentFields(Storage &db, SchoolId school, qint64 id)
{
    const auto f = CashbookStore(db, school).entry(id);
    if (!f)
        notFound(QStringLiteral("Cashbook entry"));
    return *f;
}

// PATCH and PUT both come here and both read the body as partial, so a PUT that leaves a field out
// keeps its stored value.
HttpResponse changeEntry(ServerContext &ctx, HttpRequest &req)
{
    const SchoolId school = req.user.school;
    const qint64 id = entryIdFromPath(ctx.db, req);
    const Fields before = currentFields(ctx.db, school, id);
    const Fields f = readFields(ctx.db, objectBody(req), before, true, {}, school);
    Transaction tx(ctx.db);
    // Taken before the change is written, since the audit record needs the entry as it was.
    const QJsonObject was = cashbookEntryJson(ctx.db, school, id);
    // An entry deleted meanwhile stays deleted: its money must not come back to the books.
    if (!CashbookStore(ctx.db, school).change(id, f))
        notFound(QStringLiteral("Cashbook entry"));
    // The books keep what was posted: a change of what the entry books (its kind, amount, day,
    // account, fund or bank; the description may name the fund) is a reversal on the day it is
    // made and the entry posted again as it now stands.
    const auto books = [](const Fields &x) {
        // Whatever is listed here triggers a reversal and a new posting when it differs. The entry
        // number and the vendor are not listed, so correcting only those leaves the postings
        // alone. The dollar value is listed because it can move with the rate while the amount
        // stays the same.
        return std::tuple(x.type, x.category, x.amount, x.date, x.paymentMethod, x.description,
                          x.kept.value(QStringLiteral("fund_type")),
                          x.kept.value(QStringLiteral("bank")), x.currency, x.baseAmount);
    };
    if (books(before) != books(f)) {
        // Posted again on its day, old and new: neither may lie in the closed period.
        refuseIfClosed(ctx.db, school, before.date);
        // The entry has already been rewritten at this point, but the transaction is not
        // committed, so a refusal here must leave by exception and never reach the commit.
        refuseIfClosed(ctx.db, school, f.date);
        // The old posting is reversed before the new one is made. For an entry of 3 May changed on
        // 10 May, the reversal is dated 10 May while the new posting goes on the entry's own day.
        gl::reverseCashbookEntry(ctx.db, school, id, schoolToday(ctx.db, school), req.user.id);
        gl::postCashbookEntry(ctx.db, school, id, req.user.id);
    }
    const QJsonObject now = cashbookEntryJson(ctx.db, school, id);
    audit::record(ctx.db, req, audit::kChange, QStringLiteral("cashbook_entry"), id,
                  now.value(QStringLiteral("entry_number")).toString(), was, now);
    tx.commit();
    return HttpResponse::json(now);
}

// Entries are kept for the audit trail; a deleted one leaves every list and total.
HttpResponse deleteEntry(ServerContext &ctx, HttpRequest &req)
{
    const qint64 id = entryIdFromPath(ctx.db, req);
    // Called only for its refusal when the school has no such entry.
    currentFields(ctx.db, req.user.school, id);
    Transaction tx(ctx.db);
    // Read before the removal, so that the audit record can show what was deleted.
    const QJsonObject was = cashbookEntryJson(ctx.db, req.user.school, id);
    // The reversal is booked today, like a void: allowed whatever the lock.
    if (CashbookStore(ctx.db, req.user.school).remove(id)) {
        // Runs only when the removal took effect. A second delete that finds nothing to remove
        // books no second reversal and leaves no second audit record, yet gets the same empty
        // answer.
        gl::reverseCashbookEntry(ctx.db, req.user.school, id, schoolToday(ctx.db, req.user.school),
                                 req.user.id);
        audit::record(ctx.db, req, audit::kVoid, QStringLiteral("cashbook_entry"), id,
                      was.value(QStringLiteral("entry_number")).toString(), was,
                      QJsonObject{{QStringLiteral("deleted"), true}});
    }
    tx.commit();
    return HttpResponse::noContent();
}

HttpResponse listEntries(ServerContext &ctx, HttpRequest &req, const QString &fixedType)
{
    CashbookFilter filter;
    filter.type = fixedType;
    // A type fixed by the route wins, and the query value is then not looked at: the expenses list
    // stays one of expenses whatever transaction_type says.
    if (filter.type.isEmpty())
        filter.type = req.queryValue(QStringLiteral("transaction_type")).trimmed().toUpper();
    // Each bound has two accepted names and both ends are inclusive. The names do not replace one
    // another: if date__gte and start_date are both sent, both go into the filter.
    for (const auto &[key, op] : {std::pair{QStringLiteral("date__gte"), QStringLiteral(">=")},
                                  std::pair{QStringLiteral("start_date"), QStringLiteral(">=")},
                                  std::pair{QStringLiteral("date__lte"), QStringLiteral("<=")},
                                  std::pair{QStringLiteral("end_date"), QStringLiteral("<=")}}) {
        if (const auto d = queryDate(req, key))
            filter.dates.append({op, *d});
    }
    filter.category = req.queryValue(QStringLiteral("category")).trimmed();
    filter.paymentMethod = req.queryValue(QStringLiteral("payment_method")).trimmed();
    filter.search = req.queryValue(QStringLiteral("search")).trimmed();
    QVariantList binds;
    // The condition text and its values are made as a pair; the order of the values has to match
    // the placeholders.
    const QString where = CashbookStore::listCondition(filter, binds);
    const auto page = pageRequest(req);
    if (!page)
        return HttpResponse::json(cashbookJson(ctx.db, req.user.school, where, binds));
    // The id is passed along with the date because several entries can share a day, and the date
    // alone would not put them in a fixed order.
    return HttpResponse::json(newestFirstPage(
        *page, where, binds, QStringLiteral("c.entry_date"), QStringLiteral("c.id"),
        QStringLiteral("date"), [&](const QString &w, const QVariantList &b, const QString &order) {
            return cashbookJson(ctx.db, req.user.school, w, b, order);
        }));
}

} // namespace

void registerCashbookRoutes(Router &router, ServerContext &ctx)
{
    const QString G = QStringLiteral("GET"), P = QStringLiteral("POST");
    router.add(G, QStringLiteral("/api/cashbook/transactions/"), AnyRole,
               [&ctx](HttpRequest &req) { return listEntries(ctx, req, {}); });
    // A post here without a type becomes an expense, while the /cashbook/ form below passes no
    // default and so requires one.
    router.add(
        P, QStringLiteral("/api/cashbook/transactions/"), ManagerRoles,
        [&ctx](HttpRequest &req) { return createEntry(ctx, req, QStringLiteral("EXPENSE")); });
    router.addBoth(G, QStringLiteral("/cashbook/"), AnyRole,
                   [&ctx](HttpRequest &req) { return listEntries(ctx, req, {}); });
    router.addBoth(P, QStringLiteral("/cashbook/"), ManagerRoles,
                   [&ctx](HttpRequest &req) { return createEntry(ctx, req, {}); });
    router.add(G, QStringLiteral("/api/expenses/"), AnyRole, [&ctx](HttpRequest &req) {
        return listEntries(ctx, req, QStringLiteral("EXPENSE"));
    });
    router.add(P, QStringLiteral("/api/expenses/"), ManagerRoles, [&ctx](HttpRequest &req) {
        return createEntry(ctx, req, QStringLiteral("EXPENSE"));
    });
    // The same handlers serve both paths, so an entry can be read, changed or deleted under
    // either.
    for (const QString &base :
         {QStringLiteral("/api/cashbook/transactions/{}/"), QStringLiteral("/api/expenses/{}/")}) {
        router.add(G, base, AnyRole, [&ctx](HttpRequest &req) {
            const qint64 id = entryIdFromPath(ctx.db, req);
            // The check comes first so that an unknown id is answered as not found before any JSON
            // is built.
            currentFields(ctx.db, req.user.school, id);
            return HttpResponse::json(cashbookEntryJson(ctx.db, req.user.school, id));
        });
        for (const QString &m : {QStringLiteral("PATCH"), QStringLiteral("PUT")})
            router.add(m, base, ManagerRoles,
                       [&ctx](HttpRequest &req) { return changeEntry(ctx, req); });
        router.add(QStringLiteral("DELETE"), base, ManagerRoles,
                   [&ctx](HttpRequest &req) { return deleteEntry(ctx, req); });
    }
    router.add(G, QStringLiteral("/api/expense-categories/"), AnyRole, [&ctx](HttpRequest &req) {
        return HttpResponse::json(CashbookStore(ctx.db, req.user.school).expenseCategories());
    });
}

} // namespace korvane::server
