/*
 * Makes a label that shows its text literally, where QLabel's default format would render text
 * that looks like HTML; a given parent owns it.
 */
#include "plain_label.h"

#include <QLabel>

namespace korvane {

QLabel *plainLabel(const QString &text, QWidget *parent, const QString &style,
                   const QString &objectName)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    if (!objectName.isEmpty())
        l->setObjectName(objectName);
    return l;
}

} // namespace korvane
