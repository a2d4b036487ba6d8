// A student's statement of account printed from the student report for the parents: the period
// asked for, the ledger's statement read for it, printed through the print dialog under the
// school's letterhead with the job named after the student, and the printed file read back.
// With the server unreachable nothing is printed and the page says why.
#include "screen_fixture.h"
#include "support/ledger_answers.h"
#include "support/pdf_text.h"

#include "areas/students/students_screen.h"
#include "core/school_details.h"
#include "ui/bottom_sheet.h"
#include "ui/navigator.h"
#include "ui/school_letterhead.h"
#include "ui/toast.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Members are destroyed in reverse order, so nav goes before fx, whose api the page was built on.
// The handler captures this, so a School has to stay where it was built.
struct School {
    ServiceFixture fx;
    // Read at each request, so a test can set it after the page has loaded.
    bool down = false;
    Navigator nav;
    StudentsScreen *page = nullptr;

    School()
    {
        fx.server.setHandler([this](const ScriptedRequest &r) {
            // Only the statement fails when down is set; the student list still loads, and the
            // page reaches the point of asking.
            if (down && r.path.contains(QLatin1String("statement-of-account")))
                return ScriptedResponse::json(503, QJsonObject{{"detail", "Service unavailable"}});
            if (r.path == QLatin1String("/api/students/41/statement-of-account/")) {
                // The canned answer takes over the start and end that were asked for, so the
                // printed period shows what the page really sent.
                QJsonObject answer = ledgerAnswer(kStatementOfAccount);
                answer.insert(QStringLiteral("start"),
                              r.query.queryItemValue(QStringLiteral("start")));
                answer.insert(QStringLiteral("end"), r.query.queryItemValue(QStringLiteral("end")));
                return ScriptedResponse::json(200, answer);
            }
            // The student list is therefore empty, which is why ask() hands its student to the
            // page directly.
            return ScriptedResponse::json(200, QJsonArray());
        });
        nav.resize(1000, 800);
        page = new StudentsScreen(*fx.api);
        nav.push(page);
        nav.show();
        QTRY_VERIFY(!page->isLoading());
    }

    // Opens the report sheet and asks for the statement of account of the period shown.
    void ask()
    {
        // The id goes in as a separate argument, since the object holds only a name. It is the 41
        // in the path that the handler answers.
        page->showReport(QJsonObject{{QStringLiteral("name"), QStringLiteral("Tendai Moyo")}},
                         QStringLiteral("41"));
        QTRY_VERIFY(page->reportSheet());
        page->reportSheet()
            ->findChild<QPushButton *>(QStringLiteral("statementOfAccountButton"))
            ->click();
        QDialog *range = nullptr;
        // The assignment sits inside the macro so that each try searches again and the dialog
        // found is kept for the next line.
        QTRY_VERIFY((range = page->findChild<QDialog *>(QStringLiteral("rangePicker"))));
        // Accepted without touching the dates, so the request carries the default period.
        range->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    }
};

} // namespace

class TestStatementOfAccountPrint : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void printedForTheParents();
    void unreachablePrintsNothing();
};

void TestStatementOfAccountPrint::printedForTheParents()
{
    School school;
    SchoolDetails details;
    details.name = QStringLiteral("Hillside High School");
    details.address = QStringLiteral("12 Jacaranda Avenue, Harare");
    // Stored before ask(), so the name is there when the letterhead is printed.
    QVERIFY(rememberSchool(details));
    school.ask();

    QPrintDialog *print = nullptr;
    // The dialog comes up only after the statement has arrived, so by then the last request
    // recorded is the one for the statement.
    QTRY_VERIFY((print = school.page->findChild<QPrintDialog *>(QStringLiteral("printDialog"))));
    const ScriptedRequest asked = school.fx.server.requests().last();
    QCOMPARE(asked.path, QStringLiteral("/api/students/41/statement-of-account/"));
    // The year to date unless the user chooses otherwise.
    QCOMPARE(asked.query.query(), QStringLiteral("start=2024-01-01&end=2024-05-01"));
    QCOMPARE(print->printer()->docName(), QStringLiteral("Statement of account Tendai Moyo"));
    auto *file = print->findChild<QLineEdit *>(QStringLiteral("filename"));
    QVERIFY(file);
    // Only the end is compared, because the folder in front depends on the machine. The dates lose
    // their dashes: 2024-01-01 becomes 20240101.
    QVERIFY(file->text().endsWith(
        QStringLiteral("statement_of_account_ADM-041_20240101_20240501.pdf")));

    // Printed to a file and read back.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("printed.pdf"));
    // "filename" and "printers" are widgets inside Qt's own print dialog for Unix, and the entry
    // chosen below is Qt's English text. On another platform or in another language these lookups
    // find nothing.
    auto *printers = print->findChild<QComboBox *>(QStringLiteral("printers"));
    QVERIFY(printers);
    printers->setCurrentIndex(printers->findText(QStringLiteral("Print to File (PDF)")));
    file->setText(path);
    print->accept();
    // A file can exist before anything is written to it, so its size is checked as well.
    QTRY_VERIFY(QFile::exists(path) && QFile(path).size() > 0);
    // Line breaks and runs of spaces become single spaces, so a phrase matches however the page
    // spaces it out.
    const QString text = pdfText(path).simplified();
    for (const char *expected :
         {"Hillside High School", "STATEMENT OF ACCOUNT", "Tendai Moyo",
          "Period: Jan 01, 2024 - May 01, 2024", "Opening balance on Jan 01, 2024: $20.00 owed",
          "Invoice void", "Payment void", "Closing balance on May 01, 2024: $20.00 owed"})
        QVERIFY2(text.contains(QLatin1String(expected)), expected);
}

void TestStatementOfAccountPrint::unreachablePrintsNothing()
{
    School school;
    SchoolDetails details;
    details.name = QStringLiteral("Hillside High School");
    QVERIFY(rememberSchool(details));
    school.down = true;
    school.ask();
    // The toast marks the end of the attempt. Looking for the print dialog before it would prove
    // nothing, as the answer might still be on its way.
    QTRY_VERIFY(school.nav.toast()->isVisible());
    // The words in brackets are the "detail" of the 503 answer.
    QCOMPARE(school.nav.toast()->text(),
             QStringLiteral("Could not print the statement of account: the statement of account "
                            "needs the server (Service unavailable)"));
    QVERIFY(!school.page->findChild<QPrintDialog *>(QStringLiteral("printDialog")));
}

QTEST_MAIN(TestStatementOfAccountPrint)
#include "tst_statement_of_account_print.moc"
