// The day close pages against the real server: a count that does not read keeps the close
// back, a day already closed elsewhere is refused with the server's reason, and the bursar
// opens a close again only with a reason, which the clerk's page then shows.

#include "../server/server_process.h"
#include "screen_fixture.h"

#include "areas/cashbook/close_day_screen.h"
#include "areas/cashbook/day_close_list_model.h"
#include "areas/cashbook/day_closes_screen.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A missing label reads as an empty string instead of stopping the run. The "nothing typed" row
// therefore passes whether the difference label is blank or not there at all; every other row
// expects words, so it needs the label.
QString labelText(QWidget *page, const QString &name)
{
    auto *label = page->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

} // namespace

// All cases share one server and its data, and Qt Test runs them in the order declared. The rows
// that expect an enabled button need today still open, dayClosedElsewhereIsRefused then closes it,
// and reopenNeedsAReasonAndTheClerkSeesIt works on that close. Reordering the slots, or running
// the last one alone, breaks them.
class TestDayCloseScreens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { Navigator::setAnimationsEnabled(false); }
    void countsThatDoNotReadKeepTheCloseBack_data();
    void countsThatDoNotReadKeepTheCloseBack();
    void dayClosedElsewhereIsRefused();
    void reopenNeedsAReasonAndTheClerkSeesIt();

private:
    CloseDayScreen *openAsClerk(ServiceFixture &fx, Navigator &nav);

    ServerProcess m_server;
    // Plays the other computer: a second sign-in as the same clerk, apart from the page's own
    // client. It is made in initTestCase because the address is known only once the server has
    // started.
    std::unique_ptr<ApiClient> m_clerk;
};

// A failure here makes Qt Test skip the cases, so none of them runs without a server or a
// signed-in m_clerk.
void TestDayCloseScreens::initTestCase()
{
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    m_clerk = std::make_unique<ApiClient>(m_server.baseUrl());
    QVERIFY(m_clerk->login("clerk", ServerProcess::defaultDemoPassword()).contains("access"));
}

// Gives nullptr when the sign-in fails or the day is not read within 15 seconds, because QVERIFY
// cannot be used in a function that returns a value; callers check the result. They also declare
// fx before nav, so the client the page was given outlives the navigator.
CloseDayScreen *TestDayCloseScreens::openAsClerk(ServiceFixture &fx, Navigator &nav)
{
    if (!QCoro::waitFor(fx.api->login("clerk", ServerProcess::defaultDemoPassword())).ok())
        return nullptr;
    auto *page = new CloseDayScreen(*fx.api);
    nav.push(page);
    nav.show();
    // Both parts are needed: a page that is not loading may still hold no day, and the callers use
    // day() straight away.
    if (!QTest::qWaitFor([page] { return !page->isLoading() && page->day(); }, 15000))
        return nullptr;
    return page;
}

// An empty field is no mistake, so it keeps the button off without a message, while text that
// cannot be an amount gets the hint. 1.005 is refused, not rounded.
void TestDayCloseScreens::countsThatDoNotReadKeepTheCloseBack_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("difference");
    QTest::newRow("nothing typed") << "" << false << "";
    QTest::newRow("not a number") << "abc" << false << "Give the amount counted, like 125.50";
    QTest::newRow("below zero") << "-3" << false << "Give the amount counted, like 125.50";
    QTest::newRow("fraction of a cent")
        << "1.005" << false << "Give the amount counted, like 125.50";
    // The till is expected to hold nothing: 2.50 counted against 0 is over by $2.50, and a count
    // of 0 balances.
    QTest::newRow("over") << "2.50" << true << "Over by $2.50";
    QTest::newRow("balanced") << "0" << true << "Balanced";
}

void TestDayCloseScreens::countsThatDoNotReadKeepTheCloseBack()
{
    QFETCH(QString, typed);
    QFETCH(bool, closes);
    QFETCH(QString, difference);
    ServiceFixture fx({}, m_server.baseUrl());
    Navigator nav;
    CloseDayScreen *page = openAsClerk(fx, nav);
    QVERIFY(page);
    page->findChild<QLineEdit *>("counted:USD")->setText(typed);
    QCOMPARE(labelText(page, "difference:USD"), difference);
    // The button is only looked at, never pressed, so the day is still open for the next row.
    QCOMPARE(page->findChild<QPushButton *>("closeDayButton")->isEnabled(), closes);
}

void TestDayCloseScreens::dayClosedElsewhereIsRefused()
{
    ServiceFixture fx({}, m_server.baseUrl());
    Navigator nav;
    CloseDayScreen *page = openAsClerk(fx, nav);
    QVERIFY(page);
    QVERIFY(!page->day()->closed);
    // Closed from another computer meanwhile.
    const ApiReply other = m_clerk->post(
        "/api/day-closes/",
        QJsonObject{{"counts", QJsonArray{QJsonObject{{"currency", "USD"}, {"counted", "0"}}}}});
    QCOMPARE(other.status, 201);
    page->findChild<QLineEdit *>("counted:USD")->setText("1.00");
    // The page still shows the day as open, so the press reaches the server, and the refusal comes
    // from there.
    page->findChild<QPushButton *>("closeDayButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(nav.toast()->text().contains("already closed"), 15000);
    // Read again: the close made elsewhere, with what was counted there.
    QTRY_VERIFY_WITH_TIMEOUT(page->day() && page->day()->closed, 15000);
    QCOMPARE(page->day()->id, other.object().value("id").toInteger());
    // The 1.00 typed here differs from the 0 counted elsewhere, so 0.00 in the field shows that
    // the server's figure replaced it.
    QCOMPARE(page->findChild<QLineEdit *>("counted:USD")->text(), QStringLiteral("0.00"));
    QVERIFY(!page->findChild<QPushButton *>("closeDayButton")->isEnabled());
}

void TestDayCloseScreens::reopenNeedsAReasonAndTheClerkSeesIt()
{
    // The close of the case before stands for today.
    ServiceFixture fx({}, m_server.baseUrl());
    Navigator nav;
    nav.resize(1000, 700);
    QVERIFY(QCoro::waitFor(fx.api->login("bursar", ServerProcess::defaultDemoPassword())).ok());
    auto *list = new DayClosesScreen(*fx.api);
    nav.push(list);
    nav.show();
    // Exactly one row: the close posted by m_clerk. The refused attempt left none of its own.
    QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 1, 15000);
    list->view()->selectRow(0);
    list->findChild<QPushButton *>("reopenCloseButton")->click();
    AlertDialog *ask = nullptr;
    // The assignment sits inside the check, so each retry looks the dialog up again and ask is set
    // once it passes.
    QTRY_VERIFY((ask = list->findChild<AlertDialog *>("reopenDialog")));
    // Without a reason the question stays.
    ask->findChild<QPushButton *>("dialogButton:Reopen")->click();
    QTRY_VERIFY(ask->isVisible());
    QCOMPARE(list->model()->closes().first().state, QStringLiteral("closed"));
    ask->findChild<QLineEdit *>("reopenReason")->setText("counted before the last receipt");
    ask->findChild<QPushButton *>("dialogButton:Reopen")->click();
    QTRY_COMPARE_WITH_TIMEOUT(list->model()->closes().first().state, QStringLiteral("reopened"),
                              15000);
    // A close already reopened can be neither confirmed nor reopened again.
    QVERIFY(!list->findChild<QPushButton *>("confirmCloseButton")->isEnabled());
    QVERIFY(!list->findChild<QPushButton *>("reopenCloseButton")->isEnabled());

    ServiceFixture clerkFx({}, m_server.baseUrl());
    Navigator clerkNav;
    CloseDayScreen *page = openAsClerk(clerkFx, clerkNav);
    QVERIFY(page);
    QVERIFY(!page->day()->closed);
    QVERIFY2(labelText(page, "closeDayState").contains("counted before the last receipt"),
             qPrintable(labelText(page, "closeDayState")));
    // The day takes a new count, though a close for it is still on record.
    QVERIFY(page->findChild<QLineEdit *>("counted:USD")->isEnabled());
}

QTEST_MAIN(TestDayCloseScreens)
#include "tst_day_close_screens.moc"
