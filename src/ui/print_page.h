#pragma once

#include <QByteArray>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;
class QPagedPaintDevice;
class QPdfWriter;

namespace korvane {

struct SchoolDetails;

// Printed pages are laid out in points (1/72 inch) whatever the device: a PDF file, a printer
// at 300 or 1200 dpi, an image for a preview. The painter is scaled so that one unit is one
// point, and fonts are sized in pixels of those units, so that a device's resolution cannot
// resize the text a second time.

// Begins `painter` on `device` in point units; the printable area in points with its origin
// at the top-left of that area. An empty rectangle when the painter could not begin.
QRectF beginInPoints(QPainter &painter, QPagedPaintDevice &device);
// The same on A4 portrait pages with `margin` points on every side.
QRectF beginA4InPoints(QPainter &painter, QPagedPaintDevice &device, qreal margin);

// Helvetica (or its metric twin) at `size` points, for a painter set up as above.
QFont printFont(int size, bool bold = false);

// The height of one line of `font`, and of `text` wrapped in `width`.
qreal lineHeight(const QFont &font);
qreal wrappedHeight(const QString &text, const QFont &font, qreal width);

// Which rows of a table go on which page. Rows that do not fit move to the next page; the
// closing block (`tailHeight`: totals, footer) goes after the last row, on a page of its own
// when it does not fit under it. A row taller than a whole page still gets one page.
struct PagePlan {
    int firstRow = 0;
    int endRow = 0;    // one past the last row on this page
    bool tail = false; // the closing block is on this page
};
// `firstTop` and `nextTop` are where rows start on the first and on later pages;
// `bottom` is the lowest point rows and the closing block may reach.
QList<PagePlan> planPages(const QList<qreal> &rowHeights, qreal firstTop, qreal nextTop,
                          qreal tailHeight, qreal bottom);

// Names a PDF: `title` as its title ("Receipt RCT-000318"), Korvane as the program that made it
// and the school as its author (in the document's XMP metadata, where Qt keeps authorship).
void describePdf(QPdfWriter &writer, const QString &title, const SchoolDetails &school);

// A document drawn by `paint` on a PDF described as above, as bytes; empty when `paint` could
// not draw it.
QByteArray pdfBytes(const QString &title, const SchoolDetails &school,
                    const std::function<bool(QPdfWriter &)> &paint);

// "Page n of m", set at the right of the strip `strip` in small grey type.
void drawPageNumber(QPainter &painter, const QRectF &strip, int page, int pages);
// The strip kept free at the foot of every page of a document of several pages.
constexpr qreal kPageNumberStrip = 20;

} // namespace korvane
