// Staff accounts kept on this machine when the server cannot be reached, and the registration
// request that falls back to them.
#include "core/crypto.h"
#include "store/box/offline_user_service.h"
#include "support/service_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// The store entry the tests seed and read directly. It has to be the key the service itself uses,
// or the text seeded in storeFailures would never reach it.
const QString kKey = QStringLiteral("offline_users");
// Spaces at both ends and in the middle: if any step trimmed the password, both the digest and the
// body sent to the server would differ from what the tests expect.
const QString kPassword = QStringLiteral(" s3cret pass ");

// The request as the server should get it. registerUserSendsTheBody compares against this object
// as a whole, so a key added here becomes a key that must be sent.
QJsonObject body(const QString &username, const QString &email)
{
    return {{"username", username},  {"name", "Rudo Dube"}, {"email", email},
            {"password", kPassword}, {"role", "bursar"},    {"school", "Greenfield High"}};
}

// Reads the list through a second service on the same store, so the result comes from what was
// written and not from anything held by the service under test.
QJsonArray keptUsers(ServiceFixture &f)
{
    OfflineUserService users(f.secureStore);
    return QCoro::waitFor(users.loadUsers());
}

} // namespace

// Makes ScriptedResponse known to Qt's meta-type system, through which QTest::addColumn and QFETCH
// carry the "answer" column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(korvane::test::ScriptedResponse)

class TestOfflineUserService : public QObject {
    Q_OBJECT
private slots:
    void keepsTheRecord();
    void storeFailures_data();
    void storeFailures();
    void registerUserOutcomes_data();
    void registerUserOutcomes();
    void registerUserSendsTheBody();
};

// The record as kept: offline id, password digest, lower-cased role, "default" school.
void TestOfflineUserService::keepsTheRecord()
{
    ServiceFixture f;
    // The clock reads f.now by reference, so the id and created_at can be predicted to the
    // millisecond. The fixture is declared first and therefore outlives the service that uses it.
    OfflineUserService users(f.secureStore, Clock([&f] { return f.now; }));
    const auto first = QCoro::waitFor(
        users.registerUser("a@school.zw", "Ann Moyo", kPassword, "Bursar", "", "ann"));
    QVERIFY(first.success);
    QCOMPARE(first.message, "User registered successfully (offline)");
    // Compared as a whole object, so an extra field fails the test just as a wrong one does.
    const QJsonObject expected{{"id", "offline_" + QString::number(f.now.toMSecsSinceEpoch())},
                               {"username", "ann"},
                               {"email", "a@school.zw"},
                               {"name", "Ann Moyo"},
                               {"password", sha256Hex(kPassword)},
                               {"role", "bursar"},
                               {"school", "default"},
                               {"created_at", isoLocal(f.now)},
                               {"is_offline", true}};
    QCOMPARE(first.user, expected);

    // A second account in the same millisecond gets an id of its own; the first stays.
    const auto second = QCoro::waitFor(
        users.registerUser("b@school.zw", "Ben", "pw", "clerk", "Greenfield", "ben"));
    QVERIFY(second.success);
    // f.now has not moved between the two calls, so an id made from the milliseconds alone would
    // repeat here.
    QVERIFY(second.user.value("id") != expected.value("id"));
    QCOMPARE(second.user.value("school").toString(), "Greenfield");
    const QJsonArray kept = keptUsers(f);
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept.at(0).toObject(), expected);
    // Searches the raw entry rather than the parsed records, so the plain password is caught in
    // whatever field it might land.
    QVERIFY(!f.entry(kKey)->contains(kPassword));
}

// The rows separate two kinds of trouble. Content that cannot be used counts as no users and the
// registration goes through; a store that cannot be read refuses it and leaves the entry alone.
void TestOfflineUserService::storeFailures_data()
{
    QTest::addColumn<QString>("stored"); // the entry before; "<fail>" for a failing store
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("keptAfter"); // records in the entry afterwards; -1: unchanged
    QTest::addColumn<QString>("logged");

    QTest::newRow("empty entry means no users")
        << "" << true << "User registered successfully (offline)" << 1 << "";
    QTest::newRow("undecodable entry is logged and replaced")
        << "[{\"username\":" << true << "User registered successfully (offline)" << 1
        << "Error loading users: ";
    // Valid JSON, so it passes the parser; only a check that the top level is an array turns it
    // away.
    QTest::newRow("entry that is not a list")
        << "{\"username\":\"x\"}" << true << "User registered successfully (offline)" << 1
        << "Error loading users: ";
    // Writing after a failed read would wipe every account kept before.
    QTest::newRow("store cannot be read")
        << "<fail>" << false << "Registration failed: keyring locked" << -1 << "";
}

void TestOfflineUserService::storeFailures()
{
    QFETCH(QString, stored);
    QFETCH(bool, success);
    QFETCH(QString, message);
    QFETCH(int, keptAfter);
    QFETCH(QString, logged);

    ServiceFixture f;
    const QString before = QStringLiteral("[{\"username\":\"old\",\"email\":\"o@x\"}]");
    // The failing row still gets a real account in its entry, put there before the failure is
    // switched on, so there is something to lose if the service writes anyway.
    f.setEntry(kKey, stored == QLatin1String("<fail>") ? before : stored);
    if (stored == QLatin1String("<fail>"))
        f.secureStore.setFailure(QStringLiteral("keyring locked"));
    OfflineUserService users(f.secureStore);
    const auto r = QCoro::waitFor(users.registerUser("n@x", "N", "pw", "clerk", "", "new"));
    QCOMPARE(r.success, success);
    QCOMPARE(r.message, message);
    // Lifts the failure so that the checks below look at a store that answers again.
    f.secureStore.setFailure({});
    // For -1 the stored text itself is compared, which is stricter than a count: even a rewrite
    // with the same record would show if the text changed.
    if (keptAfter < 0)
        QCOMPARE(f.entry(kKey), before);
    else
        QCOMPARE(keptUsers(f).size(), keptAfter);
    // Exactly one line is expected. keptUsers has read the entry once more by now, but it finds
    // the rewritten list and so logs no second error.
    if (logged.isEmpty())
        QVERIFY(f.log.filter("Error loading users").isEmpty());
    else
        QCOMPARE(f.log.filter(logged).size(), 1);
}

// Only a 404 or a refused connection leads to offline registration. Any other answer, even a 500,
// means the server was reached, so its status and text are reported and nothing is kept.
void TestOfflineUserService::registerUserOutcomes_data()
{
    QTest::addColumn<ScriptedResponse>("answer");
    QTest::addColumn<bool>("refused");       // nothing listens on the server's port
    QTest::addColumn<QJsonObject>("before"); // an account kept offline earlier, if any
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("keptAfter");

    // Fills the answer column where the connection is refused; the test does not enqueue it in
    // those rows.
    const ScriptedResponse none = ScriptedResponse::json(500, QJsonObject());
    const QJsonObject noOne;
    const QByteArray refusal =
        R"({"detail":"username: A user with that username already exists."})";
    QTest::newRow("201") << ScriptedResponse::json(201, QJsonObject{{"id", 9}}) << false << noOne
                         << "User registered" << 0;
    QTest::newRow("200") << ScriptedResponse::json(200, QJsonObject{{"id", 9}}) << false << noOne
                         << "User registered" << 0;
    QTest::newRow("400") << ScriptedResponse::text(400, refusal, "application/json") << false
                         << noOne << "Registration failed: 400 " + QString::fromUtf8(refusal) << 0;
    QTest::newRow("500 is not offline") << ScriptedResponse::text(500, "Server Error") << false
                                        << noOne << "Registration failed: 500 Server Error" << 0;
    QTest::newRow("404 registers offline")
        << ScriptedResponse::json(404, QJsonObject{{"detail", "Not found"}}) << false << noOne
        << "User registered (offline mode)" << 1;
    QTest::newRow("connection refused registers offline")
        << none << true << noOne << "User registered (offline mode)" << 1;
    // Each duplicate row clashes in one field and differs in the other, so the message shows which
    // check caught it. The one record afterwards is the earlier account.
    QTest::newRow("duplicate username offline")
        << none << true << body("rudo", "other@x") << "Username already exists" << 1;
    QTest::newRow("duplicate email offline")
        << none << true << body("other", "rudo@school.zw") << "Email already exists" << 1;
}

void TestOfflineUserService::registerUserOutcomes()
{
    QFETCH(ScriptedResponse, answer);
    QFETCH(bool, refused);
    QFETCH(QJsonObject, before);
    QFETCH(QString, expected);
    QFETCH(int, keptAfter);

    // A refused row points the client at a closed port; the others leave the URL out and are
    // answered by the fixture's scripted server.
    ServiceFixture f({}, refused ? std::optional<QUrl>(closedPortUrl()) : std::nullopt);
    // The earlier account goes in through the service directly, without the server, so the rows
    // with a refused connection can set it up too.
    if (!before.isEmpty()) {
        OfflineUserService users(f.secureStore);
        const QJsonObject b = before;
        QVERIFY(QCoro::waitFor(users.registerUser(b["email"].toString(), b["name"].toString(), "pw",
                                                  "clerk", "", b["username"].toString()))
                    .success);
    }
    if (!refused)
        f.server.enqueue(answer);

    const QString result =
        messageOf(QCoro::waitFor(f.api->registerUser(body("rudo", "rudo@school.zw"))));
    QCOMPARE(result, expected);
    QCOMPARE(keptUsers(f).size(), keptAfter);
    const bool wentOffline = refused || answer.status == 404;
    QCOMPARE(f.log.contains("📱 Backend unavailable, registering user offline"), wentOffline);
    // Left out for the duplicate rows, where the last record is the earlier account with its own
    // role and password.
    if (wentOffline && before.isEmpty()) {
        const QJsonObject kept = keptUsers(f).last().toObject();
        QCOMPARE(kept.value("username").toString(), "rudo");
        QCOMPARE(kept.value("role").toString(), "bursar");
        QCOMPARE(kept.value("school").toString(), "Greenfield High");
        QCOMPARE(kept.value("password").toString(), sha256Hex(kPassword));
    }
    // Searches for the trimmed password, so a log line is caught whether or not the outer spaces
    // survived.
    for (const QString &line : std::as_const(f.log))
        QVERIFY2(!line.contains(kPassword.trimmed()), qPrintable(line));
}

// POST "api/users/" under the base URL with the six keys, the password untouched, and the
// stored token as bearer.
void TestOfflineUserService::registerUserSendsTheBody()
{
    ServiceFixture f;
    f.setEntry("access", "tok-1");
    f.server.enqueue(ScriptedResponse::json(201, QJsonObject{{"id", 9}}));
    QJsonObject record = body("rudo", "rudo@school.zw");
    // A key outside the six: the comparison with body() at the end fails if it is passed on to the
    // server.
    record.insert("unrelated", "not sent");
    QCOMPARE(messageOf(QCoro::waitFor(f.api->registerUser(record))), "User registered");
    QCOMPARE(f.server.requests().size(), 1);
    const ScriptedRequest &req = f.server.requests().first();
    QCOMPARE(req.method, QByteArray("POST"));
    QCOMPARE(req.path, "/api/users/");
    QCOMPARE(req.header("Authorization"), QByteArray("Bearer tok-1"));
    QCOMPARE(req.json(), QJsonValue(body("rudo", "rudo@school.zw")));
}

// No GUI is needed here; the core application object gives waitFor and the sockets their event
// loop.
QTEST_GUILESS_MAIN(TestOfflineUserService)
#include "tst_offline_user_service.moc"
