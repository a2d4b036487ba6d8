#include "print_page.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

namespace korvane {

QRectF beginInPoints(QPainter &painter, QPagedPaintDevice &device)
{
    if (!painter.begin(&device))
        return {};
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
    return QFontMetricsF(font)
        .boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text)
        .height();
}

QList<PagePlan> planPages(const QList<qreal> &rowHeights, qreal firstTop, qreal nextTop,
                          qreal tailHeight, qreal bottom)
{
    QList<PagePlan> pages;
    PagePlan page;
    qreal y = firstTop;
    for (int i = 0; i < rowHeights.size(); ++i) {
        if (y + rowHeights[i] > bottom && page.endRow > page.firstRow) {
            pages.append(page);
            page = PagePlan{i, i, false};
            y = nextTop;
        }
        y += rowHeights[i];
        page.endRow = i + 1;
    }
    if (y + tailHeight > bottom && (page.endRow > page.firstRow || pages.isEmpty())) {
        pages.append(page);
        const int end = int(rowHeights.size());
        page = PagePlan{end, end, false};
    }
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

} // namespace korvane
