#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

namespace korvane {

// The income-versus-expenses trend: two filled line series over a light grid, dots at the
// points, one label per point underneath and a legend. `progress` (0 to 1) reveals the series
// from the left, for the growing animation. Only as many points as the shorter series has are
// drawn; one point is drawn as a dot in the middle; when every value is zero the lines lie flat
// on the bottom of the plot.
class LineChartPainter : public QWidget {
    Q_OBJECT
public:
    explicit LineChartPainter(QWidget *parent = nullptr);

    void setSeries(QList<double> income, QList<double> expenses, QStringList labels);
    void setProgress(double progress);

    const QList<double> &income() const { return m_income; }
    const QList<double> &expenses() const { return m_expenses; }
    double progress() const { return m_progress; }

    // The point of index `k` (value `v`) in a chart of `size` with `count` points between the
    // values `lowest` and `highest`; what a test compares pixels against.
    static QPointF pointAt(QSizeF size, int count, int k, double v, double lowest, double highest);

    QSize sizeHint() const override { return {600, 300}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<double> m_income;
    QList<double> m_expenses;
    QStringList m_labels;
    double m_progress = 1.0;
};

} // namespace korvane
