#pragma once

#include <QString>

namespace korvane::server {

class Storage;

// The school a request works in: every record read or written is of this school. A type of
// its own so that it is never passed where a record's id is meant, nor the reverse.
struct SchoolId {
    qint64 id = 0;
    friend bool operator==(SchoolId a, SchoolId b) { return a.id == b.id; }
};

// The next number of one of a school's counters ("receipt", "invoice"). Called inside the
// write transaction that stores the numbered record: the counter moves with the record, so
// a record rolled back gives its number back and numbers stay without gaps. The row locked
// by the update orders concurrent writers on any database.
qint64 takeNumber(Storage &db, SchoolId school, const QString &counter);

inline const QString kReceiptCounter = QStringLiteral("receipt");
inline const QString kInvoiceCounter = QStringLiteral("invoice");

// A new school with the default expense categories; inside the caller's transaction.
SchoolId createSchool(Storage &db, const QString &name);

} // namespace korvane::server
