/*
 * Refuses entries dated in a school's closed books; on PostgreSQL, writers and closers lock the
 * same school row, so they take turns.
 */
#include "closed_periods.h"

#include "http.h"
#include "storage.h"

namespace korvane::server {

namespace {

void holdSchool(Storage &db, SchoolId school, const char *mode)
{
    if (db.isPostgres())
        db.scalar(
            QStringLiteral("SELECT id FROM schools WHERE id = ? FOR %1").arg(QLatin1String(mode)),
            {school.id});
}

} // namespace

std::optional<QDate> closedUpTo(Storage &db, SchoolId school)
{
    // Newest by id, not by day, so a reopening to an earlier day takes effect.
    const auto v = db.scalar(QStringLiteral("SELECT up_to FROM closed_periods WHERE school_id = ? "
                                            "ORDER BY id DESC LIMIT 1"),
                             {school.id});
    if (!v || v->isNull() || v->toString().isEmpty())
        return std::nullopt;
    return QDate::fromString(v->toString(), Qt::ISODate);
}

void refuseIfClosed(Storage &db, SchoolId school, const QDate &date)
{
    // Locked before the read, or a close committed in between would be missed.
    holdSchool(db, school, "SHARE");
    const auto lock = closedUpTo(db, school);
    // Closed up to 2024-03-31, that day is refused and 2024-04-01 passes.
    if (!lock || !date.isValid() || date > *lock)
        return;
    const QString day = lock->toString(Qt::ISODate);
    throw ApiError(
        409, QStringLiteral("The books are closed up to %1: date it after that day.").arg(day),
        QJsonObject{{QStringLiteral("closed_up_to"), day}});
}

void holdBooksForClose(Storage &db, SchoolId school)
{
    holdSchool(db, school, "UPDATE");
}

void refuseIfClosed(Storage &db, SchoolId school, const QString &isoDate)
{
    // Keeps only the day of a timestamp: 2024-03-31T18:00 is checked as 2024-03-31.
    refuseIfClosed(db, school, QDate::fromString(isoDate.left(10), Qt::ISODate));
}

} // namespace korvane::server
