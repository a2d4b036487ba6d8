#pragma once

#include "schools.h"

#include <QString>

namespace korvane::server {

class Storage;

// The school's ledger as a plain-text accounting journal (the widely read format of dated
// transactions with indented postings): accounts named after the school's chart, one
// transaction per entry with its record's number as the code, amounts in exact cents, each
// posting tagged with its fund and the fee code it was paid under.
QString journalText(Storage &db, SchoolId school);

// An account's name in the journal: its place in the chart and its code and name.
QString journalAccountName(const QString &kind, const QString &code, const QString &name);

} // namespace korvane::server
