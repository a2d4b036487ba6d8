#pragma once

#include <QString>

class QLineEdit;

namespace korvane {

// Names the small buttons Qt puts inside a line edit (its clear button, an icon added to it),
// which a screen reader otherwise announces as buttons without a name: the icons read as
// `purpose`, the clear button as "Clear <purpose>".
void nameFieldIcons(QLineEdit *field, const QString &purpose);

} // namespace korvane
