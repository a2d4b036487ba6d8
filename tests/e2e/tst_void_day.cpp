// A void with a second pair of eyes, through the program against the real server: a clerk
// takes a cash payment and, the server away, is told plainly that the void cannot be asked
// for; back online the clerk asks with a reason, and cannot void it alone. The bursar, in a
// program started afresh, approves it on the Void Requests page: the receipts list keeps the
// receipt struck through with who voided it, when and why, the cash register carries its
// reversal dated today, and the printed receipt carries "VOID" across it.

#include "../screens/reason_answers.h"
#include "../screens/screen_fixture.h"
#include "../server/server_process.h"
#include "counter_desk.h"
#include "pay_at_counter.h"
#include "support/pdf_text.h"

#include "areas/receipts/receipt_detail_screen.h"
#include "areas/receipts/receipt_list_model.h"
#include "areas/receipts/receipts_list_screen.h"
#include "areas/receipts/void_client.h"
#include "areas/receipts/void_request_list.h"
#include "areas/receipts/void_requests_screen.h"
#include "areas/reports/account_register_screen.h"
#include "core/account_statements.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/toast.h"

#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace korvane;
using namespace korvane::test;

namespace {

template <typename Page> bool settled(Page *page)
{
    return QTest::qWaitFor([page] { return !page->isLoading(); }, 30000);
}

} // namespace

class TestVoidDay : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void clerkAsksBursarApproves();
};

void TestVoidDay::clerkAsksBursarApproves()
{
    ServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             server.output().constData());
    const quint16 port = server.port();
    ApiClient bursarApi(server.baseUrl());
    bursarApi.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    QVERIFY(bursarApi
                .post(QStringLiteral("/api/students/"),
                      QJsonObject{{"surname", "Voids"}, {"name", "Tariro"}, {"grade", "Form 1"}})
                .object()
                .value("id")
                .toInteger() > 0);
    const QDate today = QDate::currentDate();
    const QString reason = QStringLiteral("Typed 85 for 58");
    bool enabled = false;

    qint64 receiptId = 0;
    {
        // The clerk's day: a cash payment at the counter.
        CounterDesk desk(server.baseUrl());
        desk.fx.now = QDateTime::currentDateTime();
        QVERIFY(desk.signIn(QStringLiteral("clerk")));
        auto *counter = new AddReceiptScreen(*desk.fx.api, desk.client, &desk.sync);
        desk.nav.push(counter);
        QTRY_VERIFY_WITH_TIMEOUT(!counter->students().isEmpty(), 15000);
        payTuition(counter, 0, QStringLiteral("85"));
        QTRY_VERIFY_WITH_TIMEOUT(counter->summaryDialog(), 15000);
        counter->summaryDialog()->close();

        auto *list = new ReceiptsListScreen(*desk.fx.api, &desk.client, &desk.sync);
        desk.nav.push(list);
        QVERIFY(settled(list));
        QCOMPARE(list->receipts().size(), 1);
        receiptId = list->receipts().first().value(QStringLiteral("id")).toInteger();
        QVERIFY(receiptId > 0);
        list->showReceiptDetail(list->receipts().first());
        auto *detail = qobject_cast<ReceiptDetailScreen *>(desk.nav.current());
        QVERIFY(detail);
        // A clerk is offered the request, never the void itself.
        QTRY_VERIFY_WITH_TIMEOUT(shown(detail, "requestVoidButton"), 15000);
        QVERIFY(!shown(detail, "voidReceiptButton"));

        // The server is away: the request is not made, and the page says so.
        server.stop();
        answerReason(detail, reason, QStringLiteral("Request void"), &enabled);
        QCoro::waitFor(detail->requestVoid());
        QVERIFY2(desk.nav.toast()->text().contains(QLatin1String("cannot be reached")),
                 qPrintable(desk.nav.toast()->text()));
        QVERIFY(shown(detail, "requestVoidButton"));
        QVERIFY(!shown(detail, "voidRequestInfo"));

        // Back on the same address: asked, with the reason.
        QVERIFY2(server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only"),
                               QStringLiteral("--port"), QString::number(port)}),
                 server.output().constData());
        QTRY_VERIFY_WITH_TIMEOUT(QCoro::waitFor(desk.fx.api->probeServer()), 15000);
        answerReason(detail, reason, QStringLiteral("Request void"), &enabled);
        QCoro::waitFor(detail->requestVoid());
        QCOMPARE(labelText(detail, "voidRequestInfo"),
                 QStringLiteral("Void requested by Demo Clerk: ") + reason +
                     QStringLiteral(" (pending)"));
        QVERIFY(!shown(detail, "requestVoidButton"));
        QCOMPARE(detail->receipt().value(QStringLiteral("status")).toString(),
                 QStringLiteral("used"));

        // The clerk's own void is refused by the server, whatever a program sends.
        VoidClient voids(*desk.fx.api);
        const ApiResult<QJsonObject> alone =
            QCoro::waitFor(voids.voidReceipt(receiptId, QStringLiteral("Mine to undo")));
        QVERIFY(!alone.ok());
        QCOMPARE(alone.status, 403);
    }

    // The bursar's program, started afresh.
    ServiceFixture fx({}, server.baseUrl());
    fx.now = QDateTime::currentDateTime();
    QVERIFY(QCoro::waitFor(
                fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()))
                .ok());
    Navigator nav;
    nav.resize(1100, 900);
    nav.push(new Page(QStringLiteral("root")));
    nav.show();
    auto *requests = new VoidRequestsScreen(*fx.api);
    nav.push(requests);
    QVERIFY(settled(requests));
    QCOMPARE(requests->model()->rowCount(), 1);
    QCOMPARE(requests->model()->index(0).data(VoidRequestModel::ReasonRole).toString(),
             QStringLiteral("Reason: ") + reason);
    approveVoidRequest(requests, 0);
    QVERIFY(settled(requests));
    QCOMPARE(requests->model()->rowCount(), 0);
    nav.pop();

    // Still in the receipts list, struck through, with who, when and why.
    auto *list = new ReceiptsListScreen(*fx.api, nullptr, nullptr);
    nav.push(list);
    QVERIFY(settled(list));
    QCOMPARE(list->model()->rowCount(), 1);
    const QModelIndex row = list->model()->index(0);
    QVERIFY(row.data(ReceiptListModel::VoidedRole).toBool());
    if (qEnvironmentVariableIsSet("KORVANE_GRAB"))
        list->grab().save(QStringLiteral("/tmp/v/receipts_voided.png"));
    const QString voidLine = row.data(ReceiptListModel::VoidRole).toString();
    QCOMPARE(voidLine, QStringLiteral("Voided by Demo Bursar on %1: %2")
                           .arg(today.toString(QStringLiteral("dd MMM yyyy")), reason));
    nav.pop();

    // The cash register: the payment and its reversal, both today.
    auto *registerPage = new AccountRegisterScreen(*fx.api);
    nav.push(registerPage);
    QVERIFY(settled(registerPage));
    int cash = -1;
    for (int i = 0; i < registerPage->accounts().size(); ++i)
        if (registerPage->accounts()[i].kind == QLatin1String("cash"))
            cash = i;
    QVERIFY(cash >= 0);
    registerPage->setPeriod(today, today);
    registerPage->chooseAccount(cash);
    QVERIFY(settled(registerPage));
    QStringList movements;
    for (const RegisterEntry &e : registerPage->shownRegister()->entries)
        movements.append(e.date.toString(Qt::ISODate) + QLatin1Char(' ') + e.recordType +
                         QLatin1Char(' ') + (e.debit - e.credit).toPlainText());
    const QString day = today.toString(Qt::ISODate);
    QCOMPARE(movements, (QStringList{day + " receipt 85.00", day + " receipt_void -85.00"}));
    QCOMPARE(registerPage->shownRegister()->closing, Money());
    nav.pop();

    // The receipt page shows the void and offers nothing more; printed, it carries VOID.
    auto *detail = new ReceiptDetailScreen(*fx.api, QJsonObject{{"id", receiptId}});
    nav.push(detail);
    QTRY_VERIFY_WITH_TIMEOUT(!labelText(detail, "voidInfo").isEmpty(), 15000);
    QCOMPARE(labelText(detail, "voidInfo"), voidLine);
    QVERIFY(!shown(detail, "voidReceiptButton"));
    QVERIFY(!shown(detail, "requestVoidButton"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("receipt.pdf"));
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        QVERIFY(detail->printTo(printer));
    }
    QVERIFY(pdfRawLines(path).contains(QStringLiteral("VOID")));
    const QString text = pdfText(path).simplified();
    QVERIFY2(text.contains(QStringLiteral("Voided by Demo Bursar")) && text.contains(reason),
             qPrintable(text));
}

QTEST_MAIN(TestVoidDay)
#include "tst_void_day.moc"
