// A bursar changes the password through the account menu against the real server, then signs
// in with the new one: on another machine (the server checks it), and on this machine with the
// server gone (the digest kept for offline sign-in follows the change). The old password opens
// neither.
#include "../screens/screen_fixture.h"
#include "../server/server_process.h"

#include "areas/account/account_menu_screen.h"
#include "ui/form_dialog.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString kUser = QStringLiteral("bursar");
const QString kNew = QStringLiteral("new-bursar-pass");

} // namespace

class TestChangePassword : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void changeThenSignInOnlineAndOffline();
};

void TestChangePassword::changeThenSignInOnlineAndOffline()
{
    ServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             server.output().constData());
    const QString old = ServerProcess::defaultDemoPassword();

    // This machine: signed in on the server, so its digest is kept for offline sign-in.
    {
        ServiceFixture fx({}, server.baseUrl());
        QVERIFY(QCoro::waitFor(fx.api->login(kUser, old)).ok());
        Navigator nav;
        nav.setRouteResolver([](const QString &route) { return new Page(route); });
        nav.push(new Page(QStringLiteral("root")));
        auto *menu = new AccountMenuScreen(*fx.api, {});
        nav.push(menu);
        nav.show();
        QPointer<FormDialog> dialog = menu->showChangePassword();
        dialog->findChild<QLineEdit *>("currentPassword")->setText(old);
        dialog->findChild<QLineEdit *>("newPassword")->setText(kNew);
        dialog->findChild<QLineEdit *>("repeatPassword")->setText(kNew);
        dialog->findChild<QPushButton *>("dialogButton:Save")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog || !dialog->isVisible(), 15000);
        QCOMPARE(nav.toast()->text(), QStringLiteral("Password changed"));
        // The session goes on with the server's new tokens.
        const ApiResult<QJsonObject> me = QCoro::waitFor(fx.api->getMyProfile());
        QVERIFY2(me.ok(), qPrintable(me.error));
        QCOMPARE(me->value("username").toString(), kUser);

        // Online, from another machine: the server takes the new password only.
        ServiceFixture elsewhere({}, server.baseUrl());
        QCOMPARE(QCoro::waitFor(elsewhere.api->login(kUser, old)).error,
                 QStringLiteral("Login failed: Exception: Invalid username or password"));
        QVERIFY(QCoro::waitFor(elsewhere.api->login(kUser, kNew)).ok());

        // Offline, on this machine: the server is gone.
        QStringList lines;
        setLogSink([&lines](const QString &line) { lines << line; });
        server.stop();
        QCOMPARE(QCoro::waitFor(fx.api->login(kUser, old)).error,
                 QStringLiteral("Login failed: Exception: Cannot connect to server and no offline "
                                "credentials found. Please contact your system administrator for "
                                "credentials"));
        QVERIFY(QCoro::waitFor(fx.api->login(kUser, kNew)).ok());
        QVERIFY(lines.contains(QStringLiteral("✅ OFFLINE LOGIN SUCCESSFUL: ") + kUser));
        const QString all = lines.join('\n');
        QVERIFY(!all.contains(kNew));
        QVERIFY(!all.contains(old));
    }
}

QTEST_MAIN(TestChangePassword)
#include "tst_change_password.moc"
