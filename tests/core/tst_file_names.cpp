/*
 * Checks how free text, such as an invoice number, is turned into a file name that cannot leave
 * its folder or exceed a length in bytes. A table of inputs covers the replacement rules, and
 * separate tests cover the length limit and the added extension.
 */
#include "core/file_names.h"

#include <QTest>

using namespace korvane;

class TestFileNames : public QObject {
    Q_OBJECT
private slots:
    void baseName_data();
    void baseName();
    void boundedInUtf8Bytes();
    void fileNameWithExtension();
};

void TestFileNames::baseName_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("safe");
    QTest::newRow("ordinary") << "invoice_INV-0001"
                              << "invoice_INV-0001";
    QTest::newRow("slash") << "invoice_INV/2024/01"
                           << "invoice_INV_2024_01";
    QTest::newRow("backslash") << "a\\b"
                               << "a_b";
    // Traced: the slashes become underscores, giving ".._.._etc_passwd"; each run of dots shrinks
    // to one, giving "._._etc_passwd"; the leading dot goes, leaving "_._etc_passwd".
    QTest::newRow("climbing out") << "../../etc/passwd"
                                  << "_._etc_passwd";
    QTest::newRow("dots collapse") << "a...b"
                                   << "a.b";
    // Nothing usable is left after the dots go, so the default fallback name is returned.
    QTest::newRow("only dots") << ".."
                               << "file";
    QTest::newRow("hidden file") << ".bashrc"
                                 << "bashrc";
    QTest::newRow("control characters") << QStringLiteral("a\nb\tc\x01") << "a_b_c_";
    QTest::newRow("reserved characters") << "a:b*c?d\"e<f>g|h"
                                         << "a_b_c_d_e_f_g_h";
    QTest::newRow("trailing dot and blank") << "name. "
                                            << "name";
    QTest::newRow("empty") << ""
                           << "file";
    QTest::newRow("unicode kept") << QStringLiteral("Ndlovu_Thandiwe_é")
                                  << QStringLiteral("Ndlovu_Thandiwe_é");
    // Half of a surrogate pair has no valid UTF-8 form, so it is replaced.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + "x"
                                    << "_x";
}

void TestFileNames::baseName()
{
    QFETCH(QString, value);
    QFETCH(QString, safe);
    QCOMPARE(safeFileBaseName(value), safe);
}

void TestFileNames::boundedInUtf8Bytes()
{
    // The default limit is 120 bytes, and "a" takes one byte.
    QCOMPARE(safeFileBaseName(QString(500, u'a')).size(), 120);
    // Three bytes each: 40 fit into 120 bytes.
    QCOMPARE(safeFileBaseName(QString(100, QChar(0x20AC))).size(), 40);
    // A four-byte character is never split in two.
    QString emoji;
    for (int i = 0; i < 50; ++i)
        emoji += QStringLiteral("\U0001F600");
    // "ab" takes 2 bytes and each emoji 4, so two emoji reach 10. A third would need 14, so the
    // eleventh byte stays unused.
    const QString cut = safeFileBaseName(QStringLiteral("ab") + emoji, QStringLiteral("f"), 11);
    QCOMPARE(cut, QStringLiteral("ab\U0001F600\U0001F600"));
    // A limit of 0 leaves no room for even one character, which gives the fallback passed as
    // second argument.
    QCOMPARE(safeFileBaseName(QStringLiteral("x"), QStringLiteral("f"), 0), QStringLiteral("f"));
}

void TestFileNames::fileNameWithExtension()
{
    QCOMPARE(safeFileName(QStringLiteral("invoice_INV/01"), QStringLiteral("pdf")),
             QStringLiteral("invoice_INV_01.pdf"));
    // The base name is cleaned before the extension is added, so the fallback gets the extension
    // too.
    QCOMPARE(safeFileName(QStringLiteral(".."), QStringLiteral("csv")), QStringLiteral("file.csv"));
}

QTEST_GUILESS_MAIN(TestFileNames)
#include "tst_file_names.moc"
