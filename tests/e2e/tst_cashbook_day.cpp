// The bursar's day in the cashbook against the real server: the day's figures agree with the
// receipts list, an expense added while the server is down reaches it once, and a refused
// expense is shown as refused.

#include "../screens/screen_fixture.h"
#include "../server/server_process.h"

#include "areas/cashbook/cashbook_screen.h"
#include "areas/cashbook/expense_dialogs.h"
#include "areas/receipts/receipt_list_model.h"
#include "areas/receipts/receipts_list_screen.h"
#include "core/cashbook.h"
#include "core/receipts_list.h"
#include "store/cashbook_client.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

// Drives the cashbook page and its expense dialog through real widgets, then checks the outcome on
// the page and its toast, in the local store, or on the server through a separate client. Each
// test starts its own ServerProcess, builds an Office on its baseUrl(), signs in and opens the
// page on kDay. The Office ties the page, the SyncManager and the background service to one
// ServiceFixture, so an expense saved on the page can go from the local store to the server.
// Answers arrive through the event loop, so the tests poll with deadlines before they compare.
const QDate kDay(2021, 3, 5);

// One user's machine: the services of a run, the background sync and a window.
struct Office {
    // Declared first because the members below are built from its api, localStore and
    // connectivity. Members are built in this order and destroyed in reverse, so nav goes before
    // the services its pages were given.
    ServiceFixture fx;
    ReceiptClient receipts;
    CashbookClient cashbook;
    SyncManager queue;
    OfflineFirstSyncService background;
    Navigator nav;

    // The hour passed to the background service outlasts any wait in these tests, while
    // setProbeInterval() below is set to 200 ms. A server that comes back is therefore noticed
    // within a test's deadline.
    explicit Office(const QUrl &base)
        : fx({}, base), receipts(*fx.api), cashbook(*fx.api), queue(&receipts, &cashbook),
          background(*fx.api, *fx.localStore, *fx.connectivity, 1h)
    {
        background.setPendingQueue(&queue);
        background.setProbeInterval(200ms);
        nav.push(new Page(QStringLiteral("root")));
        nav.resize(1000, 1000);
        // toast() relies on isVisible(), which in Qt is false for a child widget whose window is
        // not shown.
        nav.show();
    }
    ApiResult<QString> login(const QString &user)
    {
        return QCoro::waitFor(fx.api->login(user, ServerProcess::defaultDemoPassword()));
    }
    // Returns the page even when the 15 seconds run out, so a caller that needs the figures checks
    // day() for null first.
    CashbookScreen *openCashbook()
    {
        auto *page = new CashbookScreen(*fx.api, cashbook, &queue);
        nav.push(page);
        page->setDate(kDay);
        QDeadlineTimer deadline(15000);
        // Both conditions are needed: the page may have finished loading its opening date before
        // it has moved to kDay. The loop is written by hand because the QTRY macros leave with a
        // plain return, which a function returning a pointer cannot use.
        while ((page->isLoading() || page->date() != kDay) && !deadline.hasExpired())
            QTest::qWait(20);
        return page;
    }
    QString toast() { return nav.toast()->isVisible() ? nav.toast()->text() : QString(); }
};

// Returns right after the click on Save, without waiting for the outcome. The caller then polls
// the toast or reads the error in the dialog that stayed open.
void addExpense(CashbookScreen *page, const QString &description, const QString &amount)
{
    page->showAddExpenseDialog();
    AddExpenseDialog *d = nullptr;
    // The dialog is looked up as the active modal widget and may come up a little after the call,
    // so the lookup itself is repeated until the cast succeeds.
    QTRY_VERIFY((d = qobject_cast<AddExpenseDialog *>(QApplication::activeModalWidget())));
    QVERIFY(d);
    // The fund field is left as the dialog sets it, but a category has to be chosen, since saving
    // without one is refused.
    d->findChild<QComboBox *>(QStringLiteral("categoryField"))->setCurrentIndex(0);
    d->findChild<QLineEdit *>(QStringLiteral("descriptionField"))->setText(description);
    d->findChild<QLineEdit *>(QStringLiteral("amountField"))->setText(amount);
    d->saveButton()->click();
}

// The server's expenses with this description.
int serverExpensesNamed(ServerProcess &server, const QString &description)
{
    // A client of its own, signed in as the bursar, asks the server directly. The answer does not
    // depend on the page's session, which in one test belongs to a clerk.
    ApiClient api(server.baseUrl());
    api.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    int n = 0;
    for (const QJsonValue &v :
         api.get(QStringLiteral("/api/cashbook/transactions/?transaction_type=EXPENSE")).array())
        n += v.toObject().value(QLatin1String("description")).toString() == description;
    return n;
}

} // namespace

class TestCashbookDay : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }

    // A past day with combined, separate and levy receipts and expenses: each fund's figure on
    // the cashbook is the receipts list's for that day.
    void fundTotalsAgreeWithReceiptsList()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        ApiClient rest(server.baseUrl());
        rest.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
        const QJsonArray students = rest.get(QStringLiteral("/api/students/")).array();
        // The receipts below are spread over the first two students, so sid(0) and sid(1) must
        // exist.
        QVERIFY(students.size() >= 2);
        const auto sid = [&](int i) { return students[i].toObject().value("id"); };
        const QString day = kDay.toString(Qt::ISODate);
        // The amounts are chosen so that a receipt put under the wrong fund changes a total. The
        // combined 140 splits into 100 tuition and 40 special levy, and the last LEVY receipt
        // splits its 30 into 10 and 20 within one fund.
        const QList<QJsonObject> posted{
            QJsonObject{{"student", sid(0)},
                        {"amount", 140},
                        {"payment_method", "bank_transfer"},
                        {"receipt_type", "COMBINED"},
                        {"date_paid", day},
                        {"fee_breakdown",
                         QJsonArray{QJsonObject{{"type", "TUITION"}, {"amount", 100}},
                                    QJsonObject{{"type", "SPECIAL_LEVY"}, {"amount", 40}}}}},
            QJsonObject{{"student", sid(1)},
                        {"amount", 25.5},
                        {"payment_method", "cash"},
                        {"receipt_type", "LEVY"},
                        {"date_paid", day}},
            QJsonObject{{"student", sid(1)},
                        {"amount", 10.25},
                        {"payment_method", "ecocash"},
                        {"receipt_type", "GPF"},
                        {"date_paid", day}},
            QJsonObject{
                {"student", sid(0)},
                {"amount", 30},
                {"payment_method", "cash"},
                {"receipt_type", "LEVY"},
                {"date_paid", day},
                {"levies", QJsonArray{QJsonObject{{"levy_name", "Sports"}, {"amount", 10}},
                                      QJsonObject{{"levy_name", "Building"}, {"amount", 20}}}}},
            // another day: in neither page's figures for this one
            QJsonObject{{"student", sid(0)},
                        {"amount", 999},
                        {"payment_method", "cash"},
                        {"receipt_type", "TUITION"},
                        {"date_paid", kDay.addDays(1).toString(Qt::ISODate)}}};
        for (const QJsonObject &r : posted) {
            const ApiReply reply = rest.post(QStringLiteral("/api/receipts/"), r);
            // A receipt that was not stored would show up later as a wrong total, so each post
            // must answer 201 Created, and the server's own words are printed if it does not.
            QVERIFY2(reply.status == 201, reply.body.constData());
        }
        // Neither expense names a fund. The checks at the end expect the 12 under SDC and the 8
        // under GPF, so the fund has to come from the other fields.
        for (const QJsonObject &e : {QJsonObject{{"transaction_type", "EXPENSE"},
                                                 {"category", "SDC"},
                                                 {"amount", 12},
                                                 {"date", day},
                                                 {"description", "Roof nails"}},
                                     QJsonObject{{"transaction_type", "EXPENSE"},
                                                 {"category", "Utilities"},
                                                 {"amount", 8},
                                                 {"date", day},
                                                 {"description", "General water bill"},
                                                 {"payment_method", "cash"}}}) {
            const ApiReply reply = rest.post(QStringLiteral("/api/cashbook/transactions/"), e);
            QVERIFY2(reply.status == 201, reply.body.constData());
        }

        // Built after the posts, so the page's first load of the day already finds them on the
        // server.
        Office o(server.baseUrl());
        QVERIFY(o.login(QStringLiteral("bursar")).ok());
        CashbookScreen *cashbook = o.openCashbook();
        QVERIFY(cashbook->day());
        // A copy, not a reference: the figures stay as they were read while the list page is
        // pushed and the event loop runs on.
        const CashbookDay figures = *cashbook->day();

        auto *list = new ReceiptsListScreen(*o.fx.api, &o.receipts, &o.queue);
        o.nav.push(list);
        QTRY_VERIFY_WITH_TIMEOUT(!list->isLoading(), 15000);
        for (Fund f : allFunds) {
            // The fund tabs follow the order of the Fund values, shifted by one place.
            list->setTab(int(f) + 1);
            // A server that pages is asked for the fund's receipts anew, newest first: the
            // user scrolls down to the day, years back.
            QTRY_VERIFY_WITH_TIMEOUT(!list->isLoading(), 15000);
            // fetchMore() only starts a request, so the loop waits for isFetching() to end before
            // it asks canFetchMore() again. Stopping early could leave kDay's receipts unloaded
            // and the sum too low.
            while (list->model()->canFetchMore(QModelIndex())) {
                list->model()->fetchMore(QModelIndex());
                QTRY_VERIFY_WITH_TIMEOUT(!list->model()->isFetching(), 15000);
            }
            // The sum is made anew from the listed receipts, as a second route to the cashbook's
            // figure. A combined receipt adds just its share for this fund: the 140 adds 100 under
            // SchoolFees and 40 under Sdc. The 999 of the next day is dropped by receiptIsOnDay().
            Money listed;
            for (const QJsonObject &r : list->filteredReceipts())
                if (receiptIsOnDay(r, kDay))
                    listed += receiptShownAmount(r, f);
            QVERIFY2(figures.fund(f).totalReceipts == listed,
                     qPrintable(fundCode(f) + QStringLiteral(": cashbook ") +
                                figures.fund(f).totalReceipts.toPlainText() +
                                QStringLiteral(", list ") + listed.toPlainText()));
        }
        // The agreement above would also hold if both pages were wrong alike, so the figures are
        // now pinned to known amounts. School fees are 100 tuition + 25.50 + 30 in levies =
        // 155.50.
        QCOMPARE(figures.fund(Fund::SchoolFees).totalReceipts.toPlainText(),
                 QStringLiteral("155.50"));
        // Of the 155.50 just the tuition part of the combined receipt came by bank transfer; the
        // 25.50 and the 30 were cash.
        QCOMPARE(figures.fund(Fund::SchoolFees).bankReceipts.toPlainText(),
                 QStringLiteral("100.00"));
        QCOMPARE(figures.fund(Fund::Sdc).totalReceipts.toPlainText(), QStringLiteral("40.00"));
        // The ecocash payment counts as bank money, not as cash.
        QCOMPARE(figures.fund(Fund::Gpf).bankReceipts.toPlainText(), QStringLiteral("10.25"));
        QCOMPARE(figures.group(ReceiptType::Levy).count, 3); // the separate one and two levies
        QCOMPARE(figures.fund(Fund::Sdc).totalExpenses.toPlainText(), QStringLiteral("12.00"));
        QCOMPARE(figures.fund(Fund::Gpf).totalExpenses.toPlainText(), QStringLiteral("8.00"));
        // Receipts of 155.50 + 40.00 + 10.25 make 205.75, and the expenses of 12.00 + 8.00 bring
        // that down to 185.75.
        QCOMPARE(figures.netBalance().toPlainText(), QStringLiteral("185.75"));
    }

    // An expense booked through the dialog keeps its category, fund, method and bank apart:
    // the day heads it by the category's name and splits it as bank money.
    void expenseKeepsCategoryFundAndMethod()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        Office o(server.baseUrl());
        QVERIFY(o.login(QStringLiteral("bursar")).ok());
        CashbookScreen *page = o.openCashbook();
        page->showAddExpenseDialog();
        AddExpenseDialog *d = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (d = qobject_cast<AddExpenseDialog *>(QApplication::activeModalWidget())), 15000);
        // The lambda copies the pointer d, so it has to be made after the wait above has set it.
        const auto combo = [d](const char *name) {
            return d->findChild<QComboBox *>(QLatin1String(name));
        };
        combo("fundField")->setCurrentIndex(1); // SDC
        auto *category = combo("categoryField");
        // No category is preselected, which is what makes the first click on Save fail.
        QCOMPARE(category->currentIndex(), -1);
        d->findChild<QLineEdit *>(QStringLiteral("descriptionField"))->setText("Groundsman");
        d->findChild<QLineEdit *>(QStringLiteral("amountField"))->setText("75");
        d->saveButton()->click();
        QCOMPARE(d->findChild<QLabel *>(QStringLiteral("dialogError"))->text(),
                 QStringLiteral("Please choose a category"));
        category->setCurrentIndex(category->findText(QStringLiteral("Salaries")));
        // findText() gives -1 when the name is not in the list, and setCurrentIndex(-1) would
        // quietly clear the choice.
        QVERIFY(category->currentIndex() >= 0);
        auto *method = combo("methodField");
        // Chosen by the item's data, not its label. The server later returns the same method in
        // lower case, as bank_transfer.
        method->setCurrentIndex(method->findData(QStringLiteral("BANK_TRANSFER")));
        // isVisibleTo(d) tells whether the field is hidden within the dialog, whatever the state
        // of the dialog's own window.
        QVERIFY(combo("bankField")->isVisibleTo(d));
        d->saveButton()->click();
        QCOMPARE(d->findChild<QLabel *>(QStringLiteral("dialogError"))->text(),
                 QStringLiteral("Please select the bank it was paid from"));
        combo("bankField")->setCurrentIndex(0);
        // Read before the last click, because the dialog may be gone once the expense is accepted.
        const QString bankId = combo("bankField")->currentData().toString();
        d->saveButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(o.toast(), QStringLiteral("✓ SDC expense added: $75.00"), 15000);

        ApiClient rest(server.baseUrl());
        rest.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
        // Stays empty if no expense matches, and the comparisons below then fail on empty strings.
        QJsonObject stored;
        for (const QJsonValue &v :
             rest.get(QStringLiteral("/api/cashbook/transactions/?transaction_type=EXPENSE"))
                 .array())
            if (v.toObject().value("description").toString() == QLatin1String("Groundsman"))
                stored = v.toObject();
        QCOMPARE(stored.value("category_name").toString(), QStringLiteral("Salaries"));
        QCOMPARE(stored.value("fund_type").toString(), QStringLiteral("SDC"));
        QCOMPARE(stored.value("payment_method").toString(), QStringLiteral("bank_transfer"));
        // An id may come as a JSON number or a string. QJsonValue::toString() would give an empty
        // string for a number, so the value goes through QVariant.
        QCOMPARE(stored.value("bank").toVariant().toString(), bankId);

        // The page refreshes on its own after the save, so day() is tested for null on each poll
        // before its lines are counted.
        QTRY_VERIFY_WITH_TIMEOUT(page->day() && page->day()->expenseLineCount() >= 1, 15000);
        // A reference into the page's data, which holds here because nothing below runs the event
        // loop and could bring a reload.
        const CashbookDay &day = *page->day();
        bool found = false;
        for (const ExpenseGroup &g : day.expenseGroups)
            found |= g.category == QLatin1String("Salaries") && g.fund == Fund::Sdc;
        QVERIFY(found);
        QVERIFY(day.fund(Fund::Sdc).expenseSplitKnown());
        QCOMPARE(day.fund(Fund::Sdc).bankExpenses.toPlainText(), QStringLiteral("75.00"));
    }

    // Added while the server is down: kept on this machine, sent once when it is back. A
    // fraction of a cent is refused by the dialog, online or not, and never reaches the books.
    void expenseAddedOfflineReachesServerOnce()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        // Noted before the stop: the Office keeps the URL it was built with, so the restarted
        // server must listen on the same port.
        const quint16 port = server.port();
        Office o(server.baseUrl());
        QVERIFY(o.login(QStringLiteral("bursar")).ok());
        CashbookScreen *page = o.openCashbook();
        const auto refusedAsAFractionOfACent = [page](const QString &amount) {
            addExpense(page, QStringLiteral("Chalk"), amount);
            auto *d = qobject_cast<AddExpenseDialog *>(QApplication::activeModalWidget());
            QVERIFY(d);
            QCOMPARE(d->findChild<QLabel *>(QStringLiteral("dialogError"))->text(),
                     QStringLiteral("Amount can have at most two decimal places"));
            // Closes the refused dialog, so the next addExpense() finds its own dialog as the
            // active modal widget and not this one.
            d->reject();
        };
        refusedAsAFractionOfACent(QStringLiteral("0.005"));

        server.stop();
        refusedAsAFractionOfACent(QStringLiteral("12.345"));
        // The refused 12.345 must leave no trace in the local store, or it would be sent along
        // when the server returns.
        QVERIFY(o.fx.localStore->getExpenses().value.isEmpty());
        addExpense(page, QStringLiteral("Diesel for the generator"), QStringLiteral("45.60"));
        QTRY_COMPARE_WITH_TIMEOUT(o.toast(), QStringLiteral("✓ SFF expense saved offline: $45.60"),
                                  15000);
        QCOMPARE(o.fx.localStore->getUnsyncedExpenses().value.size(), 1);
        // Started while the server is still down and with one expense waiting, so the service has
        // to notice the server's return itself.
        QCoro::waitFor(o.background.startAutoSync());

        QVERIFY2(server.start(
                     {QStringLiteral("--demo"), QStringLiteral("--port"), QString::number(port)}),
                 server.output().constData());
        // The expense must be marked as synced within 30 seconds, far less than the hour given to
        // the service, so the return of the server has to set off the sending.
        QTRY_COMPARE_WITH_TIMEOUT(o.fx.localStore->getUnsyncedExpenses().value.size(), 0, 30000);
        QCOMPARE(serverExpensesNamed(server, QStringLiteral("Diesel for the generator")), 1);
        // One more full sync has nothing left to send. A second copy on the server would mean that
        // the expense was still treated as unsent.
        QCoro::waitFor(o.background.syncAll());
        QCOMPARE(serverExpensesNamed(server, QStringLiteral("Diesel for the generator")), 1);
        QCOMPARE(serverExpensesNamed(server, QStringLiteral("Chalk")), 0);

        // The day shows it once, now as the server's.
        QCoro::waitFor(page->load());
        QVERIFY(page->day());
        // The machine's own copy and the server's count as one line, which also makes the two
        // front() calls below valid.
        QCOMPARE(page->day()->expenseLineCount(), 1);
        QVERIFY(!page->day()->expenseGroups.front().entries.front().pending);
    }

    // A clerk may not write the cashbook: the refusal is told, nothing is kept for later.
    void refusedExpenseShownAsRefused()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        Office o(server.baseUrl());
        QVERIFY(o.login(QStringLiteral("clerk")).ok());
        CashbookScreen *page = o.openCashbook();
        addExpense(page, QStringLiteral("Unallowed"), QStringLiteral("5"));
        QTRY_COMPARE_WITH_TIMEOUT(
            o.toast(), QStringLiteral("Permission denied. Contact administrator."), 15000);
        QCOMPARE(o.nav.toast()->kind(), ToastKind::Error);
        // Both the stored expenses and the queue must be empty, since an entry in either could be
        // sent again by a later sync.
        QVERIFY(o.fx.localStore->getExpenses().value.isEmpty());
        QVERIFY(o.fx.localStore->getSyncQueue().value.isEmpty());
        QCOMPARE(serverExpensesNamed(server, QStringLiteral("Unallowed")), 0);
    }
};

// QTEST_MAIN supplies main() with the application object that widgets need and runs the private
// slots as tests. The moc file is included after it because the Q_OBJECT class is declared in this
// source file.
QTEST_MAIN(TestCashbookDay)
#include "tst_cashbook_day.moc"
