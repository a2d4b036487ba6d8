// The school's contact details and each user's own settings on the real server, with the
// role checks; the profile of the signed-in user; and the change of password with its rules.
#include "server_process.h"

#include <QTest>

using namespace korvane::test;

// Drives one live server process over HTTP and checks settings, profile, password and account
// rules from the status codes and JSON it answers. initTestCase starts the server before the other
// tests; each of them then opens its own ApiClient for each user it needs, signs in and sends
// requests. The server's data is not reset between tests or data rows, so school details and
// created accounts stay for whatever runs next. For that reason the tests that change or disable
// an account first create one of their own, and the admin, bursar and clerk accounts keep their
// starting password throughout.
class TstServerSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void schoolDetailsReadAndWrittenByManagersOnly_data();
    void schoolDetailsReadAndWrittenByManagersOnly();
    void settingsAreEachUsersOwn();
    void profileOfTheSignedInUser();
    void passwordChangeRules_data();
    void passwordChangeRules();
    void changedPasswordEndsOtherSessions();
    void newUserPasswordRule_data();
    void newUserPasswordRule();
    void disabledUserIsRefusedAtOnce();

private:
    ServerProcess m_server;
    // One password serves admin, bursar and clerk alike. Tests sign in with it again and again, so
    // no test may succeed in changing it for any of the three.
    QString m_pw = ServerProcess::defaultDemoPassword();
};

void TstServerSettings::initTestCase()
{
    // When this check fails in initTestCase, Qt Test runs none of the test functions, and the
    // server's own output becomes the failure message.
    QVERIFY2(m_server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             m_server.output().constData());
}

void TstServerSettings::schoolDetailsReadAndWrittenByManagersOnly_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    // Each path is tried once with a role that may write and once with one that may not. The
    // result is read back through /api/school-settings/ in each row, so a write through /settings/
    // has to reach the same details.
    QTest::newRow("bursar, settings path") << "bursar"
                                           << "/settings/" << 200;
    QTest::newRow("admin, school path") << "admin"
                                        << "/api/school-settings/" << 200;
    QTest::newRow("clerk, settings path") << "clerk"
                                          << "/settings/" << 403;
    QTest::newRow("clerk, school path") << "clerk"
                                        << "/api/school-settings/" << 403;
}

void TstServerSettings::schoolDetailsReadAndWrittenByManagersOnly()
{
    QFETCH(QString, user);
    QFETCH(QString, path);
    QFETCH(int, status);
    ApiClient api(m_server.baseUrl());
    api.login(user, m_pw);
    // Earlier rows leave their details on the server, so a refused write is compared with what was
    // there just before it and not with an empty object.
    const QJsonObject before = api.get(QStringLiteral("/api/school-settings/")).object();
    // The leading blank tests trimming, and the user in the name makes each row's value its own.
    // For admin, " Greenfield High admin" has to come back as "Greenfield High admin", which the
    // name left by the bursar row cannot satisfy.
    const QJsonObject details{{"name", " Greenfield High " + user},
                              {"address", "12 Acacia Road\nHarare"},
                              {"phone", "+263 4 123456"},
                              {"email", "office@greenfield.ac.zw"}};
    const ApiReply saved = api.post(path, details);
    QCOMPARE(saved.status, status);
    const QJsonObject after = api.get(QStringLiteral("/api/school-settings/")).object();
    if (status != 200) {
        QVERIFY(!saved.object().value("detail").toString().isEmpty());
        QCOMPARE(after, before); // a refusal changes nothing
        return;
    }
    QCOMPARE(after.value("name").toString(), "Greenfield High " + user); // trimmed
    QCOMPARE(after.value("address").toString(), QStringLiteral("12 Acacia Road\nHarare"));
    // The answer to the write must equal a later read as a whole object, so a key present in only
    // one of them fails here.
    QCOMPARE(saved.object(), after);
    // A name is required.
    QCOMPARE(api.post(path, QJsonObject{{"name", "  "}}).status, 400);
}

void TstServerSettings::settingsAreEachUsersOwn()
{
    ApiClient clerk(m_server.baseUrl());
    clerk.login(QStringLiteral("clerk"), m_pw);
    ApiClient bursar(m_server.baseUrl());
    bursar.login(QStringLiteral("bursar"), m_pw);
    // The read below is compared with this whole object, so a setting added to the server's answer
    // must be added here too. The account number is a string, which keeps the leading zeros of
    // "0012". The clerk may post this body to /settings/, although the same path answers 403 when
    // the clerk sends school details.
    const QJsonObject mine{{"school_name", "Clerk's view"}, {"logo_url", "https://x/logo.png"},
                           {"term_dates", "Jan-Apr"},       {"bank_name", "CBZ"},
                           {"account_number", "0012"},      {"auto_sync", true}};
    QCOMPARE(clerk.post(QStringLiteral("/settings/"), mine).status, 200);
    QCOMPARE(clerk.get(QStringLiteral("/settings/me/")).object(), mine);
    const QJsonObject other = bursar.get(QStringLiteral("/settings/me/")).object();
    // QJsonObject gives an undefined value for a missing key, which reads as an empty string or
    // false. These two checks therefore accept settings that are absent as well as blank ones.
    QCOMPARE(other.value("bank_name").toString(), QString());
    QCOMPARE(other.value("auto_sync").toBool(), false);
}

void TstServerSettings::profileOfTheSignedInUser()
{
    ApiClient api(m_server.baseUrl());
    api.login(QStringLiteral("bursar"), m_pw);
    const QJsonObject me = api.get(QStringLiteral("/api/users/me/")).object();
    QCOMPARE(me.value("username").toString(), QStringLiteral("bursar"));
    QCOMPARE(me.value("role").toString(), QStringLiteral("Senior Bursar"));
    // Only the presence of the key is checked, since its value may depend on what earlier tests
    // wrote.
    QVERIFY(me.contains("school_name"));
    QVERIFY(!me.contains("password_hash"));
    // The temporary client has never signed in, so it sends the request without a session and must
    // be refused.
    QCOMPARE(ApiClient(m_server.baseUrl()).get(QStringLiteral("/api/users/me/")).status, 401);
}

void TstServerSettings::passwordChangeRules_data()
{
    // An empty "current" stands for the right password, which the test fills in. "field" is the
    // request key that the refusal has to mention.
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("field");
    // The new password here is acceptable by itself, so only the wrong current one can cause the
    // refusal.
    QTest::newRow("wrong current") << "not-it-at-all"
                                   << "new-pass-1"
                                   << "current_password";
    // Seven characters is one short of the shortest password accepted, which is eight.
    QTest::newRow("too short") << ""
                               << "1234567"
                               << "new_password";
    // With its blank this is eleven characters, so length cannot be the reason for the refusal.
    QTest::newRow("leading blank") << ""
                                   << " new-pass-1"
                                   << "new_password";
    QTest::newRow("missing new") << ""
                                 << ""
                                 << "new_password";
}

void TstServerSettings::passwordChangeRules()
{
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, field);
    ApiClient api(m_server.baseUrl());
    api.login(QStringLiteral("admin"), m_pw);
    const ApiReply r =
        api.post(QStringLiteral("/api/users/me/password/"),
                 QJsonObject{{"current_password", current.isEmpty() ? m_pw : current},
                             {"new_password", next}});
    // A refusal of the request, never of the session (which would be a 401).
    QCOMPARE(r.status, 400);
    // The key is searched for in the raw body, so the check does not depend on how the error JSON
    // is laid out.
    QVERIFY2(r.body.contains(field.toUtf8()), r.body.constData());
    // Signing in again with the old password proves that the refused request stored nothing. The
    // tests that follow need this account as it was.
    QVERIFY(!api.login(QStringLiteral("admin"), m_pw).isEmpty()); // unchanged
}

void TstServerSettings::changedPasswordEndsOtherSessions()
{
    ApiClient admin(m_server.baseUrl());
    admin.login(QStringLiteral("admin"), m_pw);
    // The change succeeds in this test, so it is made on a new account and not on one that other
    // tests sign in with.
    QCOMPARE(
        admin
            .post(QStringLiteral("/api/users/"),
                  QJsonObject{{"username", "rudo"}, {"password", "first-pass"}, {"role", "clerk"}})
            .status,
        201);
    // Two machines signed in; the password is changed from the first.
    ApiClient here(m_server.baseUrl());
    // Each client signs in by itself, which gives two sessions with separate refresh tokens for
    // the same user.
    ApiClient there(m_server.baseUrl());
    const QString hereRefresh = here.login(QStringLiteral("rudo"), QStringLiteral("first-pass"))
                                    .value("refresh")
                                    .toString();
    const QString thereRefresh = there.login(QStringLiteral("rudo"), QStringLiteral("first-pass"))
                                     .value("refresh")
                                     .toString();
    // This shows the second token working before the change, so the 401 afterwards can only come
    // from the change.
    QCOMPARE(there.get(QStringLiteral("/api/users/me/")).status, 200);
    QCOMPARE(
        here.post(QStringLiteral("/api/users/me/password/"),
                  QJsonObject{{"current_password", "first-pass"}, {"new_password", "second-pass"}})
            .status,
        200);
    // The other machine's access token stops at once, and its session cannot be renewed.
    QCOMPARE(there.get(QStringLiteral("/api/users/me/")).status, 401);
    // A client that has not signed in sends the renewal, so the refresh token in the body is all
    // the server has to judge by.
    QCOMPARE(
        ApiClient(m_server.baseUrl())
            .post(QStringLiteral("/api/token/refresh/"), QJsonObject{{"refresh", thereRefresh}})
            .status,
        401);
    // The machine that changed it goes on.
    QCOMPARE(here.get(QStringLiteral("/api/users/me/")).status, 200);
    QCOMPARE(ApiClient(m_server.baseUrl())
                 .post(QStringLiteral("/api/token/refresh/"), QJsonObject{{"refresh", hereRefresh}})
                 .status,
             200);
    ApiClient fresh(m_server.baseUrl());
    // The request is posted directly and not through login() because the status code is what
    // matters here.
    QCOMPARE(fresh
                 .post(QStringLiteral("/api/token/"),
                       QJsonObject{{"username", "rudo"}, {"password", "first-pass"}})
                 .status,
             401);
    QCOMPARE(fresh
                 .post(QStringLiteral("/api/token/"),
                       QJsonObject{{"username", "rudo"}, {"password", "second-pass"}})
                 .status,
             200);
}

void TstServerSettings::newUserPasswordRule_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    // The limit lies between seven and eight characters: "abc1234" is refused and "abcd1234"
    // accepted. The rows with a blank at either end are twelve characters long, so they fail for
    // the blank alone, while a blank inside is allowed.
    QTest::newRow("six characters") << "abc123" << 400;
    QTest::newRow("seven characters") << "abc1234" << 400;
    QTest::newRow("leading blank") << " long-enough" << 400;
    QTest::newRow("trailing blank") << "long-enough " << 400;
    QTest::newRow("eight characters") << "abcd1234" << 201;
    QTest::newRow("blank inside") << "long enough" << 201;
}

// A new user's password follows the same rule as a changed one, and signs in as it was set.
void TstServerSettings::newUserPasswordRule()
{
    QFETCH(QString, password);
    QFETCH(int, status);
    ApiClient admin(m_server.baseUrl());
    admin.login(QStringLiteral("admin"), m_pw);
    // Accounts outlive their row, so each row needs a user name of its own. The name joins the
    // character code of the tag's first letter and a hash of the whole tag. "six characters" and
    // "seven characters" both give 115 for the letter s, and the hash tells them apart.
    const QString name = QStringLiteral("pw-") + QString::number(QTest::currentDataTag()[0]) +
                         QString::number(qHash(QString::fromLatin1(QTest::currentDataTag())));
    // No role is sent, so the accepted rows also show that an account can be created without one.
    const ApiReply r = admin.post(QStringLiteral("/api/users/"),
                                  QJsonObject{{"username", name}, {"password", password}});
    QCOMPARE(r.status, status);
    if (status == 400) {
        QVERIFY2(r.body.contains("password"), r.body.constData());
        return;
    }
    // The password is sent exactly as typed in the row, so "long enough" must have been stored
    // with its inner blank.
    QVERIFY(ApiClient(m_server.baseUrl()).login(name, password).contains(QStringLiteral("access")));
}

void TstServerSettings::disabledUserIsRefusedAtOnce()
{
    ApiClient admin(m_server.baseUrl());
    admin.login(QStringLiteral("admin"), m_pw);
    const ApiReply made = admin.post(
        QStringLiteral("/api/users/"),
        QJsonObject{{"username", "tendai"}, {"password", "tendai-pass"}, {"role", "clerk"}});
    QCOMPARE(made.status, 201);
    const QString path =
        QStringLiteral("/api/users/%1/").arg(made.object().value("id").toInteger());
    // The request did not mention is_active, so a new account has to start active.
    QCOMPARE(made.object().value("is_active").toBool(), true);
    ApiClient clerk(m_server.baseUrl());
    const QString refresh = clerk.login(QStringLiteral("tendai"), QStringLiteral("tendai-pass"))
                                .value("refresh")
                                .toString();
    // The token must work while the account is active. The 403 expected next depends on this as
    // well: once the account is disabled the same token gets 401, so the role checks have to come
    // before the disabling.
    QCOMPARE(clerk.get(QStringLiteral("/api/students/")).status, 200);

    // Only the administrator disables, and not their own account.
    QCOMPARE(clerk.patch(path, QJsonObject{{"is_active", false}}).status, 403);
    const qint64 adminId =
        admin.get(QStringLiteral("/api/users/me/")).object().value("id").toInteger();
    QCOMPARE(
        admin
            .patch(QStringLiteral("/api/users/%1/").arg(adminId), QJsonObject{{"is_active", false}})
            .status,
        400);
    // A change that names no field is refused and does not pass as a successful change of nothing.
    QCOMPARE(admin.patch(path, QJsonObject{}).status, 400);
    QCOMPARE(
        admin.patch(QStringLiteral("/api/users/999999/"), QJsonObject{{"is_active", false}}).status,
        404);

    const ApiReply disabled = admin.patch(path, QJsonObject{{"is_active", false}});
    QCOMPARE(disabled.status, 200);
    QCOMPARE(disabled.object().value("is_active").toBool(), false);
    // The token in hand, its renewal and a new sign-in are all refused at once.
    QCOMPARE(clerk.get(QStringLiteral("/api/students/")).status, 401);
    QCOMPARE(ApiClient(m_server.baseUrl())
                 .post(QStringLiteral("/api/token/refresh/"), QJsonObject{{"refresh", refresh}})
                 .status,
             401);
    QCOMPARE(ApiClient(m_server.baseUrl())
                 .post(QStringLiteral("/api/token/"),
                       QJsonObject{{"username", "tendai"}, {"password", "tendai-pass"}})
                 .status,
             401);
    // If the user were missing from the list, the check inside the loop would never run and the
    // test would pass unnoticed. The flag makes sure a disabled account is still listed.
    bool listed = false;
    for (const QJsonValue &u : admin.get(QStringLiteral("/api/users/")).array()) {
        if (u.toObject().value("username").toString() == QLatin1String("tendai")) {
            listed = true;
            QCOMPARE(u.toObject().value("is_active").toBool(), false);
        }
    }
    QVERIFY(listed);

    // Disabling can be undone: the same password signs in again. Only a new session is tried, not
    // the tokens issued before.
    QCOMPARE(admin.patch(path, QJsonObject{{"is_active", true}}).status, 200);
    ApiClient again(m_server.baseUrl());
    QVERIFY(again.login(QStringLiteral("tendai"), QStringLiteral("tendai-pass"))
                .contains(QStringLiteral("access")));
    QCOMPARE(again.get(QStringLiteral("/api/students/")).status, 200);
}

// The guiless main runs the tests under QCoreApplication, so no display is needed. The moc file is
// included after it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TstServerSettings)
#include "tst_server_settings.moc"
