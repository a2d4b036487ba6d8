// The account register against a scripted ledger: the accounts offered, one account's entries
// between two days with the running balance in one model, another account or period read
// afresh, and a failure said, never an empty register.
#include "screen_fixture.h"
#include "support/ledger_answers.h"

#include "areas/reports/account_register_screen.h"
#include "ui/navigator.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A scripted ledger with two readable accounts, 1 and 7. The handler looks only at the path, so
// the same January 2026 register comes back whatever period is asked for; the tests check the
// period on the recorded request instead. The handler holds a pointer to this object, which must
// therefore stay where it was built.
struct Ledger {
    ServiceFixture fx;
    // Read again at each request, so a test can take the server down or bring it back between two
    // loads.
    bool down = false;

    Ledger()
    {
        fx.server.setHandler([this](const ScriptedRequest &r) {
            // Tested before the paths, so that the list of accounts and the registers fail alike.
            if (down)
                return ScriptedResponse::json(503, QJsonObject{{"detail", "Service unavailable"}});
            if (r.path == QLatin1String("/api/ledger/accounts/"))
                return ScriptedResponse::json(200, ledgerAnswer(kLedgerAccounts));
            if (r.path == QLatin1String("/api/ledger/accounts/1/register/"))
                return ScriptedResponse::json(200, ledgerAnswer(kLedgerCashRegister));
            // The same answer with its entries removed. With nothing moving, the opening and
            // closing balances have to be equal, here 20000.00.
            if (r.path == QLatin1String("/api/ledger/accounts/7/register/")) {
                QJsonObject bank = ledgerAnswer(kLedgerCashRegister);
                bank.insert(QStringLiteral("entries"), QJsonArray());
                bank.insert(QStringLiteral("opening_balance"), QStringLiteral("20000.00"));
                bank.insert(QStringLiteral("closing_balance"), QStringLiteral("20000.00"));
                return ScriptedResponse::json(200, bank);
            }
            return ScriptedResponse::json(404, QJsonObject{{"detail", "Not found"}});
        });
    }
};

// A missing label comes back as "<missing name>", so the comparison fails with the name in its
// message instead of reading through a null pointer.
QString text(QWidget *root, const char *name)
{
    auto *l = root->findChild<QLabel *>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

// Collects the text of each column as the table displays it, so the amounts are compared with
// their formatting.
QStringList row(QTableView *table, int r)
{
    QStringList out;
    for (int c = 0; c < table->model()->columnCount(); ++c)
        out << table->model()->index(r, c).data().toString();
    return out;
}

} // namespace

class TestAccountRegisterScreen : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void entriesWithTheRunningBalance();
    void failureIsSaid();
};

void TestAccountRegisterScreen::entriesWithTheRunningBalance()
{
    Ledger ledger;
    auto *page = new AccountRegisterScreen(*ledger.fx.api);
    // No navigator takes this page, so the test owns it. Being declared after the ledger, it is
    // destroyed first, while the services it uses still exist.
    std::unique_ptr<AccountRegisterScreen> owner(page);
    page->resize(1200, 700);
    page->show();
    page->startLoading();
    // Both halves are needed: a load that failed has also stopped loading, but it shows no
    // register.
    QTRY_VERIFY(!page->isLoading() && page->shownRegister());

    auto *box = page->findChild<QComboBox *>(QStringLiteral("accountBox"));
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(2), QStringLiteral("1200-41 · Receivable: Moyo Tendai (ADM-041)"));
    // The first account, this month so far.
    const ScriptedRequest asked = ledger.fx.server.requests().last();
    QCOMPARE(asked.path, QStringLiteral("/api/ledger/accounts/1/register/"));
    // Today is 2024-05-01 in the fixture, the first of the month, so "this month so far" starts
    // and ends on the same day.
    QCOMPARE(asked.query.query(), QStringLiteral("start=2024-05-01&end=2024-05-01"));

    QTableView *table = page->table();
    QCOMPARE(table->model()->rowCount(), 3);
    // The last column is the running balance: the opening $100.00 plus the $50.00 received gives
    // $150.00. The deposit in the next row takes out $150.00 and leaves $0.00.
    QCOMPARE(row(table, 0),
             (QStringList{"Jan 05, 2026", "Receipt", "RCT-000012", "Receipt RCT-000012 Moyo Tendai",
                          "SFF", "$50.00", "", "$150.00"}));
    QCOMPARE(row(table, 1), (QStringList{"Jan 09, 2026", "Deposit", "DEP-2", "Deposit to CBZ Bank",
                                         "", "", "$150.00", "$0.00"}));
    // A deleted cashbook entry's undoing says what it is.
    QCOMPARE(row(table, 2).value(1), QStringLiteral("Expense reversed"));
    // The dates in both balance lines come from the answer, not from the request, which is why
    // they say January 2026 when May 2024 was asked for.
    QCOMPARE(text(page, "registerOpening"),
             QStringLiteral("Opening balance on Jan 01, 2026: $100.00"));
    QCOMPARE(text(page, "registerClosing"),
             QStringLiteral("Closing balance on Jan 31, 2026: $20.00"));

    // Another account and period: read afresh.
    page->setPeriod(QDate(2024, 3, 1), QDate(2024, 3, 31));
    // This wait is over at once if nothing is loading, so it depends on setPeriod() starting the
    // load before it returns.
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(ledger.fx.server.requests().last().query.query(),
             QStringLiteral("start=2024-03-01&end=2024-03-31"));
    // The argument is a position in the account box, not an account id: position 1 is the account
    // with id 7.
    page->chooseAccount(1);
    QTRY_VERIFY(!page->isLoading() && page->shownRegister());
    QCOMPARE(ledger.fx.server.requests().last().path,
             QStringLiteral("/api/ledger/accounts/7/register/"));
    QCOMPARE(table->model()->rowCount(), 0);
    QCOMPARE(text(page, "registerClosing"),
             QStringLiteral("Closing balance on Jan 31, 2026: $20000.00"));
}

// Goes through both stages that can fail, first the list of accounts and then a single register,
// with a successful retry in between.
void TestAccountRegisterScreen::failureIsSaid()
{
    Ledger ledger;
    ledger.down = true;
    auto *page = new AccountRegisterScreen(*ledger.fx.api);
    std::unique_ptr<AccountRegisterScreen> owner(page);
    page->show();
    page->startLoading();
    QTRY_VERIFY(!page->isLoading() && !page->failure().isEmpty());
    // The message joins what could not be loaded with the detail the server gave in its 503.
    QCOMPARE(page->failure(), QStringLiteral("Could not load the accounts: Service unavailable"));
    QCOMPARE(text(page, "registerFailure"), page->failure());
    QVERIFY(!page->shownRegister());

    ledger.down = false;
    // Retry has to start over from the accounts, since the first attempt never got as far as a
    // register.
    page->findChild<QPushButton *>(QStringLiteral("registerRetry"))->click();
    QTRY_VERIFY(!page->isLoading() && page->shownRegister());
    QVERIFY(page->failure().isEmpty());

    // The register itself failing keeps no stale rows.
    ledger.down = true;
    page->chooseAccount(2);
    QTRY_VERIFY(!page->isLoading() && !page->failure().isEmpty());
    QVERIFY(page->failure().startsWith(QStringLiteral("Could not load the register")));
    // The retry had filled the table. Rows left standing here would be read as belonging to the
    // account just chosen.
    QCOMPARE(page->table()->model()->rowCount(), 0);
}

QTEST_MAIN(TestAccountRegisterScreen)
#include "tst_account_register_screen.moc"
