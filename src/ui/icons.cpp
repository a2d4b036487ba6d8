/*
 * Paints the small icons as vector shapes, on a transparent pixmap of the requested size and
 * colour. The entry point prepares a painter with no outline and a solid brush, then hands it to
 * one drawing function per shape. Coordinates in those functions are fractions of the side length
 * `s`, so a shape scales to any size. Functions that need strokes replace the pen and brush
 * themselves and therefore also take the colour.
 */
#include "icons.h"

#include <QPainter>
#include <QPainterPath>

namespace korvane {

namespace {

// Relies on the caller's brush and missing pen; with an outline the narrow gaps between the parts
// would shrink.
void drawBank(QPainter &p, qreal s)
{
    // Pediment, frieze, four columns and a base: a bank building.
    QPainterPath roof;
    roof.moveTo(s * 0.5, s * 0.08);
    roof.lineTo(s * 0.92, s * 0.32);
    roof.lineTo(s * 0.08, s * 0.32);
    roof.closeSubpath();
    p.drawPath(roof);
    p.drawRect(QRectF(s * 0.1, s * 0.34, s * 0.8, s * 0.06));
    const qreal colW = s * 0.1;
    for (int i = 0; i < 4; ++i) {
        // Columns are 0.1 wide and start 0.2 apart, so they run from 0.17 to 0.87 and stay inside
        // the frieze, which spans 0.1 to 0.9.
        const qreal x = s * 0.17 + i * s * 0.2;
        p.drawRect(QRectF(x, s * 0.43, colW, s * 0.34));
    }
    p.drawRect(QRectF(s * 0.1, s * 0.8, s * 0.8, s * 0.07));
    p.drawRect(QRectF(s * 0.04, s * 0.88, s * 0.92, s * 0.06));
}

void drawPerson(QPainter &p, qreal s)
{
    p.drawEllipse(QRectF(s * 0.32, s * 0.1, s * 0.36, s * 0.36));
    QPainterPath body;
    body.moveTo(s * 0.12, s * 0.92);
    // Two mirrored curves meet at the top centre (0.5, 0.52), just below the head, which ends at
    // 0.46. Closing the path draws the flat lower edge.
    body.cubicTo(s * 0.12, s * 0.6, s * 0.3, s * 0.52, s * 0.5, s * 0.52);
    body.cubicTo(s * 0.7, s * 0.52, s * 0.88, s * 0.6, s * 0.88, s * 0.92);
    body.closeSubpath();
    p.drawPath(body);
}

void drawLock(QPainter &p, qreal s, const QColor &color)
{
    QPen pen(color, s * 0.1);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt measures arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so
    // this is the upper half of the ellipse. Its ends lie at y 0.35, where the two straight legs
    // take over and run down to 0.45, slightly into the body that starts at 0.44.
    p.drawArc(QRectF(s * 0.28, s * 0.1, s * 0.44, s * 0.5), 0, 180 * 16);
    p.drawLine(QPointF(s * 0.28, s * 0.35), QPointF(s * 0.28, s * 0.45));
    p.drawLine(QPointF(s * 0.72, s * 0.35), QPointF(s * 0.72, s * 0.45));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(s * 0.16, s * 0.44, s * 0.68, s * 0.48), s * 0.08, s * 0.08);
}

// Fills the disc with `color` and puts a white mark on it. The disc gets no outline because the
// painter still has no pen when it is drawn.
void drawCircleGlyph(QPainter &p, qreal s, const QColor &color, IconKind kind)
{
    p.setBrush(color);
    p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));
    QPen pen(Qt::white, s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (kind == IconKind::Check) {
        QPainterPath tick;
        tick.moveTo(s * 0.29, s * 0.52);
        tick.lineTo(s * 0.44, s * 0.67);
        tick.lineTo(s * 0.72, s * 0.37);
        p.drawPath(tick);
    } else if (kind == IconKind::Info) {
        p.drawLine(QPointF(s * 0.5, s * 0.46), QPointF(s * 0.5, s * 0.72));
        // The round cap turns this single point into a dot as wide as the stroke.
        p.drawPoint(QPointF(s * 0.5, s * 0.29));
    } else {
        p.drawLine(QPointF(s * 0.5, s * 0.26), QPointF(s * 0.5, s * 0.54));
        p.drawPoint(QPointF(s * 0.5, s * 0.72));
    }
}

void drawBack(QPainter &p, qreal s, const QColor &color)
{
    QPen pen(color, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.82, s * 0.5));
    QPainterPath head;
    head.moveTo(s * 0.46, s * 0.22);
    head.lineTo(s * 0.18, s * 0.5);
    head.lineTo(s * 0.46, s * 0.78);
    p.drawPath(head);
}

} // namespace

QPixmap paintIcon(IconKind kind, const QColor &color, int size)
{
    constexpr qreal ratio = 2.0; // stays sharp on high-density screens
    // The pixmap holds twice the pixels per side, while the painter keeps working in logical
    // units: size 20 gives 40 by 40 pixels, yet `s` stays 20. The ratio has to be set before the
    // painter is opened for that scaling to apply.
    QPixmap pm(QSize(size, size) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const qreal s = size;
    switch (kind) {
    case IconKind::Bank:
        drawBank(p, s);
        break;
    case IconKind::Person:
        drawPerson(p, s);
        break;
    case IconKind::Lock:
        drawLock(p, s, color);
        break;
    case IconKind::Check:
    case IconKind::Info:
    case IconKind::Error:
        drawCircleGlyph(p, s, color, kind);
        break;
    case IconKind::Back:
        drawBack(p, s, color);
        break;
    }
    return pm;
}

QIcon themedIcon(IconKind kind, const QColor &color, int size)
{
    return QIcon(paintIcon(kind, color, size));
}

} // namespace korvane
