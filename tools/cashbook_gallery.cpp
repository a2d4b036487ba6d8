/*
 * Records a day of receipts and expenses on a demo server, then opens the cashbook pages and
 * dialogs over it and passes each state to one of two callbacks: save takes a name alone,
 * saveWidget also takes the widget to picture. The day is recorded before the first page is
 * opened, so that its first load finds the entries. Dialogs are reached through the active modal
 * widget, so each must be closed before the next is opened. Stopping the server comes last,
 * because the pages before it need its answers.
 */
#include "cashbook_gallery.h"
#include "gallery_server.h"

#include "areas/cashbook/add_transaction_screen.h"
#include "areas/cashbook/basic_cashbook_screen.h"
#include "areas/cashbook/cashbook_screen.h"
#include "areas/cashbook/expense_dialogs.h"
#include "areas/cashbook/master_expense_book_screen.h"
#include "core/json_util.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "store/cashbook_client.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>

using namespace korvane;
using namespace korvane::gallery;

namespace {

// A day of the office: combined, separate and levy receipts, and expenses.
void recordDay(ApiService &api, const QDate &day)
{
    const QJsonArray students = orEmpty(QCoro::waitFor(api.getStudents(true)));
    // Picks a student by position and goes round when there are too few: with three students,
    // sid(3) is the first again. With none, the divisor is 1 instead of 0 and at(0) on the empty
    // array gives an undefined value, so nothing crashes here.
    const auto sid = [&](int i) {
        return students.at(i % std::max<qsizetype>(1, students.size()))
            .toObject()
            .value(QStringLiteral("id"));
    };
    const QString d = day.toString(Qt::ISODate);
    // The parts add up to their receipt: 100 + 40 = 140 for the combined one, 10 + 20 = 30 for the
    // one with named levies. The five come to 285.75, over three payment methods, with cents in
    // two of them.
    const QList<QJsonObject> receipts{
        {{QStringLiteral("student"), sid(0)},
         {QStringLiteral("amount"), 140},
         {QStringLiteral("payment_method"), QStringLiteral("bank_transfer")},
         {QStringLiteral("receipt_type"), QStringLiteral("COMBINED")},
         {QStringLiteral("date_paid"), d},
         {QStringLiteral("fee_breakdown"),
          QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("TUITION")},
                                 {QStringLiteral("amount"), 100}},
                     QJsonObject{{QStringLiteral("type"), QStringLiteral("SPECIAL_LEVY")},
                                 {QStringLiteral("amount"), 40}}}}},
        {{QStringLiteral("student"), sid(1)},
         {QStringLiteral("amount"), 25.5},
         {QStringLiteral("payment_method"), QStringLiteral("cash")},
         {QStringLiteral("receipt_type"), QStringLiteral("LEVY")},
         {QStringLiteral("date_paid"), d}},
        {{QStringLiteral("student"), sid(2)},
         {QStringLiteral("amount"), 10.25},
         {QStringLiteral("payment_method"), QStringLiteral("ecocash")},
         {QStringLiteral("receipt_type"), QStringLiteral("GPF")},
         {QStringLiteral("date_paid"), d}},
        {{QStringLiteral("student"), sid(3)},
         {QStringLiteral("amount"), 80},
         {QStringLiteral("payment_method"), QStringLiteral("cash")},
         {QStringLiteral("receipt_type"), QStringLiteral("TUITION")},
         {QStringLiteral("date_paid"), d}},
        {{QStringLiteral("student"), sid(4)},
         {QStringLiteral("amount"), 30},
         {QStringLiteral("payment_method"), QStringLiteral("cash")},
         {QStringLiteral("receipt_type"), QStringLiteral("LEVY")},
         {QStringLiteral("date_paid"), d},
         {QStringLiteral("levies"),
          QJsonArray{QJsonObject{{QStringLiteral("levy_name"), QStringLiteral("Sports")},
                                 {QStringLiteral("amount"), 10}},
                     QJsonObject{{QStringLiteral("levy_name"), QStringLiteral("Building")},
                                 {QStringLiteral("amount"), 20}}}}}};
    // Each receipt is waited for before the next is sent, so they reach the server in list order.
    for (const QJsonObject &r : receipts)
        QCoro::waitFor(api.createReceipt(r));
    // The three expenses come to 90.39. The first packs the payee and the reference into its
    // description, separated by bars, and the second alone names a payment method.
    const QList<QJsonObject> expenses{
        {{QStringLiteral("transaction_type"), QStringLiteral("EXPENSE")},
         {QStringLiteral("category"), QStringLiteral("SDC")},
         {QStringLiteral("amount"), 12},
         {QStringLiteral("date"), d},
         {QStringLiteral("entry_number"), QStringLiteral("EXP-1")},
         {QStringLiteral("description"),
          QStringLiteral("Roof nails | Payee: Hardware Co | Ref: INV-77")}},
        {{QStringLiteral("transaction_type"), QStringLiteral("EXPENSE")},
         {QStringLiteral("category"), QStringLiteral("Utilities")},
         {QStringLiteral("amount"), 58.4},
         {QStringLiteral("date"), d},
         {QStringLiteral("description"), QStringLiteral("General water bill")},
         {QStringLiteral("payment_method"), QStringLiteral("cash")}},
        {{QStringLiteral("transaction_type"), QStringLiteral("EXPENSE")},
         {QStringLiteral("category"), QStringLiteral("SFF")},
         {QStringLiteral("amount"), 19.99},
         {QStringLiteral("date"), d},
         {QStringLiteral("description"), QStringLiteral("Chalk and dusters")}}};
    for (const QJsonObject &e : expenses)
        QCoro::waitFor(api.createExpense(e));
}

} // namespace

// The result tells only whether the server started and the login worked. A dialog or widget that
// is not found leaves out its picture and does not change the result.
bool korvane::renderCashbookPages(Navigator &nav, const QString &tempDir,
                                  const std::function<void(const QString &)> &save,
                                  const std::function<void(const QString &, QWidget *)> &saveWidget)
{
    const QString root = QDir(tempDir).filePath(QStringLiteral("cashbook"));
    DemoOffice office(root);
    if (!office.started)
        return false;
    QProcess &server = office.server;
    ApiService &api = office.api;
    CashbookClient client(api);
    bool ok = QCoro::waitFor(api.login(QStringLiteral("bursar"), demoPassword)).ok();
    if (ok) {
        nav.toast()->hide();
        const QDate today = QDate::currentDate();
        recordDay(api, today);

        auto *cashbook = new CashbookScreen(api, client, nullptr);
        nav.push(cashbook);
        waitUntil([cashbook] { return !cashbook->isLoading(); });
        nav.toast()->hide();
        save(QStringLiteral("CashbookScreen"));
        // The body is pictured as a widget of its own, beside the picture of the page.
        if (auto *body = cashbook->findChild<QWidget *>(QStringLiteral("cashbookBody")))
            saveWidget(QStringLiteral("CashbookScreen-full"), body);
        // The day's PDF beside the pictures when asked for (KORVANE_GALLERY_PDF=path).
        if (const QString copy = qEnvironmentVariable("KORVANE_GALLERY_PDF"); !copy.isEmpty()) {
            QString written;
            // An empty return from sharePdf is taken as success, with the path of the file in
            // written.
            if (cashbook->sharePdf(&written).isEmpty()) {
                // QFile::copy does not overwrite, so a copy left by an earlier run has to be
                // removed first.
                QFile::remove(copy);
                QFile::copy(written, copy);
            }
        }
        cashbook->showAddExpenseDialog();
        // The code goes on while the dialog is open, so it waits for the dialog to become the
        // active modal widget before filling it in.
        waitUntil([] { return QApplication::activeModalWidget() != nullptr; });
        if (auto *d = qobject_cast<AddExpenseDialog *>(QApplication::activeModalWidget())) {
            // The amount is typed with a decimal comma here and with a point in the ZiG case
            // below, so the pictures show both ways of writing it.
            d->findChild<QLineEdit *>(QStringLiteral("descriptionField"))
                ->setText(QStringLiteral("Printer paper"));
            d->findChild<QLineEdit *>(QStringLiteral("amountField"))
                ->setText(QStringLiteral("12,50"));
            // Sends the dialog's signal directly instead of clicking a button; the picture then
            // shows the state its handlers leave.
            emit d->saveRequested();
            saveWidget(QStringLiteral("AddExpenseDialog"), d);
            // Paid in ZiG: the day's rate and the dollars it is worth beside the amount.
            if (auto *currency = d->findChild<QComboBox *>(QStringLiteral("currencyField"))) {
                currency->setCurrentIndex(currency->findData(QStringLiteral("ZWG")));
                d->findChild<QLineEdit *>(QStringLiteral("amountField"))
                    ->setText(QStringLiteral("271.20"));
                saveWidget(QStringLiteral("AddExpenseDialog-zig"), d);
            }
            // Closed before the next dialog is asked for, or the next wait would find this one
            // still active and end at once.
            d->reject();
        }
        // The name and the amount repeat the first expense of recordDay: 1200 cents are its 12
        // dollars.
        cashbook->confirmDeleteExpense(QStringLiteral("1"), QStringLiteral("Roof nails"),
                                       Money::fromCents(1200));
        waitUntil([] { return QApplication::activeModalWidget() != nullptr; });
        if (QWidget *d = QApplication::activeModalWidget()) {
            saveWidget(QStringLiteral("DeleteExpenseDialog"), d);
            // The cast gives null for a widget that is not a QDialog, so this relies on the
            // confirmation being one.
            qobject_cast<QDialog *>(d)->reject();
        }
        closePage(nav);

        auto *book = new MasterExpenseBookScreen(api, client);
        nav.push(book);
        waitUntil([book] { return !book->isLoading(); });
        nav.toast()->hide();
        save(QStringLiteral("MasterExpenseBookScreen"));
        closePage(nav);

        auto *list = new BasicCashbookScreen(api, client, nullptr);
        nav.push(list);
        // Waits for entries rather than for the end of loading, with a limit of 5000 passed to the
        // wait.
        waitUntil([list] { return !list->entries().isEmpty(); }, 5000);
        save(QStringLiteral("BasicCashbookScreen"));
        // Pushed on top of the list page, which stays open beneath it; this is why two pages are
        // closed afterwards.
        nav.push(new AddTransactionScreen(client, nullptr));
        save(QStringLiteral("AddTransactionScreen"));
        closePage(nav);
        closePage(nav);

        // A day the server could not give: no figures, and the page says so.
        auto *failed = new CashbookScreen(api, client, nullptr);
        nav.push(failed);
        // The first load ends while the server is still running, so that the failure pictured
        // belongs to the change of date below and not to a load cut off halfway.
        waitUntil([failed] { return !failed->isLoading(); });
        server.terminate();
        server.waitForFinished(5000);
        // Moves to yesterday, a day this page has not loaded, now that the server has stopped.
        failed->setDate(today.addDays(-1));
        waitUntil([failed] { return !failed->isLoading(); });
        save(QStringLiteral("CashbookScreen-failed"));
        nav.toast()->hide();
        closePage(nav);
    }
    // Needed when the login failed, since the server is then still running. After the steps above
    // it has already stopped, and the call does nothing.
    server.terminate();
    server.waitForFinished(5000);
    return ok;
}
