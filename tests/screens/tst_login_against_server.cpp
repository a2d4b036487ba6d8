/*
 * Drives the sign-in page, the app's navigator and the API service against a korvane-server
 * process that is started once and shared by the tests. Starting it comes first, because the tests
 * build their service fixture on its base URL. The fixture and the app are made anew for each test
 * and data row. A sign-in finishes after the click has returned, so the tests poll for the page or
 * message it leads to before they check the rest.
 */
#include "screen_fixture.h"

#include "app/korvane_app.h"
#include "areas/account/login_screen.h"
#include "server/server_process.h"
#include "ui/navigator.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// The sign-in page against the real korvane-server: each demo account lands on its page.
class TestLoginAgainstServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { Navigator::setAnimationsEnabled(false); }
    void landsOnRolePage_data();
    void landsOnRolePage();
    void wrongPasswordStays();

private:
    // A member rather than a local of initTestCase, so that the process object lives as long as
    // the test functions that use its URL.
    ServerProcess m_server;
};

// If the start fails, Qt Test runs none of the test functions, and the server's own output becomes
// the failure text.
void TestLoginAgainstServer::initTestCase()
{
    // The demo accounts without the demo school: a quick start.
    QVERIFY2(m_server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             m_server.output().constData());
}

namespace {

void signIn(LoginScreen *login, const QString &user, const QString &password)
{
    login->findChild<QLineEdit *>(QStringLiteral("usernameField"))->setText(user);
    login->findChild<QLineEdit *>(QStringLiteral("passwordField"))->setText(password);
    login->findChild<QPushButton *>(QStringLiteral("signInButton"))->click();
}

} // namespace

// The role is compared exactly as the service reports it, which need not be the account name:
// "bursar" has the role "Senior Bursar".
void TestLoginAgainstServer::landsOnRolePage_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("role");

    QTest::newRow("admin") << "admin"
                           << "/admin_dashboard"
                           << "admin";
    QTest::newRow("bursar") << "bursar"
                            << "/bursar_dashboard"
                            << "Senior Bursar";
    QTest::newRow("clerk") << "clerk"
                           << "/clerk_dashboard"
                           << "clerk";
}

void TestLoginAgainstServer::landsOnRolePage()
{
    QFETCH(QString, user);
    QFETCH(QString, route);
    QFETCH(QString, role);

    // Declared before the app so that it is destroyed after it; the app works on the fixture's API
    // service.
    ServiceFixture fx({}, m_server.baseUrl());
    KorvaneApp app(AppServices{*fx.api});
    app.start();
    auto *login = qobject_cast<LoginScreen *>(app.navigator().current());
    QVERIFY(login);
    signIn(login, user, ServerProcess::defaultDemoPassword());
    QTRY_COMPARE_WITH_TIMEOUT(app.navigator().current()->routeName(), route, 10000);
    // A depth of 1 shows that the dashboard took the place of the sign-in page; pushed on top of
    // it, the depth would be 2.
    QCOMPARE(app.navigator().depth(), 1);
    QCOMPARE(fx.api->getRole(), std::optional<QString>(role));
}

void TestLoginAgainstServer::wrongPasswordStays()
{
    ServiceFixture fx({}, m_server.baseUrl());
    KorvaneApp app(AppServices{*fx.api});
    app.start();
    auto *login = qobject_cast<LoginScreen *>(app.navigator().current());
    signIn(login, QStringLiteral("clerk"), QStringLiteral("not-the-password"));
    // The message marks the end of the attempt. Checked any earlier, an unchanged page and an
    // absent role would prove nothing.
    QTRY_COMPARE_WITH_TIMEOUT(
        login->message(), QStringLiteral("Login failed: Exception: Invalid username or password"),
        10000);
    QCOMPARE(app.navigator().current(), login);
    QCOMPARE(fx.api->getRole(), std::nullopt);
}

QTEST_MAIN(TestLoginAgainstServer)
#include "tst_login_against_server.moc"
