#include "plain_label.h"

#include <QLabel>

namespace korvane {

QLabel *plainLabel(const QString &text, QWidget *parent, const QString &style)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

} // namespace korvane
