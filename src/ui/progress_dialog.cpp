/*
 * Builds the modal box shown while a long operation runs and holds it open against the user.
 * Escape and the window's close button end in two overrides that test m_closing, and finish() is
 * what sets that flag.
 */
#include "progress_dialog.h"

#include "theme.h"
#include "ui/spinner.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace korvane {

ProgressDialog::ProgressDialog(const QString &text, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_text(new QLabel(text, this))
{
    setObjectName(QStringLiteral("progressDialog"));
    setModal(true);
    m_text->setObjectName(QStringLiteral("progressText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    auto *spinner = new Spinner(AppThemes::lightTheme().primary, 28, this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 20, 24, 20);
    row->setSpacing(16);
    row->addWidget(spinner);
    row->addWidget(m_text, 1);
    setMinimumWidth(320);
}

void ProgressDialog::setText(const QString &text)
{
    m_text->setText(text);
}

QString ProgressDialog::text() const
{
    return m_text->text();
}

// The flag goes up before accept(), so that a close event met on the way is let through. It is
// never lowered again, so each operation needs a dialog of its own.
void ProgressDialog::finish()
{
    m_closing = true;
    accept();
}

void ProgressDialog::reject()
{
    if (m_closing)
        QDialog::reject();
}

void ProgressDialog::closeEvent(QCloseEvent *event)
{
    if (m_closing)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

} // namespace korvane
