// Importing a class from a CSV file, through the upload page, against the real korvane-server:
// good files, rejected rows, and files the page refuses before anything is sent.
#include "areas/students/csv_upload_screen.h"
#include "server/server_process.h"
#include "support/service_fixture.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

using namespace korvane;
using namespace korvane::test;

namespace {

// A navigator with a root page and the upload screen on top, so that finishing the screen reports
// through the push callback into result. The picker is replaced by one that answers from nextPick,
// so no real file dialog opens. Both lambdas capture this, so the object must stay where it was
// built while the screen lives.
struct Window {
    Navigator nav;
    CsvUploadScreen *screen;
    // Empty while the screen is still open, then the flag it finished with; a test can therefore
    // tell "left with false" from "not left yet".
    std::optional<bool> result;
    int picks = 0;
    // What the next pick returns; empty stands for a picker the user cancelled.
    std::optional<QString> nextPick;

    explicit Window(ApiService &api)
    {
        nav.resize(1000, 760);
        nav.push(new Page(QStringLiteral("Root")));
        screen = new CsvUploadScreen(api, QStringLiteral("students"));
        screen->setFilePicker([this](QWidget *) {
            ++picks;
            return nextPick;
        });
        nav.push(screen, [this](bool r) { result = r; });
        nav.show();
    }
};

// Presses a button of the dialog the page shows now and returns that dialog's texts.
QStringList press(CsvUploadScreen *screen, const QString &button, const QString &dialogName)
{
    QStringList texts;
    // The test macros leave the enclosing function with a plain return, which a function yielding
    // QStringList can't compile, hence the void lambda. A failure inside it ends only the lambda:
    // press still returns what it has gathered, an empty list if no dialog appeared, and the
    // caller runs on.
    [&] {
        QTRY_VERIFY(screen->openDialog());
        AlertDialog *d = screen->openDialog();
        QCOMPARE(d->objectName(), dialogName);
        // The texts are read before the click, since the click may close the dialog they belong
        // to.
        for (QLabel *l : d->findChildren<QLabel *>())
            texts << l->text();
        auto *b = d->findChild<QPushButton *>(QStringLiteral("dialogButton:") + button);
        QVERIFY2(b, qPrintable(button));
        b->click();
    }();
    return texts;
}

} // namespace

class TestCsvImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { Navigator::setAnimationsEnabled(false); }
    void classFileCreatesStudents();
    void rejectedRowsAreListed();
    void everyRowRefusedIsAFailure();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void cancelledConfirmationSendsNothing();
    void anySuccessStatusIsSuccess();

private:
    QString write(const QString &name, const QByteArray &content);
    int studentsInGrade(const QString &grade);

    // Started once and shared by the tests that use the real server, so students imported by one
    // test are still there for the next. Each of those tests needs a file name, and so a grade, of
    // its own for its counts to hold.
    ServerProcess m_server;
    QTemporaryDir m_files;
};

void TestCsvImport::initTestCase()
{
    QVERIFY2(m_server.start(), m_server.output().constData());
}

// Writes the bytes unchanged into the temporary directory, replacing a file of the same name, and
// returns the path, or an empty string if the file can't be opened.
QString TestCsvImport::write(const QString &name, const QByteArray &content)
{
    const QString path = m_files.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(content);
    return path;
}

// Asks the server through a separate client, so the count does not depend on what the page
// believes. The grade must match exactly, including case; each match adds 1 to n.
int TestCsvImport::studentsInGrade(const QString &grade)
{
    ApiClient client(m_server.baseUrl());
    client.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    int n = 0;
    for (const QJsonValue &v : client.get(QStringLiteral("/api/students/")).array())
        n += v.toObject().value(QStringLiteral("grade")).toString() == grade;
    return n;
}

void TestCsvImport::classFileCreatesStudents()
{
    ServiceFixture fx({}, m_server.baseUrl());
    QCoro::waitFor(fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()));
    Window w(*fx.api);
    QCOMPARE(w.screen->title(), QStringLiteral("Upload STUDENTS CSV"));
    QVERIFY(!w.screen->findChild<QPushButton *>(QStringLiteral("uploadCsvButton"))->isEnabled());

    // The extension is in capitals and the last row has no date of birth; all three rows must
    // still be created. The grade is the file name without its extension: "Form 2A.CSV" gives
    // "Form 2A".
    const QString path =
        write(QStringLiteral("Form 2A.CSV"),
              "surname,name,gender,date_of_birth\r\nMoyo,Tariro,Girl,2012-03-04\r\n"
              "Dube,Farai,Boy,2012-07-01\r\nNcube,Sipho,Boy,\r\n");
    w.nextPick = path;
    w.screen->findChild<QPushButton *>(QStringLiteral("csvFileBox"))->click();
    QCOMPARE(w.screen->fileName(), QStringLiteral("Form 2A.CSV"));
    // The file holds 109 bytes, about a tenth of a kilobyte, which is shown as 0.
    QCOMPARE(w.screen->findChild<QLabel *>(QStringLiteral("selectedSizeLabel"))->text(),
             QStringLiteral("Size: 0 KB"));
    // A cancelled picker keeps the chosen file.
    w.nextPick.reset();
    w.screen->pickFile();
    QCOMPARE(w.screen->filePath(), QFileInfo(path).absoluteFilePath());

    // Only opens the confirmation and returns; the upload starts once press clicks the button
    // there.
    w.screen->uploadFile();
    const QStringList confirm =
        press(w.screen, QStringLiteral("Upload"), QStringLiteral("confirmUploadDialog"));
    QVERIFY(confirm.contains(QStringLiteral("Upload \"Form 2A.CSV\" to students?")));
    QTRY_VERIFY(w.screen->isUploading());
    QTRY_COMPARE(w.nav.toast()->text(),
                 QStringLiteral("📚 All students will be assigned to grade: \"Form 2A\""));
    const QStringList done =
        press(w.screen, QStringLiteral("Done"), QStringLiteral("uploadSuccessDialog"));
    const QString summary = done.join(QLatin1Char('\n'));
    QVERIFY2(summary.contains(QStringLiteral("✅ Created: 3 students")), qPrintable(summary));
    QVERIFY(summary.contains(QStringLiteral("📚 Grade Assigned: Form 2A")));
    // The updated line is left out when no student was updated.
    QVERIFY(!summary.contains(QStringLiteral("Updated")));
    QTRY_COMPARE(w.result, std::optional<bool>(true));
    QCOMPARE(studentsInGrade(QStringLiteral("Form 2A")), 3);
    QVERIFY(fx.log.contains(QStringLiteral("🔍 Grade taken from file name: \"Form 2A\"")));
}

void TestCsvImport::rejectedRowsAreListed()
{
    ServiceFixture fx({}, m_server.baseUrl());
    QCoro::waitFor(fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()));
    Window w(*fx.api);
    // One good row and seven whose date has 31 as its month, more than the dialog lists singly.
    QByteArray csv = "surname,name,date_of_birth\r\nGood,One,2011-01-01\r\n";
    for (int i = 0; i < 7; ++i)
        csv += "Bad" + QByteArray::number(i) + ",Row,31/31/2011\r\n";
    // The doubled extension is dropped whole: the student is looked up below under "grade7".
    w.screen->chooseFile(write(QStringLiteral("grade7.csv.csv"), csv));
    w.screen->uploadFile();
    press(w.screen, QStringLiteral("Upload"), QStringLiteral("confirmUploadDialog"));
    // "Upload Another" clears the file and opens the picker again a moment later.
    const QStringList texts =
        press(w.screen, QStringLiteral("Upload Another"), QStringLiteral("uploadSuccessDialog"));
    QVERIFY(texts.contains(QStringLiteral("❌ Errors: 7 rows"), Qt::CaseSensitive) ||
            texts.join(QLatin1Char('\n')).contains(QStringLiteral("❌ Errors: 7 rows")));
    // Counts labels that read exactly "Errors:", so the summary line with the number of rows is
    // not among them.
    QCOMPARE(texts.count(QStringLiteral("Errors:")), 1);
    int rows = 0;
    for (const QString &t : texts)
        rows += t.startsWith(QStringLiteral("• Row "));
    // At most five rows are listed: 7 refused less 5 shown leaves the 2 of the closing line.
    QCOMPARE(rows, 5);
    QVERIFY(texts.contains(QStringLiteral("... and 2 more errors")));
    QTRY_COMPARE(w.screen->fileName(), QString());
    // chooseFile does not go through the picker, so this one call comes from "Upload Another".
    // nextPick is empty, so it counts as cancelled and the file name stays empty.
    QTRY_COMPARE(w.picks, 1);
    QVERIFY(!w.result);
    QCOMPARE(studentsInGrade(QStringLiteral("grade7")), 1);
}

void TestCsvImport::everyRowRefusedIsAFailure()
{
    // The server takes the file and refuses each of its rows: nothing was imported, which is
    // no success, whatever the answer's flag says.
    ServiceFixture fx({}, m_server.baseUrl());
    QCoro::waitFor(fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()));
    Window w(*fx.api);
    w.screen->chooseFile(write(QStringLiteral("grade9.csv"),
                               "surname,name,date_of_birth\r\nBad,One,31/31/2011\r\n"
                               "Bad,Two,2011-13-40\r\n"));
    w.screen->uploadFile();
    press(w.screen, QStringLiteral("Upload"), QStringLiteral("confirmUploadDialog"));
    const QStringList texts =
        press(w.screen, QStringLiteral("OK"), QStringLiteral("uploadFailedDialog"));
    const QString reason =
        QStringLiteral("All 2 rows of the file were refused; no student was imported.");
    QVERIFY2(texts.contains(reason), qPrintable(texts.join(QLatin1Char('\n'))));
    int rows = 0;
    for (const QString &t : texts)
        rows += t.startsWith(QStringLiteral("• Row "));
    QCOMPARE(rows, 2);
    // Only the beginning is compared, as the status may go on after the reason.
    QVERIFY(w.screen->statusText().startsWith(QStringLiteral("Upload failed: ") + reason));
    QTRY_VERIFY(!w.screen->isUploading());
    QVERIFY(!w.screen->fileName().isEmpty()); // kept for another try
    QVERIFY(!w.result);
    QCOMPARE(studentsInGrade(QStringLiteral("grade9")), 0);
}

// Each row gives a file name, its bytes and the exact reason expected. The content is a QByteArray
// so that bytes which are not valid UTF-8 reach the file unchanged.
void TestCsvImport::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << "empty.csv" << QByteArray() << "The file is empty.";
    // The content is good CSV, so only the extension can be the cause of the refusal.
    QTest::newRow("not csv") << "class.xlsx" << QByteArray("surname,name\r\nA,B\r\n")
                             << "Only CSV files (.csv) can be uploaded.";
    // The 14 bytes of the header line plus 10,485,760 letters make 10,485,774, just 14 over the
    // limit.
    QTest::newRow("too large") << "huge.csv"
                               << QByteArray("surname,name\r\n") + QByteArray(10 * 1024 * 1024, 'a')
                               << "The file is larger than 10 MB (10,485,760 bytes).";
    // The byte E9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence, which the plain
    // "r" after it breaks.
    QTest::newRow("latin-1")
        << "latin.csv" << QByteArray("surname,name\r\nNd\xe9r\xe9,Jos\xe9\r\n")
        << "The file is not UTF-8 encoded. Save it as \"CSV UTF-8\" and try again.";
}

void TestCsvImport::refusedBeforeSending()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    ServiceFixture fx; // a scripted server: nothing may reach it
    Window w(*fx.api);
    w.screen->chooseFile(write(name, content));
    w.screen->uploadFile();
    // The failure dialog comes first here, without a confirmation before it.
    const QStringList texts =
        press(w.screen, QStringLiteral("OK"), QStringLiteral("uploadFailedDialog"));
    QVERIFY(texts.contains(reason));
    QCOMPARE(w.screen->statusText(), QStringLiteral("Upload failed: ") + reason);
    QCOMPARE(fx.server.requests().size(), 0);
    QVERIFY(!w.screen->isUploading());
    QVERIFY(!w.screen->fileName().isEmpty()); // kept for another try
}

void TestCsvImport::cancelledConfirmationSendsNothing()
{
    ServiceFixture fx;
    Window w(*fx.api);
    w.screen->chooseFile(write(QStringLiteral("3C.csv"), "surname,name\r\nA,B\r\n"));
    w.screen->uploadFile();
    press(w.screen, QStringLiteral("Cancel"), QStringLiteral("confirmUploadDialog"));
    // Lets the event loop run for a moment, so that a request started late would be seen by the
    // count below.
    QTest::qWait(20);
    QCOMPARE(fx.server.requests().size(), 0);
    QVERIFY(!w.screen->isUploading());
    // Leaving by the back arrow gives no result, so the list does not reload.
    w.screen->finish(false);
    QCOMPARE(w.result, std::optional<bool>(false));
}

void TestCsvImport::anySuccessStatusIsSuccess()
{
    ServiceFixture fx;
    // The answer is queued before the upload asks for it. It has status 201 rather than 200 and no
    // success flag, and the page must still report success.
    fx.server.enqueue(ScriptedResponse::json(
        201, QJsonObject{{QStringLiteral("created"), 2},
                         {QStringLiteral("updated"), 1},
                         {QStringLiteral("errors"), QJsonArray()},
                         {QStringLiteral("success_rate"), QStringLiteral("100%")}}));
    Window w(*fx.api);
    w.screen->chooseFile(write(QStringLiteral("4D.csv"), "surname,name\r\nA,B\r\nC,D\r\nE,F\r\n"));
    w.screen->uploadFile();
    press(w.screen, QStringLiteral("Upload"), QStringLiteral("confirmUploadDialog"));
    const QString summary =
        press(w.screen, QStringLiteral("Done"), QStringLiteral("uploadSuccessDialog"))
            .join(QLatin1Char('\n'));
    QVERIFY2(summary.contains(QStringLiteral("🔄 Updated: 1 students")), qPrintable(summary));
    // This also guards the next line: on a mismatch the test ends here, so first() is not called
    // on an empty list. No sign-in precedes the upload, so the first request is the upload itself.
    QCOMPARE(fx.server.count(QStringLiteral("/api/students/upload-csv/"), "POST"), 1);
    const ScriptedRequest &r = fx.server.requests().first();
    // In a multipart body an empty line parts a field's headers from its value, so this finds the
    // grade "4D", taken from "4D.csv", as the complete value.
    QVERIFY(r.body.contains("name=\"grade\"\r\n\r\n4D\r\n"));
}

QTEST_MAIN(TestCsvImport)
#include "tst_csv_import.moc"
