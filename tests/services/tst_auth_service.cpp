/*
 * Exercises sign-in, session upgrade, token refresh and logout against a scripted server, a local
 * account store and a secure key store, held by a fixture that each test builds for itself. A
 * sign-in tries the local record first. If that succeeds, the session starts on offline tokens and
 * a background request trades them for the server's; otherwise the server is asked directly.
 * Answers must be scripted before the call that uses them, and the upgrade must have ended before
 * its outcome is read. Results are judged by stored entries, local records, published role, log
 * lines and the requests that reached the server.
 */
#include "core/crypto.h"
#include "support/service_fixture.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Handlers compare the request path with this to tell a token request from ordinary traffic.
const QString kToken = QStringLiteral("/api/token/");
// Every sign-in error shown to the user starts with this. Some messages carry their own "Login
// failed: " after it, so a full text can read "Login failed: Exception: Login failed: Unable to
// authenticate".
const QString kFailure = QStringLiteral("Login failed: Exception: ");

// The record takes the digest, not the clear password, so a test signs in with "seed-pw". The id
// "admin001" comes back in the offline tokens, as in "offline-token-admin001".
SeedAccount adminSeed()
{
    return SeedAccount{"admin", LocalStoreService::hashPassword("seed-pw"), "admin", "admin001",
                       "school001"};
}

// The expiry is in seconds since the epoch, not milliseconds.
QString jwt(qint64 expSecs)
{
    return jwtEncodeHs256({{"exp", expSecs}, {"user_id", 5}}, "test-secret");
}

// The role differs from the "clerk" of the local records, and both ids are numbers. A test can
// thus tell whose data won, and that 5 and 3 are stored as the texts "5" and "3".
QJsonObject serverAnswer()
{
    // A fixed expiry far ahead: two answers made a second apart are the same token.
    return {{"access", jwt(4102444800)},
            {"refresh", "srv-refresh"},
            {"role", "Senior Bursar"},
            {"username", "jane"},
            {"user_id", 5},
            {"school_id", 3}};
}

// The id is built from the name, "u-jane" for jane, so it cannot be confused with the server's 5:
// a record that reads "5" has been rewritten from a server answer.
QJsonObject localUser(const QString &name, const QString &password, const QString &role)
{
    return {{"username", name},
            {"password", LocalStoreService::hashPassword(password)},
            {"role", role},
            {"userId", "u-" + name},
            {"schoolId", "s1"}};
}

// Waits for the background token request that follows a local sign-in.
void waitForUpgrade(AuthService &auth)
{
    // An upgrade that has already ended will not signal again, so waiting for it would use up the
    // five seconds and fail.
    if (!auth.isUpgradingSession())
        return;
    QSignalSpy done(&auth, &AuthService::sessionUpgradeFinished);
    // A failed check returns from this helper only. The calling test goes on with its next line,
    // though it is already marked as failed.
    QVERIFY(done.wait(5000));
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data runs before its
// namesake and fills the rows with which that one is repeated.
class TestAuthService : public QObject {
    Q_OBJECT

private slots:
    // Local first: works with no server at all and gives offline tokens.
    void localSignInNeedsNoNetwork()
    {
        // The closed port makes every attempt to connect fail, so a successful sign-in can only
        // come from the seeded record.
        ServiceFixture f({adminSeed()}, closedPortUrl());
        QVERIFY(QCoro::waitFor(f.api->login("admin", "seed-pw")).ok());
        QCOMPARE(f.api->getRole(), "admin");
        QCOMPARE(f.entry("access"), "offline-token-admin001");
        QCOMPARE(f.entry("refresh"), "offline-refresh-admin001");
        QCOMPARE(f.entry("username"), "admin");
        QCOMPARE(f.entry("user_id"), "admin001");
        QCOMPARE(f.entry("school_id"), "school001");
        // Only the first three lines are compared, because the background upgrade may add its own
        // lines after them.
        QCOMPARE(f.log.mid(0, 3), (QStringList{"🔐 Attempting login for user: admin",
                                               "✅ OFFLINE LOGIN SUCCESSFUL: admin",
                                               "💾 Offline credentials saved to secure storage"}));
        // The time stamp must come from the fixture's clock, not from the system clock, or this
        // comparison could not be exact.
        QCOMPARE(f.localStore->getUser("admin").value->value("lastLogin").toString(),
                 isoLocal(f.now));
        // The server cannot be reached: the offline session stays as it is.
        waitForUpgrade(f.api->auth());
        QCOMPARE(f.entry("access"), "offline-token-admin001");
        QCOMPARE(f.api->getRole(), "admin");
        // An offline token carries no expiry, yet it counts as valid, so an offline session is not
        // taken for an expired one.
        QVERIFY(QCoro::waitFor(f.api->auth().hasValidAccessToken()));
        // An offline token cannot be renewed: with the password still in hand the refresh asks
        // the server for a session again and, the server being away, says no, so a refused
        // request is not repeated with the same offline token.
        QVERIFY(!QCoro::waitFor(f.api->auth().refresh()));
        // The failed attempts have not thrown the password away, so a later request can still
        // trade the offline session for a real one.
        QVERIFY(f.api->auth().canUpgradeSession());
    }

    // A request made while the sign-in's token upgrade is in flight waits for it and leaves
    // with the server's token, never with the offline one.
    void requestsWaitForTheUpgradeInFlight()
    {
        ServiceFixture f;
        QVERIFY(f.localStore->saveUser(localUser("jane", "pw", "clerk")).ok());
        // The token answer is held back for 300 ms, long enough for the read below to be started
        // while the upgrade is still open.
        f.server.setHandler([](const ScriptedRequest &req) {
            if (req.path == kToken)
                return ScriptedResponse::json(200, serverAnswer()).after(300);
            return ScriptedResponse::json(200, QJsonArray{});
        });
        QVERIFY(QCoro::waitFor(f.api->login("jane", "pw")).ok());
        // This guards the test itself: if the upgrade had already ended, the read would carry the
        // server's token without having waited for anything.
        QVERIFY(f.api->auth().isUpgradingSession());
        HttpRequest read;
        read.path = QStringLiteral("/api/students/");
        QVERIFY(QCoro::waitFor(f.api->send(read)).ok());
        // The token request comes first and the held-back read after it, so the last request is
        // the one whose header matters.
        const ScriptedRequest last = f.server.requests().last();
        QCOMPARE(last.path, QStringLiteral("/api/students/"));
        QCOMPARE(last.header("Authorization"),
                 "Bearer " + serverAnswer().value("access").toString().toUtf8());
        QVERIFY(!f.api->auth().canUpgradeSession()); // the password is no longer kept
    }

    // A session that began while the server was away gets the server's tokens as soon as a
    // request finds the server again, and the request goes with them.
    void offlineSessionUpgradedWhenTheServerReturns()
    {
        // The sequence is a local sign-in, an upgrade that fails, a server that comes back, and
        // then one POST which has to bring about the second upgrade by itself.
        ServiceFixture f;
        QVERIFY(f.localStore->saveUser(localUser("jane", "pw", "clerk")).ok());
        f.server.enqueue(ScriptedResponse::close()); // the sign-in's own upgrade: no answer
        QVERIFY(QCoro::waitFor(f.api->login("jane", "pw")).ok());
        waitForUpgrade(f.api->auth());
        QVERIFY(f.entry("access")->startsWith("offline-token-"));
        // Installed only after the first upgrade has failed, so that attempt meets the closed
        // connection and not this handler.
        f.server.setHandler([](const ScriptedRequest &req) {
            if (req.path == kToken)
                return ScriptedResponse::json(200, serverAnswer());
            // An offline token is refused here, so the 201 can only be reached with another token.
            if (req.header("Authorization").startsWith("Bearer offline-"))
                return ScriptedResponse::json(401,
                                              QJsonObject{{"detail", "Given token not valid"}});
            return ScriptedResponse::json(201, QJsonObject{{"id", 9}});
        });
        // The program still believes it is offline: whoever the upgrade wakes (the background
        // sync sends what waits) must find it online, not put the work off.
        f.connectivity->setOnline(false);
        // Records the state at the moment of each signal. Comparing with a list of one true proves
        // two things: the upgrade was announced once, and the state was already online by then.
        QList<bool> onlineWhenUpgraded;
        connect(f.api.get(), &ApiService::sessionUpgraded, this,
                [&] { onlineWhenUpgraded << f.connectivity->isOnline(); });
        const HttpResponse r = QCoro::waitFor(
            f.api->send(jsonRequest("POST", QStringLiteral("/api/receipts/"), QJsonObject{})));
        QCOMPARE(r.status, 201);
        QCOMPARE(onlineWhenUpgraded, QList<bool>{true});
        // The status alone would not show this: a first try with the offline token could be
        // answered 401 and the repeat still end in 201. Looking through all requests rules that
        // out.
        for (const ScriptedRequest &req : f.server.requests())
            QVERIFY(!req.header("Authorization").startsWith("Bearer offline-"));
    }

    // Without the password (a new run that has not signed in) an offline token is never sent:
    // the request fails as "no session", which callers keep for later rather than report as
    // the server refusing the work.
    void offlineTokenWithoutPasswordIsNotSent()
    {
        // The tokens are written straight into the store and nobody signs in, so there is no
        // password in memory with which to ask for a session.
        ServiceFixture f;
        f.setEntry("access", "offline-token-7");
        f.setEntry("refresh", "offline-refresh-7");
        const HttpResponse r = QCoro::waitFor(
            f.api->send(jsonRequest("POST", QStringLiteral("/api/receipts/"), QJsonObject{})));
        QCOMPARE(r.error, HttpErrorKind::NoSession);
        // The error counts as unreachable although a server is listening, which is how callers
        // come to keep the work. The empty request list shows that not even a token request was
        // tried.
        QVERIFY(r.unreachable());
        QVERIFY(f.server.requests().isEmpty());
    }

    // After a local sign-in the server's real tokens replace the offline ones.
    void localSignInIsUpgradedToServerTokens()
    {
        ServiceFixture f;
        QVERIFY(f.localStore->saveUser(localUser("jane", "pw", "clerk")).ok());
        // Tokens are given only for exactly this name and password. A body with other or extra
        // fields gets the 401, so the test also fixes what the upgrade sends.
        f.server.setHandler([](const ScriptedRequest &req) {
            if (req.path == kToken &&
                req.json() == QJsonValue(QJsonObject{{"username", "jane"}, {"password", "pw"}}))
                return ScriptedResponse::json(200, serverAnswer());
            return ScriptedResponse::json(401, QJsonObject{{"detail", "No"}});
        });
        // The spy has to exist before the sign-in, since the sign-in itself starts the upgrade
        // that emits the signal.
        QSignalSpy upgraded(&f.api->auth(), &AuthService::sessionUpgraded);
        QVERIFY(QCoro::waitFor(f.api->login("jane", "pw")).ok());
        QCOMPARE(f.api->getRole(), "clerk"); // the local record's role, at once
        waitForUpgrade(f.api->auth());
        QCOMPARE(upgraded.size(), 1);
        QCOMPARE(f.entry("access"), serverAnswer().value("access").toString());
        QCOMPARE(f.entry("refresh"), "srv-refresh");
        // This check polls, so the new role need not be published at the very moment the upgrade
        // ends.
        QTRY_COMPARE(f.api->getRole(), "Senior Bursar"); // the server's word counts
        const auto record = f.localStore->getUser("jane").value;
        // The local record follows the server too: the id changes from "u-jane" to "5" and the
        // role from "clerk" to the server's.
        QCOMPARE(record->value("userId").toString(), "5");
        QCOMPARE(record->value("role").toString(), "Senior Bursar");
    }

    // The server no longer takes the password a local record holds: the session ends and the
    // stale record goes.
    void upgradeRefusedEndsTheSession()
    {
        // Two accounts are present so that the test can tell removing jane's record from emptying
        // the whole store.
        ServiceFixture f({adminSeed()});
        QVERIFY(f.localStore->saveUser(localUser("jane", "old-pw", "clerk")).ok());
        f.server.setHandler([](const ScriptedRequest &) {
            return ScriptedResponse::json(401, QJsonObject{{"detail", "No active account"}});
        });
        QSignalSpy ended(f.api.get(), &ApiService::sessionEnded);
        // The sign-in itself succeeds, because the digest of "old-pw" matches the local record.
        // The refusal arrives only with the background request.
        QVERIFY(QCoro::waitFor(f.api->login("jane", "old-pw")).ok());
        waitForUpgrade(f.api->auth());
        QCOMPARE(ended.size(), 1);
        // The signal carries the same text as a sign-in refused with 401, so the user sees one
        // wording for both cases.
        QCOMPARE(ended.first().first().toString(), kFailure + "Invalid username or password");
        QCOMPARE(f.api->getRole(), std::nullopt);
        // Ending the session clears the role, the tokens and the ids together. A leftover entry
        // could be read again by a later init.
        QVERIFY(f.secureStore.entries().isEmpty());
        QVERIFY(!f.localStore->getUser("jane").value);
        QVERIFY(f.localStore->getUser("admin").value);
    }

    // Seed accounts always work offline, whatever the server says of them.
    void upgradeRefusedKeepsASeedSession()
    {
        // The server refuses just as in the test before, with 401. The only difference is that
        // this account was given to the store as a seed, and that alone keeps session and record.
        ServiceFixture f({adminSeed()});
        f.server.setHandler([](const ScriptedRequest &) {
            return ScriptedResponse::json(401, QJsonObject{{"detail", "No"}});
        });
        QSignalSpy ended(f.api.get(), &ApiService::sessionEnded);
        QVERIFY(QCoro::waitFor(f.api->login("admin", "seed-pw")).ok());
        waitForUpgrade(f.api->auth());
        QCOMPARE(ended.size(), 0);
        QCOMPARE(f.entry("access"), "offline-token-admin001");
        QCOMPARE(f.api->getRole(), "admin");
        QVERIFY(f.localStore->getUser("admin").value);
    }

    // A late answer for a session that has been replaced writes nothing.
    void lateUpgradeAnswerIsDropped()
    {
        ServiceFixture f;
        QVERIFY(f.localStore->saveUser(localUser("jane", "pw", "clerk")).ok());
        // The 300 ms delay lets the logout run before the answer arrives. Were the answer still
        // accepted, access and refresh would be written back and the store would not be empty.
        f.server.enqueue(ScriptedResponse::json(200, serverAnswer()).after(300));
        QVERIFY(QCoro::waitFor(f.api->login("jane", "pw")).ok());
        QCoro::waitFor(f.api->auth().logout());
        waitForUpgrade(f.api->auth());
        QVERIFY(f.secureStore.entries().isEmpty());
    }

    // With no local record the offline attempt fails, and the answer to a single server request
    // fills both stores: the session entries and a record for later offline use.
    void onlineSignInStoresTheAnswer()
    {
        ServiceFixture f;
        f.server.enqueue(ScriptedResponse::json(200, serverAnswer()));
        QVERIFY(QCoro::waitFor(f.api->login("jane", "pw")).ok());
        QCOMPARE(f.api->getRole(), "Senior Bursar");
        QCOMPARE(f.entry("access"), serverAnswer().value("access").toString());
        QCOMPARE(f.entry("refresh"), "srv-refresh");
        QCOMPARE(f.entry("username"), "jane");
        QCOMPARE(f.entry("user_id"), "5");
        QCOMPARE(f.entry("school_id"), "3");
        // The order matters as well as the text: the local attempt is made and logged as failed
        // before the server is asked.
        QCOMPARE(f.log.mid(0, 6), (QStringList{"🔐 Attempting login for user: jane",
                                               "⚠️ Offline authentication failed for: jane",
                                               "🌐 Attempting online authentication...",
                                               "✅ ONLINE LOGIN SUCCESSFUL: jane",
                                               "DEBUG: Saving role to storage: \"Senior Bursar\"",
                                               "💾 User saved for offline access: jane"}));
        const ScriptedRequest &sent = f.server.requests().first();
        QCOMPARE(sent.method, "POST");
        QCOMPARE(sent.json(), QJsonValue(QJsonObject{{"username", "jane"}, {"password", "pw"}}));
        // Kept for the next sign-in without the server.
        const auto record = f.localStore->getUser("jane").value;
        QVERIFY(record);
        // The record keeps the digest of the password that was just accepted, in the form the
        // local check compares with.
        QCOMPARE(record->value("password").toString(), LocalStoreService::hashPassword("pw"));
        QCOMPARE(record->value("userId").toString(), "5");
        QCOMPARE(record->value("schoolId").toString(), "3");
        QCOMPARE(record->value("lastLogin").toString(), isoLocal(f.now));
        QCOMPARE(f.server.requests().size(), 1);
        // These tokens already come from the server, so no upgrade follows and the count of
        // requests stays at one.
        QVERIFY(!f.api->auth().isUpgradingSession());
    }

    // Each row gives the school fields of an answer, the session entry expected from them, and the
    // schoolId expected in the local record. The two can differ: {"school": 9} gives the session
    // "9" but leaves the record's schoolId null, because only school_id reaches the record.
    void schoolIdentifier_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QJsonValue>("localSchool");
        QTest::newRow("school_id number")
            << QJsonObject{{"school_id", 3}} << std::optional<QString>("3") << QJsonValue("3");
        // A default QJsonValue is null, which is not equal to the undefined value read for an
        // absent key. The record must therefore hold schoolId explicitly as null.
        QTest::newRow("school object") << QJsonObject{{"school", QJsonObject{{"id", 7}}}}
                                       << std::optional<QString>("7") << QJsonValue();
        QTest::newRow("school number")
            << QJsonObject{{"school", 9}} << std::optional<QString>("9") << QJsonValue();
        QTest::newRow("school text")
            << QJsonObject{{"school", "north"}} << std::optional<QString>("north") << QJsonValue();
        // With both fields present school_id is taken, so the result is "a" and not "9".
        QTest::newRow("school_id wins") << QJsonObject{{"school_id", "a"}, {"school", 9}}
                                        << std::optional<QString>("a") << QJsonValue("a");
        QTest::newRow("none") << QJsonObject{} << std::optional<QString>() << QJsonValue();
    }
    void schoolIdentifier()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(std::optional<QString>, stored);
        QFETCH(QJsonValue, localSchool);
        ServiceFixture f;
        // An old value is planted so that the row without any school proves removal: the entry
        // must be gone, not merely left unwritten.
        f.setEntry("school_id", "earlier-user-school");
        QJsonObject answer = serverAnswer();
        // The standard answer's school_id of 3 has to go before the row's fields are merged in, or
        // it would decide the rows that give only school.
        answer.remove("school_id");
        for (auto it = extra.begin(); it != extra.end(); ++it)
            answer.insert(it.key(), it.value());
        f.server.enqueue(ScriptedResponse::json(200, answer));
        QVERIFY(QCoro::waitFor(f.api->login("jane", "pw")).ok());
        QCOMPARE(f.entry("school_id"), stored);
        QCOMPARE(f.localStore->getUser("jane").value->value("schoolId"), localSchool);
    }

    // Nothing of the earlier user survives: an answer without role leaves no role.
    void answerWithoutRoleRemovesTheOldRole()
    {
        ServiceFixture f;
        f.setEntry("role", "admin");
        f.setEntry("user_id", "1");
        // Reads the planted role from the store into the running session, so the test starts with
        // a published "admin" that the new sign-in has to withdraw.
        QCoro::waitFor(f.api->init());
        QCOMPARE(f.api->getRole(), "admin");
        // Only an access token is returned. Everything else the earlier session stored must be
        // removed, since a kept "admin" would give jane another user's rights.
        f.server.enqueue(ScriptedResponse::json(200, QJsonObject{{"access", "a"}}));
        QVERIFY(QCoro::waitFor(f.api->login("jane", "pw")).ok());
        QCOMPARE(f.api->getRole(), std::nullopt);
        QCOMPARE(f.entry("role"), std::nullopt);
        QCOMPARE(f.entry("user_id"), std::nullopt);
        QCOMPARE(f.entry("refresh"), std::nullopt);
        QVERIFY(f.log.contains("DEBUG: WARNING - No role found in response data!"));
        // Kept for offline sign-in with an empty role and a made-up id.
        const auto record = f.localStore->getUser("jane").value;
        QCOMPARE(record->value("role").toString(), "");
        // The made-up id is built from the fixture's clock in milliseconds: a clock at 1500 ms
        // after the epoch would give "user_1500".
        QCOMPARE(record->value("userId").toString(),
                 "user_" + QString::number(f.now.toMSecsSinceEpoch()));
    }

    // "server-pw" does not match the seed's digest, so the sign-in goes to the server and succeeds
    // there. The record is compared as a whole, so neither password, role nor any other field may
    // change.
    void seedAccountIsNotOverwrittenByTheServer()
    {
        ServiceFixture f({adminSeed()});
        const QJsonObject before = *f.localStore->getUser("admin").value;
        f.server.enqueue(ScriptedResponse::json(200, serverAnswer()));
        QVERIFY(QCoro::waitFor(f.api->login("admin", "server-pw")).ok());
        QCOMPARE(*f.localStore->getUser("admin").value, before);
        QVERIFY(!f.log.contains("💾 User saved for offline access: admin"));
    }

    // A local record with an old password is refused locally, then the server's sign-in
    // rewrites it.
    void olderLocalPasswordIsReplaced()
    {
        ServiceFixture f;
        QVERIFY(f.localStore->saveUser(localUser("jane", "old-pw", "clerk")).ok());
        f.server.enqueue(ScriptedResponse::json(200, serverAnswer()));
        QVERIFY(QCoro::waitFor(f.api->login("jane", "new-pw")).ok());
        QVERIFY(f.log.contains("⚠️ Offline authentication failed for: jane"));
        QCOMPARE(f.localStore->getUser("jane").value->value("password").toString(),
                 LocalStoreService::hashPassword("new-pw"));
        // The new password now works locally as well, so the next sign-in does not depend on the
        // server.
        QVERIFY(f.localStore->authenticateUser("jane", "new-pw").value);
    }

    // The rows fall into three groups. A 401 means wrong credentials; a 404, a closed port or a
    // dropped connection means no usable server; a 500, a 400, a timeout or an unreadable body
    // gives the general text. In the last group the particular cause, such as "Server says no",
    // appears in the log and not in the text shown.
    void signInFailures_data()
    {
        QTest::addColumn<ScriptedResponse>("answer");
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        const QString invalid = kFailure + "Invalid username or password";
        const QString unavailable =
            kFailure + "Cannot connect to server and no offline credentials found. Please "
                       "contact your system administrator for credentials";
        const QString unable = kFailure + "Login failed: Unable to authenticate";
        const auto json = [](int status) {
            return ScriptedResponse::json(status, QJsonObject{{"detail", "Server says no"}});
        };
        QTest::newRow("401") << json(401) << false << invalid << "❌ Invalid credentials (online)";
        QTest::newRow("404") << json(404) << false << unavailable
                             << "❌ Backend unavailable and offline authentication failed";
        // The answer in this row is only a filler for the column: the sign-in goes to a closed
        // port and never asks for it.
        QTest::newRow("no server") << ScriptedResponse() << true << unavailable
                                   << "❌ Backend unavailable and offline authentication failed";
        QTest::newRow("connection closed")
            << ScriptedResponse::close() << false << unavailable
            << "❌ Backend unavailable and offline authentication failed";
        QTest::newRow("500") << json(500) << false << unable << "❌ Login error: Server says no";
        QTest::newRow("400") << json(400) << false << unable << "❌ Login error: Server says no";
        QTest::newRow("no answer in time") << ScriptedResponse::hang() << false << unable
                                           << "❌ Login error: Receiving the answer timed out";
        QTest::newRow("malformed answer")
            << ScriptedResponse::text(200, "not json", "text/html") << false << unable
            << "❌ Login error: The server's answer could not be read";
    }
    void signInFailures()
    {
        QFETCH(ScriptedResponse, answer);
        QFETCH(bool, serverDown);
        QFETCH(QString, text);
        QFETCH(QString, logged);
        // An empty optional leaves the fixture on its own scripted server; only the row with the
        // server down gets the closed port.
        ServiceFixture f({}, serverDown ? std::optional<QUrl>(closedPortUrl()) : std::nullopt);
        // Short limits let the row with the hanging answer reach its timeout quickly.
        f.api->auth().setTokenTimeouts({300, 300});
        // A role from an earlier session is loaded first, so the check at the end can show that a
        // failed sign-in leaves it alone.
        f.setEntry("role", "clerk");
        QCoro::waitFor(f.api->init());
        f.server.enqueue(answer);
        QCOMPARE(QCoro::waitFor(f.api->login("jane", "pw")).error, text);
        QCOMPARE(f.log.last(), logged);
        QCOMPARE(f.api->getRole(), "clerk"); // a failed sign-in publishes nothing
        QVERIFY(!f.localStore->getUser("jane").value);
    }

    // A failing local store neither blocks the server sign-in nor fails it.
    void localStoreFailureFallsThroughToTheServer()
    {
        ServiceFixture f;
        // This second store is never opened, so both looking up the account and saving it fail
        // with the same message.
        LocalStoreService closed(f.env.documentsDir(), {}, {}, QStringLiteral("other.db"));
        // The service is built directly because it needs the unopened store, but it shares the
        // fixture's key store and server so that their results can be read there.
        AuthService auth(f.secureStore, closed, f.server.baseUrl(), {});
        f.server.enqueue(ScriptedResponse::json(200, serverAnswer()));
        QVERIFY(QCoro::waitFor(auth.login("jane", "pw")).ok());
        QVERIFY(f.log.contains("❌ Offline authentication error: The local store is not open"));
        QCOMPARE(f.log.last(),
                 "⚠️ Could not save user for offline access: The local store is not open");
        QCOMPARE(f.entry("role"), "Senior Bursar");
    }

    // The server accepts the password, but the tokens cannot be stored, so the sign-in as a whole
    // must fail. The user gets the general text and the log names the cause.
    void keyStoreFailureWhileStoring()
    {
        ServiceFixture f;
        f.server.enqueue(ScriptedResponse::json(200, serverAnswer()));
        f.secureStore.setFailure("Keyring locked");
        QCOMPARE(QCoro::waitFor(f.api->login("jane", "pw")).error,
                 kFailure + "Login failed: Unable to authenticate");
        QCOMPARE(f.log.last(), "❌ Login error: Keyring locked");
    }

    void validity_data()
    {
        QTest::addColumn<std::optional<QString>>("access");
        QTest::addColumn<bool>("valid");
        // The expiries are set ten minutes to either side of the present, so the time the tests
        // take to run cannot turn a row's result.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QTest::newRow("none") << std::optional<QString>() << false;
        QTest::newRow("offline") << std::optional<QString>("offline-token-7") << true;
        QTest::newRow("future expiry") << std::optional<QString>(jwt(now + 600)) << true;
        QTest::newRow("past expiry") << std::optional<QString>(jwt(now - 600)) << false;
        QTest::newRow("not a token") << std::optional<QString>("garbage") << false;
    }
    void validity()
    {
        QFETCH(std::optional<QString>, access);
        QFETCH(bool, valid);
        ServiceFixture f;
        // The rows were computed from the system clock, so the fixture's clock is set to it as
        // well. With another time the ten-minute margins would mean nothing.
        f.now = QDateTime::currentDateTime();
        if (access)
            f.setEntry("access", *access);
        QCOMPARE(QCoro::waitFor(f.api->auth().hasValidAccessToken()), valid);
    }

    // With neither a refresh token nor a password in hand there is nothing to send, so the call
    // must answer false without reaching the server.
    void refreshWithoutRefreshTokenFails()
    {
        ServiceFixture f;
        QVERIFY(!QCoro::waitFor(f.api->auth().refresh()));
        QCOMPARE(f.server.requests().size(), 0);
    }

    // An answer may bring a new refresh token along with the access token. Both must replace the
    // old ones, or the next refresh would still present "r1".
    void refreshStoresBothTokens()
    {
        ServiceFixture f;
        f.setEntry("access", "a1");
        f.setEntry("refresh", "r1");
        f.server.enqueue(
            ScriptedResponse::json(200, QJsonObject{{"access", "a2"}, {"refresh", "r2"}}));
        QVERIFY(QCoro::waitFor(f.api->auth().refresh()));
        QCOMPARE(f.entry("access"), "a2");
        QCOMPARE(f.entry("refresh"), "r2");
    }

    void logoutClearsTheSessionAndKeepsOfflineAccounts()
    {
        ServiceFixture f;
        for (const char *key : {"access", "refresh", "role", "username", "user_id", "school_id"})
            f.setEntry(key, "x");
        // The offline accounts share the key store with the session, so logout has to remove its
        // own keys one by one instead of clearing the store.
        f.setEntry("offline_users", "[{\"username\":\"jane\"}]");
        QCoro::waitFor(f.api->auth().logout());
        QCOMPARE(f.secureStore.entries().keys(), QStringList{"offline_users"});
        QCOMPARE(f.log.last(), "👋 User logged out - credentials cleared");
    }

    // No password, token or digest reaches the log in any of the flows.
    void logCarriesNoSecrets()
    {
        ServiceFixture f({adminSeed()});
        QVERIFY(f.localStore->saveUser(localUser("jane", "jane-secret-pw", "clerk")).ok());
        // Any token request succeeds, whatever the password, so that the flows below get far
        // enough to handle real tokens.
        f.server.setHandler([](const ScriptedRequest &req) {
            if (req.path == kToken)
                return ScriptedResponse::json(200, serverAnswer());
            return ScriptedResponse::json(500, QJsonObject{});
        });
        // Three routes are covered: jane signs in from a saved record, admin from a seed, and bob,
        // who has no record, through the server. Each upgrade is awaited so that its log lines are
        // included.
        QCoro::waitFor(f.api->login("jane", "jane-secret-pw"));
        waitForUpgrade(f.api->auth());
        QCoro::waitFor(f.api->login("admin", "seed-pw"));
        waitForUpgrade(f.api->auth());
        QCoro::waitFor(f.api->login("bob", "bob-secret-pw"));
        const QString all = f.log.join('\n');
        // Passwords, digests and tokens are searched for in the joined log. For offline tokens the
        // common beginning is enough to catch any of them, whatever id follows.
        for (const QString &secret :
             {QStringLiteral("jane-secret-pw"), QStringLiteral("seed-pw"),
              QStringLiteral("bob-secret-pw"), serverAnswer().value("access").toString(),
              QStringLiteral("srv-refresh"), QStringLiteral("offline-token"),
              LocalStoreService::hashPassword("jane-secret-pw"),
              LocalStoreService::hashPassword("seed-pw")})
            QVERIFY2(!all.contains(secret), qPrintable(secret));
    }
};

// Runs the tests under a QCoreApplication, without a display, while still providing the event loop
// that timers, sockets and awaited calls need. The moc file included after it is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestAuthService)
#include "tst_auth_service.moc"
