/*
 * Paints two value series as filled lines on a shared scale, together with grid, dots, labels and
 * legend. The setters store data or progress and schedule a repaint; all drawing happens in the
 * paint event. Each data point goes through the same mapping from index and value to pixels, so
 * lines, areas and dots agree. The scale is taken from all drawn values, not just the revealed
 * ones, so it stays still while the series grow.
 */
#include "line_chart_painter.h"

#include "theme_colors.h"
#include "theme_roles.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Pixels kept free on all four sides; the legend sits in the upper strip and the point labels in
// the lower one.
constexpr double margin = 40.0;

// The drawn range: widened by 15 % beyond the extremes, away from zero on both sides, so
// negative values stay inside the plot as positive ones do.
std::pair<double, double> drawnRange(double lowest, double highest)
{
    // Values from 100 to 200 give 85 to 230, and values from -100 to 200 give -115 to 230.
    // Multiplying a positive minimum by 1.15 would lift the lower limit above the data, hence the
    // choice by sign.
    const double lo = lowest < 0 ? lowest * 1.15 : lowest * 0.85;
    const double hi = highest > 0 ? highest * 1.15 : highest * 0.85;
    return {lo, hi};
}

} // namespace

LineChartPainter::LineChartPainter(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("lineChart"));
    setMinimumHeight(200);
}

void LineChartPainter::setSeries(QList<double> income, QList<double> expenses, QStringList labels)
{
    m_income = std::move(income);
    m_expenses = std::move(expenses);
    m_labels = std::move(labels);
    update();
}

void LineChartPainter::setProgress(double progress)
{
    progress = std::clamp(progress, 0.0, 1.0);
    // Skips the repaint when the clamped value is unchanged, for example when 1.2 arrives while
    // progress is already 1.
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
}

// In a 600 by 300 chart with 5 points, index 1 lies at x = 40 + 520 / 4 = 170. With values from 0
// to 200 the drawn range is 0 to 230, so the value 100 lies at y = 260 - 100 / 230 * 220, about
// 164. Static and free of widget state, so the result depends on the arguments alone.
QPointF LineChartPainter::pointAt(QSizeF size, int count, int k, double v, double lowest,
                                  double highest)
{
    const double bottom = size.height() - margin;
    const double plotHeight = size.height() - 2 * margin;
    // A single point is centred, which also avoids dividing by zero.
    const double x =
        count > 1 ? margin + k * (size.width() - 2 * margin) / (count - 1) : size.width() / 2;
    const auto [lo, hi] = drawnRange(lowest, highest);
    const double span = hi - lo;
    // Nothing to scale (every value zero): the line lies on the bottom.
    const double y = span > 0 ? bottom - (v - lo) / span * plotHeight : bottom;
    return {x, y};
}

void LineChartPainter::paintEvent(QPaintEvent *)
{
    // Stopping at the shorter series keeps every index below valid in both lists; if either is
    // empty nothing is painted.
    const int count = int(std::min(m_income.size(), m_expenses.size()));
    if (count == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = this->size();
    const double w = size.width();
    const double bottom = size.height() - margin;
    const double plotHeight = size.height() - 2 * margin;

    double lowest = m_income.first();
    double highest = lowest;
    for (int i = 0; i < count; ++i) {
        for (double v : {m_income.at(i), m_expenses.at(i)}) {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    }
    auto point = [&](int k, double v) { return pointAt(size, count, k, v, lowest, highest); };

    // Grid.
    p.setPen(QPen(tone::line.color(), 1));
    for (int i = 0; i <= 5; ++i) {
        const double y = margin + i * plotHeight / 5;
        p.drawLine(QPointF(margin, y), QPointF(w - margin, y));
    }
    p.setPen(QPen(tone::wash.color(), 1));
    for (int k = 0; k < count; ++k) {
        // Only x is used here, and it does not depend on the value, so the 0 is a placeholder.
        const double x = point(k, 0).x();
        p.drawLine(QPointF(x, margin), QPointF(x, bottom));
    }

    // The last point revealed: round half away from zero, as the animation grows.
    const int last = std::clamp(int(std::lround((count - 1) * m_progress)), 0, count - 1);

    auto drawSeries = [&](const QList<double> &values, const QColor &colour) {
        QPainterPath line;
        QPainterPath area;
        for (int k = 0; k <= last; ++k) {
            const QPointF pt = point(k, values.at(k));
            if (k == 0) {
                line.moveTo(pt);
                // The area starts on the bottom edge under the first point, follows the line, and
                // drops back to the edge under the last revealed point before closing. With
                // negative values that edge is the lower end of the range, not zero.
                area.moveTo(pt.x(), bottom);
            } else {
                line.lineTo(pt);
            }
            area.lineTo(pt);
        }
        area.lineTo(point(last, 0).x(), bottom);
        area.closeSubpath();
        // Spans the whole plot height rather than the area's own, so equal heights get equal
        // opacity in both series.
        QLinearGradient fill(QPointF(0, margin), QPointF(0, margin + plotHeight));
        QColor top = colour;
        top.setAlphaF(0.30);
        QColor low = colour;
        low.setAlphaF(0.05);
        fill.setColorAt(0, top);
        fill.setColorAt(1, low);
        p.fillPath(area, fill);
        QPen pen(colour, 3.5);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.strokePath(line, pen);
    };
    drawSeries(m_income, tone::incomeSeries.color());
    drawSeries(m_expenses, tone::expenseSeries.color());

    // Dots come after both series so that no area or line covers them. The white disc of radius 6
    // under the coloured one of radius 4 leaves a 2 pixel ring.
    p.setPen(Qt::NoPen);
    for (int k = 0; k <= last; ++k) {
        const std::pair<double, QColor> dots[] = {{m_income.at(k), tone::incomeSeries.color()},
                                                  {m_expenses.at(k), tone::expenseSeries.color()}};
        for (const auto &[v, colour] : dots) {
            const QPointF pt = point(k, v);
            p.setBrush(Qt::white);
            p.drawEllipse(pt, 6, 6);
            p.setBrush(colour);
            p.drawEllipse(pt, 4, 4);
        }
    }

    QFont labelFont = font();
    labelFont.setPixelSize(type::caption.px);
    labelFont.setWeight(QFont::DemiBold);
    p.setFont(labelFont);
    p.setPen(tone::chartLabel.color());
    // Labels ignore the progress and are all there from the start. Too few labels leave the later
    // points unnamed, and surplus ones are not drawn.
    for (int k = 0; k < count && k < m_labels.size(); ++k) {
        const double x = point(k, 0).x();
        p.drawText(QRectF(x - 40, bottom + 16, 80, 18), Qt::AlignHCenter | Qt::AlignTop,
                   m_labels.at(k));
    }

    QFont legendFont = font();
    legendFont.setPixelSize(type::detail.px);
    legendFont.setWeight(QFont::DemiBold);
    p.setFont(legendFont);
    // Placed from the right edge, so the legend follows the widget's width.
    const struct {
        double dotX;
        QColor colour;
        const char *text;
    } legend[] = {{w - 160, tone::incomeSeries.color(), "Income"},
                  {w - 80, tone::expenseSeries.color(), "Expenses"}};
    for (const auto &item : legend) {
        p.setPen(Qt::NoPen);
        p.setBrush(item.colour);
        p.drawEllipse(QPointF(item.dotX, 20), 5, 5);
        p.setPen(tone::chartLegend.color());
        p.drawText(QPointF(item.dotX + 12, 25), QLatin1String(item.text));
    }
}

} // namespace korvane
