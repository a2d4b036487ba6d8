#pragma once

#include <QStringList>

namespace korvane::bench {

// One keystroke in the register's search over 20,000 students (model, view layout and paint
// of the visible cards) against a bare loop over the same lower-cased strings.
int runStudentsFilter(const QStringList &args);
// The measuring child: it needs a widget application of its own.
int runStudentsFilterChild(int argc, char **argv);

} // namespace korvane::bench
