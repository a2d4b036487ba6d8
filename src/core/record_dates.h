#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace korvane {

// An ISO-8601 date or date-time as records carry it ("2024-03-05", "2024-03-05T12:30:00Z",
// "2024-03-05 12:30:00"); an invalid QDateTime when the text is empty or not a date.
QDateTime parseRecordDateTime(const QString &text);

// When a receipt was paid: `date_paid`, else `created_at`; invalid when neither parses.
QDateTime receiptDateTime(const QJsonObject &receipt);

// The newest of the records' `key` stamps (when this machine kept them); invalid when none
// parses.
QDateTime newestStamp(const QList<QJsonObject> &records, QLatin1StringView key);
// "Offline copy from 01/05/2024 14:03", or "Offline copy" when the time is not known.
QString offlineCopyText(const QDateTime &at);

} // namespace korvane
