/*
 * Checks the statements drawn from receipts, cashbook entries and invoices: trial balance,
 * financial position, income, cash flow and notes. The three JSON lists are first read into one
 * StatementFacts value, and each statement is then computed from it, with dates passed in and no
 * system clock. Most tests use the same small school, whose figures are worked out by hand, so the
 * totals of one statement can be checked against another. Further tests bring in negative
 * balances, receipts with incomplete breakdowns, the day limits of invoice aging and empty lists.
 */
#include "core/financial_statements.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace korvane;

namespace {

// Text that does not parse gives an empty array, so a broken literal would look like a school
// without records.
QJsonArray list(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).array();
}

// Expected values are whole cents, so no rounding enters the comparison: cents(8000) is 80.00.
Money cents(qint64 c)
{
    return Money::fromCents(c);
}

// A small school worked by hand.
//  Receipts: 100 cash (tuition+levy split), 50 EcoCash, 30 bank transfer at CBZ, 20 bank
//  without a bank name, 40 void (left out), 10 by cheque. Receipts total 210.
//  Expenses: 25 cash, 15 bank, 5 without a method; a 99 INCOME entry is not an expense.
//  Invoices: PENDING 200-50, OVERDUE 80-0, PARTIAL 60-20, PAID 40-40, VOID 500-0,
//  CANCELLED 70-0, lower-case "paid" 10-10.
const char *kReceipts = R"([
  {"amount": 100, "payment_method": "cash", "fee_breakdown": [
      {"type": "TUITION", "amount": 70}, {"type": "LEVY", "amount": "30"}]},
  {"amount": "50.00", "payment_method": "EcoCash", "receipt_type": "LEVY"},
  {"amount": 30, "payment_method": "bank_transfer", "bank_name": " CBZ ", "bank": "2",
   "fee_type": "GPF"},
  {"amount_paid": 20, "amount": 999, "payment_method": "bank"},
  {"amount": 40, "payment_method": "cash", "status": "void", "receipt_type": "TUITION"},
  {"amount": 10, "payment_method": "cheque", "receipt_type": "TUITION"}
])";
// The three expenses differ in what can name them: a category name, a fund type with a
// description, and a description alone. The income statement and the notes choose differently
// among these.
const char *kCashbook = R"([
  {"transaction_type": "EXPENSE", "amount": 25, "payment_method": "cash",
   "category": "3", "category_name": "Stationery"},
  {"transaction_type": "EXPENSE", "amount": "15", "payment_method": "BANK_TRANSFER",
   "fund_type": "SDC", "description": "Bank fee"},
  {"transaction_type": "EXPENSE", "amount": 5, "description": "Petty"},
  {"transaction_type": "INCOME", "amount": 99, "payment_method": "cash"}
])";
// The student is given as a number, as student_id and as an object with an id. The first and third
// invoices belong to the same student 1, which matters for the student count.
const char *kInvoices = R"([
  {"status": "PENDING", "total_amount": 200, "paid_amount": 50, "student": 1,
   "issue_date": "2025-03-01"},
  {"status": "OVERDUE", "total_amount": "80", "paid_amount": 0, "student_id": 2,
   "issue_date": "2024-12-01"},
  {"status": "PARTIAL", "total_amount": 60, "paid_amount": 20, "student": {"id": 1},
   "issue_date": "2025-02-01"},
  {"status": "PAID", "total_amount": 40, "paid_amount": 40, "student": 3,
   "issue_date": "2025-01-01"},
  {"status": "VOID", "total_amount": 500, "paid_amount": 0, "student": 4,
   "issue_date": "2025-03-01"},
  {"status": "Cancelled", "total_amount": 70, "paid_amount": 0, "student": 5,
   "issue_date": "2025-03-01"},
  {"status": "paid", "total_amount": 10, "paid_amount": 10, "student": 6}
])";

// Reads the lists afresh on each call, so no test can affect another. The argument order is
// receipts, cashbook, invoices; all three are plain arrays, so the compiler would not notice a
// swap.
StatementFacts school()
{
    return readStatementFacts(list(kReceipts), list(kCashbook), list(kInvoices));
}

// A fixed moment keeps the invoice ages the same whenever the tests run.
const QDateTime kNow(QDate(2025, 3, 31), QTime(10, 0));

} // namespace

class TestFinancialStatements : public QObject {
    Q_OBJECT
private slots:
    void trialBalanceOfTheSchool();
    void trialBalanceBalancesWithoutMethodsAndWithNegatives();
    void positionBalancesHonestly();
    void incomeLinesInOrderAndMakeUpTheTotal();
    void cashFlow();
    void notesOfTheSchool();
    void agingBounds_data();
    void agingBounds();
    void emptyLists();
};

void TestFinancialStatements::trialBalanceOfTheSchool()
{
    const TrialBalance t = trialBalance(school(), QDate(2025, 3, 31));
    // Cash: 100 + 10 (cheque) - 25 - 5 (no method is cash). Bank: 50 + 30 + 20 - 15.
    QCOMPARE(t.cash, cents(8000));
    QCOMPARE(t.bank, cents(8500));
    // Receivables: 150 + 80 + 40 (PARTIAL counts); VOID, CANCELLED and "paid" do not.
    QCOMPARE(t.receivables, cents(27000));
    QCOMPARE(t.receivablesCount, 3);
    // Students 1 and 2: the number 1 and the object with id 1 count once.
    QCOMPARE(t.receivablesStudents, 2);
    // The PARTIAL invoice is in neither this figure nor the overdue one: 270 - 150 - 80 leaves its
    // 40.
    QCOMPARE(t.receivablesPending, cents(15000));
    QCOMPARE(t.receivablesOverdue, cents(8000));
    // 100 + 50 + 30 + 20 + 10. The fourth receipt counts its amount_paid of 20, not its amount of
    // 999, and the void 40 is left out.
    QCOMPARE(t.receiptsTotal, cents(21000));
    QCOMPARE(t.expensesTotal, cents(4500));

    const QList<AccountRow> rows = t.accounts();
    QCOMPARE(rows.size(), 6);
    // The row order matters to the indexes used here: receivables are the third row, and the two
    // credit rows checked below follow it.
    QCOMPARE(rows[2].name, QStringLiteral("Accounts Receivable (3 invoices, 2 students)"));
    QCOMPARE(rows[3].credit, cents(21000));
    QCOMPARE(rows[4].credit, cents(27000));
    // 80 + 85 + 270 + 45 = 480 = 210 + 270.
    QCOMPARE(t.totalDebits(), cents(48000));
    QCOMPARE(t.totalCredits(), cents(48000));
    QCOMPARE(t.difference(), Money());
}

void TestFinancialStatements::trialBalanceBalancesWithoutMethodsAndWithNegatives()
{
    // Bank spent beyond what it took in; every expense without a method.
    const StatementFacts facts = readStatementFacts(
        list(R"([{"amount": 10, "payment_method": "ecocash"}])"),
        list(R"([{"transaction_type": "EXPENSE", "amount": 30, "payment_method": "bank"},
                 {"transaction_type": "EXPENSE", "amount": 7},
                 {"transaction_type": "EXPENSE", "amount": 3, "payment_method": "cheque"}])"),
        list(R"([{"status": "OVERDUE", "total_amount": 5, "paid_amount": 8}])"));
    const TrialBalance t = trialBalance(facts, QDate(2025, 1, 1));
    // EcoCash counts as bank money: 10 - 30 = -20.
    QCOMPARE(t.bank, cents(-2000));
    // The expense without a method and the one by cheque both leave cash: 0 - 7 - 3 = -10.
    QCOMPARE(t.cash, cents(-1000));
    QCOMPARE(t.receivables, cents(-300)); // overpaid: owed back, still counted with its sign
    QCOMPARE(t.difference(), Money());
    // The debits agree: -20 - 10 - 3 + 40 of expenses = 7, the same as 10 - 3. Negative balances
    // keep their sign and do not move to the other side.
    QCOMPARE(t.totalCredits(), cents(1000 - 300));
}

void TestFinancialStatements::positionBalancesHonestly()
{
    const FinancialPosition p = financialPosition(school(), QDate(2025, 3, 31));
    QCOMPARE(p.cash, cents(8000));
    QCOMPARE(p.bank, cents(8500));
    // PARTIAL is owed money here too.
    QCOMPARE(p.receivables, cents(27000));
    // 210 collected + 270 invoiced not collected - 45 spent.
    QCOMPARE(p.retainedEarnings, cents(43500));
    // 80 + 85 + 270 = 435, which equals the retained earnings above.
    QCOMPARE(p.totalAssets(), cents(43500));
    QCOMPARE(p.totalEquityAndLiabilities(), cents(43500));
    QCOMPARE(p.difference(), Money());
}

void TestFinancialStatements::incomeLinesInOrderAndMakeUpTheTotal()
{
    // Each receipt tests another way to name income: a breakdown that falls short, a zero amount,
    // an empty breakdown beside a fee type, a breakdown line without a type, a plain receipt type,
    // and nothing at all.
    const StatementFacts facts = readStatementFacts(list(R"([
          {"amount": 100, "fee_breakdown": [{"type": "TUITION", "amount": 60},
                                            {"type": "LEVY", "amount": 30}]},
          {"amount": 0, "receipt_type": "SPECIAL_LEVY"},
          {"amount": 5, "fee_type": "GPF", "fee_breakdown": []},
          {"amount": 7, "fee_breakdown": [{"amount": 7}]},
          {"amount": 20, "receipt_type": "TUITION"},
          {"amount": 3}
        ])"),
                                                    list(kCashbook), QJsonArray());
    const IncomeStatement s = incomeStatement(facts, QDate(2025, 1, 1), QDate(2025, 3, 31));
    // Lines stand in order of first appearance. TUITION is 60 + 20, and Other Income is the 10
    // left over plus 7 and 3. It comes third because the remainder belongs to the first receipt. A
    // zero amount still gets its line.
    const QList<AmountLine> revenue{{"TUITION", cents(8000)},
                                    {"LEVY", cents(3000)},
                                    {"Other Income", cents(2000)},
                                    {"SPECIAL_LEVY", Money()},
                                    {"GPF", cents(500)}};
    // The breakdown of the first receipt leaves 10 unnamed: income all the same.
    QCOMPARE(s.revenue, revenue);
    QCOMPARE(s.totalRevenue, cents(13500));
    // The name comes from the category name, then the fund type, then the general label. "Petty"
    // is only a description and is not used here.
    const QList<AmountLine> expenses{
        {"Stationery", cents(2500)}, {"SDC", cents(1500)}, {"Other Expenses", cents(500)}};
    QCOMPARE(s.expenses, expenses);
    QCOMPARE(s.totalExpenses, cents(4500));
    // 135 - 45 = 90.
    QCOMPARE(s.netSurplus(), cents(9000));
}

void TestFinancialStatements::cashFlow()
{
    const CashFlowStatement c = cashFlowStatement(school(), QDate(2025, 1, 1), QDate(2025, 3, 31));
    QCOMPARE(c.receipts, cents(21000));
    QCOMPARE(c.expenses, cents(4500));
    QCOMPARE(c.netOperating(), cents(16500));
    // The second operating line carries the expenses as a negative amount, while the expenses
    // field itself is positive.
    QCOMPARE(c.operating().at(1).second, cents(-4500));
}

void TestFinancialStatements::notesOfTheSchool()
{
    const StatementNotes n = statementNotes(school(), {}, {}, kNow);
    // Cash counts two receipts because the cheque joins it, while the void one is out. The bank
    // name is trimmed, and "Bank" stands in when there is none.
    const QList<std::pair<QString, int>> methods{
        {"Cash", 2}, {"EcoCash", 1}, {"Bank Transfer (CBZ)", 1}, {"Bank Transfer (Bank)", 1}};
    QCOMPARE(n.receiptsByMethod, methods);
    // The notes name an expense by its description when it has no category name, so the 15 is
    // "Bank fee" here but "SDC" in the income statement.
    const QList<AmountLine> categories{
        {"Stationery", cents(2500)}, {"Bank fee", cents(1500)}, {"Petty", cents(500)}};
    QCOMPARE(n.expensesByCategory, categories);
    // PENDING of Mar 1 (30 days): current; PARTIAL of Feb 1 (58 days): 31-60;
    // OVERDUE of Dec 1 (120 days): 90+.
    QCOMPARE(n.aging[AgingCurrent], cents(15000));
    QCOMPARE(n.aging[Aging31To60], cents(4000));
    QCOMPARE(n.aging[Aging61To90], Money());
    QCOMPARE(n.aging[AgingOver90], cents(8000));
    // Seven invoices less the void and the cancelled one. The PARTIAL invoice appears only in this
    // total, so the three counts below add up to 4.
    QCOMPARE(n.invoicesTotal, 5);
    // The status is compared without regard to case, so "PAID" and "paid" both count.
    QCOMPARE(n.invoicesPaid, 2);
    QCOMPARE(n.invoicesPending, 1);
    QCOMPARE(n.invoicesOverdue, 1);
}

// Both sides of each limit are listed: days 30, 60 and 90 still belong to the younger bucket. The
// enum values are cast because the column and its QFETCH must have the same type.
void TestFinancialStatements::agingBounds_data()
{
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<int>("bucket");
    QTest::newRow("30 days") << 30 << int(AgingCurrent);
    QTest::newRow("31 days") << 31 << int(Aging31To60);
    QTest::newRow("60 days") << 60 << int(Aging31To60);
    QTest::newRow("61 days") << 61 << int(Aging61To90);
    QTest::newRow("90 days") << 90 << int(Aging61To90);
    QTest::newRow("91 days") << 91 << int(AgingOver90);
    // A negative age is treated as current.
    QTest::newRow("issued in the future") << -3 << int(AgingCurrent);
}

void TestFinancialStatements::agingBounds()
{
    QFETCH(int, daysAgo);
    QFETCH(int, bucket);
    // Counting back from the fixed date makes the age exact: 30 days before March 31 is March 1.
    const QString issued = kNow.date().addDays(-daysAgo).toString(Qt::ISODate);
    const QJsonArray invoices =
        list(QStringLiteral(R"([{"status": "PENDING", "total_amount": 12, "paid_amount": 0,
                            "issue_date": "%1"},
                           {"status": "OVERDUE", "total_amount": 99}])")
                 .arg(issued)
                 .toUtf8());
    const StatementNotes n = statementNotes(readStatementFacts({}, {}, invoices), {}, {}, kNow);
    // Comparing the whole array shows that the 12.00 lands in one bucket and that the others stay
    // zero. The bucket number serves as index, so the enum must run from 0 to 3.
    std::array<Money, 4> expected{};
    expected[bucket] = cents(1200); // the invoice without an issue date is not aged
    QCOMPARE(n.aging, expected);
}

void TestFinancialStatements::emptyLists()
{
    const StatementFacts facts = readStatementFacts({}, {}, {});
    const StatementNotes n = statementNotes(facts, {}, {}, kNow);
    QVERIFY(n.receiptsByMethod.isEmpty());
    QCOMPARE(n.aging, (std::array<Money, 4>{}));
    QCOMPARE(n.invoicesTotal, 0);
    // A null date is accepted, and empty facts give zero totals.
    QCOMPARE(trialBalance(facts, {}).totalDebits(), Money());
}

QTEST_GUILESS_MAIN(TestFinancialStatements)
#include "tst_financial_statements.moc"
