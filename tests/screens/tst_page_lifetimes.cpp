// Pages closed while they wait: for an answer from the server, or for the user to answer a
// dialog. Nothing of the page may be touched afterwards; the AddressSanitizer run of this test
// is what catches a write into freed memory.
#include "screen_fixture.h"

#include "app/navigator.h"
#include "screens/invoices_screen.h"
#include "screens/receipts_list_screen.h"
#include "services/receipt_client.h"
#include "widgets/alert_dialog.h"

#include <QJsonArray>
#include <QPointer>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

QJsonObject invoice(int id)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("invoice_number"), QStringLiteral("INV-%1").arg(id)},
                       {QStringLiteral("status"), QStringLiteral("PENDING")},
                       {QStringLiteral("total_amount"), 410}};
}

} // namespace

class TestPageLifetimes : public QObject {
    Q_OBJECT
private slots:
    // Every page's first read answers late; the page is gone by then.
    void closedWhileLoading()
    {
        ServiceFixture fx;
        fx.server.setHandler([](const ScriptedRequest &) {
            return ScriptedResponse::json(200, QJsonArray{invoice(1)}).after(300);
        });
        ReceiptClient client(*fx.api);
        QPointer<QWidget> list = new ReceiptsListScreen(*fx.api, &client, nullptr);
        QPointer<QWidget> register_ = new InvoicesScreen(*fx.api);
        QTRY_VERIFY(!fx.server.requests().isEmpty());
        delete list;
        delete register_;
        // The answers arrive after the pages are gone.
        QTest::qWait(600);
        QVERIFY(!list && !register_);
    }

    // The void question is open when the page is closed (a sign-out replaces every page).
    void closedWhileADialogWaits()
    {
        ServiceFixture fx;
        fx.server.setHandler([](const ScriptedRequest &) {
            return ScriptedResponse::json(200, QJsonArray{invoice(1)});
        });
        Navigator nav;
        nav.push(new Page(QStringLiteral("Root")));
        auto *page = new InvoicesScreen(*fx.api);
        nav.push(page);
        QCoro::waitFor(page->loadInvoices());
        auto pending = page->voidInvoice(invoice(1));
        QPointer<AlertDialog> dialog;
        QTRY_VERIFY((dialog = page->findChild<AlertDialog *>(QStringLiteral("voidConfirm"))));
        const qsizetype sent = fx.server.requests().size();
        delete page;
        QVERIFY(!dialog);
        QTest::qWait(100);
        // Nothing was sent for the unanswered question.
        QCOMPARE(fx.server.requests().size(), sent);
    }
};

QTEST_MAIN(TestPageLifetimes)
#include "tst_page_lifetimes.moc"
