#pragma once

#include "money.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace korvane {

// One row of the outstanding card.
QString outstandingInitial(const QJsonObject &record); // "?" without any name
QString outstandingName(const QJsonObject &record);    // "Unknown Student" without any name
QString outstandingGrade(const QJsonObject &record);   // "Grade 4" or "Grade N/A"
Money outstandingAmount(const QJsonObject &record);    // `outstanding_balance`, else `amount`

// A count of the summary: absent or null is 0; a whole number (or text spelling one) is its
// value; anything else is not a count and yields nothing, shown as unknown.
std::optional<qint64> summaryCount(const QJsonValue &value);

// Whether the summary is the local stand-in made while the server could not be reached.
bool isOfflineSummary(const QJsonObject &summary);

} // namespace korvane
