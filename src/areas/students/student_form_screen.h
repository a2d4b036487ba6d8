#pragma once

#include "core/student_form_rules.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace korvane {

class ApiService;
class Spinner;

// The form both student pages share: the eleven rows, the checks of the page's kind, and the
// save button with its spinner. AddStudentScreen and EditStudentScreen fix texts and the
// request.
class StudentFormScreen : public Page {
    Q_OBJECT
public:
    using Reload = std::function<void()>;

    StudentFormKind kind() const { return m_kind; }
    bool isSaving() const { return m_saving; }

    // What the form holds now.
    StudentFormInput input() const;
    std::optional<QDate> dateOfBirth() const { return m_input.dateOfBirth; }
    void setDateOfBirth(std::optional<QDate> date);
    // Opens the date picker (1 January 1900 to today); cancelling keeps the previous choice.
    QCoro::Task<void> chooseDateOfBirth();
    // The messages shown under the fields after the last save attempt.
    QHash<StudentField, QString> fieldErrors() const { return m_errors; }

    // The save button's action.
    virtual QCoro::Task<void> save() = 0;

protected:
    StudentFormScreen(ApiService &api, StudentFormKind kind, const QString &title,
                      const QString &saveText, Reload reload, QWidget *parent);
    // Fills the fields from a stored record (edit).
    void fill(const StudentFormInput &input);
    // Runs the checks and shows their messages; true when the form may be sent.
    bool validate();
    void setSaving(bool saving);
    // Sends the body; on success calls the reload callback, closes with true and shows
    // `success` in the window; otherwise shows the page's failure text.
    struct Outcome {
        QString successText;
        ToastKind successKind;
        int successMs;
        QString failurePrefix; // followed by "(" status ")"
        int failureMs;
        QString errorPrefix; // followed by the transport error
    };
    QCoro::Task<void> send(QByteArray method, QString path, Outcome outcome);

    ApiService &m_api;

private:
    void refreshDateField();

    StudentFormKind m_kind;
    Reload m_reload;
    StudentFormInput m_input;
    QHash<StudentField, QWidget *> m_fields;
    QHash<StudentField, QLabel *> m_errorLabels;
    QHash<StudentField, QString> m_errors;
    QPushButton *m_dateButton;
    QComboBox *m_gender;
    QPushButton *m_saveButton;
    QPushButton *m_cancelButton;
    Spinner *m_spinner;
    QString m_saveText;
    bool m_saving = false;
};

} // namespace korvane
