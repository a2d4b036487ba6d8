/*
 * Draws a three-quarter ring and turns it with a timer. Each tick moves m_angle and asks for a
 * repaint; the show and hide events start and stop the timer, so a hidden spinner costs no ticks.
 */
#include "spinner.h"

#include <QPainter>
#include <QTimer>

namespace korvane {

Spinner::Spinner(const QColor &color, int diameter, QWidget *parent)
    : QWidget(parent), m_color(color), m_timer(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(40);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 30 degrees every 40 ms makes 12 steps, or about 480 ms, to a full turn; the remainder
        // keeps the angle in 0 to 330.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width() * 0.12;
    QPen pen(m_color, w, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // The pen is centred on the arc, so half its width falls outside r. At a diameter of 28 the
    // pen is 3.36 wide and r is inset by as much, which leaves the outer edge inside the widget.
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise when positive; the minus sign
    // makes the ring turn clockwise.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent *)
{
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent *)
{
    m_timer->stop();
}

} // namespace korvane
