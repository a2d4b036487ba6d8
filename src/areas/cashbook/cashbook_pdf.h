#pragma once

#include "core/cashbook.h"

#include <QByteArray>
#include <QString>

class QPagedPaintDevice;

namespace korvane {

// The day's cashbook on A4 portrait pages with 32-point margins, laid out in points so that a
// PDF file and a printer of any resolution get the same pages: the heading, the day's figures,
// the fund table, the receipts by type, the expenses by category and the day's totals, flowing
// onto further pages (table headings repeated) as far as needed.
bool paintCashbookDay(QPagedPaintDevice &device, const CashbookDay &day);

// The same as PDF bytes; empty when it could not be made.
QByteArray cashbookDayPdf(const CashbookDay &day);

// "Cashbook_<yyyy-MM-dd>.pdf".
QString cashbookPdfFileName(const QDate &day);

} // namespace korvane
