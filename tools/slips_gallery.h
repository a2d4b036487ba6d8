#pragma once

#include <QString>

#include <functional>

namespace korvane {
class Navigator;

// The bank-slip upload (empty, a document and a picture chosen, sending, with slips waiting in
// the queue) and the outstanding balances (listed, nobody owing, not readable), over a
// scripted school.
void gallerySlipAndOutstandingPages(Navigator &nav, const QString &documentsDir,
                                    const std::function<void(const QString &)> &save);
} // namespace korvane
