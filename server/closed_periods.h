#pragma once

#include "schools.h"

#include <QDate>

#include <optional>

namespace korvane::server {

class Storage;

// The school's books are closed up to the latest close (or reopening) recorded; nothing dated
// on or before that day may be written. Call it inside the writing transaction.
std::optional<QDate> closedUpTo(Storage &db, SchoolId school);

// The one check every write of a dated entry makes, inside its transaction: 409 naming the
// day when `date` lies in the closed period. On PostgreSQL it holds the school's row shared
// until the commit, so a close made meanwhile waits for the write (and the write for it).
void refuseIfClosed(Storage &db, SchoolId school, const QDate &date);
void refuseIfClosed(Storage &db, SchoolId school, const QString &isoDate);
// Taken by a close or reopening before it reads the present lock: waits for the writes of
// dated entries under way in the school.
void holdBooksForClose(Storage &db, SchoolId school);

} // namespace korvane::server
