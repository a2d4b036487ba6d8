// File uploads over real HTTP: the student CSV import with hostile fixtures, and bank slips.
#include "sample_slips.h"
#include "server_process.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTcpSocket>
#include <QTest>

using namespace korvane::test;

// Drives a running server over HTTP and checks both its answers and what it keeps: students read
// back through the API, slips looked up in its upload directory. One server and one bursar session
// serve nearly all tests, so students and stored slips pile up from test to test. Qt Test runs the
// slots in the order they are declared, and the second CSV test needs the students the first one
// imported. Tests about partial or slow bodies go below ApiClient and write raw requests to a
// socket; the quota test starts a server of its own.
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
    void slipArrivingSlowlyIsKeptWhole();
    void aUserHasTwoUploadsArrivingAtMost();
    void uploadPipelinedBehindARequestIsRefused();
    void schoolSlipsKeepToTheirQuota();

private:
    int studentCount() { return int(m_api->get("/api/students/").array().size()); }
    QJsonObject findStudent(const QString &surname);
    ServerProcess m_server;
    // Declared after m_server and therefore destroyed before it. It is null until initTestCase has
    // started the server.
    std::unique_ptr<ApiClient> m_api;
};

void TstServerUploads::initTestCase()
{
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    m_api = std::make_unique<ApiClient>(m_server.baseUrl());
    QVERIFY(m_api->login("bursar", ServerProcess::defaultDemoPassword()).contains("access"));
}

// Takes the first student with that surname, so a test should use surnames of its own. With no
// match the object is empty, its fields read as empty strings, and the caller's comparison fails.
QJsonObject TstServerUploads::findStudent(const QString &surname)
{
    for (const QJsonValue &v : m_api->get("/api/students/").array())
        if (v.toObject().value("surname").toString() == surname)
            return v.toObject();
    return {};
}

void TstServerUploads::csvImportReadsRfc4180()
{
    // Holds the awkward parts of the format: a byte order mark before the first heading, a comma
    // and a line break inside quotes, a doubled quote that stands for one, a blank line and empty
    // trailing fields. Headings are written with capitals and spaces here and as phone_number in
    // the next test; both forms must be understood.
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
    // Six line ends but three records: the break inside the quoted address ends no row, and the
    // blank line counts neither as a row nor as an error.
    QCOMPARE(o.value("total_rows").toInt(), 3);
    QCOMPARE(o.value("errors").toArray().size(), 0);
    QCOMPARE(o.value("success_rate").toString(), QStringLiteral("100%"));
    QVERIFY(!o.value("message").toString().isEmpty());

    const QJsonObject moyo = findStudent("Moyo");
    QCOMPARE(moyo.value("address").toString(), QStringLiteral("12 Main St, Harare"));
    QCOMPARE(moyo.value("grade").toString(), QStringLiteral("4B"));
    // Values starting with +, =, @ or -, which a spreadsheet may take for formulas, must be stored
    // exactly as they stand in the file.
    QCOMPARE(moyo.value("phone_number").toString(), QStringLiteral("+263 77 1"));
    const QJsonObject obrien = findStudent("O\"Brien");
    QCOMPARE(obrien.value("phone_number").toString(), QStringLiteral("=1+2"));
    QCOMPARE(obrien.value("address").toString(), QStringLiteral("Line one\r\nLine two"));
    QCOMPARE(obrien.value("sport_house").toString(), QStringLiteral("@house"));
    QCOMPARE(findStudent("Dube").value("phone_number").toString(), QStringLiteral("-5"));
}

void TstServerUploads::csvImportUpdatesAndReportsRows()
{
    const int before = studentCount();
    // With the heading as row 1, row 2 updates Moyo from the previous test, row 3 lacks a surname,
    // row 4 names a day February does not have, row 5 is short of fields and row 6 creates Zhou.
    // Two good rows of five give 40%, and the bad ones do not undo them.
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
    QCOMPARE(errors[0].toObject().value("row").toInt(), 3);
    QCOMPARE(errors[1].toObject().value("row").toInt(), 4);
    QCOMPARE(errors[2].toObject().value("row").toInt(), 5);
    for (const QJsonValue &e : errors)
        QVERIFY(!e.toObject().value("error").toString().isEmpty());
    QCOMPARE(studentCount(), before + 1);
    QCOMPARE(findStudent("Moyo").value("phone_number").toString(), QStringLiteral("+263 99 9"));
    // This file has no address column, and an absent column must leave the stored value alone
    // instead of blanking it.
    QCOMPARE(findStudent("Moyo").value("address").toString(), QStringLiteral("12 Main St, Harare"));
    // Dates with slashes are read day first: 3/4/2016 is the third of April.
    QCOMPARE(findStudent("Zhou").value("date_of_birth").toString(), QStringLiteral("2016-04-03"));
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
    QTest::addColumn<QString>("says");

    QTest::newRow("empty") << "a.csv" << QByteArray() << 400 << "empty";
    QTest::newRow("only a bom and blanks")
        << "a.csv" << QByteArray("\xEF\xBB\xBF \r\n") << 400 << "empty";
    QTest::newRow("latin-1") << "a.csv" << QByteArray("surname,name\nM\xFCller,Jo\n") << 400
                             << "UTF-8";
    // The length is given because the bytes include zeros, and a QByteArray made from the bare
    // literal would stop at the first. The name is acceptable, so the refusal has to come from the
    // content.
    QTest::newRow("png named csv")
        << "a.csv" << QByteArray("\x89PNG\r\n\x1A\n\0\0\0", 11) << 400 << "CSV";
    QTest::newRow("not named csv") << "a.xlsx" << QByteArray("surname,name\nA,B\n") << 400 << "CSV";
    QTest::newRow("no name columns") << "a.csv" << QByteArray("foo,bar\n1,2\n") << 400 << "surname";
    QTest::newRow("header only") << "a.csv" << QByteArray("surname,name\r\n") << 400
                                 << "no students";
    // The quote before Moyo is never closed, so no row after it can be trusted to end where it
    // seems to. The whole file is refused, where a single bad row would only be listed under
    // errors.
    QTest::newRow("open quote") << "a.csv" << QByteArray("surname,name\n\"Moyo,Rudo\n") << 400
                                << "quoted";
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
    QCOMPARE(studentCount(), before);
}

namespace {
// Real pictures, each of its own bytes.
QByteArray picture(const char *format, int seed, QSize size = {24, 16})
{
    QImage image(size, QImage::Format_RGB32);
    // Seeds below 256 each give their own colour, because 37 is odd and the red value repeats only
    // after 256 steps; seed 1 gives (37, 91, 13). Tests that expect 201 need new bytes, as the
    // server answers 200 for a file it already has.
    image.fill(QColor::fromRgb(seed * 37 % 256, seed * 91 % 256, seed * 13 % 256));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}
QByteArray jpeg(int seed = 1)
{
    return picture("JPG", seed);
}
QByteArray png(int seed = 1)
{
    return picture("PNG", seed);
}
QByteArray pdf(const QByteArray &note = "slip")
{
    return samplePdf(note);
}
// A PDF of exactly `size` bytes.
QByteArray pdfOfSize(qsizetype size)
{
    // The offsets at its end grow by a digit or two with the padding.
    QByteArray out = samplePdf("big", size - samplePdf("big").size() - 2);
    // The first try shows by how much the padded file misses the target, and the second corrects
    // the padding by that amount: a file three bytes too long gets three bytes less. The size must
    // be larger than the unpadded sample.
    return samplePdf("big", size - samplePdf("big").size() - 2 - (out.size() - size));
}
// A JPEG whose header claims `width` × `height` pixels (JPEG headers carry no checksum).
QByteArray jpegClaiming(int width, int height)
{
    QByteArray out = jpeg(9);
    // FF C0 opens the frame header of a baseline JPEG. Two bytes of length and one of precision
    // follow, so the height lies at offsets 5 and 6 and the width at 7 and 8, high byte first:
    // 20000 becomes 4E 20 in hex. The picture data itself stays small.
    const qsizetype sof = out.indexOf("\xFF\xC0");
    out[sof + 5] = char(height >> 8);
    out[sof + 6] = char(height & 0xFF);
    out[sof + 7] = char(width >> 8);
    out[sof + 8] = char(width & 0xFF);
    return out;
}

// A multipart body with one file part, as ApiClient::upload sends it.
QByteArray multipart(const QByteArray &boundary, const QString &fileName, const QByteArray &data)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
           fileName.toUtf8() + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data +
           "\r\n--" + boundary + "--\r\n";
}

QByteArray uploadHeader(const QString &token, qint64 length, const QByteArray &boundary,
                        const QByteArray &extra = {})
{
    // The length is that of the whole multipart body. A caller may announce more than it then
    // sends, which is how tests below keep an upload unfinished. Lines in extra must bring their
    // own line ends, because the blank line that closes the headers follows directly.
    return "POST /api/uploads/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token.toUtf8() +
           "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
           "\r\nContent-Length: " + QByteArray::number(length) + "\r\n" + extra + "\r\n";
}

// Reads until a whole answer is in or the server closes; the status, 0 for none.
int readStatus(QTcpSocket &s, QByteArray *answer = nullptr, int waitMs = 10000)
{
    QByteArray got;
    QDeadlineTimer deadline(waitMs);
    // Stops at a blank line followed by an opening brace, the start of a JSON body, so headers
    // alone do not end the loop. One deadline covers all the waits, and the short reads after the
    // loop collect the rest of the body until 200 ms pass in silence.
    while (!deadline.hasExpired() && !got.contains("\r\n\r\n{") &&
           s.state() == QAbstractSocket::ConnectedState)
        if (s.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            got += s.readAll();
    while (s.waitForReadyRead(200))
        got += s.readAll();
    got += s.readAll();
    if (answer)
        *answer = got;
    // Looks at the first answer in the buffer only: "HTTP/1.1 " is nine characters long, so the
    // three digits start at offset 9.
    return got.startsWith("HTTP/1.1 ") ? got.mid(9, 3).toInt() : 0;
}

} // namespace

void TstServerUploads::slips_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("status");

    // Rows that expect 201 must not repeat the bytes of an earlier slip, hence the different seeds
    // and notes.
    QTest::newRow("jpg") << "slip.jpg" << jpeg() << 201;
    QTest::newRow("jpeg upper case") << "SLIP.JPEG" << jpeg(2) << 201;
    QTest::newRow("png") << "slip.png" << png() << 201;
    QTest::newRow("pdf with a path") << "../../etc/slip.pdf" << pdf() << 201;
    // The limit applies to the file and not to the request: the multipart body around this one is
    // already over 10 MiB and is still accepted.
    QTest::newRow("exactly 10 MiB") << "big.pdf" << pdfOfSize(10 * 1024 * 1024) << 201;
    QTest::newRow("one byte over") << "big.pdf" << pdfOfSize(10 * 1024 * 1024 + 1) << 413;
    // Refusals come in two kinds: 415 when the extension is not accepted or the first bytes do not
    // fit it, and 400 when the file is empty or starts correctly but is no whole picture or
    // document.
    QTest::newRow("program named jpg")
        << "slip.jpg" << QByteArray("MZ\x90\0", 4) + QByteArray(50, 'x') << 415;
    QTest::newRow("png named pdf") << "slip.pdf" << png(3) << 415;
    QTest::newRow("text file") << "slip.txt" << QByteArray("hello") << 415;
    QTest::newRow("empty") << "slip.png" << QByteArray() << 400;
    QTest::newRow("no dot: the name is no extension") << "pdf" << pdf() + "4" << 415;
    QTest::newRow("another extension after") << "slip.pdf.bak" << pdf() + "5" << 415;
    // 16 + 150 + 4 characters make 170, past the 120 that slips() allows for original_name, so the
    // name must be shortened without losing .PDF. The earlier dots must not be taken for the start
    // of the extension.
    QTest::newRow("long name keeps its extension")
        << QString(QStringLiteral("scan 2024.05.01 ") + QString(150, QLatin1Char('x')) +
                   QStringLiteral(".PDF"))
        << pdf("6") << 201;
    // Only what decodes, or parses, whole is a slip.
    QTest::newRow("png signature alone") << "slip.png" << QByteArray("\x89PNG\r\n\x1A\n", 8) << 400;
    QTest::newRow("png signature then html")
        << "slip.png" << QByteArray("\x89PNG\r\n\x1A\n<html><script>x()</script></html>") << 400;
    QTest::newRow("pdf header then a zip")
        << "slip.pdf" << QByteArray("%PDF-1.7\nPK\x03\x04", 14) + QByteArray(300, 'z') << 400;
    QTest::newRow("jpeg cut short") << "slip.jpg" << jpeg(7).left(jpeg(7).size() / 2) << 400;
    QTest::newRow("jpeg of 20000 x 20000 pixels")
        << "slip.jpg" << jpegClaiming(20000, 20000) << 400;
}

void TstServerUploads::slips()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    const QDir uploads(m_server.dataDir() + "/uploads");
    const qsizetype before = uploads.entryList(QDir::Files).size();
    const ApiReply r = m_api->upload("/api/uploads/", fileName, content);
    QVERIFY2(r.status == status, r.body.constData());
    if (status != 201) {
        QVERIFY(!r.object().value("detail").toString().isEmpty());
        QCOMPARE(uploads.entryList(QDir::Files).size(), before);
        return;
    }
    const QJsonObject o = r.object();
    const QString stored = o.value("file").toString();
    QVERIFY(!stored.contains('/'));
    // The name on disk must not repeat the client's base name, which for ../../etc/slip.pdf is
    // "slip". The client's name comes back in original_name, without its directories.
    QVERIFY(!stored.contains(QFileInfo(fileName).completeBaseName(), Qt::CaseInsensitive));
    QVERIFY(!o.value("original_name").toString().contains('/'));
    QVERIFY(o.value("original_name").toString().size() <= 120);
    QVERIFY(o.value("original_name")
                .toString()
                .endsWith(QFileInfo(fileName).suffix(), Qt::CaseInsensitive));
    const QFileInfo fi(uploads.filePath(stored));
    QVERIFY(fi.exists());
    QCOMPARE(fi.size(), content.size());
    QCOMPARE(fi.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    QCOMPARE(o.value("size").toInteger(), content.size());
}

void TstServerUploads::sameSlipTwiceIsOneUpload()
{
    const QByteArray content = pdf("unique");
    const ApiReply a = m_api->upload("/api/uploads/", "a.pdf", content);
    const ApiReply b = m_api->upload("/api/uploads/", "b.pdf", content);
    QCOMPARE(a.status, 201);
    QCOMPARE(b.status, 200);
    // The bytes decide and not the name: b.pdf gets the id given to a.pdf, and 200 says that
    // nothing new was created.
    QCOMPARE(b.object().value("id"), a.object().value("id"));
}

// A slip sent in pieces, with pauses, arrives whole (kept on disk while it comes).
void TstServerUploads::slipArrivingSlowlyIsKeptWhole()
{
    const QString token = ApiClient(m_server.baseUrl())
                              .login("clerk", ServerProcess::defaultDemoPassword())
                              .value("access")
                              .toString();
    const QByteArray content = pdfOfSize(3 * 1024 * 1024 + 17);
    const QByteArray body = multipart("b0undary", "slow.pdf", content);
    QTcpSocket s;
    s.connectToHost(m_server.baseUrl().host(), m_server.port());
    QVERIFY(s.waitForConnected(5000));
    // A client that waits to be asked for the body is asked.
    s.write(uploadHeader(token, body.size(), "b0undary", "Expect: 100-continue\r\n"));
    // The interim answer has to be taken off the socket before the body is sent; otherwise
    // readStatus would report 100 instead of the final status.
    QByteArray asked;
    QDeadlineTimer deadline(5000);
    while (!asked.contains("\r\n\r\n") && s.waitForReadyRead(int(deadline.remainingTime())))
        asked += s.readAll();
    QVERIFY2(asked.startsWith("HTTP/1.1 100 Continue\r\n"), asked.constData());
    for (qsizetype at = 0; at < body.size(); at += 512 * 1024) {
        QTest::qWait(20);
        s.write(body.mid(at, 512 * 1024));
        s.waitForBytesWritten(5000);
    }
    QByteArray answer;
    QCOMPARE(readStatus(s, &answer), 201);
    const QJsonObject o =
        QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
    QCOMPARE(o.value("size").toInteger(), content.size());
    // The hash is taken over the file alone, so a match shows that the multipart lines around it
    // were cut off at the right bytes.
    QCOMPARE(
        o.value("sha256").toString(),
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
    QFile stored(m_server.dataDir() + "/uploads/" + o.value("file").toString());
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QVERIFY(stored.readAll() == content);
}

// Two unfinished uploads of one user; a third is turned away at once (and says when to try
// again) until one of them ends.
void TstServerUploads::aUserHasTwoUploadsArrivingAtMost()
{
    const QString token = ApiClient(m_server.baseUrl())
                              .login("clerk", ServerProcess::defaultDemoPassword())
                              .value("access")
                              .toString();
    const QByteArray body = multipart("b1", "held.pdf", pdfOfSize(2 * 1024 * 1024));
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 2; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(m_server.baseUrl().host(), m_server.port());
        QVERIFY(s->waitForConnected(5000));
        // Sends 64 KiB of a body announced at more than 2 MiB, so the server is left waiting for
        // the rest and the upload stays unfinished.
        s->write(uploadHeader(token, body.size(), "b1") + body.left(64 * 1024));
        s->waitForBytesWritten(5000);
        held.push_back(std::move(s));
    }
    // A round trip after them: by its answer the server has read both headers.
    QTRY_VERIFY(held[1]->bytesToWrite() == 0);
    ApiClient probe(m_server.baseUrl());
    probe.setToken(token);
    QCOMPARE(probe.get("/api/users/me/").status, 200);
    QTcpSocket third;
    third.connectToHost(m_server.baseUrl().host(), m_server.port());
    QVERIFY(third.waitForConnected(5000));
    // With only 1000 bytes of the body sent, a 429 shows that the server decides without waiting
    // for the whole file.
    third.write(uploadHeader(token, body.size(), "b1") + body.left(1000));
    QByteArray answer;
    QCOMPARE(readStatus(third, &answer), 429);
    QVERIFY2(answer.contains("Retry-After:"), answer.constData());
    // Another user is not held up by them.
    QCOMPARE(m_api->upload("/api/uploads/", "other.png", png(41)).status, 201);

    // Drops the connection in the middle of the body. The other held upload stays open, so the
    // next one can only take the place freed here.
    held[0]->abort();
    held.erase(held.begin());
    int seed = 50;
    ApiClient clerk(m_server.baseUrl());
    clerk.setToken(token);
    // The server may notice the lost connection a little later, so the upload is retried. The
    // macro can evaluate its expression again even after it has held; seed++ gives each try new
    // bytes, since the same picture would be answered with 200 and fail the check.
    QTRY_VERIFY_WITH_TIMEOUT(clerk.upload("/api/uploads/", "after.png", png(seed++)).status == 201,
                             5000);
    held.clear();
}

// An upload sent behind another request before its answer could not be parted soundly from it:
// refused, nothing stored.
void TstServerUploads::uploadPipelinedBehindARequestIsRefused()
{
    const QString token = ApiClient(m_server.baseUrl())
                              .login("clerk", ServerProcess::defaultDemoPassword())
                              .value("access")
                              .toString();
    const QDir uploads(m_server.dataDir() + "/uploads");
    const qsizetype before = uploads.entryList(QDir::Files).size();
    const QByteArray body = multipart("b2", "piped.pdf", pdfOfSize(1024 * 1024));
    QTcpSocket s;
    s.connectToHost(m_server.baseUrl().host(), m_server.port());
    QVERIFY(s.waitForConnected(5000));
    // Both requests leave in one write, so the upload follows before the GET can be answered. The
    // first status read back must be the refusal and not a 200 for the GET.
    s.write("GET /api/users/me/ HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token.toUtf8() +
            "\r\n\r\n" + uploadHeader(token, body.size(), "b2") + body.left(2000));
    QByteArray answer;
    QCOMPARE(readStatus(s, &answer), 400);
    QVERIFY2(answer.contains("pipelined"), answer.constData());
    QCOMPARE(uploads.entryList(QDir::Files).size(), before);
}

// With a quota of 1 MiB, a slip that would pass it is refused with the figures, and nothing
// is kept of it.
void TstServerUploads::schoolSlipsKeepToTheirQuota()
{
    // The quota is set when a server starts, and slips kept by the tests above must not count
    // towards it, so this test has its own.
    ServerProcess server;
    QVERIFY2(server.start({"--demo", "--demo-accounts-only", "--slip-quota", "1"}),
             server.output().constData());
    ApiClient clerk(server.baseUrl());
    QVERIFY(clerk.login("clerk", ServerProcess::defaultDemoPassword()).contains("access"));
    QCOMPARE(clerk.upload("/api/uploads/", "a.pdf", pdfOfSize(600 * 1024)).status, 201);
    // 600 KiB are in use, and 500 KiB more would make 1126400 bytes, above the quota of 1048576.
    // The refused slip does not count, so 400 KiB still fit afterwards, making 1024000.
    const ApiReply over = clerk.upload("/api/uploads/", "b.pdf", pdfOfSize(500 * 1024));
    QCOMPARE(over.status, 413);
    const QString detail = over.object().value("detail").toString();
    QVERIFY2(detail.contains("1 MiB") && detail.contains("1048576"), qPrintable(detail));
    QCOMPARE(over.object().value("used_bytes").toInteger(), 600 * 1024);
    QCOMPARE(QDir(server.dataDir() + "/uploads").entryList(QDir::Files).size(), 1);
    // What still fits is taken.
    QCOMPARE(clerk.upload("/api/uploads/", "c.pdf", pdfOfSize(400 * 1024)).status, 201);
}

// Runs the class under a QCoreApplication, so no display is needed. The moc output is included
// here because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstServerUploads)
#include "tst_server_uploads.moc"
