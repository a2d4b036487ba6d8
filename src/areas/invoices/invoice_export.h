#pragma once

#include "core/invoice_rules.h"

#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

class QPainter;
class QPagedPaintDevice;

namespace korvane {

// How one invoice page is drawn: the single invoice, or a page of the bulk file (black labels
// and total, no notes box, a shorter footer line).
enum class InvoicePageStyle { Single, Bulk };

// Draws one invoice from the top of the device's current page into `area` (points, the
// painter set up by beginInPoints). Lines that do not fit flow onto further pages, each with
// the header repeated and "Page n of m"; the total, notes and footer close the last page.
// Returns the pages drawn.
int drawInvoice(QPainter &painter, QPagedPaintDevice &device, const QRectF &area,
                const InvoiceDocument &doc, InvoicePageStyle style);
// The pages that drawInvoice takes on an area of `size` points.
int invoicePageCount(const InvoiceDocument &doc, InvoicePageStyle style, const QSizeF &size);

// Prints one invoice on a device whose page format someone else chose (a printer); the pages
// printed, 0 when the device could not be used.
int printInvoiceDocument(QPagedPaintDevice &device, const InvoiceDocument &doc);

struct ExportResult {
    bool ok = false;
    QString path;  // full path of the file written
    QString error; // failure text when !ok
    int pages = 0;
};

// "invoice_<number>.pdf" in `dir`: A4 pages with a 2 cm margin, one unless the lines need more;
// replaces a file of that name.
ExportResult writeInvoicePdf(const QJsonObject &invoice, const QString &dir);
// "invoice_<number>.csv" in `dir`, UTF-8 without byte-order mark.
ExportResult writeInvoiceCsv(const QJsonObject &invoice, const QString &dir);

// Called before each page with (pages done, pages in all); false cancels the export.
using BulkProgress = std::function<bool(int done, int total)>;

// A4 pages for each invoice (one unless its lines need more), drawn one page at a time into the
// file at `path`. With no invoice no file is written. A cancelled export leaves no file behind.
ExportResult writeBulkInvoicePdf(const QList<QJsonObject> &invoices, const QString &path,
                                 const BulkProgress &progress = {});

} // namespace korvane
