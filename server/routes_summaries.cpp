// Summaries a page shows instead of the rows they add up: the receipt books of a fund, a day's
// cashbook totals and the invoice register's figures, computed in SQL over the school's indexes.
#include "json_input.h"
#include "ledger.h"
#include "routes.h"
#include "storage.h"

#include "core/funds.h"

#include <QJsonDocument>
#include <QMap>
#include <QSqlQuery>

namespace korvane::server {

namespace {

// Answers three read-only reports: the receipt books of a fund, one day's cashbook and the invoice
// figures by status. Each handler checks its query values, runs SQL bound to the user's school and
// folds the result into maps of counts and Money. SQL adds up the receipts of a single fee, but
// not those whose breakdown text lists several; kNoBreakdown tells the two apart, and receiptBooks
// and dayTotals pass the second kind through feeCodeAmounts.
constexpr int kReceiptsPerBook = 500;

// What one receipt of a combined or broken-down kind gives to the fund.
Money fundShare(Fund fund, qint64 amountCents, const QString &type, const QString &breakdown)
{
    Money share;
    // One receipt may pay into several funds. With lines of 3000 cents for the asked fund and 2000
    // for another, the share is 3000; with no line for the fund it is zero.
    for (const auto &[code, amount] : feeCodeAmounts(amountCents, type, breakdown)) {
        if (fundOfFeeCode(code) == fund)
            share += amount;
    }
    return share;
}

// Names the table as r, so a query using it must give its receipts that alias. The outer brackets
// keep the OR whole when the text is joined with AND or put behind NOT.
const QString kNoBreakdown = QStringLiteral("(r.breakdown = '[]' OR r.breakdown = '')");

HttpResponse receiptBooks(ServerContext &ctx, const HttpRequest &req)
{
    const QString key = req.queryValue(QStringLiteral("fund")).trimmed();
    if (key.isEmpty())
        badRequest(QStringLiteral("fund: This field is required."));
    const auto fund = fundFromKey(key);
    if (!fund)
        badRequest(QStringLiteral("fund: Choose sff, sdc or gpf."));
    QVariantList filterBinds;
    // The filter's placeholders sit inside the numbered subquery, after the school's, so
    // filterBinds must follow the school id in binds. The join to students is there for conditions
    // that use s.
    const QString where = receiptFilters(req, filterBinds);
    // The fund's receipts in number order, numbered from one: the book is (n - 1) / 500 + 1.
    const QString numbered =
        QStringLiteral(
            "(SELECT r.id, r.number, r.status, r.amount_cents, r.receipt_type, r.breakdown, "
            "r.created_by, "
            "(ROW_NUMBER() OVER (ORDER BY r.number) - 1) / %1 + 1 AS book "
            "FROM receipts r JOIN students s ON s.id = r.student_id "
            "WHERE r.school_id = ? AND (%2)) r")
            .arg(kReceiptsPerBook)
            .arg(where);
    QVariantList binds{req.user.school.id};
    binds += filterBinds;
    const QString used = liveReceiptCondition();
    // One pass over the numbered receipts, in groups of one book, one issuer and one kind: a
    // receipt of several fees is grouped by its breakdown, whose lines give the fund its share.
    const QString issuer =
        QStringLiteral("COALESCE(NULLIF(u.name, ''), NULLIF(u.username, ''), 'Unknown')");
    // Both ways of storing no breakdown become an empty string and so share a group. Other
    // receipts fall together only if their breakdown text is identical, which the multiplication
    // below relies on.
    const QString lines =
        QStringLiteral("CASE WHEN %1 THEN '' ELSE r.breakdown END").arg(kNoBreakdown);
    // The loop reads these columns by position, so their order must not change alone. Column 10
    // adds up live receipts without a breakdown; column 13 adds up all live ones of the group and
    // is used only when breakdown lines read as none. The number and id ranges also cover receipts
    // that are not live.
    QSqlQuery q = ctx.db.exec(
        QStringLiteral("SELECT r.book, %3, r.receipt_type, %4, COUNT(*), MIN(r.number), "
                       "MAX(r.number), SUM(CASE WHEN %1 THEN 1 ELSE 0 END), "
                       "SUM(CASE WHEN r.status IN ('void','voided') THEN 1 ELSE 0 END), "
                       "SUM(CASE WHEN r.status IN ('canceled','cancelled') THEN 1 ELSE 0 END), "
                       "SUM(CASE WHEN %1 AND %2 THEN r.amount_cents ELSE 0 END), "
                       "MIN(r.id), MAX(r.id), SUM(CASE WHEN %1 THEN r.amount_cents ELSE 0 END) "
                       "FROM ")
                .arg(used, kNoBreakdown, issuer, lines) +
            numbered +
            QStringLiteral(" LEFT JOIN users u ON u.id = r.created_by GROUP BY r.book, %1, "
                           "r.receipt_type, %2")
                .arg(issuer, lines),
        binds);
    // Gathers the groups of one book. A count of zero marks a book that has taken in no group yet.
    struct Book {
        qint64 count = 0, first = 0, last = 0, used = 0, voided = 0, cancelled = 0;
        qint64 firstId = 0, lastId = 0;
        Money total;
        QMap<qint64, QString> issuers; // by the number of their first receipt in the book
    };
    QMap<qint64, Book> books;
    while (q.next()) {
        Book &b = books[q.value(0).toLongLong()];
        const qint64 first = q.value(5).toLongLong(), last = q.value(6).toLongLong();
        const qint64 usedCount = q.value(7).toLongLong();
        const qint64 firstId = q.value(11).toLongLong(), lastId = q.value(12).toLongLong();
        // b.count still holds the value from before this group. While it is zero the group's
        // figures are taken as they are, because a minimum against the initial 0 would stay 0. The
        // addition to b.count must therefore come after these lines.
        b.first = b.count ? std::min(b.first, first) : first;
        b.last = b.count ? std::max(b.last, last) : last;
        b.firstId = b.count ? std::min(b.firstId, firstId) : firstId;
        b.lastId = b.count ? std::max(b.lastId, lastId) : lastId;
        b.count += q.value(4).toLongLong();
        b.used += usedCount;
        b.voided += q.value(8).toLongLong();
        b.cancelled += q.value(9).toLongLong();
        b.total += Money::fromCents(q.value(10).toLongLong());
        // Column 10 gave such a group nothing, so its money is added here once. The receipts share
        // one breakdown, so the fund's share of one is multiplied: 2000 cents for 3 live receipts
        // gives 6000. The amount passed is 0 because the lines carry their own. A group with no
        // live receipt adds nothing.
        if (const QString breakdown = q.value(3).toString(); !breakdown.isEmpty() && usedCount) {
            const QString type = q.value(2).toString();
            // Lines that read as none leave the receipt one fee of its kind.
            if (QJsonDocument::fromJson(breakdown.toUtf8()).array().isEmpty())
                b.total += fundShare(*fund, q.value(13).toLongLong(), type, breakdown);
            else
                b.total +=
                    Money::fromCents(fundShare(*fund, 0, type, breakdown).cents() * usedCount);
        }
        const QString who = q.value(1).toString();
        // The search goes over the map's values, the names. One issuer turns up in several groups,
        // one for each kind or breakdown, and is kept once under the lowest number: groups
        // starting at 40 and 12 leave the name under 12, so the list runs in order of first
        // receipt.
        const auto known = std::find(b.issuers.cbegin(), b.issuers.cend(), who);
        if (known == b.issuers.cend()) {
            b.issuers.insert(first, who);
        } else if (known.key() > first) {
            b.issuers.remove(known.key());
            b.issuers.insert(first, who);
        }
    }
    QJsonArray list;
    qint64 receipts = 0;
    Money total;
    // The map runs in ascending book order, so the list does too. If nothing matches, the list is
    // empty and the totals stay zero.
    for (auto it = books.cbegin(); it != books.cend(); ++it) {
        const Book &b = *it;
        list.append(
            QJsonObject{{QStringLiteral("book"), it.key()},
                        {QStringLiteral("receipt_count"), b.count},
                        {QStringLiteral("first_receipt_number"), receiptNumberText(b.first)},
                        {QStringLiteral("last_receipt_number"), receiptNumberText(b.last)},
                        {QStringLiteral("used"), b.used},
                        {QStringLiteral("voided"), b.voided},
                        {QStringLiteral("cancelled"), b.cancelled},
                        {QStringLiteral("total"), b.total.toJson()},
                        {QStringLiteral("issuers"), QJsonArray::fromStringList(b.issuers.values())},
                        {QStringLiteral("first_id"), b.firstId},
                        {QStringLiteral("last_id"), b.lastId}});
        receipts += b.count;
        total += b.total;
    }
    return HttpResponse::json(QJsonObject{{QStringLiteral("fund"), fundKey(*fund)},
                                          {QStringLiteral("per_book"), kReceiptsPerBook},
                                          {QStringLiteral("books_count"), list.size()},
                                          {QStringLiteral("receipts"), receipts},
                                          {QStringLiteral("total"), total.toJson()},
                                          {QStringLiteral("books"), list}});
}

HttpResponse dayTotals(ServerContext &ctx, const HttpRequest &req)
{
    const auto day = queryDate(req, QStringLiteral("date"));
    if (!day)
        badRequest(QStringLiteral("date: This field is required."));
    const SchoolId school = req.user.school;
    // The four queries below each ask for the school first and the day second, so one list of
    // binds serves them all.
    const QVariantList binds{school.id, isoDate(*day)};
    const QString live = liveReceiptCondition();

    qint64 count = 0;
    Money total;
    QMap<QString, Money> byMethod;
    // Seeded with zero so that these methods show in the answer even on a day without them. A
    // method outside the four still gets its own entry when the rows are read.
    for (const QString &m : {QStringLiteral("cash"), QStringLiteral("bank_transfer"),
                             QStringLiteral("ecocash"), QStringLiteral("cheque")})
        byMethod.insert(m, Money());
    // The day's count and total are taken from this query alone; the two fee queries below split
    // the same money again and must not add to them.
    QSqlQuery m = ctx.db.exec(
        QStringLiteral("SELECT r.payment_method, COUNT(*), SUM(r.amount_cents) FROM receipts r "
                       "WHERE r.school_id = ? AND r.paid_date = ? AND ") +
            live + QStringLiteral(" GROUP BY r.payment_method"),
        binds);
    while (m.next()) {
        count += m.value(1).toLongLong();
        const Money amount = Money::fromCents(m.value(2).toLongLong());
        total += amount;
        byMethod[m.value(0).toString()] += amount;
    }
    QMap<QString, Money> byFee;
    // Puts the known fee codes in the answer at zero, as is done for the methods above.
    for (const QString &code : feeTypeCodes())
        byFee.insert(code, Money());
    // Receipts without a breakdown are one fee each, so SQL can add them up by type. The query
    // after this one takes the receipts with a breakdown, using the same condition negated, so no
    // receipt is counted in both.
    QSqlQuery f =
        ctx.db.exec(QStringLiteral("SELECT r.receipt_type, SUM(r.amount_cents) FROM receipts r "
                                   "WHERE r.school_id = ? AND r.paid_date = ? AND ") +
                        live + QStringLiteral(" AND ") + kNoBreakdown +
                        QStringLiteral(" GROUP BY r.receipt_type"),
                    binds);
    while (f.next())
        byFee[f.value(0).toString()] += Money::fromCents(f.value(1).toLongLong());
    QSqlQuery l = ctx.db.exec(
        QStringLiteral("SELECT r.amount_cents, r.receipt_type, r.breakdown FROM receipts r "
                       "WHERE r.school_id = ? AND r.paid_date = ? AND ") +
            live + QStringLiteral(" AND NOT ") + kNoBreakdown,
        binds);
    // Read row by row, as one receipt can feed several codes: lines of 3000 and 2000 cents add to
    // two entries of byFee.
    while (l.next()) {
        for (const auto &[code, amount] :
             feeCodeAmounts(l.value(0).toLongLong(), l.value(1).toString(), l.value(2).toString()))
            byFee[code] += amount;
    }

    QMap<QString, Money> entries{{QStringLiteral("INCOME"), Money()},
                                 {QStringLiteral("EXPENSE"), Money()},
                                 {QStringLiteral("BANK_CHARGE"), Money()}};
    qint64 entryCount = 0;
    // Dollars above; each currency's own money apart, never added across currencies.
    QMap<QString, QMap<QString, Money>> entriesByCurrency;
    // Column 3 uses the dollar amount where one is stored and the plain amount otherwise; column 4
    // is the amount in the entry's own currency. An entry of 100000 cents with a base of 5000 adds
    // 5000 to entries and 100000 under its currency. Deleted entries are left out.
    QSqlQuery e = ctx.db.exec(
        QStringLiteral("SELECT transaction_type, currency, COUNT(*), "
                       "SUM(COALESCE(base_amount_cents, amount_cents)), SUM(amount_cents) FROM "
                       "cashbook_entries WHERE school_id = ? AND entry_date = ? AND deleted = 0 "
                       "GROUP BY transaction_type, currency"),
        binds);
    while (e.next()) {
        entryCount += e.value(2).toLongLong();
        entries[e.value(0).toString()] += Money::fromCents(e.value(3).toLongLong());
        entriesByCurrency[e.value(1).toString()][e.value(0).toString()] +=
            Money::fromCents(e.value(4).toLongLong());
    }
    QJsonArray entryCurrencies;
    // A currency seen only in expenses has no INCOME key; value() then returns a default Money,
    // without adding a key to the map.
    for (auto it = entriesByCurrency.cbegin(); it != entriesByCurrency.cend(); ++it)
        entryCurrencies.append(QJsonObject{
            {QStringLiteral("currency"), it.key()},
            {QStringLiteral("income"), it->value(QStringLiteral("INCOME")).toPlainText()},
            {QStringLiteral("expenses"), it->value(QStringLiteral("EXPENSE")).toPlainText()},
            {QStringLiteral("bank_charges"),
             it->value(QStringLiteral("BANK_CHARGE")).toPlainText()}});

    // Turns a map into a JSON object keyed by its codes, with the seeded zero entries included.
    const auto moneyObject = [](const QMap<QString, Money> &m) {
        QJsonObject o;
        for (auto it = m.begin(); it != m.end(); ++it)
            o.insert(it.key(), it.value().toJson());
        return o;
    };
    return HttpResponse::json(QJsonObject{
        {QStringLiteral("date"), isoDate(*day)},
        {QStringLiteral("receipts"),
         QJsonObject{{QStringLiteral("count"), count},
                     {QStringLiteral("total"), total.toJson()},
                     {QStringLiteral("by_fee_type"), moneyObject(byFee)},
                     {QStringLiteral("by_method"), moneyObject(byMethod)},
                     {QStringLiteral("by_currency"),
                      byCurrencyJson(receiptsByCurrency(ctx.db, school, *day), true)}}},
        {QStringLiteral("cash_by_currency"), byCurrencyJson(cashByCurrency(ctx.db, school, *day))},
        {QStringLiteral("entries"),
         QJsonObject{
             {QStringLiteral("count"), entryCount},
             {QStringLiteral("income"), entries.value(QStringLiteral("INCOME")).toJson()},
             {QStringLiteral("expenses"), entries.value(QStringLiteral("EXPENSE")).toJson()},
             {QStringLiteral("bank_charges"),
              entries.value(QStringLiteral("BANK_CHARGE")).toJson()},
             {QStringLiteral("by_currency"), entryCurrencies}}}});
}

// The register's figures over its invoices dated in the range, each invoice counted under the
// status the list answers for it.
HttpResponse invoiceSummary(ServerContext &ctx, const HttpRequest &req)
{
    const SchoolId school = req.user.school;
    // The condition and its binds are built side by side and used in both queries below, which is
    // why each names its source a. Both ends of the range are inclusive, and either may be left
    // out.
    QString range;
    QVariantList rangeBinds;
    if (const auto d = queryDate(req, QStringLiteral("start_date"))) {
        range += QStringLiteral(" AND a.invoice_date >= ?");
        rangeBinds << isoDate(*d);
    }
    if (const auto d = queryDate(req, QStringLiteral("end_date"))) {
        range += QStringLiteral(" AND a.invoice_date <= ?");
        rangeBinds << isoDate(*d);
    }
    // The status comes from the inner query, so the grouping follows the standing it works out.
    // The 1 = 1 lets the range text start with AND even when no date was given.
    const QString sql = QStringLiteral("SELECT a.status, COUNT(*), SUM(a.total_cents), "
                                       "SUM(a.applied) FROM (") +
                        invoiceStandingSql() + QStringLiteral(") a WHERE 1 = 1") + range +
                        QStringLiteral(" GROUP BY a.status");
    // The inner query's placeholders come first in the text, so its binds must stand before those
    // of the range.
    QVariantList binds = invoiceStandingBinds(school);
    binds += rangeBinds;
    QMap<QString, qint64> counts;
    // Gives each of these statuses a count of zero, so a status without invoices is still
    // answered.
    for (const QString &s :
         {QStringLiteral("PENDING"), QStringLiteral("PARTIAL"), QStringLiteral("PAID"),
          QStringLiteral("OVERDUE"), QStringLiteral("VOID")})
        counts.insert(s, 0);
    qint64 count = 0;
    Money billed, paidTotal, applied;
    QSqlQuery q = ctx.db.exec(sql, binds);
    // billed and applied add up all statuses this query returns, so applied includes money put
    // towards invoices not yet settled. paidTotal takes the full totals of PAID invoices only.
    while (q.next()) {
        const QString status = q.value(0).toString();
        const qint64 n = q.value(1).toLongLong();
        counts[status] += n;
        count += n;
        billed += Money::fromCents(q.value(2).toLongLong());
        applied += Money::fromCents(q.value(3).toLongLong());
        if (status == QLatin1String("PAID"))
            paidTotal += Money::fromCents(q.value(2).toLongLong());
    }
    // Void invoices are counted by a query of their own and added to count at the end, so the
    // standing query must not return them as well, or they would count twice. Their amounts are
    // not added to billed.
    QVariantList voidBinds{school.id};
    voidBinds += rangeBinds;
    const qint64 voided =
        ctx.db
            .scalar(QStringLiteral("SELECT COUNT(*) FROM invoices a WHERE a.school_id = ? AND "
                                   "a.status = 'VOID'") +
                        range,
                    voidBinds)
            .value_or(0)
            .toLongLong();
    // Replaces the seeded zero; assigning and not adding keeps this query the one source of the
    // figure.
    counts[QStringLiteral("VOID")] = voided;
    QJsonObject byStatus;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        byStatus.insert(it.key(), it.value());
    return HttpResponse::json(QJsonObject{{QStringLiteral("count"), count + voided},
                                          {QStringLiteral("by_status"), byStatus},
                                          {QStringLiteral("billed"), billed.toJson()},
                                          {QStringLiteral("paid_total"), paidTotal.toJson()},
                                          {QStringLiteral("applied"), applied.toJson()}});
}

} // namespace

// The handlers hold ctx by reference, so it must live as long as the router does. The three routes
// are open to AnyRole, and each handler limits its figures to the user's school.
void registerSummaryRoutes(Router &router, ServerContext &ctx)
{
    router.add(QStringLiteral("GET"), QStringLiteral("/api/reports/receipt-books/"), AnyRole,
               [&ctx](HttpRequest &req) { return receiptBooks(ctx, req); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/cashbook/day-totals/"), AnyRole,
               [&ctx](HttpRequest &req) { return dayTotals(ctx, req); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/reports/invoice-summary/"), AnyRole,
               [&ctx](HttpRequest &req) { return invoiceSummary(ctx, req); });
}

} // namespace korvane::server
