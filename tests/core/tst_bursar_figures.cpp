/*
 * Checks how one outstanding-balance record becomes an initial, a name, a grade and a dollar text,
 * and how a summary value is read as a whole count. JSON records feed the first check and bare
 * JSON values the second, with no state shared between rows.
 */
#include "core/bursar_figures.h"

#include <QJsonDocument>
#include <QTest>

using namespace korvane;

class TestBursarFigures : public QObject {
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
    void counts_data();
    void counts();
};

void TestBursarFigures::rows_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("amount");
    QTest::newRow("surname and first name")
        << QByteArray(
               R"({"surname":"moyo","first_name":"Tariro","grade":4,"outstanding_balance":"12.5"})")
        << "M"
        << "moyo Tariro"
        << "Grade 4"
        << "$12.50";
    // The balance key is absent, so amount supplies the 7. The initial is put in upper case while
    // the name keeps its own.
    QTest::newRow("name only, amount fallback")
        << QByteArray(R"({"name":"rudo Banda","amount":7})") << "R"
        << "rudo Banda"
        << "Grade N/A"
        << "$7.00";
    // A balance that is present but null counts as zero and does not fall back to amount, 5. The
    // initial still comes from the surname.
    QTest::newRow("surname without first name shows name")
        << QByteArray(
               R"({"surname":"Dube","name":"Farai Dube","outstanding_balance":null,"amount":5})")
        << "D"
        << "Farai Dube"
        << "Grade N/A"
        << "$0.00";
    QTest::newRow("nothing") << QByteArray("{}") << "?"
                             << "Unknown Student"
                             << "Grade N/A"
                             << "$0.00";
}

void TestBursarFigures::rows()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, initial);
    QFETCH(QString, name);
    QFETCH(QString, grade);
    QFETCH(QString, amount);
    const QJsonObject o = QJsonDocument::fromJson(record).object();
    QCOMPARE(outstandingInitial(o), initial);
    QCOMPARE(outstandingName(o), name);
    QCOMPARE(outstandingGrade(o), grade);
    QCOMPARE(outstandingAmount(o).display(), amount);
}

void TestBursarFigures::counts_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("known");
    QTest::addColumn<qint64>("count");
    // Absent and null are a known zero, unlike a value that cannot be read.
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << true << qint64(0);
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << true << qint64(0);
    QTest::newRow("whole") << QJsonValue(12) << true << qint64(12);
    QTest::newRow("text") << QJsonValue(QStringLiteral("3")) << true << qint64(3);
    // 2.5 is refused, not rounded. The zero in this row is only a filler, as counts() does not
    // compare it.
    QTest::newRow("fraction") << QJsonValue(2.5) << false << qint64(0);
    QTest::newRow("word") << QJsonValue(QStringLiteral("many")) << false << qint64(0);
    QTest::newRow("list") << QJsonValue(QJsonArray{1}) << false << qint64(0);
}

void TestBursarFigures::counts()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, known);
    QFETCH(qint64, count);
    const std::optional<qint64> c = summaryCount(value);
    QCOMPARE(c.has_value(), known);
    // An empty optional must not be dereferenced, so the count is compared only where one is
    // expected.
    if (known)
        QCOMPARE(*c, count);
}

QTEST_GUILESS_MAIN(TestBursarFigures)
#include "tst_bursar_figures.moc"
