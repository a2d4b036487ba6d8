/*
 * Turns invoice records into A4 PDF pages, a CSV file or a print on a given device. The PDF
 * writers nest two helpers: saveWhole() owns the file and decides whether it appears, and
 * drawPdf() owns the PDF writer and painter between begin and end. Inside them drawInvoicePage()
 * lays out one page with a cursor that moves down block by block. Failure text travels in the
 * ExportResult, which the nested callbacks hold by reference. Text measuring relies on a file-wide
 * device pointer that is set only while a page is being drawn, so pages have to be drawn one after
 * another.
 */
#include "invoice_export.h"

#include "core/csv_writer.h"
#include "platform/documents.h"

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

// The device being drawn on, so that text is measured at its resolution, not the screen's.
QPaintDevice *measuringDevice = nullptr;

QFontMetricsF metrics(const QFont &f)
{
    // The pointer is null outside drawInvoicePage(), and sizes then come from the default screen
    // metrics.
    return measuringDevice ? QFontMetricsF(f, measuringDevice) : QFontMetricsF(f);
}

// Sizes below are in points; the painter is scaled so one unit is one point.
QFont face(qreal size, bool bold = false)
{
    QFont f;
    // Helvetica's metric twin where Helvetica itself is not installed.
    f.setFamilies({QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("Arial")});
    // Steers the font matching when none of the three families is installed.
    f.setStyleHint(QFont::Helvetica);
    // Ligatures lose their text mapping: "office" would read back as "oﬃce".
    f.setStyleStrategy(QFont::PreferNoShaping);
    f.setPointSizeF(size);
    f.setBold(bold);
    return f;
}

qreal textHeight(const QFont &f) { return metrics(f).height(); }

// Leaves its font and pen set on the painter, so a caller that draws lines afterwards has to set
// its own pen. Text that does not fit into `r` is clipped, which is why boxes for wrapping text
// get their height from wrappedHeight().
void text(QPainter &p, const QRectF &r, const QString &t, const QFont &f, const QColor &c,
          int flags = Qt::AlignLeft | Qt::AlignTop)
{
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, flags | Qt::TextWordWrap, t);
}

// The height of 1e6 leaves the width as the only limit on wrapping. The result holds only if the
// text is later drawn with the same font and width.
qreal wrappedHeight(const QString &t, const QFont &f, qreal width)
{
    return metrics(f).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, t).height();
}

} // namespace

// The painter must already be active on its device. `y` is the top of the next free strip: each
// block draws from it and then adds its own height plus a gap, so blocks can change height without
// touching the ones below. No page is started here; that is up to the caller. The painter's state
// is saved and restored, so pen, font and render hints do not leak into the next page.
void drawInvoicePage(QPainter &p, const QRectF &area, const InvoiceDocument &doc,
                     InvoicePageStyle style)
{
    const bool bulk = style == InvoicePageStyle::Bulk;
    const qreal left = area.left();
    const qreal width = area.width();
    qreal y = area.top();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Has to come before the first textHeight() call, since the heights below are taken from this
    // device.
    measuringDevice = p.device();

    // Header band.
    const QFont school = face(24, true), small = face(10), big = face(28, true);
    // Padding of 20 above and below, the name, a gap of 8 and three small lines. The factor 3 has
    // to match the number of address lines in the loop below.
    const qreal headerH = 20 + textHeight(school) + 8 + 3 * textHeight(small) + 20;
    p.fillRect(QRectF(left, y, width, headerH), blue);
    // The box is as wide as its word plus 12 on either side.
    const qreal boxW = metrics(big).horizontalAdvance(QStringLiteral("INVOICE")) + 24;
    const qreal boxH = textHeight(big) + 24;
    qreal hy = y + 20;
    // The school's name keeps clear of the box on the right.
    p.setFont(school);
    p.setPen(Qt::white);
    // The 60 is made of the left margin of 20, a gap of 20 before the box and the 20 to the right
    // of it. This call goes round text() so that the name is not word-wrapped into a second line
    // the band has no room for.
    p.drawText(QRectF(left + 20, hy, width - 60 - boxW, textHeight(school)),
               Qt::AlignLeft | Qt::AlignTop, QStringLiteral("YOUR SCHOOL NAME"));
    hy += textHeight(school) + 8;
    for (const char *line : {"School Address Line 1", "City, State ZIP", "Phone: (123) 456-7890"}) {
        text(p, QRectF(left + 20, hy, width / 2, textHeight(small)), QString::fromLatin1(line),
             small, Qt::white);
        hy += textHeight(small);
    }
    // Centred in the height of the band, with 20 left free at the right edge.
    const QRectF box(left + width - 20 - boxW, y + (headerH - boxH) / 2, boxW, boxH);
    p.fillRect(box, Qt::white);
    text(p, box, QStringLiteral("INVOICE"), big, blue, Qt::AlignCenter);
    y += headerH + 20;

    // Facts band.
    const QFont label = face(10, true), value = face(12, true);
    const qreal factsH = 20 + textHeight(label) + 4 + textHeight(value) + 20;
    p.fillRect(QRectF(left, y, width, factsH), factsGrey);
    const QStringList labels{QStringLiteral("Invoice Number"), QStringLiteral("Invoice Date"),
                             QStringLiteral("Due Date"), QStringLiteral("Status")};
    // Matched to `labels` by index, so both lists must keep the same order and length.
    const QStringList values{doc.invoiceNumber, doc.invoiceDate, doc.dueDate, doc.status};
    // Four equal columns between side margins of 20: a width of 480 gives 110 each. The cells
    // drawn are 6 narrower, which keeps neighbouring texts apart.
    const qreal colW = (width - 40) / 4;
    for (int i = 0; i < 4; ++i) {
        const qreal x = left + 20 + i * colW;
        text(p, QRectF(x, y + 20, colW - 6, textHeight(label)), labels[i], label,
             bulk ? Qt::black : darkGrey);
        text(p, QRectF(x, y + 20 + textHeight(label) + 4, colW - 6, textHeight(value)),
             values[i], value, Qt::black);
    }
    y += factsH + 20;

    // Billing block.
    const QFont billTo = face(12, true), student = face(16, true), regular = face(12);
    text(p, QRectF(left + 20, y, width - 40, textHeight(billTo)), QStringLiteral("BILL TO:"),
         billTo, bulk ? Qt::black : darkGrey);
    y += textHeight(billTo) + 8;
    text(p, QRectF(left + 20, y, width - 40, textHeight(student)), doc.studentName, student,
         Qt::black);
    y += textHeight(student);
    text(p, QRectF(left + 20, y, width - 40, textHeight(regular)),
         QStringLiteral("Admission Number: ") + doc.admissionNumber, regular, Qt::black);
    y += textHeight(regular);
    text(p, QRectF(left + 20, y, width - 40, textHeight(regular)),
         QStringLiteral("Class: ") + doc.className, regular, Qt::black);
    y += textHeight(regular) + 20;

    // Lines table.
    const QFont head = face(10, true), cell = face(9);
    const qreal tableW = width - 40;
    // The shares add up to 1, so the columns fill the table exactly. A page width of 480 leaves a
    // table of 440 with columns of 202.4, 61.6, 88 and 88.
    const qreal widths[4] = {tableW * 0.46, tableW * 0.14, tableW * 0.2, tableW * 0.2};
    // Draws one table row at `y` and moves `y` below it through the captured reference. `cells`
    // must hold four texts. The first pass finds the tallest wrapped cell and the second draws all
    // four at that height, so the grid stays even: if the description wraps to a height of 22 and
    // the others need 11, the whole row is 38 high. A null `fill` leaves the background as it is.
    auto row = [&](const QStringList &cells, const QFont &f, const QColor *fill) {
        qreal h = 0;
        for (int i = 0; i < 4; ++i)
            h = std::max(h, wrappedHeight(cells[i], f, widths[i] - 16));
        // The 8 of padding at top and bottom. It belongs together with the 16 taken off the width
        // above and the adjusted() rectangle below; change them as one.
        h += 16;
        qreal x = left + 20;
        for (int i = 0; i < 4; ++i) {
            const QRectF r(x, y, widths[i], h);
            if (fill)
                p.fillRect(r, *fill);
            // Set anew for each cell, because text() leaves a black pen behind.
            p.setPen(QPen(ruleGrey, 0.75));
            p.drawRect(r);
            text(p, r.adjusted(8, 8, -8, -8), cells[i], f, Qt::black,
                 i == 0 ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignRight | Qt::AlignTop);
            x += widths[i];
        }
        y += h;
    };
    // Drawn even when the invoice has no lines, so the table then consists of this heading alone.
    row({QStringLiteral("DESCRIPTION"), QStringLiteral("QTY"), QStringLiteral("UNIT PRICE"),
         QStringLiteral("AMOUNT")},
        head, &headerGrey);
    for (const InvoiceDocumentLine &line : doc.lines)
        row({line.description.isEmpty() ? QStringLiteral("N/A") : line.description,
             formatQuantity(line.quantity), line.unitPrice.display(), line.amount.display()},
            cell, nullptr);
    y += 20;

    // Totals.
    const QFont sub = face(12), total = face(18, true);
    // Only its left edge is used, hence the height of 0.
    const QRectF totals(left + width - 20 - 250, y, 250, 0);
    text(p, QRectF(totals.left(), y, 250, textHeight(sub)), QStringLiteral("Subtotal:"), sub,
         Qt::black);
    // Same rectangle as the label but aligned right, which puts label and amount on one line.
    text(p, QRectF(totals.left(), y, 250, textHeight(sub)), doc.subtotal.display(), sub, Qt::black,
         Qt::AlignRight | Qt::AlignTop);
    y += textHeight(sub) + 4;
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(totals.left(), y), QPointF(totals.left() + 250, y));
    y += 6;
    text(p, QRectF(totals.left(), y, 250, textHeight(total)), QStringLiteral("TOTAL:"), total,
         Qt::black);
    text(p, QRectF(totals.left(), y, 250, textHeight(total)), doc.total.display(), total,
         bulk ? QColor(Qt::black) : blue, Qt::AlignRight | Qt::AlignTop);
    y += textHeight(total) + 20;

    // Notes.
    if (!bulk && !doc.notes.isEmpty()) {
        const QFont notesHead = face(10, true), notes = face(10);
        // The box keeps 20 from the page edge and its text another 20 from the box edge, on both
        // sides: a width of 480 leaves 400 for the text. Measuring and drawing both use this
        // value, so the box fits the wrapped notes.
        const qreal inner = width - 80;
        const qreal h = 20 + textHeight(notesHead) + 4 + wrappedHeight(doc.notes, notes, inner) + 20;
        const QRectF r(left + 20, y, width - 40, h);
        p.fillRect(r, notesBlue);
        p.setPen(QPen(Qt::black, 0.5));
        p.drawRect(r);
        text(p, QRectF(r.left() + 20, r.top() + 20, inner, textHeight(notesHead)),
             QStringLiteral("NOTES:"), notesHead, Qt::black);
        text(p, QRectF(r.left() + 20, r.top() + 20 + textHeight(notesHead) + 4, inner, h),
             doc.notes, notes, Qt::black);
        y += h + 20;
    }

    // Footer at the bottom of the page.
    const QFont thanks = face(14, true), footer = face(10);
    const QString footerLine =
        bulk ? QStringLiteral("Please make payment by the due date.")
             : QStringLiteral("Please make payment by the due date. For questions, contact the "
                              "bursar's office.");
    const qreal footerH =
        20 + textHeight(thanks) + 4 + wrappedHeight(footerLine, footer, width - 40) + 20;
    // The footer rests on the bottom edge unless the content reaches further down, in which case
    // it follows the content. With a bottom of 729 and a footer of 80 it starts at 649 when `y` is
    // 500.
    const qreal fy = std::max(y, area.bottom() - footerH);
    p.fillRect(QRectF(left, fy, width, footerH), footerGrey);
    p.setPen(QPen(ruleGrey, 2));
    p.drawLine(QPointF(left, fy), QPointF(left + width, fy));
    text(p, QRectF(left + 20, fy + 20, width - 40, textHeight(thanks)),
         QStringLiteral("Thank you for your business!"), thanks, Qt::black, Qt::AlignHCenter);
    text(p, QRectF(left + 20, fy + 20 + textHeight(thanks) + 4, width - 40, footerH), footerLine,
         footer, Qt::black, Qt::AlignHCenter);
    p.restore();
    // Cleared so that no later measurement uses a device that may be gone by then. The function
    // has no earlier return that would skip this.
    measuringDevice = nullptr;
}

namespace {

// Must run before a painter begins on the writer, because the first page takes its layout at that
// moment.
void setupA4(QPdfWriter &writer)
{
    writer.setResolution(72); // one device unit per point
    // 56.69 points are 2 cm: 2 / 2.54 * 72.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(56.69, 56.69, 56.69, 56.69), QPageLayout::Point));
    writer.setCreator(QStringLiteral("Korvane"));
}

// The size of the area inside the margins in device pixels. The origin is 0,0 because a painter on
// a paged device starts at the margin corner, not at the paper's edge. For the writer from
// setupA4() pixels equal points, giving about 482 by 729.
QRectF pageArea(QPagedPaintDevice &device)
{
    const QRect px = device.pageLayout().paintRectPixels(device.logicalDpiX());
    return QRectF(0, 0, px.width(), px.height());
}

// Writes `result.path` whole or not at all, readable by its owner only. `fill` writes the
// content; false, with `result.error` set, leaves no file behind.
void saveWhole(ExportResult &result, const std::function<bool(QSaveFile &)> &fill)
{
    // Content goes to a temporary file that replaces the target only in commit(), so a failed or
    // cancelled export leaves an earlier file of that name untouched.
    QSaveFile file(result.path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return;
    }
    if (!fill(file)) {
        file.cancelWriting();
        return;
    }
    // Also fails when an earlier write to the file failed, so `fill` need not check its writes one
    // by one.
    if (!file.commit()) {
        result.error = file.errorString();
        return;
    }
    restrictToOwner(result.path);
    // Set last: each early return above leaves `ok` false.
    result.ok = true;
}

// A4 pages drawn into `file` by `draw`; false, with `result.error` set, when the PDF could not
// be started or `draw` gave up.
bool drawPdf(QSaveFile &file, ExportResult &result,
             const std::function<bool(QPdfWriter &, QPainter &)> &draw)
{
    QPdfWriter writer(&file);
    setupA4(writer);
    QPainter p;
    if (!p.begin(&writer)) {
        result.error = QStringLiteral("the PDF could not be started");
        return false;
    }
    const bool drawn = draw(writer, p);
    // Ends the PDF while the file is still open, since saveWhole() commits as soon as this
    // function has returned.
    p.end();
    return drawn;
}

} // namespace

// Keeps the page format the device came with. False means that the painter could not start on the
// device or could not finish.
bool printInvoiceDocument(QPagedPaintDevice &device, const InvoiceDocument &doc)
{
    QPainter p;
    if (!p.begin(&device))
        return false;
    // Lay the page out in points on whatever format the device has.
    const qreal scale = device.logicalDpiX() / 72.0;
    p.scale(scale, scale);
    const QRectF area = pageArea(device);
    drawInvoicePage(p, QRectF(0, 0, area.width() / scale, area.height() / scale), doc,
                    InvoicePageStyle::Single);
    return p.end();
}

ExportResult writeInvoicePdf(const QJsonObject &invoice, const QString &dir)
{
    ExportResult result;
    result.path = QDir(dir).filePath(invoiceFileName(invoice, QStringLiteral("pdf")));
    saveWhole(result, [&](QSaveFile &file) {
        return drawPdf(file, result, [&](QPdfWriter &writer, QPainter &p) {
            drawInvoicePage(p, pageArea(writer), invoiceDocument(invoice, InvoiceView::Export),
                            InvoicePageStyle::Single);
            return true;
        });
    });
    // The count stays 0 when nothing was saved.
    if (result.ok)
        result.pages = 1;
    return result;
}

ExportResult writeInvoiceCsv(const QJsonObject &invoice, const QString &dir)
{
    ExportResult result;
    result.path = QDir(dir).filePath(invoiceFileName(invoice, QStringLiteral("csv")));
    saveWhole(result, [&](QSaveFile &file) {
        // A failed write shows up in commit(), so the return value is not needed here.
        file.write(encodeCsv(invoiceCsvRows(invoice)).toUtf8());
        return true;
    });
    return result;
}

ExportResult writeBulkInvoicePdf(const QList<QJsonObject> &invoices, const QString &path,
                                 const BulkProgress &progress)
{
    ExportResult result;
    result.path = path;
    // Checked before saveWhole(), so that an empty list does not replace an existing file with an
    // empty PDF.
    if (invoices.isEmpty()) {
        result.error = QStringLiteral("No invoice could be read");
        return result;
    }
    saveWhole(result, [&](QSaveFile &file) {
        return drawPdf(file, result, [&](QPdfWriter &writer, QPainter &p) {
            const QRectF area = pageArea(writer);
            for (int i = 0; i < invoices.size(); ++i) {
                // `progress` may be empty. With three invoices it is called with 0, 1 and 2 pages
                // done; there is no closing call with 3 of 3.
                if (progress && !progress(i, int(invoices.size()))) {
                    result.error = QStringLiteral("Cancelled");
                    return false;
                }
                // The painter already opened the first page, so a break at index 0 would leave a
                // blank sheet in front.
                if (i > 0)
                    writer.newPage();
                // Each page is drawn from its record and dropped before the next one.
                drawInvoicePage(p, area, invoiceDocument(invoices[i], InvoiceView::Export),
                                InvoicePageStyle::Bulk);
                // Counts pages drawn, not pages saved: cancelling before the third invoice returns
                // 2 here with `ok` false. Look at `ok` first.
                ++result.pages;
            }
            return true;
        });
    });
    return result;
}

} // namespace korvane
