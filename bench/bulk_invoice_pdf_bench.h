#pragma once

#include <QStringList>

namespace korvane::bench {

// The bulk PDF of the invoice register, one page per invoice, drawn one page at a time: pages
// per second for 1,000 invoices against bare PDF pages holding one line of text, and the growth
// of peak memory while drawing 250 and 1,000 pages.
int runBulkInvoicePdf(const QStringList &args);
// The measuring child: fonts need a GUI application, and each page count gets a fresh process
// so that its peak memory is its own.
int runBulkInvoicePdfChild(int argc, char **argv);

} // namespace korvane::bench
