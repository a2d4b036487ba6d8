/*
 * Builds a form dialog from top to bottom in the order of the add calls, and asks for confirmation
 * before destructive steps. addButtons() comes last, and must come before showError(),
 * saveButton() or submit() are used, since it creates the error line and the Save button. Save
 * only emits a signal, while Cancel rejects and so closes the dialog.
 */
#include "form_dialog.h"
#include "theme_colors.h"
#include "theme_roles.h"

#include "ui/alert_dialog.h"
#include "ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

FormDialog::FormDialog(const QString &title, QWidget *parent) : QDialog(parent)
{
    // Accepting or rejecting also deletes the dialog, so code that waits across either must hold
    // it in a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    m_layout = new QVBoxLayout(this);
    m_layout->addWidget(wrappedLabel(
        title, this, QStringLiteral("font-size:%1px;font-weight:bold").arg(type::figure.px)));
}

void FormDialog::addField(const QString &caption, QWidget *field)
{
    m_layout->addWidget(wrappedLabel(caption, this));
    m_layout->addWidget(field);
}

void FormDialog::addWidget(QWidget *widget)
{
    m_layout->addWidget(widget);
}

QLabel *FormDialog::addNote(const QString &text)
{
    // The size fills %1 and the colour %2: arg() goes by marker number, not by position in the
    // text.
    QLabel *note = wrappedLabel(
        text, this,
        QStringLiteral("color:%2;font-size:%1px").arg(type::small.px).arg(tone::grey600.css()));
    m_layout->addWidget(note);
    return note;
}

void FormDialog::addButtons(const QString &saveText)
{
    m_error =
        wrappedLabel(QString(), this, QStringLiteral("color:%1").arg(tone::negativeBright.css()));
    m_error->setObjectName(QStringLiteral("dialogError"));
    m_error->hide();
    m_layout->addWidget(m_error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("dialogButton:Cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = new QPushButton(saveText, this);
    // The name stays the same whatever saveText shows.
    m_save->setObjectName(QStringLiteral("dialogButton:Save"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &FormDialog::saveRequested);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    m_layout->addLayout(buttons);
}

void FormDialog::showError(const QString &message)
{
    m_error->setText(message);
    m_error->show();
}

QCoro::Task<bool> confirmDestructive(QWidget *parent, QString objectName, QString title,
                                     QString text, QString action)
{
    // On the heap: the parent page may be closed while the question waits.
    QPointer<AlertDialog> confirm =
        new AlertDialog(title, {QStringLiteral("Cancel"), action}, parent);
    confirm->setObjectName(objectName);
    confirm->addText(text);
    // Found by the name that AlertDialog gives its buttons, which contains the button's text.
    if (auto *b = confirm->findChild<QPushButton *>(QStringLiteral("dialogButton:") + action))
        b->setStyleSheet(
            QStringLiteral("color:%1;font-weight:600").arg(tone::negativeBright.css()));
    const QString pressed = co_await confirm->ask();
    // The parent may have taken the dialog with it during the wait; that counts as a refusal.
    if (!confirm)
        co_return false;
    confirm->deleteLater();
    // Cancel, or closing without a button, which yields an empty text, gives false.
    co_return pressed == action;
}

} // namespace korvane
