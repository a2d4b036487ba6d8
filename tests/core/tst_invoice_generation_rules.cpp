// Invoice generation: whom a request bills, what it carries, and what the page says back.
#include "core/invoice_generation_rules.h"

#include <QJsonDocument>
#include <QTest>

using namespace korvane;

namespace {

// Text that does not parse gives an empty array and no error, so a typing mistake in a fixture
// shows only as failing comparisons further on.
QJsonArray array(const char *json)
{
    return QJsonDocument::fromJson(json).array();
}
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Passing nullptr as the fee type leaves the optional id unset, which stands for a line on which
// no fee type has been chosen. An empty string would set the id to an empty text instead.
InvoiceLine line(const char *feeTypeId, const char *description, int quantity, qint64 cents)
{
    InvoiceLine l;
    if (feeTypeId)
        l.feeTypeId = QString::fromLatin1(feeTypeId);
    l.description = QString::fromLatin1(description);
    l.quantity = quantity;
    l.unitPrice = Money::fromCents(cents);
    return l;
}

// Each student covers a gap in the records: ids as number and as text, grade 4 written both ways,
// a name held only in first_name, no name at all, and an empty grade. The tests refer to the
// students by position and by id, so add new ones at the end.
const char *studentsJson = R"([
  {"id": 7, "surname": "Moyo", "name": "Tariro", "grade": "4", "admission_number": "A-17"},
  {"id": "x9", "surname": "", "name": "", "first_name": "Farai", "grade": 4},
  {"id": 11, "grade": "Form 2A", "class_name": "Blue"},
  {"id": 12, "surname": "Dube", "grade": ""}
])";

} // namespace

// The rules under test are free functions that work on plain JSON and a form value, so the tests
// need neither a server nor a page. Slots ending in _data supply the rows for the slot of the same
// name.
class TestInvoiceGenerationRules : public QObject {
    Q_OBJECT
private slots:
    void studentsAndGrades();
    void feeTypesOffered();
    void formValidation_data();
    void formValidation();
    void payload_data();
    void payload();
    void previewInvoice();
    void successMessage_data();
    void successMessage();
    void failureMessage_data();
    void failureMessage();
    void alreadyBilledAnswer();
};

void TestInvoiceGenerationRules::studentsAndGrades()
{
    const QJsonArray students = array(studentsJson);
    // The name is the surname followed by the name. When both are empty first_name is used, and
    // after that "Student" with the id. A lone surname stands without a trailing space.
    QCOMPARE(studentDisplayName(students[0].toObject()), QStringLiteral("Moyo Tariro"));
    QCOMPARE(studentDisplayName(students[1].toObject()), QStringLiteral("Farai"));
    QCOMPARE(studentDisplayName(students[2].toObject()), QStringLiteral("Student 11"));
    QCOMPARE(studentDisplayName(students[3].toObject()), QStringLiteral("Dube"));
    QCOMPARE(studentChoiceText(students[3].toObject()), QStringLiteral("Dube (Grade N/A)"));
    QCOMPARE(studentEntryDetails(students[0].toObject()),
             (QStringList{QStringLiteral("Grade 4"), QStringLiteral("Admission: A-17")}));
    // This student has no admission number, so that entry is left out instead of being shown as
    // N/A. The class name is joined to the grade after a dash.
    QCOMPARE(studentEntryDetails(students[2].toObject()),
             QStringList{QStringLiteral("Grade Form 2A - Blue")});

    // A numeric grade and a text grade are the same grade; empty grades are not offered.
    QCOMPARE(distinctGrades(students),
             (QStringList{QStringLiteral("4"), QStringLiteral("Form 2A")}));
    // The students counted are ids 7 and "x9", whose grades are the text "4" and the number 4. The
    // next check shows that a grade must match in full: "Form 2" does not find "Form 2A".
    QCOMPARE(studentsInGrade(students, QStringLiteral("4")), 2);
    QCOMPARE(studentsInGrade(students, QStringLiteral("Form 2")), 0);
}

void TestInvoiceGenerationRules::feeTypesOffered()
{
    // The fixture mixes the cases the page has to bear: is_active missing, false and true, a
    // category that is not in the list, a null one, and a default amount that is no number.
    const QJsonArray feeTypes = array(R"([
      {"id": 1, "name": "Tuition", "category": 3, "default_amount": "450.5"},
      {"id": 2, "name": "Sports", "is_active": false, "category": 3},
      {"id": 3, "name": "Levy", "is_active": true, "category": 99, "default_amount": "n/a"},
      {"id": 4, "category": null}
    ])");
    const QJsonArray categories =
        array(R"([{"id": "3", "name": "SSF"}, {"id": 4, "name": "SDC"}])");
    const QList<QJsonObject> offered = activeFeeTypesWithCategories(feeTypes, categories);
    // Only Sports is dropped, because its is_active is false. The entries without that key count
    // as active.
    QCOMPARE(offered.size(), 3);
    // The fee type names its category as the number 3 and the category carries the id "3" as text,
    // so this text depends on the two being matched regardless of JSON type.
    QCOMPARE(feeTypeChoiceText(offered[0]), QStringLiteral("Tuition (SSF)"));
    QCOMPARE(feeTypeChoiceText(offered[1]), QStringLiteral("Levy")); // category not found
    QCOMPARE(feeTypeChoiceText(offered[2]), QStringLiteral("Unknown Fee"));

    // Choosing a fee type replaces id, description and price, and keeps the quantity.
    const InvoiceLine chosen = withFeeType(line("3", "typed", 4, 100), offered[0]);
    QCOMPARE(chosen.feeTypeId, std::optional<QString>(QStringLiteral("1")));
    QCOMPARE(chosen.description, QStringLiteral("Tuition"));
    QCOMPARE(chosen.quantity, 4);
    // The default amount "450.5" has one decimal and must be read as 450.50, which is 45050 cents.
    QCOMPARE(chosen.unitPrice, Money::fromCents(45050));
    // The default amount of Levy is "n/a", so the price falls to zero. Keeping the 45050 of the
    // fee type chosen before would bill Levy at the price of Tuition.
    QCOMPARE(withFeeType(chosen, offered[1]).unitPrice, Money());
}

void TestInvoiceGenerationRules::formValidation_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("student");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QList<InvoiceLine>>("lines");
    QTest::addColumn<QString>("message");

    const QList<InvoiceLine> good{line("1", "Tuition", 1, 10000)};
    // Lines are checked before the recipient, so a form that lacks both reports the lines. The
    // rows fix this order because only the first problem is returned.
    QTest::newRow("no lines, no student: lines first")
        << int(GenerationMode::Individual) << ""
        << "" << QList<InvoiceLine>{} << "Please add at least one line item";
    QTest::newRow("bad line before missing student")
        << int(GenerationMode::Individual) << ""
        << "" << QList<InvoiceLine>{line(nullptr, "", 1, 5)}
        << "Line item 1: Please select a fee type";
    // A grade is filled in but the mode asks for a student, so the grade does not stand in for
    // one. The next row checks the reverse, a student left over in grade mode.
    QTest::newRow("single without student") << int(GenerationMode::Individual) << ""
                                            << "4" << good << "Please select a student";
    QTest::newRow("grade without grade") << int(GenerationMode::Grade) << "7"
                                         << "" << good << "Please select a grade";
    QTest::newRow("all students needs neither") << int(GenerationMode::Bulk) << ""
                                                << "" << good << "";
    QTest::newRow("single with student") << int(GenerationMode::Individual) << "7"
                                         << "" << good << "";
}

void TestInvoiceGenerationRules::formValidation()
{
    QFETCH(int, mode);
    QFETCH(QString, student);
    QFETCH(QString, grade);
    QFETCH(QList<InvoiceLine>, lines);
    QFETCH(QString, message);
    InvoiceGenerationForm form;
    form.mode = GenerationMode(mode);
    // An empty cell means that nothing was chosen. The optional is then left unset, since an id
    // holding an empty text would be a different state of the form.
    if (!student.isEmpty())
        form.studentId = student;
    if (!grade.isEmpty())
        form.grade = grade;
    form.lines = lines;
    const auto problem = validateGenerationForm(form);
    QCOMPARE(problem ? problem->message : QString(), message);
}

void TestInvoiceGenerationRules::payload_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("student");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QJsonValue>("studentId");
    QTest::addColumn<QJsonValue>("sentGrade");
    QTest::addColumn<QJsonValue>("title");

    // The null is spelled out because value() gives an undefined QJsonValue for a missing key, and
    // that does not equal null. A payload that drops the key therefore fails the comparison.
    const QJsonValue null(QJsonValue::Null);
    QTest::newRow("single student") << int(GenerationMode::Individual) << "7"
                                    << "" << QJsonValue(7) << null << QJsonValue("Moyo Tariro");
    // "x9" cannot be sent as a number, so the id goes out as null, yet the title still finds the
    // student by the text of the id.
    QTest::newRow("student id not numeric, first_name used")
        << int(GenerationMode::Individual) << "x9"
        << "" << null << null << QJsonValue("Farai");
    QTest::newRow("student with no name")
        << int(GenerationMode::Individual) << "11"
        << "" << QJsonValue(11) << null << QJsonValue("Student 11");
    // The id is sent although the list has no such student. Only the title depends on the list,
    // and it becomes null instead of a made-up name.
    QTest::newRow("student not loaded") << int(GenerationMode::Individual) << "404"
                                        << "" << QJsonValue(404) << null << null;
    QTest::newRow("grade, stale student not sent")
        << int(GenerationMode::Grade) << "7"
        << "Form 2A" << null << QJsonValue("Form 2A") << QJsonValue("Grade Form 2A");
    // The form still holds a student and a grade from earlier choices. Neither may be sent,
    // because the mode alone decides whom the request bills.
    QTest::newRow("all students") << int(GenerationMode::Bulk) << "7"
                                  << "4" << null << null << QJsonValue("All Students");
}

void TestInvoiceGenerationRules::payload()
{
    QFETCH(int, mode);
    QFETCH(QString, student);
    QFETCH(QString, grade);
    QFETCH(QJsonValue, studentId);
    QFETCH(QJsonValue, sentGrade);
    QFETCH(QJsonValue, title);
    InvoiceGenerationForm form;
    form.mode = GenerationMode(mode);
    if (!student.isEmpty())
        form.studentId = student;
    if (!grade.isEmpty())
        form.grade = grade;
    form.dueDate = QDate(2024, 6, 5);
    form.separateInvoices = true;
    form.lines = {line("1", "Tuition", 2, 12550), line("2", "Levy", 1, 1999)};
    const QJsonObject p =
        invoiceGenerationPayload(form, array(studentsJson), QStringLiteral("ref-1"));

    // The mode is compared with the function that words it, so this line proves that the payload
    // uses that function but does not fix the wording itself.
    QCOMPARE(p.value(QLatin1String("generation_mode")).toString(), generationModeText(form.mode));
    QCOMPARE(p.value(QLatin1String("student_id")), studentId);
    QCOMPARE(p.value(QLatin1String("grade")), sentGrade);
    QCOMPARE(p.value(QLatin1String("invoice_title")), title);
    // Keys that are null are still sent.
    QVERIFY(p.contains(QLatin1String("student_id")) && p.contains(QLatin1String("grade")));
    QCOMPARE(p.value(QLatin1String("due_date")).toString(), QStringLiteral("2024-06-05"));
    // toString() gives an empty string for null and for a missing key as well, so this check says
    // only that no text is sent for unset notes.
    QCOMPARE(p.value(QLatin1String("notes")).toString(), QString());
    QCOMPARE(p.value(QLatin1String("separate_invoices_per_fee_type")).toBool(), true);
    QCOMPARE(p.value(QLatin1String("client_ref")).toString(), QStringLiteral("ref-1"));
    // 2 × 125.50 + 19.99, summed in cents.
    for (const char *key : {"amount", "subtotal", "total_amount"})
        QCOMPARE(Money::fromJson(p.value(QLatin1String(key))), Money::fromCents(27099));
    const QJsonArray items = p.value(QLatin1String("line_items")).toArray();
    QCOMPARE(items.size(), 2);
    // The amount of a line is quantity times price, here 2 × 125.50 = 251.00, and goes out as a
    // JSON number in dollars, not in cents.
    QCOMPARE(items[0].toObject().value(QLatin1String("amount")).toDouble(), 251.0);
}

void TestInvoiceGenerationRules::previewInvoice()
{
    InvoiceGenerationForm form;
    form.studentId = QStringLiteral("7");
    form.dueDate = QDate(2024, 6, 5);
    form.notes = QStringLiteral("Term 2");
    form.lines = {line(nullptr, "Books", 3, 1000)}; // the preview needs no valid line
    const QJsonArray students = array(studentsJson);

    // The korvane:: prefix is needed: inside this slot the plain name finds the slot itself, which
    // takes no arguments. The invoice date is passed in, so the result does not depend on the day
    // the test runs.
    QJsonObject p = korvane::previewInvoice(form, students, QDate(2024, 5, 6));
    QCOMPARE(p.value(QLatin1String("invoice_number")).toString(), QStringLiteral("PREVIEW-001"));
    QCOMPARE(p.value(QLatin1String("invoice_date")).toString(), QStringLiteral("2024-05-06"));
    // The whole object is compared, so an extra key would fail too. The class is worded from the
    // grade, as this student has no class_name.
    QCOMPARE(p.value(QLatin1String("student")).toObject(),
             object(R"({"name":"Moyo Tariro","admission_number":"A-17","class_name":"Grade 4"})"));
    // The preview reads back through the same document the page and the PDF draw.
    const InvoiceDocument doc = invoiceDocument(p, InvoiceView::Screen);
    // 3 × 1000 cents. The total survives the way through the JSON and back into the document.
    QCOMPARE(doc.total, Money::fromCents(3000));
    QCOMPARE(doc.lines.size(), 1);
    QCOMPARE(doc.notes, QStringLiteral("Term 2"));

    form.mode = GenerationMode::Bulk;
    p = korvane::previewInvoice(form, students, QDate(2024, 5, 6));
    QCOMPARE(p.value(QLatin1String("student")).toObject().value(QLatin1String("name")).toString(),
             QStringLiteral("Sample Student"));
}

void TestInvoiceGenerationRules::successMessage_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QString>("message");
    // An answer without a count is read as one invoice, so the message neither says zero nor
    // leaves a gap.
    QTest::newRow("no count") << QJsonObject() << "✓ Successfully generated 1 invoice";
    QTest::newRow("one") << object(R"({"count":1})") << "✓ Successfully generated 1 invoice";
    QTest::newRow("many") << object(R"({"count":32})") << "✓ Successfully generated 32 invoices";
}

void TestInvoiceGenerationRules::successMessage()
{
    QFETCH(QJsonObject, answer);
    QFETCH(QString, message);
    QCOMPARE(generationSuccessMessage(answer), message);
}

void TestInvoiceGenerationRules::failureMessage_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QJsonValue>("answer");
    QTest::addColumn<QString>("message");

    // With no JSON answer only the error text can tell a timeout from other failures, so it is
    // recognised by its wording. The "Connection closed" row has the same empty answer and gets
    // the general message. Change this text together with the code that produces it.
    QTest::newRow("own time limit")
        << "Invoice generation timed out. The backend may be slow or not responding. Please "
           "check your backend server."
        << QJsonValue()
        << "Invoice generation timed out. Please check:\n1. Is your backend server running?\n"
           "2. Check backend logs for errors\n3. The database may be locked or slow";
    QTest::newRow("error before detail")
        << "x" << QJsonValue(object(R"({"detail":"d","error":"e"})")) << "e";
    QTest::newRow("detail") << "x" << QJsonValue(object(R"({"detail":"No students match."})"))
                            << "No students match.";
    QTest::newRow("non-field errors joined")
        << "x" << QJsonValue(object(R"({"non_field_errors":["a","b"]})")) << "a, b";
    // An empty list must not yield an empty message, so it falls through to the general one.
    QTest::newRow("empty non-field errors")
        << "x" << QJsonValue(object(R"({"non_field_errors":[]})")) << "Error generating invoices";
    // A field may carry a list of messages or a single text, and both give one line per field.
    // QJsonObject keeps its keys sorted, which is why due_date comes before grade.
    QTest::newRow("field errors") << "x"
                                  << QJsonValue(
                                         object(R"({"due_date":["Bad date."],"grade":"Unknown"})"))
                                  << "Errors:\ndue_date: Bad date.\ngrade: Unknown";
    QTest::newRow("no JSON answer (connection lost)")
        << "Connection closed" << QJsonValue() << "Error generating invoices";
    QTest::newRow("empty object") << "x" << QJsonValue(QJsonObject())
                                  << "Error generating invoices";
}

void TestInvoiceGenerationRules::failureMessage()
{
    QFETCH(QString, error);
    QFETCH(QJsonValue, answer);
    QFETCH(QString, message);
    QCOMPARE(generationFailureMessage(error, answer), message);
}

void TestInvoiceGenerationRules::alreadyBilledAnswer()
{
    // The first student has a numeric id and an invoice number. The second has a text id, a name
    // of one space and no invoice number, which exercises the fallbacks of the line shown.
    const QJsonValue answer = QJsonDocument::fromJson(R"({"detail":"2 of the 3 student(s)...",
        "already_billed":[{"student_id":4,"student_name":"Ncube Ada","invoice_number":"INV-000007"},
                          {"student_id":"9","student_name":" "}]})")
                                  .object();
    const QList<AlreadyBilledStudent> billed = alreadyBilledStudents(answer);
    QCOMPARE(billed.size(), 2);
    QCOMPARE(alreadyBilledLine(billed[0]), QStringLiteral("Ncube Ada — INV-000007"));
    // A blank name counts as no name, so the id is shown in its place. Without an invoice number
    // the dash is left out too.
    QCOMPARE(alreadyBilledLine(billed[1]), QStringLiteral("Student 9"));
    // A failure can also arrive as plain text instead of an object. It names no students, so the
    // list is empty.
    QVERIFY(alreadyBilledStudents(QJsonValue(QStringLiteral("Bad Gateway"))).isEmpty());

    // Going on for the others is a request of its own, so it carries its own reference.
    InvoiceGenerationForm form;
    form.mode = GenerationMode::Bulk;
    // One default line is enough, as building the payload does not validate the form. Validation
    // is a separate call that has to come first.
    form.lines = {InvoiceLine{}};
    // Unlike student_id and grade, which are sent as null, this key is left out altogether until
    // it is asked for.
    QVERIFY(!invoiceGenerationPayload(form, {}, {}).contains(QLatin1String("skip_already_billed")));
    form.skipAlreadyBilled = true;
    QCOMPARE(invoiceGenerationPayload(form, {}, {}).value(QLatin1String("skip_already_billed")),
             QJsonValue(true));
}

QTEST_GUILESS_MAIN(TestInvoiceGenerationRules)
#include "tst_invoice_generation_rules.moc"
