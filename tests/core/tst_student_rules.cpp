/*
 * Checks how students are found, ranked and displayed. A search does not return records but their
 * positions in the loaded array, so the expected results are lists of indexes. Search keys are
 * built once from the array for a given scope, then filtered by the typed text, and an earlier
 * result can be narrowed as the text grows; keys and positions must therefore come from the same
 * array. Ranking for the picker works on the array directly. The display checks cover initials, a
 * colour that depends on the student's identity, and dates.
 */
#include "core/student_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

using namespace korvane;

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The filter rows refer to these records by position, 0 to 4, so inserting or reordering one
// changes the expected lists. The shapes vary: grades as text and as a number, ids as number, as
// text and missing, and given names under either key.
const QJsonArray kStudents = QJsonDocument::fromJson(R"([
    {"id": 1, "surname": "Moyo", "name": "Tendai", "grade": "2"},
    {"id": 27, "surname": "Ncube", "name": "Sipho", "grade": 4},
    {"id": "S-3", "surname": "Dube", "first_name": "Rudo", "grade": "Form 1A"},
    {"id": 4, "surname": "Khumalo2", "name": "Ayanda", "grade": "7"},
    {"surname": "Sibanda", "name": "Nyasha", "first_name": "Nyasha Grace"}
])")
                                 .array();

} // namespace

class TestStudentRules : public QObject {
    Q_OBJECT
private slots:
    void filter_data();
    void filter();
    void narrowAgreesWithFullFilter_data();
    void narrowAgreesWithFullFilter();
    void pickerRanking_data();
    void pickerRanking();
    void initials_data();
    void initials();
    void avatarColourIsStable();
    void formatDate_data();
    void formatDate();
};

void TestStudentRules::pickerRanking_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<int>>("shown");
    // Id 89 at position 2 is an exact match and goes first. 189, 289 and ADM089 merely contain the
    // digits and follow in loaded order.
    QTest::newRow("an exact id before the ids holding it") << "89" << QList<int>{2, 0, 1, 3};
    QTest::newRow("an exact admission number first") << "adm089" << QList<int>{3};
    // "18" is part of the surname Class18 at position 4 and of the id 189 at position 0, and the
    // name match wins although it was loaded later.
    QTest::newRow("names before id fragments") << "18" << QList<int>{4, 0};
    // The grade is matched as a fragment, so "4" finds both "4" and "Form 4".
    QTest::newRow("grade between names and ids") << "4" << QList<int>{1, 2, 4};
    QTest::newRow("trimmed, any case") << " MOYO " << QList<int>{0};
    QTest::newRow("admission fragment") << "adm0" << QList<int>{3};
    QTest::newRow("nothing") << "zz" << QList<int>{};
    // An empty search ranks nothing and returns every position as loaded.
    QTest::newRow("empty keeps the loaded order") << "" << QList<int>{0, 1, 2, 3, 4};
}

void TestStudentRules::pickerRanking()
{
    QFETCH(QString, search);
    QFETCH(QList<int>, shown);
    const QJsonArray students = QJsonDocument::fromJson(R"([
        {"id": 189, "surname": "Moyo", "name": "Tendai", "grade": "2"},
        {"id": 289, "surname": "Ncube", "name": "Sipho", "grade": "4"},
        {"id": 89, "surname": "Dube", "name": "Rudo", "grade": "Form 4"},
        {"id": 7, "surname": "Zhou", "name": "Tapiwa", "admission_number": "ADM089"},
        {"id": 12, "surname": "Class18", "name": "Chipo", "grade": "Form 4"}
    ])")
                                    .array();
    QCOMPARE(rankPickerStudents(students, search), shown);
}

void TestStudentRules::filter_data()
{
    QTest::addColumn<int>("scope");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<int>>("shown");
    // The scope travels through the table as an int and is cast back to the enum where the keys
    // are built.
    const int reg = int(StudentSearchScope::Register);
    const int picker = int(StudentSearchScope::ReceiptPicker);
    QTest::newRow("empty keeps all, in order") << reg << "" << QList<int>{0, 1, 2, 3, 4};
    // Position 0 matches by its grade and position 3 by the surname Khumalo2. Id 27 at position 1
    // stays out, because the register does not search ids.
    QTest::newRow("digit 2: grade or name") << reg << "2" << QList<int>{0, 3};
    // Surname and given name are searched as one text, "Moyo Tendai", so a search may run across
    // the space. The reverse order in the next row is not part of that text.
    QTest::newRow("surname then given name") << reg << "moyo ten" << QList<int>{0};
    QTest::newRow("given then surname finds nobody") << reg << "tendai moyo" << QList<int>{};
    QTest::newRow("case-insensitive grade") << reg << "FORM 1" << QList<int>{2};
    QTest::newRow("register falls back to first_name") << reg << "dube rudo" << QList<int>{2};
    // The last record has the name "Nyasha" and the first_name "Nyasha Grace". The register takes
    // the shorter one, so "grace" is not found, while the picker takes first_name and finds it in
    // the last row.
    QTest::newRow("register reads name before first_name")
        << reg << "sibanda nyasha grace" << QList<int>{};
    QTest::newRow("register does not search ids") << reg << "s-3" << QList<int>{};
    QTest::newRow("picker searches ids") << picker << "s-3" << QList<int>{2};
    // Position 1 matches through id 27 and position 3 through grade 7. The filter keeps the loaded
    // order and does not rank.
    QTest::newRow("picker: 7 in grade or id") << picker << "7" << QList<int>{1, 3};
    QTest::newRow("picker reads first_name first")
        << picker << "sibanda nyasha grace" << QList<int>{4};
}

void TestStudentRules::filter()
{
    QFETCH(int, scope);
    QFETCH(QString, search);
    QFETCH(QList<int>, shown);
    const QList<StudentSearchKey> keys =
        buildStudentSearchKeys(kStudents, StudentSearchScope(scope));
    QCOMPARE(filterStudentKeys(keys, search), shown);
}

// Narrowing what an earlier search kept must give what a fresh search gives, whenever the new
// text contains the old one (not only when it extends it at the end).
void TestStudentRules::narrowAgreesWithFullFilter_data()
{
    QTest::addColumn<int>("scope");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("search");
    const int reg = int(StudentSearchScope::Register);
    const int picker = int(StudentSearchScope::ReceiptPicker);
    QTest::newRow("typing on") << reg << "m"
                               << "moyo";
    QTest::newRow("text added in front") << reg << "ube"
                                         << "dube";
    // The old text is contained in the new one only if case is ignored, so narrowing has to
    // compare the way the full filter does.
    QTest::newRow("case of the new text differs") << reg << "o"
                                                  << "MOYO T";
    QTest::newRow("down to nobody") << reg << "2"
                                    << "2x";
    QTest::newRow("picker keeps id matches") << picker << "s"
                                             << "s-3";
    // "7" keeps positions 1 and 3, and going on to "27" leaves only position 1, whose id is 27.
    QTest::newRow("picker: grade and id") << picker << "7"
                                          << "27";
}

void TestStudentRules::narrowAgreesWithFullFilter()
{
    QFETCH(int, scope);
    QFETCH(QString, previous);
    QFETCH(QString, search);
    const QList<StudentSearchKey> keys =
        buildStudentSearchKeys(kStudents, StudentSearchScope(scope));
    // narrowStudentKeys() is not told the previous text, only its result. The caller must make
    // sure that the new text contains the old one; otherwise students dropped earlier but matching
    // now would be lost.
    const QList<int> before = filterStudentKeys(keys, previous);
    QCOMPARE(narrowStudentKeys(keys, before, search), filterStudentKeys(keys, search));
}

void TestStudentRules::initials_data()
{
    QTest::addColumn<QJsonObject>("student");
    QTest::addColumn<QString>("initials");
    // The surname's initial comes first, and lower-case names give upper-case letters.
    QTest::newRow("both") << json(R"({"surname":"moyo","name":"tendai"})") << "MT";
    QTest::newRow("surname only") << json(R"({"surname":"Ncube"})") << "N";
    QTest::newRow("given only") << json(R"({"name":"Rudo","surname":""})") << "R";
    QTest::newRow("neither") << json(R"({"id":5})") << "?";
    QTest::newRow("first_name when name is absent")
        << json(R"({"surname":"Dube","first_name":"rudo"})") << "DR";
    // Names made of spaces count as missing, so the result is the question mark and not a blank.
    QTest::newRow("blank parts") << json(R"({"surname":"  ","name":" "})") << "?";
}

void TestStudentRules::initials()
{
    QFETCH(QJsonObject, student);
    QFETCH(QString, initials);
    QCOMPARE(studentInitials(student), initials);
}

void TestStudentRules::avatarColourIsStable()
{
    // Pinned values: a colour must not change between runs, builds or machines.
    QCOMPARE(avatarColourIndex(json(R"({"id":1})")), avatarColourIndex(json(R"({"id":"1"})")));
    const int a = avatarColourIndex(json(R"({"id":12345,"name":"X"})"));
    // When there is an id, the name has no influence, so renaming a student keeps the colour.
    // Without an id the name and surname decide, and other fields such as the grade do not count.
    QCOMPARE(a, avatarColourIndex(json(R"({"id":12345,"name":"Y"})")));
    QCOMPARE(avatarColourIndex(json(R"({"name":"Tendai","surname":"Moyo"})")),
             avatarColourIndex(json(R"({"name":"Tendai","surname":"Moyo","grade":"3"})")));
    QSet<int> used;
    // Sixty consecutive ids must stay inside the palette and between them reach every colour in
    // it.
    for (int id = 0; id < 60; ++id) {
        const int c = avatarColourIndex(QJsonObject{{"id", id}});
        QVERIFY(c >= 0 && c < kAvatarColours);
        used.insert(c);
    }
    QCOMPARE(used.size(), kAvatarColours);
    QCOMPARE(avatarColourIndex(json(R"({"id":"abc"})")), 5); // FNV-1a("abc") % 6
    // The number is hashed as the text "42". Its 32-bit FNV-1a value is 2279835011, which leaves 5
    // when divided by 6.
    QCOMPARE(avatarColourIndex(json(R"({"id":42})")), 5);
}

void TestStudentRules::formatDate_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("date") << "2012-05-03"
                          << "2012-05-03";
    // The time part is dropped and the date stays as stored.
    QTest::newRow("date and time") << "2012-05-03T00:00:00Z"
                                   << "2012-05-03";
    // Text that cannot be read as a date is shown unchanged, so nothing the record holds is
    // hidden. The same goes for 30 February below, which is not moved on to a day in March.
    QTest::newRow("not a date") << "3rd May"
                                << "3rd May";
    QTest::newRow("impossible date") << "2012-02-30"
                                     << "2012-02-30";
}

void TestStudentRules::formatDate()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QCOMPARE(formatStudentDate(stored), shown);
}

QTEST_GUILESS_MAIN(TestStudentRules)
#include "tst_student_rules.moc"
