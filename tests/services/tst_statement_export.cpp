/*
 * Checks that a financial statement carries the right figures into both its CSV and its PDF form.
 * The table-driven tests take a canned ledger answer through statementFromLedger and
 * statementDocument, export the document and read the bytes back, as parsed rows or as page text.
 * CSV rows are compared as a complete list, while the PDF is searched for chosen phrases. The
 * remaining tests cover the note on figures read earlier, a period without activity, and the
 * naming and replacing of files. The report kind travels through the tables as an int and also
 * picks the ledger answer, so its numeric values matter here.
 */
#include "areas/reports/financial_statements_export.h"
#include "core/csv_reader.h"
#include "support/ledger_answers.h"
#include "support/pdf_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;

namespace {

// The kind's numeric value is the index into the answers, so their order has to follow the
// ReportKind enumerators; a kind added or moved there needs the same change here. value() takes
// for granted that the answer could be turned into a statement.
StatementData data(ReportKind kind)
{
    const char *answers[] = {test::kLedgerTrialBalance, test::kLedgerFinancialPosition,
                             test::kLedgerIncomeStatement, test::kLedgerCashFlow,
                             test::kLedgerNotes};
    return statementFromLedger(kind, test::ledgerAnswer(answers[int(kind)])).value();
}

// Passes no time of reading, so the document carries no "Note:" row; csvCarriesEachStatement
// relies on that when it expects the body right after three heading rows.
StatementDocument doc(ReportKind kind)
{
    return statementDocument(data(kind));
}

// Returns the rows of an exported CSV, or an empty list when the bytes are not valid UTF-8 or do
// not parse, so callers see a broken export as missing rows. Parsing also tests the quoting: a
// date such as "Feb 28, 2026" holds a comma and comes back as one field only if it was quoted.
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
    void anEarlierReadSaysWhen();
    void notesOfAnEmptyPeriod();
    void fileNamesAndReplacement();
};

void TestStatementExport::csvCarriesEachStatement_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("dates"); // the row under the title
    QTest::addColumn<QList<QStringList>>("body");
    // Both sides balance: 1520.00 + 20000.00 + 59371.87 and 999.99 + 79891.88 both make 80891.87.
    // The empty cell on each account row keeps debit and credit in their own columns, while rows
    // of the summary panel have only two cells.
    QTest::newRow("trial balance, as at, with the receivables panel")
        << int(ReportKind::TrialBalance) << QStringList{"As at:", "Feb 28, 2026"}
        << QList<QStringList>{{"Account", "Debit", "Credit"},
                              {"Cash on hand", "$1520.00", ""},
                              {"CBZ Bank", "$20000.00", ""},
                              {"Accounts receivable (fees)", "$59371.87", ""},
                              {"Fees received in advance", "", "$999.99"},
                              {"Fee income: Tuition", "", "$79891.88"},
                              {"TOTALS", "$80891.87", "$80891.87"},
                              {"ACCOUNTS RECEIVABLE SUMMARY"},
                              {"Total Outstanding", "$59371.87"},
                              {"Students Owing", "234"},
                              {"Fees Received in Advance", "$999.99"},
                              {"Students in Credit", "36"}};
    // Assets of 80891.87 equal liabilities of 1500.00 plus equity of 79391.87. Section headings
    // are rows of a single cell.
    QTest::newRow("financial position, advances a liability")
        << int(ReportKind::FinancialPosition) << QStringList{"As at:", "Feb 28, 2026"}
        << QList<QStringList>{{"ASSETS"},
                              {"Cash on Hand", "$1520.00"},
                              {"CBZ Bank", "$20000.00"},
                              {"Accounts Receivable", "$59371.87"},
                              {"Total Assets", "$80891.87"},
                              {"LIABILITIES"},
                              {"Fees Received in Advance", "$1500.00"},
                              {"Total Liabilities", "$1500.00"},
                              {"EQUITY"},
                              {"Accumulated Surplus", "$79391.87"},
                              {"Total Equity", "$79391.87"},
                              {"Total Equity & Liabilities", "$80891.87"}};
    // 50000.00 + 120.00 + 300.00 = 50420.00 in revenue, less 20012.50 in expenses, leaves the
    // 30407.50 of the last row.
    QTest::newRow("income, for a period")
        << int(ReportKind::Income) << QStringList{"Period:", "Jan 01, 2026 - Mar 31, 2026"}
        << QList<QStringList>{{"REVENUE"},
                              {"Tuition", "$50000.00"},
                              {"SPECIAL_LEVY", "$120.00"},
                              {"Other Income", "$300.00"},
                              {"Total Revenue", "$50420.00"},
                              {"EXPENSES"},
                              {"Salaries", "$20000.00"},
                              {"Bank charges", "$12.50"},
                              {"Total Expenses", "$20012.50"},
                              {"NET SURPLUS/DEFICIT", "$30407.50"}};
    // Money in is 2040.90 and money out 20300.00, so operations give -18259.10 and 25000.00 falls
    // to 6740.90. The 15000.00 deposited only moves between cash and bank and does not enter that
    // sum. Rows inside the statement keep the minus after the dollar sign; the closing row says
    // DECREASE and shows the figure without it.
    QTest::newRow("cash flow, a decrease said in words")
        << int(ReportKind::CashFlow) << QStringList{"Period:", "Jan 01, 2026 - Mar 31, 2026"}
        << QList<QStringList>{{"OPERATING ACTIVITIES"},
                              {"TUITION", "$1500.00"},
                              {"SPECIAL_LEVY", "$240.90"},
                              {"Other income received", "$300.00"},
                              {"Salaries", "$-20287.50"},
                              {"Bank charges", "$-12.50"},
                              {"Net Operating Cash Flow", "$-18259.10"},
                              {"INVESTING ACTIVITIES"},
                              {"Net Investing Cash Flow", "$0.00"},
                              {"FINANCING ACTIVITIES"},
                              {"Net Financing Cash Flow", "$0.00"},
                              {"TRANSFERS"},
                              {"Cash deposited to the bank", "$15000.00"},
                              {"Change in cash on hand", "$-18259.10"},
                              {"Change in bank balances", "$0.00"},
                              {"Cash and bank at the start of the period", "$25000.00"},
                              {"Cash and bank at the end of the period", "$6740.90"},
                              {"NET DECREASE IN CASH", "$18259.10"}};
    // The aging bands add up to the total outstanding, 100.00 + 50.00 + 25.00 = 175.00, and the
    // five statuses to the 56 invoices, 40 + 3 + 10 + 2 + 1. Bands with nothing in them are still
    // listed at $0.00.
    QTest::newRow("notes, with the basis")
        << int(ReportKind::Notes) << QStringList{"Period:", "Jan 01, 2026 - Feb 28, 2026"}
        << QList<QStringList>{{"BASIS OF PREPARATION"},
                              {"Prepared on the accrual basis: fees are income when invoiced; "
                               "money received before it is invoiced is a liability (fees "
                               "received in advance)."},
                              {"NOTE 1: REVENUE ANALYSIS"},
                              {"Payment Method", "Transaction Count", "Amount"},
                              {"Cash", "3", "$150.00"},
                              {"Bank Transfer (CBZ Bank)", "1", "$20.00"},
                              {"NOTE 2: EXPENSE BREAKDOWN"},
                              {"Category", "Amount"},
                              {"Salaries", "$20000.00"},
                              {"NOTE 3: ACCOUNTS RECEIVABLE AGING"},
                              {"Age Category", "Amount"},
                              {"Not yet due", "$100.00"},
                              {"1-30 days past due", "$50.00"},
                              {"31-60 days past due", "$0.00"},
                              {"61-90 days past due", "$0.00"},
                              {"Over 90 days past due", "$25.00"},
                              {"Total Outstanding", "$175.00"},
                              {"NOTE 4: INVOICE STATISTICS"},
                              {"Status", "Count"},
                              {"Total Invoices", "56"},
                              {"Paid", "40"},
                              {"Partly Paid", "3"},
                              {"Pending", "10"},
                              {"Overdue", "2"},
                              {"Void", "1"}};
}

void TestStatementExport::csvCarriesEachStatement()
{
    QFETCH(int, kind);
    QFETCH(QStringList, dates);
    QFETCH(QList<QStringList>, body);
    const StatementDocument d = doc(ReportKind(kind));
    const QByteArray bytes = statementCsv(d);
    // Looked for in the raw bytes, because the parsed rows no longer show which line ending was
    // used.
    QVERIFY(bytes.contains("\r\n"));
    QList<QStringList> rows = readBack(bytes);
    // Guards the indexing below: readBack gives an empty list when the export cannot be read, and
    // rows[0] would then be out of range.
    QVERIFY(rows.size() > 3);
    // Title, dates and basis always take the first three rows; everything after them must equal
    // the expected body, so an extra or missing row fails as well.
    QCOMPARE(rows[0], (QStringList{"School Financial Report", d.title}));
    QCOMPARE(rows[1], dates);
    QCOMPARE(rows[2], (QStringList{"Basis:", "Accrual basis"}));
    // The reader skips the empty rows between sections.
    QCOMPARE(rows.mid(3), body);
}

// Phrases to find in the page text. The PDF words some figures differently from the CSV: the
// totals of the trial balance read "Debit: $80891.87", and a transaction count reads "3
// transactions" where the CSV has a bare 3.
void TestStatementExport::pdfCarriesTheSameFigures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("trial balance")
        << int(ReportKind::TrialBalance)
        << QStringList{"Trial Balance",    "As at: Feb 28, 2026", "Fees received in advance",
                       "Debit: $80891.87", "Credit: $80891.87",   "Students in Credit"};
    QTest::newRow("position") << int(ReportKind::FinancialPosition)
                              << QStringList{"As at: Feb 28, 2026", "Fees Received in Advance",
                                             "Accumulated Surplus", "$79391.87"};
    QTest::newRow("income") << int(ReportKind::Income)
                            << QStringList{"Period: Jan 01, 2026 - Mar 31, 2026", "SPECIAL_LEVY",
                                           "NET SURPLUS/DEFICIT", "$30407.50"};
    QTest::newRow("cash flow") << int(ReportKind::CashFlow)
                               << QStringList{"Period: Jan 01, 2026 - Mar 31, 2026",
                                              "NET DECREASE IN CASH", "$18259.10"};
    QTest::newRow("notes") << int(ReportKind::Notes)
                           << QStringList{"Basis: Accrual basis",
                                          "NOTE 1: REVENUE ANALYSIS",
                                          "3 transactions",
                                          "Over 90 days past due",
                                          "$25.00",
                                          "Total Invoices"};
}

void TestStatementExport::pdfCarriesTheSameFigures()
{
    QFETCH(int, kind);
    QFETCH(QStringList, expected);
    const StatementDocument d = doc(ReportKind(kind));
    const QString text = test::pdfText(statementPdf(d));
    // The whole page text goes into the failure message, so a phrase broken by a line wrap can be
    // told from one that is absent.
    for (const QString &e : expected)
        QVERIFY2(text.contains(e), qPrintable(e + QStringLiteral(" missing in:\n") + text));
    // A fall in cash has to change the wording; a negative amount after "INCREASE" would
    // contradict the closing row of the CSV. The check matters for the cash flow case and holds
    // trivially for the others.
    QVERIFY(!text.contains(QStringLiteral("NET INCREASE IN CASH $-")));
}

void TestStatementExport::anEarlierReadSaysWhen()
{
    // The second argument is the time the figures were read, which turns on the note. 08:15 on 1
    // March 2026 appears in it as "2026-03-01 08:15".
    const StatementDocument d = statementDocument(data(ReportKind::TrialBalance),
                                                  QDateTime(QDate(2026, 3, 1), QTime(8, 15)));
    const QString note =
        QStringLiteral("As read from the server at 2026-03-01 08:15; the server could not be "
                       "reached since.");
    // contains compares complete rows here, so the label and the sentence have to come back as
    // exactly two fields.
    QVERIFY(readBack(statementCsv(d)).contains(QStringList{"Note:", note}));
    // The sentence may wrap on the page, so line breaks are folded into spaces before the search.
    QVERIFY(test::pdfText(statementPdf(d)).simplified().contains(note));
}

void TestStatementExport::notesOfAnEmptyPeriod()
{
    // Empty lists and an empty status object stand next to zero amounts, so the export has to cope
    // with statuses that are not in the answer at all.
    const StatementDocument d = statementDocument(
        statementFromLedger(ReportKind::Notes,
                            test::ledgerAnswer(R"({"start": "2026-01-01", "end": "2026-01-31",
              "receipts_by_method": [], "expenses_by_category": [],
              "aging": {"not_yet_due": "0.00", "days_1_30": "0.00", "days_31_60": "0.00",
                        "days_61_90": "0.00", "over_90": "0.00", "total": "0.00"},
              "invoices_by_status": {}, "invoices_total": 0})"))
            .value());
    const QList<QStringList> rows = readBack(statementCsv(d));
    // Zero bands and a zero invoice count are still written out. The messages for empty revenue
    // and expenses are looked for in the PDF text below.
    QVERIFY(rows.contains(QStringList{"Over 90 days past due", "$0.00"}));
    QVERIFY(rows.contains(QStringList{"Total Invoices", "0"}));
    const QString text = test::pdfText(statementPdf(d));
    QVERIFY(text.contains(QStringLiteral("No revenue data available")));
    QVERIFY(text.contains(QStringLiteral("No expense data available")));
}

void TestStatementExport::fileNamesAndReplacement()
{
    // The name is the kind's prefix followed by date and time down to the second: 31 January 2025,
    // 14:25:30 becomes 20250131_142530.
    const QDateTime at(QDate(2025, 1, 31), QTime(14, 25, 30));
    QCOMPARE(statementFileName(ReportKind::TrialBalance, at, QStringLiteral("pdf")),
             QStringLiteral("trial_balance_20250131_142530.pdf"));
    // The prefix is not always the enumerator's name: FinancialPosition is saved as
    // "balance_sheet".
    QCOMPARE(statementFileName(ReportKind::FinancialPosition, at, QStringLiteral("csv")),
             QStringLiteral("balance_sheet_20250131_142530.csv"));

    QTemporaryDir dir;
    QString error;
    const QString name = statementFileName(ReportKind::Notes, at, QStringLiteral("csv"));
    const QString first = writeStatementFile(dir.path(), name, "one", &error);
    // The same folder and name as the first write, so this has to replace that file. Returning the
    // same path shows that no second, renamed copy was made, and reading back exactly "two" shows
    // that nothing was appended.
    const QString second = writeStatementFile(dir.path(), name, "two", &error);
    QCOMPARE(second, first);
    QFile f(second);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("two"));

    // A folder that does not exist is not created on the way: the returned path is empty and the
    // reason is left in error. Callers can tell failure by the empty path.
    QVERIFY(
        writeStatementFile(dir.filePath(QStringLiteral("missing")), name, "x", &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

// Laying out the PDF needs fonts, so the test runs with the GUI application object that QTEST_MAIN
// sets up.
QTEST_MAIN(TestStatementExport)
#include "tst_statement_export.moc"
