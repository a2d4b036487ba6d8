// The trend chart drawn into an image: points where they belong for ordinary and edge series,
// and no drawing outside the plot.
#include "ui/line_chart_painter.h"
#include "ui/theme_colors.h"

#include <QImage>
#include <QTest>

using namespace korvane;

namespace {

// The expected points below assume this size: the plot leaves 40 px free on each side, so it is
// 320 wide and 220 high. With another size the literal coordinates in the data rows no longer fit.
constexpr int W = 400;
constexpr int H = 300;

// Paints the widget straight into the image without showing it. DrawChildren alone leaves out
// DrawWindowBackground, so the white fill stays wherever the chart paints nothing;
// nothingWithAnEmptySeries depends on that.
QImage render(const QList<double> &income, const QList<double> &expenses, double progress = 1.0)
{
    LineChartPainter chart;
    chart.resize(W, H);
    chart.setSeries(income, expenses, {"Jan", "Feb", "Mar", "Apr", "May", "Jun"});
    chart.setProgress(progress);
    QImage image(W, H, QImage::Format_ARGB32);
    image.fill(Qt::white);
    chart.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The colour at the centre of a dot: its own series colour (radius 4 over a white ring).
bool dotAt(const QImage &image, QPointF at, QRgb colour)
{
    // toPoint rounds to the nearest pixel, and each channel may be off by up to 11, because
    // expected points need not fall on whole pixels.
    const QColor c = image.pixelColor(at.toPoint());
    const QColor want = QColor::fromRgba(colour);
    return std::abs(c.red() - want.red()) < 12 && std::abs(c.green() - want.green()) < 12 &&
           std::abs(c.blue() - want.blue()) < 12;
}

} // namespace

class TestLineChartPainter : public QObject {
    Q_OBJECT
private slots:
    void pointsWhereTheyBelong_data();
    void pointsWhereTheyBelong();
    void progressRevealsFromTheLeft();
    void nothingWithAnEmptySeries();
};

void TestLineChartPainter::pointsWhereTheyBelong_data()
{
    QTest::addColumn<QList<double>>("income");
    QTest::addColumn<QList<double>>("expenses");
    QTest::addColumn<QList<QPointF>>("incomeDots");
    QTest::addColumn<QList<QPointF>>("expenseDots");

    // Plot: x 40..360, y 40 (top) .. 260 (bottom).
    QTest::newRow("six months; range widened by 15 %")
        << QList<double>{100, 200, 300, 400, 500, 600} << QList<double>{0, 0, 0, 0, 0, 0}
        << QList<QPointF>{LineChartPainter::pointAt(QSizeF(W, H), 6, 0, 100, 0, 600),
                          LineChartPainter::pointAt(QSizeF(W, H), 6, 5, 600, 0, 600)}
        << QList<QPointF>{QPointF(40, 260), QPointF(360, 260)};
    // The lowest and highest value are equal here, so the range has no height to scale by. Both
    // series share these points, and the expense colour is the one expected on top.
    QTest::newRow("all zero: flat on the bottom")
        << QList<double>{0, 0, 0} << QList<double>{0, 0, 0} << QList<QPointF>{}
        << QList<QPointF>{QPointF(40, 260), QPointF(200, 260), QPointF(360, 260)};
    QTest::newRow("one value: one dot in the middle")
        << QList<double>{0} << QList<double>{50} << QList<QPointF>{QPointF(200, 260)}
        << QList<QPointF>{LineChartPainter::pointAt(QSizeF(W, H), 1, 0, 50, 0, 50)};
    // Worked by hand on a range of -115 to 115, 230 high: -100 lies at 40 + 220 × 215 / 230 ≈
    // 245.7, 100 at ≈ 54.3 and -50 at ≈ 197.8.
    QTest::newRow("negative values stay inside the plot")
        << QList<double>{-100, 100} << QList<double>{-50, 0}
        << QList<QPointF>{QPointF(40, 40 + 220.0 * (115 - 0) / 230 + 220.0 * 100 / 230 - 0),
                          QPointF(360, 40 + 220.0 * (115 - 100) / 230)}
        << QList<QPointF>{QPointF(40, 40 + 220.0 * (115 + 50) / 230)};
    // Only the first two values of each list count, so the range given to pointAt is 5 to 20; 30
    // and 40 must not stretch it.
    QTest::newRow("unequal lengths: the shorter decides")
        << QList<double>{10, 20, 30, 40} << QList<double>{5, 5}
        << QList<QPointF>{LineChartPainter::pointAt(QSizeF(W, H), 2, 1, 20, 5, 20)}
        << QList<QPointF>{QPointF(40, LineChartPainter::pointAt(QSizeF(W, H), 2, 0, 5, 5, 20).y())};
}

void TestLineChartPainter::pointsWhereTheyBelong()
{
    QFETCH(QList<double>, income);
    QFETCH(QList<double>, expenses);
    QFETCH(QList<QPointF>, incomeDots);
    QFETCH(QList<QPointF>, expenseDots);
    const QImage image = render(income, expenses);
    for (const QPointF &at : incomeDots) {
        QVERIFY2(at.y() >= 40 && at.y() <= 260, "inside the plot");
        QVERIFY2(dotAt(image, at, tone::incomeSeries),
                 qPrintable(QStringLiteral("income dot at %1,%2").arg(at.x()).arg(at.y())));
    }
    for (const QPointF &at : expenseDots) {
        QVERIFY2(at.y() >= 40 && at.y() <= 260, "inside the plot");
        QVERIFY2(dotAt(image, at, tone::expenseSeries),
                 qPrintable(QStringLiteral("expense dot at %1,%2").arg(at.x()).arg(at.y())));
    }
    // With unequal lengths nothing is drawn right of the shorter series' last point.
    if (income.size() != expenses.size()) {
        // Where the income of 30 would sit if all four were drawn. The arguments fit the one row
        // with unequal lengths, so another such row needs its own.
        const QPointF third = LineChartPainter::pointAt(QSizeF(W, H), 4, 2, 30, 5, 40);
        QVERIFY(!dotAt(image, third, tone::incomeSeries));
    }
}

void TestLineChartPainter::progressRevealsFromTheLeft()
{
    const QList<double> income{10, 20, 30, 40, 50, 60};
    const QList<double> expenses{6, 6, 6, 6, 6, 6};
    // 6 and 60 are the lowest and highest value over both lists, and must follow them if they
    // change.
    auto incomeDot = [&](int k) {
        return LineChartPainter::pointAt(QSizeF(W, H), 6, k, income.at(k), 6, 60);
    };
    // Half way: round(5 × 0.5) = 3, so the dots reach the point of index 3 and stop there.
    const QImage half = render(income, expenses, 0.5);
    QVERIFY(dotAt(half, incomeDot(3), tone::incomeSeries));
    QVERIFY(!dotAt(half, incomeDot(4), tone::incomeSeries));
    // At zero only the first point.
    const QImage start = render(income, expenses, 0.0);
    QVERIFY(dotAt(start, incomeDot(0), tone::incomeSeries));
    QVERIFY(!dotAt(start, incomeDot(1), tone::incomeSeries));
    const QImage full = render(income, expenses, 1.0);
    QVERIFY(dotAt(full, incomeDot(5), tone::incomeSeries));
}

void TestLineChartPainter::nothingWithAnEmptySeries()
{
    // No income means no points, even with three expenses. Every seventh pixel in both directions
    // is compared with the white fill.
    const QImage image = render({}, {1, 2, 3});
    for (int y = 0; y < H; y += 7)
        for (int x = 0; x < W; x += 7)
            QCOMPARE(image.pixel(x, y), QColor(Qt::white).rgb());
}

// The chart is a QWidget and needs a QApplication, which QTEST_MAIN creates when built with Qt
// Widgets.
QTEST_MAIN(TestLineChartPainter)
#include "tst_line_chart_painter.moc"
