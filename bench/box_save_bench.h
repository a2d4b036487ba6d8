#pragma once

#include <QStringList>

namespace korvane::bench {

// Saving 20,000 students from a server answer into the "students" box, against inserting the
// same JSON rows into a bare SQLite table in one transaction.
int runBoxSaveStudents(const QStringList &args);

} // namespace korvane::bench
