/*
 * Lays invoices out on pages and writes them as PDF or CSV files, or draws them on a device such
 * as a printer. An invoice is first measured for the page width, its rows are then spread over
 * pages from those heights, and only then is each page drawn block by block, with every block
 * passing the next its starting height. The measured heights and the drawing steps repeat the same
 * gaps and fonts, so a change to one needs the same change in the other. The file writers go
 * through one helper that commits a finished file or none.
 */
#include "invoice_export.h"

#include "core/csv_writer.h"
#include "platform/documents.h"
#include "ui/print_page.h"
#include "ui/school_letterhead.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace korvane {

namespace {

const QColor blue(25, 118, 210);
const QColor darkGrey(97, 97, 97);
const QColor ruleGrey(189, 189, 189);
const QColor factsGrey(238, 238, 238);
const QColor headerGrey(224, 224, 224);
const QColor notesBlue(227, 242, 253);
const QColor footerGrey(245, 245, 245);

// Sets font and pen on each call, so callers need not restore either; in turn, a pen set for lines
// is gone after any text.
void text(QPainter &p, const QRectF &r, const QString &t, const QFont &f, const QColor &c,
          int flags = Qt::AlignLeft | Qt::AlignTop)
{
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, flags | Qt::TextWordWrap, t);
}

// Both measuring and drawing take the text from here, since its wrapped height depends on the
// style.
QString footerLine(InvoicePageStyle style)
{
    return style == InvoicePageStyle::Bulk
               ? QStringLiteral("Please make payment by the due date.")
               : QStringLiteral("Please make payment by the due date. For questions, contact the "
                                "bursar's office.");
}

// One invoice measured for a page width, in points. Every size comes from the same fonts the
// drawing uses, so the plan of pages and the drawn pages agree.
struct InvoiceMeasure {
    qreal width = 0;
    qreal columns[4] = {};
    qreal header = 0, facts = 0, billing = 0, tableHead = 0, totals = 0, notes = 0, footer = 0;
    QList<qreal> rows;

    // The space below the last row, in drawing order: gap, totals, gap, the notes with their own
    // gap if there are any, footer. With totals 60 and footer 70 this is 170; notes of 80 make it
    // 270.
    qreal tail() const { return 20 + totals + 20 + (notes > 0 ? notes + 20 : 0) + footer; }
    // The height used above the first table row. Only the first page carries the billing block, so
    // later pages, measured below, start their rows higher.
    qreal firstTop() const { return header + 20 + facts + 20 + billing + 20 + tableHead; }
    qreal nextTop() const { return header + 20 + facts + 20 + tableHead; }
};

// The texts of one table row, in column order. Measuring and drawing both use them, so the wrapped
// height fits what is printed.
QStringList lineCells(const InvoiceDocumentLine &line)
{
    return {line.description.isEmpty() ? QStringLiteral("N/A") : line.description,
            formatQuantity(line.quantity), line.unitPrice.display(), line.amount.display()};
}

const QStringList &headCells()
{
    static const QStringList cells{QStringLiteral("DESCRIPTION"), QStringLiteral("QTY"),
                                   QStringLiteral("UNIT PRICE"), QStringLiteral("AMOUNT")};
    return cells;
}

// The tallest wrapped cell sets the row's height. The 16 is 8 points of padding on each side, as
// in drawRow: if the tallest text is 36, the row is 52. Needs m.columns to be filled already.
qreal rowHeight(const InvoiceMeasure &m, const QStringList &cells, const QFont &f)
{
    qreal h = 0;
    for (int i = 0; i < 4; ++i)
        h = std::max(h, wrappedHeight(cells[i], f, m.columns[i] - 16));
    return h + 16;
}

// Works out the height of each block without painting. The columns come first because the row
// heights below wrap their text to them.
InvoiceMeasure measure(const InvoiceDocument &doc, InvoicePageStyle style, qreal width)
{
    InvoiceMeasure m;
    m.width = width;
    const qreal tableW = width - 40;
    // The shares add up to 1, so the table fills the width between its 20-point margins. At a
    // width of 480 the table has 440, split into 202.4, 61.6, 88 and 88.
    const qreal shares[4] = {0.46, 0.14, 0.2, 0.2};
    for (int i = 0; i < 4; ++i)
        m.columns[i] = tableW * shares[i];
    // As tall as the school's name and contact lines, and never lower than the "INVOICE" box.
    const qreal letterhead = (doc.school.isSet() ? lineHeight(printFont(24, true)) + 8 : 0) +
                             qreal(doc.school.contactLines().size()) * lineHeight(printFont(10));
    m.header = 20 + std::max(letterhead, lineHeight(printFont(28, true)) + 24) + 20;
    // Padding, label, gap, value, padding. The reference line is added only when there is one,
    // under the same condition as in drawFacts.
    m.facts = 20 + lineHeight(printFont(10, true)) + 4 + lineHeight(printFont(12, true)) + 20;
    if (!doc.reference.isEmpty())
        m.facts += 2 + lineHeight(printFont(9));
    m.billing = lineHeight(printFont(12, true)) + 8 + lineHeight(printFont(16, true)) +
                2 * lineHeight(printFont(12));
    m.tableHead = rowHeight(m, headCells(), printFont(10, true));
    for (const InvoiceDocumentLine &line : doc.lines)
        m.rows.append(rowHeight(m, lineCells(line), printFont(9)));
    // Subtotal, the gaps around the line, the total, then one line with a gap of 4 for each
    // settlement entry, exactly as drawTail steps through them.
    m.totals = lineHeight(printFont(12)) + 4 + 6 + lineHeight(printFont(18, true)) +
               invoiceSettlementLines(doc).size() * (4 + lineHeight(printFont(12, true)));
    // The bulk style prints no notes. m.notes then stays 0, which tail() and drawTail both read as
    // no notes box. The text wraps to width - 80: 20 outside the box and 20 inside it, on both
    // sides.
    if (style == InvoicePageStyle::Single && !doc.notes.isEmpty())
        m.notes = 20 + lineHeight(printFont(10, true)) + 4 +
                  wrappedHeight(doc.notes, printFont(10), width - 80) + 20;
    m.footer = 20 + lineHeight(printFont(14, true)) + 4 +
               wrappedHeight(footerLine(style), printFont(10), width - 40) + 20;
    return m;
}

// The pages of one invoice on an area `height` points tall: everything on one page when it
// fits there; else pages that keep a strip free for "Page n of m".
QList<PagePlan> planInvoice(const InvoiceMeasure &m, qreal height)
{
    // Tried at the full height first, so that an invoice that just fits one page is not split for
    // the sake of a page number it wouldn't carry.
    QList<PagePlan> plan = planPages(m.rows, m.firstTop(), m.nextTop(), m.tail(), height);
    if (plan.size() > 1)
        plan = planPages(m.rows, m.firstTop(), m.nextTop(), m.tail(), height - kPageNumberStrip);
    return plan;
}

qreal drawHeader(QPainter &p, qreal left, qreal y, const InvoiceMeasure &m,
                 const SchoolDetails &schoolDetails)
{
    const qreal width = m.width;
    const QFont school = printFont(24, true), small = printFont(10), big = printFont(28, true);
    p.fillRect(QRectF(left, y, width, m.header), blue);
    // The title's width plus 12 on either side.
    const qreal boxW = QFontMetricsF(big).horizontalAdvance(QStringLiteral("INVOICE")) + 24;
    const qreal boxH = lineHeight(big) + 24;
    qreal hy = y + 20;
    // The school's name keeps clear of the box on the right.
    if (schoolDetails.isSet()) {
        // The 60 is the left margin, the clearance before the box and the right margin, 20 each.
        // With a width of 480 and a box of 170 the text gets 250 and ends at 270, while the box
        // starts at 290.
        text(p, QRectF(left + 20, hy, width - 60 - boxW, lineHeight(school)), schoolDetails.name,
             school, Qt::white);
        hy += lineHeight(school) + 8;
    }
    for (const QString &line : schoolDetails.contactLines()) {
        text(p, QRectF(left + 20, hy, width - 60 - boxW, lineHeight(small)), line, small,
             Qt::white);
        hy += lineHeight(small);
    }
    // Centred in the band's height, which measure() keeps at least 40 taller than the box.
    const QRectF box(left + width - 20 - boxW, y + (m.header - boxH) / 2, boxW, boxH);
    p.fillRect(box, Qt::white);
    text(p, box, QStringLiteral("INVOICE"), big, blue, Qt::AlignCenter);
    return y + m.header;
}

qreal drawFacts(QPainter &p, qreal left, qreal y, const InvoiceMeasure &m,
                const InvoiceDocument &doc, bool bulk)
{
    const qreal width = m.width;
    const QFont label = printFont(10, true), value = printFont(12, true), ref = printFont(9);
    p.fillRect(QRectF(left, y, width, m.facts), factsGrey);
    const QStringList labels{QStringLiteral("Invoice Number"), QStringLiteral("Invoice Date"),
                             QStringLiteral("Due Date"), QStringLiteral("Status")};
    const QStringList values{doc.invoiceNumber, doc.invoiceDate, doc.dueDate, doc.status};
    // Four equal columns between the margins: a width of 480 gives 110 each, of which 104 takes
    // text so that neighbours don't touch. The reference below may run across two columns, 214
    // wide.
    const qreal colW = (width - 40) / 4;
    const qreal valueY = y + 20 + lineHeight(label) + 4;
    for (int i = 0; i < 4; ++i) {
        const qreal x = left + 20 + i * colW;
        text(p, QRectF(x, y + 20, colW - 6, lineHeight(label)), labels[i], label,
             bulk ? Qt::black : darkGrey);
        text(p, QRectF(x, valueY, colW - 6, lineHeight(value)), values[i], value, Qt::black);
    }
    // The number typed on the single-invoice form, under the server's own number.
    if (!doc.reference.isEmpty())
        text(p, QRectF(left + 20, valueY + lineHeight(value) + 2, 2 * colW - 6, lineHeight(ref)),
             QStringLiteral("Ref: ") + doc.reference, ref, darkGrey, Qt::AlignLeft | Qt::AlignTop);
    return y + m.facts;
}

// Returns the height below the last line; the steps add up to m.billing.
qreal drawBilling(QPainter &p, qreal left, qreal y, const InvoiceMeasure &m,
                  const InvoiceDocument &doc, bool bulk)
{
    const qreal w = m.width - 40;
    const QFont billTo = printFont(12, true), student = printFont(16, true),
                regular = printFont(12);
    text(p, QRectF(left + 20, y, w, lineHeight(billTo)), QStringLiteral("BILL TO:"), billTo,
         bulk ? Qt::black : darkGrey);
    y += lineHeight(billTo) + 8;
    text(p, QRectF(left + 20, y, w, lineHeight(student)), doc.studentName, student, Qt::black);
    y += lineHeight(student);
    text(p, QRectF(left + 20, y, w, lineHeight(regular)),
         QStringLiteral("Admission Number: ") + doc.admissionNumber, regular, Qt::black);
    y += lineHeight(regular);
    text(p, QRectF(left + 20, y, w, lineHeight(regular)), QStringLiteral("Class: ") + doc.className,
         regular, Qt::black);
    return y + lineHeight(regular);
}

// Draws one table row and returns the height below it. `h` must be the height measured for these
// cells, and a null `fill` leaves the background as it is.
qreal drawRow(QPainter &p, qreal left, qreal y, qreal h, const InvoiceMeasure &m,
              const QStringList &cells, const QFont &f, const QColor *fill)
{
    qreal x = left + 20;
    for (int i = 0; i < 4; ++i) {
        const QRectF r(x, y, m.columns[i], h);
        if (fill)
            p.fillRect(r, *fill);
        // Set again for each cell, because text() replaces the pen.
        p.setPen(QPen(ruleGrey, 0.75));
        p.drawRect(r);
        // The inset of 8 on each side is the padding rowHeight counted. The description is aligned
        // left, the figures right.
        text(p, r.adjusted(8, 8, -8, -8), cells[i], f, Qt::black,
             i == 0 ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignRight | Qt::AlignTop);
        x += m.columns[i];
    }
    return y + h;
}

// Totals, notes and the footer; the footer sits at `bottom` unless the content reaches lower.
void drawTail(QPainter &p, qreal left, qreal y, qreal bottom, const InvoiceMeasure &m,
              const InvoiceDocument &doc, InvoicePageStyle style)
{
    const bool bulk = style == InvoicePageStyle::Bulk;
    const qreal width = m.width;
    y += 20;
    const QFont sub = printFont(12), total = printFont(18, true);
    // The totals sit in a strip 250 wide that ends at the right margin: at a width of 480 it runs
    // from 210 to 460. Label and value share the same rectangle, one aligned left and the other
    // right.
    const qreal tl = left + width - 20 - 250;
    text(p, QRectF(tl, y, 250, lineHeight(sub)), QStringLiteral("Subtotal:"), sub, Qt::black);
    text(p, QRectF(tl, y, 250, lineHeight(sub)), doc.subtotal.display(), sub, Qt::black,
         Qt::AlignRight | Qt::AlignTop);
    y += lineHeight(sub) + 4;
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(tl, y), QPointF(tl + 250, y));
    y += 6;
    text(p, QRectF(tl, y, 250, lineHeight(total)), QStringLiteral("TOTAL:"), total, Qt::black);
    text(p, QRectF(tl, y, 250, lineHeight(total)), doc.total.display(), total,
         bulk ? QColor(Qt::black) : blue, Qt::AlignRight | Qt::AlignTop);
    y += lineHeight(total);
    const QFont owed = printFont(12, true);
    // measure() counted one line for each of these entries, so both must come from the same
    // document.
    for (const auto &[label, value] : invoiceSettlementLines(doc)) {
        y += 4;
        text(p, QRectF(tl, y, 250, lineHeight(owed)), label, owed, Qt::black);
        text(p, QRectF(tl, y, 250, lineHeight(owed)), value, owed, Qt::black,
             Qt::AlignRight | Qt::AlignTop);
        y += lineHeight(owed);
    }
    y += 20;

    // Tests the measured height and not doc.notes, so a bulk invoice with notes draws no box.
    if (m.notes > 0) {
        const QFont notesHead = printFont(10, true), notes = printFont(10);
        const QRectF r(left + 20, y, width - 40, m.notes);
        p.fillRect(r, notesBlue);
        p.setPen(QPen(Qt::black, 0.5));
        p.drawRect(r);
        text(p, QRectF(r.left() + 20, r.top() + 20, width - 80, lineHeight(notesHead)),
             QStringLiteral("NOTES:"), notesHead, Qt::black);
        text(p,
             QRectF(r.left() + 20, r.top() + 20 + lineHeight(notesHead) + 4, width - 80, m.notes),
             doc.notes, notes, Qt::black);
        y += m.notes + 20;
    }

    const QFont thanks = printFont(14, true), footer = printFont(10);
    // With the bottom at 700 and a footer of 80, content ending at 500 puts the footer at 620,
    // while content ending at 650 moves it down to 650.
    const qreal fy = std::max(y, bottom - m.footer);
    p.fillRect(QRectF(left, fy, width, m.footer), footerGrey);
    p.setPen(QPen(ruleGrey, 2));
    p.drawLine(QPointF(left, fy), QPointF(left + width, fy));
    text(p, QRectF(left + 20, fy + 20, width - 40, lineHeight(thanks)),
         QStringLiteral("Thank you for your business!"), thanks, Qt::black, Qt::AlignHCenter);
    text(p, QRectF(left + 20, fy + 20 + lineHeight(thanks) + 4, width - 40, m.footer),
         footerLine(style), footer, Qt::black, Qt::AlignHCenter);
}

} // namespace

// Runs the same measuring and planning as drawInvoice without painting, so both plan the same
// number of pages for the same style and area size.
int invoicePageCount(const InvoiceDocument &doc, InvoicePageStyle style, const QSizeF &area)
{
    return int(planInvoice(measure(doc, style, area.width()), area.height()).size());
}

// Draws on the page the device is already on and calls newPage() only between its own pages, so
// the caller must have begun the painter and, between invoices, started a fresh page. Returns the
// number of pages drawn.
int drawInvoice(QPainter &p, QPagedPaintDevice &device, const QRectF &area,
                const InvoiceDocument &doc, InvoicePageStyle style)
{
    const bool bulk = style == InvoicePageStyle::Bulk;
    const InvoiceMeasure m = measure(doc, style, area.width());
    const QList<PagePlan> plan = planInvoice(m, area.height());
    const int pages = int(plan.size());
    const qreal left = area.left();
    // On several pages the content ends above the strip planInvoice kept free; on a single page it
    // may use the full height.
    const qreal bottom = pages > 1 ? area.bottom() - kPageNumberStrip : area.bottom();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < pages; ++k) {
        const PagePlan &page = plan[k];
        // When the device gives no further page, the k pages already finished are reported:
        // failing on the second page returns 1. The painter's state is restored on this path too.
        if (k > 0 && !device.newPage()) {
            p.restore();
            return k;
        }
        // Each page repeats the header and the facts, so a loose page still shows which invoice it
        // belongs to.
        qreal y = drawHeader(p, left, area.top(), m, doc.school) + 20;
        y = drawFacts(p, left, y, m, doc, bulk) + 20;
        if (k == 0)
            y = drawBilling(p, left, y, m, doc, bulk) + 20;
        // The first page shows the column heads even for an invoice without lines. A later page
        // that carries nothing but the tail leaves them out.
        if (k == 0 || page.endRow > page.firstRow) {
            static const QColor fill = headerGrey;
            y = drawRow(p, left, y, m.tableHead, m, headCells(), printFont(10, true), &fill);
        }
        for (int i = page.firstRow; i < page.endRow; ++i)
            y = drawRow(p, left, y, m.rows[i], m, lineCells(doc.lines[i]), printFont(9), nullptr);
        if (page.tail)
            drawTail(p, left, y, bottom, m, doc, style);
        // `bottom` is where the reserved strip begins, so the number can't run into the footer.
        if (pages > 1)
            drawPageNumber(p, QRectF(left, bottom, m.width, kPageNumberStrip), k + 1, pages);
    }
    p.restore();
    return pages;
}

namespace {

// Must run before the painter begins, since it fixes the resolution and the page area. Margins of
// 56.69 points are 20 mm and leave about 482 by 729 points of an A4 page.
void setupA4(QPdfWriter &writer, const QString &title)
{
    writer.setResolution(72); // one device unit per point
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(56.69, 56.69, 56.69, 56.69), QPageLayout::Point));
    describePdf(writer, title, lastKnownSchool());
}

// The record as the export documents draw it, under `school`'s letterhead.
InvoiceDocument exportDocument(const QJsonObject &invoice, const SchoolDetails &school)
{
    InvoiceDocument doc = invoiceDocument(invoice, InvoiceView::Export);
    doc.school = school;
    return doc;
}

// Writes `result.path` whole or not at all, readable by its owner only. `fill` writes the
// content; false, with `result.error` set, leaves no file behind.
void saveWhole(ExportResult &result, const std::function<bool(QSaveFile &)> &fill)
{
    // QSaveFile collects the content in a temporary file and puts it in place on commit, so an
    // older file at this path survives a failed export.
    QSaveFile file(result.path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return;
    }
    if (!fill(file)) {
        file.cancelWriting();
        return;
    }
    // A write that failed earlier also makes commit() fail, so `fill` needn't check each write
    // itself.
    if (!file.commit()) {
        result.error = file.errorString();
        return;
    }
    // Only after the commit does the new file stand at this path.
    restrictToOwner(result.path);
    result.ok = true;
}

// A4 pages drawn into `file` by `draw`; false, with `result.error` set, when the PDF could not
// be started or `draw` gave up.
bool drawPdf(QSaveFile &file, ExportResult &result, const QString &title,
             const std::function<bool(QPdfWriter &, QPainter &, const QRectF &)> &draw)
{
    // Declared before the painter, so the painter is destroyed first; a paint device must outlive
    // the painter working on it.
    QPdfWriter writer(&file);
    setupA4(writer, title);
    QPainter p;
    const QRectF area = beginInPoints(p, writer);
    if (area.isEmpty()) {
        result.error = QStringLiteral("the PDF could not be started");
        return false;
    }
    const bool drawn = draw(writer, p, area);
    // Ending the painter finishes the PDF, which has to happen before saveWhole commits the file.
    p.end();
    return drawn;
}

} // namespace

// Returns the number of pages drawn, or 0 when painting could not start or could not be ended
// properly.
int printInvoiceDocument(QPagedPaintDevice &device, const InvoiceDocument &doc)
{
    // Laid out on whatever page format the device was given, in points.
    QPainter p;
    const QRectF area = beginInPoints(p, device);
    if (area.isEmpty())
        return 0;
    const int pages = drawInvoice(p, device, area, doc, InvoicePageStyle::Single);
    return p.end() ? pages : 0;
}

ExportResult writeInvoicePdf(const QJsonObject &invoice, const QString &dir)
{
    ExportResult result;
    result.path = QDir(dir).filePath(invoiceFileName(invoice, QStringLiteral("pdf")));
    // The lambda runs inside this call, so it can fill `result` by reference; saveWhole sets `ok`
    // only once the file is in place.
    saveWhole(result, [&](QSaveFile &file) {
        const InvoiceDocument doc = exportDocument(invoice, lastKnownSchool());
        const QString title = QStringLiteral("Invoice ") + doc.invoiceNumber;
        return drawPdf(
            file, result, title, [&](QPdfWriter &writer, QPainter &p, const QRectF &area) {
                result.pages = drawInvoice(p, writer, area, doc, InvoicePageStyle::Single);
                return true;
            });
    });
    // The pages were counted while drawing, before the commit. If saving failed after that, there
    // is no file for the count to describe.
    if (!result.ok)
        result.pages = 0;
    return result;
}

// The error and `ok` come from saveWhole, as for the PDF; the text is written as UTF-8.
ExportResult writeInvoiceCsv(const QJsonObject &invoice, const QString &dir)
{
    ExportResult result;
    result.path = QDir(dir).filePath(invoiceFileName(invoice, QStringLiteral("csv")));
    saveWhole(result, [&](QSaveFile &file) {
        file.write(encodeCsv(invoiceCsvRows(invoice)).toUtf8());
        return true;
    });
    return result;
}

// Draws all the invoices into one PDF. Cancelling partway leaves no file, because a false from the
// drawing step travels through drawPdf to saveWhole, which discards what was written.
ExportResult writeBulkInvoicePdf(const QList<QJsonObject> &invoices, const QString &path,
                                 const BulkProgress &progress)
{
    ExportResult result;
    result.path = path;
    // Returned before a file is opened, so an empty list creates nothing.
    if (invoices.isEmpty()) {
        result.error = QStringLiteral("No invoice could be read");
        return result;
    }
    saveWhole(result, [&](QSaveFile &file) {
        const QString title = QStringLiteral("Invoices");
        const SchoolDetails school = lastKnownSchool(); // read once for the whole file
        return drawPdf(file, result, title,
                       [&](QPdfWriter &writer, QPainter &p, const QRectF &area) {
                           for (int i = 0; i < invoices.size(); ++i) {
                               // Asked before each invoice with its index from 0 and the total:
                               // three invoices give (0, 3), (1, 3) and (2, 3). An empty callback
                               // means no progress and no cancelling.
                               if (progress && !progress(i, int(invoices.size()))) {
                                   result.error = QStringLiteral("Cancelled");
                                   return false;
                               }
                               // The PDF opens on its first page, so only later invoices need a
                               // new one; without this check the file would begin with a blank
                               // page.
                               if (i > 0)
                                   writer.newPage();
                               // Each invoice is drawn from its record and dropped before the next
                               // one.
                               result.pages +=
                                   drawInvoice(p, writer, area, exportDocument(invoices[i], school),
                                               InvoicePageStyle::Bulk);
                           }
                           return true;
                       });
    });
    return result;
}

} // namespace korvane
