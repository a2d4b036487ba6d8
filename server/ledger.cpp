/*
 * Works out a school's money figures from its invoices, receipts, cashbook and ledger tables, and
 * writes nothing to them. What is paid on an invoice is not read from a column: it comes from
 * spreading the student's live receipts over the invoices that are not void, once in SQL
 * (invoiceStandingSql()) and once in C++ (allocate()), and the two have to agree on the order.
 * Which receipts count is decided by liveReceiptCondition(), which the receipt queries here share.
 * Sums are taken in whole cents and wrapped in Money afterwards.
 */
#include "ledger.h"

#include "http.h"

#include "sql_row.h"
#include "storage.h"

#include "core/funds.h"
#include "core/invoice_allocation.h"

#include <QJsonDocument>
#include <QSqlQuery>

#include <algorithm>

namespace korvane::server {

// Unreadable text, or JSON that is not an object, gives an empty object and no error.
QJsonObject decodeObject(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

QString encodeJson(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString encodeJson(const QJsonArray &a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// Six digits is a minimum width: 42 gives "RCT-000042", and 1234567 is written in full.
QString receiptNumberText(qint64 number)
{
    return QStringLiteral("RCT-%1").arg(number, 6, 10, QLatin1Char('0'));
}

QString invoiceNumberText(qint64 number)
{
    return QStringLiteral("INV-%1").arg(number, 6, 10, QLatin1Char('0'));
}

// The alias goes into the SQL text as it stands, so it must be a fixed name from the code. A NULL
// status makes NOT IN unknown, so such a receipt is not counted.
QString liveReceiptCondition(const QString &alias)
{
    return alias + QStringLiteral(".status NOT IN ('void','voided','canceled','cancelled')");
}

// The receipts go to the student's invoices in the order they fall due (then issue day, then
// id), as allocatePayment gives them: an invoice's share is what is left of the student's
// payments after the invoices before it, a running sum over all of the student's invoices. The
// payments are joined before the running sum, where the join can use an index of them; joined
// after it, each invoice would scan every student's sum.
QString invoiceStandingSql()
{
    // An invoice with a negative total owes nothing, so it does not add to what is left for the
    // invoices after it.
    const QString owed =
        QStringLiteral("CASE WHEN i.total_cents > 0 THEN i.total_cents ELSE 0 END");
    // With 15000 cents paid and invoices of 10000, 8000 and 5000 in due order, before_cents is 0,
    // 10000 and 18000, so applied is 10000, 5000 and 0. The order of the status cases matters: a
    // part-paid invoice past its due date is OVERDUE, not PARTIAL, and a total of zero or less is
    // PAID. Invoices with an empty due date come last and do not become overdue.
    return QStringLiteral(
               "SELECT a.id, a.invoice_date, a.total_cents, a.applied, CASE "
               "WHEN a.applied >= a.total_cents THEN 'PAID' "
               "WHEN a.due_date <> '' AND a.due_date < ? THEN 'OVERDUE' "
               "WHEN a.applied > 0 THEN 'PARTIAL' ELSE 'PENDING' END AS status FROM ("
               "SELECT o.id, o.invoice_date, o.due_date, o.total_cents, "
               "CASE WHEN o.paid_cents - o.before_cents <= 0 THEN 0 "
               "WHEN o.paid_cents - o.before_cents >= o.owed THEN o.owed "
               "ELSE o.paid_cents - o.before_cents END AS applied FROM ("
               "SELECT i.id, i.invoice_date, i.due_date, i.total_cents, %2 AS owed, "
               "COALESCE(p.cents, 0) AS paid_cents, COALESCE(SUM(%2) OVER (PARTITION BY "
               "i.student_id ORDER BY CASE WHEN i.due_date = '' THEN 1 ELSE 0 END, i.due_date, "
               "CASE WHEN i.invoice_date = '' THEN 1 ELSE 0 END, i.invoice_date, i.id "
               "ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0) AS before_cents "
               "FROM invoices i LEFT JOIN (SELECT r.student_id, SUM(r.amount_cents) AS cents "
               "FROM receipts r WHERE r.school_id = ? AND %1 GROUP BY r.student_id) p "
               "ON p.student_id = i.student_id "
               "WHERE i.school_id = ? AND i.status <> 'VOID') o) a")
        .arg(liveReceiptCondition(), owed);
}

// Follows the order of the placeholders in invoiceStandingSql(): today for the overdue test in the
// outer SELECT, then the school for the receipts and again for the invoices. A change to that
// query's placeholders has to be matched here.
QVariantList invoiceStandingBinds(SchoolId school)
{
    return {QDate::currentDate().toString(Qt::ISODate), school.id, school.id};
}

// An empty, unreadable or non-array breakdown puts the whole amount under the receipt's type.
// Otherwise the lines are returned as stored: amountCents is not used, and their sum is not
// compared with it.
QList<std::pair<QString, Money>> feeCodeAmounts(qint64 amountCents, const QString &receiptType,
                                                const QString &breakdownJson)
{
    const QJsonArray lines = QJsonDocument::fromJson(breakdownJson.toUtf8()).array();
    if (lines.isEmpty())
        return {{receiptType, Money::fromCents(amountCents)}};
    QList<std::pair<QString, Money>> out;
    for (const QJsonValue &l : lines)
        out.append({l.toObject().value(QStringLiteral("type")).toString(),
                    Money::fromJson(l.toObject().value(QStringLiteral("amount")))});
    return out;
}

// Of the stored status only VOID counts, in either case of letters; the rest is worked out anew
// from the money and today's date.
QString invoiceStatusAsAnswered(const QString &stored, const QDate &dueDate, Money total,
                                Money allocated)
{
    return invoiceStatusFromMoney(stored.compare(QLatin1String("VOID"), Qt::CaseInsensitive) == 0,
                                  total, allocated, dueDate, QDate::currentDate());
}

// A student of another school is reported as not existing.
bool studentExists(Storage &db, SchoolId school, qint64 id)
{
    return db
        .scalar(QStringLiteral("SELECT 1 FROM students WHERE id = ? AND school_id = ?"),
                {id, school.id})
        .has_value();
}

qint64 takerOf(Storage &db, const AuthUser &sender, const QJsonObject &body)
{
    const QJsonValue v = body.value(QStringLiteral("taken_by"));
    if (v.isUndefined() || v.isNull())
        return sender.id;
    // A value that is not text becomes empty here and is refused with the blank names.
    const QString name = v.isString() ? v.toString().trimmed() : QString();
    if (name.isEmpty() || name.size() > 150)
        badRequest(QStringLiteral("taken_by: Give the username of who took it."));
    if (name.compare(sender.username, Qt::CaseInsensitive) == 0)
        return sender.id;
    // The school condition keeps a user of another school from being named; the sender's own name
    // was settled above without a query.
    const auto id = db.scalar(
        QStringLiteral("SELECT id FROM users WHERE lower(username) = lower(?) AND school_id = ?"),
        {name, sender.school.id});
    if (!id)
        badRequest(QStringLiteral("taken_by: No user of this school is called \"%1\".")
                       .arg(name.left(80)));
    return id->toLongLong();
}

CashPosition cashPosition(Storage &db, SchoolId school, const QDate &asAt)
{
    CashPosition p;
    // An aggregate without GROUP BY returns a row even when no receipt matches, and COALESCE makes
    // its sum 0, so the result is dereferenced without a check.
    p.receipts = Money::fromCents(
        db.scalar(QStringLiteral("SELECT COALESCE(SUM(r.amount_cents), 0) FROM receipts r "
                                 "WHERE r.school_id = ? AND r.paid_date <= ? AND ") +
                      liveReceiptCondition(),
                  {school.id, asAt.toString(Qt::ISODate)})
            ->toLongLong());
    // The base amount is preferred where there is one, so that entries in another currency add up
    // with the rest.
    QSqlQuery cq =
        db.exec(QStringLiteral("SELECT COALESCE(base_amount_cents, amount_cents) AS amount_cents, "
                               "transaction_type "
                               "FROM cashbook_entries WHERE school_id = ? AND deleted = 0 "
                               "AND entry_date <= ?"),
                {school.id, asAt.toString(Qt::ISODate)});
    SqlRow c(cq);
    while (c.next()) {
        const Money m = c.money("amount_cents");
        if (c.text("transaction_type") == QLatin1String("INCOME"))
            p.otherIncome += m;
        else
            p.expenses += m;
    }
    // Where the money is comes from the books: a deposit moves cash to the bank, a cheque the
    // school writes is drawn on its bank.
    for (const QString &kind : {QStringLiteral("cash"), QStringLiteral("bank")}) {
        // Adds the booked base amounts over the school's accounts of this kind, foreign-currency
        // accounts included.
        const Money held = Money::fromCents(
            db.scalar(QStringLiteral("SELECT COALESCE(SUM(amount_cents), 0) FROM ledger_lines "
                                     "WHERE school_id = ? AND account_id IN (SELECT id FROM "
                                     "ledger_accounts WHERE school_id = ? AND kind = ?) AND "
                                     "entry_date <= ?"),
                      {school.id, school.id, kind, asAt.toString(Qt::ISODate)})
                ->toLongLong());
        (kind == QLatin1String("cash") ? p.cash : p.bank) = held;
    }
    return p;
}

namespace {

// Reads columns by position: currency, count, cents in that currency, cents in the base currency.
// Both callers must select them in this order.
QList<CurrencyTotal> currencyTotals(QSqlQuery &q)
{
    QList<CurrencyTotal> out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                    q.value(3).toLongLong()});
    // False sorts before true, so USD comes first and the others follow by code: EUR, USD, ZAR
    // becomes USD, EUR, ZAR.
    std::sort(out.begin(), out.end(), [](const CurrencyTotal &a, const CurrencyTotal &b) {
        return std::pair(a.currency != QLatin1String("USD"), a.currency) <
               std::pair(b.currency != QLatin1String("USD"), b.currency);
    });
    return out;
}

} // namespace

QList<CurrencyTotal> receiptsByCurrency(Storage &db, SchoolId school, const QDate &day,
                                        qint64 userId)
{
    // A userId of 0 takes in the receipts of all users, which is why it is bound twice. For other
    // currencies the tendered amount is summed, with the base amount standing in where none was
    // stored.
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT r.currency, COUNT(*), SUM(CASE WHEN r.currency = 'USD' THEN "
                       "r.amount_cents ELSE COALESCE(r.tendered_amount_cents, r.amount_cents) "
                       "END), SUM(r.amount_cents) FROM receipts r WHERE r.school_id = ? AND "
                       "r.paid_date = ? AND (? = 0 OR r.created_by = ?) AND ") +
            liveReceiptCondition() + QStringLiteral(" GROUP BY r.currency"),
        {school.id, day.toString(Qt::ISODate), userId, userId});
    return currencyTotals(q);
}

QList<CurrencyTotal> cashByCurrency(Storage &db, SchoolId school, const QDate &asAt)
{
    // The date test sits in the join, not in WHERE, so a cash currency with no lines up to that
    // day still gives a row, with zero sums; COUNT(l.id) skips the NULL of such a row. The date is
    // bound first because the join comes before WHERE.
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT a.currency, COUNT(l.id), CASE WHEN a.currency = 'USD' THEN "
                       "COALESCE(SUM(l.amount_cents), 0) ELSE COALESCE(SUM(l.foreign_cents), 0) "
                       "END, COALESCE(SUM(l.amount_cents), 0) FROM ledger_accounts a LEFT JOIN "
                       "ledger_lines l ON l.account_id = a.id AND l.entry_date <= ? "
                       "WHERE a.school_id = ? AND a.kind = 'cash' GROUP BY a.currency"),
        {asAt.toString(Qt::ISODate), school.id});
    return currencyTotals(q);
}

QJsonArray byCurrencyJson(const QList<CurrencyTotal> &totals, bool withCount)
{
    QJsonArray out;
    for (const CurrencyTotal &t : totals) {
        QJsonObject o{{QStringLiteral("currency"), t.currency},
                      {QStringLiteral("amount"), Money::fromCents(t.cents).toPlainText()},
                      {QStringLiteral("base_amount"), Money::fromCents(t.baseCents).toPlainText()}};
        if (withCount)
            o.insert(QStringLiteral("count"), t.count);
        out.append(o);
    }
    return out;
}

// A student enters the result through either query, so one with receipts but no invoices is
// included; a student with neither has no entry.
QHash<qint64, StudentBalance> studentBalances(Storage &db, SchoolId school)
{
    QHash<qint64, StudentBalance> out;
    QSqlQuery iq = db.exec(
        QStringLiteral("SELECT student_id, SUM(total_cents) AS invoiced_cents FROM invoices "
                       "WHERE school_id = ? AND status <> 'VOID' GROUP BY student_id"),
        {school.id});
    SqlRow inv(iq);
    while (inv.next())
        out[inv.id("student_id")].invoiced = inv.money("invoiced_cents");
    QSqlQuery rq = db.exec(QStringLiteral("SELECT r.student_id, SUM(r.amount_cents) AS paid_cents "
                                          "FROM receipts r WHERE r.school_id = ? AND ") +
                               liveReceiptCondition() + QStringLiteral(" GROUP BY r.student_id"),
                           {school.id});
    SqlRow rec(rq);
    while (rec.next())
        out[rec.id("student_id")].paid = rec.money("paid_cents");
    return out;
}

// Must follow the same rules on void invoices and live receipts as studentBalances(), or the two
// would show different balances for one student.
StudentBalance studentBalance(Storage &db, SchoolId school, qint64 studentId)
{
    StudentBalance b;
    b.invoiced = Money::fromCents(
        db.scalar(QStringLiteral("SELECT COALESCE(SUM(total_cents),0) FROM invoices "
                                 "WHERE status <> 'VOID' AND student_id = ? AND school_id = ?"),
                  {studentId, school.id})
            ->toLongLong());
    b.paid = Money::fromCents(
        db.scalar(QStringLiteral("SELECT COALESCE(SUM(r.amount_cents),0) FROM receipts r WHERE ") +
                      liveReceiptCondition() +
                      QStringLiteral(" AND r.student_id = ? AND r.school_id = ?"),
                  {studentId, school.id})
            ->toLongLong());
    return b;
}

namespace {

// The allocation of each student's live receipts among the student's invoices not void.
// `scope`, when given, is an SQL condition over `student_id`, the column of both tables.
QHash<qint64, Money> allocate(Storage &db, SchoolId school, const QString &scope,
                              const QVariantList &scopeBinds, const std::optional<QDate> &asAt)
{
    // Both queries below use this one list, so their conditions must take school, scope and date
    // in the same order.
    QVariantList binds{school.id};
    binds += scopeBinds;
    QString receiptWhere = QStringLiteral("r.school_id = ? AND ") + liveReceiptCondition();
    QString invoiceWhere = QStringLiteral("school_id = ? AND status <> 'VOID'");
    // The receipts' table alias is put straight in front of the scope, so the scope has to begin
    // with the column name.
    if (!scope.isEmpty()) {
        receiptWhere += QStringLiteral(" AND r.") + scope;
        invoiceWhere += QStringLiteral(" AND ") + scope;
    }
    // Cuts off receipts by payment day and invoices by issue day, so an invoice issued later takes
    // no share of earlier money. An empty invoice_date sorts before any date and stays in.
    if (asAt) {
        receiptWhere += QStringLiteral(" AND r.paid_date <= ?");
        invoiceWhere += QStringLiteral(" AND invoice_date <= ?");
        binds << asAt->toString(Qt::ISODate);
    }
    QHash<qint64, Money> paid;
    QSqlQuery rec = db.exec(QStringLiteral("SELECT r.student_id, SUM(r.amount_cents) AS paid_cents "
                                           "FROM receipts r WHERE ") +
                                receiptWhere + QStringLiteral(" GROUP BY r.student_id"),
                            binds);
    SqlRow receipt(rec);
    while (receipt.next())
        paid.insert(receipt.id("student_id"), receipt.money("paid_cents"));

    QHash<qint64, QList<AllocationInvoice>> byStudent;
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT id, student_id, total_cents, due_date, invoice_date "
                               "FROM invoices WHERE ") +
                    invoiceWhere,
                binds);
    SqlRow invoice(q);
    while (invoice.next())
        byStudent[invoice.id("student_id")].append(
            {invoice.text("id"), invoice.money("total_cents"),
             QDate::fromString(invoice.text("due_date"), Qt::ISODate),
             QDate::fromString(invoice.text("invoice_date"), Qt::ISODate)});

    QHash<qint64, Money> out;
    // Goes by the students who have invoices. Without receipts the paid amount is the default
    // Money; receipts of a student without invoices, or beyond what the invoices take, do not show
    // in the result.
    for (auto it = byStudent.cbegin(); it != byStudent.cend(); ++it) {
        const Allocation a = allocatePayment(it.value(), paid.value(it.key()));
        for (const AllocationShare &share : a.shares)
            out.insert(share.id.toLongLong(), share.applied);
    }
    return out;
}

} // namespace

QHash<qint64, Money> invoicePaidAmounts(Storage &db, SchoolId school,
                                        const std::optional<QDate> &asAt)
{
    return allocate(db, school, {}, {}, asAt);
}

QHash<qint64, Money> invoicePaidAmounts(Storage &db, SchoolId school, const QSet<qint64> &students)
{
    // Returning here also avoids building an empty "IN ()" list. Above 500 students the result
    // covers the whole school, so callers should look up the invoices they want and not take its
    // keys as the students' own.
    if (students.isEmpty())
        return {};
    // Past a few hundred students one pass over the school costs less than a long list of
    // bound values (and stays under the database's limit on them).
    if (students.size() > 500)
        return invoicePaidAmounts(db, school);
    // One mark goes with each bound id: three students give "student_id IN (?,?,?)".
    QVariantList binds;
    QStringList marks;
    for (qint64 id : students) {
        binds << id;
        marks << QStringLiteral("?");
    }
    return allocate(db, school,
                    QStringLiteral("student_id IN (") + marks.join(QLatin1Char(',')) + u')', binds,
                    std::nullopt);
}

QString depositState(Money amount, Money matched, qint64 matchedCount)
{
    // The count decides, not the sum, so matches adding up to zero are still matches. MATCHED
    // needs exact equality: 100.00 against 99.99 is PARTIAL.
    if (matchedCount == 0)
        return QStringLiteral("UNMATCHED");
    return amount == matched ? QStringLiteral("MATCHED") : QStringLiteral("PARTIAL");
}

} // namespace korvane::server
