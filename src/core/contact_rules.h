#pragma once

#include <QString>

namespace korvane {

// Contact details as they are typed for the school and its staff; the server holds the same
// rule. An empty text is no detail at all and passes.

// Why `text` is not an e-mail address (one "@" with text on both sides and no blanks):
// "<field> must be an e-mail address with \"@\""; empty when it is one.
QString emailProblem(const QString &field, const QString &text);

// Why `text` is not a telephone number (digits, with only blanks and + - ( ) between):
// "<field> may hold only digits, blanks and + - ( )"; empty when it is one.
QString phoneProblem(const QString &field, const QString &text);

} // namespace korvane
