// Every document the office hands out or files names the school as the server last gave its
// details, kept on this machine; with none ever given, no document carries a placeholder.
#include "areas/cashbook/cashbook_pdf.h"
#include "areas/invoices/invoice_export.h"
#include "areas/receipts/receipt_pdf.h"
#include "areas/reports/financial_statements_export.h"
#include "areas/reports/report_summary_pdf.h"
#include "core/school_details.h"
#include "support/pdf_text.h"
#include "ui/school_letterhead.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// The number comes back in documentsNameTheSchool(), which expects the PDF title "Receipt
// RCT-000318"; change both together.
QJsonObject receipt()
{
    return QJsonObject{{"receipt_number", "RCT-000318"},
                       {"amount", "150.00"},
                       {"payment_method", "CASH"},
                       {"student", QJsonObject{{"surname", "Moyo"}, {"name", "Rudo"}}}};
}

// One line of 1 × 410 gives the total of 410, so the amounts agree. The title check relies on the
// number INV-000444.
QJsonObject invoice()
{
    return QJsonObject{
        {"invoice_number", "INV-000444"},
        {"line_items",
         QJsonArray{QJsonObject{
             {"description", "Tuition"}, {"quantity", 1}, {"unit_price", 410}, {"amount", 410}}}},
        {"total_amount", 410}};
}

// Runs the pdfinfo command line tool, which must be installed, and returns what it prints. With
// `meta` it prints the embedded metadata instead of the usual "Title:" listing. If the tool does
// not start, the result is empty and the check for the school as author fails.
QString pdfInfo(const QString &path, bool meta = false)
{
    QProcess p;
    QStringList args{path};
    // Options go before the file name, giving "-meta <path>".
    if (meta)
        args.prepend(QStringLiteral("-meta"));
    p.start(QStringLiteral("pdfinfo"), args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The file is closed when `f` goes out of scope, so its bytes are on disk before a caller opens
// the returned path.
QString saved(const QTemporaryDir &dir, const QString &name, const QByteArray &pdf)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(pdf);
    return path;
}

// Each printed or exported document as (name, path of its PDF) — the CSV apart.
QList<std::pair<QString, QString>> everyDocument(const QTemporaryDir &dir)
{
    // The order matters: documentsNameTheSchool() takes entry 0 as the receipt and entry 1 as the
    // invoice.
    QList<std::pair<QString, QString>> docs;
    docs.append({QStringLiteral("receipt"),
                 saved(dir, QStringLiteral("r.pdf"),
                       receiptPdf(receiptDocument(receipt()), QDateTime::currentDateTime()))});
    // This writer is given only a folder, so the path has to be taken from its result; the bulk
    // writer below is told its file.
    docs.append({QStringLiteral("invoice"), writeInvoicePdf(invoice(), dir.path()).path});
    const QString bulk = dir.filePath(QStringLiteral("bulk.pdf"));
    writeBulkInvoicePdf({invoice(), invoice()}, bulk);
    docs.append({QStringLiteral("bulk invoices"), bulk});
    // Only the date is set: the letterhead has to appear even on a day without entries.
    CashbookDay day;
    day.date = QDate(2026, 11, 2);
    docs.append(
        {QStringLiteral("cashbook day"), saved(dir, QStringLiteral("c.pdf"), cashbookDayPdf(day))});
    const StatementDocument statement = statementDocument(StatementData{});
    docs.append({QStringLiteral("statement"),
                 saved(dir, QStringLiteral("s.pdf"), statementPdf(statement))});
    docs.append({QStringLiteral("reports summary"),
                 saved(dir, QStringLiteral("sum.pdf"), reportSummaryPdf({}))});
    return docs;
}

} // namespace

class TestLetterhead : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function. The fresh folder keeps the school remembered
    // by one test out of the next, which noDetailsNoPlaceholders() depends on.
    void init()
    {
        m_data.reset(new QTemporaryDir);
        qputenv("KORVANE_DOCUMENTS_DIR", m_data->path().toUtf8());
        qputenv("KORVANE_DATA_DIR", m_data->path().toUtf8());
    }
    void documentsNameTheSchool();
    void noDetailsNoPlaceholders();

private:
    // Deletes its folder when replaced or destroyed, so it has to live as long as the environment
    // variables point there.
    std::unique_ptr<QTemporaryDir> m_data;
};

// The details are stored first, and everyDocument() is never handed them, so the documents can
// only find them in what the machine kept.
void TestLetterhead::documentsNameTheSchool()
{
    // The address holds a line break, so its two lines are looked for separately in the PDF text
    // below.
    QVERIFY(rememberSchool(SchoolDetails{
        QStringLiteral("Hillside High School"), QStringLiteral("12 Jacaranda Road\nHarare"),
        QStringLiteral("+263 24 270 0000"), QStringLiteral("office@hillside.example")}));
    QCOMPARE(lastKnownSchool().name, QStringLiteral("Hillside High School"));
    // Only its owner can read what the machine keeps.
    QCOMPARE(
        QFile(QDir(m_data->path()).filePath(QStringLiteral("korvane_school.json"))).permissions() &
            (QFileDevice::ReadGroup | QFileDevice::ReadOther),
        QFileDevice::Permissions());
    QTemporaryDir out;
    for (const auto &[name, path] : everyDocument(out)) {
        const QString text = pdfText(path);
        for (const char *expected : {"Hillside High School", "12 Jacaranda Road", "Harare",
                                     "Phone: +263 24 270 0000", "Email: office@hillside.example"})
            QVERIFY2(text.contains(QLatin1String(expected)), qPrintable(name + ": " + expected));
        // The school as the document's author, the document by its own title.
        QVERIFY2(pdfInfo(path, true).contains(QLatin1String("Hillside High School")),
                 qPrintable(name));
        // Matches a "Title:" with nothing but white space up to the line's end, so an empty title
        // fails and "Title: Receipt RCT-000318" passes.
        QVERIFY2(!pdfInfo(path).contains(QRegularExpression(QStringLiteral("Title:\\s*\\n"))),
                 qPrintable(name));
    }
    QVERIFY(pdfInfo(everyDocument(out).value(0).second)
                .contains(QRegularExpression(QStringLiteral("Title:\\s+Receipt RCT-000318"))));
    QVERIFY(pdfInfo(everyDocument(out).value(1).second)
                .contains(QRegularExpression(QStringLiteral("Title:\\s+Invoice INV-000444"))));

    // Row 1 holds the school here, but "As at:" when no school is known: the row is left out then,
    // not written blank.
    const QList<QStringList> csv = statementCsvRows(statementDocument(StatementData{}));
    QCOMPARE(csv.value(1).value(0), QStringLiteral("School:"));
    QVERIFY(csv.value(1).value(1).startsWith(QLatin1String("Hillside High School, 12 Jacaranda")));
}

void TestLetterhead::noDetailsNoPlaceholders()
{
    // Holds only because init() has just pointed the data folder at an empty one.
    QVERIFY(!lastKnownSchool().isSet());
    QTemporaryDir out;
    for (const auto &[name, path] : everyDocument(out)) {
        const QString text = pdfText(path);
        // Without this, a PDF that yields no text would pass every placeholder check below.
        QVERIFY2(!text.isEmpty(), qPrintable(name));
        for (const char *placeholder :
             {"YOUR SCHOOL NAME", "School Address Line 1", "City, State ZIP", "(123) 456-7890",
              "School Korvane System", "SCHOOL NAME"})
            QVERIFY2(!text.contains(QLatin1String(placeholder)),
                     qPrintable(name + ": " + placeholder));
    }
    const QList<QStringList> csv = statementCsvRows(statementDocument(StatementData{}));
    QCOMPARE(csv.value(1).value(0), QStringLiteral("As at:"));
}

QTEST_MAIN(TestLetterhead)
#include "tst_letterhead.moc"
