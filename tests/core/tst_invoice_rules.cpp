/*
 * Checks the rules that turn typed values and stored invoice JSON into what is validated, sent,
 * listed, shown and exported. Typed text is first read into lines, which are then summed,
 * validated and written out as JSON; stored invoices are summarised, filtered, or read into one
 * document. The preview, the settlement lines and the CSV rows are all compared through that
 * document, so a change to how it picks its figures reaches each of them. Money is held in whole
 * cents throughout, and the expected values are given in cents. The tests share only the small
 * builders at the top and may run in any order.
 */
#include "core/invoice_rules.h"

#include "core/csv_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace korvane;

namespace {

// Text that does not parse gives an empty object without an error, and an empty object is itself a
// valid test invoice here. Check the braces when a row unexpectedly shows only defaults.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QJsonArray jsonArray(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

// Passing nullptr for the fee type leaves the id unset, as on a line where none has been chosen.
// The price is given in cents, so 15050 means 150.50.
InvoiceLine line(const char *feeType, const char *description, int qty, qint64 cents)
{
    InvoiceLine l;
    if (feeType)
        l.feeTypeId = QString::fromLatin1(feeType);
    l.description = QString::fromLatin1(description);
    l.quantity = qty;
    l.unitPrice = Money::fromCents(cents);
    return l;
}

} // namespace

// QTest keeps the cells of its rows by meta type, so a list of lines has to be known to Qt before
// it can be a column. The macro specialises a Qt template and therefore stands outside the
// namespaces, ahead of its first use.
Q_DECLARE_METATYPE(QList<InvoiceLine>)

class TestInvoiceRules : public QObject {
    Q_OBJECT
private slots:
    void subtotal();
    void typedValues();
    void lineValidation_data();
    void lineValidation();
    void lineItemsJson();
    void statusSummary();
    void menuRulesCompareUpperCase_data();
    void menuRulesCompareUpperCase();
    void filterAndSort();
    void document_data();
    void document();
    void documentLines();
    void csvUsesTheDocumentFigures();
    void settlementLines_data();
    void settlementLines();
    void fileNames();
};

void TestInvoiceRules::subtotal()
{
    const QList<InvoiceLine> lines{line("1", "Tuition", 2, 15050), line("2", "Levy", 1, 2500),
                                   line(nullptr, "Empty", 3, 0)};
    // 2 × 15050 + 1 × 2500 + 3 × 0 = 32600 cents. The line without a fee type does not disturb the
    // sum, so the subtotal can be shown while the form is still being filled in.
    QCOMPARE(invoiceSubtotal(lines), Money::fromCents(32600));
    QCOMPARE(invoiceSubtotal({}), Money());
    QCOMPARE(invoiceLineAmount(line("1", "x", 3, 333)), std::optional(Money::fromCents(999)));
    // A thousand times a tenth of the largest value does not fit in 64 bits. The amount is then
    // empty, so the caller gets no wrapped figure, possibly negative, that looks like a real one.
    QCOMPARE(invoiceLineAmount(line("1", "x", 1000, std::numeric_limits<qint64>::max() / 10)),
             std::nullopt);
}

void TestInvoiceRules::typedValues()
{
    QCOMPARE(readQuantity(QStringLiteral("3")), 3);
    // Text that is no number counts as a quantity of 1. A readable negative is kept as typed, so
    // that validation can report it instead of having it silently changed.
    QCOMPARE(readQuantity(QStringLiteral("a")), 1);
    QCOMPARE(readQuantity(QString()), 1);
    QCOMPARE(readQuantity(QStringLiteral("-2")), -2);
    QCOMPARE(readUnitPrice(QStringLiteral("1,250.50")), Money::fromCents(125050));
    // An unreadable price becomes zero, not an error. Validation refuses a price of zero, so the
    // mistake is still caught before anything is sent.
    QCOMPARE(readUnitPrice(QStringLiteral("x")), Money());
}

void TestInvoiceRules::lineValidation_data()
{
    QTest::addColumn<QList<InvoiceLine>>("lines");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("warning");
    QTest::newRow("no lines") << QList<InvoiceLine>{} << "Please add at least one line item"
                              << false;
    QTest::newRow("valid") << QList<InvoiceLine>{line("1", "Tuition", 1, 100)} << "" << false;
    // Lines are numbered from 1 in the message. The description in brackets is left out of the fee
    // type message, as the later row with description "x" also shows.
    QTest::newRow("second line without a fee type")
        << QList<InvoiceLine>{line("1", "Tuition", 1, 100), line(nullptr, "", 1, 100)}
        << "Line item 2: Please select a fee type" << false;
    QTest::newRow("unit price 0 (a letter typed)")
        << QList<InvoiceLine>{line("4", "Levy", 1, 0)}
        << "Line item 1 (Levy): Amount must be greater than 0" << true;
    // The unit price of 500 is fine by itself. It is the product, -1 × 500 = -500, that is
    // refused, hence the different wording from the row above.
    QTest::newRow("negative quantity")
        << QList<InvoiceLine>{line("4", "Levy", -1, 500)}
        << "Line item 1 (Levy): Total amount must be greater than 0" << true;
    // This line fails on the fee type, the quantity and the price at once. Only the first problem
    // is reported, and the fee type comes first.
    QTest::newRow("fee type checked before price on the same line")
        << QList<InvoiceLine>{line(nullptr, "x", 0, 0)} << "Line item 1: Please select a fee type"
        << false;
    {
        // The flag has to be set by hand: money in whole cents cannot hold the fraction that was
        // typed, so the price of 1235 looks valid and only the flag tells validation about it.
        InvoiceLine l = line("4", "Levy", 1, 1235);
        l.priceHasFractionOfCent = true;
        QTest::newRow("a unit price with a fraction of a cent")
            << QList<InvoiceLine>{l}
            << "Line item 1 (Levy): Unit price can have at most two decimal places" << false;
    }
    // A hundred times a twentieth of the largest value is about five times too large. Validation
    // must name the overflow, since there is no amount to compare with zero.
    QTest::newRow("overflowing amount")
        << QList<InvoiceLine>{line("4", "Big", 100, std::numeric_limits<qint64>::max() / 20)}
        << "Line item 1 (Big): Amount is too large" << true;
}

void TestInvoiceRules::lineValidation()
{
    QFETCH(QList<InvoiceLine>, lines);
    QFETCH(QString, message);
    QFETCH(bool, warning);
    const auto problem = validateInvoiceLines(lines);
    QCOMPARE(problem ? problem->message : QString(), message);
    // The warning flag belongs to a problem, so it is compared only when there is one. For the
    // valid row the column is just filler.
    if (problem)
        QCOMPARE(problem->warning, warning);
}

void TestInvoiceRules::lineItemsJson()
{
    // A numeric id goes out as a number and one that is not numeric as null. The amounts are in
    // dollars: 2 × 10025 cents is sent as 200.5.
    const QJsonArray items =
        invoiceLineItemsJson({line("12", "Tuition", 2, 10025), line("abc", "Other", 1, 500)});
    QCOMPARE(items, jsonArray(R"([
        {"fee_type_id":12,"description":"Tuition","quantity":2,"unit_price":100.25,"amount":200.5},
        {"fee_type_id":null,"description":"Other","quantity":1,"unit_price":5,"amount":5}])"));
}

void TestInvoiceRules::statusSummary()
{
    const InvoiceStatusSummary s = summariseInvoices(jsonArray(R"([
        {"status":"PENDING","total_amount":100},
        {"total_amount":"50.50"},
        {"status":"paid","total_amount":200},
        {"status":"PAID","total_amount":"25"},
        {"status":"Overdue","total_amount":10},
        {"status":"VOID","total_amount":999},
        {"status":"UNPAID"},
        {"status":"PARTIAL","total_amount":40}])"));
    QCOMPARE(s.total, 8);
    // Pending takes in PENDING, UNPAID and the invoice with no status. The PARTIAL one is in none
    // of the four groups, which is why 3 + 2 + 1 + 1 makes 7 while the total is 8.
    QCOMPARE(s.pending, 3);
    QCOMPARE(s.paid, 2);
    QCOMPARE(s.overdue, 1);
    QCOMPARE(s.voided, 1);
    // In cents 10000 + 5050 + 20000 + 2500 + 1000 + 4000 = 42550. The void invoice of 999 is left
    // out, and the one without an amount adds nothing.
    QCOMPARE(s.billed, Money::fromCents(42550));
    QCOMPARE(s.paidAmount, Money::fromCents(22500));
}

void TestInvoiceRules::menuRulesCompareUpperCase_data()
{
    QTest::addColumn<QJsonObject>("invoice");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("markPaid");
    QTest::addColumn<bool>("voidable");
    // An invoice without a status is treated as pending, so it can be both marked paid and voided.
    QTest::newRow("absent") << json("{}") << "PENDING" << true << true;
    QTest::newRow("lower-case paid") << json(R"({"status":"paid"})") << "PAID" << false << true;
    // Spaces around the status are trimmed before the comparison, and the letters are raised to
    // upper case.
    QTest::newRow("overdue") << json(R"({"status":" overdue "})") << "OVERDUE" << true << true;
    // Void is final: it is the only status in these rows that rules out both actions. A paid
    // invoice can still be voided.
    QTest::newRow("void") << json(R"({"status":"Void"})") << "VOID" << false << false;
    QTest::newRow("part-paid") << json(R"({"status":"partial"})") << "PARTIAL" << true << true;
}

void TestInvoiceRules::menuRulesCompareUpperCase()
{
    QFETCH(QJsonObject, invoice);
    QFETCH(QString, status);
    QFETCH(bool, markPaid);
    QFETCH(bool, voidable);
    QCOMPARE(normalisedInvoiceStatus(invoice), status);
    QCOMPARE(invoiceCanBeMarkedPaid(invoice), markPaid);
    QCOMPARE(invoiceCanBeVoided(invoice), voidable);
}

void TestInvoiceRules::filterAndSort()
{
    const QJsonArray invoices = jsonArray(R"([
        {"invoice_number":"INV-1","student_name":"Moyo Tendai","admission_number":"ADM-77","invoice_date":"2024-01-05","status":"paid"},
        {"invoice_number":"INV-2","student_name":"Ncube Sipho","admission_number":"ADM-12","invoice_date":"2024-03-01"},
        {"invoice_number":"INV-3","student_name":"Dube Rudo","invoice_date":"not a date","status":"VOID"},
        {"invoice_number":"INV-4","student_name":"Moyo Rufaro","invoice_date":"2024-02-10","status":"PENDING"},
        {"invoice_number":"INV-5","student_name":"Sibanda Tino","invoice_date":"2023-12-01","status":"PARTIAL"}])");
    // The time is fixed and lies after all the readable dates, so the order does not change with
    // the day the test runs. INV-3, whose date does not read, is expected ahead of the rest, the
    // place that this time would give it.
    const QDateTime now(QDate(2024, 6, 1), QTime(9, 0));
    const auto numbers = [&](const QString &filter, const QString &search) {
        QStringList n;
        for (const QJsonObject &i : filterInvoices(invoices, filter, search, now))
            n << i.value("invoice_number").toString();
        return n;
    };
    // Newest first: after INV-3 the dates run from March 2024 back to December 2023.
    QCOMPARE(numbers("ALL", ""), (QStringList{"INV-3", "INV-2", "INV-4", "INV-1", "INV-5"}));
    QCOMPARE(numbers("PAID", ""), QStringList{"INV-1"});
    // Part-paid invoices still await money and are listed with the pending ones.
    QCOMPARE(numbers("PENDING", ""), (QStringList{"INV-2", "INV-4", "INV-5"}));
    QCOMPARE(numbers("ALL", "MOYO"), (QStringList{"INV-4", "INV-1"}));
    // The search looks inside the admission number as well, and anywhere in it: "m-7" is found in
    // "ADM-77" whatever the case of the letters.
    QCOMPARE(numbers("ALL", "m-7"), QStringList{"INV-1"});
    // Filter and search must both hold. The void invoice is for Dube and the Moyo invoices are not
    // void, so nothing is left.
    QCOMPARE(numbers("VOID", "moyo"), QStringList{});
}

void TestInvoiceRules::document_data()
{
    QTest::addColumn<QJsonObject>("invoice");
    QTest::addColumn<int>("view");
    QTest::addColumn<QStringList>("billed"); // name, admission, class
    QTest::addColumn<qint64>("subtotal");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("notes");
    const int screen = int(InvoiceView::Screen), exported = int(InvoiceView::Export);
    // Here the student is a bare id and not a record. On screen the admission number is then N/A,
    // while the export puts the id there. With no subtotal stored, the subtotal takes the total of
    // 8000 cents.
    const QJsonObject byId = json(R"({"student":42,"total_amount":"80"})");
    QTest::newRow("student id on screen")
        << byId << screen << QStringList{"Student ID: 42", "N/A", "N/A"} << qint64(8000)
        << qint64(8000) << "";
    QTest::newRow("student id exported")
        << byId << exported << QStringList{"Student ID: 42", "42", "N/A"} << qint64(8000)
        << qint64(8000) << "";
    // A stored subtotal is kept even when it differs from the total, so 1000 and 1200 stand side
    // by side. The total fills in only for a missing subtotal.
    QTest::newRow("no student") << json(R"({"subtotal":10,"total_amount":12})") << exported
                                << QStringList{"Unknown Student", "N/A", "N/A"} << qint64(1000)
                                << qint64(1200) << "";
    // With no total_amount the figure comes from amount, and the subtotal follows it. A field
    // missing from the student record shows as N/A without affecting the others.
    QTest::newRow("student record with gaps")
        << json(R"({"student":{"name":"Moyo T","class_name":"Form 1A"},"amount":5})") << screen
        << QStringList{"Moyo T", "N/A", "Form 1A"} << qint64(500) << qint64(500) << "";
    QTest::newRow("description as notes on screen only")
        << json(R"({"description":"Trip","amount":300})") << screen
        << QStringList{"Unknown Student", "N/A", "N/A"} << qint64(30000) << qint64(30000) << "Trip";
    QTest::newRow("exports show notes alone")
        << json(R"({"description":"Trip","amount":300})") << exported
        << QStringList{"Unknown Student", "N/A", "N/A"} << qint64(30000) << qint64(30000) << "";
    // What counts is that the notes key is present, not that it has text. Empty notes therefore
    // suppress the description, which would otherwise be shown as in the "Trip" row for the
    // screen.
    QTest::newRow("empty notes win over description on screen")
        << json(R"({"description":"Trip","notes":""})") << screen
        << QStringList{"Unknown Student", "N/A", "N/A"} << qint64(0) << qint64(0) << "";
}

void TestInvoiceRules::document()
{
    QFETCH(QJsonObject, invoice);
    QFETCH(int, view);
    QFETCH(QStringList, billed);
    QFETCH(qint64, subtotal);
    QFETCH(qint64, total);
    QFETCH(QString, notes);
    const InvoiceDocument doc = invoiceDocument(invoice, InvoiceView(view));
    QCOMPARE((QStringList{doc.studentName, doc.admissionNumber, doc.className}), billed);
    QCOMPARE(doc.subtotal.cents(), subtotal);
    QCOMPARE(doc.total.cents(), total);
    QCOMPARE(doc.notes, notes);
}

void TestInvoiceRules::documentLines()
{
    const InvoiceDocument doc = invoiceDocument(json(R"({"line_items":[
        {"description":"Tuition","fee_type_name":"TUITION","quantity":2,"unit_price":"150.5","amount":301},
        "junk",
        {"fee_type_name":"LEVY","amount":25},
        {"quantity":"x"}]})"),
                                                InvoiceView::Screen);
    // Four entries give three lines: "junk" is not an object and is skipped, while the entry with
    // nothing but a bad quantity is kept.
    QCOMPARE(doc.lines.size(), 3);
    QCOMPARE(doc.lines[0].description, QStringLiteral("Tuition"));
    QCOMPARE(doc.lines[0].quantity, 2.0);
    QCOMPARE(doc.lines[0].unitPrice, Money::fromCents(15050));
    QCOMPARE(doc.lines[1].description, QStringLiteral("LEVY"));
    // A missing quantity counts as 1, and the missing unit price is filled from the amount, so the
    // line reads 1 × 25.00. A quantity that is present but unreadable becomes 0 instead, as the
    // third line shows.
    QCOMPARE(doc.lines[1].quantity, 1.0);
    QCOMPARE(doc.lines[1].unitPrice, Money::fromCents(2500));
    QCOMPARE(doc.lines[2].description, QStringLiteral("N/A"));
    QCOMPARE(doc.lines[2].quantity, 0.0);
    QCOMPARE(doc.invoiceNumber, QStringLiteral("N/A"));
    QCOMPARE(doc.status, QStringLiteral("PENDING"));

    const QJsonObject emptyDescription = json(R"({"description":"","amount":10})");
    // An invoice without line_items still yields one line, made from the invoice itself, so
    // front() has something to return. An empty description gets a general wording on screen and
    // stays empty in an export.
    QCOMPARE(invoiceDocument(emptyDescription, InvoiceView::Screen).lines.front().description,
             QStringLiteral("Invoice Item"));
    QCOMPARE(invoiceDocument(emptyDescription, InvoiceView::Export).lines.front().description,
             QString());
    QCOMPARE(formatQuantity(1.0), QStringLiteral("1.0"));
    QCOMPARE(formatQuantity(2.5), QStringLiteral("2.5"));
    QCOMPARE(formatInvoiceDate(QStringLiteral("2024-03-05")), QStringLiteral("Mar 05, 2024"));
    // A date that does not read is shown as it was stored, so that the reader sees the odd value
    // instead of a blank.
    QCOMPARE(formatInvoiceDate(QStringLiteral("soon")), QStringLiteral("soon"));
    QCOMPARE(formatInvoiceDate(QString()), QString());
}

void TestInvoiceRules::csvUsesTheDocumentFigures()
{
    // No `subtotal` stored: the CSV shows what the preview and the PDF show, not $0.00.
    const QJsonObject invoice = json(R"({"invoice_number":"INV-9","invoice_date":"2024-03-05",
        "due_date":"2024-04-04","student":{"name":"Moyo, T","admission_number":"=1+2","class_name":"2"},
        "line_items":[{"description":"Tuition \"Term 1\"","quantity":1,"unit_price":120,"amount":120}],
        "total_amount":120,"notes":"Pay at the office"})");
    // The rows hold plain values: the comma, the quotes and the leading equals sign are untouched
    // here. Escaping belongs to encodeCsv alone, and doing it here as well would apply it twice.
    const QList<QStringList> rows = invoiceCsvRows(invoice);
    const QList<QStringList> expected{{"INVOICE"},
                                      {},
                                      {"Invoice Number:", "INV-9"},
                                      {"Invoice Date:", "Mar 05, 2024"},
                                      {"Due Date:", "Apr 04, 2024"},
                                      {},
                                      {"BILL TO:"},
                                      {"Student Name:", "Moyo, T"},
                                      {"Admission Number:", "=1+2"},
                                      {"Class:", "2"},
                                      {},
                                      {"LINE ITEMS:"},
                                      {"Description", "Quantity", "Unit Price", "Amount"},
                                      {"Tuition \"Term 1\"", "1.0", "$120.00", "$120.00"},
                                      {},
                                      {"", "", "Subtotal:", "$120.00"},
                                      {"", "", "TOTAL:", "$120.00"},
                                      {},
                                      {"Notes:"},
                                      {"Pay at the office"}};
    QCOMPARE(rows, expected);
    const InvoiceDocument doc = invoiceDocument(invoice, InvoiceView::Export);
    // Rows 15 and 16 are the subtotal and the total only because this invoice has a single line
    // item and no settlement lines. Another item in the fixture would move both down by one.
    QCOMPARE(rows[15][3], doc.subtotal.display());
    QCOMPARE(rows[16][3], doc.total.display());
    const QString csv = encodeCsv(rows);
    // An empty row becomes a blank line, rows are parted by CRLF, and the date is quoted because
    // it contains a comma.
    QVERIFY(csv.startsWith(
        QStringLiteral("INVOICE\r\n\r\nInvoice Number:,INV-9\r\nInvoice Date:,\"Mar 05, 2024\"")));
    // A cell that starts with an equals sign gets an apostrophe in front, so a spreadsheet takes
    // it as text and does not calculate 1+2.
    QVERIFY(csv.contains(QStringLiteral("Admission Number:,'=1+2\r\n")));
    QVERIFY(csv.contains(QStringLiteral("\"Tuition \"\"Term 1\"\"\",1.0,$120.00,$120.00")));
    // The last row has no line break after it, since CRLF stands between rows and not after each
    // one.
    QVERIFY(csv.endsWith(QStringLiteral("Notes:\r\nPay at the office")));
    // Empty notes drop the whole section, heading included.
    QVERIFY(!encodeCsv(invoiceCsvRows(json(R"({"notes":""})"))).contains(QStringLiteral("Notes:")));
}

void TestInvoiceRules::settlementLines_data()
{
    QTest::addColumn<QJsonObject>("invoice");
    QTest::addColumn<QStringList>("lines");
    // The extra text is put inside the still open object before its closing brace, so each piece
    // has to start with its own comma. An empty piece leaves just the total of 410.00.
    const auto invoice = [](const char *extra) {
        return json((QByteArray(R"({"total_amount":"410.00")") + extra + "}").constData());
    };
    QTest::newRow("partly paid") << invoice(R"(,"paid_amount":"120.00","balance":"290.00",
        "status":"PARTIAL")")
                                 << QStringList{"Amount paid: $120.00", "Balance due: $290.00",
                                                "Status: PARTIAL"};
    // No balance is stored, so it is worked out as 410.00 - 0 = 410.00. The status line is left
    // out for a pending invoice, whatever the case of its letters.
    QTest::newRow("pending, nothing paid")
        << invoice(R"(,"paid_amount":0,"status":"pending")")
        << QStringList{"Amount paid: $0.00", "Balance due: $410.00"};
    // The other way round: only the balance is known, so the amount paid is 410.00 - 10.00 =
    // 400.00.
    QTest::newRow("balance alone") << invoice(R"(,"balance":"10.00","status":"PENDING")")
                                   << QStringList{"Amount paid: $400.00", "Balance due: $10.00"};
    // A preview of an invoice not yet made knows no payment and no status.
    QTest::newRow("preview") << invoice("") << QStringList{};
    // The stored balance of zero must win over the calculation, which would ask 410.00 for an
    // invoice that is void.
    QTest::newRow("void") << invoice(R"(,"paid_amount":0,"balance":0,"status":"VOID")")
                          << QStringList{"Amount paid: $0.00", "Balance due: $0.00",
                                         "Status: VOID"};
}

void TestInvoiceRules::settlementLines()
{
    QFETCH(QJsonObject, invoice);
    QFETCH(QStringList, lines);
    QStringList shown;
    for (const auto &[label, value] :
         invoiceSettlementLines(invoiceDocument(invoice, InvoiceView::Export)))
        shown.append(label + QLatin1Char(' ') + value);
    QCOMPARE(shown, lines);
    const QList<QStringList> rows = invoiceCsvRows(invoice);
    for (const QString &line : lines) {
        // The text is split again at its last space: sections 0 to -2 are the label, which may
        // contain spaces, and section -1 is the value. This works as long as no value contains a
        // space.
        const QString label = line.section(QLatin1Char(' '), 0, -2);
        const QString value = line.section(QLatin1Char(' '), -1);
        // The same label and value must appear in the CSV, in the two right-hand columns like the
        // totals. For the preview the list is empty and the loop checks nothing.
        QVERIFY2(rows.contains(QStringList{QString(), QString(), label, value}), qPrintable(line));
    }
}

void TestInvoiceRules::fileNames()
{
    QCOMPARE(invoiceFileName(json(R"({"invoice_number":"INV/2024/001"})"), QStringLiteral("pdf")),
             QStringLiteral("invoice_INV_2024_001.pdf"));
    // Slashes become underscores and a run of dots shrinks to one, so "../../x" gives "._._x" and
    // the name cannot lead to another folder. The invoice number is used before the id, which is
    // ignored here.
    QCOMPARE(invoiceFileName(json(R"({"invoice_number":"../../x","id":4})"), QStringLiteral("csv")),
             QStringLiteral("invoice_._._x.csv"));
    QCOMPARE(invoiceFileName(json(R"({"id":4})"), QStringLiteral("csv")),
             QStringLiteral("invoice_4.csv"));
    QCOMPARE(invoiceFileName(json(R"({})"), QStringLiteral("pdf")),
             QStringLiteral("invoice_draft.pdf"));
    // Date and time parts are padded with zeros, so 8:01:02 becomes 080102 and the file names sort
    // in order of time.
    QCOMPARE(bulkInvoiceFileName(QDateTime(QDate(2024, 3, 5), QTime(8, 1, 2))),
             QStringLiteral("invoices_bulk_20240305_080102.pdf"));
}

QTEST_GUILESS_MAIN(TestInvoiceRules)
#include "tst_invoice_rules.moc"
