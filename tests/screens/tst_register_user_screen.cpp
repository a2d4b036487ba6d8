// The staff registration page inside the application: its message colours, a refusal that
// keeps the page, a password that could never be signed in with, an offline registration that
// says the account exists only on this PC, and real registrations against korvane-server that
// leave the administrator signed in.
#include "screen_fixture.h"

#include "app/korvane_app.h"
#include "areas/account/register_user_screen.h"
#include "areas/dashboards/admin_dashboard.h"
#include "server/server_process.h"
#include "ui/message_box.h"
#include "ui/navigator.h"
#include "ui/role_guard.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

Q_DECLARE_METATYPE(korvane::IconKind)

namespace {

// The application with an administrator on the dashboard and the registration page opened
// over it by its route.
struct RegisterHarness {
    KorvaneApp app;
    RegisterUserScreen *page = nullptr;

    explicit RegisterHarness(ServiceFixture &fx) : app(AppServices{*fx.api})
    {
        app.resize(1280, 800);
        app.show();
        // The dashboard's own reads are done before the page under test sends anything.
        if (auto *dash = qobject_cast<AdminDashboard *>(
                app.navigator().replaceAllNamed(QStringLiteral("/admin_dashboard"))))
            QTRY_VERIFY(!dash->isLoading());
        fx.server.clearRequests();
        auto *guard =
            qobject_cast<RoleGuard *>(app.navigator().pushNamed(QStringLiteral("/register_user")));
        if (guard)
            page = qobject_cast<RegisterUserScreen *>(guard->face());
    }

    Navigator &nav() { return app.navigator(); }
    QLineEdit *field(const char *name) { return page->findChild<QLineEdit *>(QLatin1String(name)); }
    QComboBox *role() { return page->findChild<QComboBox *>(QStringLiteral("registerRole")); }
    MessageBox *messageBox() { return page->findChild<MessageBox *>(QStringLiteral("messageBox")); }

    void fill(const QString &username, const QString &password, int roleIndex = 0)
    {
        field("registerFullName")->setText(QStringLiteral("  Rudo Dube "));
        field("registerUsername")->setText(QStringLiteral(" ") + username + QStringLiteral(" "));
        field("registerEmail")->setText(QStringLiteral(" rudo@school.zw"));
        field("registerPassword")->setText(password);
        field("registerSchool")->setText(QStringLiteral("Greenfield High "));
        role()->setCurrentIndex(roleIndex);
    }
    void submit() { page->findChild<QPushButton *>(QStringLiteral("createUserButton"))->click(); }
};

void signInAsAdmin(ServiceFixture &fx)
{
    fx.api->roleNotifier().setValue(QStringLiteral("admin"));
}

} // namespace

class TestRegisterUserScreen : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void layout();
    void messageColours_data();
    void messageColours();
    void refusalKeepsThePage();
    void passwordRuleRefused_data();
    void passwordRuleRefused();
    void offlineRegistrationStaysOnThisPc();
    void onlineRegistrationKeepsTheAdministrator();
};

void TestRegisterUserScreen::layout()
{
    ServiceFixture fx({}, closedPortUrl());
    signInAsAdmin(fx);
    RegisterHarness h(fx);
    QVERIFY(h.page);
    QCOMPARE(h.page->title(), QStringLiteral("Register User"));
    QCOMPARE(h.field("registerPassword")->echoMode(), QLineEdit::Password);
    // Only staff roles: no administrator can be made here.
    QCOMPARE(h.role()->count(), 2);
    QCOMPARE(h.role()->itemText(0), QStringLiteral("Clerk"));
    QCOMPARE(h.role()->itemData(0).toString(), QStringLiteral("clerk"));
    QCOMPARE(h.role()->itemText(1), QStringLiteral("Bursar"));
    QCOMPARE(h.role()->itemData(1).toString(), QStringLiteral("bursar"));
    QCOMPARE(h.role()->currentIndex(), 0);
    QVERIFY(h.page->findChild<QWidget *>(QStringLiteral("registerCard"))->width() <= 600);
    QVERIFY(h.page->findChild<QWidget *>(QStringLiteral("registerBack"))->isVisible());
    QVERIFY(!h.messageBox()->isVisible());
    h.page->setBusy(true);
    QVERIFY(!h.page->findChild<QPushButton *>(QStringLiteral("createUserButton"))->isEnabled());
    QVERIFY(h.page->findChild<QWidget *>(QStringLiteral("createUserSpinner"))->isVisible());
}

void TestRegisterUserScreen::messageColours_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<IconKind>("icon");

    const QRgb green = 0xFF34C759, red = 0xFFFF3B30, orange = 0xFFFF9500;
    QTest::newRow("online") << "User registered" << green << IconKind::Check;
    // An account kept only on this machine is a warning, not a success.
    QTest::newRow("offline") << RegisterUserScreen::offlineNotice() << orange << IconKind::Info;
    QTest::newRow("refused") << "Registration failed: 400 {\"detail\":\"password: too short\"}"
                             << red << IconKind::Error;
    QTest::newRow("duplicate") << "Username already exists" << red << IconKind::Error;
    // The server's text saying "registered" does not turn a refusal green.
    QTest::newRow("refusal mentioning registered")
        << "Registration failed: 409 {\"detail\":\"Email already registered\"}" << red
        << IconKind::Error;
}

void TestRegisterUserScreen::messageColours()
{
    QFETCH(QString, message);
    QFETCH(QRgb, colour);
    QFETCH(IconKind, icon);

    ServiceFixture fx({}, closedPortUrl());
    signInAsAdmin(fx);
    RegisterHarness h(fx);
    h.page->setMessage(message);
    QVERIFY(h.messageBox()->isVisible());
    QCOMPARE(h.messageBox()->color().rgba(), colour);
    QCOMPARE(h.messageBox()->icon(), icon);
    auto *text = h.messageBox()->findChild<QLabel *>(QStringLiteral("messageText"));
    QCOMPARE(text->text(), message);
    QCOMPARE(text->textFormat(), Qt::PlainText);
}

// A 400 shows the server's answer in red; the page and what was typed stay. The request carries
// trimmed texts, the password as typed and the chosen role.
void TestRegisterUserScreen::refusalKeepsThePage()
{
    ServiceFixture fx;
    signInAsAdmin(fx);
    const QByteArray answer =
        R"({"detail":"password: Ensure this field has at least 6 characters."})";
    RegisterHarness h(fx);
    fx.server.enqueue(ScriptedResponse::text(400, answer, "application/json"));
    h.fill(QStringLiteral("rudo"), QStringLiteral("pass word"), 1);
    h.submit();
    QTRY_VERIFY(!h.page->isBusy());
    QCOMPARE(h.page->message(),
             QStringLiteral("Registration failed: 400 ") + QString::fromUtf8(answer));
    QCOMPARE(h.messageBox()->color().rgba(), 0xFFFF3B30u);
    QCOMPARE(h.nav().depth(), 2);
    QCOMPARE(h.field("registerUsername")->text(), QStringLiteral(" rudo "));
    QCOMPARE(h.field("registerPassword")->text(), QStringLiteral("pass word"));

    QCOMPARE(fx.server.requests().size(), 1);
    const QJsonObject sent = fx.server.requests().first().json().toObject();
    QCOMPARE(sent, (QJsonObject{{"username", "rudo"},
                                {"name", "Rudo Dube"},
                                {"email", "rudo@school.zw"},
                                {"password", "pass word"},
                                {"role", "bursar"},
                                {"school", "Greenfield High"}}));
    QCOMPARE(fx.api->getRole(), std::optional<QString>(QStringLiteral("admin")));
}

void TestRegisterUserScreen::passwordRuleRefused_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::newRow("leading blank") << " pw-123456"
                                   << "The password must not begin or end with a blank";
    QTest::newRow("trailing blank") << "pw-123456 "
                                    << "The password must not begin or end with a blank";
    QTest::newRow("seven characters") << "pw-1234"
                                      << "The password must have at least 8 characters";
}

// The one password rule of the server, applied here: refused with a message, nothing sent.
void TestRegisterUserScreen::passwordRuleRefused()
{
    QFETCH(QString, password);
    QFETCH(QString, message);
    ServiceFixture fx;
    signInAsAdmin(fx);
    RegisterHarness h(fx);
    h.fill(QStringLiteral("rudo"), password);
    h.submit();
    QCOMPARE(h.page->message(), QStringLiteral("Registration failed: ") + message);
    QCOMPARE(h.messageBox()->color().rgba(), 0xFFFF3B30u);
    QVERIFY(!h.page->isBusy());
    QCOMPARE(fx.server.requests().size(), 0);

    // So is an e-mail address without "@".
    h.fill(QStringLiteral("rudo"), QStringLiteral("pw-123456"));
    h.field("registerEmail")->setText(QStringLiteral("no-at-sign"));
    h.submit();
    QCOMPARE(h.page->message(), QStringLiteral("Registration failed: Email Address must be an "
                                               "e-mail address with \"@\""));
    QCOMPARE(fx.server.requests().size(), 0);
}

// The server answers 404 to everything: the account is kept on this machine only. The page
// says so in orange and stays; nobody signs in as the new account, so the administrator stays
// signed in.
void TestRegisterUserScreen::offlineRegistrationStaysOnThisPc()
{
    ServiceFixture fx;
    signInAsAdmin(fx);
    RegisterHarness h(fx);
    h.fill(QStringLiteral("rudo"), QStringLiteral("pw-123456"));
    h.submit();
    QTRY_VERIFY(!h.page->message().isEmpty());
    QCOMPARE(h.page->message(), RegisterUserScreen::offlineNotice());
    QVERIFY(h.page->message().contains(QStringLiteral("only on this PC")));
    QCOMPARE(h.messageBox()->color().rgba(), 0xFFFF9500u);
    QCOMPARE(h.nav().depth(), 2);
    QCOMPARE(h.nav().current(), h.page->hostPage());
    QCOMPARE(h.nav().toast()->kind(), ToastKind::Warning);
    QCOMPARE(fx.server.count(QStringLiteral("/api/token/")), 0);
    QVERIFY(fx.log.contains(QStringLiteral("📱 Backend unavailable, registering user offline")));
    QVERIFY(fx.entry(QStringLiteral("offline_users"))->contains(QStringLiteral("\"rudo\"")));
    QCOMPARE(fx.api->getRole(), std::optional<QString>(QStringLiteral("admin")));
}

// The administrator who registers a clerk stays signed in as the administrator, on this page,
// and can go on to register the next account.
void TestRegisterUserScreen::onlineRegistrationKeepsTheAdministrator()
{
    ServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             server.output().constData());
    ServiceFixture fx({}, server.baseUrl());
    QVERIFY(
        QCoro::waitFor(fx.api->login(QStringLiteral("admin"), ServerProcess::defaultDemoPassword()))
            .ok());
    RegisterHarness h(fx);
    QVERIFY(h.page);
    h.fill(QStringLiteral("newclerk"), QStringLiteral("clerk-pass-1"));
    h.submit();
    QTRY_COMPARE_WITH_TIMEOUT(h.page->message(), QStringLiteral("User registered"), 10000);
    QVERIFY(!h.page->isBusy());
    QCOMPARE(h.messageBox()->color().rgba(), 0xFF34C759u);
    QCOMPARE(h.nav().toast()->kind(), ToastKind::Success);
    QCOMPARE(h.nav().current(), h.page->hostPage());
    QCOMPARE(h.nav().depth(), 2);
    QCOMPARE(fx.api->getRole(), std::optional<QString>(QStringLiteral("admin")));
    QCOMPARE(fx.entry(QStringLiteral("username")), std::optional<QString>(QStringLiteral("admin")));
    QVERIFY(!fx.entry(QStringLiteral("offline_users")));
    for (const char *name : {"registerFullName", "registerUsername", "registerEmail",
                             "registerPassword", "registerSchool"})
        QVERIFY2(h.field(name)->text().isEmpty(), name);

    // Still the administrator's session: only an administrator may register the next one.
    h.fill(QStringLiteral("newbursar"), QStringLiteral("bursar-pass-1"), 1);
    h.field("registerEmail")->setText(QStringLiteral("bursar@school.zw"));
    h.submit();
    QTRY_VERIFY_WITH_TIMEOUT(h.field("registerUsername")->text().isEmpty(), 10000);
    QCOMPARE(h.page->message(), QStringLiteral("User registered"));
    QCOMPARE(fx.api->getRole(), std::optional<QString>(QStringLiteral("admin")));

    // The server holds the account as sent.
    ApiClient admin(server.baseUrl());
    admin.login(QStringLiteral("admin"), ServerProcess::defaultDemoPassword());
    bool found = false;
    for (const QJsonValue &u : admin.get(QStringLiteral("/api/users/")).array()) {
        const QJsonObject user = u.toObject();
        if (user.value("username").toString() != QLatin1String("newclerk"))
            continue;
        found = true;
        QCOMPARE(user.value("name").toString(), QStringLiteral("Rudo Dube"));
        QCOMPARE(user.value("email").toString(), QStringLiteral("rudo@school.zw"));
        QCOMPARE(user.value("role").toString(), QStringLiteral("clerk"));
    }
    QVERIFY(found);
}

QTEST_MAIN(TestRegisterUserScreen)
#include "tst_register_user_screen.moc"
