// Pages closed while they wait: for an answer from the server, or for the user to answer a
// dialog. Nothing of the page may be touched afterwards; the AddressSanitizer run of this test
// is what catches a write into freed memory.
#include "screen_fixture.h"

#include "app/clerk_pages.h"
#include "areas/banking/banks_management_screen.h"
#include "areas/cashbook/basic_cashbook_screen.h"
#include "areas/cashbook/cashbook_screen.h"
#include "areas/cashbook/master_expense_book_screen.h"
#include "areas/dashboards/bursar_dashboard.h"
#include "areas/dashboards/clerk_dashboard.h"
#include "areas/fees/fee_categories_screen.h"
#include "areas/fees/fee_types_screen.h"
#include "areas/invoices/basic_invoices_screen.h"
#include "areas/invoices/invoice_generation_screen.h"
#include "areas/invoices/invoices_screen.h"
#include "areas/receipts/add_receipt_screen.h"
#include "areas/receipts/master_receipt_books_screen.h"
#include "areas/receipts/receipt_book_details_screen.h"
#include "areas/receipts/receipt_detail_screen.h"
#include "areas/receipts/receipts_list_screen.h"
#include "areas/receipts/void_requests_screen.h"
#include "areas/students/students_screen.h"
#include "store/cashbook_client.h"
#include "store/receipt_client.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"

#include <QJsonArray>
#include <QPointer>
#include <QTest>

#include <functional>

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
        QPointer<Page> list = new ReceiptsListScreen(*fx.api, &client, nullptr);
        QPointer<Page> register_ = new InvoicesScreen(*fx.api);
        list->startLoading();
        register_->startLoading();
        QTRY_VERIFY(!fx.server.requests().isEmpty());
        delete list;
        delete register_;
        // The answers arrive after the pages are gone.
        QTest::qWait(600);
        QVERIFY(!list && !register_);
    }

    // A page only looked at (built, never placed on a navigator) asks the server nothing.
    void builtAndDroppedSendsNothing()
    {
        ServiceFixture fx;
        fx.server.setHandler(
            [](const ScriptedRequest &) { return ScriptedResponse::json(200, QJsonArray{}); });
        ReceiptClient receipts(*fx.api);
        CashbookClient cashbook(*fx.api);
        ApiService &api = *fx.api;
        const QList<std::pair<const char *, std::function<Page *()>>> pages = {
            {"AddReceiptScreen", [&] { return new AddReceiptScreen(api, receipts, nullptr); }},
            {"BanksManagementScreen", [&] { return new BanksManagementScreen(api); }},
            {"BasicCashbookScreen",
             [&] { return new BasicCashbookScreen(api, cashbook, nullptr); }},
            {"BasicInvoicesScreen", [&] { return new BasicInvoicesScreen(api); }},
            {"BursarDashboard", [&] { return new BursarDashboard(api); }},
            {"CashbookScreen", [&] { return new CashbookScreen(api, cashbook, nullptr); }},
            {"ClerkDashboard",
             [&] { return installClerkPages(new ClerkDashboard(api, &receipts)); }},
            {"FeeCategoriesScreen", [&] { return new FeeCategoriesScreen(api); }},
            {"FeeTypesScreen", [&] { return new FeeTypesScreen(api); }},
            {"InvoiceGenerationScreen", [&] { return new InvoiceGenerationScreen(api); }},
            {"InvoicesScreen", [&] { return new InvoicesScreen(api); }},
            {"MasterExpenseBookScreen", [&] { return new MasterExpenseBookScreen(api, cashbook); }},
            {"MasterReceiptBooksScreen",
             [&] { return new MasterReceiptBooksScreen(api, nullptr); }},
            {"ReceiptBookDetailsScreen",
             [&] { return new ReceiptBookDetailsScreen(api, ReceiptBook{}); }},
            {"ReceiptsListScreen", [&] { return new ReceiptsListScreen(api, &receipts, nullptr); }},
            {"StudentsScreen", [&] { return new StudentsScreen(api); }},
            {"ReceiptDetailScreen",
             [&] {
                 return new ReceiptDetailScreen(api, QJsonObject{{"id", 7}});
             }},
            {"VoidRequestsScreen", [&] { return new VoidRequestsScreen(api); }},
        };
        for (const auto &[name, make] : pages) {
            QPointer<Page> page = make();
            // Whatever a page might have put off to a later turn of the event loop.
            QTest::qWait(50);
            delete page;
            QTest::qWait(20);
            QVERIFY2(fx.server.requests().isEmpty(), name);
        }
        // The same page sends once it is placed.
        Navigator nav;
        nav.push(new InvoicesScreen(api));
        QTRY_VERIFY(!fx.server.requests().isEmpty());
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

    // The same for the reason a receipt's void asks.
    void closedWhileTheVoidReasonWaits()
    {
        ServiceFixture fx;
        fx.server.setHandler([](const ScriptedRequest &) {
            return ScriptedResponse::json(200, QJsonObject{{"id", 7}, {"status", "used"}});
        });
        Navigator nav;
        nav.push(new Page(QStringLiteral("Root")));
        auto *page = new ReceiptDetailScreen(*fx.api, QJsonObject{{"id", 7}, {"status", "used"}});
        nav.push(page);
        auto pending = page->voidReceipt();
        QPointer<QDialog> dialog;
        QTRY_VERIFY((dialog = page->findChild<QDialog *>(QStringLiteral("reasonDialog"))));
        QTest::qWait(50);
        const qsizetype sent = fx.server.requests().size();
        delete page;
        QVERIFY(!dialog);
        QTest::qWait(100);
        QCOMPARE(fx.server.requests().size(), sent);
    }
};

QTEST_MAIN(TestPageLifetimes)
#include "tst_page_lifetimes.moc"
