#include "field_icons.h"

#include <QAction>
#include <QLineEdit>

namespace korvane {

void nameFieldIcons(QLineEdit *field, const QString &purpose)
{
    // Qt names its clear action so; it is made by setClearButtonEnabled.
    const QString clearAction = QStringLiteral("_q_qlineeditclearaction");
    for (QAction *action : field->findChildren<QAction *>(Qt::FindDirectChildrenOnly)) {
        if (action->objectName() == clearAction)
            action->setText(QObject::tr("Clear %1").arg(purpose.toLower()));
        else if (action->text().isEmpty())
            action->setText(purpose);
    }
}

} // namespace korvane
