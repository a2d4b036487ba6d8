#pragma once

#include "invoice_rules.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

// Whom one generation bills.
enum class GenerationMode { Individual, Grade, Bulk };

// "INDIVIDUAL", "GRADE" or "BULK".
QString generationModeText(GenerationMode mode);
// "Generate Invoice", "Generate for Class" or "Generate for All Students".
QString generateButtonLabel(GenerationMode mode);

// --- Students and grades --------------------------------------------------------------------

// Surname and name when either is there, else first_name, else "Student <id>".
QString studentDisplayName(const QJsonObject &student);
// "<display name> (Grade <grade or N/A>)", as the chosen student reads.
QString studentChoiceText(const QJsonObject &student);
// The lines under the name in the student list: the grade (and class), the admission number.
QStringList studentEntryDetails(const QJsonObject &student);
// Distinct non-empty grades, in ascending text order.
QStringList distinctGrades(const QJsonArray &students);
// Students whose grade, written as text, is exactly `grade`.
int studentsInGrade(const QJsonArray &students, const QString &grade);
std::optional<QJsonObject> findStudent(const QJsonArray &students, const QString &id);

// --- Fee types ------------------------------------------------------------------------------

// The fee types offered on a line: active ones (absent `is_active` counts as active) in the
// order received, each given `category_name` from the categories when its category is found.
QList<QJsonObject> activeFeeTypesWithCategories(const QJsonArray &feeTypes,
                                                const QJsonArray &categories);
// `default_amount` as a number or numeric text; 0 otherwise.
Money feeTypeDefaultAmount(const QJsonObject &feeType);
// "<name> (<category>)", the name alone without a category, "Unknown Fee" without a name.
QString feeTypeChoiceText(const QJsonObject &feeType);
// The line after choosing a fee type: its id, its name as description, its default price.
InvoiceLine withFeeType(const InvoiceLine &line, const QJsonObject &feeType);

// "Will generate 3 separate invoices" / "Will generate 1 combined invoice with 3 line items".
QString separateInvoicesSubtitle(int lineCount, bool separate);

// --- The request ----------------------------------------------------------------------------

struct InvoiceGenerationForm {
    GenerationMode mode = GenerationMode::Individual;
    std::optional<QString> studentId;
    std::optional<QString> grade;
    QDate dueDate;
    QString notes;
    bool separateInvoices = false;
    QList<InvoiceLine> lines;
    // Leave out the students who already have an invoice of these fee types due that day.
    bool skipAlreadyBilled = false;
};

// The first reason the form cannot be sent: the lines' problems, then a missing student or
// grade for the mode that needs one.
std::optional<InvoiceProblem> validateGenerationForm(const InvoiceGenerationForm &form);

// INDIVIDUAL: "<surname> <name>" or "Student <id>", nothing when the student is not loaded;
// GRADE: "Grade <grade>"; BULK: "All Students".
std::optional<QString> invoiceTitle(const InvoiceGenerationForm &form, const QJsonArray &students);

// The generation request. `clientRef` names this generation so that the server answers a repeat
// of it with its first result instead of billing again.
QJsonObject invoiceGenerationPayload(const InvoiceGenerationForm &form, const QJsonArray &students,
                                     const QString &clientRef);

// The invoice shown by the preview before anything is sent.
QJsonObject previewInvoice(const InvoiceGenerationForm &form, const QJsonArray &students,
                           const QDate &today);

// "✓ Successfully generated N invoice(s)" from the server's answer (`count`, 1 when absent).
QString generationSuccessMessage(const QJsonObject &answer);

// A student the server found already billed for the same fee types and due date.
struct AlreadyBilledStudent {
    QString studentId;
    QString name;
    QString invoiceNumber;
    friend bool operator==(const AlreadyBilledStudent &, const AlreadyBilledStudent &) = default;
};
// The `already_billed` list of a refused generation; empty for any other answer.
QList<AlreadyBilledStudent> alreadyBilledStudents(const QJsonValue &answer);
// "Ncube Ada — INV-000001" (the name, else "Student <id>").
QString alreadyBilledLine(const AlreadyBilledStudent &student);

// What the failure dialog says: the time-out text, the server's own reason from its JSON answer
// (`error`, `detail`, `message`, `non_field_errors`, else one line per field), else
// "Error generating invoices".
QString generationFailureMessage(const QString &errorText, const QJsonValue &answer);

} // namespace korvane
