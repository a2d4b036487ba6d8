#include "ui/form_combo_box.h"

#include <QWheelEvent>

namespace korvane {

FormComboBox::FormComboBox(QWidget *parent) : QComboBox(parent)
{
    // Not Qt::WheelFocus: a wheel turn must not give it focus and then change it.
    setFocusPolicy(Qt::StrongFocus);
}

void FormComboBox::wheelEvent(QWheelEvent *event)
{
    if (!hasFocus()) {
        // Left to the parents: the scroll area beneath scrolls instead.
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

} // namespace korvane
