#pragma once

#include <QStringList>

namespace korvane::bench {

// The suggested match of a deposit over 300 available receipts whose exact set has 12
// receipts, against summing the 300 amounts once. Fails when no exact set is found.
int runSuggestMatch(const QStringList &args);

} // namespace korvane::bench
