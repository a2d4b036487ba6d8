#pragma once

#include <QComboBox>

namespace korvane {

// A combo box for forms in scrolling pages: the mouse wheel changes its choice only once the
// user has given it focus (click or Tab). Unfocused, the wheel scrolls the page under the
// pointer, so a gender or a payment method is never changed by scrolling past it.
class FormComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit FormComboBox(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

} // namespace korvane
