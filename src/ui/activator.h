#pragma once

#include <QObject>

#include <functional>

class QAbstractButton;
class QWidget;

namespace korvane {

// Makes a whole widget act like a button: a left click, or Enter / Space while it has focus.
// With `Focus::Keyboard` it also becomes a tab stop, so the keys can reach it.
class Activator : public QObject {
public:
    enum class Focus { Mouse, Keyboard };

    Activator(QWidget *target, std::function<void()> onActivate, Focus focus = Focus::Keyboard);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_onActivate;
};

// A push button outside a dialog takes Space but not Enter; on a page of tiles a user presses
// Enter on the tile in focus. This gives `button` both.
void activateOnEnter(QAbstractButton *button);

} // namespace korvane
