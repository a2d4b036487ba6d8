/*
 * Checks the sign-in page's layout, its message colours, the route it picks for a role and how it
 * behaves while a sign-in runs. Each test builds a service fixture and then a harness that puts
 * the page on a navigator. The fixture either points at a closed port, with any accounts the test
 * needs seeded locally, or at a scripted server whose answers the test sets before it signs in.
 * Outcomes arrive through the event loop, so the tests poll the message, the busy flag or the
 * current page first and check the details afterwards.
 */
#include "screen_fixture.h"

#include "areas/account/login_screen.h"
#include "ui/message_box.h"
#include "ui/navigator.h"
#include "ui/spinner.h"

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// Qt Test carries data columns as meta types, so IconKind has to be known to that system before
// addColumn and QFETCH can use it. The macro must stand outside any namespace, hence the full
// name.
Q_DECLARE_METATYPE(korvane::IconKind)

namespace {

// The sign-in page on a navigator whose other routes are bare pages named after the route.
struct LoginHarness {
    // Not owned: the fixture must outlive the harness, so the tests declare it first.
    ServiceFixture &fx;
    Navigator nav;
    // Valid while the sign-in page is on the navigator. A successful sign-in replaces that page,
    // so tests that expect a new route look at nav and no longer at this pointer.
    LoginScreen *login = nullptr;

    explicit LoginHarness(ServiceFixture &fixture) : fx(fixture)
    {
        // The resolver must be set before pushNamed below, which gets its page from it. It
        // captures this, so a harness must stay where it was built and not be copied or moved.
        nav.setRouteResolver([this](const QString &route) -> Page * {
            if (route == QLatin1String("/login"))
                return new LoginScreen(*fx.api);
            return new Page(route);
        });
        login = qobject_cast<LoginScreen *>(nav.pushNamed(QStringLiteral("/login")));
        nav.resize(1280, 800);
        // The tests ask isVisible() of child widgets, which is false as long as the window around
        // them has not been shown.
        nav.show();
    }

    QLineEdit *username() { return login->findChild<QLineEdit *>(QStringLiteral("usernameField")); }
    QLineEdit *password() { return login->findChild<QLineEdit *>(QStringLiteral("passwordField")); }
    QPushButton *button()
    {
        return login->findChild<QPushButton *>(QStringLiteral("signInButton"));
    }
    MessageBox *messageBox()
    {
        return login->findChild<MessageBox *>(QStringLiteral("messageBox"));
    }

    // Only starts the attempt. The click returns before the answer is in, which lets
    // busyWhileSigningIn look at the page in between.
    void signIn(const QString &user, const QString &pass)
    {
        username()->setText(user);
        password()->setText(pass);
        button()->click();
    }
};

} // namespace

class TestLoginScreen : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void layout();
    void messageColours_data();
    void messageColours();
    void routesByRole_data();
    void routesByRole();
    void emptyRoleStaysWithMessage();
    void wrongPasswordIsRed();
    void unreachableServerIsOrange();
    void busyWhileSigningIn();
    void sendsNameTrimmedAndPasswordAsTyped();
    void enterMovesOnAndDoesNotSignIn();
};

void TestLoginScreen::layout()
{
    ServiceFixture fx({}, closedPortUrl());
    LoginHarness h(fx);
    QVERIFY(h.login);
    QCOMPARE(h.password()->echoMode(), QLineEdit::Password);
    QCOMPARE(h.button()->text(), QStringLiteral("Sign In"));
    QCOMPARE(h.button()->height(), 56);
    QVERIFY(h.button()->isEnabled());
    // The message box exists from the start but stays hidden until there is a message.
    QVERIFY(!h.messageBox()->isVisible());
    auto *card = h.login->findChild<QWidget *>(QStringLiteral("loginCard"));
    QVERIFY(card);
    // The window is 1280 wide, so this limit comes from the card itself and not from lack of room.
    QVERIFY(card->width() <= 460);
    QCOMPARE(h.login->findChild<QLabel *>(QStringLiteral("loginTitle"))->text(),
             QStringLiteral("Korvane Management"));
    QCOMPARE(h.login->findChild<QLabel *>(QStringLiteral("loginSubtitle"))->text(),
             QStringLiteral("Sign in to continue"));
    // No logo image ships with the program: the maker's name stands in.
    auto *fallback = h.login->findChild<QLabel *>(QStringLiteral("logoFallbackText"));
    QVERIFY(fallback);
    QCOMPARE(fallback->text(), QStringLiteral("Dovrick"));
}

// The colour and icon depend on the words in the message, and these rows pin both the matching and
// its order of precedence.
void TestLoginScreen::messageColours_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<IconKind>("icon");

    // Written as alpha, red, green, blue. The alpha must be FF, because the test compares the
    // whole rgba() value.
    const QRgb green = 0xFF34C759, orange = 0xFFFF9500, red = 0xFFFF3B30;
    QTest::newRow("success") << "Login successful" << green << IconKind::Check;
    QTest::newRow("backend") << "Backend not available, saved locally" << orange << IconKind::Info;
    // Orange although it starts with "Login failed": it contains "offline", which the
    // wrong-password message does not.
    QTest::newRow("unreachable")
        << "Login failed: Exception: Cannot connect to server and no offline credentials "
           "found. Please contact your system administrator for credentials"
        << orange << IconKind::Info;
    QTest::newRow("wrong password")
        << "Login failed: Exception: Invalid username or password" << red << IconKind::Error;
    QTest::newRow("no role") << "Login error: No role assigned. Contact administrator." << red
                             << IconKind::Error;
    // The capital letter matters: "offline" in lower case gives orange, while "Offline" is not
    // matched and ends up red.
    QTest::newRow("case-sensitive") << "Offline" << red << IconKind::Error;
    // Contains both words. Green shows that "successful" is looked for before "offline"; swapping
    // the two checks would turn this row orange.
    QTest::newRow("successful before offline") << "successful offline" << green << IconKind::Check;
}

void TestLoginScreen::messageColours()
{
    QFETCH(QString, message);
    QFETCH(QRgb, colour);
    QFETCH(IconKind, icon);

    ServiceFixture fx({}, closedPortUrl());
    LoginHarness h(fx);
    // Set directly, without a sign-in, so the result depends on the text alone.
    h.login->setMessage(message);
    QVERIFY(h.messageBox()->isVisible());
    QCOMPARE(h.messageBox()->color().rgba(), colour);
    QCOMPARE(h.messageBox()->icon(), icon);
    auto *text = h.messageBox()->findChild<QLabel *>(QStringLiteral("messageText"));
    QCOMPARE(text->text(), message);
    // Markup in a message is shown as typed instead of being rendered.
    QCOMPARE(text->textFormat(), Qt::PlainText);
    // An empty message hides the box again, rather than leaving an empty coloured one.
    h.login->setMessage({});
    QVERIFY(!h.messageBox()->isVisible());
}

void TestLoginScreen::routesByRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("line");

    QTest::newRow("admin") << "admin"
                           << "/admin_dashboard"
                           << "DEBUG: Navigating to admin_dashboard";
    QTest::newRow("Administrator") << "Administrator"
                                   << "/admin_dashboard"
                                   << "DEBUG: Navigating to admin_dashboard";
    // Matching is by part of the role, in any case: "Senior Bursar" goes where "bursar" goes, and
    // "Head Clerk" where "clerk" goes.
    QTest::newRow("Senior Bursar") << "Senior Bursar"
                                   << "/bursar_dashboard"
                                   << "DEBUG: Navigating to bursar_dashboard";
    QTest::newRow("bursar") << "bursar"
                            << "/bursar_dashboard"
                            << "DEBUG: Navigating to bursar_dashboard";
    QTest::newRow("clerk") << "clerk"
                           << "/clerk_dashboard"
                           << "DEBUG: Navigating to clerk_dashboard";
    QTest::newRow("Head Clerk") << "Head Clerk"
                                << "/clerk_dashboard"
                                << "DEBUG: Navigating to clerk_dashboard";
    // Holds both "admin" and "clerk". It must reach the admin page, so the admin check has to come
    // before the clerk check.
    QTest::newRow("Admin Clerk") << "Admin Clerk"
                                 << "/admin_dashboard"
                                 << "DEBUG: Navigating to admin_dashboard";
    // The blanks and the capital are removed before matching, which is why the log line says
    // "accountant". No known word is left, so the clerk page is the default.
    QTest::newRow("accountant")
        << " Accountant "
        << "/clerk_dashboard"
        << "DEBUG: Unknown role \"accountant\" - defaulting to clerk_dashboard";
}

void TestLoginScreen::routesByRole()
{
    QFETCH(QString, role);
    QFETCH(QString, route);
    QFETCH(QString, line);

    // No server answers on the closed port, so the sign-in succeeds through the seeded account and
    // the page receives the role exactly as the row gives it.
    ServiceFixture fx({seed(QStringLiteral("user1"), QStringLiteral("pass1"), role)},
                      closedPortUrl());
    LoginHarness h(fx);
    h.signIn(QStringLiteral("user1"), QStringLiteral("pass1"));
    QTRY_COMPARE(h.nav.current()->routeName(), route);
    // Replaced, not covered: no way back to the sign-in page.
    QCOMPARE(h.nav.depth(), 1);
    // The first part keeps the role as stored, the second shows it as matched: " Accountant " is
    // followed by "accountant". Both go into one arg() call, so a percent sign in the role could
    // not be taken for the second placeholder.
    const QString retrieved = QStringLiteral("DEBUG: Login successful - Role retrieved: \"%1\" "
                                             "(lowercase/trimmed: \"%2\")")
                                  .arg(role, role.toLower().trimmed());
    // The index is kept because the routing line must be the very next entry. If the first line is
    // absent, the whole log is printed.
    const qsizetype at = fx.log.indexOf(retrieved);
    QVERIFY2(at >= 0, qPrintable(fx.log.join(QLatin1Char('\n'))));
    // value() gives an empty string past the end of the log, so a missing line fails the
    // comparison instead of stopping the program.
    QCOMPARE(fx.log.value(at + 1), line);
}

void TestLoginScreen::emptyRoleStaysWithMessage()
{
    // The name and password are right and only the role is empty, so what is tested is the page's
    // refusal to choose a route without one.
    ServiceFixture fx({seed(QStringLiteral("norole"), QStringLiteral("pw"), QString())},
                      closedPortUrl());
    LoginHarness h(fx);
    h.signIn(QStringLiteral("norole"), QStringLiteral("pw"));
    QTRY_COMPARE(h.login->message(),
                 QStringLiteral("Login error: No role assigned. Contact administrator."));
    QVERIFY(fx.log.contains(
        QStringLiteral("DEBUG: ERROR - Role is empty! Backend not returning role.")));
    QCOMPARE(h.nav.current(), h.login);
    QCOMPARE(h.messageBox()->color().rgba(), 0xFFFF3B30u);
    // The page is ready for another attempt after the failure.
    QVERIFY(h.button()->isEnabled());
}

void TestLoginScreen::wrongPasswordIsRed()
{
    ServiceFixture fx;
    // The server's own detail, "No active account", is not what the user sees; the 401 is reported
    // with the fixed wording checked below.
    fx.server.setHandler([](const ScriptedRequest &) {
        return ScriptedResponse::json(
            401, QJsonObject{{QStringLiteral("detail"), QStringLiteral("No active account")}});
    });
    LoginHarness h(fx);
    h.signIn(QStringLiteral("bob"), QStringLiteral("wrong"));
    QTRY_COMPARE(h.login->message(),
                 QStringLiteral("Login failed: Exception: Invalid username or password"));
    QCOMPARE(h.messageBox()->color().rgba(), 0xFFFF3B30u);
    QCOMPARE(h.messageBox()->icon(), IconKind::Error);
    // The fields keep their text for another try.
    QCOMPARE(h.username()->text(), QStringLiteral("bob"));
    QCOMPARE(h.password()->text(), QStringLiteral("wrong"));
    QCOMPARE(h.nav.current(), h.login);
}

void TestLoginScreen::unreachableServerIsOrange()
{
    ServiceFixture fx({}, closedPortUrl());
    LoginHarness h(fx);
    // Empty fields are not refused by the page: the attempt runs and its failure shows.
    h.signIn(QString(), QString());
    // Polls for the lower-case word because that is what makes the message orange.
    QTRY_VERIFY(h.login->message().contains(QLatin1String("offline")));
    QCOMPARE(h.messageBox()->color().rgba(), 0xFFFF9500u);
    QCOMPARE(h.messageBox()->icon(), IconKind::Info);
}

void TestLoginScreen::busyWhileSigningIn()
{
    ServiceFixture fx;
    // The delay keeps the request open while the busy state is checked. An immediate answer could
    // end it too early.
    fx.server.setHandler([](const ScriptedRequest &) {
        return ScriptedResponse::json(401, QJsonObject{}).after(400);
    });
    LoginHarness h(fx);
    h.signIn(QStringLiteral("bob"), QStringLiteral("pw"));
    // Checked without running the event loop in between, so the busy state must be set within the
    // click itself.
    QVERIFY(h.login->isBusy());
    QVERIFY(!h.button()->isEnabled());
    QVERIFY(h.button()->text().isEmpty());
    QVERIFY(h.login->findChild<Spinner *>(QStringLiteral("signInSpinner"))->isVisible());
    // Neither a second click nor a second call starts another sign-in.
    h.button()->click();
    // Qt ignores a click on a disabled button, so only this direct call reaches the page's own
    // guard against a second sign-in.
    h.login->signIn();
    QTRY_VERIFY(!h.login->isBusy());
    QVERIFY(h.button()->isEnabled());
    QCOMPARE(h.button()->text(), QStringLiteral("Sign In"));
    QVERIFY(!h.login->findChild<Spinner *>(QStringLiteral("signInSpinner"))->isVisible());
    // Counted once the page is idle again: one request in all, so neither repeat was sent or
    // queued.
    QCOMPARE(fx.server.count(QStringLiteral("/api/token/")), 1);
}

void TestLoginScreen::sendsNameTrimmedAndPasswordAsTyped()
{
    ServiceFixture fx;
    fx.server.setHandler(
        [](const ScriptedRequest &) { return ScriptedResponse::json(401, QJsonObject{}); });
    LoginHarness h(fx);
    h.signIn(QStringLiteral("  bob "), QStringLiteral("pass word  "));
    QTRY_VERIFY(!h.login->message().isEmpty());
    QCOMPARE(fx.server.count(QStringLiteral("/api/token/")), 1);
    // The body is read from the first request, so the token request must be the first thing the
    // page sends.
    const QJsonObject body = fx.server.requests().constFirst().json().toObject();
    QCOMPARE(body.value(QStringLiteral("username")).toString(), QStringLiteral("bob"));
    // The password is what the user set, blanks and all; trimming it would sign in with
    // another one.
    QCOMPARE(body.value(QStringLiteral("password")).toString(), QStringLiteral("pass word  "));

    // The same rule without a server: "secret " must not match the stored "secret". If the page
    // trimmed it, the sign-in would succeed and the clerk page would replace this one.
    ServiceFixture local(
        {seed(QStringLiteral("clerk1"), QStringLiteral("secret"), QStringLiteral("clerk"))},
        closedPortUrl());
    LoginHarness h2(local);
    h2.signIn(QStringLiteral("clerk1"), QStringLiteral("secret "));
    QTRY_VERIFY(!h2.login->message().isEmpty());
    QCOMPARE(h2.nav.current(), h2.login);
}

void TestLoginScreen::enterMovesOnAndDoesNotSignIn()
{
    ServiceFixture fx;
    LoginHarness h(fx);
    // Keyboard focus needs an active window; without this wait the hasFocus() checks would fail
    // whatever the page does.
    QApplication::setActiveWindow(&h.nav);
    QVERIFY(QTest::qWaitForWindowActive(&h.nav));
    h.username()->setFocus();
    QTRY_VERIFY(h.username()->hasFocus());
    QTest::keyClick(h.username(), Qt::Key_Return);
    QTRY_VERIFY(h.password()->hasFocus());
    QTest::keyClicks(h.password(), QStringLiteral("pw"));
    QTest::keyClick(h.password(), Qt::Key_Return);
    // Return in the last field gives up the focus and does nothing more.
    QVERIFY(!h.password()->hasFocus());
    QVERIFY(!h.login->isBusy());
    // Runs the event loop for a moment, so that a sign-in put off to a later turn would show up in
    // the checks below.
    QTest::qWait(50);
    QCOMPARE(fx.server.requests().size(), 0);
    QVERIFY(h.login->message().isEmpty());
}

QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
