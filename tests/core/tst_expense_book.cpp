/*
 * Checks how expense records, kept as loose JSON objects, become a list, totals and a CSV export.
 * Records are first stripped of duplicates, then invoice postings are hidden and the rest
 * searched, sorted or filtered by date and category. The export is checked both as raw rows and
 * after being written and read back. The last test decides whether an earlier read of a date range
 * already covers the range now asked for.
 */
#include "core/csv_reader.h"
#include "core/csv_writer.h"
#include "core/expense_book.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace korvane;

namespace {

// Text that does not parse to an object yields an empty object and no error, so a typo in a test
// record shows up as missing fields.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Going through QVariant gives "1" for the number 1 as well as for the string "1";
// QJsonValue::toString would give an empty string for the number.
QStringList ids(const QList<QJsonObject> &records)
{
    QStringList out;
    for (const QJsonObject &r : records)
        out << r.value("id").toVariant().toString();
    return out;
}

} // namespace

class TestExpenseBook : public QObject {
    Q_OBJECT
private slots:
    void duplicatesAndRecordsWithoutIdDropped();
    void invoicePostings_data();
    void invoicePostings();
    void searchAndNewestFirst();
    void localFilterByRangeAndCategory();
    void payeeReferenceAndCleanDescription();
    void totalsByCategory();
    void csvExportKeepsFormulasAsText();
    void emptyExport();
    void rangeReadCoverage_data();
    void rangeReadCoverage();
};

void TestExpenseBook::duplicatesAndRecordsWithoutIdDropped()
{
    const QJsonArray answer =
        QJsonDocument::fromJson(
            R"([{"id":1,"amount":1},{"amount":2},{"id":"1","amount":3},{"id":2,"amount":4},5])")
            .array();
    // The string "1" counts as the same id as the number 1 and the first record wins. The object
    // without an id and the bare 5 are dropped.
    QCOMPARE(ids(uniqueExpensesById(answer)), (QStringList{"1", "2"}));
}

void TestExpenseBook::invoicePostings_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("plain expense") << R"({"description":"Chalk"})" << false;
    QTest::newRow("type INVOICE") << R"({"transaction_type":"invoice"})" << true;
    QTest::newRow("source invoice") << R"({"source":"invoice"})" << true;
    QTest::newRow("is_invoice") << R"({"is_invoice":true})" << true;
    // The word is found in the description whatever its case.
    QTest::newRow("description names an invoice")
        << R"({"description":"Posted INVOICE 12"})" << true;
    // Entries this program wrote keep their payee's invoice number in the description.
    QTest::newRow("own entry naming an invoice")
        << R"({"entry_number":"EXP-20240305-1","description":"Chalk | Ref: Invoice 77"})" << false;
    // An entry number excuses only the wording of the description; a source of "invoice" still
    // hides the record.
    QTest::newRow("own entry still hidden by source")
        << R"({"entry_number":"EXP-20240305-1","source":"invoice"})" << true;
}

void TestExpenseBook::invoicePostings()
{
    QFETCH(QString, record);
    QFETCH(bool, hidden);
    QCOMPARE(isInvoicePosting(json(record.toUtf8().constData())), hidden);
}

void TestExpenseBook::searchAndNewestFirst()
{
    const QDateTime now(QDate(2024, 3, 10), QTime(12, 0));
    const QList<QJsonObject> all{
        json(R"({"id":1,"date":"2024-03-01","description":"Chalk","vendor":"ABC"})"),
        json(R"({"id":2,"date":"2024-03-05","description":"Fuel","reference":"abc-9"})"),
        json(R"({"id":3,"date":"not a date","description":"Bread"})"),
        json(R"({"id":4,"date":"2024-03-05","description":"Water"})"),
        json(R"({"id":5,"date":"2024-03-09","description":"invoice 4"})")};
    // Record 5 is hidden as an invoice posting. Record 3 has no readable date and comes first,
    // ahead of the 5 March records. Records 2 and 4 share a date and keep the order they came in.
    QCOMPARE(ids(shownExpenses(all, QString(), now)), (QStringList{"3", "2", "4", "1"}));
    // The search ignores case and looks beyond the description: record 1 matches by vendor and
    // record 2 by reference.
    QCOMPARE(ids(shownExpenses(all, QStringLiteral("AbC"), now)), (QStringList{"2", "1"}));
}

void TestExpenseBook::localFilterByRangeAndCategory()
{
    const QJsonArray categories =
        QJsonDocument::fromJson(R"([{"id":1,"name":"Salaries"},{"id":4,"name":"Maintenance"}])")
            .array();
    const QList<QJsonObject> kept{
        json(R"({"id":"expense_1","date":"2024-03-01","category":"4"})"),
        json(R"({"id":"expense_2","date":"2024-02-01","category":"4"})"),
        json(R"({"id":"expense_3","date":"2024-03-02","category":"maintenance"})"),
        json(R"({"id":"expense_4","date":"2024-03-03","category":"SFF"})"),
        json(R"({"id":"expense_5","category":"4"})")};
    const QDate from(2024, 3, 1), to(2024, 3, 31);
    // Both ends of the range count, so 1 March stays in. Record 2 falls outside, and record 5 is
    // kept although it has no date to judge.
    QCOMPARE(ids(filterExpensesLocally(kept, from, to, QString(), categories)),
             (QStringList{"expense_1", "expense_3", "expense_4", "expense_5"}));
    // The id 4 is looked up in the category list, so a record that holds the name "maintenance"
    // matches as well as those that hold "4", regardless of case.
    QCOMPARE(ids(filterExpensesLocally(kept, from, to, QStringLiteral("4"), categories)),
             (QStringList{"expense_1", "expense_3", "expense_5"}));
    QCOMPARE(ids(filterExpensesLocally(kept, from, to, QStringLiteral("1"), categories)),
             QStringList{});
}

void TestExpenseBook::payeeReferenceAndCleanDescription()
{
    const QJsonObject r =
        json(R"({"description":"Chalk boxes | Payee: ABC Suppliers | Ref: INV-2026-001"})");
    QCOMPARE(expenseCleanDescription(r), QStringLiteral("Chalk boxes"));
    QCOMPARE(expensePayee(r), QStringLiteral("ABC Suppliers"));
    QCOMPARE(expenseReference(r), QStringLiteral("INV-2026-001"));
    // A vendor or reference field of the record's own wins over what the description says, so the
    // payee is V and not X.
    const QJsonObject own =
        json(R"({"description":"Chalk | Payee: X","vendor":"V","reference":"R"})");
    QCOMPARE(expensePayee(own), QStringLiteral("V"));
    QCOMPARE(expenseReference(own), QStringLiteral("R"));
    QCOMPARE(expenseCleanDescription(json("{}")), QStringLiteral("No description"));
    QCOMPARE(formatExpenseDate(QString()), QStringLiteral("N/A"));
    QCOMPARE(formatExpenseDate(QStringLiteral("2024-03-05")), QStringLiteral("Mar 05, 2024"));
    // A date that cannot be read is shown as it was stored instead of being lost.
    QCOMPARE(formatExpenseDate(QStringLiteral("someday")), QStringLiteral("someday"));
}

void TestExpenseBook::totalsByCategory()
{
    const ExpenseTotals t =
        expenseTotals({json(R"({"amount":"10.10","category_name":"Fuel","category":"5"})"),
                       json(R"({"amount":0.2,"category":"SFF"})"),
                       json(R"({"amount":5,"category_name":"Fuel"})"), json(R"({"amount":1})"),
                       // ZiG paid out counts at its dollars, never as dollars.
                       json(R"({"amount":"271.20","currency":"ZWG","base_amount":"10.00",
                                "category_name":"Fuel"})")});
    // Fuel is 10.10 + 5.00 + 10.00 = 25.10, SFF adds 0.20 and the record without a category adds
    // 1.00, which makes 26.30. Amounts may be strings or numbers.
    QCOMPARE(t.grandTotal.toPlainText(), QStringLiteral("26.30"));
    QCOMPARE(t.byCategory.size(), 3);
    // The record with category "5" is grouped under its category_name, together with the Fuel
    // records that have no category number.
    QCOMPARE(t.byCategory[0].first, QStringLiteral("Fuel"));
    QCOMPARE(t.byCategory[0].second.toPlainText(), QStringLiteral("25.10"));
    QCOMPARE(t.byCategory[2].first, QStringLiteral("Uncategorized"));
    QCOMPARE(
        expenseAmountText(json(R"({"amount":"271.20","currency":"ZWG","base_amount":"10.00"})")),
        QStringLiteral("ZiG 271.20 (US$10.00)"));
    QCOMPARE(expenseAmountText(json(R"({"amount":"5.00"})")), Money::fromCents(500).display());
}

void TestExpenseBook::csvExportKeepsFormulasAsText()
{
    // The text cells start with =, @, + and -, which a spreadsheet would take for a formula, and
    // the comma in the payee makes the cell need quoting.
    const QList<QJsonObject> shown{json(
        R"({"date":"2024-03-05","description":"=HYPERLINK(\"x\") | Payee: A, B","category_name":"@Fuel",
            "vendor":"+V","reference":"-R","amount":12.5})")};
    const QString csv = encodeCsv(expenseBookCsvRows(shown, QDate(2024, 3, 1), QDate(2024, 3, 31),
                                                     QDateTime(QDate(2024, 3, 10), QTime(9, 5))));
    QVERIFY(csv.contains(QStringLiteral("\r\n")));
    // The reader skips the blank rows.
    const QList<QStringList> rows = parseCsv(csv).rows;
    QCOMPARE(rows[0], QStringList{"MASTER EXPENSE BOOK"});
    QCOMPARE(rows[1], QStringList{"Period: Mar 01, 2024 - Mar 31, 2024"});
    QCOMPARE(rows[2], QStringList{"Generated: Mar 10, 2024 09:05"});
    QCOMPARE(rows[3].size(), 6);
    // Row 3 holds the six column headings, so the first expense is row 4.
    const QStringList row = rows[4];
    QCOMPARE(row[0], QStringLiteral("Mar 05, 2024"));
    // The leading apostrophe makes a spreadsheet treat the cell as text; the original words follow
    // it unchanged.
    QVERIFY2(row[1].startsWith(u'\''), qPrintable(row[1]));
    QVERIFY(row[1].endsWith(QStringLiteral("| Payee: A, B")));
    QVERIFY(row[2].startsWith(u'\''));
    QVERIFY(row[3].startsWith(u'\''));
    QVERIFY(row[4].startsWith(u'\''));
    QCOMPARE(row[5], QStringLiteral("$12.50"));
    QCOMPARE(rows.back(), (QStringList{"Total Transactions", "1"}));
}

void TestExpenseBook::emptyExport()
{
    // The current time is harmless here because the row that shows it is not compared.
    const QList<QStringList> rows =
        expenseBookCsvRows({}, QDate(2024, 3, 1), QDate(2024, 3, 31), QDateTime::currentDateTime());
    // These rows have not been through the CSV reader, so blank ones are counted, unlike in the
    // test above.
    QCOMPARE(rows.size(), 10);
    QCOMPARE(rows[6], QStringList{"SUMMARY BY CATEGORY"});
    QCOMPARE(rows[8], (QStringList{"GRAND TOTAL", "$0.00"}));
    QCOMPARE(rows[9], (QStringList{"Total Transactions", "0"}));
    QCOMPARE(expenseBookCsvFileName(QDate(2024, 3, 5)),
             QStringLiteral("master_expense_book_20240305.csv"));
}

void TestExpenseBook::rangeReadCoverage_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<int>("readAt"); // the hour of the read that covers it; -1 none
    const QDate apr1(2024, 4, 1), apr30(2024, 4, 30);
    QTest::newRow("the range read") << apr1 << apr30 << 10;
    // Both the read at 10 and the one at 11 contain 10 to 12 April; the later time is the answer.
    QTest::newRow("inside it, the latest read") << QDate(2024, 4, 10) << QDate(2024, 4, 12) << 11;
    // Together the reads hold it, but no one of them does: not taken as covered.
    QTest::newRow("one day past it") << apr1 << QDate(2024, 5, 1) << -1;
    QTest::newRow("never read") << QDate(2024, 3, 1) << QDate(2024, 3, 31) << -1;
    // An invalid start date means no lower limit, and a read that begins on a given day cannot
    // cover that.
    QTest::newRow("open start asked, only bounded reads") << QDate() << apr30 << -1;
    // The read from 15 April has no end date, so it covers any later end, even one in 2030.
    QTest::newRow("inside an open-ended read") << QDate(2024, 4, 20) << QDate(2030, 5, 10) << 9;
}

void TestExpenseBook::rangeReadCoverage()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(int, readAt);
    const auto at = [](int hour) { return QDateTime(QDate(2024, 5, 2), QTime(hour, 0)); };
    const QList<ExpenseRangeRead> reads{
        {QDate(2024, 4, 1), QDate(2024, 4, 30), at(10)},
        {QDate(2024, 4, 10), QDate(2024, 4, 15), at(11)},
        {QDate(2024, 4, 15), QDate(), at(9)}, // from the 15th on, open-ended
    };
    const std::optional<QDateTime> read = expenseRangeReadAt(reads, from, to);
    // No covering read becomes -1, an hour that cannot occur.
    QCOMPARE(read ? read->time().hour() : -1, readAt);
}

QTEST_GUILESS_MAIN(TestExpenseBook)
#include "tst_expense_book.moc"
