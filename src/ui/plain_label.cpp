/*
 * Builds labels fixed to plain text. The overload taking a style sheet creates the label, and the
 * others go through it before adding word wrap or a text role.
 */
#include "plain_label.h"

#include <QLabel>

namespace korvane {

QLabel *plainLabel(const QString &text, QWidget *parent, const QString &style,
                   const QString &objectName)
{
    // With a null parent the caller owns the label.
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    if (!objectName.isEmpty())
        l->setObjectName(objectName);
    return l;
}

QLabel *wrappedLabel(const QString &text, QWidget *parent, const QString &style)
{
    QLabel *l = plainLabel(text, parent, style);
    l->setWordWrap(true);
    return l;
}

QLabel *plainLabel(const QString &text, QWidget *parent, role::TextRole role,
                   const QString &objectName)
{
    // The QString argument selects the style overload; passing the role would call this function
    // again.
    QLabel *l = plainLabel(text, parent, QString(), objectName);
    role::setRole(l, role);
    return l;
}

QLabel *wrappedLabel(const QString &text, QWidget *parent, role::TextRole role)
{
    QLabel *l = plainLabel(text, parent, role);
    l->setWordWrap(true);
    return l;
}

} // namespace korvane
