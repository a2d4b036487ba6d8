/*
 * Shows the receipting and bank pages one after another: each is pushed on the navigator, saved
 * through the callback and popped again, so pushes and pops stay paired. Twelve made-up receipts
 * feed the pages that take records directly: two go to the detail page, and the whole set is
 * grouped into receipt books. The receipt form is filled through its own child widgets. The other
 * pages get no fixture records and are grabbed in their empty or offline state.
 */
#include "receipt_gallery.h"

#include "areas/banking/banks_management_screen.h"
#include "areas/receipts/add_receipt_screen.h"
#include "areas/receipts/master_receipt_books_screen.h"
#include "areas/receipts/receipt_book_details_screen.h"
#include "areas/receipts/receipt_detail_screen.h"
#include "areas/receipts/receipts_list_screen.h"
#include "areas/receipts/void_requests_screen.h"
#include "core/receipt_books.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/navigator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

namespace korvane {

namespace {

// The one student behind every fixture receipt, also picked in the receipt form, so name and grade
// agree across the pictures.
QJsonObject fixtureStudent()
{
    return {{QStringLiteral("id"), 1042},
            {QStringLiteral("surname"), QStringLiteral("Moyo")},
            {QStringLiteral("first_name"), QStringLiteral("Tariro")},
            {QStringLiteral("grade"), QStringLiteral("4")},
            {QStringLiteral("address"), QStringLiteral("12 Jason Moyo Ave, Harare")}};
}

// Builds twelve receipts whose fields vary with n. Receipt 6 is R-1006: amount 50 + 6 * 5 = 80,
// two fees because 6 divides by 3, cash because it does not divide by 4, and clerk T. Chikomo
// because it is even. galleryReceiptPages() picks records by position, so their order matters.
QJsonArray fixtureReceipts()
{
    QJsonArray out;
    const char *clerks[] = {"T. Chikomo", "R. Ndlovu"};
    for (int n = 1; n <= 12; ++n) {
        QJsonObject r{
            {QStringLiteral("id"), n},
            {QStringLiteral("receipt_number"), QStringLiteral("R-%1").arg(1000 + n)},
            {QStringLiteral("amount"), 50 + n * 5},
            {QStringLiteral("fee_type_name"),
             n % 3 ? QStringLiteral("TUITION") : QStringLiteral("TUITION, GPF")},
            {QStringLiteral("payment_method"),
             n % 4 ? QStringLiteral("cash") : QStringLiteral("ecocash")},
            {QStringLiteral("bank_reference"), n % 4 ? QString() : QStringLiteral("MP240501.1234")},
            {QStringLiteral("date_paid"),
             QStringLiteral("2024-05-%1T08:30:00Z").arg(n, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("student"), fixtureStudent()},
            {QStringLiteral("created_by_name"), QString::fromLatin1(clerks[n % 2])}};
        // Receipt 5 comes to 50 + 5 * 5 = 75, the figure its void reason quotes, so the amount
        // formula and the reason have to change together.
        if (n == 5) {
            r.insert(QStringLiteral("status"), QStringLiteral("void"));
            r.insert(QStringLiteral("void_reason"), QStringLiteral("Typed 75 for 57"));
            r.insert(QStringLiteral("voided_by_name"), QStringLiteral("S. Bursar"));
            r.insert(QStringLiteral("voided_on"), QStringLiteral("2024-05-06"));
        }
        // The parts must add up to the amount: 40 + (10 + n * 5) is 50 + n * 5.
        if (n % 3 == 0)
            r.insert(QStringLiteral("fee_breakdown"),
                     QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("TUITION")},
                                            {QStringLiteral("amount"), 40}},
                                QJsonObject{{QStringLiteral("type"), QStringLiteral("GPF")},
                                            {QStringLiteral("amount"), 10 + n * 5}}});
        out.append(r);
    }
    return out;
}

} // namespace

void galleryReceiptPages(Navigator &nav, ApiService &api,
                         const std::function<void(const QString &)> &save)
{
    // Built on the first call and bound to that call's api; being static, it stays alive after the
    // function returns.
    static ReceiptClient client(api);
    nav.push(new BanksManagementScreen(api));
    // Turns the event loop so that a request of the page can end before the picture is taken.
    QTest::qWait(200);
    save(QStringLiteral("BanksManagementScreen-empty"));
    nav.pop();

    auto *entry = new AddReceiptScreen(api, client, nullptr);
    nav.push(entry);
    save(QStringLiteral("AddReceiptScreen"));
    entry->pickStudent(fixtureStudent());
    // Widgets are looked up by object name and used at once, so these names must match the ones
    // AddReceiptScreen gives them. The two fees come to 120 + 30.50 = 150.50.
    entry->findChild<QCheckBox *>(QStringLiteral("fee_TUITION"))->setChecked(true);
    entry->findChild<QLineEdit *>(QStringLiteral("amount_TUITION"))->setText(QStringLiteral("120"));
    entry->findChild<QCheckBox *>(QStringLiteral("fee_GPF"))->setChecked(true);
    entry->findChild<QLineEdit *>(QStringLiteral("amount_GPF"))->setText(QStringLiteral("30.50"));
    auto *method = entry->findChild<QComboBox *>(QStringLiteral("paymentMethod"));
    // Chosen by the entry's data, not its label; findData() gives -1 for an unknown value, which
    // would leave nothing selected.
    method->setCurrentIndex(method->findData(QStringLiteral("ECOCASH")));
    entry->findChild<QLineEdit *>(QStringLiteral("referenceField"))
        ->setText(QStringLiteral("MP240501.1234"));
    save(QStringLiteral("AddReceiptScreen-filled"));
    entry->openStudentPicker();
    save(QStringLiteral("AddReceiptScreen-picker"));
    nav.pop();

    const QJsonArray receipts = fixtureReceipts();
    // Index 5 is receipt 6, whose 80 splits into 40 and 40; the notes repeat that split and must
    // follow it.
    QJsonObject combined = receipts.at(5).toObject();
    combined.insert(QStringLiteral("notes"),
                    QStringLiteral("Fee Breakdown: TUITION: $40.00; GPF: $40.00"));
    nav.push(new ReceiptDetailScreen(combined));
    save(QStringLiteral("ReceiptDetailScreen"));
    nav.pop();
    // Index 4 is receipt 5, the voided one.
    nav.push(new ReceiptDetailScreen(receipts.at(4).toObject()));
    save(QStringLiteral("ReceiptDetailScreen-voided"));
    nav.pop();
    nav.push(new VoidRequestsScreen(api));
    QTest::qWait(200);
    save(QStringLiteral("VoidRequestsScreen-offline"));
    nav.pop();

    const QList<ReceiptBook> books = receiptBooksOfFund(receipts, Fund::SchoolFees, BookPeriod::All,
                                                        QDateTime::currentDateTime());
    // first() needs a list with something in it; without a book this picture is left out and the
    // run is not marked as failed.
    if (!books.isEmpty()) {
        nav.push(new ReceiptBookDetailsScreen(api, books.first()));
        QTest::qWait(100);
        save(QStringLiteral("ReceiptBookDetailsScreen"));
        nav.pop();
    }
    nav.push(new MasterReceiptBooksScreen(api, nullptr));
    QTest::qWait(200);
    save(QStringLiteral("MasterReceiptBooksScreen-empty"));
    nav.pop();
    nav.push(new ReceiptsListScreen(api, &client, nullptr));
    QTest::qWait(200);
    save(QStringLiteral("ReceiptsListScreen-empty"));
    nav.pop();
}

} // namespace korvane
