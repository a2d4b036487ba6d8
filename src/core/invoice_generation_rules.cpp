/*
 * Turns the invoice generation form, with the students and fee types held as JSON, into the page's
 * texts, the request and the preview, and turns the server's answer into messages. No function
 * keeps state or sends anything; each works from its arguments alone. validateGenerationForm
 * belongs before invoiceGenerationPayload, which checks nothing itself and writes null for a
 * student or grade it cannot use. The payload and the preview both take their total from
 * invoiceSubtotal, so the same lines show and send the same figure.
 */
#include "invoice_generation_rules.h"

#include "json_util.h"

#include <QJsonDocument>

#include <algorithm>

namespace korvane {

namespace {

// Ids, grades and names are all read through this one text form, so that a JSON field can be
// compared directly with the QString the form holds.
QString text(const QJsonObject &o, const char *key)
{
    return jsonText(o.value(QLatin1String(key)));
}

// "Surname Name", trimmed; empty when both are.
QString surnameAndName(const QJsonObject &s)
{
    // Trimming removes the joining space when one part is missing, and leaves an empty string when
    // both are, which is what studentDisplayName tests for.
    return (text(s, "surname") + QLatin1Char(' ') + text(s, "name")).trimmed();
}

// "42" and " 42 " become the number 42; an absent, empty, non-numeric or 64-bit overflowing id
// becomes null, because `ok` then stays or turns false.
QJsonValue integerOrNull(const std::optional<QString> &t)
{
    bool ok = false;
    const qint64 v = t ? t->trimmed().toLongLong(&ok) : 0;
    return ok ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
}

// Flattens a reason that may be one value or a list: ["Too short", "Required"] reads "Too short,
// Required".
QString joined(const QJsonValue &v)
{
    if (!v.isArray())
        return jsonText(v);
    QStringList parts;
    for (const QJsonValue &item : v.toArray())
        parts << jsonText(item);
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString generationModeText(GenerationMode mode)
{
    // With no default label, a compiler that checks enum switches can point out a mode added
    // later; without a case of its own it would be sent as BULK.
    switch (mode) {
    case GenerationMode::Individual:
        return QStringLiteral("INDIVIDUAL");
    case GenerationMode::Grade:
        return QStringLiteral("GRADE");
    case GenerationMode::Bulk:
        break;
    }
    return QStringLiteral("BULK");
}

QString generateButtonLabel(GenerationMode mode)
{
    switch (mode) {
    case GenerationMode::Individual:
        return QStringLiteral("Generate Invoice");
    case GenerationMode::Grade:
        return QStringLiteral("Generate for Class");
    case GenerationMode::Bulk:
        break;
    }
    return QStringLiteral("Generate for All Students");
}

QString studentDisplayName(const QJsonObject &student)
{
    const QString full = surnameAndName(student);
    // `first_name` is looked at only when surname and name are both blank, so a surname alone is
    // already enough to be shown.
    if (!full.isEmpty())
        return full;
    const QString first = text(student, "first_name");
    if (!first.isEmpty())
        return first;
    return QStringLiteral("Student ") + text(student, "id");
}

QString studentChoiceText(const QJsonObject &student)
{
    const QString grade = text(student, "grade");
    return studentDisplayName(student) + QStringLiteral(" (Grade ") +
           (grade.isEmpty() ? QStringLiteral("N/A") : grade) + QLatin1Char(')');
}

QStringList studentEntryDetails(const QJsonObject &student)
{
    const QString grade = text(student, "grade");
    QString first = QStringLiteral("Grade ") + (grade.isEmpty() ? QStringLiteral("N/A") : grade);
    const QString className = text(student, "class_name");
    if (!className.isEmpty())
        first += QStringLiteral(" - ") + className;
    // The list takes a copy of `first`, so the class has to be appended before this point. The
    // grade line is always there; the admission line only when there is a number.
    QStringList lines{first};
    const QString admission = text(student, "admission_number");
    if (!admission.isEmpty())
        lines << QStringLiteral("Admission: ") + admission;
    return lines;
}

QStringList distinctGrades(const QJsonArray &students)
{
    QStringList grades;
    for (const QJsonValue &v : students) {
        const QString g = text(v.toObject(), "grade");
        if (!g.isEmpty() && !grades.contains(g))
            grades << g;
    }
    // The order is that of text, not of numbers: "10" comes before "2".
    std::sort(grades.begin(), grades.end());
    return grades;
}

int studentsInGrade(const QJsonArray &students, const QString &grade)
{
    return int(std::count_if(students.begin(), students.end(), [&](const QJsonValue &v) {
        return text(v.toObject(), "grade") == grade;
    }));
}

std::optional<QJsonObject> findStudent(const QJsonArray &students, const QString &id)
{
    // The first match wins, and the caller gets its own copy of the student, or nothing when no id
    // matches.
    for (const QJsonValue &v : students) {
        const QJsonObject s = v.toObject();
        if (text(s, "id") == id)
            return s;
    }
    return std::nullopt;
}

QList<QJsonObject> activeFeeTypesWithCategories(const QJsonArray &feeTypes,
                                                const QJsonArray &categories)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : feeTypes) {
        // A copy, so that adding `category_name` leaves the caller's array as it was.
        QJsonObject f = v.toObject();
        const QJsonValue active = f.value(QLatin1String("is_active"));
        // Only an explicit false drops a fee type; a null or a number in `is_active` keeps it.
        if (active.isBool() && !active.toBool())
            continue;
        const QString category = text(f, "category");
        if (!category.isEmpty()) {
            // Categories are matched by id as text. When none matches, no name is added here, and
            // the fee type is still offered.
            for (const QJsonValue &c : categories) {
                const QJsonObject cat = c.toObject();
                if (text(cat, "id") == category) {
                    f.insert(QStringLiteral("category_name"), cat.value(QLatin1String("name")));
                    break;
                }
            }
        }
        out.append(f);
    }
    return out;
}

Money feeTypeDefaultAmount(const QJsonObject &feeType)
{
    return Money::fromJson(feeType.value(QLatin1String("default_amount")));
}

QString feeTypeChoiceText(const QJsonObject &feeType)
{
    QString name = text(feeType, "name");
    if (name.isEmpty())
        name = QStringLiteral("Unknown Fee");
    const QString category = text(feeType, "category_name");
    return category.isEmpty() ? name : name + QStringLiteral(" (") + category + QLatin1Char(')');
}

// Replaces the id, description and price and keeps the rest of the line, such as its quantity. A
// description or price typed earlier is therefore lost when a fee type is chosen.
InvoiceLine withFeeType(const InvoiceLine &line, const QJsonObject &feeType)
{
    InvoiceLine l = line;
    l.feeTypeId = text(feeType, "id");
    l.description = text(feeType, "name");
    l.unitPrice = feeTypeDefaultAmount(feeType);
    return l;
}

QString separateInvoicesSubtitle(int lineCount, bool separate)
{
    return separate ? QStringLiteral("Will generate %1 separate invoices").arg(lineCount)
                    : QStringLiteral("Will generate 1 combined invoice with %1 line items")
                          .arg(lineCount);
}

std::optional<InvoiceProblem> validateGenerationForm(const InvoiceGenerationForm &form)
{
    if (auto problem = validateInvoiceLines(form.lines))
        return problem;
    // An absent choice and an empty one count alike, and each check applies only in its own mode:
    // a Bulk form needs neither student nor grade once its lines pass.
    if (form.mode == GenerationMode::Individual && (!form.studentId || form.studentId->isEmpty()))
        return InvoiceProblem{QStringLiteral("Please select a student"), false};
    if (form.mode == GenerationMode::Grade && (!form.grade || form.grade->isEmpty()))
        return InvoiceProblem{QStringLiteral("Please select a grade"), false};
    return std::nullopt;
}

std::optional<QString> invoiceTitle(const InvoiceGenerationForm &form, const QJsonArray &students)
{
    switch (form.mode) {
    case GenerationMode::Individual: {
        // No choice and a student who is not in `students` end the same way: no title, which the
        // payload sends as null.
        const auto student = form.studentId ? findStudent(students, *form.studentId) : std::nullopt;
        if (!student)
            return std::nullopt;
        // Asks for `first_name` ahead of `name`, unlike studentDisplayName, so the title can
        // differ from the name shown in the student list.
        const QString name =
            (text(*student, "surname") + QLatin1Char(' ') +
             firstText(*student, {QLatin1StringView("first_name"), QLatin1StringView("name")}))
                .trimmed();
        return name.isEmpty() ? QStringLiteral("Student ") + text(*student, "id") : name;
    }
    case GenerationMode::Grade:
        return QStringLiteral("Grade ") + form.grade.value_or(QString());
    case GenerationMode::Bulk:
        break;
    }
    return QStringLiteral("All Students");
}

QJsonObject invoiceGenerationPayload(const InvoiceGenerationForm &form, const QJsonArray &students,
                                     const QString &clientRef)
{
    // The student and grade go only with the mode they belong to, so a choice left over from
    // another mode can never widen or narrow whom the request bills.
    const bool individual = form.mode == GenerationMode::Individual;
    const bool byGrade = form.mode == GenerationMode::Grade;
    // Worked out once and written under three keys, so `amount`, `subtotal` and `total_amount`
    // cannot disagree within a request.
    const Money subtotal = invoiceSubtotal(form.lines);
    const auto title = invoiceTitle(form, students);
    // The keys here are always present, with null for what does not apply: Grade mode with grade
    // "3" and a leftover student "42" sends `grade` "3" and `student_id` null.
    QJsonObject payload{
        {QStringLiteral("generation_mode"), generationModeText(form.mode)},
        {QStringLiteral("student_id"),
         individual ? integerOrNull(form.studentId) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("grade"),
         byGrade && form.grade ? QJsonValue(*form.grade) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("due_date"), form.dueDate.toString(QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("notes"), form.notes},
        {QStringLiteral("invoice_title"),
         title ? QJsonValue(*title) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("separate_invoices_per_fee_type"), form.separateInvoices},
        {QStringLiteral("line_items"), invoiceLineItemsJson(form.lines)},
        {QStringLiteral("amount"), subtotal.toJson()},
        {QStringLiteral("subtotal"), subtotal.toJson()},
        {QStringLiteral("total_amount"), subtotal.toJson()},
    };
    // This key and `client_ref` are left out altogether when unset, rather than sent as false or
    // empty.
    if (form.skipAlreadyBilled)
        payload.insert(QStringLiteral("skip_already_billed"), true);
    // A retry of the same generation must pass the same reference, and a new generation a new one,
    // or the server cannot tell a repeat from a fresh request.
    if (!clientRef.isEmpty())
        payload.insert(QStringLiteral("client_ref"), clientRef);
    return payload;
}

QList<AlreadyBilledStudent> alreadyBilledStudents(const QJsonValue &answer)
{
    QList<AlreadyBilledStudent> out;
    // An answer of another shape needs no check: toObject and toArray give empty containers for
    // other types, so the loop does not run.
    for (const QJsonValue &v :
         answer.toObject().value(QLatin1StringView("already_billed")).toArray()) {
        const QJsonObject o = v.toObject();
        out.append({jsonText(o.value(QLatin1StringView("student_id"))),
                    jsonText(o.value(QLatin1StringView("student_name"))).trimmed(),
                    jsonText(o.value(QLatin1StringView("invoice_number")))});
    }
    return out;
}

QString alreadyBilledLine(const AlreadyBilledStudent &student)
{
    QString line =
        student.name.isEmpty() ? QStringLiteral("Student ") + student.studentId : student.name;
    if (!student.invoiceNumber.isEmpty())
        line += QStringLiteral(" — ") + student.invoiceNumber;
    return line;
}

QJsonObject previewInvoice(const InvoiceGenerationForm &form, const QJsonArray &students,
                           const QDate &today)
{
    // This placeholder stays for the Grade and Bulk modes, and for Individual while no loaded
    // student matches the choice.
    QJsonObject student{{QStringLiteral("name"), QStringLiteral("Sample Student")},
                        {QStringLiteral("admission_number"), QStringLiteral("ADM001")},
                        {QStringLiteral("class_name"), QStringLiteral("Form 1A")}};
    if (form.mode == GenerationMode::Individual && form.studentId) {
        if (const auto s = findStudent(students, *form.studentId)) {
            const QString admission = text(*s, "admission_number");
            // Replaces the whole object rather than single fields, so no sample value can remain
            // beside a real student's details.
            student = QJsonObject{
                {QStringLiteral("name"), surnameAndName(*s)},
                {QStringLiteral("admission_number"),
                 admission.isEmpty() ? QStringLiteral("N/A") : admission},
                {QStringLiteral("class_name"), QStringLiteral("Grade ") + text(*s, "grade")}};
        }
    }
    QJsonArray lines;
    for (const InvoiceLine &l : form.lines)
        lines.append(QJsonObject{
            {QStringLiteral("description"), l.description},
            {QStringLiteral("quantity"), l.quantity},
            {QStringLiteral("unit_price"), l.unitPrice.toJson()},
            {QStringLiteral("amount"), invoiceLineAmount(l).value_or(Money()).toJson()}});
    const Money subtotal = invoiceSubtotal(form.lines);
    return QJsonObject{
        {QStringLiteral("invoice_number"), QStringLiteral("PREVIEW-001")},
        {QStringLiteral("invoice_date"), today.toString(QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("due_date"), form.dueDate.toString(QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("student"), student},
        {QStringLiteral("line_items"), lines},
        {QStringLiteral("subtotal"), subtotal.toJson()},
        {QStringLiteral("total_amount"), subtotal.toJson()},
        {QStringLiteral("notes"), form.notes},
    };
}

QString generationSuccessMessage(const QJsonObject &answer)
{
    const QJsonValue c = answer.value(QLatin1String("count"));
    // A count that is not a JSON number, text included, is taken as 1; a fraction is cut off. So 3
    // reads "3 invoices" and a missing count "1 invoice".
    const qint64 count = c.isDouble() ? qint64(c.toDouble()) : 1;
    return QStringLiteral("✓ Successfully generated %1 invoice%2")
        .arg(count)
        .arg(count > 1 ? QStringLiteral("s") : QString());
}

QString generationFailureMessage(const QString &errorText, const QJsonValue &answer)
{
    // Tested first, so a time-out gives this advice whatever `answer` holds. The match is
    // case-sensitive.
    if (errorText.contains(QLatin1String("timed out")))
        return QStringLiteral("Invoice generation timed out. Please check:\n"
                              "1. Is your backend server running?\n"
                              "2. Check backend logs for errors\n"
                              "3. The database may be locked or slow");
    const QString fallback = QStringLiteral("Error generating invoices");
    if (!answer.isObject())
        return fallback;
    const QJsonObject o = answer.toObject();
    // The first of these keys that is present decides, in this order, even when its text is empty:
    // {"error": "", "detail": "Closed"} gives the fallback.
    for (const char *key : {"error", "detail", "message"}) {
        if (o.contains(QLatin1String(key))) {
            const QString t = joined(o.value(QLatin1String(key)));
            return t.isEmpty() ? fallback : t;
        }
    }
    const QJsonValue nonField = o.value(QLatin1String("non_field_errors"));
    // Once this key is present the other fields are not listed: with ["Duplicate"] here and an
    // error on `due_date`, only "Duplicate" is shown. Anything but a non-empty array with some
    // text gives the fallback.
    if (!nonField.isUndefined()) {
        const QString t = joined(nonField);
        return nonField.isArray() && !nonField.toArray().isEmpty() && !t.isEmpty() ? t : fallback;
    }
    QStringList lines;
    // Lists every field on its own line, its reasons joined: {"due_date": ["Invalid", "Past"]}
    // gives "due_date: Invalid, Past" under "Errors:". An empty object leaves no lines and so
    // gives the fallback.
    for (auto it = o.begin(); it != o.end(); ++it)
        lines << it.key() + QStringLiteral(": ") + joined(it.value());
    return lines.isEmpty() ? fallback : QStringLiteral("Errors:\n") + lines.join(QLatin1Char('\n'));
}

} // namespace korvane
