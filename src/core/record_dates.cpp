/*
 * Reads the ISO dates that records carry, finds the newest among them and words it for an offline
 * copy. An invalid QDateTime stands for "not known" throughout.
 */
#include "record_dates.h"

#include "json_util.h"
#include "record_fields.h"

namespace korvane {

QDateTime parseRecordDateTime(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    return QDateTime::fromString(t, Qt::ISODate);
}

QDateTime receiptDateTime(const QJsonObject &receipt)
{
    return parseRecordDateTime(
        firstFieldText(receipt, {QLatin1StringView("date_paid"), QLatin1StringView("created_at")}));
}

QDateTime newestStamp(const QList<QJsonObject> &records, QLatin1StringView key)
{
    QDateTime newest;
    for (const QJsonObject &r : records) {
        const QDateTime at = parseRecordDateTime(r.value(key).toString());
        // The first readable stamp is taken as it is, because there is no valid `newest` to
        // compare it with yet.
        if (at.isValid() && (!newest.isValid() || at > newest))
            newest = at;
    }
    return newest;
}

QString offlineCopyText(const QDateTime &at)
{
    if (!at.isValid())
        return QStringLiteral("Offline copy");
    // A UTC stamp is shown in the machine's zone: 12:03Z reads 14:03 at UTC+2.
    return QStringLiteral("Offline copy from ") +
           at.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

} // namespace korvane
