/*
 * Checks the rules behind adding and editing a student and behind uploading a class list as CSV.
 * For the form, input is validated, turned into a request body, and, when editing, first filled
 * from a stored record whose unreadable values must survive the round trip. For the upload, a file
 * name gives the grade, size and content are checked for problems, and the server's answer becomes
 * a summary and a short list of errors. Current dates and file sizes are passed in as plain
 * values, so the results depend on neither the clock nor large files.
 */
#include "core/student_form_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace korvane;

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class TestStudentFormRules : public QObject {
    Q_OBJECT
private slots:
    void validation_data();
    void validation();
    void bodyHasTwelveKeys();
    void editKeepsWhatTheFormCannotShow();
    void pickerRange();
    void gradeFromFileName_data();
    void gradeFromFileName();
    void csvProblems_data();
    void csvProblems();
    void uploadSummary();
};

void TestStudentFormRules::validation_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("withOptionals");
    QTest::addColumn<QString>("surname");
    QTest::addColumn<QStringList>("messages");
    // The kind is stored as an int, a type QTest tables already know, and is cast back in
    // validation().
    const int add = int(StudentFormKind::Add), edit = int(StudentFormKind::Edit);
    QTest::newRow("add complete") << add << true << "Moyo" << QStringList{};
    // The expected messages are in alphabetical order because the test sorts what it gets; a new
    // message must be placed accordingly.
    QTest::newRow("add without dob, gender, contact, phone")
        << add << false << "Moyo"
        << QStringList{"Enter contact name", "Enter phone number", "Select date of birth",
                       "Select gender"};
    // Spaces alone count as no surname.
    QTest::newRow("add blank surname") << add << true << "   " << QStringList{"Enter surname"};
    // The same gaps that give four messages when adding give none when editing.
    QTest::newRow("edit without optionals") << edit << false << "Moyo" << QStringList{};
    QTest::newRow("edit blank surname")
        << edit << false << " \t" << QStringList{"Surname is required"};
}

void TestStudentFormRules::validation()
{
    QFETCH(int, kind);
    QFETCH(bool, withOptionals);
    QFETCH(QString, surname);
    QFETCH(QStringList, messages);
    // Name and grade are always filled, so the messages can come only from the surname and the
    // optional fields.
    StudentFormInput in;
    in.text[StudentField::Surname] = surname;
    in.text[StudentField::Name] = QStringLiteral("Tariro");
    in.text[StudentField::Grade] = QStringLiteral("3");
    if (withOptionals) {
        in.dateOfBirth = QDate(2012, 3, 4);
        in.gender = QStringLiteral("Girl");
        in.text[StudentField::ContactName] = QStringLiteral("Mrs Moyo");
        in.text[StudentField::PhoneNumber] = QStringLiteral("0771");
    }
    // The messages come as the values of a map, so their order follows its keys; sorting makes the
    // comparison independent of that.
    QStringList got = validateStudentForm(StudentFormKind(kind), in).values();
    got.sort();
    QCOMPARE(got, messages);
}

void TestStudentFormRules::bodyHasTwelveKeys()
{
    StudentFormInput in;
    in.text[StudentField::Surname] = QStringLiteral("  Moyo ");
    in.text[StudentField::Religion] = QStringLiteral("   ");
    const QJsonObject body = studentFormBody(in);
    // The count and the loop below work together: twelve keys in total and twelve known names
    // present leave no room for an extra one.
    QCOMPARE(body.size(), 12);
    QCOMPARE(body.value(QStringLiteral("surname")).toString(), QStringLiteral("Moyo"));
    QCOMPARE(body.value(QStringLiteral("religion")).toString(), QString());
    // True only for an explicit null, as a missing key would read as undefined; an unset date is
    // sent, not left out.
    QVERIFY(body.value(QStringLiteral("date_of_birth")).isNull());
    // Compared as a JSON value, since toString() would also give an empty string for null or a
    // missing key.
    QCOMPARE(body.value(QStringLiteral("gender")), QJsonValue(QString()));
    for (const char *key : {"surname", "name", "date_of_birth", "birth_certificate_number",
                            "gender", "grade", "contact_name", "phone_number", "address",
                            "religion", "sport_house", "residential_address"})
        QVERIFY2(body.contains(QLatin1String(key)), key);
    in.dateOfBirth = QDate(2011, 1, 9);
    QCOMPARE(studentFormBody(in).value(QStringLiteral("date_of_birth")).toString(),
             QStringLiteral("2011-01-09"));
}

void TestStudentFormRules::editKeepsWhatTheFormCannotShow()
{
    // Holds a date in day/month/year form and the gender "M", neither of which the form can show,
    // and a numeric grade that must become text.
    const QJsonObject stored = json(R"({"id":7,"surname":"Moyo","name":"Tariro","grade":3,
        "gender":"M","date_of_birth":"15/05/2010","phone_number":"0771"})");
    StudentFormInput in = studentFormFromRecord(stored);
    // The date was not understood, so the field is empty, yet the body below must still carry the
    // original text; otherwise saving an unrelated edit would erase it.
    QVERIFY(!in.dateOfBirth);
    QCOMPARE(in.text.value(StudentField::Grade), QStringLiteral("3"));
    QJsonObject body = studentFormBody(in);
    QCOMPARE(body.value(QStringLiteral("date_of_birth")).toString(), QStringLiteral("15/05/2010"));
    // The stored code goes back unchanged as long as no gender has been chosen.
    QCOMPARE(body.value(QStringLiteral("gender")).toString(), QStringLiteral("M"));
    // A picked date and a chosen gender replace them.
    in.dateOfBirth = QDate(2010, 5, 15);
    // A choice made in the form wins over the kept value, and likewise the picked date, now
    // written as year-month-day.
    in.gender = QStringLiteral("Boy");
    body = studentFormBody(in);
    QCOMPARE(body.value(QStringLiteral("date_of_birth")).toString(), QStringLiteral("2010-05-15"));
    QCOMPARE(body.value(QStringLiteral("gender")).toString(), QStringLiteral("Boy"));
    // An absent or empty date stays none.
    QVERIFY(studentFormBody(studentFormFromRecord(json(R"({"date_of_birth":""})")))
                .value(QStringLiteral("date_of_birth"))
                .isNull());
    // A date in year-month-day form is understood and does fill the field.
    QCOMPARE(studentFormFromRecord(json(R"({"date_of_birth":"2009-12-01"})")).dateOfBirth,
             std::optional<QDate>(QDate(2009, 12, 1)));
}

void TestStudentFormRules::pickerRange()
{
    const QDate today(2026, 12, 15);
    QCOMPARE(earliestBirthDate(), QDate(1900, 1, 1));
    // With no date yet the picker opens 3650 days back, here on 17 December 2016; that is two days
    // short of ten calendar years because of the leap days in 2020 and 2024.
    QCOMPARE(pickerStartDate(std::nullopt, today), today.addDays(-3650));
    QCOMPARE(pickerStartDate(QDate(2001, 2, 3), today), QDate(2001, 2, 3));
    // A stored date before the earliest allowed one is raised to it, so the picker never starts
    // outside its range.
    QCOMPARE(pickerStartDate(QDate(1850, 1, 1), today), QDate(1900, 1, 1));
}

void TestStudentFormRules::gradeFromFileName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("grade");
    QTest::newRow("lower") << "Form 2A.csv"
                           << "Form 2A";
    QTest::newRow("capitals") << "FORM1.CSV"
                              << "FORM1";
    // Both endings go, not just the last one.
    QTest::newRow("twice") << "grade7.csv.csv"
                           << "grade7";
    // Only the all-lower and all-capital endings are removed; any other mix stays part of the
    // grade.
    QTest::newRow("mixed case stays") << "grade7.Csv"
                                      << "grade7.Csv";
    QTest::newRow("no name") << ""
                             << "Unknown";
}

void TestStudentFormRules::gradeFromFileName()
{
    QFETCH(QString, file);
    QFETCH(QString, grade);
    QCOMPARE(gradeFromCsvFileName(file), grade);
}

void TestStudentFormRules::csvProblems_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problemStart");
    const QByteArray good = "surname,name\r\nMoyo,Tariro\r\n";
    QTest::newRow("good") << "2A.csv" << qint64(good.size()) << good << "";
    QTest::newRow("capital extension") << "2A.CSV" << qint64(good.size()) << good << "";
    QTest::newRow("not csv") << "2A.xlsx" << qint64(good.size()) << good << "Only CSV";
    // The size is given apart from the content, so a small sample can stand for a file one byte
    // over the limit.
    QTest::newRow("too large") << "2A.csv" << maxStudentCsvBytes + 1 << good
                               << "The file is larger";
    QTest::newRow("exactly 10 MiB") << "2A.csv" << maxStudentCsvBytes << good << "";
    QTest::newRow("empty") << "2A.csv" << qint64(0) << QByteArray() << "The file is empty";
    // Line breaks alone count as empty although the size is not zero.
    QTest::newRow("blank lines") << "2A.csv" << qint64(4) << QByteArray("\r\n\r\n")
                                 << "The file is empty";
    // In UTF-8 the byte E9 opens a three-byte sequence and must be followed by continuation bytes;
    // a second E9 is not one, so decoding fails.
    QTest::newRow("latin-1") << "2A.csv" << qint64(20) << QByteArray("surname\r\nNd\xe9\xe9\r\n")
                             << "The file is not UTF-8";
}

void TestStudentFormRules::csvProblems()
{
    QFETCH(QString, file);
    QFETCH(qint64, size);
    QFETCH(QByteArray, content);
    QFETCH(QString, problemStart);
    const QString problem = studentCsvProblem(file, size, content);
    // The empty case needs an exact comparison, because every string starts with an empty one and
    // any problem would pass.
    if (problemStart.isEmpty())
        QCOMPARE(problem, QString());
    else
        QVERIFY2(problem.startsWith(problemStart), qPrintable(problem));
}

void TestStudentFormRules::uploadSummary()
{
    QJsonArray errors;
    // Seven errors, for rows 2 to 8, are more than the list shows in full, so the shortened form
    // gets tested.
    for (int i = 0; i < 7; ++i)
        errors.append(QJsonObject{{QStringLiteral("row"), i + 2},
                                  {QStringLiteral("error"), QStringLiteral("bad")}});
    const QJsonObject result{{QStringLiteral("success"), true},
                             {QStringLiteral("created"), 3},
                             {QStringLiteral("updated"), 0},
                             {QStringLiteral("errors"), errors},
                             {QStringLiteral("success_rate"), QStringLiteral("30%")},
                             {QStringLiteral("assigned_grade"), QStringLiteral("2A")}};
    // The zero count of updated students gets no line of its own, and the seven is the length of
    // the errors array.
    QCOMPARE(studentUploadSummary(result),
             QStringLiteral("Upload Successful!\n\n📚 Grade Assigned: 2A\n\n✅ Created: 3 students\n"
                            "❌ Errors: 7 rows\n📊 Success Rate: 30%\n\n"
                            "⚠️ All students assigned to grade: 2A"));
    const QStringList lines = studentUploadErrorLines(result);
    // Five errors are spelled out and one closing line counts the rest: 7 - 5 = 2, so six lines in
    // all.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.first(), QStringLiteral("• Row 2: bad"));
    QCOMPARE(lines.last(), QStringLiteral("... and 2 more errors"));
    // Defaults and the updated line.
    const QJsonObject bare{{QStringLiteral("success"), true}, {QStringLiteral("updated"), 4}};
    // Missing fields fall back to the grade Unknown, 0 created and 0%. The updated line appears
    // because its count is above zero, and without errors their line is dropped.
    QCOMPARE(
        studentUploadSummary(bare),
        QStringLiteral("Upload Successful!\n\n📚 Grade Assigned: Unknown\n\n✅ Created: 0 students\n"
                       "🔄 Updated: 4 students\n📊 Success Rate: 0%\n\n"
                       "⚠️ All students assigned to grade: Unknown"));
    // A result with no errors key gives no lines at all, not even the closing count.
    QVERIFY(studentUploadErrorLines(bare).isEmpty());
}

QTEST_GUILESS_MAIN(TestStudentFormRules)
#include "tst_student_form_rules.moc"
