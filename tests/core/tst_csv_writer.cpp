/*
 * Checks how one value is written as a CSV cell and how rows of cells are joined into a document.
 * Qt Test runs cell() once per row that cell_data() adds, comparing the written text exactly,
 * while rowsJoinedByCrLf() encodes several rows at once. Two rules meet in the table: text that
 * would start a formula gets a leading apostrophe, and text holding a comma, quote, line feed or
 * carriage return is put in quotes.
 */
#include "core/csv_writer.h"

#include <QTest>

using namespace korvane;

class TestCsvWriter : public QObject {
    Q_OBJECT
private slots:
    void cell_data();
    void cell();
    void rowsJoinedByCrLf();
};

void TestCsvWriter::cell_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "TUITION"
                           << "TUITION";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("comma quoted") << "Mar 05, 2024"
                                  << "\"Mar 05, 2024\"";
    QTest::newRow("quote doubled") << "The \"A\" team"
                                   << "\"The \"\"A\"\" team\"";
    QTest::newRow("line feed quoted") << "a\nb"
                                      << "\"a\nb\"";
    QTest::newRow("carriage return quoted") << "a\rb"
                                            << "\"a\rb\"";
    QTest::newRow("money unchanged") << "$-3.00"
                                     << "$-3.00";
    // A leading sign alone does not call for the apostrophe: "-3.00" and "+263" read as whole
    // numbers, whereas "-2+3" does not and is guarded.
    QTest::newRow("negative number stays a number") << "-3.00"
                                                    << "-3.00";
    QTest::newRow("plus number stays a number") << "+263"
                                                << "+263";
    QTest::newRow("formula") << "=SUM(A1:A9)"
                             << "'=SUM(A1:A9)";
    // The guard comes first and the quoting second, so the apostrophe lands inside the outer
    // quotes.
    QTest::newRow("formula with comma quoted after guard")
        << "=HYPERLINK(\"http://x\",\"y\")"
        << "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"";
    QTest::newRow("plus formula") << "+1+cmd"
                                  << "'+1+cmd";
    QTest::newRow("minus formula") << "-2+3"
                                   << "'-2+3";
    QTest::newRow("at") << "@SUM(1)"
                        << "'@SUM(1)";
    QTest::newRow("leading tab") << "\t=1"
                                 << "'\t=1";
    // Leading blanks do not hide the equals sign, and they are kept after the apostrophe.
    QTest::newRow("formula after blanks") << "  =1"
                                          << "'  =1";
    QTest::newRow("number after a blank stays a number") << " -3.00"
                                                         << " -3.00";
    QTest::newRow("lone minus") << "-"
                                << "'-";
    QTest::newRow("equals later is fine") << "a=b"
                                          << "a=b";
}

void TestCsvWriter::cell()
{
    QFETCH(QString, value);
    QFETCH(QString, written);
    QCOMPARE(csvCell(value), written);
}

void TestCsvWriter::rowsJoinedByCrLf()
{
    // The row without cells must keep its place as a blank line, and no CRLF follows the last row.
    const QList<QStringList> rows{{"INVOICE"}, {}, {"Due Date:", "Mar 05, 2024"}, {"", "", "x"}};
    QCOMPARE(encodeCsv(rows), QStringLiteral("INVOICE\r\n\r\nDue Date:,\"Mar 05, 2024\"\r\n,,x"));
    QCOMPARE(encodeCsv({}), QString());
}

QTEST_GUILESS_MAIN(TestCsvWriter)
#include "tst_csv_writer.moc"
