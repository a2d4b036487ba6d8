/*
 * Asks for a typed reason in an AlertDialog and hands it back from a coroutine. The action button
 * follows the field's text while the dialog is open, and the field is read once ask() resumes.
 */
#include "ui/reason_dialog.h"

#include "theme_colors.h"
#include "ui/alert_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

// `question` is taken by value because it is still read after the wait, when the caller's own
// object may be gone.
QCoro::Task<std::optional<QString>> askReason(QWidget *parent, ReasonQuestion question)
{
    // On the heap: the page may be closed while the question waits.
    QPointer<AlertDialog> dialog =
        new AlertDialog(question.title, {QStringLiteral("Cancel"), question.action}, parent,
                        std::pair{Glyph::Warning, tone::negativeBright.color()});
    dialog->setObjectName(QStringLiteral("reasonDialog"));
    dialog->addText(question.explanation);
    auto *label = new QLabel(question.label, dialog);
    label->setStyleSheet(QStringLiteral("font-weight: 600;"));
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("reasonField"));
    field->setMaxLength(500);
    field->setAccessibleName(question.label);
    label->setBuddy(field);
    dialog->content()->addWidget(label);
    dialog->content()->addWidget(field);
    // The button is found by its object name, which ends in the action's text, so this prefix must
    // match the one AlertDialog gives its buttons.
    auto *go = dialog->findChild<QPushButton *>(QStringLiteral("dialogButton:") + question.action);
    go->setStyleSheet(QStringLiteral("color:%1;font-weight:600").arg(tone::negativeBright.css()));
    go->setEnabled(false);
    QObject::connect(field, &QLineEdit::textChanged, go,
                     [go](const QString &t) { go->setEnabled(!t.trimmed().isEmpty()); });
    field->setFocus();
    const QString pressed = co_await dialog->ask();
    // A dialog deleted during the wait took the field with it, so this test must come before the
    // field is read.
    if (!dialog)
        co_return std::nullopt;
    const QString reason = field->text().trimmed();
    dialog->deleteLater();
    // Cancel ends here too. A reason typed as "  paid twice " comes back as "paid twice".
    if (pressed != question.action || reason.isEmpty())
        co_return std::nullopt;
    co_return reason;
}

} // namespace korvane
