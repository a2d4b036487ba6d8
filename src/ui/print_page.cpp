/*
 * Measures, splits and describes printed pages, with the point (1/72 inch) as the unit.
 * beginInPoints scales the painter so that font sizes and positions are in points on any device.
 * planPages only computes which rows go on which page and draws nothing. pdfBytes sets up a writer
 * in memory, lets the callback paint on it and returns the bytes.
 */
#include "print_page.h"

#include "core/school_details.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

namespace korvane {

QRectF beginInPoints(QPainter &painter, QPagedPaintDevice &device)
{
    // An empty rectangle tells the caller that painting could not begin.
    if (!painter.begin(&device))
        return {};
    // At 1200 dpi the scale is about 16.67, so a width of 9600 device pixels becomes 576 points.
    const qreal sx = device.logicalDpiX() / 72.0;
    const qreal sy = device.logicalDpiY() / 72.0;
    painter.scale(sx, sy);
    return QRectF(0, 0, device.width() / sx, device.height() / sy);
}

QFont printFont(int size, bool bold)
{
    QFont f;
    // Helvetica's metric twin where Helvetica itself is not installed.
    f.setFamilies(
        {QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    f.setStyleHint(QFont::Helvetica);
    // Ligatures lose their text mapping: "office" would read back as "oﬃce".
    f.setStyleStrategy(QFont::PreferNoShaping);
    // Unhinted, a line measures the same at every scale it is later drawn at.
    f.setHintingPreference(QFont::PreferNoHinting);
    // Pixels of a painter whose unit is one point: the device's resolution plays no part.
    f.setPixelSize(size);
    f.setBold(bold);
    return f;
}

qreal lineHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

qreal wrappedHeight(const QString &text, const QFont &font, qreal width)
{
    // The box is tall enough that only its width limits the text.
    return QFontMetricsF(font)
        .boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text)
        .height();
}

// Fills pages greedily. With three rows of 40, firstTop 100, nextTop 20 and bottom 200, rows 0 and
// 1 end at 180 and row 2 would reach 220, so it opens page two and ends at 60. A tail of 150 would
// then reach 210 and gets a third page without rows.
QList<PagePlan> planPages(const QList<qreal> &rowHeights, qreal firstTop, qreal nextTop,
                          qreal tailHeight, qreal bottom)
{
    QList<PagePlan> pages;
    PagePlan page;
    qreal y = firstTop;
    for (int i = 0; i < rowHeights.size(); ++i) {
        // A page is closed only once it holds a row, so a row too tall for any page is placed
        // anyway instead of leaving an empty page before it.
        if (y + rowHeights[i] > bottom && page.endRow > page.firstRow) {
            pages.append(page);
            page = PagePlan{i, i, false};
            y = nextTop;
        }
        y += rowHeights[i];
        page.endRow = i + 1;
    }
    // The isEmpty case covers a list without rows: a tail that doesn't fit below firstTop moves to
    // a second page.
    if (y + tailHeight > bottom && (page.endRow > page.firstRow || pages.isEmpty())) {
        pages.append(page);
        const int end = int(rowHeights.size());
        page = PagePlan{end, end, false};
    }
    // The last page carries the tail, so even an empty list yields one page.
    page.tail = true;
    pages.append(page);
    return pages;
}

void drawPageNumber(QPainter &painter, const QRectF &strip, int page, int pages)
{
    painter.save();
    painter.setFont(printFont(9));
    painter.setPen(QColor(0x75, 0x75, 0x75));
    painter.drawText(strip, Qt::AlignRight | Qt::AlignBottom,
                     QStringLiteral("Page %1 of %2").arg(page).arg(pages));
    painter.restore();
}

void describePdf(QPdfWriter &writer, const QString &title, const SchoolDetails &school)
{
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Korvane"));
    // An ampersand or angle bracket in a title or school name would otherwise break the XML.
    const auto xml = [](const QString &text) { return text.toHtmlEscaped().toUtf8(); };
    QByteArray xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
        xml(title) + "</rdf:li></rdf:Alt></dc:title>\n";
    if (school.isSet())
        xmp += "<dc:creator><rdf:Seq><rdf:li>" + xml(school.name.trimmed()) +
               "</rdf:li></rdf:Seq></dc:creator>\n";
    xmp += "<xmp:CreatorTool>Korvane</xmp:CreatorTool>\n"
           "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    // Qt writes this packet in place of the one it would generate, which is why the title and
    // creator are repeated in it.
    writer.setDocumentXmpMetadata(xmp);
}

QByteArray pdfBytes(const QString &title, const SchoolDetails &school,
                    const std::function<bool(QPdfWriter &)> &paint)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The block destroys the writer before the bytes are returned.
        QPdfWriter writer(&buffer);
        describePdf(writer, title, school);
        // A callback that returns false discards whatever was written, and the caller gets an
        // empty array.
        if (!paint(writer))
            return {};
    }
    return bytes;
}

QRectF beginA4InPoints(QPainter &painter, QPagedPaintDevice &device, qreal margin)
{
    // The layout is set before painting begins, so it applies to the first page and to the size
    // beginInPoints returns: a margin of 36 leaves about 523 by 770 points.
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setPageOrientation(QPageLayout::Portrait);
    device.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Point);
    return beginInPoints(painter, device);
}

} // namespace korvane
