/*
 * Rewrites the school marks of a statement into plain placeholders and lines up the values to
 * match, then hands both to Storage. Each way of running a statement goes through bound() first,
 * so the school comes from the store and not from the caller's values.
 */
#include "school_store.h"

#include "storage.h"

#include <QRegularExpression>

namespace korvane::server {

SchoolStore::Bound SchoolStore::bound(const QString &sql, const QVariantList &binds) const
{
    // For school 3, `%school(b) AND b.id = ?` with the value 7 becomes `b.school_id = ? AND b.id =
    // ?` with 3, 7.
    static const QRegularExpression mark(QStringLiteral(R"(%school(?:_id\b|\((\w+)\))?|\?)"));
    Bound out;
    qsizetype from = 0;
    qsizetype next = 0; // the caller's next value
    for (auto it = mark.globalMatch(sql); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.sql += QStringView(sql).mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
        const QString found = m.captured(0);
        if (found == u'?') {
            out.sql += u'?';
            out.binds << binds.value(next++);
            continue;
        }
        if (found == QLatin1String("%school_id"))
            out.sql += u'?';
        else if (m.hasCaptured(1))
            out.sql += m.captured(1) + QStringLiteral(".school_id = ?");
        else
            out.sql += QStringLiteral("school_id = ?");
        out.binds << m_school.id;
    }
    out.sql += QStringView(sql).mid(from);
    // Callers pass one value per `?` of their own and none for the school marks.
    Q_ASSERT(next == binds.size());
    return out;
}

QSqlQuery SchoolStore::exec(const QString &sql, const QVariantList &binds) const
{
    const Bound b = bound(sql, binds);
    return m_db.exec(b.sql, b.binds);
}

std::optional<QVariant> SchoolStore::scalar(const QString &sql, const QVariantList &binds) const
{
    const Bound b = bound(sql, binds);
    return m_db.scalar(b.sql, b.binds);
}

qint64 SchoolStore::insert(const QString &sql, const QVariantList &binds) const
{
    const Bound b = bound(sql, binds);
    // The id must be read straight after the insert: on PostgreSQL it comes from the session's
    // lastval().
    return m_db.lastInsertId(m_db.exec(b.sql, b.binds));
}

qint64 SchoolStore::insertKept(const QString &sql, const QVariantList &binds) const
{
    const Bound b = bound(sql, binds);
    return m_db.insertKept(b.sql, b.binds);
}

} // namespace korvane::server
