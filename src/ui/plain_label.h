#pragma once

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

} // namespace korvane
