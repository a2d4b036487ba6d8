// Which bank-slip files may be sent: by size, by name and by content.
#include "core/slip_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;

namespace {
// The length is given because the data holds a zero byte; without it QByteArray would stop there
// and keep four bytes.
const QByteArray jpeg("\xFF\xD8\xFF\xE0\0\x10JF", 8);
const QByteArray png("\x89PNG\r\n\x1A\n", 8);
const QByteArray pdf("%PDF-1.7");
} // namespace

// Lets the verdict travel through a test table as a column type; it must come before the first use
// in addColumn.
Q_DECLARE_METATYPE(SlipVerdict)

class TestSlipFile : public QObject {
    Q_OBJECT
private slots:
    void verdict_data();
    void verdict();
    void onDisk();
    void pdfIcon();
};

void TestSlipFile::verdict_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<SlipVerdict>("expected");

    // Typed as qint64 to match the size column. Size and head are separate inputs, so the limit is
    // tested with a few bytes instead of a 10 MiB buffer.
    const qint64 max = slipfile::maxBytes;
    QTest::newRow("exactly 10 MiB") << "slip.pdf" << max << pdf << SlipVerdict::Accepted;
    QTest::newRow("one byte more") << "slip.pdf" << max + 1 << pdf << SlipVerdict::TooLarge;
    QTest::newRow("upper-case name") << "SLIP.PDF" << qint64(100) << pdf << SlipVerdict::Accepted;
    QTest::newRow("jpeg") << "scan.jpeg" << qint64(100) << jpeg << SlipVerdict::Accepted;
    QTest::newRow("jpg") << "scan.JPG" << qint64(100) << jpeg << SlipVerdict::Accepted;
    QTest::newRow("png") << "photo.png" << qint64(100) << png << SlipVerdict::Accepted;
    // Only the last extension counts, even though the content is a real PDF header.
    QTest::newRow("another extension after")
        << "slip.pdf.bak" << qint64(100) << pdf << SlipVerdict::BadType;
    QTest::newRow("no dot: all extension") << "pdf" << qint64(100) << pdf << SlipVerdict::BadType;
    QTest::newRow("ends in a dot") << "slip." << qint64(100) << pdf << SlipVerdict::BadType;
    QTest::newRow("png named pdf")
        << "slip.pdf" << qint64(100) << png << SlipVerdict::ContentMismatch;
    QTest::newRow("text named jpg")
        << "slip.jpg" << qint64(5) << QByteArray("hello") << SlipVerdict::ContentMismatch;
    QTest::newRow("empty file") << "slip.png" << qint64(0) << QByteArray()
                                << SlipVerdict::ContentMismatch;
    // The four bytes %PDF are too few to pass, while the longer %PDF-1.7 above does.
    QTest::newRow("pdf cut short")
        << "slip.pdf" << qint64(4) << QByteArray("%PDF") << SlipVerdict::ContentMismatch;
}

void TestSlipFile::verdict()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QByteArray, head);
    // Fetches the expected column itself and compares it with the verdict.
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
    // Grows the file to exactly the limit without writing that much data; the PDF header stays at
    // the front, so the content check still passes.
    QVERIFY(f.resize(slipfile::maxBytes));
    f.close();
    QCOMPARE(checkSlipFile(path), SlipVerdict::Accepted);
    // Works on the closed file through its name, and one more byte tips the verdict.
    QVERIFY(f.resize(slipfile::maxBytes + 1));
    QCOMPARE(checkSlipFile(path), SlipVerdict::TooLarge);
    // The file is closed by now, which Windows needs before it will delete it.
    QVERIFY(QFile::remove(path));
    QCOMPARE(checkSlipFile(path), SlipVerdict::Missing);
    // A directory exists on disk but is reported as Missing, just like a deleted file.
    QCOMPARE(checkSlipFile(dir.path()), SlipVerdict::Missing);
    QCOMPARE(slipVerdictText(SlipVerdict::Missing),
             QStringLiteral("File no longer exists. Please select again."));
}

void TestSlipFile::pdfIcon()
{
    // The extension is matched without regard to case.
    QVERIFY(isPdfSlipName(QStringLiteral("SLIP.PDF")));
    QVERIFY(!isPdfSlipName(QStringLiteral("slip.png")));
}

QTEST_GUILESS_MAIN(TestSlipFile)
#include "tst_slip_file.moc"
