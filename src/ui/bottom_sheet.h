#pragma once

#include <QWidget>

class QFrame;
class QScrollArea;
class QVBoxLayout;

namespace korvane {

// A white sheet with rounded top corners that slides up from the bottom of `host` over a dim
// backdrop. A click on the backdrop closes it; it deletes itself when closed.
class BottomSheet : public QWidget {
    Q_OBJECT
public:
    explicit BottomSheet(QWidget *host);

    // The sheet's content column, under the drag handle.
    QVBoxLayout *content() const { return m_content; }
    void open();
    void dismiss();

signals:
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
    QRect panelRect() const;

    QFrame *m_panel;
    QScrollArea *m_scroll;
    QVBoxLayout *m_content;
};

// The progress dialog of a long step: a spinner in a white box over a dim backdrop that
// swallows clicks, so nothing closes it but the step that opened it.
class BusyOverlay : public QWidget {
    Q_OBJECT
public:
    explicit BusyOverlay(QWidget *host);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace korvane
