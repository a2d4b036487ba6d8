#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QPushButton>

class QLabel;
class QVBoxLayout;

namespace korvane {

// A titled dialog of captioned fields, an error line and Cancel / Save. Save only asks
// (saveRequested): the page closes the dialog once the record is taken, so a refused save keeps
// what was typed. Tests find the parts as "dialogError" and "dialogButton:<Cancel|Save>".
class FormDialog : public QDialog {
    Q_OBJECT
public:
    FormDialog(const QString &title, QWidget *parent);

    // A caption line, then the field under it.
    void addField(const QString &caption, QWidget *field);
    void addWidget(QWidget *widget);
    // A small grey line under a field.
    QLabel *addNote(const QString &text);
    // Closes the form: the error line, then Cancel and Save (shown as `saveText`).
    void addButtons(const QString &saveText = QStringLiteral("Save"));

    void showError(const QString &message);
    QPushButton *saveButton() const { return m_save; }

    // Sends the form once: Save stays off while `request` runs, so a second press sends nothing.
    // Success closes the dialog and yields an empty text; a refusal, `errorPrefix` and the
    // server's reason, goes on the error line and is yielded for the page to tell.
    template <typename Result>
    static QCoro::Task<QString> submit(QPointer<FormDialog> dialog, QCoro::Task<Result> request,
                                       QString errorPrefix)
    {
        if (dialog)
            dialog->m_save->setEnabled(false);
        const Result result = co_await std::move(request);
        const QString error = result.ok() ? QString() : errorPrefix + result.error;
        if (!dialog)
            co_return error;
        dialog->m_save->setEnabled(true);
        if (error.isEmpty())
            dialog->accept();
        else
            dialog->showError(error);
        co_return error;
    }

signals:
    void saveRequested();

private:
    QVBoxLayout *m_layout;
    QLabel *m_error = nullptr;
    QPushButton *m_save = nullptr;
};

// Asks before a step that cannot be taken back, its button in red; true when the user pressed
// `action`.
QCoro::Task<bool> confirmDestructive(QWidget *parent, QString objectName, QString title,
                                     QString text, QString action);

} // namespace korvane
