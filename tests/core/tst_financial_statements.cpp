// The statements as the ledger gives them: each answer read into the figures the page and the
// exports show; an answer that is not the statement refused, naming the field, never read as
// zero; and the words of the cash flow's closing figure.
#include "../support/ledger_answers.h"
#include "core/financial_statements.h"

#include <QJsonDocument>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// QTest runs each private slot as a test and feeds it the rows of the slot of the same name ending
// in _data, if there is one. The tests share no state: each builds its own answer from the ledger
// fixtures, so a slot can be added, moved or run alone.
class TestFinancialStatements : public QObject {
    Q_OBJECT
private slots:
    void trialBalance();
    void financialPosition();
    void incomeStatement();
    void incomeStatementExchangeLine_data();
    void incomeStatementExchangeLine();
    void cashFlow();
    void notes();
    void unreadableAnswersAreRefused_data();
    void unreadableAnswersAreRefused();
    void cashChange_data();
    void cashChange();
};

void TestFinancialStatements::trialBalance()
{
    const auto d = statementFromLedger(ReportKind::TrialBalance, ledgerAnswer(kLedgerTrialBalance));
    // The result is empty when the answer is refused. QVERIFY leaves the test at this point, so
    // the figures below are never read through an empty result.
    QVERIFY(d);
    QCOMPARE(d->basis, QStringLiteral("accrual"));
    const TrialBalance &t = d->trial;
    QCOMPARE(t.asAt, QDate(2026, 2, 28));
    QCOMPARE(t.accounts.size(), 5);
    QCOMPARE(t.accounts[3].name, QStringLiteral("Fees received in advance"));
    QCOMPARE(t.accounts[3].credit.cents(), 99999);
    QCOMPARE(t.totalDebits.cents(), 8089187);
    QCOMPARE(t.totalCredits.cents(), 8089187);
    // The two totals above are both 8089187 cents, so the difference has to be zero. For this
    // statement it is a stored field, while the financial position works its own out through a
    // method.
    QVERIFY(t.difference.isZero());
    // The panel beside the table: what is owed, and what is held for students in credit.
    QCOMPARE(t.receivables.cents(), 5937187);
    QCOMPARE(t.receivablesStudents, 234);
    QCOMPARE(t.advances.cents(), 99999);
    QCOMPARE(t.advanceStudents, 36);
}

void TestFinancialStatements::financialPosition()
{
    const auto d =
        statementFromLedger(ReportKind::FinancialPosition, ledgerAnswer(kLedgerFinancialPosition));
    QVERIFY(d);
    const FinancialPosition &p = d->position;
    // Assets and claims meet at the same figure: 152000 cash, 2000000 in the bank and 5937187
    // receivable make 8089187 cents, and so do 150000 of liabilities and 7939187 of surplus below.
    QCOMPARE(p.cash.cents(), 152000);
    QCOMPARE(p.banks, (QList<AmountLine>{{"CBZ Bank", Money::fromCents(2000000)}}));
    QCOMPARE(p.receivables.cents(), 5937187);
    // Money paid ahead is owed back: a liability, not the school's own.
    QCOMPARE(p.advances.cents(), 150000);
    QCOMPARE(p.totalLiabilities.cents(), 150000);
    QCOMPARE(p.surplus.cents(), 7939187);
    QCOMPARE(p.totalLiabilitiesAndEquity.cents(), 8089187);
    QVERIFY(p.difference().isZero());
    // The fixture has no exchange line, and the field stays empty instead of holding zero. A
    // reader of the statement can thus tell "no such line" from "a line of 0.00".
    QVERIFY(!p.unrealisedExchange);

    // Foreign money held: its unrealised difference is a line of the equity of its own.
    QJsonObject answer = ledgerAnswer(kLedgerFinancialPosition);
    // QJsonObject::value returns a copy, so a change to the equity does not reach the answer until
    // the object is inserted again. Both edits below need that second insert.
    QJsonObject equity = answer.value("equity").toObject();
    equity.insert("unrealised_exchange_difference", "13.20");
    answer.insert("equity", equity);
    const auto foreign = statementFromLedger(ReportKind::FinancialPosition, answer);
    QVERIFY(foreign);
    QCOMPARE(foreign->position.unrealisedExchange, std::optional(Money::fromCents(1320)));
    equity.insert("unrealised_exchange_difference", "thirteen");
    answer.insert("equity", equity);
    // The line may be absent, but once it is present it must read as an amount. "thirteen" makes
    // the whole statement fail instead of dropping the line.
    QVERIFY(!statementFromLedger(ReportKind::FinancialPosition, answer));
}

void TestFinancialStatements::incomeStatement()
{
    const auto d = statementFromLedger(ReportKind::Income, ledgerAnswer(kLedgerIncomeStatement));
    QVERIFY(d);
    const IncomeStatement &s = d->income;
    QCOMPARE(s.start, QDate(2026, 1, 1));
    QCOMPARE(s.end, QDate(2026, 3, 31));
    // A fee type without a name is shown by its code, underscores kept.
    QCOMPARE(s.feeIncome, (QList<AmountLine>{{"Tuition", Money::fromCents(5000000)},
                                             {"SPECIAL_LEVY", Money::fromCents(12000)}}));
    QCOMPARE(s.otherIncome.cents(), 30000);
    // Fees of 5000000 and 12000 and other income of 30000 add up to 5042000 cents, so the total
    // includes the fee type that has no name.
    QCOMPARE(s.totalIncome.cents(), 5042000);
    // Bank charges stand as the last of the expense lines, so code that appends or reorders
    // expenses will show up here.
    QCOMPARE(s.expenses.last(), (AmountLine{"Bank charges", Money::fromCents(1250)}));
    QCOMPARE(s.totalExpenses.cents(), 2001250);
    // The surplus is checked against the movement in equity over the period, which ties the income
    // statement to the position at both ends.
    QCOMPARE(s.surplus, s.equityClosing - s.equityOpening);
}

void TestFinancialStatements::incomeStatementExchangeLine_data()
{
    QTest::addColumn<QJsonValue>("fx");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<qint64>("realised");
    QTest::addColumn<qint64>("unrealised");
    QTest::newRow("a loss banked, a gain held")
        << QJsonValue(QJsonObject{{"realised", "-7.44"}, {"unrealised", "13.20"}}) << true
        << qint64(-744) << qint64(1320);
    // A default QJsonValue is null, and the test takes that as "leave the key out", so this row
    // sends the fixture as it stands.
    QTest::newRow("no line from a school of dollars")
        << QJsonValue() << true << qint64(0) << qint64(0);
    // One unreadable figure of the pair is enough for refusal, although "0.00" beside it reads.
    // The two zeros that end the row only fill their columns, since the test returns before
    // comparing them.
    QTest::newRow("a figure that does not read")
        << QJsonValue(QJsonObject{{"realised", "lost"}, {"unrealised", "0.00"}}) << false
        << qint64(0) << qint64(0);
}

// The exchange difference is its own pair of lines, read or the whole answer refused.
void TestFinancialStatements::incomeStatementExchangeLine()
{
    QFETCH(QJsonValue, fx);
    QFETCH(bool, reads);
    QFETCH(qint64, realised);
    QFETCH(qint64, unrealised);
    QJsonObject answer = QJsonDocument::fromJson(kLedgerIncomeStatement).object();
    if (!fx.isUndefined() && !fx.isNull())
        answer.insert("exchange_gains", fx);
    const auto d = statementFromLedger(ReportKind::Income, answer);
    QCOMPARE(d.has_value(), reads);
    // A refused answer has no figures to compare, and the expected refusal has just been checked,
    // so the row ends here as passed.
    if (!d)
        return;
    // Presence is checked apart from the amount, because value_or below turns a missing line into
    // zero cents and could not tell it from a real 0.00.
    QCOMPARE(d->income.exchangeRealised.has_value(), fx.isObject());
    QCOMPARE(d->income.exchangeRealised.value_or(Money()).cents(), realised);
    QCOMPARE(d->income.exchangeUnrealised.value_or(Money()).cents(), unrealised);
}

void TestFinancialStatements::cashFlow()
{
    const auto d = statementFromLedger(ReportKind::CashFlow, ledgerAnswer(kLedgerCashFlow));
    QVERIFY(d);
    const CashFlowStatement &c = d->cashFlow;
    QCOMPARE(c.receiptsByFeeCode, (QList<AmountLine>{{"TUITION", Money::fromCents(150000)},
                                                     {"SPECIAL_LEVY", Money::fromCents(24090)}}));
    QCOMPARE(c.bankCharges.cents(), 1250);
    QCOMPARE(c.deposits.cents(), 1500000);
    QCOMPARE(c.netChange.cents(), -1825910);
    // Closing less opening equals the net change here because no foreign money is held. With an
    // exchange difference the closing money also contains that difference.
    QCOMPARE(c.closingTotal - c.openingTotal, c.netChange);
    QCOMPARE(c.cashMovement.cents(), -1825910);
    QVERIFY(!c.exchangeDifference);

    // Foreign money held over the period: the money at the end is the flows and its difference.
    QJsonObject answer = ledgerAnswer(kLedgerCashFlow);
    answer.insert("exchange_difference", "5.76");
    const auto foreign = statementFromLedger(ReportKind::CashFlow, answer);
    QVERIFY(foreign);
    QCOMPARE(foreign->cashFlow.exchangeDifference, std::optional(Money::fromCents(576)));
}

void TestFinancialStatements::notes()
{
    const auto d = statementFromLedger(ReportKind::Notes, ledgerAnswer(kLedgerNotes));
    QVERIFY(d);
    const StatementNotes &n = d->notes;
    QCOMPARE(n.end, QDate(2026, 2, 28));
    QVERIFY(n.basisNote.startsWith(QStringLiteral("Prepared on the accrual basis")));
    QCOMPARE(n.receiptsByMethod.size(), 2);
    QCOMPARE(n.receiptsByMethod[1].label, QStringLiteral("Bank Transfer (CBZ Bank)"));
    QCOMPARE(n.receiptsByMethod[1].count, 1);
    QCOMPARE(n.receiptsByMethod[1].amount.cents(), 2000);
    QCOMPARE(n.aging[AgingNotYetDue].cents(), 10000);
    QCOMPARE(n.aging[AgingOver90].cents(), 2500);
    QCOMPARE(n.agingTotal.cents(), 17500);
    // The total agrees with the statuses listed next: 40 + 3 + 10 + 2 + 1 = 56, so void invoices
    // are counted too.
    QCOMPARE(n.invoicesTotal, 56);
    QCOMPARE(n.invoicesByStatus,
             (QList<std::pair<QString, int>>{
                 {"Paid", 40}, {"Partly Paid", 3}, {"Pending", 10}, {"Overdue", 2}, {"Void", 1}}));
}

void TestFinancialStatements::unreadableAnswersAreRefused_data()
{
    // The report kind travels as an int, so the enum needs no registration with Qt's meta-type
    // system. The test also uses the number as an index into its list of fixtures.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("field");
    QTest::newRow("a total that is no amount")
        << int(ReportKind::TrialBalance) << QByteArray(R"("total_debits": "80891.87")")
        << QByteArray(R"("total_debits": "n/a")") << "total_debits";
    // The text removed includes the comma and the space after it, so what remains is still valid
    // JSON and the refusal comes from the missing field, not from a parse error. The field is
    // named by its list and key, without the position of the account.
    QTest::newRow("an account's figure missing")
        << int(ReportKind::TrialBalance) << QByteArray(R"("debit": "1520.00", )") << QByteArray()
        << "accounts.debit";
    QTest::newRow("a nested figure missing")
        << int(ReportKind::FinancialPosition) << QByteArray(R"("cash_on_hand": "1520.00",)")
        << QByteArray() << "current_assets.cash_on_hand";
    QTest::newRow("no date") << int(ReportKind::Income) << QByteArray(R"("start": "2026-01-01")")
                             << QByteArray(R"("start": "")") << "start";
    QTest::newRow("a list that is not one")
        << int(ReportKind::CashFlow)
        << QByteArray(
               R"("expenses": [{"category_id": 1, "name": "Salaries", "amount": "20287.50"}])")
        << QByteArray(R"("expenses": {})") << "expenses";
    // 5.5 is a valid JSON number but no count. It has to be refused, not rounded or cut to 5.
    QTest::newRow("a count that is not whole")
        << int(ReportKind::Notes) << QByteArray(R"("invoices_total": 56)")
        << QByteArray(R"("invoices_total": 5.5)") << "invoices_total";
}

void TestFinancialStatements::unreadableAnswersAreRefused()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, field);
    // The order must follow the numeric values of ReportKind, since the kind picks the entry. A
    // new kind placed in the middle of the enum needs its fixture at the same place here.
    const char *answers[] = {kLedgerTrialBalance, kLedgerFinancialPosition, kLedgerIncomeStatement,
                             kLedgerCashFlow, kLedgerNotes};
    QByteArray json(answers[kind]);
    // Guards the rows against a changed fixture: if the text to be replaced is gone, the test
    // stops and prints it, instead of carrying on with an answer that was never altered.
    QVERIFY2(json.contains(from), from.constData());
    // Only the first occurrence is replaced, so one account loses its debit while the others stay
    // whole. A single bad entry must be enough to refuse the statement.
    json.replace(json.indexOf(from), from.size(), to);
    QString error;
    QVERIFY(!statementFromLedger(ReportKind(kind), ledgerAnswer(json.constData()), &error));
    QCOMPARE(error, QStringLiteral("The server's answer could not be read (%1).").arg(field));
    // An empty answer is no statement either.
    QVERIFY(!statementFromLedger(ReportKind(kind), QJsonObject()));
}

void TestFinancialStatements::cashChange_data()
{
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("figure");
    // The direction is told by the caption alone, so the figure drops its sign: -1825910 cents
    // become $18259.10, with no thousands separator.
    QTest::newRow("decrease, said in words, unsigned") << qint64(-1825910) << "NET DECREASE IN CASH"
                                                       << "$18259.10";
    QTest::newRow("increase") << qint64(2528750) << "NET INCREASE IN CASH"
                              << "$25287.50";
    // Zero is the boundary and falls on the side of the increase. The row of a single cent down
    // pins the other side of it.
    QTest::newRow("none") << qint64(0) << "NET INCREASE IN CASH"
                          << "$0.00";
    QTest::newRow("a cent down") << qint64(-1) << "NET DECREASE IN CASH"
                                 << "$0.01";
}

void TestFinancialStatements::cashChange()
{
    QFETCH(qint64, cents);
    const auto [caption, figure] = cashChangeCaption(Money::fromCents(cents));
    // QTEST fetches the expected value from the named column itself, so these two columns need no
    // QFETCH, whose variables would clash with the names bound above.
    QTEST(caption, "caption");
    QTEST(figure, "figure");
}

// Runs the tests without creating an application object. The moc file is included below because a
// class with Q_OBJECT is declared in this source file and not in a header.
QTEST_APPLESS_MAIN(TestFinancialStatements)
#include "tst_financial_statements.moc"
