/*
 * Tests how one receipt is turned into what the clerk sees, saves and prints. The table tests call
 * the extraction functions directly with the different shapes a receipt's JSON can take. The
 * others build a ReceiptDetailScreen on a Navigator, save a PDF and read its text back, or drive
 * the print and preview dialogs. Those dialogs open asynchronously, so they are looked up by
 * object name until they appear, and the page must stop being busy before it is asked to print
 * again.
 */
#include "screen_fixture.h"
#include "support/pdf_text.h"

#include "areas/receipts/receipt_detail_screen.h"
#include "areas/receipts/receipt_pdf.h"
#include "platform/documents.h"
#include "ui/navigator.h"
#include "ui/school_letterhead.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

using Breakdown = QList<FeeBreakdownEntry>;

} // namespace

// Lets the list travel through QVariant, which addColumn and QFETCH rely on. The macro specializes
// a Qt template and so has to stand outside any namespace.
Q_DECLARE_METATYPE(Breakdown)

class TestReceiptDetailScreen : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and also before each row of a data-driven one.
    void init() { Navigator::setAnimationsEnabled(false); }

    // Each row fills a single source of the breakdown, so the rows show how each source is read
    // and not which one wins when a receipt has several.
    void feeBreakdown_data()
    {
        QTest::addColumn<QJsonObject>("receipt");
        QTest::addColumn<Breakdown>("expected");
        // One amount is a number and the other a text, and both come out with two decimals: 100
        // becomes 100.00 and "20.5" becomes 20.50.
        QTest::newRow("breakdown lines")
            << QJsonObject{{QStringLiteral("fee_breakdown"),
                            QJsonArray{
                                QJsonObject{{QStringLiteral("type"), QStringLiteral("TUITION")},
                                            {QStringLiteral("amount"), 100}},
                                QJsonObject{{QStringLiteral("type"), QStringLiteral("GPF")},
                                            {QStringLiteral("amount"), QStringLiteral("20.5")}}}}}
            << Breakdown{{QStringLiteral("TUITION"), QStringLiteral("100.00")},
                         {QStringLiteral("GPF"), QStringLiteral("20.50")}};
        // The notes carry the split as text: a fixed prefix, then "name: $amount" pairs parted by
        // semicolons. The entry screen writes the same form into the receipts it sends.
        QTest::newRow("notes")
            << QJsonObject{{QStringLiteral("notes"),
                            QStringLiteral("Fee Breakdown: TUITION: $100.00; LEVY: $50.00")}}
            << Breakdown{{QStringLiteral("TUITION"), QStringLiteral("100.00")},
                         {QStringLiteral("LEVY"), QStringLiteral("50.00")}};
        // Two names without amounts cannot be priced one by one, so each line points to the total
        // instead.
        QTest::newRow("names only")
            << QJsonObject{{QStringLiteral("fee_type_name"), QStringLiteral("TUITION, LEVY")}}
            << Breakdown{{QStringLiteral("TUITION"), QStringLiteral("See total")},
                         {QStringLiteral("LEVY"), QStringLiteral("See total")}};
        // Levy lines use levy_name where breakdown lines use type.
        QTest::newRow("levies") << QJsonObject{{QStringLiteral("levies"),
                                                QJsonArray{
                                                    QJsonObject{{QStringLiteral("levy_name"),
                                                                 QStringLiteral("Sports")},
                                                                {QStringLiteral("amount"), 5}}}}}
                                << Breakdown{{QStringLiteral("Sports"), QStringLiteral("5.00")}};
        // A single fee name gives no breakdown at all, unlike the two names above, as there is
        // nothing to split.
        QTest::newRow("nothing") << QJsonObject{{QStringLiteral("fee_type_name"),
                                                 QStringLiteral("GPF")}}
                                 << Breakdown{};
    }
    void feeBreakdown()
    {
        QFETCH(QJsonObject, receipt);
        QFETCH(Breakdown, expected);
        QCOMPARE(extractFeeBreakdown(receipt), expected);
    }

    // Each row compares four texts in a fixed order, so a value that lands in the wrong field
    // fails as surely as a wrong value.
    void studentInfo_data()
    {
        QTest::addColumn<QJsonObject>("receipt");
        QTest::addColumn<QStringList>("expected"); // surname, first name, grade, id
        // The spaces around the surname are trimmed, the grade is taken from class_year and the
        // numeric id becomes text.
        QTest::newRow("nested, first_name")
            << QJsonObject{{QStringLiteral("student"),
                            QJsonObject{{QStringLiteral("id"), 4},
                                        {QStringLiteral("surname"), QStringLiteral(" Moyo ")},
                                        {QStringLiteral("first_name"), QStringLiteral("Tariro")},
                                        {QStringLiteral("class_year"), QStringLiteral("5")}}}}
            << QStringList{QStringLiteral("Moyo"), QStringLiteral("Tariro"), QStringLiteral("5"),
                           QStringLiteral("4")};
        // Without first_name the nested name stands in for it, a numeric grade becomes text, and a
        // missing id stays empty.
        QTest::newRow("nested, name only")
            << QJsonObject{{QStringLiteral("student"),
                            QJsonObject{{QStringLiteral("surname"), QStringLiteral("Dube")},
                                        {QStringLiteral("name"), QStringLiteral("Rudo")},
                                        {QStringLiteral("grade"), 3}}}}
            << QStringList{QStringLiteral("Dube"), QStringLiteral("Rudo"), QStringLiteral("3"),
                           QString()};
        // Here student is a bare id, so there is no object to read. The full student_name goes
        // into the first name unsplit, the surname stays empty, and the grade and id come from the
        // receipt's own class and student_id.
        QTest::newRow("id only, flat grade")
            << QJsonObject{{QStringLiteral("student"), 12},
                           {QStringLiteral("student_name"), QStringLiteral("Ncube Sipho")},
                           {QStringLiteral("class"), QStringLiteral("7B")},
                           {QStringLiteral("student_id"), 12}}
            << QStringList{QString(), QStringLiteral("Ncube Sipho"), QStringLiteral("7B"),
                           QStringLiteral("12")};
        // Only the grade has a placeholder; the other fields stay empty.
        QTest::newRow("nothing") << QJsonObject{}
                                 << QStringList{QString(), QString(), QStringLiteral("Not Set"),
                                                QString()};
    }
    void studentInfo()
    {
        QFETCH(QJsonObject, receipt);
        QFETCH(QStringList, expected);
        const ReceiptStudentInfo s = extractStudentInfo(receipt);
        // The extra parentheses are needed: the preprocessor would otherwise split the braced list
        // at its commas into several macro arguments.
        QCOMPARE((QStringList{s.surname, s.firstName, s.grade, s.studentId}), expected);
    }

    void datesAndFileNames()
    {
        // An empty date becomes N/A, while a text that cannot be parsed is returned unchanged and
        // not dropped.
        QCOMPARE(formatReceiptDate(QString()), QStringLiteral("N/A"));
        QCOMPARE(formatReceiptDate(QStringLiteral("soon")), QStringLiteral("soon"));
        // The expected text is built from the same instant in local time, so the test holds in any
        // time zone. The English locale fixes the month name and AM or PM.
        const QDateTime utc(QDate(2024, 3, 5), QTime(14, 30), Qt::UTC);
        QCOMPARE(formatReceiptDate(QStringLiteral("2024-03-05T14:30:00Z")),
                 QLocale(QLocale::English)
                     .toString(utc.toLocalTime(), QStringLiteral("dd MMM yyyy, hh:mm AP")));
        // No date_paid: created_at, then N/A, never today.
        QCOMPARE(receiptDocument({}).paymentDate, QStringLiteral("N/A"));
        // A slash would act as a directory separator in a path, so R-7/2 becomes R-7_2. The number
        // passed second is not used when the receipt can name itself.
        QCOMPARE(
            receiptPdfFileName({{QStringLiteral("receipt_number"), QStringLiteral("R-7/2")}}, 5),
            QStringLiteral("receipt_R-7_2.pdf"));
        // PENDING is no real number and could be shared by many receipts, so the id names the
        // file.
        QCOMPARE(receiptPdfFileName({{QStringLiteral("receipt_number"), QStringLiteral("PENDING")},
                                     {QStringLiteral("id"), QStringLiteral("pending_3")}},
                                    5),
                 QStringLiteral("receipt_pending_3.pdf"));
        // With neither a number nor an id, the number passed in becomes the name.
        QCOMPARE(receiptPdfFileName({}, 1718000000000),
                 QStringLiteral("receipt_1718000000000.pdf"));
    }

    // The printed receipt read back: values escaped and shown, optional rows left out, the
    // total at the foot, a void receipt marked as such.
    void printedReceiptReadsBack()
    {
        TestEnv env;
        // The angle brackets and the ampersand are there on purpose: unescaped in rich text, the
        // <b> would be taken as a tag and vanish from the page. The two fees in the notes add up
        // to the amount, 100 + 50 = 150.
        const QJsonObject r{{QStringLiteral("receipt_number"), QStringLiteral("R-1042")},
                            {QStringLiteral("amount"), 150},
                            {QStringLiteral("status"), QStringLiteral("VOID")},
                            {QStringLiteral("payment_method"), QStringLiteral("ecocash")},
                            {QStringLiteral("bank_reference"), QStringLiteral("TX<99>&1")},
                            {QStringLiteral("date_paid"), QStringLiteral("2024-03-05T14:30:00Z")},
                            {QStringLiteral("student"),
                             QJsonObject{{QStringLiteral("surname"), QStringLiteral("O'Brien <b>")},
                                         {QStringLiteral("first_name"), QStringLiteral("Ann")},
                                         {QStringLiteral("grade"), QStringLiteral("4")}}},
                            {QStringLiteral("notes"),
                             QStringLiteral("Fee Breakdown: TUITION: $100.00; LEVY: $50.00")}};
        Navigator nav;
        // The fixed clock gives the "Generated on 01 May 2024, 09:00 AM" line expected below.
        auto *page = new ReceiptDetailScreen(
            r, Clock([] { return QDateTime(QDate(2024, 5, 1), QTime(9, 0)); }));
        nav.push(page);
        nav.resize(800, 1000);
        nav.show();
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("receiptAmount"))->text(),
                 QStringLiteral("$150.00"));
        // Only its presence is checked, since this receipt is void.
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("receiptState")));

        const QString path = page->savePdf();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("receipt_R-1042.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // pdftotext breaks lines where the layout does; compare the words in their order.
        const QString text = pdfText(f.readAll()).simplified();
        // Each text is searched for separately, and a missing one is named in the failure message.
        // The payment method was given as ecocash and has to be printed in capitals.
        for (const char *expected :
             {"OFFICIAL RECEIPT", "R-1042", "O'Brien <b> Ann", "ECOCASH", "TX<99>&1",
              "Reference Number", "TUITION", "$100.00", "$50.00", "TOTAL AMOUNT PAID", "$150.00",
              "VOID", "This is an official computer-generated receipt.",
              "Generated on 01 May 2024, 09:00 AM", "2024"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
        // The receipt has no academic year, so that row is left out, whereas the address label is
        // printed although the receipt holds no address.
        QVERIFY(!text.contains(QStringLiteral("Academic Year")));
        QVERIFY(text.contains(QStringLiteral("Address")));
        QCOMPARE(nav.toast()->text(), QStringLiteral("PDF saved to ") + path);
    }

    // Printing when the school's details were never set says so first; once they are known the
    // print dialog comes at once, the job named after the receipt and a print to file proposing
    // the receipt's own file in the documents folder.
    void printSaysWhenTheSchoolIsUnnamed()
    {
        TestEnv env;
        const QJsonObject r{{QStringLiteral("receipt_number"), QStringLiteral("RCT-000318")},
                            {QStringLiteral("amount"), 30}};
        Navigator nav;
        auto *page = new ReceiptDetailScreen(r);
        nav.push(page);
        nav.show();
        // Looks the dialog up afresh on each call and gives null when there is none, so the same
        // call can wait for a dialog or prove its absence.
        const auto dialog = [page](const char *name) {
            return page->findChild<QDialog *>(QLatin1String(name));
        };

        // First round: Cancel ends the job without a print dialog.
        page->printPdf();
        QTRY_VERIFY(dialog("letterheadMissing"));
        QVERIFY(!dialog("printDialog"));
        // No route to the settings from here (no signed-in bursar): not offered.
        QVERIFY(!dialog("letterheadMissing")
                     ->findChild<QPushButton *>(QStringLiteral("dialogButton:School Settings")));
        dialog("letterheadMissing")
            ->findChild<QPushButton *>(QStringLiteral("dialogButton:Cancel"))
            ->click();
        // The page stays busy until the dialogs are done with, so the next printPdf waits for
        // this.
        QTRY_VERIFY(!page->isBusy());
        QVERIFY(!dialog("printDialog"));

        // Second round: the school is still unnamed, so the question comes again, and Print Anyway
        // leads on to the print dialog.
        page->printPdf();
        QTRY_VERIFY(dialog("letterheadMissing"));
        dialog("letterheadMissing")
            ->findChild<QPushButton *>(QStringLiteral("dialogButton:Print Anyway"))
            ->click();
        QTRY_VERIFY(dialog("printDialog"));
        dialog("printDialog")->reject();
        QTRY_VERIFY(!page->isBusy());

        // Third round: with a school name stored, the question is skipped.
        QVERIFY(rememberSchool(SchoolDetails{QStringLiteral("Hillside High School")}));
        page->printPdf();
        QTRY_VERIFY(dialog("printDialog"));
        QVERIFY(!dialog("letterheadMissing"));
        auto *print = qobject_cast<QPrintDialog *>(dialog("printDialog"));
        QCOMPARE(print->printer()->docName(), QStringLiteral("Receipt RCT-000318"));
        // The file name field belongs to the print dialog itself and is found by object name, so
        // this needs the dialog that Qt builds from widgets.
        QCOMPARE(print->findChild<QLineEdit *>(QStringLiteral("filename"))->text(),
                 QDir(documentsDir()).filePath(QStringLiteral("receipt_RCT-000318.pdf")));
        print->reject();
    }

    // The preview shows the very pages the printer would get, and names the job as printing does.
    void previewShowsThePrintedPages()
    {
        TestEnv env;
        QVERIFY(rememberSchool(SchoolDetails{QStringLiteral("Hillside High School")}));
        Navigator nav;
        // Amount and number are enough for a receipt that fits on one page.
        auto *page = new ReceiptDetailScreen(
            QJsonObject{{QStringLiteral("receipt_number"), QStringLiteral("RCT-000319")},
                        {QStringLiteral("amount"), 45}});
        nav.push(page);
        nav.show();
        page->findChild<QPushButton *>(QStringLiteral("previewButton"))->click();
        QPrintPreviewDialog *preview = nullptr;
        // The assignment sits inside the condition, so each retry searches again and preview holds
        // the dialog once the wait ends.
        QTRY_VERIFY((preview = page->findChild<QPrintPreviewDialog *>(
                         QStringLiteral("printPreview"))) != nullptr);
        auto *pages = preview->findChild<QPrintPreviewWidget *>();
        QVERIFY(pages);
        // Pages are counted only after the preview has been painted, hence the wait.
        QTRY_COMPARE(pages->pageCount(), 1);
        QCOMPARE(preview->printer()->docName(), QStringLiteral("Receipt RCT-000319"));
        preview->reject();
    }
};

// Supplies the QApplication needed by the widgets and dialogs above.
QTEST_MAIN(TestReceiptDetailScreen)
#include "tst_receipt_detail_screen.moc"
