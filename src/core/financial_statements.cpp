/*
 * Reduces receipts, cashbook entries and invoices to compact facts, then works out each statement
 * from those facts alone. readStatementFacts comes first and settles which records count, whether
 * money is cash or bank, and under which label it falls. Receipts point into the shared
 * revenueLines list by position, so that list must keep its order afterwards. The statement
 * functions do not filter by date: start, end and asAt are just copied into the result, so the
 * facts passed in must already cover the wanted period. computeStatement picks the calculation by
 * kind.
 */
#include "financial_statements.h"

#include "json_util.h"
#include "record_fields.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

namespace korvane {

namespace {

// Serves both as the label for unnamed income and as the label for the unexplained rest of a
// breakdown, so the two add up in one line of the income statement.
const QString kOtherIncome = QStringLiteral("Other Income");

// Adds `amount` to the line named `name`, made on its first amount (zero included).
class OrderedLines {
public:
    // The hash maps a name to its position in the list, which keeps the lines in order of first
    // appearance. Adding 5.00 to A, 2.00 to B and 1.00 to A gives A 6.00, then B 2.00. Names are
    // compared exactly, letter case included.
    void add(const QString &name, Money amount)
    {
        const auto it = m_index.constFind(name);
        if (it != m_index.cend()) {
            m_lines[*it].second += amount;
            return;
        }
        m_index.insert(name, int(m_lines.size()));
        m_lines.append({name, amount});
    }
    const QList<AmountLine> &lines() const { return m_lines; }

private:
    QList<AmountLine> m_lines;
    QHash<QString, int> m_index;
};

// Labels recur on thousands of records: one shared copy of each.
class Interned {
public:
    // QString shares its buffer between copies, so equal labels handed out here use the same
    // memory. The reference points into the hash and a later insertion may invalidate it; callers
    // copy it at once.
    const QString &operator()(const QString &text)
    {
        auto it = m_seen.constFind(text);
        if (it == m_seen.cend())
            it = m_seen.insert(text, text);
        return *it;
    }

private:
    QHash<QString, QString> m_seen;
};

// Void and cancelled records carry no money, in any of the spellings the server keeps.
bool isWithdrawn(const QString &status)
{
    // An empty status matches none of the words, so such a record still counts.
    for (const char *word : {"VOID", "VOIDED", "CANCELLED", "CANCELED"})
        if (status.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

enum class Method { Cash, BankTransfer, EcoCash };

// How a receipt was paid, from its `payment_method` in any letter case; the few texts seen
// are read once each.
class Methods {
public:
    Method operator()(const QString &text)
    {
        // The key is the text as it came, so " Bank" and "bank" take two entries with the same
        // result. Any unknown method, the empty text included, is taken as cash.
        auto it = m_seen.constFind(text);
        if (it == m_seen.cend()) {
            const QString m = text.trimmed().toLower();
            const Method kind = m == u"bank_transfer" || m == u"bank" ? Method::BankTransfer
                                : m == u"ecocash"                     ? Method::EcoCash
                                                                      : Method::Cash;
            it = m_seen.insert(text, kind);
        }
        return *it;
    }

private:
    QHash<QString, Method> m_seen;
};

// "Cash", "EcoCash" or "Bank Transfer (<bank>)", one copy per bank.
class MethodLabels {
public:
    QString operator()(Method method, const QJsonObject &r)
    {
        if (method == Method::Cash)
            return m_cash;
        if (method == Method::EcoCash)
            return m_ecoCash;
        const QString bank =
            firstFieldText(r, {QLatin1StringView("bank_name"), QLatin1StringView("bank_used")});
        auto it = m_banks.constFind(bank);
        if (it == m_banks.cend()) {
            // The cache key is the untrimmed name but the label uses the trimmed one, so both
            // spellings give equal labels and are counted together in the notes. A transfer
            // without a bank name reads "Bank Transfer (Bank)".
            const QString name = bank.trimmed();
            it = m_banks.insert(bank, QStringLiteral("Bank Transfer (") +
                                          (name.isEmpty() ? QStringLiteral("Bank") : name) +
                                          QLatin1Char(')'));
        }
        return *it;
    }

private:
    const QString m_cash = QStringLiteral("Cash");
    const QString m_ecoCash = QStringLiteral("EcoCash");
    QHash<QString, QString> m_banks;
};

bool namesBank(const QJsonObject &r, QLatin1StringView key)
{
    return !fieldText(r, key).trimmed().isEmpty();
}

// When an invoice was issued; a school's year has a few hundred issue days, each read once.
class IssueMoments {
public:
    // Unreadable texts are cached too, as an invalid moment, so they are not parsed again.
    QDateTime operator()(const QJsonObject &invoice)
    {
        const QString text = fieldText(invoice, QLatin1StringView("issue_date"));
        auto it = m_seen.constFind(text);
        if (it == m_seen.cend())
            it = m_seen.insert(text, read(text.trimmed()));
        return *it;
    }

private:
    static QDateTime read(const QString &text)
    {
        if (text.isEmpty())
            return {};
        // Ten characters is the length of a plain yyyy-MM-dd date, which is taken as the start of
        // that day in local time. Other lengths are read as a date with a time.
        if (text.size() == 10) {
            const QDate d = QDate::fromString(text, Qt::ISODate);
            return d.isValid() ? d.startOfDay() : QDateTime();
        }
        return QDateTime::fromString(text, Qt::ISODate);
    }
    QHash<QString, QDateTime> m_seen;
};

// Cash on hand and the bank balance from every receipt and expense given.
std::pair<Money, Money> cashAndBank(const StatementFacts &facts)
{
    Money cash, bank;
    // The conditional picks one of the two sums by reference, so each receipt lands in exactly one
    // of them. Both start at zero, and either may end up negative when more was spent from it than
    // came in.
    for (const ReceiptFacts &r : facts.receipts)
        (r.bank ? bank : cash) += r.amount;
    for (const ExpenseFacts &e : facts.expenses)
        (e.bank ? bank : cash) -= e.amount;
    return {cash, bank};
}

// Uses the same test as trialBalance, so both statements show the same figure. An invoice of
// 100.00 with 120.00 paid that is not marked PAID lowers the sum by 20.00.
Money receivablesOf(const StatementFacts &facts)
{
    Money sum;
    for (const InvoiceFacts &i : facts.invoices)
        if (isReceivable(i))
            sum += i.outstanding;
    return sum;
}

// Sums the receipts rather than their revenue lines. The two agree because readStatementFacts
// makes the lines of a receipt add up to its amount, so this equals totalRevenue of the income
// statement for the same facts.
Money receiptsTotal(const StatementFacts &facts)
{
    Money sum;
    for (const ReceiptFacts &r : facts.receipts)
        sum += r.amount;
    return sum;
}

Money expensesTotal(const StatementFacts &facts)
{
    Money sum;
    for (const ExpenseFacts &e : facts.expenses)
        sum += e.amount;
    return sum;
}

} // namespace

const QList<ReportInfo> &financialReports()
{
    // The order must match the enumerators of ReportKind, because reportInfo uses the enum value
    // as the index. A new kind has to take the same place in both. The list is built on the first
    // call and lives until the program ends, so references to its entries stay valid.
    static const QList<ReportInfo> reports{
        {ReportKind::TrialBalance, QStringLiteral("trial_balance"), QStringLiteral("Trial Balance"),
         QStringLiteral("Verify all debits equal credits")},
        {ReportKind::FinancialPosition, QStringLiteral("balance_sheet"),
         QStringLiteral("Statement of Financial Position"),
         QStringLiteral("Assets, Liabilities & Equity")},
        {ReportKind::Income, QStringLiteral("income_statement"),
         QStringLiteral("Statement of Comprehensive Income"),
         QStringLiteral("Revenue, Expenses & Surplus")},
        {ReportKind::CashFlow, QStringLiteral("cash_flow"), QStringLiteral("Cash Flow Statement"),
         QStringLiteral("Operating, Investing & Financing")},
        {ReportKind::Notes, QStringLiteral("notes"), QStringLiteral("Notes & Annexures"),
         QStringLiteral("Detailed breakdowns & disclosures")},
    };
    return reports;
}

const ReportInfo &reportInfo(ReportKind kind)
{
    return financialReports()[int(kind)];
}

// Both of these statements add up cash and bank from zero, so they come out as true balances only
// when the facts reach back to the first record.
bool coversAllToDate(ReportKind kind)
{
    return kind == ReportKind::TrialBalance || kind == ReportKind::FinancialPosition;
}

StatementFacts readStatementFacts(const QJsonArray &receipts, const QJsonArray &cashbook,
                                  const QJsonArray &invoices)
{
    StatementFacts facts;
    Interned intern;
    Methods methods;
    MethodLabels labels;
    IssueMoments issueMoment;
    facts.receipts.reserve(receipts.size());
    for (const QJsonValue &v : receipts) {
        if (!v.isObject())
            continue;
        const QJsonObject r = v.toObject();
        if (isWithdrawn(fieldText(r, QLatin1StringView("status"))))
            continue;
        ReceiptFacts f;
        // The test asks whether amount_paid gave a value, not whether that value is above zero.
        const auto paid = presentFieldMoney(r, QLatin1StringView("amount_paid"));
        f.amount = paid ? *paid : fieldMoney(r, QLatin1StringView("amount"));
        // Bank money: paid by transfer or EcoCash, or naming a bank.
        const Method method = methods(fieldText(r, QLatin1StringView("payment_method")));
        // Naming a bank moves the money to the bank side but leaves methodLabel alone, as the
        // label follows the method: a cash receipt that names a bank is still labelled "Cash".
        f.bank = method != Method::Cash || namesBank(r, QLatin1StringView("bank_used")) ||
                 namesBank(r, QLatin1StringView("bank"));
        f.methodLabel = labels(method, r);
        // Taken before this receipt adds any lines. lineCount is worked out from it afterwards, so
        // nothing else may append to revenueLines in between.
        f.firstLine = int(facts.revenueLines.size());
        const QJsonValue breakdown = r.value(QLatin1StringView("fee_breakdown"));
        Money named;
        bool split = false;
        if (breakdown.isArray()) {
            const QJsonArray lines = breakdown.toArray();
            for (const QJsonValue &lv : lines) {
                // Set by any element, even one that is not an object. An empty array therefore
                // falls back to the receipt's own type, while an array with no usable element
                // sends the whole amount to "Other Income".
                split = true;
                if (!lv.isObject())
                    continue;
                const QJsonObject line = lv.toObject();
                const Money amount = fieldMoney(line, QLatin1StringView("amount"));
                facts.revenueLines.append(
                    {intern(firstFieldText(line, {QLatin1StringView("type")}, kOtherIncome)),
                     amount});
                named += amount;
            }
        }
        // The lines must add up to the receipt. An amount of 100.00 with a breakdown of 60.00 and
        // 30.00 gets a further line of 10.00; a breakdown of 110.00 gets one of -10.00.
        if (!split) {
            facts.revenueLines.append(
                {intern(firstFieldText(
                     r, {QLatin1StringView("receipt_type"), QLatin1StringView("fee_type")},
                     kOtherIncome)),
                 f.amount});
        } else if (named != f.amount) {
            // A breakdown that does not make up the receipt: the rest is still income.
            facts.revenueLines.append({kOtherIncome, f.amount - named});
        }
        f.lineCount = int(facts.revenueLines.size()) - f.firstLine;
        facts.receipts.append(f);
    }

    for (const QJsonValue &v : cashbook) {
        if (!v.isObject())
            continue;
        const QJsonObject e = v.toObject();
        // The match is exact, letter case included. Cashbook entries of other types are left out,
        // since income is taken from the receipts list.
        if (fieldText(e, QLatin1StringView("transaction_type")) != u"EXPENSE")
            continue;
        ExpenseFacts f;
        f.amount = fieldMoney(e, QLatin1StringView("amount"));
        const QString method =
            fieldText(e, QLatin1StringView("payment_method")).trimmed().toLower();
        // Unlike a receipt, an expense is placed by its method alone; a bank named in the entry is
        // not looked at.
        f.bank = method == u"bank" || method == u"bank_transfer" || method == u"ecocash";
        f.incomeLine =
            intern(firstFieldText(e,
                                  {QLatin1StringView("category_name"),
                                   QLatin1StringView("category"), QLatin1StringView("fund_type")},
                                  QStringLiteral("Other Expenses")));
        // The two labels have different fallbacks. An expense with just a description goes under
        // "Other Expenses" in the income statement but under that description in the notes.
        f.noteCategory = intern(
            firstFieldText(e,
                           {QLatin1StringView("category_name"), QLatin1StringView("category"),
                            QLatin1StringView("expense_type"), QLatin1StringView("description")},
                           QStringLiteral("General Expenses")));
        facts.expenses.append(f);
    }

    facts.invoices.reserve(invoices.size());
    for (const QJsonValue &v : invoices) {
        if (!v.isObject())
            continue;
        const QJsonObject i = v.toObject();
        // Trimmed and put in upper case here because later code compares with "PAID", "PENDING"
        // and "OVERDUE" exactly.
        QString status = fieldText(i, QLatin1StringView("status")).trimmed().toUpper();
        if (isWithdrawn(status))
            continue;
        InvoiceFacts f;
        f.status = intern(status.isEmpty() ? QStringLiteral("PENDING") : status);
        f.outstanding = fieldMoney(i, QLatin1StringView("total_amount")) -
                        fieldMoney(i, QLatin1StringView("paid_amount"));
        // The student may come as a number, as an object holding an id, or as text, with
        // student_id as the last resort. hasStudent tells an invoice without a student from one
        // whose id is 0.
        const QJsonValue student = i.value(QLatin1StringView("student"));
        if (student.isDouble()) {
            f.hasStudent = true;
            f.student = student.toInteger();
        } else {
            QString key = student.isObject()
                              ? jsonText(student.toObject().value(QLatin1String("id")))
                              : jsonText(student);
            if (key.isEmpty())
                key = fieldText(i, QLatin1StringView("student_id"));
            if (!key.isEmpty() && key != u"null") {
                f.hasStudent = true;
                f.student = key.toLongLong();
            }
        }
        // An invoice without a readable issue date is kept: it counts in the receivables but is
        // left out of the aging.
        f.issued = issueMoment(i);
        facts.invoices.append(f);
    }
    return facts;
}

bool isReceivable(const InvoiceFacts &invoice)
{
    // Relies on the upper-case status set by the reader. A part-paid invoice with another status
    // still counts, with its unpaid part.
    return invoice.status != u"PAID";
}

// ---- Trial balance ---------------------------------------------------------------------------

QList<AccountRow> TrialBalance::accounts() const
{
    // Receivables stand on both sides and so cancel out. With receipts of 500.00, expenses of
    // 200.00 and receivables of 100.00, cash and bank hold 300.00: debits are 300 + 100 + 200 =
    // 600, credits 500 + 100 = 600.
    return {
        {QStringLiteral("Cash on Hand"), cash, {}},
        {QStringLiteral("Bank Account"), bank, {}},
        {QStringLiteral("Accounts Receivable (%1 invoices, %2 students)")
             .arg(receivablesCount)
             .arg(receivablesStudents),
         receivables,
         {}},
        {QStringLiteral("Fee Revenue"), {}, receiptsTotal},
        {QStringLiteral("Fees Invoiced, Not Yet Collected"), {}, receivables},
        {QStringLiteral("Operating Expenses"), expensesTotal, {}},
    };
}

// Adds up the same rows that accounts() returns, so a row added there is counted without a change
// here.
Money TrialBalance::totalDebits() const
{
    Money sum;
    for (const AccountRow &row : accounts())
        sum += row.debit;
    return sum;
}

Money TrialBalance::totalCredits() const
{
    Money sum;
    for (const AccountRow &row : accounts())
        sum += row.credit;
    return sum;
}

TrialBalance trialBalance(const StatementFacts &facts, const QDate &asAt)
{
    TrialBalance t;
    t.asAt = asAt;
    // The pair is cash first, then bank. Both are Money, so the compiler would not notice a swap.
    std::tie(t.cash, t.bank) = cashAndBank(facts);
    QSet<qint64> students;
    for (const InvoiceFacts &i : facts.invoices) {
        if (!isReceivable(i))
            continue;
        // Pending and overdue are parts of this sum and need not make up the whole: an unpaid
        // invoice with any other status is counted here alone.
        t.receivables += i.outstanding;
        ++t.receivablesCount;
        if (i.status == u"PENDING")
            t.receivablesPending += i.outstanding;
        else if (i.status == u"OVERDUE")
            t.receivablesOverdue += i.outstanding;
        // The set counts a student with three unpaid invoices once. An invoice without a student
        // adds to receivablesCount but not to the number of students.
        if (i.hasStudent)
            students.insert(i.student);
    }
    t.receivablesStudents = int(students.size());
    t.receiptsTotal = receiptsTotal(facts);
    t.expensesTotal = expensesTotal(facts);
    return t;
}

FinancialPosition financialPosition(const StatementFacts &facts, const QDate &asAt)
{
    FinancialPosition p;
    p.asAt = asAt;
    std::tie(p.cash, p.bank) = cashAndBank(facts);
    p.receivables = receivablesOf(facts);
    // Mirrors the assets so that the position balances: receipts of 500.00, receivables of 100.00
    // and expenses of 200.00 give 400.00, the same as 300.00 in cash and bank plus the 100.00
    // owed.
    p.retainedEarnings = receiptsTotal(facts) + p.receivables - expensesTotal(facts);
    return p;
}

// Revenue is the money received; invoices are not read here. The net surplus therefore differs
// from retainedEarnings by the receivables, even over the same facts.
IncomeStatement incomeStatement(const StatementFacts &facts, const QDate &start, const QDate &end)
{
    IncomeStatement s;
    s.start = start;
    s.end = end;
    OrderedLines revenue;
    for (const ReceiptFacts &r : facts.receipts) {
        // Walks this receipt's own stretch of the shared list, so one receipt can feed several
        // income lines.
        for (int i = r.firstLine; i < r.firstLine + r.lineCount; ++i) {
            const AmountLine &line = facts.revenueLines[i];
            revenue.add(line.first, line.second);
            s.totalRevenue += line.second;
        }
    }
    OrderedLines expenses;
    for (const ExpenseFacts &e : facts.expenses) {
        expenses.add(e.incomeLine, e.amount);
        s.totalExpenses += e.amount;
    }
    s.revenue = revenue.lines();
    s.expenses = expenses.lines();
    return s;
}

QList<AmountLine> CashFlowStatement::operating() const
{
    // Expenses are negated so that the lines add up to netOperating(): 500.00 and -200.00 make
    // 300.00.
    return {{QStringLiteral("Cash receipts from fees"), receipts},
            {QStringLiteral("Cash paid to suppliers"), -expenses}};
}

CashFlowStatement cashFlowStatement(const StatementFacts &facts, const QDate &start,
                                    const QDate &end)
{
    CashFlowStatement c;
    c.start = start;
    c.end = end;
    // Covers cash and bank money together; the bank flag plays no part in this statement.
    c.receipts = receiptsTotal(facts);
    c.expenses = expensesTotal(facts);
    return c;
}

QString agingLabel(AgingBucket bucket)
{
    switch (bucket) {
    case AgingCurrent:
        return QStringLiteral("Current (0-30 days)");
    case Aging31To60:
        return QStringLiteral("31-60 days");
    case Aging61To90:
        return QStringLiteral("61-90 days");
    // Leaves the switch for the final return, which also gives the function a result for a value
    // outside the enum.
    case AgingOver90:
        break;
    }
    return QStringLiteral("90+ days");
}

AgingBucket agingBucket(const QDateTime &issued, const QDateTime &now)
{
    // Whole days, towards zero: 30 days and some hours is still 30 days.
    const qint64 days = issued.msecsTo(now) / 86400000;
    // An invoice issued 30 days and 23 hours ago counts as 30 days and stays current; at 31 full
    // days it moves to the next bucket. An issue date after `now` gives zero or a negative count,
    // which is also current.
    if (days <= 30)
        return AgingCurrent;
    if (days <= 60)
        return Aging31To60;
    if (days <= 90)
        return Aging61To90;
    return AgingOver90;
}

StatementNotes statementNotes(const StatementFacts &facts, const QDate &start, const QDate &end,
                              const QDateTime &now)
{
    StatementNotes n;
    n.start = start;
    n.end = end;
    QHash<QString, int> methodIndex;
    for (const ReceiptFacts &r : facts.receipts) {
        const auto it = methodIndex.constFind(r.methodLabel);
        if (it != methodIndex.cend()) {
            // Counts receipts, not money. The hash holds each label's position, so the list keeps
            // the order in which the methods first appear.
            ++n.receiptsByMethod[*it].second;
        } else {
            methodIndex.insert(r.methodLabel, int(n.receiptsByMethod.size()));
            n.receiptsByMethod.append({r.methodLabel, 1});
        }
    }
    OrderedLines categories;
    for (const ExpenseFacts &e : facts.expenses)
        categories.add(e.noteCategory, e.amount);
    n.expensesByCategory = categories.lines();
    for (const InvoiceFacts &i : facts.invoices) {
        ++n.invoicesTotal;
        // An invoice with any other status counts in invoicesTotal alone, so the three counts may
        // add up to less than the total.
        if (i.status == u"PAID")
            ++n.invoicesPaid;
        else if (i.status == u"PENDING")
            ++n.invoicesPending;
        else if (i.status == u"OVERDUE")
            ++n.invoicesOverdue;
        // The bucket's enum value is the index into `aging`, so the enumerators must stay within
        // its four places. Undated invoices are skipped, which means the buckets can add up to
        // less than the receivables.
        if (isReceivable(i) && i.issued.isValid())
            n.aging[agingBucket(i.issued, now)] += i.outstanding;
    }
    return n;
}

StatementData computeStatement(ReportKind kind, const StatementFacts &facts, const QDate &start,
                               const QDate &end, const QDateTime &now)
{
    StatementData d;
    d.kind = kind;
    // Fills just the member that belongs to `kind` and leaves the others at their defaults, so
    // readers must check `kind` first. The two balance statements take `end` as their closing day
    // and ignore `start`; `now` matters to the notes alone, for the aging.
    switch (kind) {
    case ReportKind::TrialBalance:
        d.trial = trialBalance(facts, end);
        break;
    case ReportKind::FinancialPosition:
        d.position = financialPosition(facts, end);
        break;
    case ReportKind::Income:
        d.income = incomeStatement(facts, start, end);
        break;
    case ReportKind::CashFlow:
        d.cashFlow = cashFlowStatement(facts, start, end);
        break;
    case ReportKind::Notes:
        d.notes = statementNotes(facts, start, end, now);
        break;
    }
    return d;
}

} // namespace korvane
