#pragma once

#include <QStringList>

namespace korvane::bench {

// Flushing 10,000 queued receipts to a korvane-server on loopback, against posting the same
// batches with a bare QNetworkAccessManager.
int runFlushReceipts(const QStringList &args);

} // namespace korvane::bench
