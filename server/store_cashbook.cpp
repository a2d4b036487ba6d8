/*
 * Adds, reads, changes, marks deleted and totals a school's cashbook entries, and builds the WHERE
 * text for a filtered list of them. Amounts are stored as whole cents and come back through
 * Money::fromCents; the `kept` object is stored as JSON text. The %school marks in the SQL take no
 * bind, so a bind list matches the ? marks alone, in their order. A removed entry keeps its row
 * with deleted = 1, and balance, entry, change and remove all pass such rows by.
 */
#include "store_cashbook.h"

#include "json_input.h"
#include "ledger.h"
#include "paging.h"
#include "storage.h"

namespace korvane::server {

namespace {

// An empty string is stored as NULL, so an entry without a rate has no value there rather than a
// blank text.
QVariant nullableText(const QString &s)
{
    return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s);
}

// A missing amount becomes NULL, while an amount of zero is still stored as 0.
QVariant nullableCents(const std::optional<Money> &m)
{
    return m ? QVariant(m->cents()) : QVariant(QMetaType(QMetaType::LongLong));
}

} // namespace

Money CashbookStore::balance(const QString &currency) const
{
    // Any type other than INCOME counts as negative: income of 5000 cents and an expense of 1200
    // give 3800. Without entries SUM is NULL and COALESCE turns it into 0, so there is still a
    // value to dereference.
    return Money::fromCents(
        scalar(QStringLiteral("SELECT COALESCE(SUM(CASE WHEN transaction_type = 'INCOME' "
                              "THEN amount_cents ELSE -amount_cents END), 0) "
                              "FROM cashbook_entries WHERE %school AND deleted = 0 "
                              "AND currency = ?"),
               {currency})
            ->toLongLong());
}

qint64 CashbookStore::add(const CashbookFields &f, Money balanceAfter, const QString &clientRef,
                          qint64 takenBy, qint64 sentBy) const
{
    const QString now = nowIsoUtc();
    const qint64 id = insert(
        QStringLiteral(
            "INSERT INTO cashbook_entries (school_id, entry_number, transaction_type, "
            "category, amount_cents, entry_date, payment_method, description, "
            "balance_after_cents, data, ref, created_by, sent_by, created_at, updated_at, "
            "currency, exchange_rate, base_amount_cents) "
            "VALUES (%school_id, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {f.entryNumber, f.type, f.category, f.amount.cents(), f.date, f.paymentMethod,
         f.description, balanceAfter.cents(), encodeJson(f.kept),
         clientRef.isEmpty() ? QVariant(QMetaType(QMetaType::LongLong)) : QVariant(clientRef),
         takenBy, sentBy, now, now, f.currency, nullableText(f.exchangeRate),
         nullableCents(f.baseAmount)});
    // The number is made from the id, which is known only after the insert, hence a second
    // statement. Id 42 gives CB-000042; six digits is the least width, so id 1234567 gives
    // CB-1234567 uncut.
    if (f.entryNumber.isEmpty())
        exec(
            QStringLiteral("UPDATE cashbook_entries SET entry_number = ? WHERE id = ? AND %school"),
            {QStringLiteral("CB-%1").arg(id, 6, 10, QLatin1Char('0')), id});
    return id;
}

std::optional<CashbookFields> CashbookStore::entry(qint64 id) const
{
    QSqlQuery q = exec(QStringLiteral("SELECT transaction_type, category, amount_cents, "
                                      "entry_date, description, payment_method, entry_number, "
                                      "data, currency FROM cashbook_entries WHERE id = ? AND "
                                      "%school AND deleted = 0"),
                       {id});
    if (!q.next())
        return std::nullopt;
    CashbookFields f;
    // The positions follow the SELECT list, not the order of the struct's fields, so a column
    // added in the middle shifts those after it.
    f.type = q.value(0).toString();
    f.category = q.value(1).toString();
    f.amount = Money::fromCents(q.value(2).toLongLong());
    f.date = q.value(3).toString();
    f.description = q.value(4).toString();
    f.paymentMethod = q.value(5).toString();
    f.entryNumber = q.value(6).toString();
    f.kept = decodeObject(q.value(7).toString());
    f.currency = q.value(8).toString();
    return f;
}

bool CashbookStore::change(qint64 id, const CashbookFields &f) const
{
    // Each listed column is overwritten. entry() leaves the rate and base amount empty, so fields
    // taken from it need both set again or they are stored as NULL. balance_after_cents is not
    // listed and keeps what add() wrote.
    return exec(QStringLiteral("UPDATE cashbook_entries SET transaction_type = ?, category = ?, "
                               "amount_cents = ?, entry_date = ?, description = ?, "
                               "payment_method = ?, entry_number = ?, data = ?, updated_at = ?, "
                               "currency = ?, exchange_rate = ?, base_amount_cents = ? "
                               "WHERE id = ? AND %school AND deleted = 0"),
                {f.type, f.category, f.amount.cents(), f.date, f.description, f.paymentMethod,
                 f.entryNumber, encodeJson(f.kept), nowIsoUtc(), f.currency,
                 nullableText(f.exchangeRate), nullableCents(f.baseAmount), id})
               .numRowsAffected() == 1;
}

bool CashbookStore::remove(qint64 id) const
{
    return exec(QStringLiteral("UPDATE cashbook_entries SET deleted = 1, updated_at = ? WHERE "
                               "id = ? AND %school AND deleted = 0"),
                {nowIsoUtc(), id})
               .numRowsAffected() == 1;
}

QJsonArray CashbookStore::expenseCategories() const
{
    QSqlQuery q = exec(QStringLiteral("SELECT id, name, description FROM expense_categories "
                                      "WHERE %school ORDER BY id"));
    QJsonArray out;
    while (q.next())
        out.append(QJsonObject{{QStringLiteral("id"), q.value(0).toLongLong()},
                               {QStringLiteral("name"), q.value(1).toString()},
                               {QStringLiteral("description"), q.value(2).toString()}});
    return out;
}

QString CashbookStore::listCondition(const CashbookFilter &filter, QVariantList &binds)
{
    // A condition that is true for each row lets every later part start with AND, and leaves valid
    // SQL when no filter is set. Each part adds its binds as it adds its ? marks, so the two
    // orders agree.
    QString where = QStringLiteral("1 = 1");
    if (!filter.type.isEmpty()) {
        where += QStringLiteral(" AND c.transaction_type = ?");
        binds << filter.type;
    }
    // The operator becomes part of the SQL text and only the day is bound, so `op` must be one of
    // the two the header names. Two pairs, one of each, give a closed range.
    for (const auto &[op, day] : filter.dates) {
        where += QStringLiteral(" AND c.entry_date %1 ?").arg(op);
        binds << isoDate(day);
    }
    if (!filter.category.isEmpty()) {
        // A category is asked for by its id or its name; entries may hold either.
        where += QStringLiteral(
            " AND (lower(c.category) = lower(?) OR c.category IN "
            "(SELECT CAST(id AS TEXT) FROM expense_categories WHERE school_id = c.school_id "
            "AND lower(name) = lower(?)) "
            "OR c.category IN (SELECT name FROM expense_categories WHERE school_id = c.school_id "
            "AND CAST(id AS TEXT) = ?))");
        // One bind for each of the three ? marks. If category 3 is named Fuel, asking for "fuel"
        // finds entries holding "Fuel" by the first test and "3" by the second; asking for "3"
        // finds "3" by the first and "Fuel" by the third.
        binds << filter.category << filter.category << filter.category;
    }
    if (!filter.paymentMethod.isEmpty()) {
        where += QStringLiteral(" AND lower(c.payment_method) = lower(?)");
        binds << filter.paymentMethod;
    }
    if (!filter.search.isEmpty())
        where += searchCondition(
            filter.search, {QStringLiteral("c.description"), QStringLiteral("c.entry_number")},
            binds);
    return where;
}

} // namespace korvane::server
