// File uploads over real HTTP: the student CSV import with hostile fixtures, and bank slips.
#include "server_process.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace korvane::test;

// Sends student CSV files and bank slips to a running server and checks its answers, the student
// list and the files left on disk. One server and one client signed in as bursar are set up before
// the first test and shared by the rest, so stored rows carry over from test to test. Qt Test runs
// the slots in declaration order, and the update test needs the student Moyo that the first import
// created. The refusal tables compare counts before and after instead of absolute numbers, so they
// do not depend on what ran earlier.
class TstServerUploads : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void csvImportReadsRfc4180();
    void csvImportUpdatesAndReportsRows();
    void csvRefusals_data();
    void csvRefusals();
    void slips_data();
    void slips();
    void sameSlipTwiceIsOneUpload();

private:
    // Reads the whole list anew on each call, so the difference between two calls shows what an
    // import stored in between.
    int studentCount() { return int(m_api->get("/api/students/").array().size()); }
    QJsonObject findStudent(const QString &surname);
    ServerProcess m_server;
    // Declared after m_server and so destroyed before it. It stays null until initTestCase has
    // started the server and knows its base URL.
    std::unique_ptr<ApiClient> m_api;
};

void TstServerUploads::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none of them meets a null m_api.
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    m_api = std::make_unique<ApiClient>(m_server.baseUrl());
    QVERIFY(m_api->login("bursar", ServerProcess::defaultDemoPassword()).contains("access"));
}

// Returns the first student with exactly this surname, or an empty object. A missing student
// therefore shows up as an empty string in the caller's comparison, not as a crash.
QJsonObject TstServerUploads::findStudent(const QString &surname)
{
    for (const QJsonValue &v : m_api->get("/api/students/").array())
        if (v.toObject().value("surname").toString() == surname)
            return v.toObject();
    return {};
}

void TstServerUploads::csvImportReadsRfc4180()
{
    // Covers a byte order mark before the first header, a quoted comma, a doubled quote, a line
    // break inside quotes, a blank line and empty last fields. A hex escape takes in every hex
    // digit that follows: the S of Surname ends \xBF, but a header starting with A to F would be
    // swallowed.
    const QByteArray csv = "\xEF\xBB\xBFSurname,Name,Gender,Phone Number,Address,Sport House\r\n"
                           "Moyo,Rudo,Girl,+263 77 1,\"12 Main St, Harare\",Lion\r\n"
                           "\"O\"\"Brien\",Sean,Boy,=1+2,\"Line one\r\nLine two\",@house\r\n"
                           "\r\n"
                           "Dube,Sipho,Boy,-5,,\r\n";
    const ApiReply r =
        m_api->upload("/api/students/upload-csv/", "Grade 4B.csv", csv, {{"grade", "4B"}});
    QCOMPARE(r.status, 200);
    const QJsonObject o = r.object();
    QCOMPARE(o.value("created").toInt(), 3);
    QCOMPARE(o.value("updated").toInt(), 0);
    // Three records out of six text lines after the mark: the header and the blank line do not
    // count, and the quoted address spans two lines.
    QCOMPARE(o.value("total_rows").toInt(), 3);
    QCOMPARE(o.value("errors").toArray().size(), 0);
    QCOMPARE(o.value("success_rate").toString(), QStringLiteral("100%"));
    QVERIFY(!o.value("message").toString().isEmpty());

    const QJsonObject moyo = findStudent("Moyo");
    QCOMPARE(moyo.value("address").toString(), QStringLiteral("12 Main St, Harare"));
    // The file has no grade column; the value comes from the form field sent along with it.
    QCOMPARE(moyo.value("grade").toString(), QStringLiteral("4B"));
    QCOMPARE(moyo.value("phone_number").toString(), QStringLiteral("+263 77 1"));
    const QJsonObject obrien = findStudent("O\"Brien");
    // Values starting with =, @, + or - must come back unchanged, with no quote or space put in
    // front.
    QCOMPARE(obrien.value("phone_number").toString(), QStringLiteral("=1+2"));
    QCOMPARE(obrien.value("address").toString(), QStringLiteral("Line one\r\nLine two"));
    QCOMPARE(obrien.value("sport_house").toString(), QStringLiteral("@house"));
    QCOMPARE(findStudent("Dube").value("phone_number").toString(), QStringLiteral("-5"));
}

void TstServerUploads::csvImportUpdatesAndReportsRows()
{
    const int before = studentCount();
    // Moyo is updated and Zhou created. The other three rows fail: no surname, 31 February, and
    // two fields under a header of four. Two good rows out of five give the 40% below.
    const QByteArray csv = "surname,name,phone_number,date_of_birth\n"
                           "Moyo,Rudo,+263 99 9,2015-06-01\n"
                           ",NoSurname,1,\n"
                           "Gumbo,Tari,2,31/02/2015\n"
                           "Gumbo,Tari\n"
                           "Zhou,Nyasha,3,3/4/2016\n";
    const QJsonObject o =
        m_api->upload("/api/students/upload-csv/", "4B.csv", csv, {{"grade", "4B"}}).object();
    QCOMPARE(o.value("updated").toInt(), 1);
    QCOMPARE(o.value("created").toInt(), 1);
    QCOMPARE(o.value("total_rows").toInt(), 5);
    QCOMPARE(o.value("success_rate").toString(), QStringLiteral("40%"));
    const QJsonArray errors = o.value("errors").toArray();
    QCOMPARE(errors.size(), 3);
    // Rows are numbered with the header as row 1, so the first data row is 2 and the failing ones
    // are 3, 4 and 5.
    QCOMPARE(errors[0].toObject().value("row").toInt(), 3);
    QCOMPARE(errors[1].toObject().value("row").toInt(), 4);
    QCOMPARE(errors[2].toObject().value("row").toInt(), 5);
    for (const QJsonValue &e : errors)
        QVERIFY(!e.toObject().value("error").toString().isEmpty());
    QCOMPARE(studentCount(), before + 1);
    QCOMPARE(findStudent("Moyo").value("phone_number").toString(), QStringLiteral("+263 99 9"));
    // This file has no address column, so the update must leave the address from the earlier
    // import alone.
    QCOMPARE(findStudent("Moyo").value("address").toString(), QStringLiteral("12 Main St, Harare"));
    // 3/4/2016 is read day first, as 3 April.
    QCOMPARE(findStudent("Zhou").value("date_of_birth").toString(), QStringLiteral("2016-04-03"));
    // A client of its own, so that the shared one stays signed in as bursar for the later tests.
    ApiClient clerk(m_server.baseUrl());
    clerk.login("clerk", ServerProcess::defaultDemoPassword());
    QCOMPARE(clerk.upload("/api/students/upload-csv/", "4B.csv", csv, {{"grade", "4B"}}).status,
             403);
}

void TstServerUploads::csvRefusals_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("status");
    // A piece of text the refusal's detail must contain, upper or lower case.
    QTest::addColumn<QString>("says");

    QTest::newRow("empty") << "a.csv" << QByteArray() << 400 << "empty";
    QTest::newRow("only a bom and blanks")
        << "a.csv" << QByteArray("\xEF\xBB\xBF \r\n") << 400 << "empty";
    // The single byte FC is ü in Latin-1 but cannot occur in valid UTF-8.
    QTest::newRow("latin-1") << "a.csv" << QByteArray("surname,name\nM\xFCller,Jo\n") << 400
                             << "UTF-8";
    // The length is given because the text holds null bytes, at the first of which QByteArray
    // would otherwise stop: 8 signature bytes and 3 nulls make 11.
    QTest::newRow("png named csv")
        << "a.csv" << QByteArray("\x89PNG\r\n\x1A\n\0\0\0", 11) << 400 << "CSV";
    QTest::newRow("not named csv") << "a.xlsx" << QByteArray("surname,name\nA,B\n") << 400 << "CSV";
    QTest::newRow("no name columns") << "a.csv" << QByteArray("foo,bar\n1,2\n") << 400 << "surname";
    QTest::newRow("header only") << "a.csv" << QByteArray("surname,name\r\n") << 400
                                 << "no students";
    QTest::newRow("open quote") << "a.csv" << QByteArray("surname,name\n\"Moyo,Rudo\n") << 400
                                << "quoted";
    // The 13 bytes of header come on top of a full 10 MiB, so the file is 13 bytes over.
    QTest::newRow("over 10 MiB") << "a.csv"
                                 << (QByteArray("surname,name\n") +
                                     QByteArray(10 * 1024 * 1024, 'a'))
                                 << 413 << "10 MiB";
}

void TstServerUploads::csvRefusals()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    QFETCH(QString, says);
    const int before = studentCount();
    const ApiReply r =
        m_api->upload("/api/students/upload-csv/", fileName, content, {{"grade", "7"}});
    QCOMPARE(r.status, status);
    const QString detail = r.object().value("detail").toString();
    QVERIFY2(detail.contains(says, Qt::CaseInsensitive), qPrintable(detail));
    // A refused file must not leave some of its rows behind.
    QCOMPARE(studentCount(), before);
}

namespace {
// This and the next two helpers build only the leading bytes of their format plus filler; no real
// picture or document is needed for a 201.
QByteArray jpeg()
{
    return QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100, 'j');
}
QByteArray png()
{
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(100, 'p');
}
QByteArray pdf()
{
    return QByteArray("%PDF-1.4\n") + QByteArray(100, 'd');
}
} // namespace

void TstServerUploads::slips_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("status");

    QTest::newRow("jpg") << "slip.jpg" << jpeg() << 201;
    // The digit added here and in later rows keeps the contents distinct. Bytes already uploaded
    // are answered with 200, as sameSlipTwiceIsOneUpload shows, and the row would miss its 201.
    QTest::newRow("jpeg upper case") << "SLIP.JPEG" << jpeg() + "2" << 201;
    QTest::newRow("png") << "slip.png" << png() << 201;
    QTest::newRow("pdf with a path") << "../../etc/slip.pdf" << pdf() << 201;
    // The filler makes up for the 109 bytes of pdf(), so the total is exactly 10485760; the next
    // row adds one byte and is refused.
    QTest::newRow("exactly 10 MiB")
        << "big.pdf" << (pdf() + QByteArray(10 * 1024 * 1024 - pdf().size(), 'x')) << 201;
    QTest::newRow("one byte over")
        << "big.pdf" << (pdf() + QByteArray(10 * 1024 * 1024 - pdf().size() + 1, 'x')) << 413;
    QTest::newRow("program named jpg")
        << "slip.jpg" << QByteArray("MZ\x90\0", 4) + QByteArray(50, 'x') << 415;
    QTest::newRow("png named pdf") << "slip.pdf" << png() + "3" << 415;
    QTest::newRow("text file") << "slip.txt" << QByteArray("hello") << 415;
    QTest::newRow("empty") << "slip.png" << QByteArray() << 400;
    QTest::newRow("no dot: the name is no extension") << "pdf" << pdf() + "4" << 415;
    QTest::newRow("another extension after") << "slip.pdf.bak" << pdf() + "5" << 415;
    // 16 + 150 + 4 = 170 characters, over the 120 that slips() allows for original_name, so the
    // name must be shortened without losing .PDF. The dots in the date must not be taken for the
    // extension.
    QTest::newRow("long name keeps its extension")
        << QString(QStringLiteral("scan 2024.05.01 ") + QString(150, QLatin1Char('x')) +
                   QStringLiteral(".PDF"))
        << pdf() + "6" << 201;
}

void TstServerUploads::slips()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    // Looks straight into the server's data directory, so a file left behind by a refused upload
    // is noticed even if no answer mentions it.
    const QDir uploads(m_server.dataDir() + "/uploads");
    const qsizetype before = uploads.entryList(QDir::Files).size();
    const ApiReply r = m_api->upload("/api/uploads/", fileName, content);
    QCOMPARE(r.status, status);
    if (status != 201) {
        QVERIFY(!r.object().value("detail").toString().isEmpty());
        QCOMPARE(uploads.entryList(QDir::Files).size(), before);
        return;
    }
    const QJsonObject o = r.object();
    const QString stored = o.value("file").toString();
    QVERIFY(!stored.contains('/'));
    // The name on disk must not be built from the sender's name. For ../../etc/slip.pdf the part
    // looked for is "slip".
    QVERIFY(!stored.contains(QFileInfo(fileName).completeBaseName(), Qt::CaseInsensitive));
    QVERIFY(!o.value("original_name").toString().contains('/'));
    QVERIFY(o.value("original_name").toString().size() <= 120);
    QVERIFY(o.value("original_name")
                .toString()
                .endsWith(QFileInfo(fileName).suffix(), Qt::CaseInsensitive));
    const QFileInfo fi(uploads.filePath(stored));
    QVERIFY(fi.exists());
    QCOMPARE(fi.size(), content.size());
    // Both bits must be clear: the stored slip is not readable by the group or by other users.
    QCOMPARE(fi.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    QCOMPARE(o.value("size").toInteger(), content.size());
}

void TstServerUploads::sameSlipTwiceIsOneUpload()
{
    // No earlier row uses this ending, so the first upload is really new and gives 201.
    const QByteArray content = pdf() + "unique";
    const ApiReply a = m_api->upload("/api/uploads/", "a.pdf", content);
    const ApiReply b = m_api->upload("/api/uploads/", "b.pdf", content);
    QCOMPARE(a.status, 201);
    // The same bytes under another name give 200 and the first upload's id: the content decides,
    // not the name.
    QCOMPARE(b.status, 200);
    QCOMPARE(b.object().value("id"), a.object().value("id"));
}

QTEST_GUILESS_MAIN(TstServerUploads)
#include "tst_server_uploads.moc"
