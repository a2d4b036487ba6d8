#pragma once

#include "schools.h"

#include <QDate>

namespace korvane::server {

class Storage;

// The day a receipt taken by `user` and dated `day` is filed on: `day` itself, or, when the
// user has closed it (a close in force, not reopened), the first later day they have not
// closed. Read inside the storing transaction.
QDate dayOpenFor(Storage &db, SchoolId school, qint64 user, const QDate &day);

} // namespace korvane::server
