/*
 * Keeps a school's fee types and their categories, and answers them as JSON. The list and
 * single-record readers share one query for each kind: categoriesWhere and feeTypesWhere take a
 * condition and its binds, and a single record is the first element of the array that comes back.
 * Changing a fee type goes through FeeTypeFields instead, which feeTypeFields reads and
 * changeFeeType writes back whole. An absent default amount or category is NULL in the table, an
 * empty optional in the struct and null in the JSON.
 */
#include "store_fees.h"

#include "core/money.h"

namespace korvane::server {

namespace {

// An id matches at most one row, so the array holds one object or none; an empty array means there
// is no such record in the school.
std::optional<QJsonObject> first(const QJsonArray &a)
{
    if (a.isEmpty())
        return std::nullopt;
    return a.first().toObject();
}

// Serves for the default amount in cents as well as for ids. An empty optional becomes NULL, and a
// value of 0 stays 0.
QVariant nullableId(const std::optional<qint64> &v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::LongLong));
}

} // namespace

QJsonArray FeeStore::categoriesWhere(const QString &where, const QVariantList &binds) const
{
    // The condition is joined on after AND, so it may not be empty, and one containing OR needs
    // its own parentheses. The subquery counts active and inactive fee types alike and gives 0 for
    // a category without any.
    QSqlQuery q = exec(QStringLiteral("SELECT c.id, c.name, c.description, "
                                      "(SELECT COUNT(*) FROM fee_types f WHERE f.category_id = "
                                      "c.id) FROM fee_type_categories c WHERE %school(c) AND ") +
                           where + QStringLiteral(" ORDER BY c.id"),
                       binds);
    QJsonArray out;
    while (q.next())
        out.append(QJsonObject{{QStringLiteral("id"), q.value(0).toLongLong()},
                               {QStringLiteral("name"), q.value(1).toString()},
                               {QStringLiteral("description"), q.value(2).toString()},
                               {QStringLiteral("fee_types_count"), q.value(3).toLongLong()}});
    return out;
}

QJsonArray FeeStore::categories() const
{
    return categoriesWhere(QStringLiteral("1 = 1"), {});
}

std::optional<QJsonObject> FeeStore::category(qint64 id) const
{
    return first(categoriesWhere(QStringLiteral("c.id = ?"), {id}));
}

bool FeeStore::categoryNameTaken(const QString &name, qint64 except) const
{
    // Leaving out `except` lets a category be saved under its own name, or with only the case
    // changed. For a new category, `except` has to be an id that no category has.
    return scalar(QStringLiteral("SELECT id FROM fee_type_categories WHERE %school AND "
                                 "lower(name) = lower(?) AND id <> ?"),
                  {name, except})
        .has_value();
}

qint64 FeeStore::addCategory(const QString &name, const QString &description) const
{
    return insert(QStringLiteral("INSERT INTO fee_type_categories (school_id, name, "
                                 "description) VALUES (%school_id, ?, ?)"),
                  {name, description});
}

void FeeStore::changeCategory(qint64 id, const QString &name, const QString &description) const
{
    // An id that matches no row changes nothing and is not reported, so a caller that must know
    // looks the category up first.
    exec(QStringLiteral("UPDATE fee_type_categories SET name = ?, description = ? "
                        "WHERE id = ? AND %school"),
         {name, description, id});
}

void FeeStore::removeCategory(qint64 id) const
{
    // The fee types are released before the category goes. The other way round, they would for a
    // moment name a category that no longer exists, which a foreign key would refuse.
    exec(
        QStringLiteral("UPDATE fee_types SET category_id = NULL WHERE category_id = ? AND %school"),
        {id});
    exec(QStringLiteral("DELETE FROM fee_type_categories WHERE id = ? AND %school"), {id});
}

QJsonArray FeeStore::feeTypesWhere(const QString &where, const QVariantList &binds) const
{
    // The LEFT JOIN keeps fee types that have no category; an inner join would drop them from the
    // list. Both tables have id and name columns, so a condition passed in has to use the `f`
    // prefix.
    QSqlQuery q = exec(QStringLiteral("SELECT f.id, f.name, f.description, f.default_amount_cents, "
                                      "f.is_active, f.category_id, c.name FROM fee_types f "
                                      "LEFT JOIN fee_type_categories c ON c.id = f.category_id "
                                      "WHERE %school(f) AND ") +
                           where + QStringLiteral(" ORDER BY f.id"),
                       binds);
    QJsonArray out;
    while (q.next()) {
        // A NULL amount is answered as null, not as 0, so "no default" and "free by default" stay
        // apart. Category and category_name are both null for a fee type without a category.
        out.append(QJsonObject{
            {QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("name"), q.value(1).toString()},
            {QStringLiteral("description"), q.value(2).toString()},
            {QStringLiteral("default_amount"),
             q.value(3).isNull() ? QJsonValue()
                                 : Money::fromCents(q.value(3).toLongLong()).toJson()},
            {QStringLiteral("is_active"), q.value(4).toBool()},
            {QStringLiteral("category"),
             q.value(5).isNull() ? QJsonValue() : QJsonValue(q.value(5).toLongLong())},
            {QStringLiteral("category_name"),
             q.value(6).isNull() ? QJsonValue() : QJsonValue(q.value(6).toString())},
        });
    }
    return out;
}

QJsonArray FeeStore::feeTypes(std::optional<bool> active) const
{
    // Three cases: an empty optional lists all, true the active ones and false the inactive ones.
    // Testing `active` alone asks whether a choice was made, not what it was.
    if (!active)
        return feeTypesWhere(QStringLiteral("1 = 1"), {});
    return feeTypesWhere(
        *active ? QStringLiteral("f.is_active = 1") : QStringLiteral("f.is_active = 0"), {});
}

std::optional<QJsonObject> FeeStore::feeType(qint64 id) const
{
    return first(feeTypesWhere(QStringLiteral("f.id = ?"), {id}));
}

std::optional<FeeTypeFields> FeeStore::feeTypeFields(qint64 id) const
{
    QSqlQuery q = exec(QStringLiteral("SELECT name, description, default_amount_cents, "
                                      "is_active, category_id FROM fee_types WHERE id = ? AND "
                                      "%school"),
                       {id});
    if (!q.next())
        return std::nullopt;
    FeeTypeFields f;
    f.name = q.value(0).toString();
    f.description = q.value(1).toString();
    // The optional is left empty for NULL. Without this test toLongLong would give 0, and the next
    // changeFeeType would store a default of 0 cents where there was none.
    if (!q.value(2).isNull())
        f.defaultCents = q.value(2).toLongLong();
    f.active = q.value(3).toBool();
    if (!q.value(4).isNull())
        f.category = q.value(4).toLongLong();
    return f;
}

qint64 FeeStore::addFeeType(const FeeTypeFields &f) const
{
    // `active` is written as 1 or 0, the values that feeTypes compares is_active with.
    return insert(QStringLiteral("INSERT INTO fee_types (school_id, name, description, "
                                 "default_amount_cents, is_active, category_id) "
                                 "VALUES (%school_id, ?, ?, ?, ?, ?)"),
                  {f.name, f.description, nullableId(f.defaultCents), f.active ? 1 : 0,
                   nullableId(f.category)});
}

void FeeStore::changeFeeType(qint64 id, const FeeTypeFields &f) const
{
    // All five columns are replaced, and an optional left empty clears its column. To change one
    // field, start from feeTypeFields and alter that field only.
    exec(QStringLiteral("UPDATE fee_types SET name = ?, description = ?, "
                        "default_amount_cents = ?, is_active = ?, category_id = ? "
                        "WHERE id = ? AND %school"),
         {f.name, f.description, nullableId(f.defaultCents), f.active ? 1 : 0,
          nullableId(f.category), id});
}

} // namespace korvane::server
