// Receipts and invoices printed through QPrinter at the resolutions printers use, read back
// from the PDF the printer wrote: every amount, line, total and footer must be there, at the
// size the layout gives it, whatever the resolution.
#include "areas/invoices/invoice_export.h"
#include "areas/receipts/receipt_pdf.h"
#include "core/invoice_rules.h"
#include "support/pdf_text.h"

#include <QJsonArray>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// The height in points of the first word `word` as pdftotext places it; -1 when absent.
qreal wordHeight(const QString &path, const QString &word)
{
    // With -bbox pdftotext writes one word element per word with its corner coordinates in points,
    // and the last "-" sends that to standard output instead of a file.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    // The word is escaped because "$" and "." in an amount such as "$120.50" mean something else
    // in a pattern. It must fill the whole element, so "TOTAL:" is not found inside "Subtotal:".
    const QRegularExpression re(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">%1</word>")
            .arg(QRegularExpression::escape(word)));
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(p.readAllStandardOutput()));
    // Captures 4 and 2 are yMax and yMin: a word from 100.0 to 127.5 is 27.5 points high. If
    // pdftotext does not start, the output is empty and the result is -1, which fails the lower
    // bound the callers check.
    return m.hasMatch() ? m.captured(4).toDouble() - m.captured(2).toDouble() : -1;
}

// Call this before any painting starts: QPrinter does not take a new resolution or page size while
// a painter is active on it.
void setUpPrinter(QPrinter &printer, const QString &path, int dpi)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setResolution(dpi);
    printer.setPageSize(QPageSize(QPageSize::A4));
}

// The two fees add up to the amount, 100.00 + 20.50 = 120.50. Looking for "$20.50" with its dollar
// sign cannot match inside "$120.50", so each figure is checked on its own.
QJsonObject receiptRecord()
{
    return QJsonObject{
        {"receipt_number", "R-000123"},
        {"amount", "120.50"},
        {"date_paid", "2024-03-05T14:30:00Z"},
        {"payment_method", "cash"},
        {"student", QJsonObject{{"surname", "Moyo"}, {"first_name", "Tendai"}, {"grade", "4"}}},
        {"fee_breakdown", QJsonArray{QJsonObject{{"type", "TUITION"}, {"amount", "100.00"}},
                                     QJsonObject{{"type", "LEVY"}, {"amount", "20.50"}}}},
    };
}

QJsonObject longInvoice(int lines)
{
    QJsonArray items;
    for (int i = 1; i <= lines; ++i)
        items.append(QJsonObject{
            {"description", QStringLiteral("Line item %1").arg(i, 2, 10, QLatin1Char('0'))},
            {"quantity", 1},
            {"unit_price", QStringLiteral("%1.25").arg(i)},
            {"amount", QStringLiteral("%1.25").arg(i)}});
    // 1.25 + 2.25 + ... : the sum of 1..n plus n quarters.
    const qint64 cents = qint64(lines) * (lines + 1) / 2 * 100 + lines * 25;
    // For 40 lines the total is 820 * 100 + 40 * 25 = 83000 cents, or $830.00; for 3 lines it is
    // 600 + 75 = 675 cents, or $6.75. The tests spell out both figures, so a change to the line
    // prices has to change them as well.
    return QJsonObject{
        {"invoice_number", "INV-000777"},
        {"reference", "TYPED-42"},
        {"invoice_date", "2024-03-05"},
        {"due_date", "2024-04-04"},
        {"status", "PENDING"},
        {"student", QJsonObject{{"name", "Moyo Tendai"},
                                {"admission_number", "ADM-77"},
                                {"class_name", "Grade 4"}}},
        {"line_items", items},
        {"total_amount", Money::fromCents(cents).toJson()},
        {"notes", "Pay at the bursar's office before the due date."},
    };
}

// A fixed local time, so the footer's "Generated on 05 Mar 2024, 03:00 PM" can be compared word
// for word.
const QDateTime kGenerated(QDate(2024, 3, 5), QTime(15, 0));

} // namespace

// The tests share one folder, so each printed file needs a name of its own; the table-driven ones
// put the resolution into it.
class TestPrintPages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // To look at the printed pages afterwards.
        if (qEnvironmentVariableIsSet("KORVANE_KEEP_PRINTS")) {
            // Without this the folder goes away together with the test object, before anyone could
            // open the pages.
            m_dir.setAutoRemove(false);
            qInfo("prints kept in %s", qPrintable(m_dir.path()));
        }
    }
    void receiptPrintsItsTotal_data();
    void receiptPrintsItsTotal();
    void invoiceFlowsOntoPages_data();
    void invoiceFlowsOntoPages();
    void shortInvoiceStaysOnePage();
    void severalReceiptsInOneJob();
    void longBreakdownKeepsTheTotal();
    void voidedReceiptPrintsVoidAcross();

private:
    QTemporaryDir m_dir;
};

// At 72 dpi a device unit is one point, so a layout that mixes up the two still looks right there.
// At 1200 dpi a point is 1200 / 72, about 16.7 units, and the mistake shows.
void TestPrintPages::receiptPrintsItsTotal_data()
{
    QTest::addColumn<int>("dpi");
    QTest::newRow("72 dpi") << 72;
    QTest::newRow("300 dpi") << 300;
    QTest::newRow("1200 dpi") << 1200;
}

void TestPrintPages::receiptPrintsItsTotal()
{
    QFETCH(int, dpi);
    const QString path = m_dir.filePath(QStringLiteral("receipt_%1.pdf").arg(dpi));
    {
        // The inner block ends the printer's life before the PDF is read, so the file is finished
        // and closed by then.
        QPrinter printer(QPrinter::HighResolution);
        setUpPrinter(printer, path, dpi);
        QVERIFY(paintReceipt(printer, receiptDocument(receiptRecord()), kGenerated));
    }
    QCOMPARE(pdfPages(path), 1);
    const QString text = pdfText(path);
    // Ties the amount to its label, with whatever gap the layout leaves between them; finding
    // "$120.50" alone would not show that it is the total.
    QVERIFY2(QRegularExpression(QStringLiteral("TOTAL AMOUNT PAID\\s+\\$120\\.50"))
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    for (const char *expected :
         {"OFFICIAL RECEIPT", "R-000123", "STUDENT INFORMATION", "Moyo Tendai", "PAYMENT DETAILS",
          "CASH", "FEE BREAKDOWN", "TUITION", "$100.00", "$20.50",
          "This is an official computer-generated receipt.", "Generated on 05 Mar 2024, 03:00 PM"})
        QVERIFY2(text.contains(QLatin1String(expected)), expected);
    // Type keeps its size in points: the 24-point amount is not blown up by the resolution.
    const qreal h = wordHeight(path, QStringLiteral("$120.50"));
    // The measured box is that of the line of type and not exactly 24 points, hence a range. A
    // missing word gives -1 and fails here too.
    QVERIFY2(h > 18 && h < 34, qPrintable(QString::number(h)));
}

void TestPrintPages::invoiceFlowsOntoPages_data()
{
    QTest::addColumn<int>("dpi");
    QTest::newRow("300 dpi") << 300;
    QTest::newRow("1200 dpi") << 1200;
}

void TestPrintPages::invoiceFlowsOntoPages()
{
    QFETCH(int, dpi);
    const QString path = m_dir.filePath(QStringLiteral("invoice_%1.pdf").arg(dpi));
    const InvoiceDocument doc = invoiceDocument(longInvoice(40), InvoiceView::Export);
    // Declared outside the block so that the count survives the printer and can be compared with
    // the pages of the finished file.
    int printed = 0;
    {
        QPrinter printer(QPrinter::HighResolution);
        setUpPrinter(printer, path, dpi);
        printed = printInvoiceDocument(printer, doc);
    }
    const int pages = pdfPages(path);
    // Only a lower bound, because the exact number of pages depends on the metrics of the font in
    // use.
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    QCOMPARE(printed, pages);
    const QString all = pdfText(path);
    // A count of exactly one shows that no line is lost or printed twice where a page breaks. The
    // price gets a plain search because quantity 1 makes unit price and amount the same figure.
    for (int i = 1; i <= 40; ++i) {
        const QString line = QStringLiteral("Line item %1").arg(i, 2, 10, QLatin1Char('0'));
        QCOMPARE(all.count(line), 1);
        QVERIFY2(all.contains(QStringLiteral("$%1.25").arg(i)), qPrintable(line));
    }
    QVERIFY2(QRegularExpression(QStringLiteral("TOTAL:\\s+\\$830\\.00")).match(all).hasMatch(),
             qPrintable(all));
    for (const char *expected : {"Subtotal:", "NOTES:", "Pay at the bursar's office",
                                 "Thank you for your business!", "Ref: TYPED-42"})
        QVERIFY2(all.contains(QLatin1String(expected)), expected);
    for (int page = 1; page <= pages; ++page) {
        const QString text = pdfText(path, page);
        // Each page carries the header, the invoice's number and where it stands.
        QVERIFY2(text.contains(QLatin1String("INVOICE")), qPrintable(text));
        QVERIFY(text.contains(QLatin1String("INV-000777")));
        QVERIFY2(text.contains(QStringLiteral("Page %1 of %2").arg(page).arg(pages)),
                 qPrintable(text));
    }
    // The total belongs after the last line item, so it has to be on the final page, however many
    // pages there are.
    QVERIFY(pdfText(path, pages).contains(QLatin1String("TOTAL:")));
    const qreal h = wordHeight(path, QStringLiteral("TOTAL:"));
    QVERIFY2(h > 14 && h < 26, qPrintable(QString::number(h)));
}

// The other side of the page flow: with three lines everything down to the closing words fits on
// one page, and then no "Page 1 of" is printed.
void TestPrintPages::shortInvoiceStaysOnePage()
{
    const QString path = m_dir.filePath(QStringLiteral("short.pdf"));
    {
        QPrinter printer(QPrinter::HighResolution);
        setUpPrinter(printer, path, 1200);
        QCOMPARE(
            printInvoiceDocument(printer, invoiceDocument(longInvoice(3), InvoiceView::Export)), 1);
    }
    const QString text = pdfText(path);
    QCOMPARE(pdfPages(path), 1);
    QVERIFY(text.contains(QLatin1String("$6.75")));
    QVERIFY(text.contains(QLatin1String("Thank you for your business!")));
    QVERIFY(!text.contains(QLatin1String("Page 1 of")));
}

void TestPrintPages::severalReceiptsInOneJob()
{
    // A combined save printed from its summary: both receipts in the one file, neither
    // replacing the other.
    const QString path = m_dir.filePath(QStringLiteral("two.pdf"));
    // Only the number and the amount change; the breakdown still adds up to 120.50. Finding $75.00
    // beside the label shows that the total comes from the amount and is not summed from the fees.
    QJsonObject second = receiptRecord();
    second[QStringLiteral("receipt_number")] = QStringLiteral("R-000124");
    second[QStringLiteral("amount")] = QStringLiteral("75.00");
    {
        QPrinter printer(QPrinter::HighResolution);
        setUpPrinter(printer, path, 600);
        QVERIFY(paintReceipts(printer, {receiptDocument(receiptRecord()), receiptDocument(second)},
                              kGenerated));
    }
    QCOMPARE(pdfPages(path), 2);
    QVERIFY(pdfText(path, 1).contains(QLatin1String("$120.50")));
    QVERIFY(pdfText(path, 2).contains(QLatin1String("R-000124")));
    QVERIFY(QRegularExpression(QStringLiteral("TOTAL AMOUNT PAID\\s+\\$75\\.00"))
                .match(pdfText(path, 2))
                .hasMatch());
}

void TestPrintPages::longBreakdownKeepsTheTotal()
{
    QJsonObject r = receiptRecord();
    QJsonArray lines;
    for (int i = 1; i <= 45; ++i)
        lines.append(QJsonObject{{"type", QStringLiteral("FEE %1").arg(i)}, {"amount", "1.00"}});
    // Enough fee lines to run past one page. The amount stays at 120.50, so only the place of the
    // total is checked below, not its sum.
    r[QStringLiteral("fee_breakdown")] = lines;
    // receiptPdf returns the bytes without a QPrinter. They are written to a file here because the
    // page-by-page checks below read from a path.
    const QByteArray pdf = receiptPdf(receiptDocument(r), kGenerated);
    QVERIFY(!pdf.isEmpty());
    const QString path = m_dir.filePath(QStringLiteral("long_receipt.pdf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(pdf);
    // Closing flushes what is still buffered, so the readers below see the complete PDF.
    f.close();
    const int pages = pdfPages(path);
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    const QString text = pdfText(path);
    // The gap and amount after the number keep "FEE 1" from being satisfied by "FEE 10".
    for (int i = 1; i <= 45; ++i)
        QVERIFY2(
            QRegularExpression(QStringLiteral("FEE %1\\s+\\$1\\.00").arg(i)).match(text).hasMatch(),
            qPrintable(QString::number(i)));
    QVERIFY(pdfText(path, pages).contains(QLatin1String("TOTAL AMOUNT PAID")));
    // arg replaces both %1 markers with the same value, so on two pages this looks for "Page 2 of
    // 2".
    QVERIFY(pdfText(path, pages).contains(QStringLiteral("Page %1 of %1").arg(pages)));
}

// A voided receipt carries "VOID" across the page (a line of its own, apart from the header's
// "VOID — NOT VALID FOR PAYMENT"), with who voided it, when and why; a live one carries no such
// mark.
void TestPrintPages::voidedReceiptPrintsVoidAcross()
{
    QJsonObject voided = receiptRecord();
    voided.insert("status", "void");
    voided.insert("void_reason", "Wrong student");
    voided.insert("voided_by_name", "Demo Bursar");
    voided.insert("voided_on", "2024-03-06");
    const QString live = m_dir.filePath(QStringLiteral("receipt_live.pdf"));
    const QString path = m_dir.filePath(QStringLiteral("receipt_void.pdf"));
    // The printer lives inside the loop body, so each file is finished before the next one starts
    // and before either is read.
    for (const auto &[file, record] : {std::pair{live, receiptRecord()}, std::pair{path, voided}}) {
        QPrinter printer(QPrinter::HighResolution);
        setUpPrinter(printer, file, 300);
        QVERIFY(paintReceipt(printer, receiptDocument(record), kGenerated));
    }
    QVERIFY(!pdfRawLines(live).contains(QStringLiteral("VOID")));
    QVERIFY(pdfRawLines(path).contains(QStringLiteral("VOID")));
    // Folds line breaks and column gaps into single spaces, so the sentence is found even where
    // the page wraps it.
    const QString text = pdfText(path).simplified();
    QVERIFY2(text.contains(QLatin1String("Voided by Demo Bursar on 06 Mar 2024: Wrong student")),
             qPrintable(text));
    // Voiding adds its marks but takes nothing away: the amount paid stays readable, and all of it
    // still fits on one page.
    QVERIFY(text.contains(QLatin1String("TOTAL AMOUNT PAID $120.50")));
    QCOMPARE(pdfPages(path), 1);
}

// Drawing text needs fonts and with them a GUI application object, which QTEST_MAIN creates and
// QTEST_GUILESS_MAIN would not.
QTEST_MAIN(TestPrintPages)
#include "tst_print_pages.moc"
