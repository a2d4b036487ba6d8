// The general ledger's routes: the statements as at a day or for a period, the chart with
// balances, an account's register and a student's statement of account.
#include "general_ledger.h"
#include "json_input.h"
#include "ledger.h"
#include "ledger_statements.h"
#include "routes.h"
#include "sql_row.h"
#include "storage.h"

#include <QJsonArray>
#include <QSqlQuery>

namespace korvane::server {

namespace {

// Reads the day from as_at and falls back to the school's own current day. The fallback is an
// argument to value_or, so schoolToday runs even when the request names a day.
QDate asAtOf(Storage &db, const HttpRequest &req)
{
    return queryDate(req, QStringLiteral("as_at")).value_or(schoolToday(db, req.user.school));
}

// periodOf fills this with a start no later than the end; the queries below count on both days
// being included.
struct Period {
    QDate start, end;
};

// Both ends included; without a start, the year of the end.
Period periodOf(Storage &db, const HttpRequest &req)
{
    // The end comes from end, then as_at, then the school's today, so a link that carries only
    // as_at still works on the period routes.
    auto end = queryDate(req, QStringLiteral("end"));
    if (!end)
        end = queryDate(req, QStringLiteral("as_at"));
    Period p;
    p.end = end.value_or(schoolToday(db, req.user.school));
    // The default start depends on the end already chosen, not on today: an end of 2023-03-15 with
    // no start gives 2023-01-01 to 2023-03-15.
    p.start = queryDate(req, QStringLiteral("start")).value_or(QDate(p.end.year(), 1, 1));
    // Equal dates pass and make a one-day period. A start given alone can also fail here, when it
    // lies after the school's today.
    if (p.start > p.end)
        badRequest(QStringLiteral("start: The period starts after it ends."));
    return p;
}

// Holds only what describes the account, without a balance, so that the account list can add its
// own figure and the register can nest it whole. A refId of zero or less goes out as null.
QJsonObject accountJson(const LedgerAccount &a)
{
    return QJsonObject{{QStringLiteral("id"), a.id},
                       {QStringLiteral("code"), a.code},
                       {QStringLiteral("name"), a.name},
                       {QStringLiteral("kind"), a.kind},
                       {QStringLiteral("type"), gl::accountType(a.kind)},
                       {QStringLiteral("ref_id"), a.refId > 0 ? QJsonValue(a.refId) : QJsonValue()},
                       {QStringLiteral("currency"), a.currency}};
}

// Sums the lines dated strictly before the day, in the ledger's own sign, where a debit is
// positive; callers flip it if they need to. The accounts text is spliced into the SQL, so it must
// hold only placeholders such as "?,?", one for each value in binds.
qint64 balanceBefore(Storage &db, SchoolId school, const QString &accounts,
                     const QVariantList &binds, const QDate &day)
{
    // The order must follow the question marks in the SQL: school, then accounts, then day.
    QVariantList b{school.id};
    b << binds << isoDate(day);
    // A SUM without GROUP BY gives one row even when no line matches, and COALESCE turns its NULL
    // into 0, so an account with no earlier lines starts from zero.
    return db
        .scalar(QStringLiteral("SELECT COALESCE(SUM(amount_cents), 0) FROM ledger_lines "
                               "WHERE school_id = ? AND account_id IN (") +
                    accounts + QStringLiteral(") AND entry_date < ?"),
                b)
        ->toLongLong();
}

// Totals the ledger once per account in a single query, then walks the chart and picks each
// balance from the hash, which avoids a query per account.
HttpResponse accountList(ServerContext &ctx, HttpRequest &req)
{
    const SchoolId school = req.user.school;
    const QDate asAt = asAtOf(ctx.db, req);
    const QString kind = req.queryValue(QStringLiteral("kind")).trimmed();
    QHash<qint64, qint64> balances;
    QSqlQuery q = ctx.db.exec(QStringLiteral("SELECT account_id, SUM(amount_cents) FROM "
                                             "ledger_lines WHERE school_id = ? AND entry_date <= "
                                             "? GROUP BY account_id"),
                              {school.id, isoDate(asAt)});
    while (q.next())
        balances.insert(q.value(0).toLongLong(), q.value(1).toLongLong());
    QJsonArray out;
    for (const LedgerAccount &a : ledgerAccounts(ctx.db, school)) {
        // The match is exact after trimming. A kind that no account has gives an empty list, not
        // an error.
        if (!kind.isEmpty() && a.kind != kind)
            continue;
        QJsonObject o = accountJson(a);
        // An account without lines up to the day is missing from the hash, and value then returns
        // 0, so it is still listed.
        const qint64 b = balances.value(a.id);
        // Accounts of credit nature are negated to read as positive in their normal state: a sum
        // of -50000 cents is shown as 50000 cents.
        o.insert(QStringLiteral("balance"),
                 Money::fromCents(gl::debitNature(a.kind) ? b : -b).toPlainText());
        out.append(o);
    }
    return HttpResponse::json(
        QJsonObject{{QStringLiteral("as_at"), isoDate(asAt)}, {QStringLiteral("accounts"), out}});
}

// Lists one account's lines over a period with a running balance. The account is looked for in the
// list for the caller's school, so an id outside that list is answered as not found.
HttpResponse accountRegister(ServerContext &ctx, HttpRequest &req)
{
    const SchoolId school = req.user.school;
    const qint64 id = pathId(req, 0, QStringLiteral("Account"));
    std::optional<LedgerAccount> account;
    for (const LedgerAccount &a : ledgerAccounts(ctx.db, school))
        if (a.id == id)
            account = a;
    // The account is dereferenced from here on, so notFound must not return.
    if (!account)
        notFound(QStringLiteral("Account"));
    const Period p = periodOf(ctx.db, req);
    // Applied to the opening balance and to every line alike; the two must agree or the running
    // balance would mix signs.
    const int sign = gl::debitNature(account->kind) ? 1 : -1;
    // Takes lines before the start, while the query below begins on the start day itself, so no
    // line is missed or counted twice.
    qint64 running = sign * balanceBefore(ctx.db, school, QStringLiteral("?"), {id}, p.start);
    const qint64 opening = running;
    // Entry and line ids break ties within a day, which keeps the running balances the same from
    // one request to the next.
    QSqlQuery q = ctx.db.exec(
        QStringLiteral("SELECT e.id AS entry_id, l.entry_date, e.source_type, e.source_id, "
                       "e.number, e.description, e.reverses, l.fund, l.amount_cents, "
                       "l.foreign_cents "
                       "FROM ledger_lines l JOIN ledger_entries e ON e.id = l.entry_id "
                       "WHERE l.school_id = ? AND l.account_id = ? AND l.entry_date >= ? AND "
                       "l.entry_date <= ? ORDER BY l.entry_date, e.id, l.id"),
        {school.id, id, isoDate(p.start), isoDate(p.end)});
    SqlRow r(q);
    QJsonArray entries;
    while (r.next()) {
        const qint64 c = r.id("amount_cents");
        // On a credit-nature account opened at 10000 cents, a line of -2500 brings the balance to
        // 12500, while the line itself shows a credit of 2500 and a debit of 0. The two columns
        // follow the stored sign, not the account's nature.
        running += sign * c;
        QJsonObject line{
            {QStringLiteral("entry_id"), r.id("entry_id")},
            {QStringLiteral("date"), r.text("entry_date")},
            {QStringLiteral("record_type"), r.text("source_type")},
            {QStringLiteral("record_id"), r.id("source_id")},
            {QStringLiteral("record_number"), r.text("number")},
            {QStringLiteral("description"), r.text("description")},
            {QStringLiteral("reversal"), !r.isNull("reverses")},
            {QStringLiteral("fund"), r.text("fund")},
            {QStringLiteral("debit"), Money::fromCents(std::max<qint64>(c, 0)).toPlainText()},
            {QStringLiteral("credit"), Money::fromCents(std::max<qint64>(-c, 0)).toPlainText()},
            {QStringLiteral("balance"), Money::fromCents(running).toPlainText()}};
        // A foreign account's line: its own money beside the dollars it is booked at.
        if (!r.isNull("foreign_cents")) {
            line.insert(QStringLiteral("currency"), account->currency);
            // The foreign amount keeps its stored sign and is not split into debit and credit. It
            // takes no part in the running balance, which adds only amount_cents.
            line.insert(QStringLiteral("foreign_amount"),
                        Money::fromCents(r.id("foreign_cents")).toPlainText());
        }
        entries.append(line);
    }
    return HttpResponse::json(
        QJsonObject{{QStringLiteral("account"), accountJson(*account)},
                    {QStringLiteral("start"), isoDate(p.start)},
                    {QStringLiteral("end"), isoDate(p.end)},
                    {QStringLiteral("opening_balance"), Money::fromCents(opening).toPlainText()},
                    {QStringLiteral("entries"), entries},
                    {QStringLiteral("closing_balance"), Money::fromCents(running).toPlainText()}});
}

// What the student owes by the ledger: receivable less money paid ahead, entry by entry.
HttpResponse statementOfAccount(ServerContext &ctx, HttpRequest &req)
{
    const SchoolId school = req.user.school;
    const qint64 sid = pathId(req, 0, QStringLiteral("Student"));
    const QJsonObject student = studentJson(ctx.db, school, sid);
    if (student.isEmpty())
        notFound(QStringLiteral("Student"));
    const Period p = periodOf(ctx.db, req);
    QStringList ids;
    QVariantList binds;
    // The student's id is matched against ref_id, and the filter on kind keeps out accounts of
    // other kinds that carry the same number there.
    QSqlQuery a = ctx.db.exec(QStringLiteral("SELECT id FROM ledger_accounts WHERE school_id = ? "
                                             "AND ref_id = ? AND kind IN ('receivable', "
                                             "'advance')"),
                              {school.id, sid});
    while (a.next()) {
        // Placeholders and values grow together, so two accounts give "?,?" and two binds in the
        // same order.
        ids << QStringLiteral("?");
        binds << a.value(0).toLongLong();
    }
    qint64 running = 0, opening = 0;
    QJsonArray lines;
    // With no ledger accounts for the student there is nothing to put in the IN list; the answer
    // then has zero balances and no lines.
    if (!ids.isEmpty()) {
        const QString in = ids.join(QLatin1Char(','));
        // No sign is applied, since both kinds are added in the stored sign: 30000 cents
        // receivable and -10000 paid ahead leave 20000 owed. A negative balance means the student
        // is in credit.
        opening = running = balanceBefore(ctx.db, school, in, binds, p.start);
        QVariantList b{school.id};
        b << binds << isoDate(p.start) << isoDate(p.end);
        // Grouping by entry nets the lines one entry has on both accounts. An entry with 10000 on
        // the advance and -10000 on the receivable becomes a single line with zero debit and
        // credit, and the balance stays put.
        QSqlQuery q = ctx.db.exec(
            QStringLiteral("SELECT e.id, e.entry_date, e.source_type, e.number, e.description, "
                           "SUM(l.amount_cents) AS cents FROM ledger_lines l JOIN ledger_entries "
                           "e ON e.id = l.entry_id WHERE l.school_id = ? AND l.account_id IN (") +
                in +
                QStringLiteral(") AND l.entry_date >= ? AND l.entry_date <= ? "
                               "GROUP BY e.id, e.entry_date, e.source_type, e.number, "
                               "e.description ORDER BY e.entry_date, e.id"),
            b);
        // Renames the ledger's source types for this statement, so a receipt is shown as a
        // payment. A type not in the table passes through unchanged, because the lookup below uses
        // it as its own default.
        static const QHash<QString, QString> types = {
            {QStringLiteral("invoice"), QStringLiteral("invoice")},
            {QStringLiteral("invoice_void"), QStringLiteral("invoice_void")},
            {QStringLiteral("receipt"), QStringLiteral("payment")},
            {QStringLiteral("receipt_void"), QStringLiteral("payment_void")}};
        SqlRow r(q);
        while (r.next()) {
            const qint64 c = r.id("cents");
            running += c;
            lines.append(QJsonObject{
                {QStringLiteral("date"), r.text("entry_date")},
                {QStringLiteral("type"), types.value(r.text("source_type"), r.text("source_type"))},
                {QStringLiteral("number"), r.text("number")},
                {QStringLiteral("description"), r.text("description")},
                {QStringLiteral("debit"), Money::fromCents(std::max<qint64>(c, 0)).toPlainText()},
                {QStringLiteral("credit"), Money::fromCents(std::max<qint64>(-c, 0)).toPlainText()},
                {QStringLiteral("balance"), Money::fromCents(running).toPlainText()}});
        }
    }
    // Only a few of the student's fields are copied out, not the whole studentJson object. Without
    // lines in the period the closing balance equals the opening one.
    return HttpResponse::json(QJsonObject{
        {QStringLiteral("student"),
         QJsonObject{{QStringLiteral("id"), sid},
                     {QStringLiteral("full_name"), student.value(QStringLiteral("full_name"))},
                     {QStringLiteral("admission_number"),
                      student.value(QStringLiteral("admission_number"))},
                     {QStringLiteral("grade"), student.value(QStringLiteral("grade"))}}},
        {QStringLiteral("start"), isoDate(p.start)},
        {QStringLiteral("end"), isoDate(p.end)},
        {QStringLiteral("opening_balance"), Money::fromCents(opening).toPlainText()},
        {QStringLiteral("lines"), lines},
        {QStringLiteral("closing_balance"), Money::fromCents(running).toPlainText()}});
}

} // namespace

// The handlers keep ctx by reference and run later, when requests arrive, so it must outlive the
// router. Statements as at a day take their date from asAtOf, and those for a period from
// periodOf.
void registerLedgerRoutes(Router &router, ServerContext &ctx)
{
    const QString G = QStringLiteral("GET");
    router.add(G, QStringLiteral("/api/ledger/trial-balance/"), ManagerRoles,
               [&ctx](HttpRequest &req) {
                   return HttpResponse::json(
                       trialBalanceJson(ctx.db, req.user.school, asAtOf(ctx.db, req)));
               });
    router.add(G, QStringLiteral("/api/ledger/financial-position/"), ManagerRoles,
               [&ctx](HttpRequest &req) {
                   return HttpResponse::json(
                       financialPositionJson(ctx.db, req.user.school, asAtOf(ctx.db, req)));
               });
    router.add(
        G, QStringLiteral("/api/ledger/income-statement/"), ManagerRoles, [&ctx](HttpRequest &req) {
            // Resolved before the statement is built, so a period that ends before it starts is
            // refused first.
            const Period p = periodOf(ctx.db, req);
            return HttpResponse::json(incomeStatementJson(ctx.db, req.user.school, p.start, p.end));
        });
    router.add(G, QStringLiteral("/api/ledger/cash-flow/"), ManagerRoles, [&ctx](HttpRequest &req) {
        const Period p = periodOf(ctx.db, req);
        return HttpResponse::json(cashFlowJson(ctx.db, req.user.school, p.start, p.end));
    });
    router.add(G, QStringLiteral("/api/ledger/notes/"), ManagerRoles, [&ctx](HttpRequest &req) {
        const Period p = periodOf(ctx.db, req);
        return HttpResponse::json(statementNotesJson(ctx.db, req.user.school, p.start, p.end));
    });
    router.add(G, QStringLiteral("/api/ledger/accounts/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return accountList(ctx, req); });
    // The {} in the path is the part that pathId reads at index 0 in the handler.
    router.add(G, QStringLiteral("/api/ledger/accounts/{}/register/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return accountRegister(ctx, req); });
    router.add(G, QStringLiteral("/api/students/{}/statement-of-account/"), AnyRole,
               [&ctx](HttpRequest &req) { return statementOfAccount(ctx, req); });
}

} // namespace korvane::server
