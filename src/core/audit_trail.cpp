/*
 * Turns audit entries into text for people: change lines from the objects before and after, a
 * label for the kind, and a CSV of whole entries. auditTrailCsv builds each row with the other two
 * functions, so a change to their wording also changes the exported file. Nothing is kept between
 * calls except the constant table of labels.
 */
#include "core/audit_trail.h"

#include "core/csv_writer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace korvane {

namespace {

QString shown(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("—");
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    case QJsonValue::Double:
        // Fifteen significant digits hide binary rounding, so 0.30000000000000004 reads 0.3, and
        // whole numbers of up to fifteen digits are written without an exponent.
        return QString::number(v.toDouble(), 'g', 15);
    case QJsonValue::String:
        return v.toString().isEmpty() ? QStringLiteral("—") : v.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

} // namespace

QStringList auditChangeLines(const QJsonObject &before, const QJsonObject &after)
{
    // Both key lists are joined so that removed keys are seen as well as added ones; keys a, c
    // before and b, c after give a, b, c. The sort sets the order of the lines.
    QStringList keys = before.keys() + after.keys();
    keys.sort();
    keys.removeDuplicates();
    QStringList lines;
    for (const QString &key : std::as_const(keys)) {
        // Presence is asked with contains() and not by value, so a key holding null still counts
        // as there: null becoming 5 reads "key: — → 5", while a new key reads "key: 5".
        const bool was = before.contains(key);
        const bool is = after.contains(key);
        if (was && is) {
            // The arg() call with three texts fills all places in one pass, so a "%2" inside a
            // recorded value stays as it is.
            if (before.value(key) != after.value(key))
                lines << QStringLiteral("%1: %2 → %3")
                             .arg(key, shown(before.value(key)), shown(after.value(key)));
        } else if (is) {
            lines << QStringLiteral("%1: %2").arg(key, shown(after.value(key)));
        } else {
            lines << QStringLiteral("%1: %2 (removed)").arg(key, shown(before.value(key)));
        }
    }
    return lines;
}

QString auditKindLabel(const QString &kind, const QString &recordType)
{
    // These two kinds are settled before the table because their label also depends on the record
    // type; an unknown record type gets the plain word.
    if (kind == QLatin1String("close") || kind == QLatin1String("reopen")) {
        const bool close = kind == QLatin1String("close");
        if (recordType == QLatin1String("day_close"))
            return close ? QStringLiteral("Day closed") : QStringLiteral("Day reopened");
        if (recordType == QLatin1String("closed_period"))
            return close ? QStringLiteral("Books closed") : QStringLiteral("Books reopened");
        return close ? QStringLiteral("Closed") : QStringLiteral("Reopened");
    }
    static const QHash<QString, QString> labels{
        {QStringLiteral("create"), QStringLiteral("Created")},
        {QStringLiteral("change"), QStringLiteral("Changed")},
        {QStringLiteral("void"), QStringLiteral("Voided")},
        {QStringLiteral("void_request"), QStringLiteral("Void requested")},
        {QStringLiteral("approve"), QStringLiteral("Approved")},
        {QStringLiteral("refuse"), QStringLiteral("Refused")},
        {QStringLiteral("confirm"), QStringLiteral("Confirmed")},
        {QStringLiteral("sign_in"), QStringLiteral("Signed in")},
        {QStringLiteral("sign_in_failed"), QStringLiteral("Failed sign-in")},
        {QStringLiteral("user"), QStringLiteral("User account")},
        {QStringLiteral("settings"), QStringLiteral("Settings")},
    };
    // A kind that is not in the table is shown by its raw key, so a new kind still appears in the
    // list.
    return labels.value(kind, kind);
}

QString auditTrailCsv(const QList<QJsonObject> &entries)
{
    QList<QStringList> rows{{QStringLiteral("When (UTC)"), QStringLiteral("User"),
                             QStringLiteral("Address"), QStringLiteral("Kind"),
                             QStringLiteral("Record type"), QStringLiteral("Record"),
                             QStringLiteral("Label"), QStringLiteral("Change")}};
    for (const QJsonObject &e : entries) {
        // The cells must stay in the order of the header row above, because nothing else ties a
        // value to its column.
        rows << QStringList{e.value(QLatin1String("at")).toString(),
                            e.value(QLatin1String("user_name")).toString(),
                            e.value(QLatin1String("address")).toString(),
                            auditKindLabel(e.value(QLatin1String("kind")).toString(),
                                           e.value(QLatin1String("record_type")).toString()),
                            e.value(QLatin1String("record_type")).toString(),
                            e.value(QLatin1String("record_id")).toString(),
                            e.value(QLatin1String("record_label")).toString(),
                            auditChangeLines(e.value(QLatin1String("before")).toObject(),
                                             e.value(QLatin1String("after")).toObject())
                                .join(QStringLiteral("; "))};
    }
    return encodeCsv(rows);
}

} // namespace korvane
