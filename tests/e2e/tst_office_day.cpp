// The office's day, closed, through the program's own window against the real server. At the
// counter the clerk signs in, takes cash and bank payments, one of them typed wrong, and asks
// for its void; in the office the bursar approves it. The clerk counts the drawer $5.00 short,
// closes the day and prints the report, read back from the PDF. The server and the counter's
// program are restarted: the close stands and the next payment falls on the next day. The
// bursar closes last month and an expense dated in it is refused with the server's reason;
// the administrator reopens the books; the audit trail lists every step with its user, and
// its CSV export holds them.

#include "../screens/reason_answers.h"
#include "../server/server_process.h"
#include "pay_at_counter.h"

#include "app/app_context.h"
#include "app/korvane_app.h"
#include "areas/account/login_screen.h"
#include "areas/cashbook/cashbook_screen.h"
#include "areas/cashbook/close_day_screen.h"
#include "areas/cashbook/expense_dialogs.h"
#include "areas/dashboards/admin_dashboard.h"
#include "areas/dashboards/bursar_dashboard.h"
#include "areas/dashboards/clerk_dashboard.h"
#include "areas/receipts/add_receipt_screen.h"
#include "areas/receipts/receipt_detail_screen.h"
#include "areas/receipts/receipts_list_screen.h"
#include "areas/receipts/void_request_list.h"
#include "areas/receipts/void_requests_screen.h"
#include "areas/reports/audit_trail_screen.h"
#include "areas/reports/closed_periods_screen.h"
#include "core/csv_reader.h"
#include "core/receipt_rules.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "store/cashbook_client.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "support/pdf_text.h"
#include "support/test_env.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/school_letterhead.h"
#include "ui/toast.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

const QString kPassword = ServerProcess::defaultDemoPassword();

// A computer of the office: its folders and key store outlive each run of the program on it.
struct Machine {
    TestEnv env;
    AppConfig config;
    MemorySecureStore keys;
};

// The machine's key store, lent to one run of the program.
class LentKeys final : public SecureStore {
public:
    explicit LentKeys(SecureStore &keys) : m_keys(keys) {}
    QCoro::Task<ReadResult> read(QString key) override { return m_keys.read(std::move(key)); }
    QCoro::Task<QString> write(QString key, std::optional<QString> value) override
    {
        return m_keys.write(std::move(key), std::move(value));
    }
    QCoro::Task<QString> removeAll() override { return m_keys.removeAll(); }

private:
    SecureStore &m_keys;
};

// One run of the program on a machine, made as the program makes it (the composition root,
// started up), and its window on the sign-in page.
struct Program {
    AppContext context;
    std::unique_ptr<KorvaneApp> app; // first to go: its pages before the services they use

    explicit Program(Machine &m)
        : context((m.env.use(), m.config), m.env.dataDir(), std::make_unique<LentKeys>(m.keys),
                  nullptr)
    {
        QCoro::waitFor(context.startUp());
        app = std::make_unique<KorvaneApp>(context.appServices());
        app->resize(1280, 900);
        app->show();
        app->start();
    }
    ~Program() { app.reset(); }

    Navigator &nav() { return app->navigator(); }

    // The page on top once it is a P; null when it does not come.
    template <typename P> P *shown()
    {
        P *page = nullptr;
        const bool came = QTest::qWaitFor(
            [&] { return (page = qobject_cast<P *>(nav().current())) != nullptr; }, 20000);
        return came ? page : nullptr;
    }

    // Signs in on the sign-in page as a user would; the dashboard it lands on.
    template <typename Dashboard> Dashboard *signIn(const QString &user)
    {
        auto *login = shown<LoginScreen>();
        if (!login)
            return nullptr;
        login->findChild<QLineEdit *>(QStringLiteral("usernameField"))->setText(user);
        login->findChild<QLineEdit *>(QStringLiteral("passwordField"))->setText(kPassword);
        login->findChild<QPushButton *>(QStringLiteral("signInButton"))->click();
        return shown<Dashboard>();
    }

    QString toast() { return nav().toast()->isVisible() ? nav().toast()->text() : QString(); }
};

template <typename P> bool settled(P *page)
{
    return page && QTest::qWaitFor([page] { return !page->isLoading(); }, 30000);
}

// A tuition payment from the dashboard's "New Receipt", in cash or by bank transfer; the text
// the summary said about its day. Empty when the payment was not taken.
QString takePayment(Program &run, ClerkDashboard *dash, int student, const QString &amount,
                    const QString &method)
{
    dash->openNewReceipt();
    auto *page = run.shown<AddReceiptScreen>();
    if (!page || !QTest::qWaitFor([page] { return !page->students().isEmpty(); }, 15000))
        return {};
    page->openStudentPicker();
    auto *list = page->picker()->list();
    list->setCurrentRow(student);
    emit list->itemActivated(list->currentItem());
    page->findChild<QCheckBox *>(QStringLiteral("fee_TUITION"))->setChecked(true);
    page->findChild<QLineEdit *>(QStringLiteral("amount_TUITION"))->setText(amount);
    auto *methods = page->findChild<QComboBox *>(QStringLiteral("paymentMethod"));
    if (methods->findData(method) < 0)
        return {};
    methods->setCurrentIndex(methods->findData(method));
    if (method != paymentmethods::cash) {
        auto *bank = page->findChild<QComboBox *>(QStringLiteral("bankChoice"));
        if (!QTest::qWaitFor([bank] { return bank->count() > 0; }, 15000))
            return {};
        bank->setCurrentIndex(0);
        page->findChild<QLineEdit *>(QStringLiteral("referenceField"))
            ->setText(QStringLiteral("TRF-") + amount);
    }
    page->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    takeOverpaymentIfAsked(page);
    if (!QTest::qWaitFor([page] { return page->summaryDialog() != nullptr; }, 20000))
        return {};
    auto *filed = page->summaryDialog()->findChild<QLabel *>(QStringLiteral("summaryFiledLater"));
    const QString said = filed ? filed->text() : QStringLiteral("filed today");
    page->summaryDialog()->findChild<QPushButton *>(QStringLiteral("summaryDone"))->click();
    return QTest::qWaitFor([&] { return run.nav().current() == dash; }, 20000) ? said : QString();
}

QString labelOf(QWidget *page, const QString &name)
{
    auto *label = page->findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}

} // namespace

class TestOfficeDay : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void dayClosedMonthClosedAndTraced();
};

void TestOfficeDay::dayClosedMonthClosedAndTraced()
{
    ServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             server.output().constData());
    const quint16 port = server.port();
    const QDate today = QDate::currentDate();
    const QDate monthEnd = QDate(today.year(), today.month(), 1).addDays(-1);

    // What the office set up before the day: the school, two pupils and the bank.
    // The test's own reads sign in as the bursar too; the trail counts them.
    ApiClient rest(server.baseUrl());
    int restSignIns = 0;
    const auto restSignIn = [&] {
        ++restSignIns;
        return rest.login(QStringLiteral("bursar"), kPassword).contains(QLatin1String("access"));
    };
    QVERIFY(restSignIn());
    QCOMPARE(rest.post(QStringLiteral("/api/school-settings/"),
                       QJsonObject{{"name", "Hillside High School"},
                                   {"address", "12 Jacaranda Avenue, Harare"}})
                 .status,
             200);
    for (const char *surname : {"Moyo", "Sibanda"})
        QCOMPARE(rest.post(QStringLiteral("/api/students/"),
                           QJsonObject{{"surname", surname}, {"name", "Tariro"}, {"grade", "2"}})
                     .status,
                 201);
    QCOMPARE(rest.post(QStringLiteral("/api/banks/"), QJsonObject{{"name", "CBZ Bank"}}).status,
             201);

    Machine counter;
    Machine office;
    counter.config.baseUrl = office.config.baseUrl = server.baseUrl();
    const QString reason = QStringLiteral("Typed 85 for 58");

    // ---- The counter, morning: four payments, one of them wrong, and its void asked for.
    auto run = std::make_unique<Program>(counter);
    auto *clerkHome = run->signIn<ClerkDashboard>(QStringLiteral("clerk"));
    QVERIFY(clerkHome);
    for (const auto &[student, amount, method] :
         {std::tuple{0, "120", paymentmethods::cash},
          std::tuple{1, "200", paymentmethods::bankTransfer},
          std::tuple{0, "30", paymentmethods::cash}, std::tuple{1, "85", paymentmethods::cash}})
        QVERIFY2(!takePayment(*run, clerkHome, student, QLatin1String(amount), method).isEmpty(),
                 amount);
    clerkHome->openReceiptsList();
    auto *list = run->shown<ReceiptsListScreen>();
    QVERIFY(settled(list));
    QCOMPARE(list->receipts().size(), 4);
    QJsonObject wrong;
    for (const QJsonObject &r : list->receipts())
        if (Money::fromJson(r.value(QLatin1String("amount"))) == Money::fromCents(8500))
            wrong = r;
    QVERIFY(!wrong.isEmpty());
    list->showReceiptDetail(wrong);
    auto *detail = run->shown<ReceiptDetailScreen>();
    QVERIFY(detail);
    QTRY_VERIFY_WITH_TIMEOUT(shown(detail, "requestVoidButton"), 15000);
    QVERIFY(!shown(detail, "voidReceiptButton")); // a clerk cannot void alone
    bool enabled = false;
    answerReason(detail, reason, QStringLiteral("Request void"), &enabled);
    detail->findChild<QPushButton *>(QStringLiteral("requestVoidButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(labelText(detail, "voidRequestInfo"),
                              QStringLiteral("Void requested by Demo Clerk: ") + reason +
                                  QStringLiteral(" (pending)"),
                              15000);
    run->nav().pop();
    run->nav().pop();

    // ---- The office: the bursar approves the void.
    auto desk = std::make_unique<Program>(office);
    auto *bursarHome = desk->signIn<BursarDashboard>(QStringLiteral("bursar"));
    QVERIFY(bursarHome);
    bursarHome->openPage(QStringLiteral("Void Requests"));
    auto *requests = desk->shown<VoidRequestsScreen>();
    QVERIFY(settled(requests));
    QCOMPARE(requests->model()->rowCount(), 1);
    QCOMPARE(requests->model()->index(0).data(VoidRequestModel::ReasonRole).toString(),
             QStringLiteral("Reason: ") + reason);
    approveVoidRequest(requests, 0);
    QVERIFY(settled(requests));
    QCOMPARE(requests->model()->rowCount(), 0);
    desk->nav().pop();

    // ---- The counter, evening: the drawer counted $5.00 short, the day closed and printed.
    counter.env.use();
    clerkHome->openCloseDay();
    auto *close = run->shown<CloseDayScreen>();
    QVERIFY(close);
    QTRY_VERIFY_WITH_TIMEOUT(!close->isLoading() && close->day().has_value(), 15000);
    // The voided payment is not in the drawer, nor is the bank's.
    QCOMPARE(labelOf(close, QStringLiteral("expected:USD")), QStringLiteral("$150.00"));
    close->findChild<QLineEdit *>(QStringLiteral("counted:USD"))->setText(QStringLiteral("145.00"));
    QCOMPARE(labelOf(close, QStringLiteral("difference:USD")), QStringLiteral("Short by $5.00"));
    close->findChild<QPushButton *>(QStringLiteral("closeDayButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(close->day() && close->day()->closed, 15000);

    // The numbers of the day as the server keeps them, the voided one among them.
    QStringList numbers;
    for (const QJsonValue &v : rest.get(QStringLiteral("/api/receipts/")).array())
        numbers << v.toObject().value(QLatin1String("receipt_number")).toString();
    QCOMPARE(numbers.size(), 4);
    std::sort(numbers.begin(), numbers.end());

    // The school's details came down with the sign-in's sync: the report is printed on them.
    QTRY_VERIFY_WITH_TIMEOUT(lastKnownSchool().isSet(), 15000);
    close->findChild<QPushButton *>(QStringLiteral("printDayClose"))->click();
    QPrintDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = close->findChild<QPrintDialog *>(QStringLiteral("printDialog"))));
    const QString pdf = counter.env.path(QStringLiteral("day-close.pdf"));
    dialog->findChild<QLineEdit *>(QStringLiteral("filename"))->setText(pdf);
    dialog->accept();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pdf).size() > 0, 10000);
    const QString report = pdfText(pdf).simplified();
    for (const QString &expected :
         {QStringLiteral("Hillside High School"), QStringLiteral("Clerk: Demo Clerk"),
          QStringLiteral("Receipts issued 4"), QStringLiteral("First number ") + numbers.first(),
          QStringLiteral("Last number ") + numbers.last(), QStringLiteral("Voided 1"),
          QStringLiteral("Cash US$ 2 150.00"), QStringLiteral("Bank Transfer US$ 1 200.00"),
          QStringLiteral("US$ 150.00 0.00 150.00 145.00 -5.00 (Short)")})
        QVERIFY2(report.contains(expected), qPrintable(expected + QStringLiteral(" in ") + report));

    // ---- The server restarted overnight and the counter's program started again: the close
    // stands, and the next payment falls on the next day.
    run.reset();
    server.stop();
    QVERIFY2(server.start({QStringLiteral("--port"), QString::number(port)}),
             server.output().constData());
    run = std::make_unique<Program>(counter);
    clerkHome = run->signIn<ClerkDashboard>(QStringLiteral("clerk"));
    QVERIFY(clerkHome);
    clerkHome->openCloseDay();
    close = run->shown<CloseDayScreen>();
    QVERIFY(close);
    QTRY_VERIFY_WITH_TIMEOUT(!close->isLoading() && close->day().has_value(), 15000);
    QVERIFY(close->day()->closed);
    QVERIFY(!close->findChild<QPushButton *>(QStringLiteral("closeDayButton"))->isEnabled());
    run->nav().pop();
    QTRY_VERIFY_WITH_TIMEOUT(run->nav().current() == clerkHome, 15000);
    const QString filed =
        takePayment(*run, clerkHome, 0, QStringLiteral("10"), paymentmethods::cash);
    QVERIFY2(filed.contains(QLocale::c().toString(today.addDays(1), "d MMMM yyyy")),
             qPrintable(filed));
    QVERIFY(restSignIn());
    const QJsonArray tomorrow = rest.get(QStringLiteral("/api/receipts/?start_date=") +
                                         today.addDays(1).toString(Qt::ISODate))
                                    .array();
    QCOMPARE(tomorrow.size(), 1);
    run.reset();

    // ---- The office: the bursar closes last month; an expense dated in it is refused, and
    // the page says why. The bursar cannot reopen.
    office.env.use();
    bursarHome->openPage(QStringLiteral("Closed Periods"));
    auto *periods = desk->shown<ClosedPeriodsScreen>();
    QVERIFY(periods);
    QTRY_VERIFY_WITH_TIMEOUT(!periods->answer().isEmpty(), 15000);
    periods->findChild<QDateEdit *>(QStringLiteral("closeDate"))->setDate(monthEnd);
    periods->findChild<QLineEdit *>(QStringLiteral("closeReason"))
        ->setText(QStringLiteral("Last month's statements reported"));
    periods->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(periods->answer().value("closed_up_to").toString(),
                              monthEnd.toString(Qt::ISODate), 15000);
    QVERIFY(!periods->findChild<QPushButton *>(QStringLiteral("reopenButton"))->isEnabled());
    QVERIFY(periods->findChild<QLabel *>(QStringLiteral("reopenNote"))->isVisible());
    desk->nav().pop();

    bursarHome->openPage(QStringLiteral("Cashbook"));
    auto *cashbook = desk->shown<CashbookScreen>();
    QVERIFY(settled(cashbook));
    cashbook->setDate(monthEnd.addDays(-3));
    QVERIFY(settled(cashbook));
    cashbook->showAddExpenseDialog();
    AddExpenseDialog *expense = nullptr;
    QTRY_VERIFY((expense = qobject_cast<AddExpenseDialog *>(QApplication::activeModalWidget())));
    expense->findChild<QComboBox *>(QStringLiteral("categoryField"))->setCurrentIndex(0);
    expense->findChild<QLineEdit *>(QStringLiteral("descriptionField"))
        ->setText(QStringLiteral("Chalk bought last month"));
    expense->findChild<QLineEdit *>(QStringLiteral("amountField"))
        ->setText(QStringLiteral("14.50"));
    expense->saveButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        desk->toast(),
        QStringLiteral("The books are closed up to %1: date it after that day.")
            .arg(monthEnd.toString(Qt::ISODate)),
        15000);
    QVERIFY(desk->context.syncManager().getAllItems().isEmpty()); // nothing kept to be sent again
    QVERIFY(desk->context.localStore().getExpenses().value.isEmpty());
    if (QWidget *d = QApplication::activeModalWidget())
        d->close();
    desk->nav().pop();

    // ---- The administrator, at the office computer started again, reopens the books.
    desk.reset();
    desk = std::make_unique<Program>(office);
    auto *adminHome = desk->signIn<AdminDashboard>(QStringLiteral("admin"));
    QVERIFY(adminHome);
    adminHome->openPage(QStringLiteral("Closed Periods"));
    periods = desk->shown<ClosedPeriodsScreen>();
    QVERIFY(periods);
    QTRY_VERIFY_WITH_TIMEOUT(!periods->answer().isEmpty(), 15000);
    auto *reopen = periods->findChild<QPushButton *>(QStringLiteral("reopenButton"));
    QVERIFY(reopen->isEnabled());
    periods->findChild<QCheckBox *>(QStringLiteral("reopenAll"))->setChecked(true);
    periods->findChild<QLineEdit *>(QStringLiteral("reopenReason"))
        ->setText(QStringLiteral("A late invoice of last month"));
    reopen->click();
    QTRY_VERIFY_WITH_TIMEOUT(periods->answer().value("closed_up_to").isNull(), 15000);
    auto *history = periods->findChild<QTableWidget *>(QStringLiteral("historyTable"));
    QCOMPARE(history->rowCount(), 2);
    QCOMPARE(history->item(0, 1)->text(), QStringLiteral("Reopened"));
    desk->nav().pop();

    // ---- The audit trail: each step of the day with its user, on the page and in the file.
    adminHome->openPage(QStringLiteral("Audit Trail"));
    auto *trail = desk->shown<AuditTrailScreen>();
    QVERIFY(trail);
    QTRY_VERIFY_WITH_TIMEOUT(trail->model().rowCount() > 0, 15000);
    while (trail->model().canFetchMore({})) {
        trail->model().fetchMore({});
        QTRY_VERIFY_WITH_TIMEOUT(!trail->model().isFetching(), 15000);
    }
    QHash<QString, int> steps; // kind/record type/user → how often
    QHash<QString, QString> names;
    for (const QJsonObject &e : trail->model().records()) {
        ++steps[e.value("kind").toString() + '/' + e.value("record_type").toString() + '/' +
                e.value("username").toString()];
        names.insert(e.value("username").toString(), e.value("user_name").toString());
    }
    struct Step {
        QString step; // kind/record type/user
        int times;
        QString exported; // the kind as the file names it
    };
    const QList<Step> day{
        {"sign_in/user/clerk", 2, "Signed in"},
        {"sign_in/user/bursar", 1 + restSignIns, "Signed in"},
        {"sign_in/user/admin", 1, "Signed in"},
        {"create/receipt/clerk", 5, "Created"},
        {"void_request/receipt/clerk", 1, "Void requested"},
        {"approve/receipt/bursar", 1, "Approved"},
        {"close/day_close/clerk", 1, "Day closed"},
        {"close/closed_period/bursar", 1, "Books closed"},
        {"reopen/closed_period/admin", 1, "Books reopened"},
    };
    for (const Step &s : day)
        QVERIFY2(steps.value(s.step) == s.times,
                 qPrintable(s.step + QStringLiteral(": %1").arg(steps.value(s.step))));
    // The refused expense left nothing behind.
    for (auto it = steps.cbegin(); it != steps.cend(); ++it)
        QVERIFY2(!it.key().contains(QLatin1String("expense")) &&
                     !it.key().contains(QLatin1String("cashbook")),
                 qPrintable(it.key()));

    trail->findChild<QToolButton *>(QStringLiteral("exportAction"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!trail->lastExport().isEmpty(), 15000);
    QFile file(trail->lastExport());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const CsvParseResult csv = parseCsv(QString::fromUtf8(file.readAll()));
    QVERIFY(csv.ok);
    QCOMPARE(csv.rows.size(), trail->model().rowCount() + 1);
    QHash<QString, int> exported; // kind/record type/user's name → how often
    for (qsizetype i = 1; i < csv.rows.size(); ++i)
        ++exported[csv.rows[i].value(3) + '/' + csv.rows[i].value(4) + '/' + csv.rows[i].value(1)];
    for (const Step &s : day) {
        const QStringList parts = s.step.split('/');
        const QString row = s.exported + '/' + parts[1] + '/' + names.value(parts[2]);
        QVERIFY2(exported.value(row) == s.times, qPrintable(row));
    }
}

QTEST_MAIN(TestOfficeDay)
#include "tst_office_day.moc"
