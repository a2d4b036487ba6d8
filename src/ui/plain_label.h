#pragma once

#include "theme_roles.h"

#include <QString>

class QLabel;
class QWidget;

namespace korvane {

// A label that shows its text as plain text: values from the server or the user never reach the
// rich-text interpreter.
QLabel *plainLabel(const QString &text, QWidget *parent, const QString &style = {},
                   const QString &objectName = {});
// The same, wrapping at the label's width.
QLabel *wrappedLabel(const QString &text, QWidget *parent, const QString &style = {});
// Styled by the theme through the role of its text instead of a sheet of its own.
QLabel *plainLabel(const QString &text, QWidget *parent, role::TextRole role,
                   const QString &objectName = {});
QLabel *wrappedLabel(const QString &text, QWidget *parent, role::TextRole role);

} // namespace korvane
