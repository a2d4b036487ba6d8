/*
 * Creates a school with its starting expense categories and takes the next value of its counters,
 * in both cases inside a transaction the caller opened.
 */
#include "schools.h"

#include "storage.h"

#include <stdexcept>
#include <utility>

namespace korvane::server {

// Insert, increment and read are one statement, so two writers cannot get the same value: the
// first take gives 1, and a stored 7 becomes and returns 8.
qint64 takeNumber(Storage &db, SchoolId school, const QString &counter)
{
    // A school made before its first number has no row yet: the first take makes it.
    QSqlQuery &q = db.execKept(
        QStringLiteral("INSERT INTO counters (school_id, name, value) VALUES (?, ?, 1) "
                       "ON CONFLICT (school_id, name) DO UPDATE SET value = counters.value + 1 "
                       "RETURNING value"),
        {school.id, counter});
    if (!q.next())
        throw std::runtime_error("the counter gave no number");
    const qint64 value = q.value(0).toLongLong();
    // The statement is kept by Storage for reuse; finishing it ends its read once the value is
    // copied.
    q.finish();
    return value;
}

SchoolId createSchool(Storage &db, const QString &name)
{
    const QString now = nowIsoUtc();
    // The id is asked for straight after the insert, since on PostgreSQL lastInsertId() answers
    // for the latest insert of the connection.
    const SchoolId school{db.lastInsertId(db.exec(
        QStringLiteral("INSERT INTO schools (name, created_at) VALUES (?, ?)"), {name, now}))};
    static const std::pair<const char *, const char *> categories[] = {
        {"Salaries", "Staff salaries and wages"},
        {"Utilities", "Water, electricity, etc."},
        {"Supplies", "Office and school supplies"},
        {"Maintenance", "Building and equipment maintenance"},
        {"Transport", "Transportation costs"},
        {"Other", "Other expenses"},
    };
    for (const auto &[category, description] : categories)
        db.exec(QStringLiteral("INSERT INTO expense_categories (school_id, name, description) "
                               "VALUES (?, ?, ?)"),
                {school.id, QString::fromLatin1(category), QString::fromLatin1(description)});
    return school;
}

} // namespace korvane::server
