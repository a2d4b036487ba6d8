#pragma once

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

// ---- The student form ----------------------------------------------------------------------

enum class StudentFormKind { Add, Edit };

enum class StudentField {
    Surname,
    Name,
    Grade,
    DateOfBirth,
    Gender,
    BirthCertificateNumber,
    ContactName,
    PhoneNumber,
    Address,
    Religion,
    SportHouse,
    ResidentialAddress,
};

// The choices of the gender drop-down, in order.
QStringList studentGenderChoices();

// What the form holds. Text fields as typed (trimmed when checked and sent).
struct StudentFormInput {
    QHash<StudentField, QString> text;
    std::optional<QDate> dateOfBirth;
    QString gender; // empty when none is chosen
    // The record's own date of birth when it is not a date the picker can show; sent back as
    // stored unless a date is picked, so an edit never erases what the form cannot show.
    std::optional<QString> keptDateOfBirth;
};

// The record as the edit form opens it.
StudentFormInput studentFormFromRecord(const QJsonObject &student);

// The fields a page requires and the message each shows when it fails.
QList<std::pair<StudentField, QString>> requiredStudentFields(StudentFormKind kind);
// The failing fields with their messages; empty when the form may be sent.
QHash<StudentField, QString> validateStudentForm(StudentFormKind kind,
                                                 const StudentFormInput &input);
// The twelve-key body both pages send.
QJsonObject studentFormBody(const StudentFormInput &input);

// The picker's range: 1 January 1900 to today; it starts ten years back unless a date is set.
QDate earliestBirthDate();
QDate pickerStartDate(const std::optional<QDate> &chosen, const QDate &today);

// ---- The CSV import ------------------------------------------------------------------------

inline constexpr qint64 maxStudentCsvBytes = 10 * 1024 * 1024;

// The grade a class file gives its students: the name without ".csv" and ".CSV".
QString gradeFromCsvFileName(const QString &fileName);
// Why a chosen file cannot be sent (empty when it can): not CSV, too large, empty, not UTF-8.
QString studentCsvProblem(const QString &fileName, qint64 size, const QByteArray &content);
// The summary shown after an accepted upload.
QString studentUploadSummary(const QJsonObject &result);
// The rejected rows to list: at most five, then "... and N more errors" as the last line.
QStringList studentUploadErrorLines(const QJsonObject &result);

} // namespace korvane
