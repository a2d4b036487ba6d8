// The month closed against the real server: the bursar closes the books on the page, a receipt
// and an expense dated in the closed period are refused with the server's reason on their
// pages and kept nowhere for later; the bursar cannot reopen, the administrator can, and both
// steps stand in the audit trail, which survives a restart of the server and is exported.

#include "counter_desk.h"
#include "pay_at_counter.h"

#include "areas/cashbook/cashbook_screen.h"
#include "areas/cashbook/expense_dialogs.h"
#include "areas/reports/audit_trail_screen.h"
#include "areas/reports/closed_periods_screen.h"
#include "core/csv_reader.h"
#include "platform/documents.h"
#include "store/cashbook_client.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Walks one closing of the books through four users' desks that share a single server, as one long
// test whose steps build on each other. The bursar's closing makes the clerk's receipt and the
// bursar's expense fail, the administrator's reopening lets the same receipt through, and the
// audit trail is then read for what was done. Each CounterDesk has its own session, store and
// window, so a refusal is checked on the desk that met it, and serverCount() asks the server
// separately. The order of the steps matters, because the later checks count what the earlier ones
// left behind.
QString toastOf(Navigator &nav)
{
    return nav.toast()->isVisible() ? nav.toast()->text() : QString();
}

// Signs in afresh on each call and counts the entries of a single answer. Receipts are compared
// with an earlier count, so the test does not depend on how many the server starts with.
int serverCount(ServerProcess &server, const QString &path)
{
    ApiClient api(server.baseUrl());
    api.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    return int(api.get(path).array().size());
}

ClosedPeriodsScreen *openClosedPeriods(CounterDesk &desk)
{
    auto *page = new ClosedPeriodsScreen(*desk.fx.api);
    desk.nav.push(page);
    QDeadlineTimer deadline(15000);
    // An empty answer means the page has not heard from the server yet. After 15 seconds the page
    // is returned as it is, and the caller's checks then fail.
    while (page->answer().isEmpty() && !deadline.hasExpired())
        QTest::qWait(20);
    return page;
}

// Adds an expense on the cashbook page for its day; the dialog stays open on a refusal.
void addExpense(CashbookScreen *page, const QString &description)
{
    page->showAddExpenseDialog();
    AddExpenseDialog *d = nullptr;
    QTRY_VERIFY((d = qobject_cast<AddExpenseDialog *>(QApplication::activeModalWidget())));
    // Without a category the dialog itself would refuse, and the server's refusal would never be
    // reached.
    d->findChild<QComboBox *>(QStringLiteral("categoryField"))->setCurrentIndex(0);
    d->findChild<QLineEdit *>(QStringLiteral("descriptionField"))->setText(description);
    d->findChild<QLineEdit *>(QStringLiteral("amountField"))->setText(QStringLiteral("14.50"));
    d->saveButton()->click();
}

} // namespace

class TestClosedBooksDay : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }

    void monthClosedRefusedReopenedAndTraced()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
        // The server's sentence with the closing date filled in: with today as 2024-05-10 it reads
        // "closed up to 2024-05-10: date it after that day."
        const QString refusal =
            QStringLiteral("The books are closed up to %1: date it after that day.").arg(today);

        // The bursar closes the books up to today on the page.
        CounterDesk bursar(server.baseUrl());
        QVERIFY(bursar.signIn(QStringLiteral("bursar")));
        ClosedPeriodsScreen *closed = openClosedPeriods(bursar);
        // A null date means that nothing is closed yet, so the closing below is the first one.
        QVERIFY(closed->answer().value("closed_up_to").isNull());
        closed->findChild<QDateEdit *>(QStringLiteral("closeDate"))->setDate(QDate::currentDate());
        closed->findChild<QLineEdit *>(QStringLiteral("closeReason"))
            ->setText(QStringLiteral("Term statements reported"));
        closed->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
        // The page takes on the new date once the server has answered. Waiting for it here makes
        // sure the books are closed before the clerk tries to pay.
        QTRY_COMPARE_WITH_TIMEOUT(closed->answer().value("closed_up_to").toString(), today, 15000);

        // The clerk's payment of today is refused on the receipt page, and kept nowhere.
        CounterDesk clerk(server.baseUrl());
        QVERIFY(clerk.signIn(QStringLiteral("clerk")));
        const int receiptsBefore = serverCount(server, QStringLiteral("/api/receipts/"));
        {
            auto *page = new AddReceiptScreen(*clerk.fx.api, clerk.client, &clerk.sync);
            clerk.nav.push(page);
            // payTuition() picks a student by index, so the list must have arrived first.
            QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
            payTuition(page, 0, QStringLiteral("35"));
            QTRY_COMPARE_WITH_TIMEOUT(toastOf(clerk.nav),
                                      QStringLiteral("Error saving receipt: ") + refusal, 15000);
            QCOMPARE(clerk.nav.current(), page); // the form stays, with the payment on it
            // The payment must be neither stored nor queued, or a later sync would offer the
            // server a receipt it has already refused.
            QVERIFY(clerk.fx.localStore->getReceipts().value.isEmpty());
            QVERIFY(clerk.sync.getAllItems().isEmpty());
            clerk.nav.pop(false);
        }
        QCOMPARE(serverCount(server, QStringLiteral("/api/receipts/")), receiptsBefore);

        // The bursar's expense of today likewise, with the server's reason.
        CashbookClient cashbook(*bursar.fx.api);
        // A queue that knows the cashbook client too, used for this page in place of the desk's
        // own. Both objects are declared outside the block, so they outlast the page, which is
        // popped before the block ends.
        SyncManager books(&bursar.client, &cashbook);
        {
            auto *page = new CashbookScreen(*bursar.fx.api, cashbook, &books);
            bursar.nav.push(page);
            QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000);
            addExpense(page, QStringLiteral("Chalk for the closed day"));
            QTRY_COMPARE_WITH_TIMEOUT(toastOf(bursar.nav), refusal, 15000);
            QVERIFY(bursar.fx.localStore->getSyncQueue().value.isEmpty());
            QVERIFY(bursar.fx.localStore->getExpenses().value.isEmpty());
            QVERIFY(books.getAllItems().isEmpty());
            // The dialog stays open after a refusal and is modal, so it is closed before its page
            // is popped.
            if (QWidget *d = QApplication::activeModalWidget())
                d->close();
            bursar.nav.pop(false);
        }
        // The word searched for stands in the description "Chalk for the closed day", so an
        // expense that had been stored would be found here.
        QCOMPARE(serverCount(server, QStringLiteral("/api/expenses/?search=closed")), 0);

        // The bursar cannot reopen: the page says why and sends nothing.
        QVERIFY(!closed->findChild<QPushButton *>(QStringLiteral("reopenButton"))->isEnabled());
        // isVisible() needs the page to be on top again, which the pop of the cashbook page above
        // has brought about.
        QVERIFY(closed->findChild<QLabel *>(QStringLiteral("reopenNote"))->isVisible());
        bursar.nav.pop(false);

        // The administrator reopens today.
        CounterDesk admin(server.baseUrl());
        QVERIFY(admin.signIn(QStringLiteral("admin")));
        // Set before the page is opened, so that it finds the administrator's role in place when
        // it is built.
        admin.fx.api->roleNotifier().setValue(QStringLiteral("admin"));
        ClosedPeriodsScreen *reopen = openClosedPeriods(admin);
        auto *button = reopen->findChild<QPushButton *>(QStringLiteral("reopenButton"));
        QVERIFY(button->isEnabled());
        // The page proposes yesterday, the latest day that can stay closed while today is opened.
        // Reopening moves the closing date back and does not clear it.
        QCOMPARE(reopen->findChild<QDateEdit *>(QStringLiteral("reopenDate"))->date(),
                 QDate::currentDate().addDays(-1));
        reopen->findChild<QLineEdit *>(QStringLiteral("reopenReason"))
            ->setText(QStringLiteral("A receipt of today was missed"));
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(reopen->answer().value("closed_up_to").toString(), yesterday,
                                  15000);
        auto *history = reopen->findChild<QTableWidget *>(QStringLiteral("historyTable"));
        // One row for the closing and one for the reopening, with the newest on top, so row 0 is
        // the reopening.
        QCOMPARE(history->rowCount(), 2);
        QCOMPARE(history->item(0, 1)->text(), QStringLiteral("Reopened"));
        QCOMPARE(history->item(0, 4)->text(), QStringLiteral("A receipt of today was missed"));

        // Today is open again: the payment is taken.
        {
            auto *page = new AddReceiptScreen(*clerk.fx.api, clerk.client, &clerk.sync);
            clerk.nav.push(page);
            QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
            payTuition(page, 0, QStringLiteral("35"));
            // The same payment that was refused before now adds exactly one receipt. The count is
            // asked again on each poll until the save has reached the server.
            QTRY_COMPARE_WITH_TIMEOUT(serverCount(server, QStringLiteral("/api/receipts/")),
                                      receiptsBefore + 1, 15000);
        }

        // The trail outlives a restart of the server and names each step with its user.
        server.stop();
        QVERIFY2(server.start({}), server.output().constData());
        // A new desk takes baseUrl() after the restart, so it does not rely on the address that
        // the earlier desks were built with.
        CounterDesk auditor(server.baseUrl());
        QVERIFY(auditor.signIn(QStringLiteral("bursar")));
        auto *trail = new AuditTrailScreen(*auditor.fx.api);
        auditor.nav.push(trail);
        QTRY_VERIFY_WITH_TIMEOUT(trail->model().rowCount() > 0, 15000);
        // The trail arrives in pages. The steps looked for and the row count of the export need
        // the whole of it, so fetching goes on until nothing is left.
        while (trail->model().canFetchMore({})) {
            trail->model().fetchMore({});
            QTRY_VERIFY_WITH_TIMEOUT(!trail->model().isFetching(), 15000);
        }
        // Each entry becomes a key such as close/closed_period/bursar. A set is enough, because
        // repeated sign-ins by one user fall together and just their presence is asked.
        QSet<QString> steps;
        for (const QJsonObject &e : trail->model().records())
            steps << e.value("kind").toString() + '/' + e.value("record_type").toString() + '/' +
                         e.value("username").toString();
        for (const char *step :
             {"sign_in/user/bursar", "sign_in/user/clerk", "sign_in/user/admin",
              "close/closed_period/bursar", "reopen/closed_period/admin", "create/receipt/clerk"})
            QVERIFY2(steps.contains(QLatin1String(step)), step);
        // Nothing refused was recorded as made.
        QCOMPARE(
            int(std::count_if(trail->model().records().cbegin(), trail->model().records().cend(),
                              [](const QJsonObject &e) {
                                  // The one receipt is the clerk's 35 taken after the reopening;
                                  // the refused attempt must not have left an entry.
                                  return e.value("record_type").toString() == u"receipt";
                              })),
            1);

        // The export holds the same entries.
        const QString path = QCoro::waitFor(trail->exportCsv());
        QVERIFY(!path.isEmpty());
        // For a file, absolutePath() gives the folder it lies in, so this checks where the export
        // was put.
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(documentsDir()).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const CsvParseResult csv = parseCsv(QString::fromUtf8(file.readAll()));
        QVERIFY(csv.ok);
        // The extra row is the heading, which the loop below skips by starting at 1.
        QCOMPARE(csv.rows.size(), trail->model().rowCount() + 1);
        QStringList kinds;
        for (qsizetype i = 1; i < csv.rows.size(); ++i)
            kinds << csv.rows[i].value(3) + '/' + csv.rows[i].value(1);
        // The export shows a user's full name where the checks know the sign-in name, so the name
        // is looked up in the trail's records, taking the first match.
        const auto nameOf = [&](const QString &user) {
            for (const QJsonObject &e : trail->model().records())
                if (e.value("username").toString() == user)
                    return e.value("user_name").toString();
            return QString();
        };
        // Column 3 holds the event in words and column 1 the user, so the trail's "close" is
        // expected here as "Books closed" followed by the bursar's name.
        QVERIFY(kinds.contains("Books closed/" + nameOf("bursar")));
        QVERIFY(kinds.contains("Books reopened/" + nameOf("admin")));
        QVERIFY(kinds.contains("Created/" + nameOf("clerk")));
        QVERIFY(kinds.contains("Signed in/" + nameOf("clerk")));
    }
};

QTEST_MAIN(TestClosedBooksDay)
#include "tst_closed_books_day.moc"
