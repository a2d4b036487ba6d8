// A student's statement of account as the parents get it, read back from the PDF: the school's
// letterhead, the student, the period, the opening balance, every line of the period with the
// balance after it and the closing balance; a long one flowing onto further pages and ending
// with the closing balance; no letterhead is never a placeholder.
#include "areas/students/statement_of_account_pdf.h"
#include "support/ledger_answers.h"
#include "support/pdf_text.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;

namespace {

// Parses the recorded answer anew on each call, so a test can change its own copy freely. The
// answer must be readable, since value() is taken without a check.
StatementOfAccount fixture()
{
    return statementOfAccountFrom(test::ledgerAnswer(test::kStatementOfAccount)).value();
}

} // namespace

class TestStatementOfAccount : public QObject {
    Q_OBJECT
private slots:
    void readsBackUnderTheLetterhead();
    void longStatementFlowsAndEndsWithTheClosingBalance();
    void noLetterheadNoPlaceholder();
};

void TestStatementOfAccount::readsBackUnderTheLetterhead()
{
    SchoolDetails school;
    school.name = QStringLiteral("Hillside High School");
    school.address = QStringLiteral("12 Jacaranda Avenue, Harare");
    const StatementOfAccount s = fixture();
    // simplified() turns each run of whitespace, line breaks included, into one space, so a phrase
    // is found even where the page breaks it between words.
    const QString text = test::pdfText(statementOfAccountPdf({s, school})).simplified();
    for (const char *expected :
         {"Hillside High School", "12 Jacaranda Avenue, Harare", "STATEMENT OF ACCOUNT",
          "Tendai Moyo", "Admission No. ADM-041", "Grade 3", "Period: Jan 01, 2026 - Mar 31, 2026",
          "Opening balance on Jan 01, 2026: $20.00 owed", "INV-000101", "Term 1 fees", "$300.00",
          "Payment (cash)", "Invoice void", "Void of INV-000101: wrong", "$-80.00", "Payment void",
          "Closing balance on Mar 31, 2026: $20.00 owed"})
        QVERIFY2(text.contains(QLatin1String(expected)),
                 qPrintable(QLatin1String(expected) + QStringLiteral(" in ") + text));
    // The lines in the order of the period.
    QVERIFY(text.indexOf(QLatin1String("Term 1 fees")) <
            text.indexOf(QLatin1String("Void of RCT-000012")));
    QCOMPARE(statementOfAccountTitle(s), QStringLiteral("Statement of account Tendai Moyo"));
    // The name is built from the admission number and both ends of the period as year, month and
    // day, so Jan 01 to Mar 31, 2026 gives 20260101_20260331.
    QCOMPARE(statementOfAccountFileName(s),
             QStringLiteral("statement_of_account_ADM-041_20260101_20260331.pdf"));
}

void TestStatementOfAccount::longStatementFlowsAndEndsWithTheClosingBalance()
{
    StatementOfAccount s = fixture();
    const RegisterEntry line = s.lines.first();
    // Only the lines are replaced. The closing balance expected on the last page is therefore the
    // fixture's own $20.00, not a sum of the ninety copies.
    s.lines.clear();
    for (int i = 0; i < 90; ++i) {
        RegisterEntry e = line;
        // The numbers run from INV-1000 to INV-1089, all of one length, so none is the beginning
        // of another and the count of each below is exact.
        e.number = QStringLiteral("INV-%1").arg(1000 + i);
        s.lines << e;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.pdf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(statementOfAccountPdf({s, {}}));
    // Closing writes out what QFile still buffers; the page count and the text are read from the
    // path afterwards.
    f.close();
    const int pages = test::pdfPages(path);
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    const QString all = test::pdfText(path);
    // Zero would mean a row lost at a page break, two a row repeated on the next page.
    for (int i = 0; i < 90; ++i)
        QCOMPARE(all.count(QStringLiteral("INV-%1").arg(1000 + i)), 1);
    const QString last = test::pdfText(path, pages);
    QVERIFY(last.contains(QStringLiteral("Closing balance on Mar 31, 2026: $20.00 owed")));
    // arg() fills both places of %1, so three pages give "Page 3 of 3".
    QVERIFY(last.contains(QStringLiteral("Page %1 of %1").arg(pages)));
    // Every page with rows carries the column heads.
    for (int p = 1; p <= pages; ++p)
        if (test::pdfText(path, p).contains(QLatin1String("INV-")))
            QVERIFY(test::pdfText(path, p).contains(QLatin1String("Balance")));
}

void TestStatementOfAccount::noLetterheadNoPlaceholder()
{
    StatementOfAccount s = fixture();
    s.lines.clear();
    // The sign becomes a word: minus 8000 cents reads "$80.00 in credit", where a positive balance
    // reads "owed".
    s.closing = Money::fromCents(-8000);
    const QString text = test::pdfText(statementOfAccountPdf({s, {}})).simplified();
    // The title must be the very first text, so nothing may be printed where the letterhead would
    // stand.
    QVERIFY(text.startsWith(QStringLiteral("STATEMENT OF ACCOUNT")));
    QVERIFY(text.contains(QStringLiteral("No invoices, payments or voids in this period.")));
    QVERIFY(text.contains(QStringLiteral("Closing balance on Mar 31, 2026: $80.00 in credit")));
    for (const char *placeholder : {"YOUR SCHOOL NAME", "School Address", "SCHOOL NAME"})
        QVERIFY(!text.contains(QLatin1String(placeholder)));
}

QTEST_MAIN(TestStatementOfAccount)
#include "tst_statement_of_account.moc"
