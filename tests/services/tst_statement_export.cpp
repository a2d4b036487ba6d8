/*
 * Follows one small set of school records through to exported statements and compares the results
 * with figures worked out by hand. The records are read into facts, computed into a statement of
 * one kind, laid out as a document and then written as CSV or PDF. The CSV is parsed back and
 * compared row by row, while the PDF is searched for chosen texts. The last test covers file names
 * and writing to disk.
 */
#include "core/csv_reader.h"
#include "services/financial_statements_export.h"
#include "support/pdf_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;

namespace {

// Malformed JSON yields an empty array without an error, so a typo in the records below shows up
// as missing figures.
QJsonArray list(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).array();
}

// All expected figures derive from these records. Cash is 120.50 - 5 = 115.50, since an expense
// without a payment method counts as cash. EcoCash counts with the bank: 80 + 10 - 300 = -210. The
// invoice leaves 40 - 15 = 25 receivable. Revenue is 210.50 and expenses are 305. Changing a
// record means reworking the rows of both data functions.
StatementFacts school()
{
    return readStatementFacts(
        list(R"([
          {"amount": 120.5, "payment_method": "cash", "receipt_type": "Tuition, Term 1"},
          {"amount": 80, "payment_method": "ecocash", "receipt_type": "LEVY"},
          {"amount": 10, "payment_method": "bank_transfer", "bank_name": "CBZ",
           "receipt_type": "LEVY"}
        ])"),
        list(R"([
          {"transaction_type": "EXPENSE", "amount": 300, "payment_method": "ecocash",
           "category_name": "Repairs"},
          {"transaction_type": "EXPENSE", "amount": 5, "category_name": "Stationery"}
        ])"),
        list(R"([{"status": "OVERDUE", "total_amount": 40, "paid_amount": 15, "student": 9,
                  "issue_date": "2025-01-02"}])"));
}

const QDate kStart(2025, 1, 1);
const QDate kEnd(2025, 3, 31);
// Fixed so that the age of the invoice never depends on the day the test runs.
const QDateTime kNow(kEnd, QTime(9, 0));

// Runs the whole chain up to the document for one kind of statement, over the same records and
// period each time.
StatementDocument doc(ReportKind kind)
{
    return statementDocument(computeStatement(kind, school(), kStart, kEnd, kNow), kStart, kEnd);
}

// Invalid UTF-8 and a CSV error both come back as an empty list, so callers check the size before
// they index into it.
QList<QStringList> readBack(const QByteArray &bytes)
{
    QString text;
    if (!decodeUtf8Strict(bytes, &text))
        return {};
    const CsvParseResult parsed = parseCsv(text);
    return parsed.ok ? parsed.rows : QList<QStringList>{};
}

} // namespace

class TestStatementExport : public QObject {
    Q_OBJECT
private slots:
    void csvCarriesEachStatement_data();
    void csvCarriesEachStatement();
    void pdfCarriesTheSameFigures_data();
    void pdfCarriesTheSameFigures();
    void notesOfAnEmptyPeriod();
    void fileNamesAndReplacement();
};

// The kind travels as an int and is cast back in the test. Each body leaves out the two heading
// rows, which are the same for all kinds and are checked on their own.
void TestStatementExport::csvCarriesEachStatement_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<QStringList>>("body");
    // Both sides must meet: 115.50 - 210.00 + 25.00 + 305.00 = 235.50 in debits, and 210.50 +
    // 25.00 = 235.50 in credits. The overdrawn bank stays a negative debit instead of moving to
    // the credit column.
    QTest::newRow("trial balance")
        << int(ReportKind::TrialBalance)
        << QList<QStringList>{{"Account", "Debit", "Credit"},
                              {"Cash on Hand", "$115.50", ""},
                              {"Bank Account", "$-210.00", ""},
                              {"Accounts Receivable (1 invoices, 1 students)", "$25.00", ""},
                              {"Fee Revenue", "", "$210.50"},
                              {"Fees Invoiced, Not Yet Collected", "", "$25.00"},
                              {"Operating Expenses", "$305.00", ""},
                              {"TOTALS", "$235.50", "$235.50"}};
    // Assets are 115.50 - 210.00 + 25.00 = -69.50. With no liabilities the same figure has to
    // appear as equity, and negative amounts carry the sign after the dollar.
    QTest::newRow("financial position")
        << int(ReportKind::FinancialPosition)
        << QList<QStringList>{{"ASSETS"},
                              {"Cash on Hand", "$115.50"},
                              {"Bank Balance", "$-210.00"},
                              {"Accounts Receivable", "$25.00"},
                              {"Total Assets", "$-69.50"},
                              {"LIABILITIES"},
                              {"Total Liabilities", "$0.00"},
                              {"EQUITY"},
                              {"Retained Earnings", "$-69.50"},
                              {"Total Equity", "$-69.50"},
                              {"Total Equity & Liabilities", "$-69.50"}};
    // The two LEVY receipts merge into one line, 80 + 10 = 90. The result is 210.50 - 305.00 =
    // -94.50.
    QTest::newRow("income, a comma in a line name")
        << int(ReportKind::Income)
        << QList<QStringList>{{"REVENUE"},
                              {"Tuition, Term 1", "$120.50"},
                              {"LEVY", "$90.00"},
                              {"Total Revenue", "$210.50"},
                              {"EXPENSES"},
                              {"Repairs", "$300.00"},
                              {"Stationery", "$5.00"},
                              {"Total Expenses", "$305.00"},
                              {"NET SURPLUS/DEFICIT", "$-94.50"}};
    // Only money that moved counts, so the $25.00 still owed on the invoice does not appear here.
    QTest::newRow("cash flow") << int(ReportKind::CashFlow)
                               << QList<QStringList>{{"OPERATING ACTIVITIES"},
                                                     {"Cash receipts from fees", "$210.50"},
                                                     {"Cash paid to suppliers", "$-305.00"},
                                                     {"Net Operating Cash Flow", "$-94.50"},
                                                     {"INVESTING ACTIVITIES"},
                                                     {"Net Investing Cash Flow", "$0.00"},
                                                     {"FINANCING ACTIVITIES"},
                                                     {"Net Financing Cash Flow", "$0.00"},
                                                     {"NET CHANGE IN CASH", "$-94.50"}};
    // The invoice has only an issue date, 2 January, which is 88 days before 31 March and puts its
    // $25.00 in the 61-90 band. Empty bands and statuses are still listed with zero.
    QTest::newRow("notes") << int(ReportKind::Notes)
                           << QList<QStringList>{{"NOTE 1: REVENUE ANALYSIS"},
                                                 {"Payment Method", "Transaction Count"},
                                                 {"Cash", "1"},
                                                 {"EcoCash", "1"},
                                                 {"Bank Transfer (CBZ)", "1"},
                                                 {"NOTE 2: EXPENSE BREAKDOWN"},
                                                 {"Category", "Amount"},
                                                 {"Repairs", "$300.00"},
                                                 {"Stationery", "$5.00"},
                                                 {"NOTE 3: ACCOUNTS RECEIVABLE AGING"},
                                                 {"Age Category", "Amount"},
                                                 {"Current (0-30 days)", "$0.00"},
                                                 {"31-60 days", "$0.00"},
                                                 {"61-90 days", "$25.00"},
                                                 {"90+ days", "$0.00"},
                                                 {"NOTE 4: INVOICE STATISTICS"},
                                                 {"Status", "Count"},
                                                 {"Total Invoices", "1"},
                                                 {"Paid", "0"},
                                                 {"Pending", "0"},
                                                 {"Overdue", "1"}};
}

void TestStatementExport::csvCarriesEachStatement()
{
    QFETCH(int, kind);
    QFETCH(QList<QStringList>, body);
    const StatementDocument d = doc(ReportKind(kind));
    const QByteArray bytes = statementCsv(d);
    // Looked for in the raw bytes, since parsing removes the line endings.
    QVERIFY(bytes.contains("\r\n"));
    QList<QStringList> rows = readBack(bytes);
    // Guards the indexing below: a failed read gives an empty list, and the test stops here
    // instead of reading past its end.
    QVERIFY(rows.size() > 2);
    QCOMPARE(rows[0], (QStringList{"School Financial Report", d.title}));
    QCOMPARE(rows[1], (QStringList{"Period:", "Jan 01, 2025 - Mar 31, 2025"}));
    // The reader skips the empty rows between sections.
    QCOMPARE(rows.mid(2), body);
    // The parsed rows no longer show the quotes, so the quoting of the comma is checked in the
    // bytes themselves.
    if (ReportKind(kind) == ReportKind::Income)
        QVERIFY(bytes.contains("\"Tuition, Term 1\",$120.50"));
}

// A few telling texts for each kind are enough here, as the complete rows are compared in the CSV
// test.
void TestStatementExport::pdfCarriesTheSameFigures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("expected");
    // The PDF labels its totals "Debit:" and "Credit:", where the CSV has a TOTALS row.
    QTest::newRow("trial balance") << int(ReportKind::TrialBalance)
                                   << QStringList{"Trial Balance", "Bank Account", "$-210.00",
                                                  "Debit: $235.50", "Credit: $235.50"};
    QTest::newRow("position") << int(ReportKind::FinancialPosition)
                              << QStringList{"Total Assets", "Retained Earnings", "$-69.50"};
    QTest::newRow("income") << int(ReportKind::Income)
                            << QStringList{"Tuition, Term 1", "$120.50", "NET SURPLUS/DEFICIT",
                                           "$-94.50"};
    QTest::newRow("cash flow") << int(ReportKind::CashFlow)
                               << QStringList{"Cash paid to suppliers", "$-305.00",
                                              "NET CHANGE IN CASH"};
    // The count is followed by "transactions" even when it is 1.
    QTest::newRow("notes") << int(ReportKind::Notes)
                           << QStringList{"NOTE 1: REVENUE ANALYSIS", "1 transactions",
                                          "61-90 days", "$25.00", "Total Invoices"};
}

void TestStatementExport::pdfCarriesTheSameFigures()
{
    QFETCH(int, kind);
    QFETCH(QStringList, expected);
    const StatementDocument d = doc(ReportKind(kind));
    const QString text = test::pdfText(statementPdf(d));
    QVERIFY2(text.contains(QStringLiteral("Period: Jan 01, 2025 - Mar 31, 2025")),
             qPrintable(text));
    // Looks for each text anywhere in the PDF, so it proves that a figure is present but not which
    // label it stands beside. On failure the whole text is printed with the missing item.
    for (const QString &e : expected)
        QVERIFY2(text.contains(e), qPrintable(e + QStringLiteral(" missing in:\n") + text));
}

// With no records at all, the CSV keeps its fixed rows with zeros, while the PDF puts a sentence
// in place of the revenue and expense lists.
void TestStatementExport::notesOfAnEmptyPeriod()
{
    const StatementDocument d = statementDocument(
        computeStatement(ReportKind::Notes, readStatementFacts({}, {}, {}), kStart, kEnd, kNow),
        kStart, kEnd);
    const QList<QStringList> rows = readBack(statementCsv(d));
    QVERIFY(rows.contains(QStringList{"90+ days", "$0.00"}));
    QVERIFY(rows.contains(QStringList{"Total Invoices", "0"}));
    const QString text = test::pdfText(statementPdf(d));
    QVERIFY(text.contains(QStringLiteral("No revenue data available")));
    QVERIFY(text.contains(QStringLiteral("No expense data available")));
}

void TestStatementExport::fileNamesAndReplacement()
{
    // Formatted as year, month, day, then hour, minute, second: 14:25:30 becomes 142530. The
    // 24-hour clock and zero padding make the names sort by time.
    const QDateTime at(QDate(2025, 1, 31), QTime(14, 25, 30));
    QCOMPARE(statementFileName(ReportKind::TrialBalance, at, QStringLiteral("pdf")),
             QStringLiteral("trial_balance_20250131_142530.pdf"));
    // The name in the file differs from the name of the kind: FinancialPosition is saved as
    // "balance_sheet".
    QCOMPARE(statementFileName(ReportKind::FinancialPosition, at, QStringLiteral("csv")),
             QStringLiteral("balance_sheet_20250131_142530.csv"));

    QTemporaryDir dir;
    QString error;
    const QString name = statementFileName(ReportKind::Notes, at, QStringLiteral("csv"));
    const QString first = writeStatementFile(dir.path(), name, "one", &error);
    // Same directory and name again: the file is replaced and the same path returned, with no
    // number added to the name. Reading "two" back shows that nothing of the first content is
    // left.
    const QString second = writeStatementFile(dir.path(), name, "two", &error);
    QCOMPARE(second, first);
    QFile f(second);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("two"));

    // A missing directory is not created. Failure is reported by an empty path together with a
    // text in error.
    QVERIFY(
        writeStatementFile(dir.filePath(QStringLiteral("missing")), name, "x", &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

// Supplies main. The moc output is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestStatementExport)
#include "tst_statement_export.moc"
