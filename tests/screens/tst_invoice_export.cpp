// The invoice preview and its documents: the PDF read back with pdftotext, the CSV read back
// with the CSV reader, the bulk file page by page.
#include "areas/invoices/invoice_export.h"
#include "areas/invoices/invoice_preview_screen.h"
#include "core/csv_reader.h"
#include "core/invoice_rules.h"
#include "support/pdf_text.h"
#include "support/test_env.h"
#include "ui/theme_colors.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Money comes both as text and as numbers, the second line has no fee type name, and there is no
// subtotal key. The lines add up to the total: 450.00 + 2 × 25.50 = 501.00.
QJsonObject sampleInvoice()
{
    return QJsonObject{
        {"id", 7},
        {"invoice_number", "INV-2024/0042"},
        {"invoice_date", "2024-03-05"},
        {"due_date", "2024-04-04"},
        {"status", "pending"},
        {"student", QJsonObject{{"name", "Moyo Tendai"},
                                {"admission_number", "ADM-77"},
                                {"class_name", "Form 2B"}}},
        {"line_items", QJsonArray{QJsonObject{{"description", "Tuition, Term 1"},
                                              {"fee_type_name", "Tuition"},
                                              {"quantity", 1},
                                              {"unit_price", "450.00"},
                                              {"amount", 450}},
                                  QJsonObject{{"description", "=HYPERLINK(\"x\")"},
                                              {"quantity", 2},
                                              {"unit_price", 25.5},
                                              {"amount", 51}}}},
        {"total_amount", "501.00"},
        {"notes", "Pay at the bursar office"},
    };
}

} // namespace

// Each document is written to a real file and read back, so the checks cover what ends up on disk
// and not just the returned result.
class TestInvoiceExport : public QObject {
    Q_OBJECT
private slots:
    void pdfReadsBack();
    void csvReadsBack();
    void bulkPagesCountAndCancel();
    void previewShowsTheDerivedInvoice();
    void partlyPaidInvoiceSaysWhatIsOwed();

private:
    // Shared by the tests and removed with the object. File names follow the invoice number, so
    // two exports of one number in the same format land on the same file.
    QTemporaryDir m_dir;
};

void TestInvoiceExport::pdfReadsBack()
{
    const ExportResult r = writeInvoicePdf(sampleInvoice(), m_dir.path());
    // QFile::copy does not overwrite, so a copy left by an earlier run stays until it is removed.
    if (qEnvironmentVariableIsSet("KORVANE_GRAB"))
        QFile::copy(r.path, QStringLiteral("/tmp/inv/invoice.pdf"));
    QVERIFY2(r.ok, qPrintable(r.error));
    // The number's slash never reaches the file system.
    QCOMPARE(QFileInfo(r.path).fileName(), QStringLiteral("invoice_INV-2024_0042.pdf"));
    QCOMPARE(pdfPages(r.path), 1);
    const QString text = pdfText(r.path);
    // The figures show how values are formatted: a quantity of 2 appears as 2.0 and the JSON
    // number 25.5 as $25.50.
    for (const char *expected :
         {"INVOICE", "INV-2024/0042", "Mar 05, 2024", "Apr 04, 2024", "Moyo Tendai",
          "Admission Number: ADM-77", "Class: Form 2B", "Tuition, Term 1", "$450.00", "2.0",
          "$25.50", "$51.00", "$501.00", "NOTES:", "Pay at the bursar office",
          "Thank you for your business!"})
        QVERIFY2(text.contains(QLatin1String(expected)), expected);
    // A second export replaces the first.
    QJsonObject changed = sampleInvoice();
    // With empty notes the heading has to vanish as well. The invoice number is unchanged, so
    // reading r.path again reads the new document.
    changed[QStringLiteral("notes")] = QString();
    QVERIFY(writeInvoicePdf(changed, m_dir.path()).ok);
    QVERIFY(!pdfText(r.path).contains(QLatin1String("NOTES:")));
}

void TestInvoiceExport::csvReadsBack()
{
    const ExportResult r = writeInvoiceCsv(sampleInvoice(), m_dir.path());
    QVERIFY2(r.ok, qPrintable(r.error));
    QFile f(r.path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Checked on the raw bytes, since decoding or parsing could hide a byte order mark or a
    // closing line break.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!bytes.endsWith("\r\n"));
    const CsvParseResult parsed = parseCsv(QString::fromUtf8(bytes));
    QVERIFY2(parsed.ok, qPrintable(parsed.error));
    const auto &rows = parsed.rows;
    QCOMPARE(rows.first(), QStringList{QStringLiteral("INVOICE")});
    QVERIFY(rows.contains(
        QStringList{QStringLiteral("Invoice Date:"), QStringLiteral("Mar 05, 2024")}));
    QVERIFY(
        rows.contains(QStringList{QStringLiteral("Student Name:"), QStringLiteral("Moyo Tendai")}));
    // The comma inside the description tests the quoting: unquoted, the row would come back with
    // five cells in place of four.
    QVERIFY(rows.contains(QStringList{QStringLiteral("Tuition, Term 1"), QStringLiteral("1.0"),
                                      QStringLiteral("$450.00"), QStringLiteral("$450.00")}));
    // A formula-looking description comes back as text a spreadsheet will not run.
    bool guarded = false;
    // The empty check comes first because first() must not be called on an empty row.
    for (const QStringList &row : rows)
        guarded |= !row.isEmpty() && row.first().startsWith(QLatin1String("'=HYPERLINK"));
    QVERIFY(guarded);
    // The subtotal matches the preview and the PDF even though the record has none.
    QVERIFY(rows.contains(
        QStringList{QString(), QString(), QStringLiteral("Subtotal:"), QStringLiteral("$501.00")}));
    QVERIFY(rows.contains(
        QStringList{QString(), QString(), QStringLiteral("TOTAL:"), QStringLiteral("$501.00")}));
}

void TestInvoiceExport::bulkPagesCountAndCancel()
{
    QList<QJsonObject> invoices;
    for (int i = 1; i <= 3; ++i) {
        QJsonObject inv = sampleInvoice();
        inv[QStringLiteral("invoice_number")] = QStringLiteral("INV-%1").arg(i);
        invoices << inv;
    }
    // A fixed time makes the name predictable: 1 May 2024 at 08:09:10 becomes 20240501_080910,
    // with each part padded by zeros.
    const QString path =
        m_dir.filePath(bulkInvoiceFileName(QDateTime(QDate(2024, 5, 1), QTime(8, 9, 10))));
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("invoices_bulk_20240501_080910.pdf"));
    QList<int> seen;
    // The callback receives the number of pages done and the total, and its return value decides
    // whether to go on. Returning total == 3 makes the export fail if a wrong total is ever
    // reported.
    const ExportResult r = writeBulkInvoicePdf(invoices, path, [&](int done, int total) {
        seen << done;
        return total == 3;
    });
    QVERIFY2(r.ok, qPrintable(r.error));
    // It is asked before each page and not after the last, so three invoices give 0, 1 and 2 but
    // no 3.
    QCOMPARE(seen, (QList<int>{0, 1, 2}));
    QCOMPARE(pdfPages(path), 3);
    // Page two belongs to INV-2. The sample carries notes, yet the bulk layout prints a payment
    // line and no notes section.
    const QString page2 = pdfText(path, 2);
    QVERIFY(page2.contains(QLatin1String("INV-2")));
    QVERIFY(!page2.contains(QLatin1String("NOTES:")));
    QVERIFY(page2.contains(QLatin1String("Please make payment by the due date.")));
    QVERIFY(!page2.contains(QLatin1String("bursar's office.")));

    // Cancelled part-way: the earlier file stays as it was; nothing half-written.
    const ExportResult cancelled =
        writeBulkInvoicePdf(invoices, path, [](int done, int) { return done < 2; });
    // The callback agrees at 0 and 1 and refuses at 2. Had the unfinished export replaced the
    // file, the page count below would no longer be three.
    QVERIFY(!cancelled.ok);
    QCOMPARE(pdfPages(path), 3);
    // Nothing readable: no file.
    const QString none = m_dir.filePath(QStringLiteral("none.pdf"));
    QVERIFY(!writeBulkInvoicePdf({}, none).ok);
    QVERIFY(!QFile::exists(none));
}

void TestInvoiceExport::previewShowsTheDerivedInvoice()
{
    // Set on the class and not on a page, so the setting holds for pages created later as well.
    InvoicePreviewScreen::setConfirmationsShown(false);
    // A sparse record: the student is a bare id, and there are neither line items nor notes. The
    // preview has to make its one line and its subtotal from the description and the amount of
    // 300.
    QJsonObject invoice{{"invoice_number", "INV-9"},
                        {"student", 42},
                        {"description", "Boarding"},
                        {"amount", 300},
                        {"status", "VOID"}};
    InvoicePreviewScreen page(invoice);
    page.resize(900, 900);
    page.show();
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("studentName"))->text(),
             QStringLiteral("Student ID: 42"));
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("admissionNumber"))->text(),
             QStringLiteral("Admission Number: N/A"));
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lineDescription"))->text(),
             QStringLiteral("Boarding"));
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("subtotal"))->text(),
             QStringLiteral("$300.00"));
    // The box is present although the record has no notes.
    QVERIFY(page.findChild<QWidget *>(QStringLiteral("notesBox")));
    // A status neither paid nor overdue is badged in the caution tone, under its own name.
    const QLabel *badge = page.findChild<QLabel *>(QStringLiteral("statusBadge"));
    QCOMPARE(badge->text(), QStringLiteral("VOID"));
    QVERIFY2(badge->styleSheet().contains(QStringLiteral("background:") +
                                          QColor(tone::cautionWarm).name()),
             qPrintable(badge->styleSheet()));
    if (qEnvironmentVariableIsSet("KORVANE_GRAB")) {
        page.grab().save(QStringLiteral("/tmp/inv/preview_plain.png"));
        InvoicePreviewScreen full(sampleInvoice());
        full.resize(900, 1000);
        full.show();
        full.grab().save(QStringLiteral("/tmp/inv/preview_full.png"));
    }

    // The PDF of the same record bills the student by id, as the documents do.
    qputenv("KORVANE_DOCUMENTS_DIR", m_dir.path().toUtf8());
    const QString pdf = page.exportToPDF();
    QVERIFY(!pdf.isEmpty());
    // The same record reads N/A in the preview label checked above, while the PDF puts the
    // student's id in that place.
    QVERIFY(pdfText(pdf).contains(QLatin1String("Admission Number: 42")));
    QVERIFY(!page.exportToCSV().isEmpty());
}

void TestInvoiceExport::partlyPaidInvoiceSaysWhatIsOwed()
{
    QJsonObject invoice = sampleInvoice();
    // A number of its own keeps this PDF apart from the one written by the first test.
    invoice[QStringLiteral("invoice_number")] = QStringLiteral("INV-000444");
    // The settlement figures fit together, 410.00 - 120.00 = 290.00, but the lines still add up to
    // 501.00. Finding $410.00 in the PDF therefore shows that the record's total is printed.
    invoice[QStringLiteral("total_amount")] = QStringLiteral("410.00");
    invoice[QStringLiteral("paid_amount")] = QStringLiteral("120.00");
    invoice[QStringLiteral("balance")] = QStringLiteral("290.00");
    invoice[QStringLiteral("status")] = QStringLiteral("PARTIAL");
    const ExportResult r = writeInvoicePdf(invoice, m_dir.path());
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(pdfPages(r.path), 1);
    const QString text = pdfText(r.path);
    for (const char *expected :
         {"TOTAL:", "$410.00", "Amount paid:", "$120.00", "Balance due:", "$290.00", "PARTIAL"})
        QVERIFY2(text.contains(QLatin1String(expected)), expected);
    // The owed figures come after the total, as a parent reads the page.
    QVERIFY(text.indexOf(QLatin1String("Balance due:")) > text.indexOf(QLatin1String("TOTAL:")));

    InvoicePreviewScreen::setConfirmationsShown(false);
    InvoicePreviewScreen page(invoice);
    page.resize(900, 1100);
    page.show();
    QStringList figures;
    // A label that is missing is skipped, so the comparison fails with a short list to look at and
    // the test does not crash on a null pointer.
    for (int i = 0; i < 3; ++i)
        if (auto *l = page.findChild<QLabel *>(QStringLiteral("settlement%1").arg(i)))
            figures.append(l->accessibleName() + QLatin1Char(' ') + l->text());
    // The caption is read from the accessible name and the amount from the visible text, so this
    // also checks what a screen reader announces.
    QCOMPARE(figures, (QStringList{QStringLiteral("Amount paid: $120.00"),
                                   QStringLiteral("Balance due: $290.00"),
                                   QStringLiteral("Status: PARTIAL")}));
    if (qEnvironmentVariableIsSet("KORVANE_GRAB"))
        page.grab().save(QStringLiteral("/tmp/inv/preview_partly_paid.png"));
}

QTEST_MAIN(TestInvoiceExport)
#include "tst_invoice_export.moc"
