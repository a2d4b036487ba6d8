// The receipt page's void and the bursar's Void Requests page against the real server: a
// manager is asked the reason (nothing without one, nothing on Cancel), the page then shows
// who voided it, when and why; a refusal needs its note and is listed with it; a void that
// cannot reach the server says so and changes nothing.
#include "../server/server_process.h"
#include "reason_answers.h"
#include "screen_fixture.h"

#include "areas/receipts/receipt_detail_screen.h"
#include "areas/receipts/void_request_list.h"
#include "areas/receipts/void_requests_screen.h"
#include "ui/navigator.h"
#include "ui/toast.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace korvane;
using namespace korvane::test;

// The tests share one server process, one signed-in clerk and one student, all made in
// initTestCase, so what one test leaves on the server is there for the next. Each test pays its
// own receipt and signs the bursar in on a fresh fixture.
class TestVoidScreens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { Navigator::setAnimationsEnabled(false); }
    void managerVoidsFromTheReceiptPage();
    void refusalNeedsItsNoteAndIsListed();
    // Stops the shared server and does not start it again, so it has to stay the last slot: Qt
    // Test runs slots in the order they are declared.
    void voidWithoutTheServerSaysSo();

private:
    QJsonObject pay(const QString &amount);
    std::unique_ptr<ServiceFixture> signedIn(const QString &who);

    ServerProcess m_server;
    // Held by pointer because the base URL is taken from the server once it has started, after
    // this object is built.
    std::unique_ptr<ApiClient> m_clerk;
    qint64 m_student = 0;
};

void TestVoidScreens::initTestCase()
{
    // If the server does not start, this returns early and Qt Test runs none of the tests. The
    // message is then the server's own output.
    QVERIFY2(m_server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             m_server.output().constData());
    m_clerk = std::make_unique<ApiClient>(m_server.baseUrl());
    m_clerk->login(QStringLiteral("clerk"), ServerProcess::defaultDemoPassword());
    m_student = m_clerk
                    ->post(QStringLiteral("/api/students/"),
                           QJsonObject{{"surname", "Dube"}, {"name", "Rudo"}, {"grade", "2"}})
                    .object()
                    .value("id")
                    .toInteger();
    // A refused or malformed answer has no numeric id and toInteger() turns that into 0, so this
    // check also covers a failed creation.
    QVERIFY(m_student > 0);
}

// Pays as the clerk and returns the receipt as the server answered it, with the id, number and
// status that the pages and later requests need.
QJsonObject TestVoidScreens::pay(const QString &amount)
{
    return m_clerk
        ->post(QStringLiteral("/api/receipts/"), QJsonObject{{"student", m_student},
                                                             {"amount", amount},
                                                             {"payment_method", "cash"},
                                                             {"receipt_type", "TUITION"}})
        .object();
}

// Returns null when the login is refused, because QVERIFY cannot be used in a function that
// returns a value. Callers check the pointer before using it.
std::unique_ptr<ServiceFixture> TestVoidScreens::signedIn(const QString &who)
{
    auto fx = std::make_unique<ServiceFixture>(QList<SeedAccount>{}, m_server.baseUrl());
    // Brings the fixture's time to the present, in step with the server, which is a separate
    // process, and with the current date that the void line is compared with.
    fx->now = QDateTime::currentDateTime();
    if (!QCoro::waitFor(fx->api->login(who, ServerProcess::defaultDemoPassword())).ok())
        return nullptr;
    return fx;
}

void TestVoidScreens::managerVoidsFromTheReceiptPage()
{
    const QJsonObject receipt = pay(QStringLiteral("30.00"));
    auto fx = signedIn(QStringLiteral("bursar"));
    QVERIFY(fx);
    // Declared after fx so that it is destroyed first: the page pushed below is given the API
    // service that fx owns.
    Navigator nav;
    nav.resize(700, 1000);
    nav.push(new Page(QStringLiteral("root")));
    auto *page = new ReceiptDetailScreen(*fx->api, receipt);
    nav.push(page);
    nav.show();
    // A manager is offered the void itself and not the request for one. The void card stays hidden
    // while the receipt is valid.
    QTRY_VERIFY(shown(page, "voidReceiptButton"));
    QVERIFY(!shown(page, "requestVoidButton"));
    QVERIFY(!shown(page, "voidCard"));

    // No reason: the void cannot be pressed, and nothing is sent.
    bool enabled = true;
    // The answer is arranged before voidReceipt() is called, since waitFor() does not return until
    // the dialog has been dealt with. Three spaces must count as no reason. The flag starts as
    // true, so only a button found disabled can turn it to false.
    answerReason(page, QStringLiteral("   "), QStringLiteral("Void Receipt"), &enabled);
    QCoro::waitFor(page->voidReceipt());
    QVERIFY(!enabled);
    const QString path = QStringLiteral("/api/receipts/%1/").arg(receipt["id"].toInteger());
    // Read back through the clerk's own client, so this checks what the server holds and not what
    // the page believes.
    QCOMPARE(m_clerk->get(path).object()["status"].toString(), QStringLiteral("used"));

    answerReason(page, QStringLiteral("Paid twice"), QStringLiteral("Void Receipt"), &enabled);
    QCoro::waitFor(page->voidReceipt());
    QVERIFY(enabled);
    // On 5 March 2026, for example, the line reads "Voided by Demo Bursar on 05 Mar 2026: Paid
    // twice".
    const QString line = QStringLiteral("Voided by Demo Bursar on %1: Paid twice")
                             .arg(QDate::currentDate().toString(QStringLiteral("dd MMM yyyy")));
    QCOMPARE(labelText(page, "voidInfo"), line);
    QVERIFY(labelText(page, "receiptState").startsWith(QLatin1String("VOID")));
    QVERIFY(!shown(page, "voidReceiptButton"));
    QCOMPARE(m_clerk->get(path).object()["void_reason"].toString(), QStringLiteral("Paid twice"));
    // Pictures are taken only when the variable is set, and a failed save does not fail the test.
    if (qEnvironmentVariableIsSet("KORVANE_GRAB"))
        page->grab().save(QStringLiteral("/tmp/v/receipt_voided.png"));

    // Opened again from what a list read, the page shows the same.
    auto *again = new ReceiptDetailScreen(*fx->api, m_clerk->get(path).object());
    // This page never saw the void happen, so its line can come only from the fields stored with
    // the receipt.
    nav.push(again);
    QCOMPARE(labelText(again, "voidInfo"), line);
}

void TestVoidScreens::refusalNeedsItsNoteAndIsListed()
{
    const QJsonObject receipt = pay(QStringLiteral("12.00"));
    // The request is made straight through the API. Its status is checked here so that an empty
    // list later cannot be blamed on the page.
    QCOMPARE(
        m_clerk
            ->post(QStringLiteral("/api/receipts/%1/void-request/").arg(receipt["id"].toInteger()),
                   QJsonObject{{"reason", "Wrong student"}})
            .status,
        200);
    auto fx = signedIn(QStringLiteral("bursar"));
    QVERIFY(fx);
    Navigator nav;
    nav.resize(900, 700);
    nav.push(new Page(QStringLiteral("root")));
    auto *page = new VoidRequestsScreen(*fx->api);
    nav.push(page);
    nav.show();
    QTRY_VERIFY(!page->isLoading());
    // One row even after the test before this one: that receipt was voided directly, without a
    // request, and so has no place here.
    QCOMPARE(page->model()->rowCount(), 1);
    const QModelIndex row = page->model()->index(0);
    // The title joins the receipt number and the student, surname first.
    QCOMPARE(row.data(VoidRequestModel::TitleRole).toString(),
             receipt["receipt_number"].toString() + QStringLiteral(" · Dube Rudo"));
    QCOMPARE(row.data(VoidRequestModel::AmountRole).toString(), QStringLiteral("$12.00"));
    QVERIFY(row.data(VoidRequestModel::AskedRole).toString().startsWith("Asked by Demo Clerk"));
    if (qEnvironmentVariableIsSet("KORVANE_GRAB"))
        page->grab().save(QStringLiteral("/tmp/v/void_requests.png"));

    bool enabled = true;
    // With an empty note the button stays disabled, so the request is still waiting and its row
    // must remain.
    answerReason(page, QString(), QStringLiteral("Refuse"), &enabled);
    QCoro::waitFor(page->refuse(0));
    QVERIFY(!enabled);
    QCOMPARE(page->model()->rowCount(), 1);

    answerReason(page, QStringLiteral("The parent paid as written"), QStringLiteral("Refuse"),
                 &enabled);
    QCoro::waitFor(page->refuse(0));
    // The row count is read only once loading has ended, or it could still be the list from before
    // the refusal.
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->model()->rowCount(), 0);
    QCOMPARE(labelText(page, "emptyText"), QStringLiteral("No void is waiting for a decision."));

    page->setState(QStringLiteral("refused"));
    // Waits for both conditions together: the list was empty a moment ago, so "not loading" alone
    // could be true before the refused requests arrive.
    QTRY_VERIFY(!page->isLoading() && page->model()->rowCount() == 1);
    QVERIFY(page->model()
                ->index(0)
                .data(VoidRequestModel::DecisionRole)
                .toString()
                .endsWith(QLatin1String(": The parent paid as written")));
    // A refused request is no longer pending, and the receipt itself stays valid: its status on
    // the server is still "used".
    QVERIFY(!page->model()->index(0).data(VoidRequestModel::PendingRole).toBool());
    QCOMPARE(m_clerk->get(QStringLiteral("/api/receipts/%1/").arg(receipt["id"].toInteger()))
                 .object()["status"]
                 .toString(),
             QStringLiteral("used"));
}

void TestVoidScreens::voidWithoutTheServerSaysSo()
{
    const QJsonObject receipt = pay(QStringLiteral("5.00"));
    auto fx = signedIn(QStringLiteral("bursar"));
    QVERIFY(fx);
    Navigator nav;
    nav.push(new Page(QStringLiteral("root")));
    auto *page = new ReceiptDetailScreen(*fx->api, receipt);
    nav.push(page);
    nav.show();
    QTRY_VERIFY(shown(page, "voidReceiptButton"));
    // Stopped only now, because the payment, the login and the page's first display come before
    // it. The void is then the first step to meet a missing server.
    m_server.stop();
    bool enabled = false;
    answerReason(page, QStringLiteral("Paid twice"), QStringLiteral("Void Receipt"), &enabled);
    QCoro::waitFor(page->voidReceipt());
    // The flag started as false, so true shows that the reason was accepted and the failure came
    // from sending, not from the dialog.
    QVERIFY(enabled);
    QVERIFY2(nav.toast()->text().startsWith(
                 QLatin1String("The receipt was not voided: The server cannot be reached")),
             qPrintable(nav.toast()->text()));
    QVERIFY(shown(page, "voidReceiptButton"));
    QVERIFY(!shown(page, "voidCard"));
    // The page's own copy of the receipt must not be marked void ahead of the server's answer.
    QCOMPARE(page->receipt()["status"].toString(), QStringLiteral("used"));
}

QTEST_MAIN(TestVoidScreens)
#include "tst_void_screens.moc"
