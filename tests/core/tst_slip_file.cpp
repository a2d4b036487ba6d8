// Which bank-slip files may be sent: by size, by name and by content.
#include "../server/sample_slips.h"
#include "core/slip_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;

namespace {
// The length is given because the fifth byte is zero: built from the bare literal, the array would
// end after four bytes.
const QByteArray jpeg("\xFF\xD8\xFF\xE0\0\x10JF", 8);
const QByteArray png("\x89PNG\r\n\x1A\n", 8);
const QByteArray pdf("%PDF-1.7");
} // namespace

Q_DECLARE_METATYPE(SlipVerdict)

class TestSlipFile : public QObject {
    Q_OBJECT
private slots:
    void verdict_data();
    void verdict();
    void onDisk();
    void pdfIcon();
    void pdfStructure_data();
    void pdfStructure();
};

void TestSlipFile::verdict_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<SlipVerdict>("expected");

    // The limit itself is still allowed, so the first two rows sit on either side of it: exactly
    // maxBytes passes and one byte more is refused.
    const qint64 max = slipfile::maxBytes;
    QTest::newRow("exactly 10 MiB") << "slip.pdf" << max << pdf << SlipVerdict::Accepted;
    QTest::newRow("one byte more") << "slip.pdf" << max + 1 << pdf << SlipVerdict::TooLarge;
    // Sizes are wrapped in qint64 because QtTest requires the streamed type to be the column's
    // type, and a plain 100 is an int.
    QTest::newRow("upper-case name") << "SLIP.PDF" << qint64(100) << pdf << SlipVerdict::Accepted;
    QTest::newRow("jpeg") << "scan.jpeg" << qint64(100) << jpeg << SlipVerdict::Accepted;
    QTest::newRow("jpg") << "scan.JPG" << qint64(100) << jpeg << SlipVerdict::Accepted;
    QTest::newRow("png") << "photo.png" << qint64(100) << png << SlipVerdict::Accepted;
    // Only the part after the last dot counts, so this is a "bak" file although ".pdf" occurs in
    // the name and the content is a PDF.
    QTest::newRow("another extension after")
        << "slip.pdf.bak" << qint64(100) << pdf << SlipVerdict::BadType;
    QTest::newRow("no dot: all extension") << "pdf" << qint64(100) << pdf << SlipVerdict::BadType;
    QTest::newRow("ends in a dot") << "slip." << qint64(100) << pdf << SlipVerdict::BadType;
    // The extension and the first bytes must agree with each other: a real PNG is refused under a
    // PDF name.
    QTest::newRow("png named pdf")
        << "slip.pdf" << qint64(100) << png << SlipVerdict::ContentMismatch;
    QTest::newRow("text named jpg")
        << "slip.jpg" << qint64(5) << QByteArray("hello") << SlipVerdict::ContentMismatch;
    QTest::newRow("empty file") << "slip.png" << qint64(0) << QByteArray()
                                << SlipVerdict::ContentMismatch;
    // The four bytes "%PDF" alone are not enough to pass as the start of a PDF.
    QTest::newRow("pdf cut short")
        << "slip.pdf" << qint64(4) << QByteArray("%PDF") << SlipVerdict::ContentMismatch;
}

void TestSlipFile::verdict()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QByteArray, head);
    // QTEST fetches the "expected" column itself, so that column has no QFETCH.
    QTEST(checkSlip(name, size, head), "expected");
}

// The size is the file's own, read at the moment of the check.
void TestSlipFile::onDisk()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("slip.pdf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(pdf);
    // Resizing stretches the file to exactly the limit while the PDF start written above stays in
    // place, so type and content pass and the size alone is under test.
    QVERIFY(f.resize(slipfile::maxBytes));
    f.close();
    QCOMPARE(checkSlipFile(path), SlipVerdict::Accepted);
    // The file is already closed, and resize() then works on it by name. One more byte tips the
    // verdict.
    QVERIFY(f.resize(slipfile::maxBytes + 1));
    QCOMPARE(checkSlipFile(path), SlipVerdict::TooLarge);
    QVERIFY(QFile::remove(path));
    QCOMPARE(checkSlipFile(path), SlipVerdict::Missing);
    // A directory exists on disk but is not a file that can be sent, so it gets the same verdict
    // as a deleted file.
    QCOMPARE(checkSlipFile(dir.path()), SlipVerdict::Missing);
    QCOMPARE(slipVerdictText(SlipVerdict::Missing),
             QStringLiteral("File no longer exists. Please select again."));
}

void TestSlipFile::pdfIcon()
{
    QVERIFY(isPdfSlipName(QStringLiteral("SLIP.PDF")));
    QVERIFY(!isPdfSlipName(QStringLiteral("slip.png")));
}

void TestSlipFile::pdfStructure_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("problem"); // a piece of the reason; empty: accepted

    // Most rows below damage a copy of this PDF in one place, so that the reason reported can be
    // tied to that damage.
    const QByteArray whole = test::samplePdf();
    QTest::newRow("whole") << whole << "";
    // Bytes after the end marker are tolerated, here 300 zeros.
    QTest::newRow("junk after %%EOF") << whole + QByteArray(300, '\0') << "";
    QTest::newRow("header only") << QByteArray("%PDF-1.4\n") << "startxref";
    QTest::newRow("header then a zip")
        << QByteArray("%PDF-1.7\nPK\x03\x04", 14) + QByteArray(200, 'z') << "startxref";
    QTest::newRow("no header") << whole.mid(9) << "header";
    QByteArray beyond = whole;
    // "startxref\n" is ten characters long, so adding 10 lands on the first digit of the offset,
    // and three digits give way to 999999. lastIndexOf picks the final startxref.
    beyond.replace(beyond.lastIndexOf("startxref\n") + 10, 3, "999999");
    QTest::newRow("startxref beyond the end") << beyond << "not inside";
    QByteArray cut = whole;
    cut.chop(6); // "%%EOF\n"
    QTest::newRow("no %%EOF") << cut << "%%EOF";
    QByteArray offObject = whole;
    // In a cross-reference entry the ten-digit offset stands right before " 00000 n", so going
    // back 10 finds its start. The new offset has ten digits too, which leaves all other positions
    // valid. Offset 3 lies inside the header line, not at an object.
    const qsizetype entry = offObject.indexOf(" 00000 n") - 10;
    offObject.replace(entry, 10, "0000000003");
    QTest::newRow("entry pointing between objects") << offObject << "points outside";
    QByteArray noRoot = whole;
    // The replacement is as long as the original, so the offsets still hold and only the root
    // entry is gone. The two edits below keep the length in the same way.
    noRoot.replace("/Root 1 0 R", "/Rooo 1 0 R");
    QTest::newRow("trailer without root") << noRoot << "trailer";
    QByteArray noTrailer = whole;
    noTrailer.replace("trailer", "trail  ");
    QTest::newRow("no trailer") << noTrailer << "trailer";
    QByteArray notXref = whole;
    // The "0 3" in the pattern limits the change to the table's own keyword and leaves the "xref"
    // inside "startxref" alone.
    notXref.replace("xref\n0 3", "xerf\n0 3");
    QTest::newRow("startxref at something else") << notXref << "damaged";
}

void TestSlipFile::pdfStructure()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, problem);
    const QString got = pdfStructureProblem(data);
    // The empty case needs its own check: every text contains the empty string, so contains()
    // would pass even if a problem were reported.
    if (problem.isEmpty())
        QVERIFY2(got.isEmpty(), qPrintable(got));
    else
        QVERIFY2(got.contains(problem), qPrintable(got));
}

QTEST_GUILESS_MAIN(TestSlipFile)
#include "tst_slip_file.moc"
