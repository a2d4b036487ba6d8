#include "activator.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace korvane {

Activator::Activator(QWidget *target, std::function<void()> onActivate, Focus focus)
    : QObject(target), m_onActivate(std::move(onActivate))
{
    target->installEventFilter(this);
    target->setCursor(Qt::PointingHandCursor);
    if (focus == Focus::Keyboard)
        target->setFocusPolicy(Qt::StrongFocus);
}

bool Activator::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        m_onActivate();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            m_onActivate();
            return true;
        }
    }
    return false;
}

namespace {

class EnterClicks : public QObject {
public:
    explicit EnterClicks(QAbstractButton *button) : QObject(button), m_button(button)
    {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
            return false;
        if (m_button->isEnabled())
            m_button->click();
        return true;
    }

private:
    QAbstractButton *m_button;
};

} // namespace

void activateOnEnter(QAbstractButton *button)
{
    new EnterClicks(button);
}

} // namespace korvane
