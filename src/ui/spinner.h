#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace korvane {

// A small indeterminate progress ring; turns only while visible.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(const QColor &color, int diameter = 20, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    int m_angle = 0;
    QTimer *m_timer;
};

} // namespace korvane
