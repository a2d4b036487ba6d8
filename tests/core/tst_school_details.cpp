// The school's details as its documents name it.
#include "core/school_details.h"

#include <QJsonDocument>
#include <QTest>

using namespace korvane;

class TestSchoolDetails : public QObject {
    Q_OBJECT
private slots:
    void fromSettings_data();
    void fromSettings();
};

void TestSchoolDetails::fromSettings_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("oneLine");
    // The name is trimmed, the address becomes one line per line break, and its trailing break
    // adds no empty line. oneLine() puts the name in front of the contact lines and joins them
    // with commas.
    QTest::newRow("everything") << QByteArray(R"({"name":" Hillside High ",
        "address":"12 Jacaranda Road\nHarare\n","phone":"+263 24 270 0000",
        "email":"office@hillside.example"})")
                                << true
                                << QStringList{"12 Jacaranda Road", "Harare",
                                               "Phone: +263 24 270 0000",
                                               "Email: office@hillside.example"}
                                << "Hillside High, 12 Jacaranda Road, Harare, Phone: +263 24 270 "
                                   "0000, Email: office@hillside.example";
    // A phone number of spaces only counts as missing, so no bare "Phone:" line appears.
    QTest::newRow("name only") << QByteArray(R"({"name":"Hillside High","phone":"  "})") << true
                               << QStringList{} << "Hillside High";
    // Nothing was ever set: no letterhead at all, never a placeholder.
    QTest::newRow("empty record") << QByteArray("{}") << false << QStringList{} << "";
    // Only the name decides whether the details are set. The address is still kept and listed, and
    // the single line starts with it, without a leading comma for the blank name.
    QTest::newRow("blank name, an address") << QByteArray(R"({"name":" ","address":"Harare"})")
                                            << false << QStringList{"Harare"} << "Harare";
    // A number, a null and an array are each treated as missing and not converted, so the name 42
    // does not become "42".
    QTest::newRow("values that are not texts")
        << QByteArray(R"({"name":42,"address":null,"email":["a@b"]})") << false << QStringList{}
        << "";
}

void TestSchoolDetails::fromSettings()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, set);
    QFETCH(QStringList, lines);
    QFETCH(QString, oneLine);
    // Text that is not a JSON object would arrive here as an empty object and behave like the
    // empty record.
    const SchoolDetails school = schoolDetailsFromJson(QJsonDocument::fromJson(settings).object());
    QCOMPARE(school.isSet(), set);
    QCOMPARE(school.contactLines(), lines);
    QCOMPARE(school.oneLine(), oneLine);
    // What is kept on this machine reads back as the same details.
    QCOMPARE(schoolDetailsFromJson(school.toJson()), school);
}

QTEST_GUILESS_MAIN(TestSchoolDetails)
#include "tst_school_details.moc"
