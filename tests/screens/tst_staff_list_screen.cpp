// The administrator's staff list against the real korvane-server: disabling a user signs them
// out at once, enabling lets them in again; a list that cannot be read says so.
#include "screen_fixture.h"

#include "areas/account/staff_list_screen.h"
#include "server/server_process.h"
#include "ui/navigator.h"

#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Cards share one object name, so the "username" property tells them apart. The result is null
// when no card matches.
QFrame *cardOf(QWidget *page, const QString &username)
{
    for (QFrame *card : page->findChildren<QFrame *>(QStringLiteral("staffCard"))) {
        if (card->property("username").toString() == username)
            return card;
    }
    return nullptr;
}

// Finds the card anew on each call, so a polling check holds no card pointer between tries. A
// missing card reads as an empty string, which equals neither "Active" nor "Disabled", and the
// polling goes on.
QString stateOf(QWidget *page, const QString &username)
{
    QFrame *card = cardOf(page, username);
    return card ? card->findChild<QLabel *>(QStringLiteral("staffState"))->text() : QString();
}

} // namespace

class TestStaffListScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { Navigator::setAnimationsEnabled(false); }
    void disableSignsOutAndEnableLetsIn();
    void unreadableListSaysWhy();

private:
    // Started once for the class. The first test disables the clerk and enables them again, so the
    // account ends as it began.
    ServerProcess m_server;
    QString m_pw = ServerProcess::defaultDemoPassword();
};

void TestStaffListScreen::initTestCase()
{
    // When this check fails Qt Test runs none of the test functions, and the server's own output
    // is the message.
    QVERIFY2(m_server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             m_server.output().constData());
}

void TestStaffListScreen::disableSignsOutAndEnableLetsIn()
{
    ServiceFixture fx({}, m_server.baseUrl());
    QVERIFY(QCoro::waitFor(fx.api->login(QStringLiteral("admin"), m_pw)));
    // A second session, opened before the clerk is disabled, so that the 401 further down shows a
    // running session ending and not just a refused login.
    ApiClient clerk(m_server.baseUrl());
    QVERIFY(clerk.login(QStringLiteral("clerk"), m_pw).contains(QStringLiteral("access")));

    Navigator nav;
    auto *page = new StaffListScreen(*fx.api);
    nav.push(page);
    nav.resize(480, 640);
    nav.show();
    QTRY_VERIFY(!page->isLoading());
    QTRY_COMPARE(stateOf(page, QStringLiteral("clerk")), QStringLiteral("Active"));
    QCOMPARE(stateOf(page, QStringLiteral("bursar")), QStringLiteral("Active"));
    // The administrator's own account has no button.
    QFrame *own = cardOf(page, QStringLiteral("admin"));
    QVERIFY(own);
    QVERIFY(!own->findChild<QPushButton *>(QStringLiteral("disableButton")));

    // Disabling asks first.
    cardOf(page, QStringLiteral("clerk"))
        ->findChild<QPushButton *>(QStringLiteral("disableButton"))
        ->click();
    // Looked up without polling: the box has to exist, and must not block, by the time click()
    // returns.
    auto *box = page->findChild<QMessageBox *>(QStringLiteral("disableConfirm"));
    QVERIFY(box);
    QVERIFY(box->text().contains(QStringLiteral("clerk"), Qt::CaseInsensitive));
    box->findChild<QPushButton *>(QStringLiteral("confirmDisableButton"))->click();
    QTRY_COMPARE(stateOf(page, QStringLiteral("clerk")), QStringLiteral("Disabled"));
    // The clerk's session ended there and then.
    QCOMPARE(clerk.get(QStringLiteral("/api/students/")).status, 401);
    // A new client carries nothing over from the ended session, so this tests the login alone.
    QVERIFY(!ApiClient(m_server.baseUrl()).login(QStringLiteral("clerk"), m_pw).contains("access"));

    QPushButton *enable = cardOf(page, QStringLiteral("clerk"))
                              ->findChild<QPushButton *>(QStringLiteral("enableButton"));
    QVERIFY(enable);
    enable->click();
    QTRY_COMPARE(stateOf(page, QStringLiteral("clerk")), QStringLiteral("Active"));
    QVERIFY(ApiClient(m_server.baseUrl()).login(QStringLiteral("clerk"), m_pw).contains("access"));
    // What the page shows is what the server keeps, read anew.
    page->load();
    // The wait counts on load() setting isLoading() before it returns; otherwise the old cards
    // would be compared.
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(stateOf(page, QStringLiteral("clerk")), QStringLiteral("Active"));
}

void TestStaffListScreen::unreadableListSaysWhy()
{
    ServiceFixture fx;
    // The role is set by hand because the handler below answers 403 to every request, so no login
    // could supply it.
    fx.api->roleNotifier().setValue(QStringLiteral("admin"));
    fx.server.setHandler([](const ScriptedRequest &) {
        return ScriptedResponse::json(403, QJsonObject{{"detail", "Not for you"}});
    });
    Navigator nav;
    auto *page = new StaffListScreen(*fx.api);
    nav.push(page);
    nav.show();
    QTRY_VERIFY(!page->isLoading());
    auto *reason = page->findChild<QLabel *>(QStringLiteral("loadError"));
    QVERIFY(reason);
    // isVisible() is true only when all the parents are shown too, hence nav.show() above.
    QTRY_VERIFY(reason->isVisible());
    QVERIFY2(!reason->text().isEmpty(), qPrintable(reason->text()));
    QVERIFY(page->findChildren<QFrame *>(QStringLiteral("staffCard")).isEmpty());
}

QTEST_MAIN(TestStaffListScreen)
#include "tst_staff_list_screen.moc"
