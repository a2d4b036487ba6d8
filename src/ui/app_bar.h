#pragma once

#include <QFrame>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace korvane {

// The bar at the top of a page: primary background, white title, an optional back arrow that
// closes the page, and room for actions on the right.
class AppBar : public QFrame {
    Q_OBJECT
public:
    explicit AppBar(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // Adds a widget (usually a QToolButton) at the right end.
    void addAction(QWidget *action);
    // Shown automatically when the page can go back; pages may force it off.
    void setBackAllowed(bool allowed);

signals:
    void backClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_title;
    QToolButton *m_back;
    QHBoxLayout *m_actions;
    bool m_backAllowed = true;
};

} // namespace korvane
