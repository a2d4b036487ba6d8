// A clerk's day closed against the real server: cash and bank receipts, the drawer counted note
// by note and found $5.00 short, the close printed and read back, a receipt after the close
// filed on the next day, the bursar confirming; and a close counted with the server stopped,
// kept through a restart of the program and sent once when the server is back.

#include "../screens/screen_fixture.h"
#include "../server/server_process.h"
#include "pay_at_counter.h"
#include "program_run.h"

#include "areas/cashbook/close_day_screen.h"
#include "areas/cashbook/day_close_list_model.h"
#include "areas/cashbook/day_closes_screen.h"
#include "areas/receipts/add_receipt_screen.h"
#include "net/day_close_client.h"
#include "store/cashbook_client.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "support/pdf_text.h"
#include "ui/navigator.h"
#include "ui/school_letterhead.h"

#include <QCheckBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

// The program's run, with the day closes waiting in its queue.
struct Run : ProgramRun {
    using ProgramRun::ProgramRun;
    // Hides the base method and reduces its result to a bool, which is what QVERIFY takes.
    bool signIn(const QString &user) { return ProgramRun::signIn(user).ok(); }
    // Goes through the whole queue and counts the entries of the day close kind, so other work
    // waiting there does not disturb the figure.
    int waitingCloses()
    {
        int n = 0;
        for (const QJsonValue &v : queue->getAllItems())
            n += v.toObject().value(QLatin1String("type")).toString() ==
                         QLatin1String(DayCloseClient::queueKind)
                     ? 1
                     : 0;
        return n;
    }
};

// Holds what outlives a run of the program: the server and the environment, configuration and key
// store handed to each Run. Two runs built from one Office therefore act as the same machine
// before and after a restart.
struct Office {
    ServerProcess server;
    // Remembered from the first start so that restart() can come back at the same address.
    quint16 port = 0;
    TestEnv env;
    AppConfig config;
    MemorySecureStore keys;
    // Two users, because a close covers the receipts of the clerk who took them: receipts are
    // posted as the clerk, while students are added and closes listed as the bursar.
    std::unique_ptr<ApiClient> bursar;
    std::unique_ptr<ApiClient> clerk;

    // False when the server does not start or either login brings no access token, so a test can
    // stop here with the server's output as its message.
    bool start()
    {
        if (!server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}))
            return false;
        port = server.port();
        config.baseUrl = server.baseUrl();
        bursar = std::make_unique<ApiClient>(server.baseUrl());
        clerk = std::make_unique<ApiClient>(server.baseUrl());
        return bursar->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword())
                   .contains(QLatin1String("access")) &&
               clerk->login(QStringLiteral("clerk"), ServerProcess::defaultDemoPassword())
                   .contains(QLatin1String("access"));
    }
    // With the port unchanged, config.baseUrl and both clients stay usable. The demo options are
    // left out, and the records made before the stop are expected to be there still.
    bool restart() { return server.start({QStringLiteral("--port"), QString::number(port)}); }
    // Gives 0 when the answer holds no id, for instance after a refusal.
    qint64 student(const QString &surname)
    {
        return bursar
            ->post(QStringLiteral("/api/students/"),
                   QJsonObject{{"surname", surname}, {"name", "Tariro"}, {"grade", "5"}})
            .object()
            .value(QLatin1String("id"))
            .toInteger();
    }
    // A receipt the clerk took today; its answer.
    QJsonObject pay(qint64 student, const QString &amount, const QString &method)
    {
        // No date is sent, so the server decides which day the receipt belongs to.
        QJsonObject body{{"student", student},
                         {"amount", amount},
                         {"payment_method", method},
                         {"receipt_type", "TUITION"}};
        // Payments other than cash carry a bank reference built from the amount, such as
        // TRF-200.00, so two of the same amount would share one.
        if (method != QLatin1String("cash"))
            body.insert(QStringLiteral("bank_reference"), QStringLiteral("TRF-") + amount);
        // A refused receipt is not reported here; callers look for `id` or `receipt_number` in the
        // answer.
        return clerk->post(QStringLiteral("/api/receipts/"), body).object();
    }
    QJsonArray closes() { return bursar->get(QStringLiteral("/api/day-closes/")).array(); }
};

// Returns the page once it has stopped loading and holds a day, or null after 15 seconds. Both are
// waited for because the tests read day() and the expected figures straight away.
CloseDayScreen *openCloseDay(Run &run)
{
    auto *page = new CloseDayScreen(*run.api, run.queue.get());
    run.nav.push(page);
    if (!QTest::qWaitFor([&] { return !page->isLoading() && page->day().has_value(); }, 15000))
        return nullptr;
    return page;
}

// A missing label gives an empty string, so the comparison fails with a readable message instead
// of dereferencing null.
QString text(QWidget *page, const QString &name)
{
    auto *label = page->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

} // namespace

class TestDayCloseDay : public QObject {
    Q_OBJECT
private slots:
    // Run by QtTest before each of the two tests, which otherwise share nothing: each builds its
    // own Office with its own server.
    void init() { Navigator::setAnimationsEnabled(false); }
    void shortDrawerPrintedAndConfirmed();
    void closeCountedOfflineIsSentOnceAfterARestart();
};

// One close from count to confirmation. The drawer should hold 120.00 + 30.00 = $150.00; the bank
// transfer of 200.00 counts among the day's receipts but not in the cash expected.
void TestDayCloseDay::shortDrawerPrintedAndConfirmed()
{
    Office office;
    QVERIFY2(office.start(), office.server.output().constData());
    const qint64 student = office.student(QStringLiteral("Chikore"));
    QVERIFY(student > 0);
    // The first and last answers are kept because the printed report must show both receipt
    // numbers.
    const QJsonObject first = office.pay(student, QStringLiteral("120.00"), QStringLiteral("cash"));
    QVERIFY(office.pay(student, QStringLiteral("200.00"), QStringLiteral("bank_transfer"))
                .contains(QLatin1String("id")));
    const QJsonObject last = office.pay(student, QStringLiteral("30.00"), QStringLiteral("cash"));
    QVERIFY(first.contains(QLatin1String("receipt_number")) &&
            last.contains(QLatin1String("receipt_number")));

    // Opened after the receipts are posted, so the page reads a day that already has them.
    Run desk(office.env, office.config, office.keys);
    QVERIFY(desk.signIn(QStringLiteral("clerk")));
    CloseDayScreen *page = openCloseDay(desk);
    QVERIFY(page);
    QCOMPARE(text(page, QStringLiteral("expected:USD")), QStringLiteral("$150.00"));
    QVERIFY(text(page, QStringLiteral("dayReceipts")).contains(QLatin1String("3 receipt(s)")));

    // Counted note by note: seven twenties and a five, $5.00 short, shown as it is counted.
    page->findChild<QCheckBox *>(QStringLiteral("byNotes:USD"))->setChecked(true);
    // 7 x 20.00 = 140.00 against 150.00 expected. The check before the five is added shows that
    // the difference follows each change of a note count.
    page->findChild<QSpinBox *>(QStringLiteral("note:USD:20.00"))->setValue(7);
    QCOMPARE(text(page, QStringLiteral("difference:USD")), QStringLiteral("Short by $10.00"));
    page->findChild<QSpinBox *>(QStringLiteral("note:USD:5.00"))->setValue(1);
    // The counted total is filled in from the notes: 140.00 + 5.00 = 145.00, with nothing typed
    // into the field.
    QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("counted:USD"))->text(),
             QStringLiteral("145.00"));
    QCOMPARE(text(page, QStringLiteral("difference:USD")), QStringLiteral("Short by $5.00"));
    page->findChild<QLineEdit *>(QStringLiteral("closeNote"))->setText("one five missing");
    auto *close = page->findChild<QPushButton *>(QStringLiteral("closeDayButton"));
    QVERIFY(close->isEnabled());
    close->click();
    // day() is tested before it is read because it is optional and may hold nothing for a moment.
    QTRY_VERIFY_WITH_TIMEOUT(page->day() && page->day()->closed, 15000);
    // With the server up, the close must have gone out without leaving an entry in the queue.
    QCOMPARE(desk.waitingCloses(), 0);
    // A closed day cannot be closed a second time from this page.
    QVERIFY(!close->isEnabled());
    const QJsonArray stored = office.closes();
    QCOMPARE(stored.size(), 1);
    const QJsonObject usd = stored.first().toObject().value("counts").toArray().first().toObject();
    // The stored difference is counted less expected, 145.00 - 150.00, so a short drawer is
    // negative. The page words the same figure as "Short by".
    QCOMPARE(usd.value("difference").toString(), QStringLiteral("-5.00"));
    // Just the twenties and the five are stored; denominations with no notes leave no entry.
    QCOMPARE(usd.value("denominations").toArray().size(), 2);

    // Printed through the print dialog to a file, and read back.
    QVERIFY(rememberSchool(SchoolDetails{QStringLiteral("Hillside High School")}));
    page->findChild<QPushButton *>(QStringLiteral("printDayClose"))->click();
    QPrintDialog *dialog = nullptr;
    // The print dialog is looked up repeatedly, as it may appear after the click returns. Its file
    // name field belongs to Qt's own dialog, not to the page.
    QTRY_VERIFY((dialog = page->findChild<QPrintDialog *>(QStringLiteral("printDialog"))));
    const QString path = office.env.path(QStringLiteral("day-close.pdf"));
    dialog->findChild<QLineEdit *>(QStringLiteral("filename"))->setText(path);
    dialog->accept();
    // Printing may finish after accept(), so the file is waited for until it has content.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, 10000);
    // simplified() turns each run of spaces and line breaks into one space, which lets the
    // expected table rows be written as plain text whatever the column layout.
    const QString report = pdfText(path).simplified();
    // In the rows by method the count comes before the sum: one transfer of 200.00, two cash
    // receipts making 150.00. The drawer row ends with counted, difference and its wording.
    for (const QString &expected :
         {QStringLiteral("Hillside High School"), QStringLiteral("DAY CLOSE REPORT"),
          QStringLiteral("Demo Clerk"), QStringLiteral("Receipts issued 3"),
          first.value("receipt_number").toString(), last.value("receipt_number").toString(),
          QStringLiteral("Bank Transfer US$ 1 200.00"), QStringLiteral("Cash US$ 2 150.00"),
          QStringLiteral("US$ 150.00 0.00 150.00 145.00 -5.00 (Short)"),
          QStringLiteral("one five missing"), QStringLiteral("Clerk's signature"),
          QStringLiteral("Bursar's signature")})
        QVERIFY2(report.contains(expected), qPrintable(expected + QStringLiteral(" in ") + report));

    // The next payment at the counter falls on tomorrow, and the clerk is told so.
    const QDate today = QDate::currentDate();
    auto *receipt = new AddReceiptScreen(*desk.api, *desk.client, desk.queue.get());
    desk.nav.push(receipt);
    QTRY_VERIFY_WITH_TIMEOUT(!receipt->students().isEmpty(), 15000);
    payTuition(receipt, 0, QStringLiteral("10"));
    QTRY_VERIFY_WITH_TIMEOUT(receipt->summaryDialog(), 15000);
    const QString filed = text(receipt->summaryDialog(), QStringLiteral("summaryFiledLater"));
    // The date is written in the C locale, so the month name expected is English whatever the
    // machine's settings.
    QVERIFY2(filed.contains(QLocale::c().toString(today.addDays(1), "d MMMM yyyy")),
             qPrintable(filed));
    receipt->summaryDialog()->findChild<QPushButton *>(QStringLiteral("summaryDone"))->click();
    // Asking from tomorrow on leaves out the three receipts of today, so a single result proves
    // that the new one was filed a day later.
    const QJsonArray tomorrow = office.clerk
                                    ->get(QStringLiteral("/api/receipts/?start_date=") +
                                          today.addDays(1).toString(Qt::ISODate))
                                    .array();
    QCOMPARE(tomorrow.size(), 1);

    // The bursar confirms the close from the list of every clerk's closes.
    QVERIFY(desk.signIn(QStringLiteral("bursar")));
    auto *list = new DayClosesScreen(*desk.api);
    desk.nav.push(list);
    QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 1, 15000);
    QCOMPARE(
        list->model()
            ->data(list->model()->index(0, DayCloseListModel::DifferenceColumn), Qt::DisplayRole)
            .toString(),
        QStringLiteral("$-5.00 (short)"));
    // Confirming works on the selected row, so a row is chosen before the button is checked.
    list->view()->selectRow(0);
    auto *confirm = list->findChild<QPushButton *>(QStringLiteral("confirmCloseButton"));
    QVERIFY(confirm->isEnabled());
    confirm->click();
    QTRY_COMPARE_WITH_TIMEOUT(list->model()->closes().first().state, QStringLiteral("confirmed"),
                              15000);
    QVERIFY(!confirm->isEnabled());
    // Read from the server with a separate client, so the confirmation is proved stored and not
    // just shown in the list.
    QCOMPARE(office.closes().first().toObject().value("confirmed_by_name").toString(),
             QStringLiteral("Demo Bursar"));
}

// The close must survive two losses, of the server and then of the program, and still reach the
// server once. The queue kept in the office's environment is what carries it from the first run to
// the second.
void TestDayCloseDay::closeCountedOfflineIsSentOnceAfterARestart()
{
    Office office;
    QVERIFY2(office.start(), office.server.output().constData());
    const qint64 student = office.student(QStringLiteral("Ncube"));
    QVERIFY(office.pay(student, QStringLiteral("75.00"), QStringLiteral("cash"))
                .contains(QLatin1String("id")));
    {
        // The block ends this run before the server returns, so the close cannot be sent by the
        // program that counted it.
        Run first(office.env, office.config, office.keys);
        QVERIFY(first.signIn(QStringLiteral("clerk")));
        CloseDayScreen *page = openCloseDay(first);
        QVERIFY(page);
        QCOMPARE(text(page, QStringLiteral("expected:USD")), QStringLiteral("$75.00"));

        // Stopped after the page has read its day: the expected $75.00 is already there to count
        // against, but the close itself can no longer be sent.
        office.server.stop();
        page->findChild<QLineEdit *>(QStringLiteral("counted:USD"))->setText("75.00");
        QCOMPARE(text(page, QStringLiteral("difference:USD")), QStringLiteral("Balanced"));
        page->findChild<QPushButton *>(QStringLiteral("closeDayButton"))->click();
        // Waiting is a state of its own: the page neither reports the day closed nor loses the
        // count, and one entry stands in the queue.
        QTRY_VERIFY_WITH_TIMEOUT(page->isWaiting(), 15000);
        QVERIFY2(text(page, QStringLiteral("closeDayState")).contains(QLatin1String("waits")),
                 qPrintable(text(page, QStringLiteral("closeDayState"))));
        QCOMPARE(first.waitingCloses(), 1);
        // A page opened again in the same run still says it waits.
        first.nav.pop();
        // The new page is given just the client and the queue. With the server down, it can learn
        // of the waiting close from the queue alone.
        auto *again = new CloseDayScreen(*first.api, first.queue.get());
        first.nav.push(again);
        QTRY_VERIFY_WITH_TIMEOUT(!again->isLoading(), 15000);
        QVERIFY(again->isWaiting());
    }

    // The server back, the program started again: the close goes at start-up, once.
    QVERIFY2(office.restart(), office.server.output().constData());
    // No signIn() is called on this run; it has to send the close with what the first run left in
    // the environment and the key store.
    Run second(office.env, office.config, office.keys);
    // Nothing here triggers the sending: the queue has to empty by itself after start-up.
    QTRY_COMPARE_WITH_TIMEOUT(second.waitingCloses(), 0, 30000);
    // The client made before the stop is used again, which works because the port is the same, but
    // it logs in anew.
    QVERIFY(office.bursar->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword())
                .contains(QLatin1String("access")));
    const QJsonArray closes = office.closes();
    // One close, although the program tried once without the server and sent it again after the
    // restart.
    QCOMPARE(closes.size(), 1);
    const QJsonObject usd = closes.first().toObject().value("counts").toArray().first().toObject();
    QCOMPARE(usd.value("counted").toString(), QStringLiteral("75.00"));
    // 75.00 counted less 75.00 expected: the count typed while offline arrived unchanged.
    QCOMPARE(usd.value("difference").toString(), QStringLiteral("0.00"));
    // Another sync sends nothing more.
    QCoro::waitFor(second.background->syncAll());
    // The number on the server is checked again after the sync, since an empty queue alone would
    // not show that a close had been sent twice.
    QCOMPARE(office.closes().size(), 1);
    CloseDayScreen *page = openCloseDay(second);
    QVERIFY(page);
    // The page now takes its state from the server: the day is closed and no longer waiting.
    QVERIFY(page->day()->closed);
    QVERIFY(!page->isWaiting());
}

QTEST_MAIN(TestDayCloseDay)
#include "tst_day_close_day.moc"
