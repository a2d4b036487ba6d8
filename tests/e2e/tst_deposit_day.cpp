// The bursar banks the day's takings against the real server: a deposit is recorded, the
// day's receipts are matched to it by hand and by suggestion until it reads MATCHED; a server
// gone mid-way shows as a failure, never as a changed or empty record; and two machines
// matching the same receipt to two deposits at once leave it on one, also when each talks to
// a server process of its own on one database and ticks the receipts in another order.

#include "bursar_office.h"

#include "areas/banking/add_deposit_dialog.h"
#include "areas/banking/available_receipt_model.h"
#include "areas/banking/bank_deposits_screen.h"
#include "areas/banking/banks_management_screen.h"
#include "areas/banking/deposit_detail_screen.h"
#include "areas/banking/deposit_list_model.h"
#include "core/deposits.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// The fixture's clock reads this day: the pages' "today".
const QDate kDay(2024, 5, 1);

// The school of the day: one student, one bank, the day's receipts.
struct Day {
    ServerProcess server;
    std::unique_ptr<ApiClient> rest;
    // Both ids are 0 until start() has filled them in, and 0 also stands for a failed creation.
    qint64 student = 0;
    qint64 bank = 0;

    bool start()
    {
        if (!server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}))
            return false;
        rest = std::make_unique<ApiClient>(server.baseUrl());
        rest->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
        student = rest->post(QStringLiteral("/api/students/"),
                             QJsonObject{{"surname", "Moyo"}, {"name", "Tariro"}, {"grade", "4"}})
                      .object()
                      .value("id")
                      .toInteger();
        bank = rest->post(QStringLiteral("/api/banks/"), QJsonObject{{"name", "CBZ Bank"}})
                   .object()
                   .value("id")
                   .toInteger();
        return student > 0 && bank > 0;
    }
    qint64 receipt(double amount, const QDate &paid = kDay)
    {
        return paidBy("cash", 0, Money::fromCents(qRound64(amount * 100)), paid);
    }
    // A receipt paid by `method`, into `toBank` when it is not 0.
    qint64 paidBy(const char *method, qint64 toBank, Money amount, const QDate &paid)
    {
        QJsonObject body{{"student", student},
                         {"amount", amount.toPlainText()},
                         {"payment_method", method},
                         {"receipt_type", "TUITION"},
                         {"date_paid", paid.toString(Qt::ISODate)}};
        if (toBank) {
            body.insert("bank", QString::number(toBank));
            body.insert("bank_reference", QStringLiteral("TRX-%1").arg(amount.cents()));
        }
        const ApiReply r = rest->post(QStringLiteral("/api/receipts/"), body);
        return r.status == 201 ? r.object().value("id").toInteger() : 0;
    }
    QJsonObject deposit(const QString &amount)
    {
        return rest
            ->post(QStringLiteral("/api/bank-deposits/"),
                   QJsonObject{{"bank", bank},
                               {"amount", amount},
                               {"deposit_date", kDay.toString(Qt::ISODate)}})
            .object();
    }
    // The deposit each receipt is on, by receipt id (absent: on none).
    QHash<qint64, qint64> depositsOf(const QList<qint64> &deposits)
    {
        QHash<qint64, qint64> out;
        for (const qint64 d : deposits)
            for (const QJsonValue &v :
                 rest->get(QStringLiteral("/api/bank-deposits/%1/receipts/").arg(d)).array()) {
                const qint64 r = v.toObject().value("id").toInteger();
                out.insert(r, out.contains(r) ? -1 : d); // -1: on two deposits
            }
        return out;
    }
};

// The available receipt's row, brought into the list if it lies further down; -1 when absent.
QModelIndex rowFor(DepositDetailScreen *page, qint64 receiptId)
{
    AvailableReceiptModel *model = page->availableModel();
    // Further down a list the server keeps: the page is scrolled to its end until it is read.
    QScrollBar *bar = page->findChild<QScrollArea *>()->verticalScrollBar();
    while (model->rowOf(receiptId) < 0 && !model->isComplete()) {
        bar->setValue(bar->maximum());
        while (model->canFetchMore({}))
            model->fetchMore({});
        if (!model->isFetching() ||
            !QTest::qWaitFor([model] { return !model->isFetching(); }, 15000))
            return {};
    }
    const int row = model->rowOf(receiptId);
    if (row < 0)
        return {};
    while (row >= model->rowCount() && model->canFetchMore({}))
        model->fetchMore({});
    return model->index(row);
}

// Ticks the receipt, or lets it go, as a click on its card does.
bool tick(DepositDetailScreen *page, qint64 receiptId)
{
    const QModelIndex row = rowFor(page, receiptId);
    const bool on = row.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return row.isValid() && page->availableModel()->setData(row, on ? Qt::Unchecked : Qt::Checked,
                                                            Qt::CheckStateRole);
}

bool isTicked(DepositDetailScreen *page, qint64 receiptId)
{
    return rowFor(page, receiptId).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

QList<qint64> idsOf(const QList<QJsonObject> &receipts)
{
    QList<qint64> out;
    for (const QJsonObject &r : receipts)
        out << receiptIdOf(r);
    // Sorted so that comparisons don't depend on the order the page shows. The expected lists are
    // written in order of creation, which relies on the server giving out rising ids.
    std::sort(out.begin(), out.end());
    return out;
}

QString textOf(QWidget *page, const char *name)
{
    auto *l = page->findChild<QLabel *>(QLatin1String(name));
    // A missing label yields a text naming it, so the comparison fails with a readable message
    // instead of crashing on a null pointer.
    return l ? l->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

} // namespace

class TestDepositDay : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }

    void depositMatchedByHandAndBySuggestion()
    {
        Day day;
        QVERIFY2(day.start(), day.server.output().constData());
        const qint64 r1 = day.receipt(120), r2 = day.receipt(80), r3 = day.receipt(45.5),
                     r4 = day.receipt(30), r5 = day.receipt(24.5);
        QVERIFY(r1 && r2 && r3 && r4 && r5);
        day.receipt(60, kDay.addDays(1)); // taken after the slip: not offered for it

        Office office(day.server.baseUrl());
        QVERIFY(office.login());
        BankDepositsScreen *list = office.openDeposits();
        QVERIFY(!list->loadFailed());
        QVERIFY(list->findChild<QWidget *>(QStringLiteral("emptyState"))->isVisible());

        // The deposit, through the dialog.
        list->findChild<QPushButton *>(QStringLiteral("addFirstDepositButton"))->click();
        AddDepositDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = list->findChild<AddDepositDialog *>()));
        waitUntil([dialog] { return !dialog->isLoadingBanks(); });
        auto *bankField = dialog->findChild<QComboBox *>(QStringLiteral("bankField"));
        QCOMPARE(bankField->currentText(), QStringLiteral("CBZ Bank"));
        QCOMPARE(dialog->findChild<QDateEdit *>(QStringLiteral("dateField"))->date(), kDay);
        dialog->findChild<QLineEdit *>(QStringLiteral("amountField"))
            ->setText(QStringLiteral("300"));
        dialog->findChild<QLineEdit *>(QStringLiteral("referenceField"))
            ->setText(QStringLiteral(" SLIP-1 "));
        dialog->findChild<QPushButton *>(QStringLiteral("dialogButton:Save"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(list->filteredDeposits().size() == 1 && !list->isLoading(), 15000);
        QTRY_COMPARE(office.toast(), QStringLiteral("✓ Deposit created successfully"));
        const QJsonObject deposit = list->filteredDeposits().first();
        QCOMPARE(depositReference(deposit), QStringLiteral("SLIP-1"));
        QCOMPARE(depositAmount(deposit), Money::fromCents(30000));
        QCOMPARE(depositState(deposit), DepositState::Unmatched);
        QCOMPARE(textOf(list, "statUnmatched"), QStringLiteral("1"));
        QCOMPARE(textOf(list, "statVariance"), QStringLiteral("$300.00"));

        // Two receipts by hand.
        list->viewDepositDetail(deposit);
        auto *detail = qobject_cast<DepositDetailScreen *>(office.nav.current());
        QVERIFY(detail);
        waitUntil([detail] { return !detail->isLoading(); });
        QCOMPARE(idsOf(detail->availableReceipts()), (QList<qint64>{r1, r2, r3, r4, r5}));
        auto *match = detail->findChild<QPushButton *>(QStringLiteral("matchButton"));
        QVERIFY(!match->isVisible());
        QVERIFY(tick(detail, r1));
        QVERIFY(tick(detail, r2));
        QVERIFY(match->isVisible());
        QCOMPARE(match->text(), QStringLiteral("🔗 Match 2"));
        match->click();
        QTRY_COMPARE_WITH_TIMEOUT(detail->matchedReceipts().size(), 2, 15000);
        waitUntil([detail] { return !detail->isLoading(); });
        QCOMPARE(detail->lacking(), Money::fromCents(10000));
        QCOMPARE(textOf(detail, "varianceFigure"), QStringLiteral("$100.00"));

        // The rest by suggestion: the three that make exactly $100.00.
        detail->findChild<QPushButton *>(QStringLiteral("suggestButton"))->click();
        QCOMPARE(detail->selection(), (QList<qint64>{r3, r4, r5}));
        QVERIFY(isTicked(detail, r3) && isTicked(detail, r5));
        QCOMPARE(match->text(), QStringLiteral("🔗 Match 3"));
        match->click();
        QTRY_COMPARE_WITH_TIMEOUT(detail->matchedReceipts().size(), 5, 15000);
        waitUntil([detail] { return !detail->isLoading(); });
        QCOMPARE(textOf(detail, "varianceFigure"), QStringLiteral("$0.00"));
        QVERIFY(detail->availableReceipts().isEmpty());
        // Nothing left to find.
        QCOMPARE(QCoro::waitFor(detail->suggest()).outcome,
                 MatchSuggestion::Outcome::NothingLacking);

        // Back on the list the deposit reads MATCHED from the server's own figures.
        detail->finish(true);
        QTRY_VERIFY(office.nav.current() == list);
        waitUntil([list] { return !list->isLoading(); });
        QCOMPARE(depositState(list->filteredDeposits().first()), DepositState::Matched);
        QCOMPARE(textOf(list, "statMatched"), QStringLiteral("1"));
        QCOMPARE(textOf(list, "statVariance"), QStringLiteral("$0.00"));
        QCOMPARE(DepositState(list->model()->index(0).data(DepositListModel::StateRole).toInt()),
                 DepositState::Matched);
        const QHash<qint64, qint64> on = day.depositsOf({deposit.value("id").toInteger()});
        QCOMPARE(on.size(), 5);
    }

    // A day shaped like a real one: six weeks of receipts of every method and two banks, about
    // 220 on offer; the CBZ deposit of the day's nine CBZ transfers is suggested exactly, kept
    // over a restart of the server and of the program, and what a later slip lacks is never
    // made up from cash.
    void aDaysTransfersFoundAmongSixWeeksOfReceipts()
    {
        Day day;
        QVERIFY2(day.start(), day.server.output().constData());
        const qint64 zb =
            day.rest->post(QStringLiteral("/api/banks/"), QJsonObject{{"name", "ZB Bank"}})
                .object()
                .value("id")
                .toInteger();
        QRandomGenerator rng(109022);
        const auto amount = [&rng] { return Money::fromCents(2000 + rng.bounded(38000)); };
        QList<qint64> nine;
        Money slip;
        for (int i = 0; i < 9; ++i) {
            const Money m = amount();
            nine << day.paidBy("bank_transfer", day.bank, m, kDay);
            slip += m;
        }
        qint64 cash410 = 0;
        for (int i = 0; i < 230; ++i) {
            const QDate paid = kDay.addDays(-int(rng.bounded(44)));
            const int roll = int(rng.bounded(100));
            if (i == 0)
                cash410 = day.paidBy("cash", 0, Money::fromCents(41000), paid);
            else if (roll < 50)
                day.paidBy("cash", 0, amount(), paid);
            else if (roll < 60)
                day.paidBy("cheque", 0, amount(), paid);
            else if (roll < 75)
                day.paidBy("bank_transfer", day.bank, amount(), paid);
            else
                day.paidBy("bank_transfer", zb, amount(), paid);
        }
        QVERIFY(!nine.contains(0) && cash410);
        const QJsonObject deposit = day.deposit(slip.toPlainText());
        QVERIFY(!deposit.isEmpty());

        {
            Office office(day.server.baseUrl());
            QVERIFY(office.login());
            DepositDetailScreen *detail = office.openDetail(deposit);
            QVERIFY(!detail->loadFailed());
            // A page of them is read; the suggestion is sought on the server over them all.
            QCOMPARE(detail->availableReceipts().size(), AvailableReceiptModel::pageSize);
            QVERIFY(!detail->availableComplete());
            detail->findChild<QPushButton *>(QStringLiteral("suggestButton"))->click();
            QTRY_COMPARE_WITH_TIMEOUT(detail->selection().size(), nine.size(), 15000);
            QList<qint64> ticked = detail->selection();
            std::sort(ticked.begin(), ticked.end());
            QCOMPARE(ticked, nine);
            QCOMPARE(textOf(detail, "suggestionNote"),
                     QStringLiteral("Suggested 9 bank receipts adding up to ") + slip.display());
            if (!qEnvironmentVariableIsEmpty("KORVANE_GRAB"))
                detail->grab().save(qEnvironmentVariable("KORVANE_GRAB"));
            detail->findChild<QPushButton *>(QStringLiteral("matchButton"))->click();
            QTRY_COMPARE_WITH_TIMEOUT(detail->matchedReceipts().size(), 9, 15000);
            waitUntil([detail] { return !detail->isLoading(); });
            QCOMPARE(textOf(detail, "varianceFigure"), QStringLiteral("$0.00"));
        }

        // The server and the program both start again: the slip is still matched, in full.
        day.server.stop();
        QVERIFY2(
            day.server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
            day.server.output().constData());
        Office office(day.server.baseUrl());
        QVERIFY(office.login());
        BankDepositsScreen *list = office.openDeposits();
        QCOMPARE(list->filteredDeposits().size(), 1);
        QCOMPARE(depositState(list->filteredDeposits().first()), DepositState::Matched);

        // A second CBZ slip: one transfer ticked by hand, $410.00 still lacking. A cash
        // receipt of exactly $410.00 is on offer; it is not this slip's kind of money.
        day.rest = std::make_unique<ApiClient>(day.server.baseUrl());
        day.rest->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
        qint64 transfer = 0;
        Money transferAmount;
        for (const QJsonValue &v :
             day.rest->get(QStringLiteral("/api/receipts/unmatched/?bank=%1").arg(day.bank))
                 .array())
            if (receiptKind(v.toObject()) == ReceiptKind::Bank && !transfer) {
                transfer = receiptIdOf(v.toObject());
                transferAmount = receiptAmountOf(v.toObject());
            }
        QVERIFY(transfer);
        DepositDetailScreen *second = office.openDetail(
            day.deposit((transferAmount + Money::fromCents(41000)).toPlainText()));
        QVERIFY(tick(second, transfer));
        second->findChild<QPushButton *>(QStringLiteral("matchButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(second->matchedReceipts().size(), 1, 15000);
        waitUntil([second] { return !second->isLoading(); });
        QCOMPARE(second->lacking(), Money::fromCents(41000));
        const MatchSuggestion s = QCoro::waitFor(second->suggest());
        QVERIFY(!s.receiptIds.contains(cash410));
        // The receipts the server named are in the list, ticked, whether read yet or not.
        AvailableReceiptModel *model = second->availableModel();
        for (const qint64 id : s.receiptIds) {
            QVERIFY(model->rowOf(id) >= 0);
            const QModelIndex row = model->index(model->rowOf(id));
            QCOMPARE(receiptKind(model->recordAt(row.row())), ReceiptKind::Bank);
            QCOMPARE(row.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        }
    }

    // The banks cannot be read: the page says so and offers no defaults, so a school's banks
    // are never entered a second time; once read they stand alone, and the server refuses a
    // second bank of one name.
    void banksNeverDoubledByAFailedRead()
    {
        Day day;
        QVERIFY2(day.start(), day.server.output().constData());
        const quint16 port = day.server.port();
        Office office(day.server.baseUrl());
        QVERIFY(office.login());
        day.server.stop();
        auto *page = new BanksManagementScreen(*office.fx.api);
        office.nav.push(page);
        waitUntil([page] { return !page->isLoading(); });
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("loadFailed"))->isVisible());
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("loadDefaultsButton"))->isVisible());
        QCoro::waitFor(page->loadDefaultBanks());

        QVERIFY2(day.server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only"),
                                   QStringLiteral("--port"), QString::number(port)}),
                 day.server.output().constData());
        page->findChild<QPushButton *>(QStringLiteral("retryButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->banks().size() == 1, 15000);
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("loadDefaultsAction"))->isVisible());
        QCoro::waitFor(page->loadDefaultBanks());
        ApiClient rest(day.server.baseUrl());
        rest.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
        QCOMPARE(rest.get(QStringLiteral("/api/banks/")).array().size(), 1);
        QCOMPARE(rest.post(QStringLiteral("/api/banks/"), QJsonObject{{"name", "CBZ Bank"}}).status,
                 409);
    }

    void serverGoneShowsAFailureNotAWrongState()
    {
        Day day;
        QVERIFY2(day.start(), day.server.output().constData());
        const qint64 r1 = day.receipt(50);
        QVERIFY(r1);
        const QJsonObject deposit = day.deposit("50.00");
        Office office(day.server.baseUrl());
        QVERIFY(office.login());
        BankDepositsScreen *list = office.openDeposits();
        list->viewDepositDetail(deposit);
        auto *detail = qobject_cast<DepositDetailScreen *>(office.nav.current());
        QVERIFY(detail);
        waitUntil([detail] { return !detail->isLoading(); });
        QCOMPARE(idsOf(detail->availableReceipts()), QList<qint64>{r1});

        day.server.stop();
        QVERIFY(tick(detail, r1));
        detail->findChild<QPushButton *>(QStringLiteral("matchButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(office.toast(),
                                  QStringLiteral("The server cannot be reached; nothing was "
                                                 "matched. Press Match again when it is back."),
                                  15000);
        // Nothing claims the match happened: the receipt is still offered and still ticked.
        QVERIFY(detail->matchedReceipts().isEmpty());
        QCOMPARE(detail->selection(), QList<qint64>{r1});

        // The list cannot be read: it says so, with no figures rather than zeros.
        detail->finish(false);
        QTRY_VERIFY(office.nav.current() == list);
        QTRY_VERIFY_WITH_TIMEOUT(list->loadFailed() && !list->isLoading(), 15000);
        QVERIFY(list->findChild<QWidget *>(QStringLiteral("loadFailed"))->isVisible());
        QCOMPARE(textOf(list, "statTotalDeposits"), QStringLiteral("—"));
        QCOMPARE(textOf(list, "statTotalAmount"), QStringLiteral("—"));

        // Nor can a deposit be recorded: the dialog keeps what was typed.
        list->findChild<QPushButton *>(QStringLiteral("newDepositButton"))->click();
        AddDepositDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = list->findChild<AddDepositDialog *>()));
        waitUntil([dialog] { return !dialog->isLoadingBanks(); });
        // The banks could not be read either: there is nothing to choose.
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("bankField"))->currentText(),
                 QStringLiteral("No banks available"));
        dialog->findChild<QLineEdit *>(QStringLiteral("amountField"))
            ->setText(QStringLiteral("75"));
        dialog->findChild<QPushButton *>(QStringLiteral("dialogButton:Save"))->click();
        QTRY_COMPARE(office.toast(), QStringLiteral("Please select a bank"));
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("amountField"))->text(),
                 QStringLiteral("75"));
        dialog->reject();
    }

    void twoDepositsRaceForTheSameReceipt()
    {
        Day day;
        QVERIFY2(day.start(), day.server.output().constData());
        const qint64 shared = day.receipt(40);
        QVERIFY(shared);
        const QJsonObject first = day.deposit("40.00");
        const QJsonObject second = day.deposit("40.00");
        Office a(day.server.baseUrl()), b(day.server.baseUrl());
        QVERIFY(a.login() && b.login());
        DepositDetailScreen *pa = a.openDetail(first);
        DepositDetailScreen *pb = b.openDetail(second);
        QVERIFY(tick(pa, shared));
        QVERIFY(tick(pb, shared));
        // Both sent before either answer is read.
        pa->findChild<QPushButton *>(QStringLiteral("matchButton"))->click();
        pb->findChild<QPushButton *>(QStringLiteral("matchButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!pa->isMatching() && !pb->isMatching(), 15000);
        waitUntil([&] { return !pa->isLoading() && !pb->isLoading(); });

        const bool aWon = pa->matchedReceipts().size() == 1;
        DepositDetailScreen *winner = aWon ? pa : pb;
        DepositDetailScreen *loser = aWon ? pb : pa;
        Office &loserOffice = aWon ? b : a;
        QCOMPARE(winner->matchedReceipts().size(), 1);
        QVERIFY(loser->matchedReceipts().isEmpty());
        QVERIFY2(loserOffice.toast().startsWith(QStringLiteral("Failed to match receipts: ")) &&
                     loserOffice.toast().contains(QStringLiteral("matched to another deposit")),
                 qPrintable(loserOffice.toast()));
        // The loser's page was read again: the receipt is gone from it, and so is its tick.
        QVERIFY(loser->availableReceipts().isEmpty());
        QVERIFY(loser->selection().isEmpty());
        const QHash<qint64, qint64> on =
            day.depositsOf({first.value("id").toInteger(), second.value("id").toInteger()});
        QCOMPARE(on.size(), 1);
        QVERIFY(on.value(shared) > 0);
    }

    void twoServersTwoOrdersOneWinner()
    {
        Day day;
        QVERIFY2(day.start(), day.server.output().constData());
        ServerProcess second;
        if (day.server.database())
            second.shareDatabase(day.server.database());
        second.shareDataDir(day.server); // on SQLite: the same file
        QVERIFY2(second.start({}), second.output().constData());
        QList<qint64> receipts;
        for (int i = 0; i < 12; ++i)
            receipts << day.receipt(10);
        QVERIFY(!receipts.contains(0));
        const QJsonObject first = day.deposit("120.00");
        const QJsonObject other = day.deposit("120.00");
        const QList<qint64> deposits{first.value("id").toInteger(), other.value("id").toInteger()};
        {
            Office a(day.server.baseUrl()), b(second.baseUrl());
            QVERIFY(a.login() && b.login());
            DepositDetailScreen *pa = a.openDetail(first);
            DepositDetailScreen *pb = b.openDetail(other);
            // One ticks them top to bottom, the other bottom to top: sent in those orders.
            for (int i = 0; i < receipts.size(); ++i) {
                QVERIFY(tick(pa, receipts[i]));
                QVERIFY(tick(pb, receipts[receipts.size() - 1 - i]));
            }
            pa->findChild<QPushButton *>(QStringLiteral("matchButton"))->click();
            pb->findChild<QPushButton *>(QStringLiteral("matchButton"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(!pa->isMatching() && !pb->isMatching(), 30000);
            waitUntil([&] { return !pa->isLoading() && !pb->isLoading(); });
            const bool aWon = pa->matchedReceipts().size() == receipts.size();
            Office &loser = aWon ? b : a;
            QCOMPARE((aWon ? pa : pb)->matchedReceipts().size(), receipts.size());
            QVERIFY((aWon ? pb : pa)->matchedReceipts().isEmpty());
            // Told what happened, not that the server failed.
            QVERIFY2(loser.toast().startsWith(QStringLiteral("Failed to match receipts: ")) &&
                         loser.toast().contains(QStringLiteral("matched to another deposit")),
                     qPrintable(loser.toast()));
        }
        // Servers and program started anew: every receipt is on one deposit, the same one.
        day.server.stop();
        second.stop();
        QVERIFY2(day.server.start({}), day.server.output().constData());
        QVERIFY2(second.start({}), second.output().constData());
        day.rest = std::make_unique<ApiClient>(day.server.baseUrl());
        day.rest->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
        const QHash<qint64, qint64> on = day.depositsOf(deposits);
        QCOMPARE(on.size(), receipts.size());
        const qint64 winner = on.value(receipts.first());
        QVERIFY(deposits.contains(winner));
        for (const qint64 r : receipts)
            QCOMPARE(on.value(r), winner);
        Office again(second.baseUrl());
        QVERIFY(again.login());
        DepositDetailScreen *page = again.openDetail(winner == deposits[0] ? first : other);
        QCOMPARE(page->matchedReceipts().size(), receipts.size());
    }
};

QTEST_MAIN(TestDepositDay)
#include "tst_deposit_day.moc"
