// Day closes: a user counts their drawer at the end of a day against the cash the server
// expects of them; managers reopen (with a reason) and confirm each close.
#include "audit.h"
#include "closed_periods.h"
#include "day_closes.h"

#include "general_ledger.h"
#include "idempotency.h"
#include "json_input.h"
#include "ledger.h"
#include "paging.h"
#include "routes.h"
#include "sql_row.h"
#include "storage.h"

#include "core/day_close.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace korvane::server {

namespace {

const QString kDayCloseScope = QStringLiteral("day_close");
// The currency of a receipt and of a cashbook entry; a row from before currencies is in dollars.
const QString kReceiptCurrency = QStringLiteral("COALESCE(r.currency, 'USD')");
const QString kEntryCurrency = QStringLiteral("COALESCE(e.currency, 'USD')");
constexpr int kMaxCurrencies = 10;
constexpr int kMaxDenominations = 40;
constexpr int kMaxNotePieces = 1'000'000;

const QString kInForce = QStringLiteral("state <> 'reopened'");

// Held by a close and by a receipt of the same user while they read each other's rows, so a
// receipt stored during a close lands either in the counted day or on the next.
void lockUsersDay(Storage &db, SchoolId school, qint64 user)
{
    db.serialise(QStringLiteral("day-close-%1-%2").arg(school.id).arg(user));
}

DaySummary summaryOf(Storage &db, SchoolId school, qint64 user, const QDate &day)
{
    QList<DayReceipt> receipts;
    // The drawer holds what was handed over, in its currency (ZiG counted in ZiG); the funds
    // are kept in dollars, so a receipt's fee pieces are its dollar value.
    QSqlQuery rq =
        db.exec(QStringLiteral("SELECT r.number, r.payment_method, r.amount_cents, "
                               "COALESCE(r.tendered_amount_cents, r.amount_cents) "
                               "AS tendered_cents, r.receipt_type, r.breakdown, %1 AS currency, "
                               "CASE WHEN %2 THEN 1 ELSE 0 END AS live "
                               "FROM receipts r WHERE r.school_id = ? AND "
                               "r.created_by = ? AND r.paid_date = ? ORDER BY r.number")
                    .arg(kReceiptCurrency, liveReceiptCondition()),
                {school.id, user, isoDate(day)});
    SqlRow row(rq);
    while (row.next()) {
        DayReceipt r;
        r.number = row.id("number");
        r.live = row.id("live") == 1;
        r.paymentMethod = row.text("payment_method");
        r.currency = row.text("currency");
        r.amount = row.money("tendered_cents");
        r.feeAmounts =
            feeCodeAmounts(row.id("amount_cents"), row.text("receipt_type"), row.text("breakdown"));
        receipts.append(r);
    }
    QList<DayPayout> payouts;
    // A cashbook entry's amount is in its own currency.
    QSqlQuery pq = db.exec(QStringLiteral("SELECT e.amount_cents, %1 AS currency FROM "
                                          "cashbook_entries e WHERE e.school_id = ? AND "
                                          "e.created_by = ? AND e.entry_date = ? AND "
                                          "e.deleted = 0 AND e.transaction_type <> 'INCOME' AND "
                                          "lower(e.payment_method) = 'cash'")
                               .arg(kEntryCurrency),
                           {school.id, user, isoDate(day)});
    SqlRow prow(pq);
    while (prow.next())
        payouts.append(DayPayout{prow.text("currency"), prow.money("amount_cents")});
    return summariseDay(receipts, payouts);
}

QJsonObject summaryJson(const DaySummary &s)
{
    QJsonArray expected, byMethod, byFund;
    for (const DayCash &c : s.expected)
        expected.append(QJsonObject{{QStringLiteral("currency"), c.currency},
                                    {QStringLiteral("cash_in"), c.cashIn.toPlainText()},
                                    {QStringLiteral("cash_out"), c.cashOut.toPlainText()},
                                    {QStringLiteral("expected"), c.expected().toPlainText()}});
    for (const DayMethodTotal &m : s.byMethod)
        byMethod.append(QJsonObject{{QStringLiteral("payment_method"), m.paymentMethod},
                                    {QStringLiteral("currency"), m.currency},
                                    {QStringLiteral("amount"), m.amount.toPlainText()},
                                    {QStringLiteral("count"), m.count}});
    for (const DayFundTotal &f : s.byFund)
        byFund.append(QJsonObject{{QStringLiteral("fund"), f.fund},
                                  {QStringLiteral("currency"), f.currency},
                                  {QStringLiteral("amount"), f.amount.toPlainText()}});
    const auto number = [](qint64 n) {
        return n > 0 ? QJsonValue(receiptNumberText(n)) : QJsonValue();
    };
    return QJsonObject{{QStringLiteral("expected"), expected},
                       {QStringLiteral("receipts"),
                        QJsonObject{{QStringLiteral("count"), s.count},
                                    {QStringLiteral("first_number"), number(s.firstNumber)},
                                    {QStringLiteral("last_number"), number(s.lastNumber)},
                                    {QStringLiteral("voided"), s.voided}}},
                       {QStringLiteral("by_method"), byMethod},
                       {QStringLiteral("by_fund"), byFund}};
}

QString userName(Storage &db, SchoolId school, const QVariant &user)
{
    if (user.isNull())
        return {};
    const auto n = db.scalar(QStringLiteral("SELECT CASE WHEN name = '' THEN username ELSE name "
                                            "END FROM users WHERE id = ? AND school_id = ?"),
                             {user, school.id});
    return n ? n->toString() : QString();
}

QJsonValue orNull(const QVariant &v)
{
    return v.isNull() ? QJsonValue() : QJsonValue(v.toString());
}

const QString kCloseColumns =
    QStringLiteral("id, user_id, close_date, state, counts, summary, note, closed_at, "
                   "reopened_by, reopen_reason, reopened_at, confirmed_by, confirmed_at");

struct CloseRow {
    qint64 id = 0;
    qint64 user = 0;
    QString date, state, counts, summary, note, closedAt, reopenReason;
    QVariant reopenedBy, reopenedAt, confirmedBy, confirmedAt;
};

// Rows read whole before any other query runs on the connection (a PostgreSQL result being
// read is cut short by the next query).
QList<CloseRow> readCloses(Storage &db, const QString &where, const QVariantList &binds,
                           const QString &order = QStringLiteral("close_date DESC, id DESC"))
{
    QSqlQuery q = db.exec(QStringLiteral("SELECT %1 FROM day_closes WHERE %2 ORDER BY %3")
                              .arg(kCloseColumns, where, order),
                          binds);
    SqlRow row(q);
    QList<CloseRow> out;
    while (row.next())
        out.append(CloseRow{row.id("id"), row.id("user_id"), row.text("close_date"),
                            row.text("state"), row.text("counts"), row.text("summary"),
                            row.text("note"), row.text("closed_at"), row.text("reopen_reason"),
                            row.value("reopened_by"), row.value("reopened_at"),
                            row.value("confirmed_by"), row.value("confirmed_at")});
    return out;
}

QJsonObject closeJson(Storage &db, SchoolId school, const CloseRow &c)
{
    QJsonObject o = decodeObject(c.summary);
    o.insert(QStringLiteral("id"), c.id);
    o.insert(QStringLiteral("user"), c.user);
    o.insert(QStringLiteral("user_name"), userName(db, school, c.user));
    o.insert(QStringLiteral("date"), c.date);
    o.insert(QStringLiteral("state"), c.state);
    o.insert(QStringLiteral("closed"), c.state != QLatin1String("reopened"));
    o.insert(QStringLiteral("counts"), decodeObject(c.counts).value(QStringLiteral("c")));
    o.insert(QStringLiteral("note"), c.note);
    o.insert(QStringLiteral("closed_at"), c.closedAt);
    o.insert(QStringLiteral("reopened_by_name"),
             c.reopenedBy.isNull() ? QJsonValue() : QJsonValue(userName(db, school, c.reopenedBy)));
    o.insert(QStringLiteral("reopen_reason"), c.reopenReason);
    o.insert(QStringLiteral("reopened_at"), orNull(c.reopenedAt));
    o.insert(QStringLiteral("confirmed_by_name"),
             c.confirmedBy.isNull() ? QJsonValue()
                                    : QJsonValue(userName(db, school, c.confirmedBy)));
    o.insert(QStringLiteral("confirmed_at"), orNull(c.confirmedAt));
    return o;
}

QJsonObject closeJson(Storage &db, SchoolId school, qint64 id)
{
    const QList<CloseRow> rows =
        readCloses(db, QStringLiteral("id = ? AND school_id = ?"), {id, school.id});
    return rows.isEmpty() ? QJsonObject() : closeJson(db, school, rows.first());
}

std::optional<qint64> closeInForce(Storage &db, SchoolId school, qint64 user, const QDate &day)
{
    const auto id = db.scalar(QStringLiteral("SELECT id FROM day_closes WHERE school_id = ? AND "
                                             "user_id = ? AND close_date = ? AND ") +
                                  kInForce,
                              {school.id, user, isoDate(day)});
    return id ? std::optional<qint64>(id->toLongLong()) : std::nullopt;
}

QDate dayOf(const HttpRequest &req, Storage &db, const QJsonObject *body)
{
    const QDate today = schoolToday(db, req.user.school);
    const std::optional<QDate> asked =
        body ? date(*body, QStringLiteral("date")) : queryDate(req, QStringLiteral("date"));
    const QDate day = asked.value_or(today);
    if (day > today)
        badRequest(QStringLiteral("date: A day not yet begun cannot be closed."));
    return day;
}

struct Count {
    QString currency;
    Money counted;
    QJsonArray denominations;
};

QList<Count> readCounts(const QJsonObject &body)
{
    const QJsonValue v = body.value(QStringLiteral("counts"));
    if (!v.isArray() || v.toArray().isEmpty())
        badRequest(QStringLiteral("counts: Give the cash counted in each currency."));
    if (v.toArray().size() > kMaxCurrencies)
        badRequest(QStringLiteral("counts: At most %1 currencies.").arg(kMaxCurrencies));
    static const QRegularExpression code(QStringLiteral("^[A-Z]{3}$"));
    QList<Count> out;
    for (const QJsonValue &line : v.toArray()) {
        if (!line.isObject())
            badRequest(QStringLiteral("counts: Must be a list of {currency, counted}."));
        const QJsonObject c = line.toObject();
        Count count;
        count.currency = text(c, QStringLiteral("currency"), 10).trimmed().toUpper();
        if (count.currency.isEmpty())
            count.currency = kHomeCurrency;
        if (!code.match(count.currency).hasMatch())
            badRequest(QStringLiteral("counts: \"%1\" is not a currency code.")
                           .arg(count.currency.left(10)));
        for (const Count &seen : out)
            if (seen.currency == count.currency)
                badRequest(QStringLiteral("counts: %1 is counted twice.").arg(count.currency));
        std::optional<Money> counted =
            money(c, QStringLiteral("counted"), QStringLiteral("counts.counted"));
        const QJsonValue dv = c.value(QStringLiteral("denominations"));
        if (!dv.isUndefined() && !dv.isNull()) {
            if (!dv.isArray() || dv.toArray().size() > kMaxDenominations)
                badRequest(QStringLiteral("counts.denominations: Must be a list of {value, "
                                          "count}."));
            QList<DenominationCount> pieces;
            for (const QJsonValue &d : dv.toArray()) {
                const QJsonObject p = d.toObject();
                const Money value = requiredMoney(p, QStringLiteral("value"),
                                                  QStringLiteral("counts.denominations.value"));
                const qint64 n = integer(p, QStringLiteral("count"), -1);
                if (value <= Money() || n < 0 || n > kMaxNotePieces)
                    badRequest(QStringLiteral("counts.denominations: Each note or coin needs a "
                                              "value above zero and a count of zero or more."));
                pieces.append(DenominationCount{value, int(n)});
                count.denominations.append(QJsonObject{
                    {QStringLiteral("value"), value.toPlainText()}, {QStringLiteral("count"), n}});
            }
            const auto total = denominationTotal(pieces);
            if (!total || *total > kMaxAmount)
                badRequest(QStringLiteral("counts.denominations: The count is too large."));
            if (counted && *counted != *total)
                badRequest(QStringLiteral("counts.counted: The notes and coins add up to %1, "
                                          "not %2.")
                               .arg(total->toPlainText(), counted->toPlainText()));
            counted = total;
        }
        if (!counted)
            badRequest(QStringLiteral("counts.counted: This field is required."));
        if (counted->isNegative())
            badRequest(QStringLiteral("counts.counted: The count cannot be below zero."));
        count.counted = *counted;
        out.append(count);
    }
    return out;
}

HttpResponse createClose(ServerContext &ctx, HttpRequest &req)
{
    const QJsonObject body = objectBody(req);
    const SchoolId school = req.user.school;
    const QDate day = dayOf(req, ctx.db, &body);
    const QList<Count> counts = readCounts(body);
    const QString note = text(body, QStringLiteral("note"), 2000).trimmed();
    const QString ref = clientRef(req, body).trimmed().left(200);

    QJsonArray countsKey;
    for (const Count &c : counts)
        countsKey.append(QJsonObject{{QStringLiteral("currency"), c.currency},
                                     {QStringLiteral("counted_cents"), c.counted.cents()}});
    const QString print = idempotency::fingerprint(
        QJsonObject{{QStringLiteral("date"), isoDate(day)}, {QStringLiteral("counts"), countsKey}});

    Transaction tx(ctx.db);
    if (const auto first = idempotency::replay(ctx.db, req.user, kDayCloseScope, ref, print)) {
        tx.commit();
        HttpResponse r = HttpResponse::json(closeJson(ctx.db, school, first->recordId));
        r.markReplay();
        return r;
    }
    // Two closes of one day racing would meet the unique index; the lock makes the later one
    // wait and answer 409 instead.
    refuseIfClosed(ctx.db, school, day);
    lockUsersDay(ctx.db, school, req.user.id);
    if (closeInForce(ctx.db, school, req.user.id, day))
        throw ApiError(409, QStringLiteral("Your day %1 is already closed; a manager can reopen "
                                           "it.")
                                .arg(isoDate(day)));
    const DaySummary summary = summaryOf(ctx.db, school, req.user.id, day);
    QJsonArray stored;
    for (const DayCash &cash : summary.expected) {
        if (cash.expected().isZero())
            continue;
        if (std::none_of(counts.begin(), counts.end(),
                         [&](const Count &c) { return c.currency == cash.currency; }))
            badRequest(QStringLiteral("counts: Count the %1 cash too: %2 is expected.")
                           .arg(cash.currency, cash.expected().toPlainText()));
    }
    for (const Count &c : counts) {
        Money expected;
        for (const DayCash &cash : summary.expected)
            if (cash.currency == c.currency)
                expected = cash.expected();
        stored.append(
            QJsonObject{{QStringLiteral("currency"), c.currency},
                        {QStringLiteral("expected"), expected.toPlainText()},
                        {QStringLiteral("counted"), c.counted.toPlainText()},
                        {QStringLiteral("difference"), (c.counted - expected).toPlainText()},
                        {QStringLiteral("denominations"), c.denominations}});
    }
    const qint64 id = ctx.db.insertKept(
        QStringLiteral("INSERT INTO day_closes (school_id, user_id, close_date, state, counts, "
                       "summary, note, ref, closed_at) VALUES (?, ?, ?, 'closed', ?, ?, ?, ?, ?)"),
        {school.id, req.user.id, isoDate(day),
         encodeJson(QJsonObject{{QStringLiteral("c"), stored}}), encodeJson(summaryJson(summary)),
         note, ref.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(ref),
         nowIsoUtc()});
    idempotency::remember(ctx.db, req.user, kDayCloseScope, ref, print, id);
    const QJsonObject made = closeJson(ctx.db, school, id);
    audit::record(ctx.db, req, audit::kClose, QStringLiteral("day_close"), id, isoDate(day), {},
                  made);
    tx.commit();
    return HttpResponse::json(made, 201);
}

HttpResponse listCloses(ServerContext &ctx, HttpRequest &req)
{
    QString where = QStringLiteral("school_id = ?");
    QVariantList binds{req.user.school.id};
    if (req.user.roleClass == ClerkRole) {
        where += QStringLiteral(" AND user_id = ?");
        binds << req.user.id;
    } else if (const QString u = req.queryValue(QStringLiteral("user")).trimmed(); !u.isEmpty()) {
        bool ok = false;
        const qint64 uid = u.toLongLong(&ok);
        if (!ok)
            badRequest(QStringLiteral("user: Give a user id."));
        where += QStringLiteral(" AND user_id = ?");
        binds << uid;
    }
    if (const auto d = queryDate(req, QStringLiteral("date_from"))) {
        where += QStringLiteral(" AND close_date >= ?");
        binds << isoDate(*d);
    }
    if (const auto d = queryDate(req, QStringLiteral("date_to"))) {
        where += QStringLiteral(" AND close_date <= ?");
        binds << isoDate(*d);
    }
    if (const QString s = req.queryValue(QStringLiteral("state")).trimmed(); !s.isEmpty()) {
        if (s != QLatin1String("closed") && s != QLatin1String("reopened") &&
            s != QLatin1String("confirmed"))
            badRequest(QStringLiteral("state: Choose closed, reopened or confirmed."));
        where += QStringLiteral(" AND state = ?");
        binds << s;
    }
    const auto read = [&](const QString &w, const QVariantList &b, const QString &order) {
        QJsonArray out;
        for (const CloseRow &c : readCloses(ctx.db, w, b, order))
            out.append(closeJson(ctx.db, req.user.school, c));
        return out;
    };
    if (const auto page = pageRequest(req))
        return HttpResponse::json(newestFirstPage(*page, where, binds, QStringLiteral("close_date"),
                                                  QStringLiteral("id"), QStringLiteral("date"),
                                                  read));
    return HttpResponse::json(read(where, binds, QStringLiteral("close_date DESC, id DESC")));
}

// A manager's decision on a close: the write holds the state it expects, so two managers
// deciding at once cannot both succeed.
HttpResponse decide(ServerContext &ctx, HttpRequest &req, bool reopen)
{
    const qint64 id = pathId(req, 0, QStringLiteral("Day close"));
    const SchoolId school = req.user.school;
    QString reason;
    if (reopen) {
        reason = text(objectBody(req), QStringLiteral("reason"), 2000).trimmed();
        if (reason.isEmpty())
            badRequest(QStringLiteral("reason: Give the reason for opening the day again."));
    }
    Transaction tx(ctx.db);
    const auto state =
        ctx.db.scalar(QStringLiteral("SELECT state FROM day_closes WHERE id = ? AND school_id = ?"),
                      {id, school.id});
    if (!state)
        notFound(QStringLiteral("Day close"));
    const QJsonObject before = closeJson(ctx.db, school, id);
    QSqlQuery u =
        reopen ? ctx.db.exec(QStringLiteral("UPDATE day_closes SET state = 'reopened', "
                                            "reopened_by = ?, reopen_reason = ?, reopened_at = ? "
                                            "WHERE id = ? AND school_id = ? AND ") +
                                 kInForce,
                             {req.user.id, reason, nowIsoUtc(), id, school.id})
               : ctx.db.exec(QStringLiteral("UPDATE day_closes SET state = 'confirmed', "
                                            "confirmed_by = ?, confirmed_at = ? WHERE id = ? AND "
                                            "school_id = ? AND state = 'closed'"),
                             {req.user.id, nowIsoUtc(), id, school.id});
    if (u.numRowsAffected() != 1)
        throw ApiError(409, reopen ? QStringLiteral("This close is already open again.")
                                   : QStringLiteral("Only a close not yet confirmed nor reopened "
                                                    "can be confirmed."));
    const QJsonObject after = closeJson(ctx.db, school, id);
    audit::record(ctx.db, req, reopen ? audit::kReopen : audit::kConfirm,
                  QStringLiteral("day_close"), id, after.value(QStringLiteral("date")).toString(),
                  before, after);
    tx.commit();
    return HttpResponse::json(after);
}

} // namespace

QDate dayOpenFor(Storage &db, SchoolId school, qint64 user, const QDate &day)
{
    lockUsersDay(db, school, user);
    QDate d = day;
    // The closed days from `day` on, in order: the first gap is the day sought.
    QSqlQuery q = db.exec(QStringLiteral("SELECT close_date FROM day_closes WHERE school_id = ? "
                                         "AND user_id = ? AND close_date >= ? AND ") +
                              kInForce + QStringLiteral(" ORDER BY close_date"),
                          {school.id, user, isoDate(day)});
    while (q.next()) {
        const QDate closed = QDate::fromString(q.value(0).toString(), Qt::ISODate);
        if (closed != d)
            break;
        d = d.addDays(1);
    }
    return d;
}

void registerDayCloseRoutes(Router &router, ServerContext &ctx)
{
    router.add(
        QStringLiteral("GET"), QStringLiteral("/api/day-closes/preview/"), AnyRole,
        [&ctx](HttpRequest &req) {
            const QDate day = dayOf(req, ctx.db, nullptr);
            const SchoolId school = req.user.school;
            QJsonObject o = summaryJson(summaryOf(ctx.db, school, req.user.id, day));
            o.insert(QStringLiteral("user"), req.user.id);
            o.insert(QStringLiteral("user_name"), userName(ctx.db, school, req.user.id));
            o.insert(QStringLiteral("date"), isoDate(day));
            // The close in force, else the last one reopened (the page says why the
            // day is open again).
            const QList<CloseRow> closes = readCloses(
                ctx.db, QStringLiteral("school_id = ? AND user_id = ? AND close_date = ?"),
                {school.id, req.user.id, isoDate(day)});
            const auto inForce = std::find_if(closes.begin(), closes.end(), [](const CloseRow &c) {
                return c.state != QLatin1String("reopened");
            });
            o.insert(QStringLiteral("closed"), inForce != closes.end());
            o.insert(QStringLiteral("close"),
                     inForce != closes.end() ? QJsonValue(closeJson(ctx.db, school, *inForce))
                     : closes.isEmpty()      ? QJsonValue()
                                        : QJsonValue(closeJson(ctx.db, school, closes.first())));
            return HttpResponse::json(o);
        });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/day-closes/"), AnyRole,
               [&ctx](HttpRequest &req) { return listCloses(ctx, req); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/day-closes/"), AnyRole,
               [&ctx](HttpRequest &req) { return createClose(ctx, req); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/day-closes/{}/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   const QJsonObject o = closeJson(ctx.db, req.user.school,
                                                   pathId(req, 0, QStringLiteral("Day close")));
                   if (o.isEmpty() || (req.user.roleClass == ClerkRole &&
                                       o.value(QStringLiteral("user")).toInteger() != req.user.id))
                       notFound(QStringLiteral("Day close"));
                   return HttpResponse::json(o);
               });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/day-closes/{}/reopen/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return decide(ctx, req, true); });
    router.add(QStringLiteral("POST"), QStringLiteral("/api/day-closes/{}/confirm/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return decide(ctx, req, false); });
}

} // namespace korvane::server
