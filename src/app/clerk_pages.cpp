/*
 * Fills a clerk's dashboard with functions that each build one page the first time and every time
 * that page is asked for. Receipt client, sync manager and background sync are fetched from the
 * dashboard as a page is built, not when the factories are set.
 */
#include "clerk_pages.h"

#include "areas/banking/upload_slip_screen.h"
#include "areas/cashbook/close_day_screen.h"
#include "areas/dashboards/clerk_dashboard.h"
#include "areas/receipts/add_receipt_screen.h"
#include "areas/receipts/master_receipt_books_screen.h"
#include "areas/receipts/receipt_detail_screen.h"
#include "areas/receipts/receipts_list_screen.h"
#include "areas/students/outstanding_screen.h"
#include "areas/students/students_screen.h"
#include "net/api_service.h"

namespace korvane {

ClerkDashboard *installClerkPages(ClerkDashboard *dashboard)
{
    // The factories belong to the dashboard and run only while it lives.
    ClerkDashboard *dash = dashboard;
    ApiService &api = dash->api();
    // The lambda outlives this function although it captures `api` by reference: `api` is itself a
    // reference, so the capture refers to the dashboard's service and not to a local variable. The
    // dashboard is captured as a plain pointer copy.
    dash->setNewReceiptFactory([dash, &api](std::function<void()> onSaved) {
        return new AddReceiptScreen(api, dash->receiptClient(), dash->syncManager(),
                                    std::move(onSaved), api.clock());
    });
    dash->setReceiptPageFactory(
        [&api](const QJsonObject &receipt) { return new ReceiptDetailScreen(api, receipt); });
    dash->setPageFactory(QStringLiteral("Receipts"), [dash, &api] {
        return new ReceiptsListScreen(api, &dash->receiptClient(), dash->syncManager());
    });
    dash->setPageFactory(QStringLiteral("Master Receipt Books"), [dash, &api] {
        return new MasterReceiptBooksScreen(api, dash->syncManager(), api.clock(),
                                            dash->backgroundSync());
    });
    dash->setPageFactory(QStringLiteral("Outstanding"),
                         [&api] { return new OutstandingScreen(api); });
    dash->setPageFactory(QStringLiteral("Students"), [&api] { return new StudentsScreen(api); });
    dash->setPageFactory(QStringLiteral("Upload Slip"), [dash] {
        return new UploadSlipScreen(dash->receiptClient(), dash->syncManager());
    });
    dash->setPageFactory(QStringLiteral("Close my day"),
                         [dash, &api] { return new CloseDayScreen(api, dash->syncManager()); });
    // The same pointer comes back so that a route factory can create, equip and return the
    // dashboard in one expression.
    return dashboard;
}

} // namespace korvane
