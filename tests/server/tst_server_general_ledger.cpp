// The general ledger over real HTTP: the posting rules (advances, deposits, cheques, voids as
// dated reversals), statements as at a past date, the school's time zone, and a year of varied
// records whose exported journal an independent accounting engine must agree with to the cent.
#include "server_process.h"

#include "core/csv_reader.h"
#include "core/money.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <map>

using namespace korvane;
using namespace korvane::test;

namespace {

// Expected figures given as text, such as m("78.43"), go through the same reader as the server's
// answers, so both sides of a comparison are Money and not strings.
Money m(const QJsonValue &v)
{
    return Money::fromJson(v);
}

// Gives the zero-padded year-month-day form, so QDate(2024, 3, 4) becomes "2024-03-04". Request
// bodies, query strings and hledger's -b and -e arguments are all built with it.
QString d(const QDate &day)
{
    return day.toString(Qt::ISODate);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one server and one
// database, so each test meets the records of those before it. A test therefore compares figures
// before and after its own postings, or works on a student or a period that no earlier test has
// used. A new test, or one moved up or down, has to keep to this.
class TstServerGeneralLedger : public QObject {
    Q_OBJECT

private slots:
    // initTestCase runs before the rest and fills the ids they use. The currency test stands last
    // because it leaves ZWG accepted and exchange rates in the database, while the year's
    // comparison reads plain dollar amounts.
    void initTestCase();
    void receiptsSettleWhatIsOpenAndTheRestIsAnAdvance();
    void depositsAndChequesMoveTheRightMoney();
    void pastStatementsIgnoreLaterPaymentsAndVoids();
    void editedExpenseIsReversedNotRewritten();
    void schoolTimeZoneCutsTheDay();
    void studentStatementOfAccount();
    void annexuresCountOtherIncome();
    void periodAndAccountErrors_data();
    void periodAndAccountErrors();
    void journalAgreesWithAnIndependentEngine();
    void booksStandAfterARestart();
    void foreignMoneyIsValuedAtEachDaysRate();

private:
    // The journal, written by the server's own command from the same database, which hledger
    // must then read without a fault.
    bool exportJournal(const QString &journal);
    // SQL run on the server's database while it is stopped: the school's currencies and rates.
    void seedRates(const QList<std::pair<QDate, QString>> &rates);
    // Valid only once initTestCase has made the client. A restart of the server replaces the
    // object, so a reference must not be kept across one.
    ApiClient &api() { return *m_api; }
    qint64 newStudent(const QString &surname);
    qint64 invoice(qint64 student, qint64 feeType, const QString &price, const QDate &on,
                   const QDate &due);
    // A bank of 0 means that no bank is named, and an empty breakdown means a plain tuition
    // receipt.
    QJsonObject pay(qint64 student, const QString &amount, const QString &when,
                    const QString &method = QStringLiteral("cash"), qint64 bank = 0,
                    const QJsonArray &breakdown = {});
    qint64 expense(const QString &type, const QString &amount, const QDate &on,
                   const QString &method, qint64 category, qint64 bank = 0,
                   const QString &fund = {});
    qint64 deposit(qint64 bank, const QString &amount, const QDate &on);
    QJsonObject get(const QString &path)
    {
        // An answer other than 200 is logged and its object still handed back, so it is the
        // caller's own comparisons that have to notice the failure.
        const ApiReply r = api().get(path);
        if (r.status != 200)
            qWarning() << path << r.status << r.body.left(300);
        return r.object();
    }
    // The balance is signed: positive is what the student owes, negative is money paid ahead. An
    // invoice of 100.00 against a payment of 250.00 gives -150.00.
    Money studentOwes(qint64 student)
    {
        return m(get(QStringLiteral("/api/students/%1/").arg(student))["outstanding_balance"]);
    }

    // One server process serves the whole class. The client is held by pointer because each start
    // of the server needs a new one, with the address read again and a new login.
    ServerProcess m_server;
    std::unique_ptr<ApiClient> m_api;
    // Ids of the shared fee types and banks, 0 until initTestCase has run. The helpers read a bank
    // id of 0 as no bank, so a test that ran without the setup would quietly leave the bank out.
    qint64 m_tuition = 0, m_levy = 0, m_gpf = 0, m_bankA = 0, m_bankB = 0;
    // Ids of the expense categories, in the order the server lists them. Tests use indexes 0 to 2
    // directly. Index 2 belongs to the edited expense test until the year of records, since that
    // test expects the category to come to nothing.
    QList<qint64> m_categories;
};

// Only the surname differs between the students made here. The result is 0 when the answer has no
// id, because toInteger falls back to that.
qint64 TstServerGeneralLedger::newStudent(const QString &surname)
{
    return api()
        .post("/api/students/", QJsonObject{{"surname", surname}, {"name", "Rudo"}, {"grade", "2"}})
        .object()
        .value("id")
        .toInteger();
}

// Bills one student for a single line and returns the id of the invoice. The id is looked up
// afterwards in the student's own list and not taken from the answer of the generate route.
qint64 TstServerGeneralLedger::invoice(qint64 student, qint64 feeType, const QString &price,
                                       const QDate &on, const QDate &due)
{
    const ApiReply r =
        api().post("/api/invoices/generate/",
                   QJsonObject{{"generation_mode", "INDIVIDUAL"},
                               {"student_id", student},
                               {"invoice_date", d(on)},
                               {"due_date", d(due)},
                               {"line_items", QJsonArray{QJsonObject{{"fee_type_id", feeType},
                                                                     {"unit_price", price},
                                                                     {"quantity", 1}}}}});
    if (r.status >= 300)
        qWarning() << r.body;
    const QJsonArray list =
        api().get(QStringLiteral("/api/students/%1/invoices/").arg(student)).array();
    // The highest id is taken to be the newest invoice, so the order of the list does not matter.
    // An empty list gives 0.
    qint64 newest = 0;
    for (const QJsonValue &v : list)
        newest = std::max(newest, v["id"].toInteger());
    return newest;
}

QJsonObject TstServerGeneralLedger::pay(qint64 student, const QString &amount, const QString &when,
                                        const QString &method, qint64 bank,
                                        const QJsonArray &breakdown)
{
    // The bank id travels as decimal text, or as JSON null when the money stays in the drawer. A
    // reference is filled in only together with a bank.
    QJsonObject body{{"student", student},
                     {"amount", amount},
                     {"payment_method", method},
                     {"bank_reference", bank ? "TRX" : ""},
                     {"bank", bank ? QJsonValue(QString::number(bank)) : QJsonValue()},
                     {"date_paid", when}};
    // With a breakdown the receipt is COMBINED and carries its own split over fee codes. Without
    // one it is filed whole under TUITION.
    if (!breakdown.isEmpty()) {
        body.insert("receipt_type", "COMBINED");
        body.insert("fee_breakdown", breakdown);
    } else {
        body.insert("receipt_type", "TUITION");
    }
    const ApiReply r = api().post("/api/receipts/", body);
    if (r.status != 201)
        qWarning() << r.body;
    // The whole receipt is returned because callers need more than the id: the time zone test
    // reads the date the server filed it under.
    return r.object();
}

// Posts any kind of cashbook entry, not only expenses: the type may also be INCOME or BANK_CHARGE.
// The result is the id of the entry, or 0 when the answer has none.
qint64 TstServerGeneralLedger::expense(const QString &type, const QString &amount, const QDate &on,
                                       const QString &method, qint64 category, qint64 bank,
                                       const QString &fund)
{
    // The description is made of the type and the amount, such as "EXPENSE 80.00". It never names
    // a fund, which the edited expense test relies on when it checks where the fund comes from.
    QJsonObject body{{"transaction_type", type},
                     {"amount", amount},
                     {"date", d(on)},
                     {"payment_method", method},
                     {"category", QString::number(category)},
                     {"description", type + " " + amount}};
    // The bank and the fund are left out of the body altogether when not given, whereas a category
    // of 0 is still sent, as the text "0". Bank charges are posted that way.
    if (bank)
        body.insert("bank", QString::number(bank));
    if (!fund.isEmpty())
        body.insert("fund_type", fund);
    const ApiReply r = api().post("/api/cashbook/transactions/", body);
    if (r.status != 201)
        qWarning() << r.body;
    return r.object().value("id").toInteger();
}

// No currency is sent, so the slip takes that of the bank: the currency test banks 2000.00 with
// this helper and reads the slip back as ZWG.
qint64 TstServerGeneralLedger::deposit(qint64 bank, const QString &amount, const QDate &on)
{
    const ApiReply r = api().post(
        "/api/bank-deposits/",
        QJsonObject{{"bank", QString::number(bank)}, {"amount", amount}, {"deposit_date", d(on)}});
    if (r.status != 201)
        qWarning() << r.body;
    return r.object().value("id").toInteger();
}

// Runs the export as a process of its own while the test server is still up, then lets hledger
// check the file. It returns true only if both end with exit code 0 within a minute each, and
// otherwise logs what the failing one printed.
bool TstServerGeneralLedger::exportJournal(const QString &journal)
{
    QStringList args{"export-journal", "--school",        "1", "--to", journal,
                     "--data",         m_server.dataDir()};
    // On PostgreSQL the data directory alone does not lead to the records, so the address of the
    // test database is added.
    if (m_server.onPostgres())
        args << "--database" << m_server.database()->url();
    QProcess exporter;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password is handed over in the environment and so stays out of the argument list.
    if (m_server.onPostgres())
        env.insert("KORVANE_DATABASE_PASSWORD", TestDatabase::password());
    exporter.setProcessEnvironment(env);
    // The build can name the server binary in the environment. Otherwise it is looked for at a
    // fixed place relative to the directory of this test's own executable.
    QString binary = qEnvironmentVariable("KORVANE_SERVER_BIN");
    if (binary.isEmpty())
        binary = QCoreApplication::applicationDirPath() + "/../../server/korvane-server";
    // Both output streams are merged so that the single readAll below logs errors as well as
    // normal output.
    exporter.setProcessChannelMode(QProcess::MergedChannels);
    exporter.start(binary, args);
    // waitForFinished also returns false when the program could not be started, so a missing
    // binary ends here too. The exit code is looked at only after the process has finished.
    if (!exporter.waitForFinished(60000) || exporter.exitCode() != 0) {
        qWarning() << exporter.readAll();
        return false;
    }
    QProcess check;
    check.start("hledger", {"-f", journal, "check"});
    if (!check.waitForFinished(60000) || check.exitCode() != 0) {
        qWarning() << "hledger check" << check.readAllStandardError();
        return false;
    }
    return true;
}

// The steps depend on each other: the address is known once the server has started, and the fee
// types and banks are posted by the logged-in bursar. If a check fails here, Qt Test does not run
// the other tests.
void TstServerGeneralLedger::initTestCase()
{
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    m_api = std::make_unique<ApiClient>(m_server.baseUrl());
    QVERIFY(m_api->login("bursar", ServerProcess::defaultDemoPassword()).contains("access"));
    const auto fee = [this](const char *name) {
        return api()
            .post("/api/fee-types/", QJsonObject{{"name", name}, {"default_amount", "100.00"}})
            .object()
            .value("id")
            .toInteger();
    };
    m_tuition = fee("Tuition");
    m_levy = fee("Levy");
    m_gpf = fee("GPF");
    const auto bank = [this](const char *name) {
        return api()
            .post("/api/banks/", QJsonObject{{"name", name}})
            .object()
            .value("id")
            .toInteger();
    };
    m_bankA = bank("Alpha Bank");
    m_bankB = bank("Beta Bank");
    QVERIFY(m_tuition > 0 && m_gpf > 0 && m_bankA > 0 && m_bankB > 0);
    for (const QJsonValue &c : api().get("/api/expense-categories/").array())
        m_categories.append(c["id"].toInteger());
    // Tests index this list up to 2 without looking at its size.
    QVERIFY(m_categories.size() >= 3);
}

// A payment settles what is open and the rest is owed back as a liability; a later invoice is
// then met from that advance. The position balances throughout.
void TstServerGeneralLedger::receiptsSettleWhatIsOpenAndTheRestIsAnAdvance()
{
    // The invoice takes 100.00 of the 250.00 and leaves 150.00 in advance. The figures are
    // compared outright, without a reading taken beforehand, which works because no earlier test
    // has booked any money.
    const qint64 s = newStudent("Advance");
    const QDate day(2024, 3, 4);
    invoice(s, m_tuition, "100.00", day, day.addDays(30));
    pay(s, "250.00", "2024-03-05T09:00:00");
    const QJsonObject fp = get("/api/ledger/financial-position/?as_at=2024-03-05");
    QVERIFY(fp["balanced"].toBool());
    QCOMPARE(m(fp["current_liabilities"]["fees_received_in_advance"]), Money::fromCents(15000));
    QCOMPARE(m(fp["current_assets"]["receivables"]), Money());
    QCOMPARE(studentOwes(s), Money::fromCents(-15000));

    // The new invoice of 100.00 is met from the advance of 150.00 without another payment, so
    // 50.00 remains as a liability. The position is read for the invoice's own day because the
    // advance is used up from then on.
    invoice(s, m_levy, "100.00", QDate(2024, 3, 6), QDate(2024, 4, 6));
    const QJsonObject later = get("/api/ledger/financial-position/?as_at=2024-03-06");
    QCOMPARE(m(later["current_liabilities"]["fees_received_in_advance"]), Money::fromCents(5000));
    QVERIFY(later["balanced"].toBool());
    const QJsonObject tb = get("/api/ledger/trial-balance/?as_at=2024-03-06");
    QVERIFY(tb["balanced"].toBool());
    QCOMPARE(m(tb["difference"]), Money());
    // Money is decimal text in every answer of the ledger.
    QVERIFY(tb["total_debits"].isString());

    // Each line of a bill is income of its own fee type.
    const qint64 two = newStudent("TwoLines");
    // Dividing by 100 accepts any status from 200 to 299. The lines leave out the quantity, unlike
    // those of the invoice helper.
    QCOMPARE(api().post("/api/invoices/generate/",
                        QJsonObject{
                            {"generation_mode", "INDIVIDUAL"},
                            {"student_id", two},
                            {"invoice_date", "2024-03-20"},
                            {"due_date", "2024-04-20"},
                            {"line_items",
                             QJsonArray{
                                 QJsonObject{{"fee_type_id", m_tuition}, {"unit_price", "100.00"}},
                                 QJsonObject{{"fee_type_id", m_gpf}, {"unit_price", "40.00"}}}}})
                     .status /
                 100,
             2);
    // A period of one day keeps the two earlier invoices, dated the 4th and the 6th of March, out
    // of the answer.
    const QJsonObject is = get("/api/ledger/income-statement/?start=2024-03-20&end=2024-03-20");
    // Amounts are added up by fee type, so several rows for one fee would do. Comparing whole maps
    // also fails on a fee type that should not be there.
    std::map<qint64, Money> byFee;
    for (const QJsonValue &f : is["fee_income"].toArray())
        byFee[f["fee_type_id"].toInteger()] += m(f["amount"]);
    QCOMPARE(byFee, (std::map<qint64, Money>{{m_tuition, Money::fromCents(10000)},
                                             {m_gpf, Money::fromCents(4000)}}));
}

// Cash taken to the bank leaves cash; a cheque received is cash on hand, a cheque written and
// a transfer come out of the bank; EcoCash goes to the bank it was paid into.
void TstServerGeneralLedger::depositsAndChequesMoveTheRightMoney()
{
    // Six movements on one day, checked by the difference between readings taken before and after,
    // so that money booked by earlier tests does not count.
    const qint64 s = newStudent("Banking");
    const QDate day(2024, 5, 10);
    const QString asAt = "/api/ledger/financial-position/?as_at=2024-05-10";
    const QJsonObject before = get(asAt);
    // The dashboard is asked without a date, so it includes what earlier tests left behind. Only
    // its change is comparable with that of the dated position.
    const QJsonObject dashBefore = get("/api/dashboard/bursar/");
    // A bank that the position does not list counts as zero, so the difference still works out if
    // a bank appears only after its first movement.
    const auto bankOf = [](const QJsonObject &fp, qint64 bankId) {
        for (const QJsonValue &b : fp["current_assets"]["banks"].toArray())
            if (b["bank_id"].toInteger() == bankId)
                return m(b["amount"]);
        return Money();
    };
    // The cheque names no bank, so its 40.00 goes to cash on hand, from where the deposit below
    // takes the same amount to the bank.
    pay(s, "40.00", "2024-05-10T08:00:00", "cheque");
    pay(s, "30.00", "2024-05-10T08:10:00", "ecocash", m_bankB);
    deposit(m_bankA, "40.00", day);
    expense("EXPENSE", "15.00", day, "cheque", m_categories[0], m_bankA);
    expense("BANK_CHARGE", "2.50", day, "bank", 0, m_bankA);
    expense("EXPENSE", "5.00", day, "cash", m_categories[1]);
    const QJsonObject after = get(asAt);
    const Money cash =
        m(after["current_assets"]["cash_on_hand"]) - m(before["current_assets"]["cash_on_hand"]);
    // The cheque brings 40.00, the deposit takes 40.00 away and the cash expense 5.00, so cash
    // changes by -5.00.
    QCOMPARE(cash, Money::fromCents(4000 - 4000 - 500));
    // The deposit of 40.00 less the cheque written for 15.00 and the charge of 2.50 leaves 22.50
    // more in this bank. The 30.00 of EcoCash must show in the other bank alone.
    QCOMPARE(bankOf(after, m_bankA) - bankOf(before, m_bankA), Money::fromCents(4000 - 1500 - 250));
    QCOMPARE(bankOf(after, m_bankB) - bankOf(before, m_bankB), Money::fromCents(3000));
    QVERIFY(after["balanced"].toBool());
    // The dashboards say the same.
    const QJsonObject dashAfter = get("/api/dashboard/bursar/");
    QCOMPARE(m(dashAfter["cash_on_hand"]) - m(dashBefore["cash_on_hand"]), cash);
    QCOMPARE(m(dashAfter["bank_balance"]) - m(dashBefore["bank_balance"]),
             Money::fromCents(4000 - 1500 - 250 + 3000));

    const QJsonObject flow = get("/api/ledger/cash-flow/?start=2024-05-10&end=2024-05-10");
    QCOMPARE(m(flow["deposits"]), Money::fromCents(4000));
    QCOMPARE(m(flow["bank_charges"]), Money::fromCents(250));
    QCOMPARE(m(flow["net_change"]), m(flow["closing"]["total"]) - m(flow["opening"]["total"]));
    // The two receipts bring 70.00, and 15.00, 2.50 and 5.00 go out, which leaves 47.50. The
    // deposit has no part in it, since it only moves money from the drawer to the bank.
    QCOMPARE(m(flow["net_change"]), Money::fromCents(7000 - 1500 - 250 - 500));
}

// What was true at the end of a day stays true: later payments and later voids are dated when
// they happen and leave a past trial balance and its notes as they were.
void TstServerGeneralLedger::pastStatementsIgnoreLaterPaymentsAndVoids()
{
    // The statements are read once before anything is paid or voided, and again after all of it.
    // Only the payment dated in February may show in the second reading.
    const qint64 s = newStudent("Past");
    const qint64 inv = invoice(s, m_tuition, "300.00", QDate(2024, 1, 10), QDate(2024, 1, 20));
    const QString tbPath = "/api/ledger/trial-balance/?as_at=2024-02-28";
    const QString notesPath = "/api/ledger/notes/?start=2024-01-01&end=2024-02-28";
    const QJsonObject tb = get(tbPath);
    const QJsonObject notes = get(notesPath);
    // The due date of 20 January is 39 days before 28 February, which puts the 300.00 in the band
    // from 31 to 60 days. The test asks for at least that much because other students may have
    // invoices in the same band.
    QVERIFY(m(notes["aging"]["days_31_60"]) >= Money::fromCents(30000));

    // Dated after the day of the statement, so it must not show there although it pays the same
    // invoice.
    pay(s, "300.00", "2024-03-15T10:00:00");
    // Dated inside the period and voided further down. Because the void carries today's date, the
    // 20.00 still counts as paid at the end of February.
    const QJsonObject receipt = pay(s, "20.00", "2024-02-01T10:00:00");
    QCOMPARE(api()
                 .patch(QStringLiteral("/api/receipts/%1/").arg(receipt["id"].toInteger()),
                        QJsonObject{{"status", "void"}, {"reason", "Taken in error"}})
                 .status,
             200);
    // Voided after it has been paid. The 300.00 received in March is then no longer tied to a live
    // invoice and turns into money owed back to the student.
    QCOMPARE(api()
                 .patch(QStringLiteral("/api/invoices/%1/").arg(inv),
                        QJsonObject{{"status", "VOID"}, {"void_reason", "Wrong grade"}})
                 .status,
             200);
    // The receipt voided today was live at the end of February: it paid 20.00 of what was
    // owed then; the payment of March and both voids are not in February.
    const auto line = [](const QJsonObject &t, const QString &kind) {
        for (const QJsonValue &a : t["accounts"].toArray())
            if (a["kind"] == kind)
                return m(a["debit"]) - m(a["credit"]);
        return Money();
    };
    // The 20.00 paid on 1 February moves from receivables to cash. Both are debit balances, so the
    // total of the debits stays equal while the two lines move by 20.00 in opposite directions.
    const QJsonObject tbAfter = get(tbPath);
    QCOMPARE(m(tbAfter["total_debits"]), m(tb["total_debits"]));
    QCOMPARE(line(tbAfter, "receivable"), line(tb, "receivable") - Money::fromCents(2000));
    QCOMPARE(line(tbAfter, "cash"), line(tb, "cash") + Money::fromCents(2000));
    // What is outstanding falls by the same 20.00. The count of void invoices is compared as at
    // February, so the invoice voided today must not raise it.
    const QJsonObject notesAfter = get(notesPath);
    QCOMPARE(m(notesAfter["aging"]["total"]), m(notes["aging"]["total"]) - Money::fromCents(2000));
    QCOMPARE(notesAfter["invoices_by_status"]["VOID"].toInt(),
             notes["invoices_by_status"]["VOID"].toInt());

    // Today the invoice is void and both receipts are money paid ahead.
    QCOMPARE(studentOwes(s), Money::fromCents(-30000));
    const QJsonObject now = get("/api/ledger/trial-balance/");
    QVERIFY(now["balanced"].toBool());
}

void TstServerGeneralLedger::editedExpenseIsReversedNotRewritten()
{
    // The only expense so far in this category, filed under a fund given in lower case. The checks
    // further down rely on both.
    const QDate day(2024, 6, 3);
    const qint64 id = expense("EXPENSE", "80.00", day, "cash", m_categories[2], 0, "gpf");
    const QString is = "/api/ledger/income-statement/?start=2024-06-01&end=2024-06-30";
    // Read after the expense was posted, so it already holds the 80.00. Once the amount is changed
    // June shows 80.00 and 60.00, which is 140.00 where this is the only expense of the month.
    const Money before = m(get(is)["expenses_total"]);
    QCOMPARE(api()
                 .patch(QStringLiteral("/api/cashbook/transactions/%1/").arg(id),
                        QJsonObject{{"amount", "60.00"}})
                 .status,
             200);
    // The change is dated today: June keeps the 80.00 it reported, the new 60.00 is in June
    // too and today's reversal takes the 80.00 back.
    QCOMPARE(m(get(is)["expenses_total"]), before + Money::fromCents(6000));
    // Deleting also works by reversal: the 60.00 stays in June, and an opposite entry is dated
    // today.
    QCOMPARE(api().del(QStringLiteral("/api/cashbook/transactions/%1/").arg(id)).status, 204);
    // No end is given, so that the reversals dated today are included. Over the whole span the
    // category shows 80.00 + 60.00 - 80.00 - 60.00, which is zero.
    const QJsonObject all = get("/api/ledger/income-statement/?start=2024-01-01");
    Money category;
    for (const QJsonValue &e : all["expenses"].toArray())
        if (e["category_id"].toInteger() == m_categories[2])
            category += m(e["amount"]);
    QCOMPARE(category, Money());

    // Filed in the fund it names, whatever its text says.
    const qint64 accountsId = [&] {
        for (const QJsonValue &a : get("/api/ledger/accounts/?kind=expense")["accounts"].toArray())
            if (a["ref_id"].toInteger() == m_categories[2])
                return a["id"].toInteger();
        return qint64(0);
    }();
    const QJsonObject reg =
        get(QStringLiteral("/api/ledger/accounts/%1/register/?start=2024-06-01").arg(accountsId));
    QVERIFY(!reg["entries"].toArray().isEmpty());
    // The fund was sent as "gpf" and comes back as "GPF". The description says only "EXPENSE
    // 80.00", so the fund can come from nothing but the field.
    QCOMPARE(reg["entries"][0]["fund"].toString(), QStringLiteral("GPF"));
    QCOMPARE(m(reg["closing_balance"]), Money());

    // A change of what the entry does not book posts nothing.
    const qint64 other = expense("EXPENSE", "7.00", QDate(2024, 7, 2), "cash", m_categories[2]);
    QCOMPARE(api()
                 .patch(QStringLiteral("/api/cashbook/transactions/%1/").arg(other),
                        QJsonObject{{"entry_number", "PV-77"}})
                 .status,
             200);
    const QJsonObject july =
        get(QStringLiteral("/api/ledger/accounts/%1/register/?start=2024-07-01&end=2024-07-31")
                .arg(accountsId));
    QCOMPARE(july["entries"].toArray().size(), 1);
    // The difference is used because the opening balance of July still carries the 140.00 of June,
    // whose reversals are dated today.
    QCOMPARE(m(july["closing_balance"]) - m(july["opening_balance"]), Money::fromCents(700));
}

// 22:30 UTC on New Year's Eve is 00:30 on the first of January in Harare.
void TstServerGeneralLedger::schoolTimeZoneCutsTheDay()
{
    // A zone that does not exist must be refused. The valid one set next stays in force for the
    // tests that follow.
    QCOMPARE(api()
                 .patch("/api/school-settings/",
                        QJsonObject{{"name", "Ledger School"}, {"time_zone", "Mars/Olympus"}})
                 .status,
             400);
    QCOMPARE(api()
                 .patch("/api/school-settings/",
                        QJsonObject{{"name", "Ledger School"}, {"time_zone", "Africa/Harare"}})
                 .status,
             200);
    const qint64 s = newStudent("Midnight");
    // The Z marks the time as UTC. Harare is two hours ahead, so the receipt falls on the next day
    // and in the next year.
    const QJsonObject r = pay(s, "10.00", "2024-12-31T22:30:00Z");
    QCOMPARE(r["date"].toString(), QStringLiteral("2025-01-01"));
    // Without a zone the time is taken as the school's own. Read as UTC it would be 01:30 on 1
    // January, so the date shows which reading was used.
    const QJsonObject local = pay(s, "10.00", "2024-12-31T23:30:00");
    QCOMPARE(local["date"].toString(), QStringLiteral("2024-12-31"));
    // An expense and a deposit dated by an instant are filed on the school's day too.
    QCOMPARE(api()
                 .post("/api/cashbook/transactions/",
                       QJsonObject{{"transaction_type", "EXPENSE"},
                                   {"amount", "4.00"},
                                   {"date", "2024-12-31T22:30:00Z"},
                                   {"payment_method", "cash"},
                                   {"category", QString::number(m_categories[0])}})
                 .object()["date"]
                 .toString(),
             QStringLiteral("2025-01-01"));
    // January holds the one receipt of 10.00 and the expense of 4.00 that crossed midnight. The
    // second receipt belongs to December, and 20.00 here would mean that it had been moved.
    const QJsonObject jan = get("/api/ledger/cash-flow/?start=2025-01-01&end=2025-01-31");
    QCOMPARE(m(jan["receipts_total"]), Money::fromCents(1000));
    QCOMPARE(m(jan["expenses_total"]), Money::fromCents(400));
}

void TstServerGeneralLedger::studentStatementOfAccount()
{
    // The balance runs from 100.00 at the opening to 150.00 with the levy, 80.00 after the payment
    // and 30.00 once the levy is voided.
    const qint64 s = newStudent("Statement");
    invoice(s, m_tuition, "100.00", QDate(2023, 12, 1), QDate(2023, 12, 31));
    const qint64 inv = invoice(s, m_levy, "50.00", QDate(2024, 2, 1), QDate(2024, 3, 1));
    pay(s, "70.00", "2024-02-10T10:00:00");
    QCOMPARE(api()
                 .patch(QStringLiteral("/api/invoices/%1/").arg(inv),
                        QJsonObject{{"status", "VOID"}, {"void_reason", "Duplicate"}})
                 .status,
             200);
    // The statement starts after the first invoice, which therefore appears only in the opening
    // balance and not among the lines. The void is dated today and so comes last, and with no end
    // given it is included.
    const QJsonObject st =
        get(QStringLiteral("/api/students/%1/statement-of-account/?start=2024-01-01").arg(s));
    QCOMPARE(m(st["opening_balance"]), Money::fromCents(10000));
    const QJsonArray lines = st["lines"].toArray();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0]["type"].toString(), QStringLiteral("invoice"));
    QCOMPARE(lines[1]["type"].toString(), QStringLiteral("payment"));
    QCOMPARE(lines[2]["type"].toString(), QStringLiteral("invoice_void"));
    QCOMPARE(m(lines[1]["balance"]), Money::fromCents(8000));
    QCOMPARE(m(st["closing_balance"]), Money::fromCents(3000));
    // With no end date the statement has to close on the same figure as the student's own record,
    // which comes from another route.
    QCOMPARE(m(st["closing_balance"]), studentOwes(s));
}

void TstServerGeneralLedger::annexuresCountOtherIncome()
{
    // No other test has posted to March 2023 by now, so the totals can be compared outright. The
    // student has no invoice, yet the receipt of 10.00 counts as revenue here, beside the 5.00 of
    // other income.
    const qint64 s = newStudent("Annex");
    pay(s, "10.00", "2023-03-10T10:00:00");
    expense("INCOME", "5.00", QDate(2023, 3, 11), "cash", m_categories[0]);
    const QJsonObject a = get("/api/reports/annexures/?date_from=2023-03-01&date_to=2023-03-31");
    QCOMPARE(m(a["total_revenue"]), Money::fromCents(1500));
    QCOMPARE(m(a["revenue"]["OTHER_INCOME"]), Money::fromCents(500));
}

// Each row is a request and the status it must get: 400 for a period or date that makes no sense,
// such as a thirteenth month, and 404 for an id that was never created.
void TstServerGeneralLedger::periodAndAccountErrors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("period backwards")
        << "/api/ledger/income-statement/?start=2024-02-01&end=2024-01-01" << 400;
    QTest::newRow("bad date") << "/api/ledger/trial-balance/?as_at=2024-13-01" << 400;
    QTest::newRow("unknown account") << "/api/ledger/accounts/999999/register/" << 404;
    QTest::newRow("unknown student") << "/api/students/999999/statement-of-account/" << 404;
}

void TstServerGeneralLedger::periodAndAccountErrors()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QCOMPARE(api().get(path).status, status);
}

namespace {

// Runs the accounting engine on the journal and reads its balance report: account -> amount.
std::map<QString, Money> engineBalances(const QString &journal, const QStringList &args)
{
    QProcess p;
    // The flat list gives each account its full name on a row of its own. The total is left out
    // because it would be read as one more account.
    p.start(QStringLiteral("hledger"),
            QStringList{"-f", journal, "balance", "--flat", "--no-total", "--output-format=csv"} +
                args);
    std::map<QString, Money> out;
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << "hledger" << args << p.readAllStandardError();
        // A failed run gives a map with one odd account holding 0.01. It passes through view()
        // into the surplus, so comparisons go wrong instead of matching on empty data, and callers
        // can also look for the key itself.
        out[QStringLiteral("!failed")] = Money::fromCents(1);
        return out;
    }
    const CsvParseResult csv = parseCsv(QString::fromUtf8(p.readAllStandardOutput()));
    // Row 0 holds the column titles.
    for (qsizetype i = 1; i < csv.rows.size(); ++i) {
        const QStringList &row = csv.rows[i];
        if (row.size() < 2)
            continue;
        // The dollar sign is taken out wherever it stands, so "$-12.50" is read as -12.50. Amounts
        // in another currency keep their symbol, which is why the currency test asks hledger for
        // values in dollars.
        QString text = row[1].trimmed();
        text.remove(QLatin1Char('$'));
        const auto amount = Money::parse(text);
        if (!amount)
            qWarning() << "unread amount" << row;
        // An amount that cannot be read counts as 0.01 and not as zero, so that it upsets the
        // comparison and cannot pass for an empty account.
        out[row[0]] += amount.value_or(Money::fromCents(1));
    }
    return out;
}

// The leaf of a journal account name starts with the chart code.
QString codeOf(const QString &account)
{
    // The part after the last colon is cut at its first space: a name that ends in ":1100-3 Alpha
    // Bank" gives "1100-3". A part without a space is returned whole.
    return account.section(QLatin1Char(':'), -1).section(QLatin1Char(' '), 0, 0);
}

// hledger's balances turned into the terms of the server's statements. Cash and banks keep the
// debit as positive, the surplus is turned round so that income is positive, and receivables and
// advances are both sums of positive amounts.
struct EngineView {
    Money cash, bankTotal, receivables, advances, surplus;
    std::map<QString, Money> byCode; // every account but the students'
    // What each student owes by student id, below zero for one who has paid ahead.
    std::map<qint64, Money> students;
};

EngineView view(const std::map<QString, Money> &balances)
{
    EngineView v;
    for (const auto &[account, amount] : balances) {
        const QString code = codeOf(account);
        // Each student's receivable and advance are netted under one id, which is the part of the
        // code after its first dash. A receivable of 100.00 and an advance of -150.00 make -50.00.
        // These accounts stay out of byCode and out of the surplus.
        if (account.startsWith(QLatin1String("assets:receivable:")) ||
            account.startsWith(QLatin1String("liabilities:fees received in advance:"))) {
            v.students[code.section(QLatin1Char('-'), 1).toLongLong()] += amount;
            continue;
        }
        // Whatever is neither a student's account, cash nor a bank is taken as income or expense.
        // hledger shows income as negative, so subtracting gives the surplus: -100.00 of income
        // and 30.00 of expenses make 70.00. An account of another kind added to the journal would
        // need a case of its own.
        v.byCode[code] += amount;
        if (account.startsWith(QLatin1String("assets:cash:")))
            v.cash += amount;
        else if (account.startsWith(QLatin1String("assets:bank:")))
            v.bankTotal += amount;
        else
            v.surplus -= amount;
    }
    // Students are split by the sign of their net only after all accounts have been added up.
    // Splitting account by account would show a student as owing and as paid ahead at the same
    // time.
    for (const auto &[student, net] : v.students)
        (net.isNegative() ? v.advances : v.receivables) += net.isNegative() ? -net : net;
    return v;
}

} // namespace

// A year of a school's money, made through the REST interface, exported as a journal and read
// by hledger: every figure of the statement routes, for the year and each month, and every
// student's balance agree to the cent.
void TstServerGeneralLedger::journalAgreesWithAnIndependentEngine()
{
    // A missing hledger fails the test and does not skip it, so a machine without it cannot report
    // success.
    if (QStandardPaths::findExecutable(QStringLiteral("hledger")).isEmpty())
        QFAIL("hledger is not installed (scripts/install-deps.sh installs it)");
    // Set again here so that this test does not depend on the time zone test having run before it.
    QCOMPARE(api()
                 .patch("/api/school-settings/",
                        QJsonObject{{"name", "Ledger School"}, {"time_zone", "Africa/Harare"}})
                 .status,
             200);
    const QTimeZone harare("Africa/Harare");
    // The day is taken in the school's zone because the server files records by it. During the
    // last two hours of a UTC day Harare already has the next date.
    const QDate today = QDateTime::currentDateTimeUtc().toTimeZone(harare).date();
    const QDate first = today.addDays(-364);
    // The fixed seed gives the same sequence of draws in each run. The records still differ with
    // the day of the run, since the dates count back from today and the invoices depend on the day
    // of the month.
    QRandomGenerator rng(20240607);
    QList<qint64> students;
    for (int i = 0; i < 14; ++i)
        students.append(newStudent(QStringLiteral("Year%1").arg(i)));
    const qint64 fees[] = {m_tuition, m_levy, m_gpf};
    const char *codes[] = {"TUITION", "LEVY", "GPF"};
    // Cash stands in the list twice, so it is drawn for about two receipts in five.
    const QString methods[] = {"cash", "cash", "bank_transfer", "ecocash", "cheque"};
    QList<qint64> invoices, receipts;
    // The upper bound of bounded is not included, so the days are 3 to 8 apart. Days 1 to 8 of a
    // month have an even chance of billing all the students. The cents of a price are drawn from
    // 10 to 98, so they have two digits without padding.
    for (QDate day = first; day <= today; day = day.addDays(rng.bounded(3, 9))) {
        // A term's invoices now and then, payments most days, the cashbook now and then.
        if (day.day() <= 8 && rng.bounded(2) == 0)
            for (const qint64 s : students)
                invoices.append(invoice(
                    s, fees[rng.bounded(3)],
                    QStringLiteral("%1.%2").arg(rng.bounded(50, 400)).arg(rng.bounded(10, 99)), day,
                    day.addDays(rng.bounded(10, 70))));
        // One to three receipts on each day visited, so the list of receipts cannot be empty after
        // the loop.
        for (int k = rng.bounded(1, 4); k > 0; --k) {
            const qint64 s = students[rng.bounded(students.size())];
            const QString method = methods[rng.bounded(5)];
            // Only transfers and EcoCash are paid straight into a bank. Cash and cheques go to the
            // drawer and reach a bank through deposits.
            const qint64 bank =
                method == QLatin1String("bank_transfer") || method == QLatin1String("ecocash")
                    ? (rng.bounded(2) ? m_bankA : m_bankB)
                    : 0;
            // Just either side of midnight in Harare, given in UTC: the day is the school's.
            const QDateTime at = QDateTime(day, QTime(rng.bounded(2) ? 0 : 23, 30), harare);
            const int cents = rng.bounded(500, 60000);
            QJsonArray breakdown;
            if (rng.bounded(4) == 0) {
                // The second part is what remains after a whole-number third, so the two always
                // add up to the receipt: 1000 cents are split into 333 and 667.
                const int part = cents / 3;
                breakdown = {QJsonObject{{"type", codes[0]},
                                         {"amount", Money::fromCents(part).toPlainText()}},
                             QJsonObject{{"type", codes[2]},
                                         {"amount", Money::fromCents(cents - part).toPlainText()}}};
            }
            // The time goes out as UTC, so 00:30 in Harare is sent as 22:30 of the day before. A
            // server that cut the day in UTC would file about half of these receipts a day early,
            // and some of them in the wrong month.
            const QJsonObject r = pay(s, Money::fromCents(cents).toPlainText(),
                                      at.toUTC().toString(Qt::ISODate), method, bank, breakdown);
            receipts.append(r["id"].toInteger());
        }
        // Deposits, expenses, other income and bank charges are drawn independently of each other,
        // so a day may have all of them or none.
        if (rng.bounded(3) == 0)
            deposit(rng.bounded(2) ? m_bankA : m_bankB,
                    Money::fromCents(rng.bounded(1000, 30000)).toPlainText(), day);
        if (rng.bounded(3) == 0)
            expense("EXPENSE", Money::fromCents(rng.bounded(300, 20000)).toPlainText(), day,
                    rng.bounded(3) == 0 ? "cheque"
                    : rng.bounded(2)    ? "cash"
                                        : "bank_transfer",
                    m_categories[rng.bounded(m_categories.size())], m_bankA,
                    rng.bounded(2) ? "sdc" : "");
        if (rng.bounded(6) == 0)
            expense("INCOME", Money::fromCents(rng.bounded(1000, 9000)).toPlainText(), day,
                    rng.bounded(2) ? "cash" : "bank_transfer", m_categories[0], m_bankB);
        // A charge is posted with category 0. The statement shows an expense without a category as
        // null, which the comparison below looks up under code 5900.
        if (rng.bounded(8) == 0)
            expense("BANK_CHARGE", Money::fromCents(rng.bounded(100, 900)).toPlainText(), day,
                    "bank", 0, rng.bounded(2) ? m_bankA : m_bankB);
    }
    // One sponsor pays far ahead; some records are voided today.
    pay(students[0], "9999.99", QDateTime(today, QTime(9, 0), harare).toUTC().toString(Qt::ISODate),
        "bank_transfer", m_bankA);
    // Steps of 7 spread the voids over the year. With few invoices the index wraps round: 28 of
    // them give 0, 7, 14, 21 and then 0 again. The answers are not checked, so asking twice for
    // the same void does no harm to the test.
    for (int i = 0; i < 5 && i < invoices.size(); ++i)
        api().patch(QStringLiteral("/api/invoices/%1/").arg(invoices[i * 7 % invoices.size()]),
                    QJsonObject{{"status", "VOID"}, {"void_reason", "Billed twice"}});
    for (int i = 0; i < 4; ++i)
        api().patch(QStringLiteral("/api/receipts/%1/").arg(receipts[i * 11 % receipts.size()]),
                    QJsonObject{{"status", "void"}, {"reason", "Taken in error"}});

    QTemporaryDir dir;
    const QString journal = dir.filePath("school.journal");
    // Exported once, after the last change. From here on the test only reads, so the journal and
    // the server describe the same books.
    QVERIFY(exportJournal(journal));

    // Every student's balance: the engine's receivable less advance, the records' figure.
    const EngineView all = view(engineBalances(journal, {}));
    for (const qint64 s : students)
        QCOMPARE(all.students.count(s) ? all.students.at(s) : Money(), studentOwes(s));

    // The whole year comes first, then each calendar month cut to the days within it. Clipping
    // matters at both ends, where the first and the last month are usually incomplete.
    QList<std::pair<QDate, QDate>> periods{{first, today}};
    for (QDate mStart(first.year(), first.month(), 1); mStart <= today;
         mStart = mStart.addMonths(1))
        periods.append({std::max(mStart, first), std::min(mStart.addMonths(1).addDays(-1), today)});
    // The 365 days touch at least 12 calendar months, and with the whole year that makes 13
    // periods or more.
    QVERIFY(periods.size() >= 13);
    for (const auto &[start, end] : periods) {
        const QString label = d(start) + QStringLiteral("..") + d(end);
        const QString range = QStringLiteral("?start=%1&end=%2").arg(d(start), d(end));
        // hledger's end date is not part of its period while the server's is, so the day after is
        // given. To cover 31 January the engine gets 1 February.
        const QStringList engineRange{"-b", d(start), "-e", d(end.addDays(1))};

        // As at the end: the trial balance and the financial position.
        const EngineView at = view(engineBalances(journal, {"-e", d(end.addDays(1))}));
        const QJsonObject tb = get("/api/ledger/trial-balance/?as_at=" + d(end));
        Money debits;
        for (const QJsonValue &a : tb["accounts"].toArray()) {
            // Debit less credit gives the server's two columns the single signed form that hledger
            // uses.
            const Money signedBalance = m(a["debit"]) - m(a["credit"]);
            debits += m(a["debit"]);
            // The server has one line each for receivables and advances where the journal has an
            // account for each student, so these two are compared with the sums in the view.
            // Advances are a credit balance and change sign first.
            if (a["kind"] == "receivable")
                QCOMPARE(signedBalance, at.receivables);
            else if (a["kind"] == "advance")
                QCOMPARE(-signedBalance, at.advances);
            else
                QVERIFY2(at.byCode.count(a["code"].toString()) &&
                             at.byCode.at(a["code"].toString()) == signedBalance,
                         qPrintable(label + " " + a["name"].toString()));
        }
        QCOMPARE(m(tb["total_debits"]), debits);
        QVERIFY(tb["balanced"].toBool());
        const QJsonObject fp = get("/api/ledger/financial-position/?as_at=" + d(end));
        QCOMPARE(m(fp["current_assets"]["cash_on_hand"]), at.cash);
        QCOMPARE(m(fp["current_assets"]["bank_total"]), at.bankTotal);
        QCOMPARE(m(fp["current_assets"]["receivables"]), at.receivables);
        QCOMPARE(m(fp["current_liabilities"]["fees_received_in_advance"]), at.advances);
        QCOMPARE(m(fp["equity"]["accumulated_surplus"]), at.surplus);
        QVERIFY(fp["balanced"].toBool());
        for (const QJsonValue &b : fp["current_assets"]["banks"].toArray()) {
            // The bank's id is part of its account code. hledger leaves accounts with a zero
            // balance out of its report, so a bank not found there has to be zero on the server
            // too.
            const QString code = QStringLiteral("1100-%1").arg(b["bank_id"].toInteger());
            QCOMPARE(m(b["amount"]), at.byCode.count(code) ? at.byCode.at(code) : Money());
        }

        // The period: the income statement and the cash flow.
        const EngineView moved = view(engineBalances(journal, engineRange));
        const QJsonObject is = get("/api/ledger/income-statement/" + range);
        // Income is negative in the journal and positive in the statement, hence the change of
        // sign. The lookup with at() throws if the engine has no such account, so a fee known to
        // one side only cannot pass.
        for (const QJsonValue &f : is["fee_income"].toArray())
            QCOMPARE(m(f["amount"]),
                     -moved.byCode.at(QStringLiteral("4000-%1").arg(f["fee_type_id"].toInteger())));
        QCOMPARE(m(is["other_income"]),
                 moved.byCode.count("4900") ? -moved.byCode.at("4900") : Money());
        // Codes that begin with 5 are the expenses: 5000 with the category's id, and 5900 for
        // those without a category. The total is formed from the engine's side, so an expense
        // missing from the statement is noticed as well.
        Money engineExpenses;
        for (const auto &[code, amount] : moved.byCode)
            if (code.startsWith('5'))
                engineExpenses += amount;
        QCOMPARE(m(is["expenses_total"]), engineExpenses);
        for (const QJsonValue &e : is["expenses"].toArray()) {
            const QString code = e["category_id"].isNull()
                                     ? QStringLiteral("5900")
                                     : QStringLiteral("5000-%1").arg(e["category_id"].toInteger());
            QCOMPARE(m(e["amount"]), moved.byCode.at(code));
        }
        QCOMPARE(m(is["surplus"]), moved.surplus);
        // Equity may change in the period by nothing but the surplus.
        QCOMPARE(m(is["equity_closing"]) - m(is["equity_opening"]), moved.surplus);

        const QJsonObject cf = get("/api/ledger/cash-flow/" + range);
        // Deposits cancel out here, since they take from cash what they add to a bank. The two
        // lines below check each side by itself, where they do count.
        QCOMPARE(m(cf["net_change"]), moved.cash + moved.bankTotal);
        QCOMPARE(m(cf["cash_movement"]), moved.cash);
        QCOMPARE(m(cf["bank_movement"]), moved.bankTotal);
        // The pivot puts the value of the fee tag in place of the account name, so the keys of
        // this map are fee codes. The query keeps only the cash and bank side of receipts, because
        // with the other side included each receipt would come to zero.
        const auto byFee = engineBalances(
            journal, engineRange + QStringList{"--pivot", "fee", "tag:source=receipt",
                                               "^assets:(cash|bank):"});
        Money receiptsTotal;
        for (const QJsonValue &c : cf["receipts_by_fee_code"].toArray()) {
            QCOMPARE(m(c["amount"]),
                     byFee.count(c["code"].toString()) ? byFee.at(c["code"].toString()) : Money());
            receiptsTotal += m(c["amount"]);
        }
        QCOMPARE(m(cf["receipts_total"]), receiptsTotal);
        // Only the bank side of each deposit is asked for. The cash side would cancel it and leave
        // a total of zero.
        const auto deposits = engineBalances(
            journal, engineRange + QStringList{"tag:source=deposit", "^assets:bank"});
        Money deposited;
        for (const auto &[account, amount] : deposits)
            deposited += amount;
        QCOMPARE(m(cf["deposits"]), deposited);
    }
}

// The server stopped and started again books nothing twice and loses nothing.
void TstServerGeneralLedger::booksStandAfterARestart()
{
    // Both answers are read before the stop and compared as whole JSON objects afterwards, so a
    // changed id, code or order is noticed as well as a changed amount.
    const QJsonObject tb = get("/api/ledger/trial-balance/");
    const QJsonObject accounts = get("/api/ledger/accounts/");
    m_server.stop();
    // Started with the same demo options as the first time, so the equal answers also show that
    // this setup does not book again on existing data.
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    m_api = std::make_unique<ApiClient>(m_server.baseUrl());
    QVERIFY(m_api->login("bursar", ServerProcess::defaultDemoPassword()).contains("access"));
    QCOMPARE(get("/api/ledger/trial-balance/"), tb);
    QCOMPARE(get("/api/ledger/accounts/"), accounts);
}

void TstServerGeneralLedger::seedRates(const QList<std::pair<QDate, QString>> &rates)
{
    // The server is stopped before its database is written to directly, and started again
    // afterwards with a new client and login. Ids made earlier stay valid because the data
    // remains.
    m_server.stop();
    {
        QSqlDatabase db;
        if (m_server.onPostgres()) {
            db = m_server.database()->open("rates");
        } else {
            // The connection must have the name "rates" in both branches, since it is removed
            // under that name below.
            db = QSqlDatabase::addDatabase("QSQLITE", "rates");
            db.setDatabaseName(m_server.dataDir() + "/korvane.sqlite3");
            QVERIFY(db.open());
        }
        QSqlQuery q(db);
        // Replaces the list of accepted currencies, which is kept as JSON text. ZWG becomes the
        // only entry, and the currency test later expects a bank in EUR to be refused.
        QVERIFY(q.exec("UPDATE schools SET accepted_currencies = '[\"ZWG\"]' WHERE id = 1"));
        for (const auto &[day, rate] : rates) {
            QVERIFY(q.prepare("INSERT INTO exchange_rates (school_id, currency, rate_date, "
                              "rate_micros, source, created_at) VALUES (1, 'ZWG', ?, ?, "
                              "'Reserve bank', '2027-01-01T00:00:00Z')"));
            q.addBindValue(d(day));
            // The rate is stored as a whole number of millionths: 27.12 becomes 27120000. Adding
            // 0.5 rounds to the nearest, because the product may land just below the whole number
            // and the cast cuts off the fraction.
            q.addBindValue(qint64(rate.toDouble() * 1'000'000 + 0.5));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
    }
    // This has to follow the inner block. Qt requires the database object and its queries to be
    // gone before their connection is removed.
    QSqlDatabase::removeDatabase("rates");
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    m_api = std::make_unique<ApiClient>(m_server.baseUrl());
    QVERIFY(m_api->login("bursar", ServerProcess::defaultDemoPassword()).contains("access"));
}

// ZiG taken, banked at another day's rate and partly spent: the drawer and the bank keep their
// ZiG apart, the difference against the dollars it was carried at is realised when it leaves,
// what is still held is valued at the statement day's rate, and hledger, valuing the exported
// journal at that day, agrees to the cent.
void TstServerGeneralLedger::foreignMoneyIsValuedAtEachDaysRate()
{
    const QDate today =
        QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone("Africa/Harare")).date();
    // The three days are in order and all in the past, each with a rate of its own. The statement
    // day comes after the last posting, so between the two only the rate changes.
    const QDate taken = today.addDays(-6), banked = today.addDays(-4), valued = today.addDays(-2);
    seedRates({{taken, "27.12"}, {banked, "30"}, {valued, "25.5"}});

    // A bank keeps one currency the school accepts.
    const ApiReply zedBank =
        api().post("/api/banks/", QJsonObject{{"name", "Zed"}, {"currency", "ZWG"}});
    QCOMPARE(zedBank.status, 201);
    QCOMPARE(zedBank.object()["currency"], "ZWG");
    const qint64 zed = zedBank.object()["id"].toInteger();
    QCOMPARE(api().post("/api/banks/", QJsonObject{{"name", "Euro"}, {"currency", "EUR"}}).status,
             400);
    QCOMPARE(get(QStringLiteral("/api/banks/%1/").arg(m_bankA))["currency"], "USD");

    // An entry in ZiG is valued at the rate in force on its day, never at another.
    const auto income = [&](const QDate &on, const QString &amount, const QJsonObject &more) {
        QJsonObject body{
            {"transaction_type", "INCOME"}, {"amount", amount},  {"date", d(on)},
            {"payment_method", "cash"},     {"currency", "ZWG"}, {"category", "Tuck shop"}};
        for (auto it = more.begin(); it != more.end(); ++it)
            body.insert(it.key(), it.value());
        return api().post("/api/cashbook/transactions/", body);
    };
    // 27 is close to the stored 27.12 but not equal to it, and that is enough for a refusal.
    const ApiReply wrongRate = income(taken, "2712.00", {{"exchange_rate", "27"}});
    QCOMPARE(wrongRate.status, 400);
    QVERIFY2(wrongRate.body.contains("exchange_rate: The rate for"), wrongRate.body.constData());
    // Three days before the first stored rate. No rate is in force yet, and a later one must not
    // be used in its place.
    const ApiReply noRate = income(taken.addDays(-3), "2712.00", {});
    QCOMPARE(noRate.status, 400);
    QVERIFY2(noRate.body.contains("exchange_rate: No rate of ZiG"), noRate.body.constData());
    // 2712.00 divided by 27.12 is exactly 100.00, the dollars at which this ZiG is carried from
    // now on.
    const ApiReply in = income(taken, "2712.00", {{"exchange_rate", "27.12"}});
    QCOMPARE(in.status, 201);
    QCOMPARE(in.object()["currency"], "ZWG");
    QCOMPARE(in.object()["base_amount"], "100.00");
    QCOMPARE(in.object()["exchange_rate"], "27.12");

    // ZiG goes to a ZiG account only; dollars are not matched to a ZiG slip.
    QCOMPARE(api()
                 .post("/api/bank-deposits/", QJsonObject{{"bank", QString::number(m_bankA)},
                                                          {"amount", "10.00"},
                                                          {"currency", "ZWG"},
                                                          {"deposit_date", d(banked)}})
                 .status,
             400);
    // Takes 2000 of the 2712 ZiG out of the drawer and leaves 712 there.
    const qint64 slip = deposit(zed, "2000.00", banked);
    QVERIFY(slip > 0);
    QCOMPARE(get(QStringLiteral("/api/bank-deposits/%1/").arg(slip))["currency"], "ZWG");
    const qint64 student = newStudent("Moyo");
    const qint64 dollars = pay(student, "5.00", d(banked))["id"].toInteger();
    const ApiReply mixed =
        api().post(QStringLiteral("/api/bank-deposits/%1/match-receipts/").arg(slip),
                   QJsonObject{{"receipt_ids", QJsonArray{dollars}}});
    QCOMPARE(mixed.status, 409);
    QVERIFY2(mixed.body.contains("in US$, not ZiG"), mixed.body.constData());
    // The money in it stays in the currency it was paid in.
    QCOMPARE(api()
                 .patch(QStringLiteral("/api/banks/%1/").arg(zed), QJsonObject{{"currency", "USD"}})
                 .status,
             409);
    // Money paid straight into a bank is in the bank's currency.
    const ApiReply zigToDollarBank =
        api().post("/api/receipts/", QJsonObject{{"student", student},
                                                 {"amount", "1.00"},
                                                 {"payment_method", "bank_transfer"},
                                                 {"bank", QString::number(m_bankA)},
                                                 {"bank_reference", "TRX-Z"},
                                                 {"receipt_type", "TUITION"},
                                                 {"currency", "ZWG"},
                                                 {"tendered_amount", "30.00"},
                                                 {"exchange_rate", "30"},
                                                 {"date_paid", d(banked)}});
    QCOMPARE(zigToDollarBank.status, 400);
    QVERIFY2(zigToDollarBank.body.contains("bank: The bank keeps US$, not ZiG"),
             zigToDollarBank.body.constData());
    const ApiReply chargeInZig =
        api().post("/api/cashbook/transactions/", QJsonObject{{"transaction_type", "BANK_CHARGE"},
                                                              {"amount", "5.00"},
                                                              {"currency", "ZWG"},
                                                              {"date", d(banked)},
                                                              {"payment_method", "bank"},
                                                              {"bank", QString::number(m_bankA)}});
    QCOMPARE(chargeInZig.status, 400);
    QVERIFY2(chargeInZig.body.contains("currency: The bank keeps US$"),
             chargeInZig.body.constData());
    // ZiG spent from the drawer.
    const ApiReply spent = api().post("/api/cashbook/transactions/",
                                      QJsonObject{{"transaction_type", "EXPENSE"},
                                                  {"amount", "100.00"},
                                                  {"currency", "ZWG"},
                                                  {"date", d(banked)},
                                                  {"payment_method", "cash"},
                                                  {"category", QString::number(m_categories[0])},
                                                  {"description", "Bread"}});
    QCOMPARE(spent.status, 201);
    // 100.00 at the day's rate of 30 is 3.33 when rounded. It leaves 612 ZiG in the drawer.
    QCOMPARE(spent.object()["base_amount"], "3.33");

    // The cashbook's day: each currency apart.
    const QJsonObject day = get("/api/cashbook/day-totals/?date=" + d(taken));
    bool zigInDrawer = false;
    for (const QJsonValue &c : day["cash_by_currency"].toArray())
        if (c["currency"] == "ZWG") {
            zigInDrawer = true;
            QCOMPARE(c["amount"], "2712.00");
            QCOMPARE(c["base_amount"], "100.00");
        }
    QVERIFY(zigInDrawer);
    QCOMPARE(day["entries"]["by_currency"].toArray().last()["income"], "2712.00");

    // Banked at 30: 2000 of the 2712 ZiG carried at $100.00 is $73.75, worth $66.67 there.
    // Spent 100 ZiG: carried at $3.69 of the $26.25 left, worth $3.33.
    const QJsonObject bankedDay =
        get(QStringLiteral("/api/ledger/income-statement/?start=%1&end=%1").arg(d(banked)));
    // The deposit loses 73.75 - 66.67 = 7.08 and the spending 3.69 - 3.33 = 0.36, together 7.44. A
    // loss is shown as negative.
    QCOMPARE(bankedDay["exchange_gains"]["realised"], "-7.44");
    // At 25.50 on the later day: 612 ZiG in the drawer carried at $22.56 is $24.00, 2000 in
    // the bank carried at $66.67 is $78.43.
    const QString range = QStringLiteral("?start=%1&end=%2").arg(d(taken), d(valued));
    // The drawer gains 24.00 - 22.56 = 1.44 and the bank 78.43 - 66.67 = 11.76, together 13.20.
    // The realised part stays the same, as no ZiG leaves after the day of banking.
    const QJsonObject is = get("/api/ledger/income-statement/" + range);
    QCOMPARE(is["exchange_gains"]["realised"], "-7.44");
    QCOMPARE(is["exchange_gains"]["unrealised"], "13.20");
    // The money at the end is the money at the start, the flows and the exchange difference.
    const QJsonObject cf = get("/api/ledger/cash-flow/" + range);
    QCOMPARE(m(cf["closing"]["total"]) - m(cf["opening"]["total"]),
             m(cf["net_change"]) + m(cf["exchange_difference"]));
    QVERIFY(!m(cf["exchange_difference"]).isZero());
    const QJsonObject fp = get("/api/ledger/financial-position/?as_at=" + d(valued));
    QCOMPARE(fp["balanced"], true);
    QCOMPARE(fp["equity"]["unrealised_exchange_difference"], "13.20");
    // Stays zero if no ZiG bank is listed, so the check after the loop fails in that case too.
    Money zigBank;
    for (const QJsonValue &b : fp["current_assets"]["banks"].toArray())
        if (b["currency"] == "ZWG") {
            QCOMPARE(b["foreign_amount"], "2000.00");
            zigBank = m(b["amount"]);
        }
    QCOMPARE(zigBank, m("78.43"));
    QCOMPARE(get("/api/ledger/trial-balance/?as_at=" + d(valued))["balanced"], true);
    // The drawer's ZiG account: each line its ZiG beside the dollars it is booked at.
    qint64 drawer = 0;
    // The drawer has a cash account for each currency, so the one in ZWG has to be picked out
    // before its register can be read.
    for (const QJsonValue &a : get("/api/ledger/accounts/?kind=cash")["accounts"].toArray())
        if (a["currency"] == "ZWG")
            drawer = a["id"].toInteger();
    QVERIFY(drawer > 0);
    const QJsonArray lines = get(QStringLiteral("/api/ledger/accounts/%1/register/?start=%2&end=%3")
                                     .arg(drawer)
                                     .arg(d(taken), d(valued)))["entries"]
                                 .toArray();
    // The income, the deposit and the spending, in that order. The deposit is credited at the
    // carried 73.75 and not at its worth of 66.67, for the difference is booked apart as an
    // exchange loss.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0]["foreign_amount"], "2712.00");
    QCOMPARE(lines[0]["debit"], "100.00");
    QCOMPARE(lines[1]["foreign_amount"], "-2000.00");
    QCOMPARE(lines[1]["credit"], "73.75");

    // hledger, valuing the same books at the same day's rate: every account agrees, and what it
    // finds beyond the booked entries is the unrealised difference.
    QTemporaryDir dir;
    const QString journal = dir.filePath("zig.journal");
    QVERIFY(exportJournal(journal));
    // ZiG is turned into dollars at the rate of the report's end. That end is given as the day
    // after, so the statement day is the last one counted and its rate of 25.5 applies.
    const QStringList valuedAt{"-e", d(valued.addDays(1)), "--value=end,$"};
    const auto engine = engineBalances(journal, valuedAt);
    QVERIFY(!engine.count("!failed"));
    // The booked entries add up to zero in dollars over all accounts. Anything left in the total
    // comes from valuing the ZiG at the new rate, and that must be the 13.20 the server calls
    // unrealised.
    Money engineTotal;
    std::map<QString, Money> byCode;
    for (const auto &[account, amount] : engine) {
        engineTotal += amount;
        byCode[codeOf(account)] += amount;
    }
    QCOMPARE(engineTotal, m("13.20"));
    // The 612 ZiG left in the drawer at 25.5 are 24.00.
    QCOMPARE(byCode.at("1000-ZWG"), m("24.00"));
    // The realised loss is a debit in the journal, so it is positive here while the income
    // statement shows -7.44.
    QCOMPARE(byCode.at("4950"), m("7.44"));
    const QJsonObject tb = get("/api/ledger/trial-balance/?as_at=" + d(valued));
    for (const QJsonValue &a : tb["accounts"].toArray()) {
        // Receivables and advances are left out because the journal keeps them by student. A line
        // without a code has no account there to be compared with.
        if (a["kind"] == "receivable" || a["kind"] == "advance" || a["code"].toString().isEmpty())
            continue;
        QCOMPARE(m(a["debit"]) - m(a["credit"]), byCode.at(a["code"].toString()));
    }
}

// The test has no windows but needs an application object for the processes it starts and for the
// path of its own binary. The include after it brings in the code that moc makes for a Q_OBJECT
// class declared in a source file.
QTEST_GUILESS_MAIN(TstServerGeneralLedger)
#include "tst_server_general_ledger.moc"
