#pragma once

#include <QObject>

#include <functional>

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

} // namespace korvane
