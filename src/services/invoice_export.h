#pragma once

#include "core/invoice_rules.h"

#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;
class QPagedPaintDevice;

namespace korvane {

// How one invoice page is drawn: the single invoice, or a page of the bulk file (black labels
// and total, no notes box, a shorter footer line).
enum class InvoicePageStyle { Single, Bulk };

// Draws one invoice into `area` (points) of the painter's device.
void drawInvoicePage(QPainter &painter, const QRectF &area, const InvoiceDocument &doc,
                     InvoicePageStyle style);

// Prints one invoice on a device whose page format someone else chose (a printer).
bool printInvoiceDocument(QPagedPaintDevice &device, const InvoiceDocument &doc);

struct ExportResult {
    bool ok = false;
    QString path;  // full path of the file written
    QString error; // failure text when !ok
    int pages = 0;
};

// "invoice_<number>.pdf" in `dir`: one A4 page with a 2 cm margin; replaces a file of that name.
ExportResult writeInvoicePdf(const QJsonObject &invoice, const QString &dir);
// "invoice_<number>.csv" in `dir`, UTF-8 without byte-order mark.
ExportResult writeInvoiceCsv(const QJsonObject &invoice, const QString &dir);

// Called before each page with (pages done, pages in all); false cancels the export.
using BulkProgress = std::function<bool(int done, int total)>;

// One A4 page per invoice, drawn one page at a time into the file at `path`. With no invoice
// no file is written. A cancelled export leaves no file behind.
ExportResult writeBulkInvoicePdf(const QList<QJsonObject> &invoices, const QString &path,
                                 const BulkProgress &progress = {});

} // namespace korvane
