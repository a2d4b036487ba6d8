// A term's money through the books of the real server, read back through the program: an
// invoice, a part payment taken at the counter, a payment of yesterday voided today, a deposit
// of the day's cash. The statements as at yesterday keep what was true yesterday (the voided
// payment was money paid ahead), today's balance with the deposit in the bank, the cash
// register shows every movement, and the student's statement of account prints for the parents
// with what is still owed.

#include "../screens/screen_fixture.h"
#include "../server/server_process.h"
#include "counter_desk.h"
#include "pay_at_counter.h"
#include "support/pdf_text.h"

#include "areas/reports/account_register_screen.h"
#include "areas/reports/financial_reports_screen.h"
#include "areas/students/students_screen.h"
#include "core/account_statements.h"
#include "core/financial_statements.h"
#include "ui/bottom_sheet.h"
#include "ui/navigator.h"
#include "ui/school_letterhead.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Polls instead of blocking: qWait runs the event loop between checks, so pending replies can
// arrive and clear the loading flag. The flag is read again after the loop, so running out the 30
// seconds gives false and fails the caller's QVERIFY.
template <typename Page> bool settled(Page *page)
{
    QDeadlineTimer deadline(30000);
    while (page->isLoading() && !deadline.hasExpired())
        QTest::qWait(20);
    return !page->isLoading();
}

// The text must be a valid amount, because the parse result is dereferenced without a check. Use
// it with literals only.
Money money(const char *text)
{
    return *Money::parse(QString::fromLatin1(text));
}

} // namespace

// One long scenario rather than several small tests: each stage relies on the records left by the
// stages before it.
class TestLedgerDay : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function, so page changes in the navigators below run
    // with animations off.
    void init() { Navigator::setAnimationsEnabled(false); }
    void termThroughTheBooks();
};

// The order of the bookings fixes every figure checked later. Changing an amount here means
// reworking the balances, the register movements and the printed total further down.
void TestLedgerDay::termThroughTheBooks()
{
    // Declared first and so destroyed last: the clients, the counter desk and the screens below
    // all talk to this server.
    ServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             server.output().constData());
    ApiClient bursar(server.baseUrl());
    bursar.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    // These two values come back at the end, where the printed statement must carry the same name
    // and address.
    QCOMPARE(bursar
                 .post(QStringLiteral("/api/school-settings/"),
                       QJsonObject{{"name", "Hillside High School"},
                                   {"address", "12 Jacaranda Avenue, Harare"}})
                 .status,
             200);
    // A missing or non-numeric id reads as 0, which the check after the bank is created turns into
    // a failure.
    const qint64 student =
        bursar
            .post(QStringLiteral("/api/students/"),
                  QJsonObject{{"surname", "Ledger"}, {"name", "Rudo"}, {"grade", "Form 2"}})
            .object()
            .value("id")
            .toInteger();
    const qint64 bank =
        bursar.post(QStringLiteral("/api/banks/"), QJsonObject{{"name", "CBZ Bank"}})
            .object()
            .value("id")
            .toInteger();
    QVERIFY(student > 0 && bank > 0);
    const QDate today = QDate::currentDate();
    const QDate yesterday = today.addDays(-1);

    // Yesterday a parent paid 20 before any invoice: money paid ahead. It is voided today.
    ApiClient clerk(server.baseUrl());
    clerk.login(QStringLiteral("clerk"), ServerProcess::defaultDemoPassword());
    // Entered now but dated yesterday at ten, which places it inside the period of the first
    // report. The reply is kept because its id is needed to void the receipt.
    const ApiReply early =
        clerk.post(QStringLiteral("/api/receipts/"),
                   QJsonObject{{"student", student},
                               {"amount", "20.00"},
                               {"payment_method", "cash"},
                               {"receipt_type", "TUITION"},
                               {"date_paid", yesterday.toString(Qt::ISODate) + "T10:00:00"}});
    QCOMPARE(early.status, 201);

    // Today: the term's invoice, then 150 at the counter through the program.
    const ApiReply billed =
        bursar.post(QStringLiteral("/api/invoices/generate/"),
                    QJsonObject{{"generation_mode", "INDIVIDUAL"},
                                {"student_id", student},
                                {"due_date", today.addDays(30).toString(Qt::ISODate)},
                                {"line_items", QJsonArray{QJsonObject{{"description", "Tuition"},
                                                                      {"quantity", 1},
                                                                      {"unit_price", "410.00"}}}}});
    QVERIFY2(billed.status == 200 || billed.status == 201, billed.body.constData());
    {
        // The block limits the desk's lifetime: the clerk's program is gone before the bursar
        // voids and deposits.
        CounterDesk desk(server.baseUrl());
        QVERIFY(desk.signIn(QStringLiteral("clerk")));
        auto *counter = new AddReceiptScreen(*desk.fx.api, desk.client, &desk.sync);
        desk.nav.push(counter);
        // The student list fills asynchronously, so the payment must wait until it has entries.
        QTRY_VERIFY_WITH_TIMEOUT(!counter->students().isEmpty(), 15000);
        payTuition(counter, 0, QStringLiteral("150"));
        // Waiting for the summary keeps the desk alive until the program has finished taking the
        // payment.
        QTRY_VERIFY_WITH_TIMEOUT(counter->summaryDialog(), 15000);
    }
    QCOMPARE(
        bursar
            .patch(QStringLiteral("/api/receipts/%1/").arg(early.object().value("id").toInteger()),
                   QJsonObject{{"status", "void"}, {"reason", "Taken in error"}})
            .status,
        200);
    // The deposit equals the counter payment. With the void the drawer ends empty: 20 + 150 - 20 -
    // 150 = 0.
    QCOMPARE(bursar
                 .post(QStringLiteral("/api/bank-deposits/"),
                       QJsonObject{{"bank", bank},
                                   {"amount", "150.00"},
                                   {"deposit_date", today.toString(Qt::ISODate)}})
                 .status,
             201);

    // The bursar reads the books through the program.
    ServiceFixture fx({}, server.baseUrl());
    // Sets the fixture's clock to the real time, matching the bookings, which are dated from the
    // current date.
    fx.now = QDateTime::currentDateTime();
    QVERIFY(QCoro::waitFor(
                fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()))
                .ok());
    QCoro::waitFor(refreshSchool(*fx.api));
    Navigator nav;
    nav.resize(1280, 900);
    nav.push(new Page(QStringLiteral("root")));
    nav.show();
    auto *reports = new FinancialReportsScreen(*fx.api);
    nav.push(reports);
    QVERIFY(settled(reports));
    // Report and period are both set before waiting, so the figures read afterwards belong to the
    // final choice.
    reports->selectReport(ReportKind::FinancialPosition);
    reports->setPeriod(QDate(today.year(), 1, 1), yesterday);
    QVERIFY(settled(reports));
    QVERIFY2(reports->failure().isEmpty(), qPrintable(reports->failure()));
    {
        // Yesterday: 20 in the drawer, held for the student; nothing billed yet, nothing void.
        const FinancialPosition &then = reports->reportData()->position;
        // Both sides carry the same 20, cash held against money owed to the student, so the
        // difference is zero. The void was booked today and must not reach back into this period.
        QCOMPARE(then.cash, money("20.00"));
        QCOMPARE(then.advances, money("20.00"));
        QCOMPARE(then.receivables, Money());
        QCOMPARE(then.difference(), Money());
    }
    reports->setPeriod(QDate(today.year(), 1, 1), today);
    QVERIFY(settled(reports));
    {
        // Today: the day's cash went to the bank; 260 is still owed; nothing is held ahead.
        const FinancialPosition &now = reports->reportData()->position;
        QCOMPARE(now.cash, Money());
        QCOMPARE(now.bankTotal, money("150.00"));
        // The invoice of 410 less the 150 from the counter leaves 260; the voided 20 no longer
        // counts.
        QCOMPARE(now.receivables, money("260.00"));
        QCOMPARE(now.advances, Money());
        QCOMPARE(now.difference(), Money());
    }
    reports->selectReport(ReportKind::TrialBalance);
    QVERIFY(settled(reports));
    QCOMPARE(reports->reportData()->trial.totalDebits, reports->reportData()->trial.totalCredits);
    QCOMPARE(reports->reportData()->trial.difference, Money());

    // The cash register: yesterday's payment, today's, the void and the deposit.
    auto *registerPage = new AccountRegisterScreen(*fx.api);
    nav.push(registerPage);
    QVERIFY(settled(registerPage));
    // Stays -1 when no cash account is listed, which the check after the loop catches before the
    // index is used.
    int cash = -1;
    for (int i = 0; i < registerPage->accounts().size(); ++i)
        if (registerPage->accounts()[i].kind == QLatin1String("cash"))
            cash = i;
    QVERIFY(cash >= 0);
    registerPage->setPeriod(yesterday, today);
    registerPage->chooseAccount(cash);
    QVERIFY(settled(registerPage));
    QVERIFY2(registerPage->failure().isEmpty(), qPrintable(registerPage->failure()));
    const AccountRegister &drawer = *registerPage->shownRegister();
    QStringList movements;
    // Debit less credit gives one signed figure: money into the drawer is positive, money out
    // negative.
    for (const RegisterEntry &e : drawer.entries)
        movements.append(e.recordType + QLatin1Char(' ') + (e.debit - e.credit).toPlainText());
    // Sorting as text makes the comparison independent of the register's own order. That is why
    // 150.00 stands before 20.00 in the expected list.
    movements.sort();
    QCOMPARE(movements, (QStringList{"deposit -150.00", "receipt 150.00", "receipt 20.00",
                                     "receipt_void -20.00"}));
    QCOMPARE(drawer.closing, Money());
    nav.pop();

    // The statement of account the parents take home, printed and read back.
    auto *students = new StudentsScreen(*fx.api);
    nav.push(students);
    QTRY_VERIFY_WITH_TIMEOUT(!students->isLoading(), 15000);
    students->showReport(QJsonObject{{QStringLiteral("name"), QStringLiteral("Ledger Rudo")}},
                         QString::number(student));
    QTRY_VERIFY(students->reportSheet());
    students->reportSheet()
        ->findChild<QPushButton *>(QStringLiteral("statementOfAccountButton"))
        ->click();
    QDialog *range = nullptr;
    // The assignment sits inside the macro so that the lookup is repeated on each try until the
    // dialog exists.
    QTRY_VERIFY((range = students->findChild<QDialog *>(QStringLiteral("rangePicker"))));
    // Accepts the range the picker offers, without changing it.
    range->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QPrintDialog *print = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (print = students->findChild<QPrintDialog *>(QStringLiteral("printDialog"))), 15000);
    // Removes its contents when it goes out of scope, so it must outlive the reading of the PDF.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("statement.pdf"));
    auto *printers = print->findChild<QComboBox *>(QStringLiteral("printers"));
    printers->setCurrentIndex(printers->findText(QStringLiteral("Print to File (PDF)")));
    print->findChild<QLineEdit *>(QStringLiteral("filename"))->setText(path);
    print->accept();
    // A file can exist before anything is written to it, so its size is checked too.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path) && QFile(path).size() > 0, 15000);
    // Collapses line breaks and runs of spaces, so that a phrase split by the page layout still
    // matches.
    const QString text = pdfText(path).simplified();
    for (const char *expected : {"Hillside High School", "12 Jacaranda Avenue, Harare",
                                 "STATEMENT OF ACCOUNT", "Payment void", "$260.00 owed"})
        QVERIFY2(text.contains(QLatin1String(expected)), qPrintable(expected + (" in " + text)));
    // Asks the server directly, so the 260 on paper is confirmed by the student's own record as
    // well.
    const QJsonObject owed = bursar.get(QStringLiteral("/api/students/%1/").arg(student)).object();
    QCOMPARE(Money::fromJson(owed.value(QStringLiteral("outstanding_balance"))), money("260.00"));
}

// Supplies main with the application object that the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestLedgerDay)
#include "tst_ledger_day.moc"
