/*
 * Reads the date texts of records through one ISO parser that ignores surrounding spaces; a text
 * without a UTC offset is taken as local time.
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

} // namespace korvane
