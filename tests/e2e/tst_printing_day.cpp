// Printing at the counter against the real server: a payment taken on the receipt page and
// printed from its summary, a 40-line invoice printed from its preview, both through QPrinter
// at a printer's resolution and read back from the file the printer wrote. And the number
// typed on the single-invoice form, kept as the invoice's reference on the list and the PDF.

#include "../screens/screen_fixture.h"
#include "../server/server_process.h"
#include "support/pdf_text.h"

#include "areas/invoices/add_invoice_screen.h"
#include "areas/invoices/basic_invoices_screen.h"
#include "areas/invoices/invoice_export.h"
#include "areas/invoices/invoice_preview_screen.h"
#include "areas/receipts/add_receipt_screen.h"
#include "counter_desk.h"
#include "pay_at_counter.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/navigator.h"
#include "ui/plain_lists.h"
#include "ui/school_letterhead.h"

#include "ui/alert_dialog.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A printer as the print dialog hands it over with "print to file" chosen.
void toFile(QPrinter &printer, const QString &path, int dpi)
{
    // These settings have to be in place before a painter begins on the printer. The resolution
    // replaces the one that the constructor's HighResolution mode chose, so the row's dpi is what
    // the page is laid out at.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setResolution(dpi);
}

// The id as text, whichever form the server gives it in: 7, "7" and {"id": 7} all come out as "7",
// the object by one more call on its id. A missing value reads as the number 0 and gives "0", not
// an empty string.
QString idText(const QJsonValue &v)
{
    return v.isObject()   ? idText(v.toObject().value(QLatin1String("id")))
           : v.isString() ? v.toString()
                          : QString::number(v.toInteger());
}

QString lineName(int i)
{
    return QStringLiteral("Printed line %1").arg(i, 2, 10, QLatin1Char('0'));
}

} // namespace

class TestPrintingDay : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and again for each data row.
    void init() { Navigator::setAnimationsEnabled(false); }
    void receiptAndLongInvoicePrint_data();
    void receiptAndLongInvoicePrint();
    void typedInvoiceNumberKept();

private:
    // Shared by the tests and their data rows, and removed with its contents when the test object
    // goes. The printed files carry the dpi in their names so that one row doesn't overwrite
    // another's.
    QTemporaryDir m_out;
};

// Both rows run the same checks: page count, text and totals are expected to hold whatever the
// resolution.
void TestPrintingDay::receiptAndLongInvoicePrint_data()
{
    QTest::addColumn<int>("dpi");
    QTest::newRow("300 dpi") << 300;
    QTest::newRow("1200 dpi") << 1200;
}

// A student with a 40-line invoice pays 150 at the counter; the clerk prints the receipt from
// the summary, the bursar prints the invoice from its preview.
void TestPrintingDay::receiptAndLongInvoicePrint()
{
    QFETCH(int, dpi);
    ServerProcess server;
    QVERIFY2(server.start(), server.output().constData());
    ApiClient bursar(server.baseUrl());
    bursar.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    // Also the text typed into the student picker further down, so it has to single out this
    // student.
    const QString surname = QStringLiteral("Printday");
    const ApiReply made =
        bursar.post(QStringLiteral("/api/students/"),
                    QJsonObject{{QStringLiteral("surname"), surname},
                                {QStringLiteral("name"), QStringLiteral("Rudo")},
                                {QStringLiteral("grade"), QStringLiteral("Form 2")}});
    QVERIFY2(made.status == 201 || made.status == 200, made.body.constData());
    const QString studentId = idText(made.object().value(QLatin1String("id")));
    QJsonArray lines;
    for (int i = 1; i <= 40; ++i)
        lines.append(QJsonObject{{QStringLiteral("description"), lineName(i)},
                                 {QStringLiteral("quantity"), 1},
                                 {QStringLiteral("unit_price"), QStringLiteral("%1.50").arg(i)}});
    const ApiReply invoiced = bursar.post(
        QStringLiteral("/api/invoices/generate/"),
        QJsonObject{
            {QStringLiteral("generation_mode"), QStringLiteral("INDIVIDUAL")},
            {QStringLiteral("student_id"), studentId.toLongLong()},
            {QStringLiteral("due_date"), QDate::currentDate().addDays(60).toString(Qt::ISODate)},
            {QStringLiteral("notes"), QStringLiteral("Bring this invoice when paying.")},
            {QStringLiteral("line_items"), lines}});
    QVERIFY2(invoiced.status == 200 || invoiced.status == 201, invoiced.body.constData());
    // The generate call answers with a list of invoices even for one student; the first is the one
    // made here.
    const QString invoiceId = idText(invoiced.object()
                                         .value(QLatin1String("invoices"))
                                         .toArray()
                                         .first()
                                         .toObject()
                                         .value(QLatin1String("id")));

    // The clerk takes 150 towards tuition and prints from the summary.
    CounterDesk desk(server.baseUrl());
    auto &fx = desk.fx;
    auto &nav = desk.nav;
    QVERIFY(desk.signIn(QStringLiteral("clerk")));
    // What the background sync does on each round: the school's details come with it.
    QCoro::waitFor(refreshSchool(*fx.api));
    // The details must have arrived by now: the server is stopped before the invoice is printed,
    // and they could not be fetched then.
    QCOMPARE(lastKnownSchool().name, QStringLiteral("Korvane Demo High School"));
    auto *page = new AddReceiptScreen(*fx.api, desk.client, &desk.sync);
    nav.push(page);
    // The students load in the background, and the picker can offer a row only once they are
    // there.
    QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
    page->openStudentPicker();
    page->picker()->searchField()->setText(surname);
    auto *list = page->picker()->list();
    // Row 0 is the new student only because the search has narrowed the list. Setting the current
    // row merely moves the highlight, so the activation is emitted by hand, and the id is then
    // compared to prove the right student was picked.
    list->setCurrentRow(0);
    emit list->itemActivated(list->currentItem());
    QCOMPARE(idText(page->form().student->value(QLatin1String("id"))), studentId);
    page->findChild<QCheckBox *>(QStringLiteral("fee_TUITION"))->setChecked(true);
    page->findChild<QLineEdit *>(QStringLiteral("amount_TUITION"))->setText(QStringLiteral("150"));
    page->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    // Saving can stop at the overpayment question, and the summary does not open until that is
    // answered, so this comes between the click and the wait.
    takeOverpaymentIfAsked(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->summaryDialog(), 15000);

    // Read from the server and not from the page, so that the printed number is checked against
    // the stored record. The student is new, so the one receipt found under this id is the payment
    // just taken.
    QString receiptNumber;
    for (const QJsonValue &v : bursar.get(QStringLiteral("/api/receipts/")).array())
        if (idText(v.toObject().value(QLatin1String("student"))) == studentId)
            receiptNumber = v.toObject().value(QLatin1String("receipt_number")).toString();
    QVERIFY(!receiptNumber.isEmpty());

    const QString receiptPath = m_out.filePath(QStringLiteral("receipt_%1.pdf").arg(dpi));
    {
        // The printer lives only in this block: it is gone before the file is read back.
        QPrinter printer(QPrinter::HighResolution);
        toFile(printer, receiptPath, dpi);
        QVERIFY(page->summaryDialog()->printTo(printer));
    }
    const QString receipt = pdfText(receiptPath);
    QCOMPARE(pdfPages(receiptPath), 1);
    // The text read from a PDF may have any run of spaces between label and amount, hence the
    // pattern. The dollar sign and the point are escaped to match as themselves.
    QVERIFY2(QRegularExpression(QStringLiteral("TOTAL AMOUNT PAID\\s+\\$150\\.00"))
                 .match(receipt)
                 .hasMatch(),
             qPrintable(receipt));
    QVERIFY2(receipt.contains(receiptNumber), qPrintable(receipt));
    QVERIFY(receipt.contains(QLatin1String("Printday Rudo")));
    QVERIFY(receipt.contains(QLatin1String("This is an official computer-generated receipt.")));
    // Checked one at a time so that a failure names the missing detail.
    for (const char *school : {"Korvane Demo High School", "12 Jacaranda Road, Harare",
                               "Phone: +263 24 270 0000", "Email: office@demo.school"})
        QVERIFY2(receipt.contains(QLatin1String(school)), school);
    page->summaryDialog()->findChild<QPushButton *>(QStringLiteral("summaryDone"))->click();

    // The bursar opens the invoice as the register does and prints it.
    const ApiReply full = bursar.get(QStringLiteral("/api/invoices/%1/").arg(invoiceId));
    // The preview is built from this reply alone, so the fetch has to succeed before the server is
    // stopped.
    QCOMPARE(full.status, 200);
    // The server goes away: the invoice printed now still names the school.
    server.stop();
    auto *preview = new InvoicePreviewScreen(full.object());
    nav.push(preview);
    const QString invoicePath = m_out.filePath(QStringLiteral("invoice_%1.pdf").arg(dpi));
    int printed = 0;
    {
        QPrinter printer(QPrinter::HighResolution);
        toFile(printer, invoicePath, dpi);
        // For an invoice the result is a number of pages, compared below with the pages in the
        // file.
        printed = preview->printTo(printer);
    }
    const int pages = pdfPages(invoicePath);
    // With a single page the checks on page breaks and repeated headings below would prove
    // nothing.
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    QCOMPARE(printed, pages);
    const QString invoice = pdfText(invoicePath);
    for (int i = 1; i <= 40; ++i) {
        // Exactly once: 0 means a line was lost at a page break, 2 that it was printed on both
        // sides of it.
        QCOMPARE(invoice.count(lineName(i)), 1);
        // The dollar sign belongs to the search: "1.50" alone would also be found in "$21.50".
        QVERIFY2(invoice.contains(QStringLiteral("$%1.50").arg(i)), qPrintable(lineName(i)));
    }
    // 1.50 + 2.50 + ... + 40.50 = 840.00
    QVERIFY2(QRegularExpression(QStringLiteral("TOTAL:\\s+\\$840\\.00")).match(invoice).hasMatch(),
             qPrintable(invoice));
    QVERIFY(invoice.contains(QLatin1String("Bring this invoice when paying.")));
    QVERIFY(invoice.contains(QLatin1String("Thank you for your business!")));
    // Pages count from 1 here. Each must carry the school's name and its own number, such as "Page
    // 2 of 3", which also shows that the total was known when the first page was printed.
    for (int p = 1; p <= pages; ++p) {
        const QString text = pdfText(invoicePath, p);
        QVERIFY2(text.contains(QLatin1String("Korvane Demo High School")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Page %1 of %2").arg(p).arg(pages)),
                 qPrintable(text));
    }
}

// The bursar types an invoice number on the single-invoice form: the server numbers the
// invoice itself and keeps the typed one as its reference, shown on the list and the PDF.
void TestPrintingDay::typedInvoiceNumberKept()
{
    ServerProcess server;
    QVERIFY2(server.start(), server.output().constData());
    ApiClient bursar(server.baseUrl());
    bursar.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    const QJsonArray students = bursar.get(QStringLiteral("/students/")).array();
    QVERIFY(!students.isEmpty());
    const QString studentId = idText(students.first().toObject().value(QLatin1String("id")));

    ServiceFixture fx({}, server.baseUrl());
    Navigator nav;
    nav.push(new Page(QStringLiteral("root")));
    nav.resize(900, 1000);
    nav.show();
    QVERIFY(QCoro::waitFor(
                fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()))
                .ok());
    // Opened before the invoice exists, so the new row can appear only through the reload in the
    // form's callback.
    auto *listPage = new BasicInvoicesScreen(*fx.api);
    nav.push(listPage);
    bool saved = false;
    // Runs once the form has saved: the flag ends the wait below, and the reload brings the list
    // up to date.
    auto *form = new AddInvoiceScreen(*fx.api, [&saved, listPage] {
        saved = true;
        listPage->loadInvoices();
    });
    nav.push(form);
    form->findChild<QLineEdit *>(QStringLiteral("invoiceNumberField"))
        ->setText(QStringLiteral("HAND-0042"));
    form->findChild<QLineEdit *>(QStringLiteral("amountField"))->setText(QStringLiteral("75.00"));
    form->findChild<QLineEdit *>(QStringLiteral("studentField"))->setText(studentId);
    form->findChild<QLineEdit *>(QStringLiteral("issuedDateField"))
        ->setText(QDate::currentDate().toString(Qt::ISODate));
    form->findChild<QLineEdit *>(QStringLiteral("dueDateField"))
        ->setText(QDate::currentDate().addDays(30).toString(Qt::ISODate));
    form->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(saved, 15000);

    // On the list's row.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The whole block runs again at each try, since the reload may not have finished. The
            // model hands out its rows in portions and rowCount counts only those fetched so far,
            // so the rest are fetched before the search.
            PlainInvoiceModel *rows = listPage->model();
            while (rows->canFetchMore({}))
                rows->fetchMore({});
            for (int i = 0; i < rows->rowCount(); ++i)
                if (rows->index(i)
                        .data(PlainInvoiceModel::TitleRole)
                        .toString()
                        .contains(QLatin1String("Ref: HAND-0042")))
                    return true;
            return false;
        }(),
        15000);

    // On the PDF.
    QJsonObject record;
    // The typed number is looked for in the reference field, because the invoice's own number is
    // the server's. This record only supplies the id; the PDF is written from the full invoice
    // fetched by it.
    for (const QJsonValue &v : bursar.get(QStringLiteral("/invoices/")).array())
        if (v.toObject().value(QLatin1String("reference")).toString() == QLatin1String("HAND-0042"))
            record = v.toObject();
    QVERIFY(!record.isEmpty());
    const ExportResult pdf = writeInvoicePdf(
        bursar
            .get(QStringLiteral("/api/invoices/%1/").arg(idText(record.value(QLatin1String("id")))))
            .object(),
        m_out.path());
    QVERIFY2(pdf.ok, qPrintable(pdf.error));
    const QString text = pdfText(pdf.path);
    QVERIFY2(text.contains(QLatin1String("Ref: HAND-0042")), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("$75.00")));
}

// Supplies main, with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(TestPrintingDay)
#include "tst_printing_day.moc"
