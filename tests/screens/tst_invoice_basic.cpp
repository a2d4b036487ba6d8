// The plain invoice list and its form against the real korvane-server.
#include "screen_fixture.h"

#include "areas/invoices/add_invoice_screen.h"
#include "areas/invoices/basic_invoices_screen.h"
#include "server/server_process.h"
#include "ui/navigator.h"
#include "ui/plain_lists.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// Reads the result of each step from the navigator: a form that was refused is still its current
// page, and an accepted one has given way to the list.
class TestInvoiceBasic : public QObject {
    Q_OBJECT
private slots:
    // A failure here makes Qt Test skip the test functions, and the server's own output is printed
    // as the reason.
    void initTestCase() { QVERIFY2(m_server.start(), m_server.output().constData()); }
    void listThenAddSendsTextsAsTyped();
    void unreachableServerKeepsTheRows();
    void refusalIsShownWithItsReason();

private:
    // One server serves the whole run, so what one test stores there is still present for the
    // next. Counts are therefore taken relative to a starting value, and the books are opened
    // again at the end.
    ServerProcess m_server;
};

void TestInvoiceBasic::listThenAddSendsTextsAsTyped()
{
    Navigator::setAnimationsEnabled(false);
    // Declared before the navigator so that it is destroyed after it: the screens are built on a
    // reference to its api.
    ServiceFixture fx({}, m_server.baseUrl());
    QVERIFY(QCoro::waitFor(
                fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()))
                .ok());
    Navigator nav;
    nav.resize(900, 700);
    nav.push(new Page(QStringLiteral("Root")));
    auto *page = new BasicInvoicesScreen(*fx.api);
    nav.push(page);
    nav.show();
    // The list loads asynchronously, so the event loop runs until rows arrive. The count taken
    // next is the baseline for the final check.
    QTRY_VERIFY(!page->invoices().isEmpty());
    const int before = page->invoices().size();
    QCOMPARE(page->model()->totalCount(), before);
    // The model counts every invoice but exposes one page at first: with fewer invoices than
    // pageSize the two numbers agree, with more the row count stops at pageSize.
    QCOMPARE(page->model()->rowCount(), std::min<int>(before, PlainInvoiceModel::pageSize));

    page->findChild<QPushButton *>(QStringLiteral("addInvoiceButton"))->click();
    auto *form = qobject_cast<AddInvoiceScreen *>(nav.current());
    QVERIFY(form);
    const QJsonArray students = orEmpty(QCoro::waitFor(fx.api->getStudents()));
    QVERIFY(!students.isEmpty());
    // Going through a variant gives the id as text whether the JSON holds a number or a string;
    // toString() on a numeric JSON value would give an empty string.
    const QString studentId =
        students.first().toObject().value(QLatin1String("id")).toVariant().toString();
    form->findChild<QLineEdit *>(QStringLiteral("invoiceNumberField"))
        ->setText(QStringLiteral("HAND-1"));
    form->findChild<QLineEdit *>(QStringLiteral("amountField"))->setText(QStringLiteral("12.50"));
    form->findChild<QLineEdit *>(QStringLiteral("studentField"))->setText(studentId);
    form->findChild<QLineEdit *>(QStringLiteral("issuedDateField"))
        ->setText(QStringLiteral("2024-05-01"));
    form->findChild<QLineEdit *>(QStringLiteral("dueDateField"))
        ->setText(QStringLiteral("2024-06-01"));
    // No switch claims it paid: only receipts settle an invoice.
    QVERIFY(!form->findChild<QCheckBox *>(QStringLiteral("paidSwitch")));
    // A fraction of a cent is refused here, with the field named, and nothing is sent.
    auto *amount = form->findChild<QLineEdit *>(QStringLiteral("amountField"));
    // Three decimals, 12.505, against the two that are allowed. The other fields stay valid, so
    // the toast can only be about the amount.
    amount->setText(QStringLiteral("12.505"));
    QCoro::waitFor(form->saveInvoice());
    QCOMPARE(nav.current(), form);
    QCOMPARE(nav.toast()->text(), QStringLiteral("Amount can have at most two decimal places"));
    amount->setText(QStringLiteral("12.50"));
    QCoro::waitFor(form->saveInvoice());
    QCOMPARE(nav.current(), page); // closed on 201
    // The list refreshes after the form has closed, hence the retrying compare. Exactly one more
    // row also shows that the refused 12.505 left nothing on the server.
    QTRY_COMPARE(page->invoices().size(), before + 1);
    if (qEnvironmentVariableIsSet("KORVANE_GRAB"))
        page->grab().save(QStringLiteral("/tmp/inv/basic_invoices.png"));
}

void TestInvoiceBasic::unreachableServerKeepsTheRows()
{
    ServiceFixture fx({}, closedPortUrl());
    Navigator nav;
    nav.push(new Page(QStringLiteral("Root")));
    // Pushed straight onto the root with a callback that does nothing, as there is no list behind
    // it to refresh.
    auto *form = new AddInvoiceScreen(*fx.api, [] {});
    nav.push(form);
    QCoro::waitFor(form->saveInvoice());
    QCOMPARE(nav.current(), form); // the form stays as it was
    // Never pushed or shown: the load is awaited directly, so the check runs after the attempt has
    // ended and not while it is still under way.
    BasicInvoicesScreen list(*fx.api);
    QCoro::waitFor(list.loadInvoices());
    QVERIFY(list.invoices().isEmpty());
}

// An invoice dated in the closed books is refused: the form stays and says why.
void TestInvoiceBasic::refusalIsShownWithItsReason()
{
    Navigator::setAnimationsEnabled(false);
    // A separate client with its own login closes the books as admin, while the form below works
    // as bursar.
    ApiClient admin(m_server.baseUrl());
    admin.login(QStringLiteral("admin"), ServerProcess::defaultDemoPassword());
    // Three days back, so on 10 May the lock would be 7 May. The invoice is then dated on the lock
    // day itself, which shows that this day counts as closed too.
    const QString lock = QDate::currentDate().addDays(-3).toString(Qt::ISODate);
    QCOMPARE(admin
                 .post(QStringLiteral("/api/closed-periods/"),
                       QJsonObject{{"up_to", lock}, {"reason", "Reported"}})
                 .status,
             201);
    ServiceFixture fx({}, m_server.baseUrl());
    QVERIFY(QCoro::waitFor(
                fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()))
                .ok());
    const QJsonArray students = orEmpty(QCoro::waitFor(fx.api->getStudents()));
    QVERIFY(!students.isEmpty());
    Navigator nav;
    nav.push(new Page(QStringLiteral("Root")));
    auto *form = new AddInvoiceScreen(*fx.api, [] {});
    nav.push(form);
    form->findChild<QLineEdit *>(QStringLiteral("amountField"))->setText(QStringLiteral("40"));
    form->findChild<QLineEdit *>(QStringLiteral("studentField"))
        ->setText(students.first().toObject().value(QLatin1String("id")).toVariant().toString());
    form->findChild<QLineEdit *>(QStringLiteral("issuedDateField"))->setText(lock);
    form->findChild<QLineEdit *>(QStringLiteral("dueDateField"))->setText(lock);
    QCoro::waitFor(form->saveInvoice());
    QCOMPARE(nav.current(), form);
    QCOMPARE(nav.toast()->text(),
             QStringLiteral("Invoice not saved: The books are closed up to %1: date it after "
                            "that day.")
                 .arg(lock));
    // Posts a null date because the server outlives this test. With the lock left in place, an
    // invoice such as the one dated 2024-05-01 above would be refused.
    admin.post(QStringLiteral("/api/closed-periods/"),
               QJsonObject{{"up_to", QJsonValue()}, {"reason", "Test over"}});
}

QTEST_MAIN(TestInvoiceBasic)
#include "tst_invoice_basic.moc"
