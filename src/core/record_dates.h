#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace korvane {

// An ISO-8601 date or date-time as records carry it ("2024-03-05", "2024-03-05T12:30:00Z",
// "2024-03-05 12:30:00"); an invalid QDateTime when the text is empty or not a date.
QDateTime parseRecordDateTime(const QString &text);

// When a receipt was paid: `date_paid`, else `created_at`; invalid when neither parses.
QDateTime receiptDateTime(const QJsonObject &receipt);

} // namespace korvane
