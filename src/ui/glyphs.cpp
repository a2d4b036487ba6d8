/*
 * Paints small line icons in a given colour and wraps them as a pixmap, an icon or a label. Shapes
 * are written as fractions of the side s, with (0, 0) at the top left and y growing downwards, so
 * one drawing serves all sizes. paintGlyph() prepares the canvas and a default round pen, then a
 * switch draws the shape; some cases set their own pen or brush, and a few hand over to
 * paintIcon(). The painter lives for one call, so such changes never reach the next glyph.
 */
#include "glyphs.h"

#include <QLabel>

#include "ui/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace korvane {

namespace {

// An open angle from x0 to its tip at x1, halfway down; with x0 less than x1 it points right.
void chevron(QPainter &p, qreal s, qreal x0, qreal x1)
{
    QPainterPath c;
    c.moveTo(s * x0, s * 0.22);
    c.lineTo(s * x1, s * 0.5);
    c.lineTo(s * x0, s * 0.78);
    p.drawPath(c);
}

void arrow(QPainter &p, qreal s, bool down)
{
    // A diagonal arrow: in points to the lower left, out to the upper right.
    const QPointF a = down ? QPointF(s * 0.78, s * 0.22) : QPointF(s * 0.22, s * 0.78);
    const QPointF b = down ? QPointF(s * 0.24, s * 0.76) : QPointF(s * 0.76, s * 0.24);
    p.drawLine(a, b);
    QPainterPath head;
    if (down) {
        head.moveTo(s * 0.24, s * 0.42);
        // The corner of the head lies on the shaft's end b, so the two strokes meet there without
        // a gap.
        head.lineTo(s * 0.24, s * 0.76);
        head.lineTo(s * 0.58, s * 0.76);
    } else {
        head.moveTo(s * 0.42, s * 0.24);
        head.lineTo(s * 0.76, s * 0.24);
        head.lineTo(s * 0.76, s * 0.58);
    }
    p.drawPath(head);
}

// Draws count level strokes 0.16 of the side apart. With top 0.34 and count 3 they lie at 0.34,
// 0.5 and 0.66.
void lines(QPainter &p, qreal s, int count, qreal top, qreal left, qreal right)
{
    for (int i = 0; i < count; ++i) {
        const qreal y = s * (top + i * 0.16);
        p.drawLine(QPointF(s * left, y), QPointF(s * right, y));
    }
}

} // namespace

QPixmap paintGlyph(Glyph glyph, const QColor &color, int size)
{
    constexpr qreal ratio = 2.0;
    // Twice the pixels for sharp display on dense screens: size 24 gives a 48 by 48 pixmap, which
    // the device pixel ratio lets the code below treat as 24 by 24.
    QPixmap pm(QSize(size, size) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The pen grows with the glyph but never falls below 1.5: size 16 would give 1.44 and gets
    // 1.5, size 22 gets 1.98.
    QPen pen(color, std::max(1.5, s * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::Search:
        p.drawEllipse(QRectF(s * 0.14, s * 0.14, s * 0.5, s * 0.5));
        // The handle starts on the rim: the lens has its centre at 0.39 and radius 0.25, so its
        // lower right edge is at about 0.57.
        p.drawLine(QPointF(s * 0.56, s * 0.56), QPointF(s * 0.86, s * 0.86));
        break;
    case Glyph::Upload:
        p.drawLine(QPointF(s * 0.5, s * 0.16), QPointF(s * 0.5, s * 0.64));
        p.drawPolyline(QPolygonF(
            {QPointF(s * 0.3, s * 0.36), QPointF(s * 0.5, s * 0.16), QPointF(s * 0.7, s * 0.36)}));
        p.drawPolyline(QPolygonF({QPointF(s * 0.16, s * 0.64), QPointF(s * 0.16, s * 0.84),
                                  QPointF(s * 0.84, s * 0.84), QPointF(s * 0.84, s * 0.64)}));
        break;
    case Glyph::Refresh: {
        const QRectF r(s * 0.18, s * 0.18, s * 0.64, s * 0.64);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one
        // runs from 60 to 340 degrees and leaves a gap of 80 at the right, with the arrow head
        // near the 60 degree end.
        p.drawArc(r, 60 * 16, 280 * 16);
        QPainterPath head;
        head.moveTo(s * 0.62, s * 0.1);
        head.lineTo(s * 0.7, s * 0.26);
        head.lineTo(s * 0.52, s * 0.3);
        p.drawPath(head);
        break;
    }
    case Glyph::ChevronRight:
        chevron(p, s, 0.38, 0.64);
        break;
    case Glyph::Phone: {
        QPainterPath h;
        h.moveTo(s * 0.24, s * 0.14);
        h.lineTo(s * 0.38, s * 0.14);
        h.lineTo(s * 0.44, s * 0.32);
        h.lineTo(s * 0.34, s * 0.4);
        h.cubicTo(s * 0.42, s * 0.56, s * 0.46, s * 0.6, s * 0.6, s * 0.66);
        h.lineTo(s * 0.68, s * 0.56);
        h.lineTo(s * 0.86, s * 0.62);
        h.lineTo(s * 0.86, s * 0.76);
        // The last curve returns to the starting point, so the outline is closed without
        // closeSubpath().
        h.cubicTo(s * 0.5, s * 0.86, s * 0.14, s * 0.5, s * 0.24, s * 0.14);
        p.drawPath(h);
        break;
    }
    case Glyph::Report:
    case Glyph::Invoice:
    case Glyph::File:
        p.drawRoundedRect(QRectF(s * 0.2, s * 0.1, s * 0.6, s * 0.8), s * 0.06, s * 0.06);
        // Report and Invoice look the same, with three lines of text; File has two.
        lines(p, s, glyph == Glyph::File ? 2 : 3, 0.34, 0.32, 0.68);
        break;
    case Glyph::Plus:
        p.drawLine(QPointF(s * 0.5, s * 0.18), QPointF(s * 0.5, s * 0.82));
        p.drawLine(QPointF(s * 0.18, s * 0.5), QPointF(s * 0.82, s * 0.5));
        break;
    case Glyph::Wallet:
        p.drawRoundedRect(QRectF(s * 0.12, s * 0.24, s * 0.76, s * 0.56), s * 0.08, s * 0.08);
        // The clasp ends at 0.88, flush with the wallet's right edge.
        p.drawRect(QRectF(s * 0.6, s * 0.42, s * 0.28, s * 0.2));
        break;
    case Glyph::Bank:
        // These glyphs come from paintIcon(), and the canvas prepared above is dropped.
        return paintIcon(IconKind::Bank, color, size);
    case Glyph::ArrowIn:
        arrow(p, s, true);
        break;
    case Glyph::ArrowOut:
        arrow(p, s, false);
        break;
    case Glyph::Warning: {
        QPainterPath t;
        t.moveTo(s * 0.5, s * 0.12);
        t.lineTo(s * 0.9, s * 0.84);
        t.lineTo(s * 0.1, s * 0.84);
        t.closeSubpath();
        p.drawPath(t);
        p.drawLine(QPointF(s * 0.5, s * 0.38), QPointF(s * 0.5, s * 0.58));
        // With the round cap a point becomes a dot as wide as the pen, here the foot of the
        // exclamation mark.
        p.drawPoint(QPointF(s * 0.5, s * 0.71));
        break;
    }
    case Glyph::Error:
        return paintIcon(IconKind::Error, color, size);
    case Glyph::Check:
        return paintIcon(IconKind::Check, color, size);
    case Glyph::Dashboard:
        // i % 2 picks the column and i / 2 the row: tile 3 starts at (0.54, 0.54) and ends at
        // 0.86, which leaves the same 0.14 margin as on the first tile's side.
        for (int i = 0; i < 4; ++i)
            p.drawRoundedRect(
                QRectF(s * (0.14 + (i % 2) * 0.4), s * (0.14 + (i / 2) * 0.4), s * 0.32, s * 0.32),
                s * 0.05, s * 0.05);
        break;
    case Glyph::People:
        p.drawEllipse(QRectF(s * 0.3, s * 0.12, s * 0.3, s * 0.3));
        // Only the upper half of the ellipse is drawn, from 0.5 down to 0.8, so the shoulders stay
        // inside the glyph although the rectangle reaches 1.1.
        p.drawArc(QRectF(s * 0.14, s * 0.5, s * 0.62, s * 0.6), 0, 180 * 16);
        // The right half of a circle, from the bottom round to the top, hints at a second person
        // behind the first.
        p.drawArc(QRectF(s * 0.62, s * 0.22, s * 0.22, s * 0.22), -90 * 16, 180 * 16);
        break;
    case Glyph::Receipt: {
        QPainterPath r;
        r.moveTo(s * 0.22, s * 0.1);
        r.lineTo(s * 0.78, s * 0.1);
        r.lineTo(s * 0.78, s * 0.9);
        // The lower edge alternates between 0.9 and 0.82 to look like torn paper.
        r.lineTo(s * 0.64, s * 0.82);
        r.lineTo(s * 0.5, s * 0.9);
        r.lineTo(s * 0.36, s * 0.82);
        r.lineTo(s * 0.22, s * 0.9);
        r.closeSubpath();
        p.drawPath(r);
        lines(p, s, 3, 0.3, 0.34, 0.66);
        break;
    }
    case Glyph::Book:
        p.drawRoundedRect(QRectF(s * 0.2, s * 0.12, s * 0.6, s * 0.76), s * 0.05, s * 0.05);
        p.drawLine(QPointF(s * 0.34, s * 0.12), QPointF(s * 0.34, s * 0.88));
        break;
    case Glyph::Tag: {
        QPainterPath t;
        t.moveTo(s * 0.12, s * 0.12);
        t.lineTo(s * 0.5, s * 0.12);
        t.lineTo(s * 0.88, s * 0.5);
        t.lineTo(s * 0.5, s * 0.88);
        t.lineTo(s * 0.12, s * 0.5);
        t.closeSubpath();
        p.drawPath(t);
        // The round pen makes this point the hole of the tag.
        p.drawPoint(QPointF(s * 0.32, s * 0.32));
        break;
    }
    case Glyph::Chart:
        p.drawLine(QPointF(s * 0.14, s * 0.86), QPointF(s * 0.86, s * 0.86));
        // Three bars standing on the base line at 0.86, with heights of 0.3, 0.56 and 0.4.
        p.drawLine(QPointF(s * 0.28, s * 0.86), QPointF(s * 0.28, s * 0.56));
        p.drawLine(QPointF(s * 0.5, s * 0.86), QPointF(s * 0.5, s * 0.3));
        p.drawLine(QPointF(s * 0.72, s * 0.86), QPointF(s * 0.72, s * 0.46));
        break;
    case Glyph::School: {
        QPainterPath cap;
        cap.moveTo(s * 0.5, s * 0.18);
        cap.lineTo(s * 0.9, s * 0.38);
        cap.lineTo(s * 0.5, s * 0.58);
        cap.lineTo(s * 0.1, s * 0.38);
        cap.closeSubpath();
        p.drawPath(cap);
        // The lower half of an ellipse, hanging under the cap from 0.6 to 0.78.
        p.drawArc(QRectF(s * 0.26, s * 0.42, s * 0.48, s * 0.36), 180 * 16, 180 * 16);
        break;
    }
    case Glyph::Settings:
        p.drawEllipse(QRectF(s * 0.36, s * 0.36, s * 0.28, s * 0.28));
        for (int i = 0; i < 8; ++i) {
            // Saving and restoring keeps the turns from adding up, so tooth i stands at exactly i
            // times 45 degrees around the centre.
            p.save();
            p.translate(s * 0.5, s * 0.5);
            p.rotate(i * 45);
            p.drawLine(QPointF(0, -s * 0.24), QPointF(0, -s * 0.38));
            p.restore();
        }
        break;
    case Glyph::Logout:
        p.drawPolyline(QPolygonF({QPointF(s * 0.5, s * 0.14), QPointF(s * 0.16, s * 0.14),
                                  QPointF(s * 0.16, s * 0.86), QPointF(s * 0.5, s * 0.86)}));
        p.drawLine(QPointF(s * 0.38, s * 0.5), QPointF(s * 0.88, s * 0.5));
        // The chevron's tip is at 0.88, where the shaft ends, and so forms its arrow head.
        chevron(p, s, 0.7, 0.88);
        break;
    case Glyph::Calendar:
        p.drawRoundedRect(QRectF(s * 0.14, s * 0.2, s * 0.72, s * 0.66), s * 0.06, s * 0.06);
        p.drawLine(QPointF(s * 0.14, s * 0.4), QPointF(s * 0.86, s * 0.4));
        // The two rings cross the top edge at 0.2, running from 0.1 to 0.28.
        p.drawLine(QPointF(s * 0.34, s * 0.1), QPointF(s * 0.34, s * 0.28));
        p.drawLine(QPointF(s * 0.66, s * 0.1), QPointF(s * 0.66, s * 0.28));
        break;
    case Glyph::Offline:
        // Both arcs span 30 to 150 degrees, the upper part of their ellipses, and form waves over
        // the dot; the diagonal strikes them out.
        p.drawArc(QRectF(s * 0.1, s * 0.2, s * 0.8, s * 0.7), 30 * 16, 120 * 16);
        p.drawArc(QRectF(s * 0.26, s * 0.38, s * 0.48, s * 0.42), 30 * 16, 120 * 16);
        p.drawPoint(QPointF(s * 0.5, s * 0.76));
        p.drawLine(QPointF(s * 0.14, s * 0.14), QPointF(s * 0.86, s * 0.86));
        break;
    case Glyph::Delete: {
        // A bin: lid with its handle, then a body narrowing to the foot, with two ribs.
        p.drawLine(QPointF(s * 0.16, s * 0.26), QPointF(s * 0.84, s * 0.26));
        p.drawPolyline(QPolygonF({QPointF(s * 0.38, s * 0.26), QPointF(s * 0.4, s * 0.12),
                                  QPointF(s * 0.6, s * 0.12), QPointF(s * 0.62, s * 0.26)}));
        QPainterPath body;
        body.moveTo(s * 0.24, s * 0.26);
        body.lineTo(s * 0.3, s * 0.88);
        body.lineTo(s * 0.7, s * 0.88);
        body.lineTo(s * 0.76, s * 0.26);
        p.drawPath(body);
        p.drawLine(QPointF(s * 0.43, s * 0.42), QPointF(s * 0.44, s * 0.72));
        p.drawLine(QPointF(s * 0.57, s * 0.42), QPointF(s * 0.56, s * 0.72));
        break;
    }
    case Glyph::Account: {
        // A person inside a ring.
        p.setPen(QPen(color, s * 0.08));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
        // The figure is filled without an outline, so its edges stay where the path puts them and
        // do not grow by half a pen width.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(s * 0.37, s * 0.24, s * 0.26, s * 0.26));
        QPainterPath body;
        body.moveTo(s * 0.24, s * 0.76);
        body.cubicTo(s * 0.28, s * 0.58, s * 0.4, s * 0.55, s * 0.5, s * 0.55);
        body.cubicTo(s * 0.6, s * 0.55, s * 0.72, s * 0.58, s * 0.76, s * 0.76);
        body.closeSubpath();
        p.drawPath(body);
        break;
    }
    case Glyph::Envelope: {
        p.setPen(QPen(color, s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(s * 0.1, s * 0.22, s * 0.8, s * 0.56), s * 0.06, s * 0.06);
        QPainterPath flap;
        flap.moveTo(s * 0.12, s * 0.26);
        flap.lineTo(s * 0.5, s * 0.54);
        flap.lineTo(s * 0.88, s * 0.26);
        p.drawPath(flap);
        break;
    }
    case Glyph::PersonAdd: {
        // A person and a plus sign to its right.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(s * 0.2, s * 0.14, s * 0.3, s * 0.3));
        QPainterPath body;
        body.moveTo(s * 0.04, s * 0.86);
        body.cubicTo(s * 0.04, s * 0.6, s * 0.2, s * 0.52, s * 0.35, s * 0.52);
        body.cubicTo(s * 0.5, s * 0.52, s * 0.66, s * 0.6, s * 0.66, s * 0.86);
        body.closeSubpath();
        p.drawPath(body);
        // The plus needs a pen again, since lines drawn with NoPen would not show.
        p.setPen(QPen(color, s * 0.09, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.82, s * 0.2), QPointF(s * 0.82, s * 0.48));
        p.drawLine(QPointF(s * 0.68, s * 0.34), QPointF(s * 0.96, s * 0.34));
        break;
    }
    }
    return pm;
}

// The icon holds this one pixmap, so size should be the largest at which it will be shown: QIcon
// scales a pixmap down but not up.
QIcon glyphIcon(Glyph glyph, const QColor &color, int size)
{
    return QIcon(paintGlyph(glyph, color, size));
}

QLabel *glyphLabel(Glyph glyph, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(paintGlyph(glyph, color, size));
    // The pixmap measures size by size in logical units despite its doubled pixels, so the label
    // fits it exactly.
    label->setFixedSize(size, size);
    return label;
}

} // namespace korvane
