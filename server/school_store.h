// The statements of one school. A store is made for the school of a request and names the
// school in its statements by a mark, bound here: `%school` stands for `school_id = ?`,
// `%school(b)` for `b.school_id = ?`, `%school_id` for the bare value (an insert's column).
// A statement of a store therefore cannot forget, or mis-bind, the school it works in.
#pragma once

#include "schools.h"

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace korvane::server {

class Storage;

class SchoolStore {
public:
    SchoolStore(Storage &db, SchoolId school) : m_db(db), m_school(school) {}

    Storage &db() const { return m_db; }
    SchoolId school() const { return m_school; }

protected:
    QSqlQuery exec(const QString &sql, const QVariantList &binds = {}) const;
    std::optional<QVariant> scalar(const QString &sql, const QVariantList &binds = {}) const;
    // Runs an insert and answers the new row's id.
    qint64 insert(const QString &sql, const QVariantList &binds = {}) const;
    // The same, the statement kept prepared and the id read in the same round trip.
    qint64 insertKept(const QString &sql, const QVariantList &binds = {}) const;

private:
    struct Bound {
        QString sql;
        QVariantList binds;
    };
    Bound bound(const QString &sql, const QVariantList &binds) const;

    Storage &m_db;
    SchoolId m_school;
};

} // namespace korvane::server
