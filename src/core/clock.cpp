/*
 * Renders date-times as local ISO text without zone, padding Qt's milliseconds to six digits.
 */
#include "clock.h"

namespace korvane {

QString isoLocal(const QDateTime &t)
{
    const QDateTime local = t.toLocalTime();
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000");
}

QString Clock::isoLocalNow() const
{
    return isoLocal(now());
}

} // namespace korvane
