// The log a school can send for help: rotated so it stays small, and never holding a secret.
#include "core/diagnostics_report.h"
#include "core/log.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace korvane;

// Qt Test runs the private slots in the order they are declared. The log file, the sink, the
// filter rules and the message handler belong to the whole process, so a test that changes one has
// to undo it before the next test runs.
class TestLog : public QObject {
    Q_OBJECT
private slots:
    void secretsAreHidden_data();
    void secretsAreHidden();
    void fileRotatesAndKeepsOwnerOnly();
    void reportSaysWhatHelps();
    // Last: it leaves Qt's default handler under the program's.
    void areasAreLinesAsWrittenAndRulesQuietenThem();
};

namespace {
// A Qt message handler is a plain function pointer and can't capture a local list, so what it
// receives is gathered here.
QStringList passedOn;
void recordPassedOn(QtMsgType, const QMessageLogContext &, const QString &message)
{
    passedOn << message;
}
} // namespace

void TestLog::secretsAreHidden_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("hidden");
    QTest::newRow("bearer") << "GET /api/receipts/ Authorization: Bearer eyJhbGciOi.abc-_x="
                            << "GET /api/receipts/ Authorization: Bearer [hidden]";
    // The password holds a blank, so hiding has to run to the closing quote and not stop at the
    // first word.
    QTest::newRow("json password") << R"(body {"username":"clerk","password":"s3cret pass"})"
                                   << R"(body {"username":"clerk","password":"[hidden]"})";
    QTest::newRow("tokens") << R"({"access":"aaa.bbb","refresh":"ccc"})"
                            << R"({"access":"[hidden]","refresh":"[hidden]"})";
    // The raw string keeps the backslash, so the password is a\"b c. Ending at the first quote
    // would leave "b c" in the log. The number after it must survive.
    QTest::newRow("quote inside a password") << R"({"new_password":"a\"b c","x":1})"
                                             << R"({"new_password":"[hidden]","x":1})";
    // Here the value ends at the ampersand, and the next field stays readable.
    QTest::newRow("form field") << "new_password=hunter22&user=x"
                                << "new_password=[hidden]&user=x";
    // The user name goes along with the password, while the host and path stay for whoever reads
    // the log.
    QTest::newRow("url user information") << "database postgresql://korvane:pw@127.0.0.1/k"
                                          << "database postgresql://[hidden]@127.0.0.1/k";
    QTest::newRow("plain line kept") << "✅ Receipt RCT-000318 saved for $30.00"
                                     << "✅ Receipt RCT-000318 saved for $30.00";
}

void TestLog::secretsAreHidden()
{
    QFETCH(QString, line);
    QFETCH(QString, hidden);
    QCOMPARE(redactSecrets(line), hidden);
}

void TestLog::fileRotatesAndKeepsOwnerOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("korvane.log"));
    // Even with the tokens hidden, the 400 texts take 10 x 21 + 90 x 22 + 300 x 23 = 9090 bytes.
    // That is more than two files of 4096 bytes can hold, so the log rotates more than once and
    // the check for a ".2" file means something.
    QVERIFY(setLogFile(path, 4096));
    for (int i = 0; i < 400; ++i)
        qCInfo(lcApp).noquote() << QStringLiteral("line %1 token=abc%1").arg(i);
    setLogFile(QString());
    QFile current(path), older(path + QStringLiteral(".1"));
    QVERIFY(current.exists() && older.exists());
    QVERIFY(!QFile::exists(path + QStringLiteral(".2")));
    // The 100 bytes of slack leave room for a line that crosses the limit, as one of these lines
    // is far shorter than that.
    QVERIFY(current.size() <= 4096 + 100 && older.size() <= 4096 + 100);
    // The mask leaves the owner's own bits out of the comparison.
    QCOMPARE(current.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    QVERIFY(current.open(QIODevice::ReadOnly));
    const QByteArray text = current.readAll();
    QVERIFY(text.contains("line 399 token=[hidden]"));
    QVERIFY(!text.contains("abc399"));
    // The newest line can still be had after the file is let go. value(0) gives an empty string on
    // an empty list, so a missing line fails the check instead of reading out of range.
    QVERIFY(recentLogLines(1).value(0).startsWith(QLatin1String("line 399")));
}

void TestLog::reportSaysWhatHelps()
{
    DiagnosticsFacts facts;
    facts.version = QStringLiteral("0.1.0");
    // The user information is there to be hidden: ":pw@" must not turn up in the report.
    facts.serverAddress = QStringLiteral("https://office:pw@finance.school.example");
    facts.online = false;
    facts.signedInRole = QStringLiteral("clerk");
    facts.waiting = QStringLiteral("2 waiting payments");
    facts.setAside = {QStringLiteral("payment Moyo Tendai $300.00: Student does not exist")};
    // Of these three lines just the failed login counts as an error, so the report says "Last
    // errors: 1", quotes that line without its password and leaves out the start-up line.
    facts.logLines = {QStringLiteral("🔧 Initializing API service..."),
                      QStringLiteral("❌ Login failed, password=abc123"),
                      QStringLiteral("✅ Synced")};
    // A fixed time in UTC gives the same first line of the report in any time zone.
    facts.at = QDateTime(QDate(2027, 1, 3), QTime(9, 30), Qt::UTC);
    const QString report = diagnosticsReport(facts);
    for (const char *expected :
         {"Korvane diagnostics, 2027-01-03 09:30:00 UTC", "Version: 0.1.0", "Online: no",
          "Signed in as: clerk", "Waiting to be sent: 2 waiting payments",
          "Refused and set aside: 1", "Student does not exist", "Last errors: 1", "❌ Login failed"})
        QVERIFY2(report.contains(QString::fromUtf8(expected)), expected);
    QVERIFY(!report.contains(QLatin1String("abc123")));
    QVERIFY(!report.contains(QLatin1String(":pw@")));
    QVERIFY(!report.contains(QLatin1String("Initializing")));
}

void TestLog::areasAreLinesAsWrittenAndRulesQuietenThem()
{
    QStringList lines;
    // The sink holds a reference to the local list, so it must be taken away before this function
    // returns.
    setLogSink([&lines](const QString &line) { lines << line; });
    // A handler below the program's: what is not the program's own goes on to it.
    qInstallMessageHandler(recordPassedOn);
    installLogHandler();
    // The first rule silences just the debug level of its area, so the info line below still
    // passes. The second silences its area at every level, warnings included.
    QLoggingCategory::setFilterRules(QStringLiteral("korvane.sync.debug=false\nkorvane.net=false"));
    qCInfo(lcSync).noquote() << QStringLiteral("🔄 Syncing \"3\" receipts...");
    qCDebug(lcSync).noquote() << QStringLiteral("quiet chatter");
    qCWarning(lcNet).noquote() << QStringLiteral("⚠️ a quiet area");
    qCWarning(lcStore).noquote() << QStringLiteral("❌ Local store: disk full");
    // A message with nothing streamed into it still counts as a line, the empty string in the
    // expected list.
    qCInfo(lcDiagnostics);
    qCDebug(lcApp).noquote() << QStringLiteral("{\n  \"a\": 1\n}");
    // This has no korvane category, so it must reach recordPassedOn and stay out of the sink.
    qWarning("a warning of Qt's own");
    QLoggingCategory::setFilterRules(QString());
    qCDebug(lcSync).noquote() << QStringLiteral("chatter again");
    setLogSink({});
    // A null handler brings back Qt's default one, which drops recordPassedOn from under the
    // program's handler before that is installed again.
    qInstallMessageHandler(nullptr);
    installLogHandler();

    QCOMPARE(lines,
             (QStringList{QStringLiteral("🔄 Syncing \"3\" receipts..."),
                          QStringLiteral("❌ Local store: disk full"), QString(),
                          QStringLiteral("{\n  \"a\": 1\n}"), QStringLiteral("chatter again")}));
    QCOMPARE(passedOn, QStringList{QStringLiteral("a warning of Qt's own")});
    QCOMPARE(recentLogLines(1), QStringList{QStringLiteral("chatter again")});
}

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
