/*
 * Finds, adds and changes the students of a school, tallies their receipts and builds the
 * conditions for paging through the register. Surname, name, grade and admission number have
 * columns of their own, and the rest of a record is kept as JSON text in `data`. The by... lookups
 * return an id or nothing, so a caller can look for an existing student before calling add.
 * listCondition and afterCondition append to the same bind list, so their texts must stand in the
 * query in the order they were called.
 */
#include "store_students.h"

#include "ledger.h"
#include "paging.h"
#include "storage.h"

namespace korvane::server {

namespace {

// Keeps "no row found" apart from an id, where a plain conversion would turn it into 0.
std::optional<qint64> idOf(const std::optional<QVariant> &v)
{
    if (!v)
        return std::nullopt;
    return v->toLongLong();
}

} // namespace

std::optional<qint64> StudentStore::byClientRef(const QString &ref) const
{
    return idOf(
        scalar(QStringLiteral("SELECT id FROM students WHERE client_ref = ? AND %school"), {ref}));
}

std::optional<qint64> StudentStore::byAdmission(const QString &number, qint64 except) const
{
    // The number is compared as written, unlike the names in byNames. The default `except` of 0 is
    // for a student not yet stored; when changing one, pass its id so that its own number does not
    // count as taken.
    return idOf(scalar(QStringLiteral("SELECT id FROM students WHERE %school AND "
                                      "admission_number = ? AND id <> ?"),
                       {number, except}));
}

std::optional<qint64> StudentStore::byNames(const QString &surname, const QString &name,
                                            const QString &grade) const
{
    return idOf(scalar(QStringLiteral("SELECT id FROM students WHERE %school AND "
                                      "lower(surname) = lower(?) AND lower(name) = lower(?) AND "
                                      "lower(grade) = lower(?)"),
                       {surname, name, grade}));
}

qint64 StudentStore::add(const StudentFields &in, const QString &clientRef) const
{
    const QString now = nowIsoUtc();
    // Whether a number was given is decided by hasAdmission, not by the text being empty. Without
    // one the column starts as NULL and is filled below, once the id is known.
    const qint64 id = insert(
        QStringLiteral("INSERT INTO students (school_id, surname, name, grade, admission_number, "
                       "data, client_ref, created_at, updated_at) "
                       "VALUES (%school_id, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {in.surname, in.name, in.grade,
         in.hasAdmission ? QVariant(in.admissionNumber) : QVariant(QMetaType(QMetaType::LongLong)),
         encodeJson(in.data),
         clientRef.isEmpty() ? QVariant(QMetaType(QMetaType::LongLong)) : QVariant(clientRef), now,
         now});
    if (!in.hasAdmission) {
        // A number typed for another student may already hold this one's default.
        QString number = QStringLiteral("ADM%1").arg(id, 5, 10, QLatin1Char('0'));
        // Tries suffixes until a number is free in the school: id 42 gives ADM00042, then
        // ADM00042-2, then ADM00042-3. The new row still holds NULL here, so it cannot clash with
        // itself.
        for (int n = 2; scalar(QStringLiteral("SELECT 1 FROM students WHERE %school AND "
                                              "admission_number = ?"),
                               {number});
             ++n)
            number = QStringLiteral("ADM%1-%2").arg(id, 5, 10, QLatin1Char('0')).arg(n);
        exec(QStringLiteral("UPDATE students SET admission_number = ? WHERE id = ? AND %school"),
             {number, id});
    }
    return id;
}

void StudentStore::change(qint64 id, const StudentFields &in) const
{
    // Without a number in the input the stored one stays as it is, rather than being cleared or
    // made anew.
    if (in.hasAdmission)
        exec(QStringLiteral("UPDATE students SET admission_number = ? WHERE id = ? AND %school"),
             {in.admissionNumber, id});
    exec(QStringLiteral("UPDATE students SET surname = ?, name = ?, grade = ?, data = ?, "
                        "updated_at = ? WHERE id = ? AND %school"),
         {in.surname, in.name, in.grade, encodeJson(in.data), nowIsoUtc(), id});
}

std::optional<QJsonObject> StudentStore::stored(qint64 id) const
{
    QSqlQuery q = exec(QStringLiteral("SELECT surname, name, grade, data FROM students "
                                      "WHERE id = ? AND %school"),
                       {id});
    if (!q.next())
        return std::nullopt;
    QJsonObject o = decodeObject(q.value(3).toString());
    // The columns go in after the JSON is decoded, because insert replaces a key already there: if
    // `data` also holds a surname, the column's value wins.
    o.insert(QStringLiteral("surname"), q.value(0).toString());
    o.insert(QStringLiteral("name"), q.value(1).toString());
    o.insert(QStringLiteral("grade"), q.value(2).toString());
    return o;
}

ReceiptTally StudentStore::receipts(qint64 student) const
{
    QSqlQuery q =
        exec(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(r.amount_cents),0), MAX(r.paid_date) "
                            "FROM receipts r WHERE r.student_id = ? AND %school(r) AND ") +
                 liveReceiptCondition(),
             {student});
    // An aggregate without GROUP BY gives one row even when no receipt matches, so the result is
    // not tested. The count and total are then 0, but MAX is NULL, which leaves lastPaid empty.
    q.next();
    ReceiptTally t{q.value(0).toLongLong(), Money::fromCents(q.value(1).toLongLong()), {}};
    if (!q.value(2).isNull())
        t.lastPaid = q.value(2).toString();
    return t;
}

QString StudentStore::listCondition(const QString &grade, const QString &search,
                                    QVariantList &binds)
{
    QString where = QStringLiteral("1 = 1");
    // The grade must match exactly, case included, while byNames ignores case.
    if (!grade.isEmpty()) {
        where += QStringLiteral(" AND s.grade = ?");
        binds << grade;
    }
    if (!search.isEmpty()) {
        // Case-blind on both back ends; the text sought is matched as typed, wildcards too.
        where += searchCondition(search,
                                 {QStringLiteral("s.surname"), QStringLiteral("s.name"),
                                  QStringLiteral("s.admission_number")},
                                 binds);
    }
    return where;
}

QString StudentStore::afterCondition(const QString &surname, const QString &name, qint64 id,
                                     QVariantList &binds)
{
    // Surname and name are each bound twice, once for "greater" and once for "equal". After
    // surname B, name K, id 7 come B K 9 (same names, higher id), B M 2 (later name) and C A 1
    // (later surname). The query must order by lower(surname), lower(name) and id, or pages would
    // skip or repeat students.
    binds << surname << surname << name << name << id;
    return QStringLiteral(
        " AND (lower(s.surname) > lower(?) OR (lower(s.surname) = lower(?) AND "
        "(lower(s.name) > lower(?) OR (lower(s.name) = lower(?) AND s.id > ?))))");
}

} // namespace korvane::server
