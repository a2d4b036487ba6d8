#include "store_books.h"

#include "json_input.h"
#include "storage.h"

#include <QJsonDocument>

namespace korvane::server {

namespace {

QJsonValue dateOrNull(const QVariant &v)
{
    return v.isNull() || v.toString().isEmpty() ? QJsonValue() : QJsonValue(v.toString());
}

QJsonValue jsonOrNull(const QString &text)
{
    if (text.isEmpty())
        return QJsonValue();
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

QJsonObject BooksStore::closedPeriods() const
{
    QSqlQuery q = exec(QStringLiteral("SELECT c.id, c.up_to, c.reason, c.action, c.user_id, "
                                      "u.username, u.name, c.at FROM closed_periods c "
                                      "LEFT JOIN users u ON u.id = c.user_id "
                                      "WHERE %school(c) ORDER BY c.id DESC"));
    QJsonArray rows;
    QJsonValue lock;
    while (q.next()) {
        if (rows.isEmpty())
            lock = dateOrNull(q.value(1));
        const QString name = q.value(6).toString();
        rows.append(
            QJsonObject{{QStringLiteral("id"), q.value(0).toLongLong()},
                        {QStringLiteral("up_to"), dateOrNull(q.value(1))},
                        {QStringLiteral("reason"), q.value(2).toString()},
                        {QStringLiteral("action"), q.value(3).toString()},
                        {QStringLiteral("by"), q.value(4).toLongLong()},
                        {QStringLiteral("by_name"), name.isEmpty() ? q.value(5).toString() : name},
                        {QStringLiteral("at"), q.value(7).toString()}});
    }
    return QJsonObject{{QStringLiteral("closed_up_to"), lock}, {QStringLiteral("results"), rows}};
}

qint64 BooksStore::addClosedPeriod(const std::optional<QDate> &upTo, const QString &reason,
                                   const QString &action, qint64 by) const
{
    return insertKept(
        QStringLiteral("INSERT INTO closed_periods (school_id, up_to, reason, action, user_id, at) "
                       "VALUES (%school_id, ?, ?, ?, ?, ?)"),
        {upTo ? QVariant(isoDate(*upTo)) : QVariant(QMetaType(QMetaType::QString)), reason, action,
         by, nowIsoUtc()});
}

QJsonArray BooksStore::auditRows(const QString &where, const QVariantList &binds,
                                 const QString &order) const
{
    QSqlQuery q = exec(
        QStringLiteral("SELECT a.id, a.at, a.user_id, a.user_name, u.name, a.address, a.kind, "
                       "a.record_type, a.record_id, a.record_label, a.before_json, a.after_json "
                       "FROM audit_trail a LEFT JOIN users u ON u.id = a.user_id WHERE "
                       "%school(a) AND ") +
            where + QStringLiteral(" ORDER BY ") + order,
        binds);
    QJsonArray out;
    while (q.next()) {
        const QString name = q.value(4).toString();
        out.append(QJsonObject{
            {QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("at"), q.value(1).toString()},
            {QStringLiteral("user"),
             q.value(2).isNull() ? QJsonValue() : QJsonValue(q.value(2).toLongLong())},
            {QStringLiteral("username"), q.value(3).toString()},
            {QStringLiteral("user_name"), name.isEmpty() ? q.value(3).toString() : name},
            {QStringLiteral("address"), q.value(5).toString()},
            {QStringLiteral("kind"), q.value(6).toString()},
            {QStringLiteral("record_type"), q.value(7).toString()},
            {QStringLiteral("record_id"), q.value(8).toString()},
            {QStringLiteral("record_label"), q.value(9).toString()},
            {QStringLiteral("before"), jsonOrNull(q.value(10).toString())},
            {QStringLiteral("after"), jsonOrNull(q.value(11).toString())}});
    }
    return out;
}

QString BooksStore::auditCondition(const AuditFilter &filter, QVariantList &binds)
{
    QString where = QStringLiteral("1 = 1");
    if (!filter.user.isEmpty()) {
        bool numeric = false;
        const qint64 uid = filter.user.toLongLong(&numeric);
        if (numeric) {
            where += QStringLiteral(" AND a.user_id = ?");
            binds << uid;
        } else {
            where += QStringLiteral(" AND lower(a.user_name) = lower(?)");
            binds << filter.user;
        }
    }
    for (const auto &[value, column] :
         {std::pair{filter.kind, QStringLiteral("a.kind")},
          std::pair{filter.recordType, QStringLiteral("a.record_type")},
          std::pair{filter.record, QStringLiteral("a.record_id")}}) {
        if (!value.isEmpty()) {
            where += QStringLiteral(" AND %1 = ?").arg(column);
            binds << value;
        }
    }
    if (!filter.from.isEmpty()) {
        where += QStringLiteral(" AND a.at >= ?");
        binds << filter.from;
    }
    if (!filter.before.isEmpty()) {
        where += QStringLiteral(" AND a.at < ?");
        binds << filter.before;
    }
    return where;
}

} // namespace korvane::server
