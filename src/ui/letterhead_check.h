#pragma once

#include "ui/print_dialog.h"

#include <QCoroTask>

#include <functional>

class QPrinter;
class QWidget;

namespace korvane {

// Opens the print dialog for a document of the page holding `parent`, first saying so when the
// school's details were never set on this machine: a paper for a parent must not go out under no
// name. The user may open School Settings (when the role may edit them), print anyway, or cancel;
// `done` runs when it is over, printed or not.
QCoro::Task<void> printWithLetterhead(QWidget *parent, PrintJob job,
                                      std::function<void(QPrinter &)> print,
                                      std::function<void()> done = {});

// The question's texts, for tests.
inline constexpr auto kLetterheadMissingTitle = "School details missing";
inline constexpr auto kLetterheadMissingText =
    "The school's name and address have never been set, so this document would be printed "
    "without them. Set them in School Settings, or print it without them.";

} // namespace korvane
