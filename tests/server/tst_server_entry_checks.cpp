// What the server refuses to write whatever a client sends: dates outside the books, contact
// details that are not addresses or numbers, and a second bank of one name in a school.
#include "server_process.h"

#include <QDate>
#include <QTest>

using namespace korvane::test;

// One server process and one set of logins serve all the tests here, so what one test stores the
// next one sees. Qt Test runs initTestCase first and then the slots in the order declared; a slot
// with a matching _data function runs once for each row. The date rows need the student and bank
// made at the start, and the bank test counts on "CBZ Bank" being there already.
class TstServerEntryChecks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void datesOutsideTheBooks_data();
    void datesOutsideTheBooks();
    void contactDetails_data();
    void contactDetails();
    void oneBankOfANamePerSchool();

private:
    ServerProcess m_server;
    // Pointers, because a client needs the base URL, which is asked for only once the server has
    // started. Declared after m_server, they are destroyed before it.
    std::unique_ptr<ApiClient> m_bursar, m_admin, m_bursar2;
    // Both ids stay 0 until initTestCase has stored the records; 0 never counts as a usable id
    // here.
    qint64 m_student = 0;
    qint64 m_bank = 0;
};

// If a check fails here, Qt Test runs none of the test functions, so they may take the logins and
// both ids as given.
void TstServerEntryChecks::initTestCase()
{
    // Two schools are asked for because the bank test needs a bursar of another school.
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only", "--demo-schools", "2"}),
             m_server.output().constData());
    const QString pw = ServerProcess::defaultDemoPassword();
    m_bursar = std::make_unique<ApiClient>(m_server.baseUrl());
    m_admin = std::make_unique<ApiClient>(m_server.baseUrl());
    m_bursar2 = std::make_unique<ApiClient>(m_server.baseUrl());
    // A refused login has no "access" text, and a missing key reads as an empty string, so this
    // one check covers both.
    QVERIFY(!m_bursar->login("bursar", pw).value("access").toString().isEmpty());
    QVERIFY(!m_admin->login("admin", pw).value("access").toString().isEmpty());
    QVERIFY(!m_bursar2->login("bursar2", pw).value("access").toString().isEmpty());
    m_student = m_bursar
                    ->post("/api/students/",
                           QJsonObject{{"surname", "Moyo"}, {"name", "Tariro"}, {"grade", "3"}})
                    .object()
                    .value("id")
                    .toInteger();
    m_bank = m_bursar->post("/api/banks/", QJsonObject{{"name", "CBZ Bank"}})
                 .object()
                 .value("id")
                 .toInteger();
    // toInteger gives 0 when the answer holds no id, so a refused student or bank is caught here
    // and not later as a puzzling 400.
    QVERIFY(m_student > 0 && m_bank > 0);
}

// Each row changes only the endpoint, the name of its date field and the day. The limit ahead
// differs by endpoint: a receipt stops at tomorrow, while a cashbook entry may lie 30 days ahead.
void TstServerEntryChecks::datesOutsideTheBooks_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("day"); // "+n": n days from today
    QTest::addColumn<int>("status");
    QTest::newRow("receipt dated tomorrow") << "/api/receipts/"
                                            << "date_paid"
                                            << "+1" << 201;
    QTest::newRow("receipt the day after") << "/api/receipts/"
                                           << "date_paid"
                                           << "+2" << 400;
    QTest::newRow("receipt 2099-06-01") << "/api/receipts/"
                                        << "date_paid"
                                        << "2099-06-01" << 400;
    QTest::newRow("receipt 1999-12-31") << "/api/receipts/"
                                        << "date_paid"
                                        << "1999-12-31" << 400;
    // The same day as in the row above with a time behind it; it has to be refused in the same
    // words, under the same field.
    QTest::newRow("receipt a date-time in 2099") << "/api/receipts/"
                                                 << "date_paid"
                                                 << "2099-06-01T10:00:00.000Z" << 400;
    // This day and 9999-12-31 are both well-formed ISO dates, so these rows test the range and not
    // the spelling.
    QTest::newRow("entry 0001-01-01") << "/cashbook/"
                                      << "date"
                                      << "0001-01-01" << 400;
    QTest::newRow("entry 9999-12-31") << "/cashbook/"
                                      << "date"
                                      << "9999-12-31" << 400;
    QTest::newRow("entry next month") << "/cashbook/"
                                      << "date"
                                      << "+30" << 201;
    // The early edge: 2000-01-01 is taken, while the day before it is refused in the receipt and
    // deposit rows.
    QTest::newRow("expense 2000-01-01") << "/api/expenses/"
                                        << "date"
                                        << "2000-01-01" << 201;
    // Two calendar years hold at most one leap day, 365 + 366 = 731 days, so this is at least two
    // full years ahead whatever day the test runs.
    QTest::newRow("expense two years ahead") << "/api/expenses/"
                                             << "date"
                                             << "+731" << 400;
    QTest::newRow("deposit 1999-12-31") << "/api/bank-deposits/"
                                        << "deposit_date"
                                        << "1999-12-31" << 400;
    QTest::newRow("deposit today") << "/api/bank-deposits/"
                                   << "deposit_date"
                                   << "+0" << 201;
}

void TstServerEntryChecks::datesOutsideTheBooks()
{
    QFETCH(QString, path);
    QFETCH(QString, field);
    QFETCH(QString, day);
    QFETCH(int, status);
    // "+2" becomes the ISO date two days from now and "+0" is today; text without a plus goes out
    // exactly as the row has it, time part included.
    const QString when =
        day.startsWith('+') ? QDate::currentDate().addDays(day.mid(1).toInt()).toString(Qt::ISODate)
                            : day;
    QJsonObject body{{"amount", "12.50"}, {field, when}};
    // Each endpoint gets the other fields it requires, so that in a 400 row the date is the only
    // thing left to refuse. A path not named here falls through to the bank deposit body, so a row
    // for a new endpoint needs its own branch.
    if (path == u"/api/receipts/") {
        body.insert("student", m_student);
        body.insert("payment_method", "cash");
    } else if (path == u"/cashbook/") {
        body.insert("transaction_type", "INCOME");
        body.insert("description", "Donation");
    } else if (path == u"/api/expenses/") {
        body.insert("description", "Chalk");
    } else {
        body.insert("bank", m_bank);
    }
    const ApiReply reply = m_bursar->post(path, body);
    QVERIFY2(reply.status == status, reply.body.constData());
    // A refusal names the field twice: as a key holding a list, and at the start of "detail", such
    // as "date_paid cannot be". Both forms are checked.
    if (status == 400) {
        const QJsonObject answer = reply.object();
        QVERIFY2(answer.value(field).isArray(), reply.body.constData());
        QVERIFY(answer.value("detail").toString().startsWith(field + " cannot be"));
    }
}

// The good rows expect 200 for saved settings but 201 for a new user. "user email" is no field of
// the server: it tells the test to post a user in place of the school settings.
void TstServerEntryChecks::contactDetails_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("status");
    QTest::newRow("school phone as words") << "phone"
                                           << "call-me-maybe" << 400;
    QTest::newRow("school phone") << "phone"
                                  << "+263 (24) 270-0000" << 200;
    QTest::newRow("school e-mail without @") << "email"
                                             << "no-at-sign" << 400;
    QTest::newRow("school e-mail") << "email"
                                   << "office@greenfield.ac.zw" << 200;
    QTest::newRow("no e-mail at all") << "email"
                                      << "" << 200;
    QTest::newRow("new user's e-mail without @") << "user email"
                                                 << "no-at-sign" << 400;
    QTest::newRow("new user's e-mail") << "user email"
                                       << "tendai@greenfield.ac.zw" << 201;
}

void TstServerEntryChecks::contactDetails()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, status);
    // Numbers the usernames across rows. Only the user branch below raises it, so the refused user
    // is clerk1x and the accepted one clerk2x, and the second cannot fail for a name already
    // taken.
    static int users = 0;
    const bool user = field == u"user email";
    const QString key = user ? QStringLiteral("email") : field;
    // Read before the post and on every row, because an earlier good row may have changed the
    // settings; a fixed expected object would not do.
    const QJsonObject before = m_bursar->get("/api/school-settings/").object();
    const ApiReply reply =
        user ? m_admin->post("/api/users/",
                             QJsonObject{{"username", QStringLiteral("clerk%1x").arg(++users)},
                                         {"password", "secret-enough"},
                                         {"role", "clerk"},
                                         {"email", typed}})
             : m_bursar->post("/api/school-settings/",
                              QJsonObject{{"name", "Greenfield High"}, {key, typed}});
    QVERIFY2(reply.status == status, reply.body.constData());
    if (status != 400) {
        // The value must come back as typed: the phone number keeps its plus, brackets, spaces and
        // dash.
        QCOMPARE(reply.object().value(key).toString(), typed);
        return;
    }
    QVERIFY2(reply.object().value(key).isArray(), reply.body.constData());
    QVERIFY(reply.object().value("detail").toString().startsWith(key));
    // The whole object is compared, so the school name sent beside the bad value must not have
    // been saved either.
    if (!user) // a refusal changes nothing
        QCOMPARE(m_bursar->get("/api/school-settings/").object(), before);
}

void TstServerEntryChecks::oneBankOfANamePerSchool()
{
    // Different case and blanks around the name still make it the bank stored by initTestCase.
    const ApiReply again = m_bursar->post("/api/banks/", QJsonObject{{"name", " cbz bank "}});
    QCOMPARE(again.status, 409);
    // The message may quote the stored name or the one sent, but with the blanks trimmed: the
    // quotes must touch the name.
    QVERIFY2(again.object().value("detail").toString().contains("\"CBZ Bank\"") ||
                 again.object().value("detail").toString().contains("\"cbz bank\""),
             again.body.constData());
    const qint64 other = m_bursar->post("/api/banks/", QJsonObject{{"name", "ZB Bank"}})
                             .object()
                             .value("id")
                             .toInteger();
    QVERIFY(other > 0);
    // The rule holds for a rename as well as for a new bank, so this bank stays "ZB Bank", the
    // name freed and used again further down.
    QCOMPARE(
        m_bursar
            ->patch(QStringLiteral("/api/banks/%1/").arg(other), QJsonObject{{"name", "CBZ Bank"}})
            .status,
        409);
    // Renamed to itself, and the same name in another school, are no second bank.
    QCOMPARE(m_bursar
                 ->patch(QStringLiteral("/api/banks/%1/").arg(m_bank),
                         QJsonObject{{"name", "CBZ Bank"}, {"branch", "Harare"}})
                 .status,
             200);
    QCOMPARE(m_bursar2->post("/api/banks/", QJsonObject{{"name", "CBZ Bank"}}).status, 201);
    // A removed bank leaves its name free.
    QCOMPARE(m_bursar->del(QStringLiteral("/api/banks/%1/").arg(other)).status, 204);
    QCOMPARE(m_bursar->post("/api/banks/", QJsonObject{{"name", "ZB Bank"}}).status, 201);
    int named = 0;
    // Each match adds 1. A total of 1 shows that neither the refused post nor the refused rename
    // left a second one, and that the other school's bank of this name is not in this bursar's
    // list.
    for (const QJsonValue &b : m_bursar->get("/api/banks/").array())
        named +=
            b.toObject().value("name").toString().compare("cbz bank", Qt::CaseInsensitive) == 0;
    QCOMPARE(named, 1);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstServerEntryChecks)
#include "tst_server_entry_checks.moc"
