#pragma once

#include "core/money.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVarLengthArray>
#include <QVariant>

#include <utility>

namespace korvane::server {

// Reads the rows of a query by column name, so a reordered SELECT cannot shift a value into
// the wrong field. Names are looked up once per query: the cache is keyed by the literal's
// address, which is the same for every row read at one place.
class SqlRow {
public:
    explicit SqlRow(QSqlQuery &query) : m_q(query) {}

    bool next() { return m_q.next(); }

    QVariant value(const char *column) const { return m_q.value(index(column)); }
    bool isNull(const char *column) const { return m_q.isNull(index(column)); }
    qint64 id(const char *column) const { return value(column).toLongLong(); }
    QString text(const char *column) const { return value(column).toString(); }
    Money money(const char *column) const { return Money::fromCents(value(column).toLongLong()); }
    std::optional<qint64> optionalId(const char *column) const
    {
        const QVariant v = value(column);
        return v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
    }

private:
    int index(const char *column) const
    {
        for (const auto &[name, i] : m_columns)
            if (name == column)
                return i;
        const int i = m_q.record().indexOf(QLatin1String(column));
        Q_ASSERT_X(i >= 0, "SqlRow", column);
        m_columns.append({column, i});
        return i;
    }

    QSqlQuery &m_q;
    mutable QVarLengthArray<std::pair<const char *, int>, 32> m_columns;
};

} // namespace korvane::server
