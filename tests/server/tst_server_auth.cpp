/*
 * Tests signing in, bearer and refresh tokens, the lock after repeated failures, the stored files
 * and the demo data against a real server. initTestCase() starts m_server with the full demo
 * school, and the slots then run against it in declared order, mostly with an ApiClient of their
 * own so that no token carries over. Two tests start a server of their own because they need other
 * arguments or an unused data folder. The order matters: the lock test leaves the bursar locked,
 * so nothing after it may sign in under that name.
 */
#include "server_process.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

using namespace korvane::test;

class TstServerAuth : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void login_data();
    void login();
    void bearerChecks_data();
    void bearerChecks();
    void refreshIssuesWorkingTokens();
    void refreshRefusesAccessToken();
    void unknownRoutesAndMethods();
    void filesAreOwnerOnlyAndHashed();
    void secretSurvivesRestart();
    void expiredAccessTokenRefused();
    void generatedPasswordPrintedOnce();
    void repeatedFailuresLockTheNameOnly();
    void demoSchoolFillsEveryFamily();

private:
    ServerProcess m_server;
    std::unique_ptr<ApiClient> m_api;
    // The same password that start() hands to the server by default, so the two agree without
    // being passed around.
    QString m_pw = ServerProcess::defaultDemoPassword();
};

void TstServerAuth::initTestCase()
{
    QVERIFY2(m_server.start(), m_server.output().constData());
    m_api = std::make_unique<ApiClient>(m_server.baseUrl());
}

void TstServerAuth::login_data()
{
    // Bodies are raw bytes and not QJsonObject, so that broken JSON fits in the same table.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("role");

    const QByteArray pw = m_pw.toUtf8();
    QTest::newRow("admin") << QByteArray(R"({"username":"admin","password":")" + pw + "\"}") << 200
                           << "admin";
    QTest::newRow("bursar") << QByteArray(R"({"username":"bursar","password":")" + pw + "\"}")
                            << 200 << "Senior Bursar";
    QTest::newRow("clerk") << QByteArray(R"({"username":"clerk","password":")" + pw + "\"}") << 200
                           << "clerk";
    // A wrong password and an unknown name get the same 401. Bodies that lack a usable name and
    // password get 400, whether the JSON is broken or a field is missing or of the wrong type.
    QTest::newRow("wrong password")
        << QByteArray(R"({"username":"clerk","password":"nope"})") << 401 << "";
    QTest::newRow("unknown user") << QByteArray(R"({"username":"ghost","password":"x"})") << 401
                                  << "";
    QTest::newRow("missing password") << QByteArray(R"({"username":"clerk"})") << 400 << "";
    QTest::newRow("password not text")
        << QByteArray(R"({"username":"clerk","password":[1]})") << 400 << "";
    QTest::newRow("malformed json") << QByteArray(R"({"username":"clerk",)") << 400 << "";
    QTest::newRow("array body") << QByteArray("[]") << 400 << "";
}

void TstServerAuth::login()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, role);
    ApiClient api(m_server.baseUrl());
    // send() instead of login(), because the body must go out exactly as written and the status is
    // needed.
    const ApiReply r = api.send("POST", QStringLiteral("/api/token/"), body,
                                {{"Content-Type", "application/json"}});
    QCOMPARE(r.status, status);
    const QJsonObject o = r.object();
    if (status == 200) {
        QCOMPARE(o.value("role").toString(), role);
        QVERIFY(!o.value("access").toString().isEmpty());
        QVERIFY(!o.value("refresh").toString().isEmpty());
        QVERIFY(o.value("user_id").toInteger() > 0);
        QCOMPARE(o.value("school_id").toString(), QStringLiteral("1"));
        QVERIFY(!o.value("username").toString().isEmpty());
    } else {
        // A refusal has to give a reason, and the real password must not turn up in it.
        QVERIFY(!o.value("detail").toString().isEmpty());
        QVERIFY(!r.body.contains(m_pw.toUtf8()));
    }
}

void TstServerAuth::bearerChecks_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("tokenKind");
    QTest::addColumn<int>("status");

    QTest::newRow("admin access token") << "admin"
                                        << "access" << 200;
    // The two refusals differ: 403 is for a valid token whose role may not list users, 401 for a
    // token that is absent or not accepted as an access token.
    QTest::newRow("clerk forbidden") << "clerk"
                                     << "access" << 403;
    QTest::newRow("no token") << "admin"
                              << "none" << 401;
    QTest::newRow("refresh token as bearer") << "admin"
                                             << "refresh" << 401;
    QTest::newRow("offline token") << "admin"
                                   << "offline" << 401;
    QTest::newRow("tampered signature") << "admin"
                                        << "tampered" << 401;
    QTest::newRow("garbage") << "admin"
                             << "garbage" << 401;
}

void TstServerAuth::bearerChecks()
{
    QFETCH(QString, who);
    QFETCH(QString, tokenKind);
    QFETCH(int, status);

    ApiClient api(m_server.baseUrl());
    const QJsonObject tokens = api.login(who, m_pw);
    QVERIFY(tokens.contains("access"));
    // Stays empty for the "none" row, and send() then leaves out the Authorization header. The
    // sign-in is done for that row too, so setToken() below also has to clear the token kept by
    // login().
    QString token;
    if (tokenKind == "access")
        token = tokens.value("access").toString();
    else if (tokenKind == "refresh")
        token = tokens.value("refresh").toString();
    else if (tokenKind == "offline")
        token = QStringLiteral("offline-token-admin-1700000000000");
    else if (tokenKind == "tampered")
        token = tokens.value("access").toString().chopped(2) + QStringLiteral("xx");
    else if (tokenKind == "garbage")
        token = QStringLiteral("not.a.token");
    api.setToken(token);
    const ApiReply r = api.get(QStringLiteral("/api/users/"));
    QCOMPARE(r.status, status);
    if (status != 200)
        QVERIFY(!r.object().value("detail").toString().isEmpty());
    else
        QVERIFY(r.array().size() >= 3);
}

void TstServerAuth::refreshIssuesWorkingTokens()
{
    ApiClient api(m_server.baseUrl());
    const QJsonObject tokens = api.login(QStringLiteral("admin"), m_pw);
    // login() kept the access token; without it the refresh token alone has to carry the request.
    api.setToken({});
    const ApiReply r = api.post(QStringLiteral("/api/token/refresh/"),
                                QJsonObject{{"refresh", tokens.value("refresh")}});
    QCOMPARE(r.status, 200);
    const QString access = r.object().value("access").toString();
    QVERIFY(!access.isEmpty());
    QVERIFY(!r.object().value("refresh").toString().isEmpty());
    api.setToken(access);
    // It is not enough that a token is returned: it has to open a route that needs an
    // administrator.
    QCOMPARE(api.get(QStringLiteral("/api/users/")).status, 200);
}

void TstServerAuth::refreshRefusesAccessToken()
{
    ApiClient api(m_server.baseUrl());
    const QJsonObject tokens = api.login(QStringLiteral("admin"), m_pw);
    api.setToken({});
    // The first one is genuine and unexpired but of the wrong kind, the second has no valid form
    // and the third is empty. Either 401 or 400 will do, as long as a detail comes with it.
    for (const QJsonValue &bad :
         {tokens.value("access"), QJsonValue("offline-token-x"), QJsonValue("")}) {
        const ApiReply r =
            api.post(QStringLiteral("/api/token/refresh/"), QJsonObject{{"refresh", bad}});
        QVERIFY2(r.status == 401 || r.status == 400, r.body.constData());
        QVERIFY(r.object().contains("detail"));
    }
}

void TstServerAuth::unknownRoutesAndMethods()
{
    ApiClient api(m_server.baseUrl());
    api.login(QStringLiteral("admin"), m_pw);
    const ApiReply missing = api.get(QStringLiteral("/api/no-such-thing/"));
    QCOMPARE(missing.status, 404);
    QVERIFY(missing.object().contains("detail"));
    QVERIFY(missing.header("Content-Type").startsWith("application/json"));
    // The route exists but does not take DELETE, so 405 is expected where an unknown path gives
    // 404. Both must answer in the API's own JSON form with a detail.
    const ApiReply method = api.del(QStringLiteral("/api/token/"));
    QCOMPARE(method.status, 405);
    QVERIFY(method.object().contains("detail"));
}

void TstServerAuth::filesAreOwnerOnlyAndHashed()
{
    const QString dir = m_server.dataDir();
    const auto ownerRW = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const bool onPostgres = m_server.onPostgres();
    // On PostgreSQL the accounts are not in the data folder, which leaves the secret to check.
    // With SQLite the -wal file is checked as well, since it holds recent changes to the same
    // data; it is there because the server still has the database open.
    const QStringList files =
        onPostgres ? QStringList{QStringLiteral("jwt-secret")}
                   : QStringList{QStringLiteral("korvane.sqlite3"), QStringLiteral("jwt-secret"),
                                 QStringLiteral("korvane.sqlite3-wal")};
    for (const QString &name : files) {
        const QFileInfo fi(dir + '/' + name);
        QVERIFY2(fi.exists(), qPrintable(name));
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther;
        // No read or write bit for group or others, while the owner must have both.
        QCOMPARE(fi.permissions() & others, QFileDevice::Permissions());
        QCOMPARE(fi.permissions() & ownerRW, ownerRW);
    }
    QVERIFY(QFileInfo(dir + "/jwt-secret").size() >= 64);

    {
        // A second connection to the server's store while it runs. The block ends db and its
        // queries before removeDatabase("peek"), which needs them gone.
        QSqlDatabase db;
        if (onPostgres) {
            db = m_server.database()->open("peek");
        } else {
            db = QSqlDatabase::addDatabase("QSQLITE", "peek");
            db.setDatabaseName(dir + "/korvane.sqlite3");
        }
        // TestDatabase::open() returns a connection already opened; the SQLite one is opened here.
        QVERIFY(db.isOpen() || db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("SELECT username, password_hash FROM users"));
        int n = 0;
        while (q.next()) {
            const QString hash = q.value(1).toString();
            // The stored form starts with the scheme and its round count. On failure left(20)
            // prints exactly the length of that expected prefix, so a well-formed hash would not
            // be spilled into the log.
            QVERIFY2(hash.startsWith("pbkdf2_sha256$60000$"), qPrintable(hash.left(20)));
            QVERIFY(!hash.contains(m_pw));
            ++n;
        }
        // The accounts admin, bursar and clerk, and no others.
        QCOMPARE(n, 3);
        if (!onPostgres) {
            // WAL mode is stored in the database file, so this connection can read what the server
            // chose.
            QSqlQuery mode(db);
            QVERIFY(mode.exec("PRAGMA journal_mode") && mode.next());
            QCOMPARE(mode.value(0).toString(), QStringLiteral("wal"));
        }
    }
    QSqlDatabase::removeDatabase("peek");
    // The server received the password in its environment and must not repeat it in what it
    // prints.
    QVERIFY(!m_server.output().contains(m_pw.toUtf8()));
    // Nor the database's password, which the server had from its environment.
    if (onPostgres)
        QVERIFY(!m_server.output().contains(TestDatabase::password().toUtf8()));
}

void TstServerAuth::secretSurvivesRestart()
{
    ApiClient api(m_server.baseUrl());
    const QString token = api.login(QStringLiteral("admin"), m_pw).value("access").toString();
    // start() stops the running server and starts it again on the same data folder. The port may
    // be another one, so a new client is needed, while the token is from before the restart: it is
    // accepted only if the signing secret was read back and not made anew.
    QVERIFY(m_server.start());
    ApiClient again(m_server.baseUrl());
    again.setToken(token);
    QCOMPARE(again.get(QStringLiteral("/api/users/")).status, 200);
    QCOMPARE(again.get(QStringLiteral("/api/users/")).array().size(), 3);
    QCOMPARE(again.get(QStringLiteral("/api/students/")).array().size(), 320); // filled once
}

void TstServerAuth::expiredAccessTokenRefused()
{
    // Needs its own server, as a lifetime of one second would break the other tests.
    ServerProcess shortLived;
    QVERIFY(shortLived.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only"),
                              QStringLiteral("--access-ttl"), QStringLiteral("1")}));
    ApiClient api(shortLived.baseUrl());
    const QJsonObject tokens = api.login(QStringLiteral("admin"), m_pw);
    // Two seconds are clearly past the one second that the token lives.
    QThread::sleep(2);
    const ApiReply r = api.get(QStringLiteral("/api/users/"));
    QCOMPARE(r.status, 401);
    // Drops the expired token, so that the refresh is judged by the refresh token alone, which
    // must outlive the access token.
    api.setToken({});
    const ApiReply refreshed = api.post(QStringLiteral("/api/token/refresh/"),
                                        QJsonObject{{"refresh", tokens["refresh"]}});
    QCOMPARE(refreshed.status, 200);
}

void TstServerAuth::generatedPasswordPrintedOnce()
{
    ServerProcess fresh;
    // The empty password makes start() remove the variable from the server's environment, so the
    // server has to make one up and print it.
    QVERIFY(
        fresh.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}, QString()));
    static const QRegularExpression line(QStringLiteral("password: (\\S+)"));
    const auto m = line.match(QString::fromUtf8(fresh.output()));
    QVERIFY2(m.hasMatch(), fresh.output().constData());
    const QString generated = m.captured(1);
    QVERIFY(generated.size() >= 16);
    // Counted over the whole output so far, so a second mention elsewhere, for example in a log
    // line, would fail.
    QCOMPARE(fresh.output().count(generated.toUtf8()), 1);

    ApiClient api(fresh.baseUrl());
    // The printed password has to be the one that works, not just something that looks like one.
    QCOMPARE(api.login(QStringLiteral("bursar"), generated).value("role").toString(),
             QStringLiteral("Senior Bursar"));

    // Second run on the same data folder: the accounts exist already, so no password is made or
    // printed. start() cleared the earlier output, so the checks below see only this run.
    QVERIFY(
        fresh.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}, QString()));
    QVERIFY(!fresh.output().contains(generated.toUtf8()));
    QVERIFY(!fresh.output().contains("password"));
}

void TstServerAuth::repeatedFailuresLockTheNameOnly()
{
    ApiClient api(m_server.baseUrl());
    // Ten wrong guesses are each answered with the usual 401; the lock shows from the eleventh try
    // on.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(api.send("POST", "/api/token/", R"({"username":"bursar","password":"guess"})",
                          {{"Content-Type", "application/json"}})
                     .status,
                 401);
    // The right password in an otherwise good request is now refused with 429. The name is in
    // capitals to show that BURSAR and bursar share one count. Sent by hand, as login() does not
    // return the status.
    const ApiReply locked =
        api.send("POST", "/api/token/",
                 QByteArray(R"({"username":"BURSAR","password":")") + m_pw.toUtf8() + "\"}",
                 {{"Content-Type", "application/json"}});
    QCOMPARE(locked.status, 429);
    QVERIFY(locked.object().contains("detail"));
    // The clerk signs in from the same machine, so the lock belongs to the name and not to the
    // address.
    QCOMPARE(api.login(QStringLiteral("clerk"), m_pw).value("role").toString(),
             QStringLiteral("clerk"));
}

// Lower bounds are used where the amount of demo data may grow, and exact numbers or sets where
// the list is meant to be fixed. Signs in as admin, whose name the lock test before it did not
// touch.
void TstServerAuth::demoSchoolFillsEveryFamily()
{
    ApiClient api(m_server.baseUrl());
    api.login(QStringLiteral("admin"), m_pw);
    const QJsonArray students = api.get("/api/students/").array();
    QVERIFY(students.size() >= 300);
    QSet<QString> grades;
    for (const QJsonValue &v : students)
        grades.insert(v.toObject().value("grade").toString());
    QVERIFY(grades.size() >= 5);
    QVERIFY(api.get("/api/fee-types/").array().size() >= 4);
    QCOMPARE(api.get("/api/fee-type-categories/").array().size(), 5);
    QCOMPARE(api.get("/api/banks/").array().size(), 14);
    QVERIFY(api.get("/api/invoices/").array().size() >= 300);

    QSet<QString> methods, funds;
    for (const QJsonValue &v : api.get("/api/receipts/").array()) {
        const QJsonObject r = v.toObject();
        methods.insert(r.value("payment_method").toString());
        // A receipt split over several funds names them in its lines, and one without lines in
        // receipt_type. A receipt with a TUITION and a GPF line adds both, and its own
        // receipt_type is then not looked at.
        const QJsonArray lines = r.value("fee_breakdown").toArray();
        if (lines.isEmpty())
            funds.insert(r.value("receipt_type").toString());
        for (const QJsonValue &l : lines)
            funds.insert(l.toObject().value("type").toString());
    }
    // The exact set: a missing method fails, and so does an unexpected one. The funds below may
    // include others.
    QCOMPARE(methods, (QSet<QString>{"cash", "bank_transfer", "ecocash", "cheque"}));
    QVERIFY(funds.contains("TUITION") && funds.contains("SPECIAL_LEVY") && funds.contains("GPF"));

    QSet<QString> categories;
    for (const QJsonValue &v :
         api.get("/api/cashbook/transactions/?transaction_type=EXPENSE").array())
        categories.insert(v.toObject().value("category_name").toString());
    QCOMPARE(categories.size(), 6);
    QSet<QString> states;
    for (const QJsonValue &v : api.get("/api/bank-deposits/").array())
        states.insert(v.toObject().value("status").toString());
    // All three outcomes of matching a deposit must occur, so that screens showing them have
    // something to show.
    QCOMPARE(states, (QSet<QString>{"MATCHED", "PARTIAL", "UNMATCHED"}));

    // A missing key reads as false, so an error answer fails here too.
    QCOMPARE(api.get("/api/reports/trial-balance/").object().value("balanced").toBool(), true);
    QVERIFY(api.get("/api/reports/outstanding-balances/").array().size() > 10);
    const QJsonObject admin = api.get("/api/dashboard/admin/").object();
    QVERIFY(admin.value("total_income").toDouble() > 0);
    QVERIFY(admin.value("total_expenses").toDouble() > 0);
    QVERIFY(
        api.get("/api/dashboard/bursar/").object().value("recent_transactions").toArray().size() >
        0);
    // A missing name reads as an empty string and fails as well.
    QCOMPARE(api.get("/api/school-settings/").object().value("name").toString().isEmpty(), false);
}

QTEST_GUILESS_MAIN(TstServerAuth)
#include "tst_server_auth.moc"
