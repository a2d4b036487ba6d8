// The landing summaries of the three roles, computed from the ledger.
#include "general_ledger.h"
#include "json_input.h"
#include "ledger.h"
#include "routes.h"
#include "storage.h"

#include "core/funds.h"

#include <QJsonDocument>
#include <QSqlQuery>

#include <algorithm>

namespace korvane::server {

namespace {

// The number and the sum of one day's receipts. Despite the name, the day is whichever one
// receiptsOn is given.
struct Today {
    qint64 count = 0;
    Money amount;
};

// A userId of 0 means everyone: the test "? = 0" then holds for each row and the created_by test
// no longer matters. This is why userId is bound twice.
Today receiptsOn(Storage &db, SchoolId school, const QDate &day, qint64 userId = 0)
{
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(r.amount_cents),0) FROM receipts r "
                               "WHERE r.school_id = ? AND r.paid_date = ? AND "
                               "(? = 0 OR r.created_by = ?) AND ") +
                    liveReceiptCondition(),
                {school.id, isoDate(day), userId, userId});
    // A count without grouping returns one row even on a day with no receipts, and COALESCE turns
    // the missing sum into 0, so the first row can be read directly.
    q.next();
    return Today{q.value(0).toLongLong(), Money::fromCents(q.value(1).toLongLong())};
}

// Students in credit are left out instead of being set against the others: balances of 300.00,
// -50.00 and 0 give 300.00, not 250.00.
Money positiveOutstanding(Storage &db, SchoolId school)
{
    Money total;
    for (const StudentBalance &b : studentBalances(db, school)) {
        if (b.outstanding() > Money())
            total += b.outstanding();
    }
    return total;
}

// The inner query picks the n highest ids, and the outer order then sorts just those by receipt
// number. The limit is an int written into the SQL text, while the school remains a bound value.
QJsonArray lastReceipts(Storage &db, SchoolId school, int n)
{
    return receiptsJson(db, school,
                        QStringLiteral("r.id IN (SELECT id FROM receipts WHERE school_id = ? "
                                       "ORDER BY id DESC LIMIT %1)")
                            .arg(n),
                        {school.id}, QStringLiteral("r.number DESC"));
}

QJsonObject adminSummary(Storage &db, SchoolId school)
{
    const QDate today = schoolToday(db, school);
    // The far date keeps every dated entry in the position, including ones dated after today. The
    // bursar's summary stops at today, so the two can show different cash and bank figures.
    const CashPosition cp = cashPosition(db, school, QDate(9999, 12, 31));
    const Today t = receiptsOn(db, school, today);
    QJsonArray months;
    // Counts down so that the list runs from the oldest month to the current one, six in all. On
    // 2024-03-15 the first is October 2023 and the last March 2024.
    for (int back = 5; back >= 0; --back) {
        const QDate first = QDate(today.year(), today.month(), 1).addMonths(-back);
        // Going to the next month's first day and back by one finds the month's length without a
        // table: from 2024-02-01 to 2024-03-01 and back to 2024-02-29.
        const QDate last = first.addMonths(1).addDays(-1);
        // BETWEEN takes in both end days. The dates are bound as ISO text, whose alphabetical
        // order is also the order of the days. A month without receipts gives 0, so the result can
        // be converted directly.
        const Money income = Money::fromCents(
            db.scalar(QStringLiteral("SELECT COALESCE(SUM(r.amount_cents),0) FROM receipts r WHERE "
                                     "r.school_id = ? AND r.paid_date BETWEEN ? AND ? AND ") +
                          liveReceiptCondition(),
                      {school.id, isoDate(first), isoDate(last)})
                ->toLongLong());
        // Everything but INCOME is spending here, so bank charges count along with expenses;
        // deleted entries do not.
        const Money spent = Money::fromCents(
            db.scalar(
                  QStringLiteral("SELECT COALESCE(SUM(amount_cents),0) FROM cashbook_entries WHERE "
                                 "school_id = ? AND deleted = 0 AND "
                                 "transaction_type <> 'INCOME' AND entry_date BETWEEN ? AND ?"),
                  {school.id, isoDate(first), isoDate(last)})
                ->toLongLong());
        months.append(
            QJsonObject{{QStringLiteral("month"), first.toString(QStringLiteral("yyyy-MM"))},
                        {QStringLiteral("income"), income.toJson()},
                        {QStringLiteral("expenses"), spent.toJson()}});
    }
    // Worked out once, because the sum runs over all the student balances and is given under two
    // keys below.
    const Money outstanding = positiveOutstanding(db, school);
    return QJsonObject{
        {QStringLiteral("total_students"),
         db.scalar(QStringLiteral("SELECT COUNT(*) FROM students WHERE school_id = ?"), {school.id})
             ->toLongLong()},
        {QStringLiteral("total_receipts"), cp.receipts.toJson()},
        {QStringLiteral("total_income"), cp.receipts.toJson()},
        {QStringLiteral("total_expenses"), cp.expenses.toJson()},
        {QStringLiteral("outstanding_balance"), outstanding.toJson()},
        {QStringLiteral("total_outstanding"), outstanding.toJson()},
        {QStringLiteral("receipts_today"), t.count},
        {QStringLiteral("receipts_today_amount"), t.amount.toJson()},
        {QStringLiteral("by_currency"),
         byCurrencyJson(receiptsByCurrency(db, school, today), true)},
        {QStringLiteral("cash_on_hand"), cp.cash.toJson()},
        {QStringLiteral("cash_by_currency"),
         byCurrencyJson(cashByCurrency(db, school, QDate(9999, 12, 31)))},
        {QStringLiteral("bank_balance"), cp.bank.toJson()},
        {QStringLiteral("users_count"),
         db.scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE school_id = ?"), {school.id})
             ->toLongLong()},
        {QStringLiteral("monthly"), months},
        {QStringLiteral("recent_receipts"), lastReceipts(db, school, 5)},
    };
}

QJsonObject bursarSummary(Storage &db, SchoolId school)
{
    const QDate today = schoolToday(db, school);
    // The position is taken as of today, and cash_by_currency below uses the same day so that the
    // two agree on what they cover.
    const CashPosition cp = cashPosition(db, school, today);
    const Today t = receiptsOn(db, school, today);
    // The latest money in and out, newest first.
    QList<QJsonObject> recent;
    // Receipts and expenses are brought to one shape so that they can be sorted together. Five of
    // each are enough for a final list of five, even if all of them come from one side.
    for (const QJsonValue &v : lastReceipts(db, school, 5)) {
        const QJsonObject r = v.toObject();
        recent.append(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("receipt")},
                        {QStringLiteral("student"), r.value(QStringLiteral("student_name"))},
                        {QStringLiteral("date"), r.value(QStringLiteral("date"))},
                        {QStringLiteral("amount"), r.value(QStringLiteral("amount"))},
                        {QStringLiteral("reference"), r.value(QStringLiteral("receipt_number"))},
                        {QStringLiteral("created_at"), r.value(QStringLiteral("created_at"))}});
    }
    for (const QJsonValue &v :
         cashbookJson(db, school,
                      QStringLiteral("c.transaction_type <> 'INCOME' AND "
                                     "c.id IN (SELECT id FROM cashbook_entries "
                                     "WHERE school_id = ? AND deleted = 0 "
                                     "ORDER BY id DESC LIMIT 5)"),
                      {school.id})) {
        const QJsonObject e = v.toObject();
        // An expense has no student, so that key carries the payee: the vendor, or else the part
        // of the description before the first " | ". "Paper | March" gives "Paper"; a description
        // without the separator is used whole.
        QString payee = e.value(QStringLiteral("vendor")).toString();
        if (payee.isEmpty())
            payee = e.value(QStringLiteral("description"))
                        .toString()
                        .section(QStringLiteral(" | "), 0, 0);
        recent.append(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("expense")},
                        {QStringLiteral("student"), payee},
                        {QStringLiteral("date"), e.value(QStringLiteral("date"))},
                        {QStringLiteral("amount"), e.value(QStringLiteral("amount"))},
                        {QStringLiteral("reference"), e.value(QStringLiteral("entry_number"))},
                        {QStringLiteral("created_at"), e.value(QStringLiteral("created_at"))}});
    }
    // The times are compared as text, which gives the right order only while both sources write
    // created_at in the same format. The sort is stable, so at equal times receipts stay ahead of
    // expenses.
    std::stable_sort(recent.begin(), recent.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QStringLiteral("created_at")).toString() >
               b.value(QStringLiteral("created_at")).toString();
    });
    QJsonArray recentJson;
    // Cut only after sorting, so that the five newest of both kinds remain; with fewer than five,
    // all are shown.
    for (int i = 0; i < recent.size() && i < 5; ++i)
        recentJson.append(recent[i]);

    qint64 overdue = 0;
    // The status is read from the finished invoice JSON, so this count follows whatever rule
    // invoicesJson uses for OVERDUE. The comparison adds 1 or 0.
    for (const QJsonValue &v : invoicesJson(db, school))
        overdue +=
            v.toObject().value(QStringLiteral("status")).toString() == QLatin1String("OVERDUE");
    // Deposits not MATCHED (depositState): none matched yet, or matched to another sum.
    const qint64 mismatched =
        db.scalar(QStringLiteral(
                      "SELECT COUNT(*) FROM bank_deposits d LEFT JOIN "
                      "(SELECT deposit_id, COUNT(*) AS n, SUM(CASE WHEN currency = 'USD' THEN "
                      "amount_cents ELSE COALESCE(tendered_amount_cents, "
                      "amount_cents) END) AS cents "
                      "FROM receipts WHERE school_id = ? AND deposit_id IS NOT NULL "
                      "GROUP BY deposit_id) m ON m.deposit_id = d.id "
                      "WHERE d.school_id = ? AND (m.n IS NULL OR m.cents <> "
                      "d.amount_cents)"),
                  {school.id, school.id})
            ->toLongLong();
    // In the deposit count above, a deposit without receipts has no row in the grouped part, and a
    // null sum never compares as different, hence the separate null test. USD receipts count by
    // their amount, others by the tendered amount where there is one. A deposit of 10000 cents
    // with USD receipts of 6000 and 3000 is counted, as 9000 differs.
    return QJsonObject{
        {QStringLiteral("cash_on_hand"), cp.cash.toJson()},
        {QStringLiteral("bank_balance"), cp.bank.toJson()},
        {QStringLiteral("cash_by_currency"), byCurrencyJson(cashByCurrency(db, school, today))},
        {QStringLiteral("receipts_today"), t.count},
        {QStringLiteral("receipts_today_amount"), t.amount.toJson()},
        {QStringLiteral("by_currency"),
         byCurrencyJson(receiptsByCurrency(db, school, today), true)},
        {QStringLiteral("invoices_today"),
         db.scalar(QStringLiteral("SELECT COUNT(*) FROM invoices WHERE school_id = ? AND "
                                  "invoice_date = ?"),
                   {school.id, isoDate(today)})
             ->toLongLong()},
        {QStringLiteral("recent_transactions"), recentJson},
        {QStringLiteral("pending_sync"), 0},
        {QStringLiteral("recon_mismatch"), mismatched},
        {QStringLiteral("overdue_invoices"), overdue},
        {QStringLiteral("total_receipts"), cp.receipts.toJson()},
        {QStringLiteral("total_expenses"), cp.expenses.toJson()},
        {QStringLiteral("outstanding_balance"), positiveOutstanding(db, school).toJson()},
    };
}

// Takes the whole user and not just the school, because the clerk sees the day's figures twice:
// for the school and for the receipts they created themselves.
QJsonObject clerkSummary(Storage &db, const AuthUser &user)
{
    const SchoolId school = user.school;
    const QDate today = schoolToday(db, school);
    QHash<QString, Money> byFee;
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT r.amount_cents, r.receipt_type, r.breakdown FROM receipts r "
                               "WHERE r.school_id = ? AND r.paid_date = ? AND ") +
                    liveReceiptCondition(),
                {school.id, isoDate(today)});
    while (q.next()) {
        // One receipt may cover several fees, so its amount is spread over the codes that
        // feeCodeAmounts returns, and each share is added to that code's total. A code seen for
        // the first time starts from zero.
        for (const auto &[code, amount] :
             feeCodeAmounts(q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()))
            byFee[code] += amount;
    }
    QJsonObject collections;
    // Going through the known codes, and not through what was collected, gives the client every
    // code each time, with zero for those not paid today.
    for (const QString &code : feeTypeCodes())
        collections.insert(code, byFee.value(code).toJson());
    const Today all = receiptsOn(db, school, today);
    // The same query as the line above, narrowed by the user's id, so both pairs of figures follow
    // the same rule on which receipts count.
    const Today mine = receiptsOn(db, school, today, user.id);
    return QJsonObject{
        {QStringLiteral("receipts_today"), all.count},
        {QStringLiteral("receipts_today_amount"), all.amount.toJson()},
        {QStringLiteral("my_receipts_today"), mine.count},
        {QStringLiteral("my_receipts_today_amount"), mine.amount.toJson()},
        {QStringLiteral("by_currency"),
         byCurrencyJson(receiptsByCurrency(db, school, today), true)},
        {QStringLiteral("my_by_currency"),
         byCurrencyJson(receiptsByCurrency(db, school, today, user.id), true)},
        {QStringLiteral("collections_today"), collections},
        {QStringLiteral("outstanding_balance"), positiveOutstanding(db, school).toJson()},
        {QStringLiteral("recent_receipts"), lastReceipts(db, school, 10)},
    };
}

} // namespace

void registerDashboardRoutes(Router &router, ServerContext &ctx)
{
    router.add(QStringLiteral("GET"), QStringLiteral("/api/dashboard/admin/"), AdminRole,
               [&ctx](HttpRequest &req) {
                   return HttpResponse::json(adminSummary(ctx.db, req.user.school));
               });
    // The three summaries open up step by step: the first to the administrator, this one to
    // managers, and the clerk's to any role. Each takes its school from the signed-in user, never
    // from the request's parameters.
    router.add(QStringLiteral("GET"), QStringLiteral("/api/dashboard/bursar/"), ManagerRoles,
               [&ctx](HttpRequest &req) {
                   return HttpResponse::json(bursarSummary(ctx.db, req.user.school));
               });
    router.add(
        QStringLiteral("GET"), QStringLiteral("/api/dashboard/clerk/"), AnyRole,
        [&ctx](HttpRequest &req) { return HttpResponse::json(clerkSummary(ctx.db, req.user)); });
}

} // namespace korvane::server
