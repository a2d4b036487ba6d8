#pragma once

#include <functional>

class QPrinter;
class QWidget;

namespace korvane {

// Opens the print dialog (object name "printDialog") without blocking and, when the user
// accepts, hands the chosen printer to `print`; `done` runs after, accepted or not. The printer
// lives until then; the dialog deletes itself.
void askToPrint(QWidget *parent, std::function<void(QPrinter &)> print,
                std::function<void()> done = {});

} // namespace korvane
