/*
 * Holds the rules of the student form and of the CSV upload. A stored record becomes form input,
 * is validated for adding or editing, and is turned back into a request body; one key table serves
 * both directions, so a field cannot be read under one key and sent under another. The upload half
 * derives a grade from the file name, checks the file before sending and words the server's
 * result.
 */
#include "student_form_rules.h"

#include "json_util.h"

#include <QStringDecoder>

namespace korvane {

namespace {

QString textOf(const QJsonObject &o, QLatin1StringView key)
{
    return jsonText(o.value(key));
}

QDate parseStoredDate(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    QDate d = QDate::fromString(t, Qt::ISODate);
    if (!d.isValid()) // a date-time such as "2010-05-15T00:00:00Z"
        d = QDateTime::fromString(t, Qt::ISODate).date();
    // date() gives the calendar day as written, without converting to local time, so a UTC
    // midnight does not slip to the day before.
    return d;
}

struct TextKey {
    StudentField field;
    QLatin1StringView key;
};

// The text fields of the body, by key.
constexpr TextKey textKeys[] = {
    {StudentField::Surname, QLatin1StringView("surname")},
    {StudentField::Name, QLatin1StringView("name")},
    {StudentField::BirthCertificateNumber, QLatin1StringView("birth_certificate_number")},
    {StudentField::Grade, QLatin1StringView("grade")},
    {StudentField::ContactName, QLatin1StringView("contact_name")},
    {StudentField::PhoneNumber, QLatin1StringView("phone_number")},
    {StudentField::Address, QLatin1StringView("address")},
    {StudentField::Religion, QLatin1StringView("religion")},
    {StudentField::SportHouse, QLatin1StringView("sport_house")},
    {StudentField::ResidentialAddress, QLatin1StringView("residential_address")},
};

} // namespace

QStringList studentGenderChoices()
{
    return {QStringLiteral("Boy"), QStringLiteral("Girl"), QStringLiteral("Male"),
            QStringLiteral("Female"), QStringLiteral("Other")};
}

// Absent keys become empty text, so each field in the table has an entry in the form.
StudentFormInput studentFormFromRecord(const QJsonObject &student)
{
    StudentFormInput in;
    for (const TextKey &k : textKeys)
        in.text.insert(k.field, textOf(student, k.key));
    in.gender = textOf(student, QLatin1StringView("gender"));
    const QJsonValue dob = student.value(QLatin1StringView("date_of_birth"));
    const QString dobText = jsonText(dob);
    const QDate d = parseStoredDate(dobText);
    if (d.isValid())
        in.dateOfBirth = d;
    else if (!dobText.trimmed().isEmpty())
        in.keptDateOfBirth = dobText;
    return in;
}

QList<std::pair<StudentField, QString>> requiredStudentFields(StudentFormKind kind)
{
    if (kind == StudentFormKind::Add)
        return {{StudentField::Surname, QStringLiteral("Enter surname")},
                {StudentField::Name, QStringLiteral("Enter name")},
                {StudentField::Grade, QStringLiteral("Enter grade")},
                {StudentField::DateOfBirth, QStringLiteral("Select date of birth")},
                {StudentField::Gender, QStringLiteral("Select gender")},
                {StudentField::ContactName, QStringLiteral("Enter contact name")},
                {StudentField::PhoneNumber, QStringLiteral("Enter phone number")}};
    return {{StudentField::Surname, QStringLiteral("Surname is required")},
            {StudentField::Name, QStringLiteral("Name is required")},
            {StudentField::Grade, QStringLiteral("Grade is required")}};
}

// Returns the message for each failing field, and an empty hash when the form passes. The hash
// does not keep the order of the required list.
QHash<StudentField, QString> validateStudentForm(StudentFormKind kind,
                                                 const StudentFormInput &input)
{
    QHash<StudentField, QString> failing;
    for (const auto &[field, message] : requiredStudentFields(kind)) {
        bool missing = false;
        if (field == StudentField::DateOfBirth)
            missing = !input.dateOfBirth || !input.dateOfBirth->isValid();
        else if (field == StudentField::Gender)
            missing = input.gender.isEmpty();
        else
            missing = input.text.value(field).trimmed().isEmpty();
        if (missing)
            failing.insert(field, message);
    }
    return failing;
}

QJsonObject studentFormBody(const StudentFormInput &input)
{
    QJsonObject body;
    // Every text field is sent, a blank one as an empty string. Trimming here matches the
    // validation, which also ignores outer spaces.
    for (const TextKey &k : textKeys)
        body.insert(k.key, input.text.value(k.field).trimmed());
    // A date chosen in the form wins over the kept text; with neither, an explicit null is sent
    // instead of leaving the key out.
    if (input.dateOfBirth && input.dateOfBirth->isValid())
        body.insert(QLatin1StringView("date_of_birth"),
                    input.dateOfBirth->toString(QStringLiteral("yyyy-MM-dd")));
    else if (input.keptDateOfBirth)
        body.insert(QLatin1StringView("date_of_birth"), *input.keptDateOfBirth);
    else
        body.insert(QLatin1StringView("date_of_birth"), QJsonValue::Null);
    body.insert(QLatin1StringView("gender"), input.gender);
    return body;
}

QDate earliestBirthDate()
{
    return QDate(1900, 1, 1);
}

QDate pickerStartDate(const std::optional<QDate> &chosen, const QDate &today)
{
    if (chosen && chosen->isValid())
        return std::clamp(*chosen, earliestBirthDate(), today);
    // 3,650 days is ten years without their leap days, so the start lands two or three days after
    // the same date ten years back.
    return today.addDays(-3650);
}

// "Grade 4.csv" gives "Grade 4". remove() strips each occurrence, so "4A.csv.csv" gives "4A".
QString gradeFromCsvFileName(const QString &fileName)
{
    if (fileName.isEmpty())
        return QStringLiteral("Unknown");
    QString grade = fileName;
    grade.remove(QStringLiteral(".csv"), Qt::CaseSensitive);
    grade.remove(QStringLiteral(".CSV"), Qt::CaseSensitive);
    return grade;
}

// Returns the first problem found, or empty text when there is none. The cheap checks on name and
// size come first, so an oversized file is refused before its content is decoded.
QString studentCsvProblem(const QString &fileName, qint64 size, const QByteArray &content)
{
    if (!fileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return QStringLiteral("Only CSV files (.csv) can be uploaded.");
    if (size > maxStudentCsvBytes)
        return QStringLiteral("The file is larger than 10 MB (10,485,760 bytes).");
    // Content made up only of spaces and line breaks counts as empty.
    if (size <= 0 || content.trimmed().isEmpty())
        return QStringLiteral("The file is empty.");
    // Stateless makes a character cut off at the end of the data an error; otherwise the decoder
    // would hold it back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy result, and converting it to QString does the work. hasError() means
    // something only after this line, which is why the text is stored although only the error
    // state matters.
    const QString decoded = utf8.decode(content);
    if (utf8.hasError())
        return QStringLiteral("The file is not UTF-8 encoded. Save it as \"CSV UTF-8\" and try "
                              "again.");
    Q_UNUSED(decoded);
    return {};
}

QString studentUploadSummary(const QJsonObject &result)
{
    // The fallback stands in only for an absent or null value; text that is present but empty
    // stays empty.
    auto orText = [&](QLatin1StringView key, const QString &fallback) {
        const QJsonValue v = result.value(key);
        const QString t = jsonText(v);
        return (v.isUndefined() || v.isNull()) ? fallback : t;
    };
    const QString grade = orText(QLatin1StringView("assigned_grade"), QStringLiteral("Unknown"));
    // A count that is not a JSON number reads as 0, which leaves the "Updated" line out.
    const qint64 updated = qint64(result.value(QLatin1StringView("updated")).toDouble());
    const QJsonArray errors = result.value(QLatin1StringView("errors")).toArray();
    QStringList lines;
    // The empty strings become blank lines once the list is joined.
    lines << QStringLiteral("Upload Successful!") << QString();
    lines << QStringLiteral("📚 Grade Assigned: ") + grade << QString();
    lines << QStringLiteral("✅ Created: ") +
                 orText(QLatin1StringView("created"), QStringLiteral("0")) +
                 QStringLiteral(" students");
    if (updated > 0)
        lines << QStringLiteral("🔄 Updated: %1 students").arg(updated);
    if (!errors.isEmpty())
        lines << QStringLiteral("❌ Errors: %1 rows").arg(errors.size());
    lines << QStringLiteral("📊 Success Rate: ") +
                 orText(QLatin1StringView("success_rate"), QStringLiteral("0%"))
          << QString();
    lines << QStringLiteral("⚠️ All students assigned to grade: ") + grade;
    return lines.join(QLatin1Char('\n'));
}

QStringList studentUploadErrorLines(const QJsonObject &result)
{
    const QJsonArray errors = result.value(QLatin1StringView("errors")).toArray();
    QStringList lines;
    // With 7 errors the first 5 are listed and the closing line reads "... and 2 more errors";
    // with exactly 5 there is no closing line.
    for (qsizetype i = 0; i < errors.size() && i < 5; ++i) {
        const QJsonObject e = errors.at(i).toObject();
        lines << QStringLiteral("• Row ") + jsonText(e.value(QLatin1StringView("row"))) +
                     QStringLiteral(": ") + jsonText(e.value(QLatin1StringView("error")));
    }
    if (errors.size() > 5)
        lines << QStringLiteral("... and %1 more errors").arg(errors.size() - 5);
    return lines;
}

} // namespace korvane
