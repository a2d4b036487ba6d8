/*
 * Gives the reason a day is refused, as text starting with the field's name; both bounds are
 * themselves allowed, and the later one moves with `today`.
 */
#include "core/entry_dates.h"

namespace korvane {

QString recordDateProblem(const QString &field, const QDate &day, DatedRecord kind,
                          const QDate &today)
{
    if (!day.isValid())
        return {};
    if (day < kFirstBookDay)
        return field + QStringLiteral(" cannot be before ") + kFirstBookDay.toString(Qt::ISODate);
    const QDate last = kind == DatedRecord::Receipt ? today.addDays(1) : today.addYears(1);
    if (day > last)
        return field + QStringLiteral(" cannot be after ") + last.toString(Qt::ISODate);
    return {};
}

} // namespace korvane
