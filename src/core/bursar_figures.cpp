/*
 * Reads the bursar dashboard's values out of single JSON records: name, initial, grade and amount
 * of an outstanding row, and the counts and offline mark of a summary. Each function stands alone,
 * and the text functions put a fixed wording in place of a missing value.
 */
#include "bursar_figures.h"

#include "json_util.h"

#include <cmath>

namespace korvane {

QString outstandingInitial(const QJsonObject &record)
{
    const QString source =
        firstText(record, {QLatin1StringView("surname"), QLatin1StringView("first_name"),
                           QLatin1StringView("name")});
    return source.isEmpty() ? QStringLiteral("?") : source.left(1).toUpper();
}

QString outstandingName(const QJsonObject &record)
{
    const QString surname = jsonText(record.value(QLatin1StringView("surname")));
    const QString first = jsonText(record.value(QLatin1StringView("first_name")));
    // The surname-first form needs both parts; with either one missing, `name` is tried instead.
    if (!surname.isEmpty() && !first.isEmpty())
        return surname + QLatin1Char(' ') + first;
    const QString name = jsonText(record.value(QLatin1StringView("name")));
    return name.isEmpty() ? QStringLiteral("Unknown Student") : name;
}

QString outstandingGrade(const QJsonObject &record)
{
    const QString grade = jsonText(record.value(QLatin1StringView("grade")));
    return QStringLiteral("Grade ") + (grade.isEmpty() ? QStringLiteral("N/A") : grade);
}

Money outstandingAmount(const QJsonObject &record)
{
    const QJsonValue v = record.value(QLatin1StringView("outstanding_balance"));
    // Only a missing key leads to `amount`; a balance that is present, even zero, is used.
    if (v.isUndefined())
        return Money::fromJson(record.value(QLatin1StringView("amount")));
    return Money::fromJson(v);
}

std::optional<qint64> summaryCount(const QJsonValue &value)
{
    double d = 0;
    if (value.isUndefined() || value.isNull())
        return 0;
    if (value.isDouble()) {
        d = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        d = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Below 9.0e15 a double holds whole numbers exactly, so the cast loses nothing. "12.0" gives
    // 12, "12.5" gives nothing, and infinities and NaN are refused before the cast.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15)
        return std::nullopt;
    return qint64(d);
}

bool isOfflineSummary(const QJsonObject &summary)
{
    // A missing or non-boolean mark reads as false.
    return summary.value(QLatin1StringView("offline_mode")).toBool();
}

} // namespace korvane
