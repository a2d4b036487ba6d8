// Reports computed from the ledger in cents: outstanding balances, trial balance, cash flow,
// and the notes and annexures (JSON or CSV).
#include "core/csv_writer.h"
#include "general_ledger.h"
#include "json_input.h"
#include "ledger.h"
#include "paging.h"
#include "routes.h"
#include "storage.h"

#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace korvane::server {

namespace {

// One invoice as it stood at the end day given to invoicesAsAt. What is owed on it is total less
// paid, worked out by the callers.
struct InvoiceRow {
    qint64 id;
    qint64 student;
    Money total;
    // Stays zero for a void invoice, whatever the allocation says.
    Money paid;
    QString status; // as answered (overdue derived)
    QDate issued;
};

// Invoices issued in [from, to] with payments up to `to` allocated by the one rule.
QList<InvoiceRow> invoicesAsAt(Storage &db, SchoolId school, const std::optional<QDate> &from,
                               const QDate &to)
{
    // Allocated amounts by invoice id, counting payments up to `to`. An invoice without an entry
    // reads as zero paid, which is the default that QHash::value returns.
    const QHash<qint64, Money> paid = invoicePaidAmounts(db, school, to);
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT id, student_id, total_cents, status, invoice_date, due_date "
                               "FROM invoices WHERE school_id = ? AND invoice_date <= ? "
                               "ORDER BY student_id, invoice_date, id"),
                {school.id, isoDate(to)});
    QList<InvoiceRow> out;
    while (q.next()) {
        InvoiceRow row{q.value(0).toLongLong(),
                       q.value(1).toLongLong(),
                       Money::fromCents(q.value(2).toLongLong()),
                       Money(),
                       q.value(3).toString(),
                       QDate::fromString(q.value(4).toString(), Qt::ISODate)};
        // Must come before the status is replaced below, since it tests the stored word. A void
        // invoice takes no payment into the sums that callers build from these rows.
        if (row.status != QLatin1String("VOID"))
            row.paid = paid.value(row.id);
        // The due date, total and paid amount go in with the stored status, so callers should
        // compare against the answered words and not against what the table holds.
        row.status = invoiceStatusAsAnswered(
            row.status, QDate::fromString(q.value(5).toString(), Qt::ISODate), row.total, row.paid);
        // The start day is applied to the finished rows and is inclusive. Without one, every
        // invoice issued up to `to` is returned, as the trial balance needs.
        if (!from || row.issued >= *from)
            out.append(row);
    }
    return out;
}

// An empty `from` means since the beginning, and `to` is always filled in by period(). Queries
// read an empty start as 1 January 1900, while the answers show it as null.
struct Period {
    std::optional<QDate> from;
    QDate to;
};

// Reads the period from either pair of names. date_from and date_to win, and start_date and
// end_date are looked at only when the first name gives no date, each end on its own, so the two
// pairs can be mixed.
Period period(Storage &db, const HttpRequest &req)
{
    Period p;
    p.from = queryDate(req, QStringLiteral("date_from"));
    if (!p.from)
        p.from = queryDate(req, QStringLiteral("start_date"));
    auto to = queryDate(req, QStringLiteral("date_to"));
    if (!to)
        to = queryDate(req, QStringLiteral("end_date"));
    // An open end is the school's own today.
    p.to = to.value_or(schoolToday(db, req.user.school));
    // A period of one day is allowed, as only a later start is refused. Because `to` is filled in
    // first, a start in the future without an end is refused too.
    if (p.from && *p.from > p.to)
        badRequest(QStringLiteral("date_from: The period starts after it ends."));
    return p;
}

// Builds one line of the trial balance with its amount in exactly one column, the other being
// zero. debitNature says on which side a positive balance belongs. A bank balance of -50 gives
// debit 0 and credit 50; fees in advance of -20 give debit 20 and credit 0.
QJsonObject account(const QString &name, Money balance, bool debitNature)
{
    // A balance on the wrong side (an overdrawn bank) shows in the other column.
    const bool debit = debitNature ? !balance.isNegative() : balance.isNegative();
    const Money abs = balance.isNegative() ? -balance : balance;
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("debit"), (debit ? abs : Money()).toJson()},
                       {QStringLiteral("credit"), (debit ? Money() : abs).toJson()}};
}

// Builds the position at the end of one day from two sources: cashPosition for money received and
// spent, and the invoices up to that day for what was charged. A start day plays no part here.
// annexures reads its totals back out of this object by key, so renaming a key changes that report
// as well.
QJsonObject trialBalance(Storage &db, SchoolId school, const QDate &asAt)
{
    const CashPosition cp = cashPosition(db, school, asAt);
    const QList<InvoiceRow> invoices = invoicesAsAt(db, school, std::nullopt, asAt);
    Money receivables, pending, overdue, invoiced, allocated, ledgerReceivable;
    qint64 count = 0;
    QSet<qint64> students;
    for (const InvoiceRow &i : invoices) {
        if (i.status == QLatin1String("VOID"))
            continue;
        // These three sums take in paid invoices too, so that invoiced = allocated +
        // ledgerReceivable holds to the cent. The balance of the accounts below rests on that.
        invoiced += i.total;
        allocated += i.paid;
        ledgerReceivable += i.total - i.paid;
        // From here on only open invoices count. A difference left on an invoice that is answered
        // as PAID stays in ledgerReceivable but not in receivables, so the two figures need not be
        // equal.
        if (i.status == QLatin1String("PAID"))
            continue;
        const Money owed = i.total - i.paid;
        receivables += owed;
        ++count;
        // A set, so a student with three open invoices adds three to the count but one to the
        // students.
        students.insert(i.student);
        // Every open invoice goes to one of the two sums, so pending + overdue equals receivables.
        // A partly paid one that is not overdue counts as pending.
        if (i.status == QLatin1String("OVERDUE"))
            overdue += owed;
        else
            pending += owed;
    }
    // Money received that no invoice has taken up. With invoices of 300, of which 200 allocated,
    // receipts of 250, expenses of 40 and other income of 10, the advance is 50 and the receivable
    // 100. Cash and bank of 220 then give debits of 220 + 100 + 40 = 360 and credits of 300 + 50 +
    // 10 = 360.
    const Money advance = cp.receipts - allocated;
    QJsonArray accounts{
        account(QStringLiteral("Cash on hand"), cp.cash, true),
        account(QStringLiteral("Bank"), cp.bank, true),
        account(QStringLiteral("Accounts receivable (fees)"), ledgerReceivable, true),
        account(QStringLiteral("Expenses"), cp.expenses, true),
        account(QStringLiteral("Fee income (invoiced)"), invoiced, false),
        account(QStringLiteral("Fees received in advance"), advance, false),
        account(QStringLiteral("Other income"), cp.otherIncome, false),
    };
    // Added up from the finished lines, so the totals match the columns shown. An amount moved to
    // the other column by account() raises that side by as much as it would have lowered its own,
    // so the difference between the sides is unchanged.
    Money debits, credits;
    for (const QJsonValue &a : accounts) {
        debits += Money::fromJson(a.toObject().value(QStringLiteral("debit")));
        credits += Money::fromJson(a.toObject().value(QStringLiteral("credit")));
    }
    return QJsonObject{
        {QStringLiteral("as_at_date"), isoDate(asAt)},
        {QStringLiteral("cash_total"), cp.cash.toJson()},
        {QStringLiteral("bank_total"), cp.bank.toJson()},
        {QStringLiteral("receivables"), receivables.toJson()},
        {QStringLiteral("receivables_count"), count},
        {QStringLiteral("receivables_students"), students.size()},
        {QStringLiteral("receivables_pending"), pending.toJson()},
        {QStringLiteral("receivables_overdue"), overdue.toJson()},
        {QStringLiteral("receipts_total"), cp.receipts.toJson()},
        {QStringLiteral("cashbook_expense_total"), cp.expenses.toJson()},
        {QStringLiteral("other_income_total"), cp.otherIncome.toJson()},
        {QStringLiteral("accounts"), accounts},
        {QStringLiteral("total_debits"), debits.toJson()},
        {QStringLiteral("total_credits"), credits.toJson()},
        {QStringLiteral("balanced"), debits == credits},
    };
}

// Sums of one period, all held as positive amounts: expenses are subtracted by the caller and not
// stored negative.
struct PeriodFlows {
    Money receipts, income, expenses;
};

// Sums what moved within the period, both ends included. Fee receipts come from the receipts table
// and count only when live; other income and expenses come from cashbook entries that are not
// deleted.
PeriodFlows flows(Storage &db, SchoolId school, const Period &p)
{
    PeriodFlows f;
    const QDate from = p.from.value_or(QDate(1900, 1, 1));
    // SUM over no rows is NULL, which COALESCE turns into 0. An aggregate without GROUP BY returns
    // one row in any case, so the result can be dereferenced directly.
    f.receipts = Money::fromCents(
        db.scalar(QStringLiteral("SELECT COALESCE(SUM(r.amount_cents),0) FROM receipts r WHERE "
                                 "r.school_id = ? AND r.paid_date BETWEEN ? AND ? AND ") +
                      liveReceiptCondition(),
                  {school.id, isoDate(from), isoDate(p.to)})
            ->toLongLong());
    QSqlQuery c =
        db.exec(QStringLiteral("SELECT transaction_type, SUM(amount_cents) FROM cashbook_entries "
                               "WHERE school_id = ? AND deleted = 0 AND entry_date BETWEEN ? AND ? "
                               "GROUP BY transaction_type"),
                {school.id, isoDate(from), isoDate(p.to)});
    // Whatever is not INCOME counts as an expense, the same split as in annexures. The amounts are
    // added and not assigned, since more than one type may land in expenses. A type without
    // entries leaves its sum at zero.
    while (c.next())
        (c.value(0).toString() == QLatin1String("INCOME") ? f.income : f.expenses) +=
            Money::fromCents(c.value(1).toLongLong());
    return f;
}

// Sets the flows of the period beside the cash and bank position before and after it. The opening
// and closing balances are read through cashPosition and not worked out from the net flow, so they
// are a separate reading of the same money.
QJsonObject cashFlow(Storage &db, SchoolId school, const Period &p)
{
    const PeriodFlows f = flows(db, school, p);
    const Money inflows = f.receipts + f.income;
    const Money net = inflows - f.expenses;
    // The position at the close of the day before the period: for a start on 1 March that is the
    // last day of February. Without a start it is the day before the 1 January 1900 used by
    // flows(), so that no day falls into both the opening balance and the flows.
    const QDate openingDay = p.from ? p.from->addDays(-1) : QDate(1899, 12, 31);
    const CashPosition opening = cashPosition(db, school, openingDay);
    const CashPosition closing = cashPosition(db, school, p.to);
    // All movements are reported as operating, so net_operating and net_cash_change are the same
    // figure and the other two groups stay empty. Expenses are positive under outflows but
    // negative under "Expenses paid", where the three lines add up to the net.
    return QJsonObject{
        {QStringLiteral("period_start"), p.from ? QJsonValue(isoDate(*p.from)) : QJsonValue()},
        {QStringLiteral("period_end"), isoDate(p.to)},
        {QStringLiteral("receipts_total"), f.receipts.toJson()},
        {QStringLiteral("other_income_total"), f.income.toJson()},
        {QStringLiteral("cashbook_expense_total"), f.expenses.toJson()},
        {QStringLiteral("inflows"), inflows.toJson()},
        {QStringLiteral("outflows"), f.expenses.toJson()},
        {QStringLiteral("net_cash_flow"), net.toJson()},
        {QStringLiteral("operating"),
         QJsonObject{{QStringLiteral("Fee receipts"), f.receipts.toJson()},
                     {QStringLiteral("Other income"), f.income.toJson()},
                     {QStringLiteral("Expenses paid"), (-f.expenses).toJson()}}},
        {QStringLiteral("investing"), QJsonObject()},
        {QStringLiteral("financing"), QJsonObject()},
        {QStringLiteral("net_operating"), net.toJson()},
        {QStringLiteral("net_investing"), 0},
        {QStringLiteral("net_financing"), 0},
        {QStringLiteral("net_cash_change"), net.toJson()},
        {QStringLiteral("opening_balance"), (opening.cash + opening.bank).toJson()},
        {QStringLiteral("closing_balance"), (closing.cash + closing.bank).toJson()},
    };
}

// Insertion-ordered map of line name -> money, written as a JSON object.
struct Lines {
    // Holds each key of `sums` once, in the order of its first add; the two must change together.
    QStringList order;
    QHash<QString, Money> sums;
    // Adds to the line of that name, opening it at zero the first time. The test has to come
    // before sums[key], because operator[] creates the entry and the key would then no longer look
    // new.
    void add(const QString &key, Money m)
    {
        if (!sums.contains(key))
            order.append(key);
        sums[key] += m;
    }
    QJsonObject json() const
    {
        QJsonObject o;
        for (const QString &k : order)
            o.insert(k, sums.value(k).toJson());
        return o;
    }
    // Sums in the hash's arbitrary order, which makes no difference to exact amounts. Without
    // lines it is zero.
    Money total() const
    {
        Money t;
        for (const Money &m : sums)
            t += m;
        return t;
    }
};

// Gathers the notes from receipts, cashbook and invoices of the period, then adds assets and
// equity from the trial balance at its end. Revenue here is money received in the period, not what
// was invoiced in it. The CSV writer reads the notes and the revenue by their keys.
QJsonObject annexures(Storage &db, SchoolId school, const Period &p)
{
    const QDate from = p.from.value_or(QDate(1900, 1, 1));
    // Note 1: receipts per payment label; revenue per fee type.
    QStringList labels;
    // Numbers of receipts, not amounts: the first note says how many payments came in under each
    // label.
    QHash<QString, qint64> counts;
    Lines revenue;
    // The LEFT JOIN keeps receipts that have no bank, such as cash; an inner join would drop them
    // from both the counts and the revenue.
    QSqlQuery r = db.exec(
        QStringLiteral("SELECT r.payment_method, b.name, r.amount_cents, r.breakdown, "
                       "r.receipt_type FROM receipts r LEFT JOIN banks b ON b.id = r.bank_id "
                       "WHERE r.school_id = ? AND r.paid_date BETWEEN ? AND ? AND ") +
            liveReceiptCondition() + QStringLiteral(" ORDER BY r.number"),
        {school.id, isoDate(from), isoDate(p.to)});
    while (r.next()) {
        const QString method = r.value(0).toString();
        // Stays "Cash" for a method that none of the branches names. Bank transfers are split by
        // bank name, and one without a name is counted as "Bank Transfer (Bank)".
        QString label = QStringLiteral("Cash");
        if (method == QLatin1String("bank_transfer"))
            label = QStringLiteral("Bank Transfer (%1)")
                        .arg(r.value(1).toString().trimmed().isEmpty()
                                 ? QStringLiteral("Bank")
                                 : r.value(1).toString().trimmed());
        else if (method == QLatin1String("ecocash"))
            label = QStringLiteral("EcoCash");
        else if (method == QLatin1String("cheque"))
            label = QStringLiteral("Cheque");
        if (!counts.contains(label))
            labels.append(label);
        counts[label]++;
        // One receipt can pay several fees, so its amount is spread over fee codes. The receipt
        // type is passed before the breakdown, the reverse of their order in the SELECT.
        for (const auto &[code, amount] :
             feeCodeAmounts(r.value(2).toLongLong(), r.value(4).toString(), r.value(3).toString()))
            revenue.add(code, amount);
    }
    QJsonObject note1;
    for (const QString &l : labels)
        note1.insert(l, counts.value(l));
    // Income entered in the cashbook is revenue too.
    if (const Money other = Money::fromCents(
            db.scalar(QStringLiteral("SELECT COALESCE(SUM(amount_cents), 0) FROM "
                                     "cashbook_entries WHERE school_id = ? AND deleted = 0 AND "
                                     "transaction_type = 'INCOME' AND entry_date BETWEEN ? AND ?"),
                      {school.id, isoDate(from), isoDate(p.to)})
                ->toLongLong());
        !other.isZero())
        revenue.add(QStringLiteral("OTHER_INCOME"), other);

    // Note 2: expenses per category name.
    Lines expenses;
    const QJsonArray entries = cashbookJson(
        db, school,
        QStringLiteral("c.transaction_type <> 'INCOME' AND c.entry_date BETWEEN ? AND ?"),
        {isoDate(from), isoDate(p.to)});
    for (const QJsonValue &v : entries) {
        const QJsonObject e = v.toObject();
        QString cat = e.value(QStringLiteral("category_name")).toString();
        // Entries without a category share one line, which is also the line of a category that
        // bears this very name.
        if (cat.isEmpty())
            cat = QStringLiteral("General Expenses");
        expenses.add(cat, Money::fromJson(e.value(QStringLiteral("amount"))));
    }

    // Notes 3 and 4: receivables aging and invoice counts of invoices issued in the period.
    Money current, d30, d60, d90;
    qint64 total = 0, paid = 0, pending = 0, overdue = 0;
    const QDate today = schoolToday(db, school);
    for (const InvoiceRow &i : invoicesAsAt(db, school, p.from, p.to)) {
        // Counts void invoices too, which none of the three other counters takes, so total can be
        // larger than paid + pending + overdue.
        ++total;
        if (i.status == QLatin1String("PAID"))
            ++paid;
        else if (i.status == QLatin1String("PENDING") || i.status == QLatin1String("PARTIAL"))
            ++pending;
        else if (i.status == QLatin1String("OVERDUE"))
            ++overdue;
        if (i.status == QLatin1String("PAID") || i.status == QLatin1String("VOID"))
            continue;
        // Age runs from the day of issue, not the due day, to the school's today. Up to 30 days is
        // current, 31 to 60 goes to 30_days, 61 to 90 to 60_days, and 91 or more to 90_days_plus;
        // an invoice of 45 days is thus found under 30_days.
        const qint64 age = i.issued.daysTo(today);
        const Money owed = i.total - i.paid;
        (age <= 30 ? current : age <= 60 ? d30 : age <= 90 ? d60 : d90) += owed;
    }

    // Covers everything up to the end of the period, not only the period itself. The receivable
    // taken from it includes invoices issued before the start, so it can be larger than the sum of
    // the aging note.
    const QJsonObject tb = trialBalance(db, school, p.to);
    const Money cash = Money::fromJson(tb.value(QStringLiteral("cash_total")));
    const Money bank = Money::fromJson(tb.value(QStringLiteral("bank_total")));
    const Money receivable = Money::fromJson(tb.value(QStringLiteral("receivables")));
    // Receipts and other income less expenses, all since the beginning, unlike net_surplus, which
    // covers the period alone. The receivable is added to both assets and equity, so the two
    // totals agree when cash and bank together equal this amount: 250 + 10 - 40 = 220, for
    // example.
    const Money retained = Money::fromJson(tb.value(QStringLiteral("receipts_total"))) +
                           Money::fromJson(tb.value(QStringLiteral("other_income_total"))) -
                           Money::fromJson(tb.value(QStringLiteral("cashbook_expense_total")));
    return QJsonObject{
        {QStringLiteral("period_start"), p.from ? QJsonValue(isoDate(*p.from)) : QJsonValue()},
        {QStringLiteral("period_end"), isoDate(p.to)},
        {QStringLiteral("as_at_date"), isoDate(p.to)},
        {QStringLiteral("note_1_revenue"), note1},
        {QStringLiteral("note_2_expenses"), expenses.json()},
        {QStringLiteral("note_3_ar_aging"),
         QJsonObject{{QStringLiteral("current"), current.toJson()},
                     {QStringLiteral("30_days"), d30.toJson()},
                     {QStringLiteral("60_days"), d60.toJson()},
                     {QStringLiteral("90_days_plus"), d90.toJson()}}},
        {QStringLiteral("note_4_invoices"), QJsonObject{{QStringLiteral("total"), total},
                                                        {QStringLiteral("paid"), paid},
                                                        {QStringLiteral("pending"), pending},
                                                        {QStringLiteral("overdue"), overdue}}},
        {QStringLiteral("revenue"), revenue.json()},
        {QStringLiteral("total_revenue"), revenue.total().toJson()},
        {QStringLiteral("expenses"), expenses.json()},
        {QStringLiteral("total_expenses"), expenses.total().toJson()},
        {QStringLiteral("net_surplus"), (revenue.total() - expenses.total()).toJson()},
        {QStringLiteral("assets"),
         QJsonObject{{QStringLiteral("Cash on hand"), cash.toJson()},
                     {QStringLiteral("Bank balance"), bank.toJson()},
                     {QStringLiteral("Accounts receivable"), receivable.toJson()}}},
        {QStringLiteral("total_assets"), (cash + bank + receivable).toJson()},
        {QStringLiteral("liabilities"), QJsonObject{{QStringLiteral("Accounts payable"), 0},
                                                    {QStringLiteral("Accrued expenses"), 0}}},
        {QStringLiteral("total_liabilities"), 0},
        {QStringLiteral("equity"),
         QJsonObject{{QStringLiteral("Retained earnings"), retained.toJson()},
                     {QStringLiteral("Receivables not yet collected"), receivable.toJson()}}},
        {QStringLiteral("total_equity"), (retained + receivable).toJson()},
    };
}

// Turns a value of the notes into text for a CSV cell. Counts and amounts are both JSON numbers
// and cannot be told apart here, so the form depends on the value alone.
QString valueText(const QJsonValue &v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // A whole number is written without decimals, be it a count of 12 or an amount of 12.00;
        // one with a fraction, such as 12.5, goes through Money. The bound of 1e15 keeps to sizes
        // at which a double still holds every whole number exactly.
        if (d == double(qint64(d)) && std::abs(d) < 1e15)
            return QString::number(qint64(d));
        return Money::fromJson(v).toPlainText();
    }
    return v.toVariant().toString();
}

// Flattens five sections of the annexures into rows of three columns. It expects the object built
// by annexures(): a key that is absent reads as an empty object and gives no rows, without an
// error.
QByteArray annexuresCsv(const QJsonObject &a)
{
    QStringList lines{QStringLiteral("Section,Item,Value")};
    // A list and not a map, so that the sections come out in this order. The keys must match those
    // in annexures, while the titles are only shown.
    const QList<std::pair<QString, QString>> sections = {
        {QStringLiteral("note_1_revenue"), QStringLiteral("Receipts by payment method")},
        {QStringLiteral("note_2_expenses"), QStringLiteral("Expenses by category")},
        {QStringLiteral("note_3_ar_aging"), QStringLiteral("Receivables aging")},
        {QStringLiteral("note_4_invoices"), QStringLiteral("Invoices")},
        {QStringLiteral("revenue"), QStringLiteral("Revenue by fee type")},
    };
    for (const auto &[key, title] : sections) {
        const QJsonObject o = a.value(key).toObject();
        // Titles and names pass through csvCell because category and bank names are free text and
        // may contain a comma or a quote.
        for (auto it = o.constBegin(); it != o.constEnd(); ++it)
            lines << csvCell(title) + QLatin1Char(',') + csvCell(it.key()) + QLatin1Char(',') +
                         csvCell(valueText(it.value()));
    }
    // Rows end in CR LF, the usual line end of CSV, and the last row gets one too.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

} // namespace

void registerReportRoutes(Router &router, ServerContext &ctx)
{
    router.add(
        QStringLiteral("GET"), QStringLiteral("/api/reports/outstanding-balances/"), AnyRole,
        [&ctx](HttpRequest &req) {
            // Gives the search text something to attach its AND to when no grade is asked for.
            QString where = QStringLiteral("1 = 1");
            QVariantList binds;
            // Replaces the opening condition instead of adding to it, which works only while the
            // grade is the first filter. Its value is likewise the first in binds.
            if (const QString g = req.queryValue(QStringLiteral("grade")); !g.isEmpty()) {
                where = QStringLiteral("s.grade = ?");
                binds << g;
            }
            if (const QString t = req.queryValue(QStringLiteral("search")).trimmed();
                !t.isEmpty()) {
                where += searchCondition(t,
                                         {QStringLiteral("s.surname"), QStringLiteral("s.name"),
                                          QStringLiteral("s.admission_number")},
                                         binds);
            }
            const auto page = pageRequest(req);
            QList<QJsonObject> rows;
            // The balance is a computed field of the student's JSON, so all students that fit the
            // filters are read, and the sorting and paging happen in memory afterwards.
            for (const QJsonValue &v : studentsJson(ctx.db, req.user.school, where, binds)) {
                const QJsonObject s = v.toObject();
                const Money owed = Money::fromJson(s.value(QStringLiteral("outstanding_balance")));
                // Students who owe nothing, or whose account is in credit, are left out.
                if (owed <= Money())
                    continue;
                const QString name = s.value(QStringLiteral("surname")).toString() +
                                     QLatin1Char(' ') + s.value(QStringLiteral("name")).toString();
                // Some values stand under two keys: id and student_id, name and student_name,
                // outstanding_balance and amount. A change to one of a pair belongs in both.
                rows.append(QJsonObject{
                    {QStringLiteral("id"), s.value(QStringLiteral("id"))},
                    {QStringLiteral("student_id"), s.value(QStringLiteral("id"))},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("student_name"), name},
                    {QStringLiteral("surname"), s.value(QStringLiteral("surname"))},
                    {QStringLiteral("first_name"), s.value(QStringLiteral("name"))},
                    {QStringLiteral("grade"), s.value(QStringLiteral("grade"))},
                    {QStringLiteral("class"), s.value(QStringLiteral("class_name"))},
                    {QStringLiteral("admission_number"),
                     s.value(QStringLiteral("admission_number"))},
                    {QStringLiteral("total_invoiced"), s.value(QStringLiteral("total_invoiced"))},
                    {QStringLiteral("total_paid"), s.value(QStringLiteral("total_paid"))},
                    {QStringLiteral("outstanding_balance"), owed.toJson()},
                    {QStringLiteral("amount"), owed.toJson()},
                });
            }
            // Whole cents, so that equal balances compare as equal and the cursor carries an exact
            // number.
            const auto owedOf = [](const QJsonObject &o) {
                return Money::fromJson(o.value(QStringLiteral("outstanding_balance"))).cents();
            };
            const auto idOf = [](const QJsonObject &o) {
                return o.value(QStringLiteral("id")).toInteger();
            };
            // Paged, ties go by id so that every row has one place; whole, by name as before.
            std::stable_sort(rows.begin(), rows.end(),
                             [&](const QJsonObject &a, const QJsonObject &b) {
                                 // The largest debt comes first. Without paging, two equal
                                 // balances compare as neither before the other, and the stable
                                 // sort then leaves them in the order studentsJson gave.
                                 if (owedOf(a) != owedOf(b))
                                     return owedOf(a) > owedOf(b);
                                 return page && idOf(a) < idOf(b);
                             });
            QJsonArray out;
            qint64 afterOwed = 0, afterId = 0;
            if (page && !page->after.isEmpty()) {
                // The cursor must be exactly two numbers, the cents owed and the student id of the
                // last row shown.
                if (page->after.size() != 2 || !page->after.at(0).isDouble() ||
                    !page->after.at(1).isDouble())
                    badRequest(QStringLiteral("cursor: Not a cursor of this list; ask for the "
                                              "first page again."));
                afterOwed = page->after.at(0).toInteger();
                afterId = page->after.at(1).toInteger();
            }
            for (const QJsonObject &o : rows) {
                // Skips what earlier pages covered: larger debts, and equal ones up to the
                // cursor's id. After a cursor of 5000 cents and id 12, a row of 5000 with id 15 is
                // kept, as is one of 4000 with id 3. Since it compares values and does not look
                // for the row itself, it still works when that student has paid in the meantime.
                if (page && !page->after.isEmpty() &&
                    (owedOf(o) > afterOwed || (owedOf(o) == afterOwed && idOf(o) <= afterId)))
                    continue;
                out.append(o);
                // Stops one row past the limit: with a limit of 50, 51 rows are handed to
                // pageAnswer along with the limit, so that the extra row can show that more
                // follow.
                if (page && out.size() > page->limit)
                    break;
            }
            if (!page)
                return HttpResponse::json(out);
            return HttpResponse::json(pageAnswer(out, page->limit, [&](const QJsonObject &o) {
                // Must give the same two values, in the same order, as the cursor check above
                // reads them.
                return QJsonArray{owedOf(o), idOf(o)};
            }));
        });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/reports/trial-balance/"), ManagerRoles,
               [&ctx](HttpRequest &req) {
                   // Only the end of the period affects the figures. The start is checked and
                   // returned as period_start, but the balances run from the beginning.
                   const Period p = period(ctx.db, req);
                   QJsonObject tb = trialBalance(ctx.db, req.user.school, p.to);
                   tb.insert(QStringLiteral("period_start"),
                             p.from ? QJsonValue(isoDate(*p.from)) : QJsonValue());
                   return HttpResponse::json(tb);
               });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/reports/cash-flow/"), ManagerRoles,
               [&ctx](HttpRequest &req) {
                   return HttpResponse::json(
                       cashFlow(ctx.db, req.user.school, period(ctx.db, req)));
               });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/reports/annexures/"), ManagerRoles,
               [&ctx](HttpRequest &req) {
                   // Case does not matter, and an empty format means JSON.
                   const QString format = req.queryValue(QStringLiteral("format")).toLower();
                   const QJsonObject a = annexures(ctx.db, req.user.school, period(ctx.db, req));
                   if (format == QLatin1String("csv")) {
                       // Built by hand because the body is CSV bytes. The attachment header makes
                       // a browser save it under the given name instead of showing it.
                       HttpResponse r;
                       r.contentType = "text/csv; charset=utf-8";
                       r.body = annexuresCsv(a);
                       r.headers.append(
                           qMakePair(QByteArray("Content-Disposition"),
                                     QByteArray("attachment; filename=\"annexures.csv\"")));
                       return r;
                   }
                   if (!format.isEmpty() && format != QLatin1String("json"))
                       badRequest(QStringLiteral("format: Choose json or csv."));
                   return HttpResponse::json(a);
               });
}

} // namespace korvane::server
