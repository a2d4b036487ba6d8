// Summaries a page shows instead of the rows they add up: the receipt books of a fund and a
// day's cashbook totals, computed in SQL over the school's indexes.
#include "json_input.h"
#include "ledger.h"
#include "routes.h"
#include "storage.h"

#include "core/funds.h"

#include <QMap>
#include <QSqlQuery>

namespace korvane::server {

namespace {

constexpr int kReceiptsPerBook = 500;

// What one receipt of a combined or broken-down kind gives to the fund.
Money fundShare(Fund fund, qint64 amountCents, const QString &type, const QString &breakdown)
{
    Money share;
    for (const auto &[code, amount] : feeCodeAmounts(amountCents, type, breakdown)) {
        if (fundOfFeeCode(code) == fund)
            share += amount;
    }
    return share;
}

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
    const QString where = receiptFilters(req, filterBinds);
    // The fund's receipts in number order, numbered from one: the book is (n - 1) / 500 + 1.
    const QString numbered =
        QStringLiteral(
            "(SELECT r.id, r.number, r.status, r.amount_cents, r.receipt_type, r.breakdown, "
            "(ROW_NUMBER() OVER (ORDER BY r.number) - 1) / %1 + 1 AS book "
            "FROM receipts r JOIN students s ON s.id = r.student_id "
            "WHERE r.school_id = ? AND (%2)) r")
            .arg(kReceiptsPerBook)
            .arg(where);
    QVariantList binds{req.user.school.id};
    binds += filterBinds;
    const QString used = liveReceiptCondition();
    QSqlQuery q = ctx.db.exec(
        QStringLiteral("SELECT r.book, COUNT(*), MIN(r.number), MAX(r.number), "
                       "SUM(CASE WHEN %1 THEN 1 ELSE 0 END), "
                       "SUM(CASE WHEN r.status IN ('void','voided') THEN 1 ELSE 0 END), "
                       "SUM(CASE WHEN r.status IN ('canceled','cancelled') THEN 1 ELSE 0 END), "
                       "SUM(CASE WHEN %1 AND %2 THEN r.amount_cents ELSE 0 END), "
                       "MIN(r.id), MAX(r.id) FROM ")
                .arg(used, kNoBreakdown) +
            numbered + QStringLiteral(" GROUP BY r.book ORDER BY r.book"),
        binds);
    QMap<qint64, QJsonObject> books;
    QMap<qint64, Money> totals;
    while (q.next()) {
        const qint64 book = q.value(0).toLongLong();
        books.insert(book, QJsonObject{{QStringLiteral("book"), book},
                                       {QStringLiteral("receipt_count"), q.value(1).toLongLong()},
                                       {QStringLiteral("first_receipt_number"),
                                        receiptNumberText(q.value(2).toLongLong())},
                                       {QStringLiteral("last_receipt_number"),
                                        receiptNumberText(q.value(3).toLongLong())},
                                       {QStringLiteral("used"), q.value(4).toLongLong()},
                                       {QStringLiteral("voided"), q.value(5).toLongLong()},
                                       {QStringLiteral("cancelled"), q.value(6).toLongLong()},
                                       {QStringLiteral("first_id"), q.value(8).toLongLong()},
                                       {QStringLiteral("last_id"), q.value(9).toLongLong()}});
        totals.insert(book, Money::fromCents(q.value(7).toLongLong()));
    }
    // A receipt of several fees gives the fund its own lines only: those few are read whole.
    QSqlQuery lines = ctx.db.exec(
        QStringLiteral("SELECT r.book, r.amount_cents, r.receipt_type, r.breakdown FROM ") +
            numbered + QStringLiteral(" WHERE ") + used + QStringLiteral(" AND NOT ") +
            kNoBreakdown,
        binds);
    while (lines.next()) {
        totals[lines.value(0).toLongLong()] +=
            fundShare(*fund, lines.value(1).toLongLong(), lines.value(2).toString(),
                      lines.value(3).toString());
    }
    QJsonArray list;
    qint64 receipts = 0;
    Money total;
    for (auto it = books.begin(); it != books.end(); ++it) {
        it->insert(QStringLiteral("total"), totals.value(it.key()).toJson());
        receipts += it->value(QStringLiteral("receipt_count")).toInteger();
        total += totals.value(it.key());
        list.append(*it);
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
    const QVariantList binds{school.id, isoDate(*day)};
    const QString live = liveReceiptCondition();

    qint64 count = 0;
    Money total;
    QMap<QString, Money> byMethod;
    for (const QString &m : {QStringLiteral("cash"), QStringLiteral("bank_transfer"),
                             QStringLiteral("ecocash"), QStringLiteral("cheque")})
        byMethod.insert(m, Money());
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
    for (const QString &code : feeTypeCodes())
        byFee.insert(code, Money());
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
    for (auto it = entriesByCurrency.cbegin(); it != entriesByCurrency.cend(); ++it)
        entryCurrencies.append(QJsonObject{
            {QStringLiteral("currency"), it.key()},
            {QStringLiteral("income"), it->value(QStringLiteral("INCOME")).toPlainText()},
            {QStringLiteral("expenses"), it->value(QStringLiteral("EXPENSE")).toPlainText()},
            {QStringLiteral("bank_charges"),
             it->value(QStringLiteral("BANK_CHARGE")).toPlainText()}});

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

} // namespace

void registerSummaryRoutes(Router &router, ServerContext &ctx)
{
    router.add(QStringLiteral("GET"), QStringLiteral("/api/reports/receipt-books/"), AnyRole,
               [&ctx](HttpRequest &req) { return receiptBooks(ctx, req); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/cashbook/day-totals/"), AnyRole,
               [&ctx](HttpRequest &req) { return dayTotals(ctx, req); });
}

} // namespace korvane::server
