#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace korvane {

// A question asked before a step that cannot be undone and must say why (a void, a refusal):
// what the step does, and a field for the reason. The step's button stays greyed until a
// reason is typed. The dialog is "reasonDialog", its field "reasonField", its buttons
// "dialogButton:<text>".
struct ReasonQuestion {
    QString title;       // "Void Receipt"
    QString explanation; // what happens, in a sentence or two
    QString label;       // "Reason for the void"
    QString action;      // the step's button: "Void Receipt"
};

// The reason typed (trimmed, never empty), or nothing when the user turned back or the parent
// went away while the question waited.
QCoro::Task<std::optional<QString>> askReason(QWidget *parent, ReasonQuestion question);

} // namespace korvane
