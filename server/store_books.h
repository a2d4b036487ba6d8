// The storage of a school's closed periods (the lock on its books) and of its audit trail.
#pragma once

#include "school_store.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace korvane::server {

// What the audit trail is narrowed to; empty fields narrow nothing.
struct AuditFilter {
    QString user; // an id or a user name
    QString kind;
    QString recordType;
    QString record;
    QString from; // UTC time stamps: on or after `from`, before `before`
    QString before;
};

class BooksStore : public SchoolStore {
public:
    using SchoolStore::SchoolStore;

    // The lock as it stands ("closed_up_to") and every close and reopen, newest first.
    QJsonObject closedPeriods() const;
    // A close up to the day, or with no day a reopening of the whole.
    qint64 addClosedPeriod(const std::optional<QDate> &upTo, const QString &reason,
                           const QString &action, qint64 by) const;

    // The trail's rows of the school under `where` (over `a`), in `order`.
    QJsonArray auditRows(const QString &where, const QVariantList &binds,
                         const QString &order) const;
    static QString auditCondition(const AuditFilter &filter, QVariantList &binds);
};

} // namespace korvane::server
