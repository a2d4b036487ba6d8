// A day of two currencies against the real server: dollars and ZiG taken on one day, the
// cashbook keeping each apart, the ZiG banked on a ZiG account through the deposit pages at a
// later day's rate, the server and the program started again, the statements at a later rate
// showing the exchange difference, and the exported journal valued by hledger to the cent.

#include "bursar_office.h"

#include "areas/banking/add_deposit_dialog.h"
#include "areas/banking/available_receipt_model.h"
#include "areas/banking/bank_deposits_screen.h"
#include "areas/banking/banks_management_screen.h"
#include "areas/banking/deposit_detail_screen.h"
#include "areas/cashbook/cashbook_screen.h"
#include "core/deposits.h"
#include "store/cashbook_client.h"
#include "ui/navigator.h"

#include "core/csv_reader.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// The fixture's clock reads this day: the pages' "today", the day of the deposit.
const QDate kDay(2024, 5, 1);
// The taking falls on 29 April and the later valuation on 6 May. Both are derived from kDay, so
// the three days keep their order if that day is changed; kDay must stay defined above them, since
// constants of one file are initialised in order.
const QDate kTaken = kDay.addDays(-2), kValued = kDay.addDays(5);

QString d(const QDate &day)
{
    return day.toString(Qt::ISODate);
}

// A cell without an item gives an empty string, so the list has one entry per column and a missing
// cell shows up as a mismatch instead of a crash.
QStringList rowOf(QTableWidget *t, int r)
{
    QStringList cells;
    for (int c = 0; c < t->columnCount(); ++c)
        cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return cells;
}

// hledger's balances of the exported journal valued in dollars at the end of `asAt`.
std::map<QString, Money> valuedBalances(const QString &journal, const QDate &asAt)
{
    // An hledger that does not start, runs over a minute or exits with an error gives an empty
    // map, so the caller must check for emptiness before it reads any balance.
    QProcess p;
    // hledger's end date is exclusive, so the day after `asAt` is passed to include `asAt` itself.
    // `--value=end,$` then converts at the last price known on the last day of that period.
    p.start(QStringLiteral("hledger"),
            {"-f", journal, "balance", "--flat", "--no-total", "--output-format=csv", "-e",
             d(asAt.addDays(1)), "--value=end,$"});
    std::map<QString, Money> out;
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return out;
    const CsvParseResult csv = parseCsv(QString::fromUtf8(p.readAllStandardOutput()));
    // Row 0 is the CSV header, so the balances start at row 1.
    for (qsizetype i = 1; i < csv.rows.size(); ++i) {
        QString amount = csv.rows[i].value(1).trimmed();
        amount.remove(QLatin1Char('$'));
        // The leaf of an account starts with its chart code.
        const QString code =
            csv.rows[i][0].section(QLatin1Char(':'), -1).section(QLatin1Char(' '), 0, 0);
        // Accounts sharing a code are added together. An amount that cannot be parsed counts as
        // one cent, so it upsets the exact comparisons made on the result instead of passing as
        // zero.
        out[code] += Money::parse(amount).value_or(Money::fromCents(1));
    }
    return out;
}

} // namespace

class TestCurrencyDay : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this before each test function, so pages opened through the navigator change
    // without a transition.
    void init() { Navigator::setAnimationsEnabled(false); }
    void zigTakenBankedAndValued();
};

// Follows the same ZiG 3,796.80 through every stage: taken at 27.12 it is $140.00, banked at 30 it
// is $126.56, and valued at 25.50 it is $148.89. Each stage needs the records left by the one
// before, so the order of the blocks matters.
void TestCurrencyDay::zigTakenBankedAndValued()
{
    // A machine without hledger fails here, before any server is started, so the valuation at the
    // end cannot be left out unnoticed.
    if (QStandardPaths::findExecutable(QStringLiteral("hledger")).isEmpty())
        QFAIL("hledger is not installed (scripts/install-deps.sh installs it)");
    ServerProcess server;
    QVERIFY2(server.start({"--demo", "--demo-accounts-only"}), server.output().constData());
    // Held by pointer because the client is replaced once the server has been started again.
    auto rest = std::make_unique<ApiClient>(server.baseUrl());
    QVERIFY(rest->login("bursar", ServerProcess::defaultDemoPassword()).contains("access"));
    // The server is sent the code ZWG, while the pages show the same currency as ZiG.
    QCOMPARE(rest->patch("/api/school-settings/",
                         QJsonObject{{"name", "Two Currency School"},
                                     {"accepted_currencies", QJsonArray{"ZWG"}}})
                 .status,
             200);
    // A rate is the number of ZiG to one dollar. The three differ so that banking and later
    // valuation each give a difference of their own: a weaker ZiG on kDay makes a loss, a stronger
    // one on kValued a gain.
    for (const auto &[day, rate] :
         {std::pair{kTaken, "27.12"}, std::pair{kDay, "30"}, std::pair{kValued, "25.50"}})
        QCOMPARE(rest->post("/api/exchange-rates/", QJsonObject{{"date", d(day)},
                                                                {"currency", "ZWG"},
                                                                {"rate", rate},
                                                                {"source", "RBZ interbank"}})
                     .status,
                 201);
    const qint64 student =
        rest->post("/api/students/",
                   QJsonObject{{"surname", "Moyo"}, {"name", "Tariro"}, {"grade", "4"}})
            .object()["id"]
            .toInteger();
    QVERIFY(rest->post("/api/banks/", QJsonObject{{"name", "CBZ Bank"}}).status == 201);

    // Dollars and ZiG on one day.
    const auto pay = [&](const QString &amount, const QJsonObject &tender) {
        // `amount` is the dollar value of the receipt even when ZiG was handed over; the ZiG
        // figure and its rate come in through `tender`.
        QJsonObject body{{"student", student},
                         {"amount", amount},
                         {"payment_method", "cash"},
                         {"receipt_type", "TUITION"},
                         {"date_paid", d(kTaken)}};
        for (auto it = tender.begin(); it != tender.end(); ++it)
            body.insert(it.key(), it.value());
        const ApiReply r = rest->post("/api/receipts/", body);
        // QVERIFY contains a plain return by default and so does not fit a lambda that returns an
        // id. The server's answer is logged instead, and the id of 0 read from a refusal is caught
        // after the three payments.
        if (r.status != 201)
            qWarning() << r.body;
        return r.object()["id"].toInteger();
    };
    const qint64 dollars = pay("60.00", {});
    // 1084.80 / 27.12 = 40.00, and for the next receipt 2712.00 / 27.12 = 100.00, so the dollar
    // amounts agree with the tender to the cent.
    const qint64 zig1 = pay(
        "40.00", {{"currency", "ZWG"}, {"tendered_amount", "1084.80"}, {"exchange_rate", "27.12"}});
    const qint64 zig2 =
        pay("100.00",
            {{"currency", "ZWG"}, {"tendered_amount", "2712.00"}, {"exchange_rate", "27.12"}});
    QVERIFY(dollars && zig1 && zig2);

    {
        // This office lives in its own block so that the program is gone before the server is
        // stopped; a new one is made after the restart.
        Office office(server.baseUrl());
        QVERIFY(office.login());

        // The ZiG account, made on the banks page.
        auto *banks = office.open(new BanksManagementScreen(*office.fx.api));
        BankEditDialog *dialog = banks->showAddEditDialog();
        auto *currency = dialog->findChild<QComboBox *>(QStringLiteral("bankCurrencyField"));
        // The currencies may arrive after the dialog opens. Choosing too early would pass -1 from
        // findData to setCurrentIndex and leave the field with no currency.
        QTRY_VERIFY(currency->findData(QStringLiteral("ZWG")) >= 0);
        currency->setCurrentIndex(currency->findData(QStringLiteral("ZWG")));
        dialog->nameField()->setText(QStringLiteral("CBZ ZiG Account"));
        dialog->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        // Two, because CBZ Bank was already added over the API.
        QTRY_COMPARE_WITH_TIMEOUT(banks->banks().size(), 2, 15000);

        // The day's cashbook: each currency apart, the drawer's ZiG as taken.
        CashbookClient client(*office.fx.api);
        auto *cashbook = office.open(new CashbookScreen(*office.fx.api, client, nullptr));
        // The page has to be moved to the day of the receipts, as today on the fixture's clock is
        // two days later.
        cashbook->setDate(kTaken);
        waitUntil([cashbook] { return !cashbook->isLoading(); });
        auto *table = cashbook->findChild<QTableWidget *>(QStringLiteral("currencyTable"));
        QVERIFY(table);
        // Three receipts but two rows: both ZiG receipts fall into one line, 1,084.80 + 2,712.00 =
        // 3,796.80.
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(rowOf(table, 0),
                 (QStringList{"US$", "US$60.00", "US$0.00", "US$60.00", "US$60.00"}));
        QCOMPARE(rowOf(table, 1),
                 (QStringList{"ZiG", "ZiG 3,796.80", "ZiG 0.00", "ZiG 3,796.80", "ZiG 3,796.80"}));
        // The overall total is in dollars and takes the ZiG receipts at their receipt value: 60.00
        // + 40.00 + 100.00.
        QCOMPARE(cashbook->findChild<QLabel *>(QStringLiteral("totalReceiptsValue"))->text(),
                 QStringLiteral("$200.00"));

        // The ZiG deposited to the ZiG account through the deposit dialog.
        auto *list = office.open(new BankDepositsScreen(*office.fx.api));
        list->findChild<QPushButton *>(QStringLiteral("addFirstDepositButton"))->click();
        AddDepositDialog *slip = nullptr;
        // The dialog may open after the click returns, so the lookup is repeated until it finds
        // one; the inner parentheses mark the assignment as intended.
        QTRY_VERIFY((slip = list->findChild<AddDepositDialog *>()));
        waitUntil([slip] { return !slip->isLoadingBanks(); });
        auto *bankField = slip->findChild<QComboBox *>(QStringLiteral("bankField"));
        // The list must be loaded before this, and its entry carries the currency in brackets
        // after the name. If the text is not found, no bank is chosen and the currency check below
        // fails.
        bankField->setCurrentIndex(bankField->findText(QStringLiteral("CBZ ZiG Account (ZiG)")));
        QCOMPARE(slip->findChild<QLabel *>(QStringLiteral("depositCurrency"))->text(),
                 QStringLiteral("ZiG "));
        // The date is left as the dialog offers it, which puts the deposit on kDay and so at the
        // rate of 30.
        QCOMPARE(slip->findChild<QDateEdit *>(QStringLiteral("dateField"))->date(), kDay);
        slip->findChild<QLineEdit *>(QStringLiteral("amountField"))
            ->setText(QStringLiteral("3796.80"));
        slip->findChild<QPushButton *>(QStringLiteral("dialogButton:Save"))->click();
        // Waiting for the size alone could catch the list in the middle of a reload; the record is
        // taken once reading has ended too.
        QTRY_VERIFY_WITH_TIMEOUT(list->filteredDeposits().size() == 1 && !list->isLoading(), 15000);
        const QJsonObject deposit = list->filteredDeposits().first();
        QCOMPARE(depositCurrency(deposit), CurrencyCode::zwg());

        // Only the ZiG receipts are offered for it, in ZiG; matched, nothing lacks.
        list->viewDepositDetail(deposit);
        auto *detail = qobject_cast<DepositDetailScreen *>(office.nav.current());
        QVERIFY(detail);
        waitUntil([detail] { return !detail->isLoading(); });
        QList<qint64> offered;
        for (const QJsonObject &r : detail->availableReceipts())
            offered << receiptIdOf(r);
        // Sorted so that the order of the list does not matter. The expected ids are ascending
        // because zig1 was posted before zig2, and the exact comparison also proves that the
        // dollar receipt is absent.
        std::sort(offered.begin(), offered.end());
        QCOMPARE(offered, (QList<qint64>{zig1, zig2}));
        AvailableReceiptModel *model = detail->availableModel();
        QCOMPARE(model->index(model->rowOf(zig2)).data(AvailableReceiptModel::AmountRole),
                 QVariant(QStringLiteral("ZiG 2,712.00")));
        // The row is looked up anew for each id, so the ticks do not depend on where the receipts
        // stand in the list.
        for (const qint64 id : {zig1, zig2})
            QVERIFY(
                model->setData(model->index(model->rowOf(id)), Qt::Checked, Qt::CheckStateRole));
        detail->findChild<QPushButton *>(QStringLiteral("matchButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(detail->matchedReceipts().size(), 2, 15000);
        waitUntil([detail] { return !detail->isLoading(); });
        QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("varianceFigure"))->text(),
                 QStringLiteral("ZiG 0.00"));
    }

    // The server and the program started again: the books stand.
    const QJsonObject before = rest->get("/api/ledger/trial-balance/?as_at=" + d(kValued)).object();
    server.stop();
    // No port is given, so the address may differ from the first start; the client is therefore
    // built again from baseUrl() and has to log in again.
    QVERIFY2(server.start({"--demo", "--demo-accounts-only"}), server.output().constData());
    rest = std::make_unique<ApiClient>(server.baseUrl());
    QVERIFY(rest->login("bursar", ServerProcess::defaultDemoPassword()).contains("access"));
    // The whole answer is compared, so a change in any figure or account of the trial balance
    // fails, not just a change in the totals.
    QCOMPARE(rest->get("/api/ledger/trial-balance/?as_at=" + d(kValued)).object(), before);
    Office again(server.baseUrl());
    QVERIFY(again.login());
    CashbookClient client(*again.fx.api);
    // The drawer at the end of kDay: ZiG 3,796.80 taken less ZiG 3,796.80 banked leaves nothing. A
    // ZiG line, if there is one, must read zero.
    const auto cash = QCoro::waitFor(client.cashOnHand(kDay));
    QVERIFY(cash);
    for (const CurrencyTotal &t : *cash)
        if (!t.amount.currency.isUsd())
            QCOMPARE(t.amount.display(), QStringLiteral("ZiG 0.00"));

    // Banked at 30: the ZiG carried at $140.00 was worth $126.56 there. At 25.50 later it is
    // worth $148.89 in the bank.
    const QJsonObject is = rest->get(QStringLiteral("/api/ledger/income-statement/?start=%1&end=%2")
                                         .arg(d(kTaken), d(kValued)))
                               .object();
    // 126.56 - 140.00 = -13.44, fixed once the ZiG was banked.
    QCOMPARE(is["exchange_gains"]["realised"].toString(), QStringLiteral("-13.44"));
    // 148.89 - 126.56 = 22.33, the change since banking on ZiG still held in the bank.
    QCOMPARE(is["exchange_gains"]["unrealised"].toString(), QStringLiteral("22.33"));
    const QJsonObject fp =
        rest->get("/api/ledger/financial-position/?as_at=" + d(kValued)).object();
    QCOMPARE(fp["balanced"].toBool(), true);

    // The journal valued by hledger at the same day: to the cent.
    QTemporaryDir dir;
    const QString journal = dir.filePath("school.journal");
    QProcess exporter;
    QString binary = qEnvironmentVariable("KORVANE_SERVER_BIN");
    // KORVANE_SERVER_BIN names the server binary to run; without it the path is worked out from
    // the directory of the test program.
    if (binary.isEmpty())
        binary = QCoreApplication::applicationDirPath() + "/../../server/korvane-server";
    QStringList args{"export-journal", "--school",      "1", "--to", journal,
                     "--data",         server.dataDir()};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // On Postgres the exporter needs the database's address as well. The password goes through the
    // environment, which keeps it off the command line, and must be set before start().
    if (server.onPostgres()) {
        args << "--database" << server.database()->url();
        env.insert("KORVANE_DATABASE_PASSWORD", TestDatabase::password());
    }
    exporter.setProcessEnvironment(env);
    // Error output is merged in so that readAll() below shows the exporter's own message when it
    // fails.
    exporter.setProcessChannelMode(QProcess::MergedChannels);
    exporter.start(binary, args);
    QVERIFY(exporter.waitForFinished(60000));
    QVERIFY2(exporter.exitCode() == 0, exporter.readAll().constData());
    const auto engine = valuedBalances(journal, kValued);
    QVERIFY(!engine.empty());
    Money total;
    for (const auto &[code, amount] : engine)
        total += amount;
    // The entries balance at the rates they were booked at. Valuing the bank's ZiG at 25.50 adds
    // 148.89 - 126.56 that no entry offsets, so the sum over all accounts is the unrealised gain,
    // not zero.
    QCOMPARE(total, Money::fromCents(2233));
    // hledger shows debits as positive, so the realised loss reported as -13.44 in the income
    // statement stands here as +13.44.
    QCOMPARE(engine.at("4950"), Money::fromCents(1344));
    for (const QJsonValue &b : fp["current_assets"].toObject()["banks"].toArray())
        if (b["currency"] == "ZWG")
            QCOMPARE(b["amount"].toString(), QStringLiteral("148.89"));
}

// The test class is declared in a .cpp, so its generated moc code has to be included at the end of
// the same file.
QTEST_MAIN(TestCurrencyDay)
#include "tst_currency_day.moc"
