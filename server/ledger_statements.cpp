// The statements on one basis (accrual), from the general ledger's dated lines.
#include "ledger_statements.h"

#include "general_ledger.h"
#include "json_input.h"
#include "ledger.h"
#include "sql_row.h"
#include "storage.h"

#include "core/invoice_allocation.h"
#include "core/money.h"

#include <QJsonArray>
#include <QMap>
#include <QSqlQuery>

#include <algorithm>

namespace korvane::server {

using namespace gl;

namespace {

// Gives "Surname First (A12)", leaving the parentheses out when there is no admission number. The
// row must carry the first name under the alias first_name, as the query in ledgerAccounts()
// selects it.
QString personName(const SqlRow &r)
{
    QString n = (r.text("surname") + QLatin1Char(' ') + r.text("first_name")).trimmed();
    if (!r.text("admission_number").isEmpty())
        n += QStringLiteral(" (") + r.text("admission_number") + u')';
    return n;
}

Money cents(qint64 c)
{
    return Money::fromCents(c);
}

// Signed sums per account: of the dollars, and of a foreign account's own currency.
struct Balances {
    // Keyed by account id, in cents, debits above zero and credits below. An account without lines
    // has no key, so readers use value(), which gives 0.
    QHash<qint64, qint64> dollars, foreign;
};

// The rate in force on a day of each currency the chart holds; none where none is recorded.
using Rates = QHash<QString, std::optional<qint64>>;
// Asks for a rate once per currency, however many accounts share it. A currency with no rate is
// stored too, as an empty optional, so it isn't looked up again for the next account.
Rates ratesOn(Storage &db, SchoolId school, const QList<LedgerAccount> &accounts, const QDate &day)
{
    Rates out;
    for (const LedgerAccount &a : accounts)
        if (a.currency != kBaseCurrency && !out.contains(a.currency))
            out.insert(a.currency, rateMicrosOn(db, school, a.currency, day));
    return out;
}

// Signed sums of the lines per account: up to and including `to`, and from `from` when given.
Balances sums(Storage &db, SchoolId school, const std::optional<QDate> &from, const QDate &to)
{
    // Dates are compared as ISO text, which sorts in the same order as the days themselves.
    // Dollar-only lines may have NULL foreign_cents, hence the COALESCE.
    QString sql = QStringLiteral("SELECT account_id, SUM(amount_cents), "
                                 "COALESCE(SUM(foreign_cents), 0) FROM ledger_lines "
                                 "WHERE school_id = ? AND entry_date <= ?");
    QVariantList binds{school.id, isoDate(to)};
    // The condition is added at the end of the text and its value at the end of the binds, so the
    // two stay matched by position.
    if (from) {
        sql += QStringLiteral(" AND entry_date >= ?");
        binds << isoDate(*from);
    }
    QSqlQuery q = db.exec(sql + QStringLiteral(" GROUP BY account_id"), binds);
    Balances out;
    while (q.next()) {
        out.dollars.insert(q.value(0).toLongLong(), q.value(1).toLongLong());
        out.foreign.insert(q.value(0).toLongLong(), q.value(2).toLongLong());
    }
    return out;
}

// The position of the school's books at the end of a day. A student's receivable and money
// paid ahead are one account with the student: its net shows as receivable when the student
// owes and as a liability when the school owes, whatever order the entries were made in.
struct Position {
    // In dollars, with foreign cash at the day's rate where one is known.
    qint64 cash = 0;
    QList<std::pair<LedgerAccount, qint64>> cashAccounts; // each currency's, in dollars
    // Foreign money valued at the day's rate less the dollars it is carried at in the books:
    // the unrealised exchange difference, in the surplus but never booked.
    qint64 unrealised = 0;
    QHash<qint64, qint64> foreign; // a foreign account's balance in its own currency
    QList<std::pair<LedgerAccount, qint64>> banks;
    qint64 bankTotal = 0;
    // Both are kept as amounts above zero, though an advance is a credit in the ledger. Code that
    // prints advances as a ledger balance has to turn the sign.
    qint64 receivables = 0, advances = 0;
    int receivableStudents = 0, advanceStudents = 0;
    qint64 surplus = 0; // credit above zero: income less expenses, with the surplus account
    // Only those with a balance. An account whose type is an asset would be listed here too but
    // left out of the surplus.
    QList<std::pair<LedgerAccount, qint64>> others; // income, expense and surplus accounts
};

// Sorts the balances by account kind into the parts of a balance sheet. If the ledger's dollars
// sum to zero, cash, banks and receivables together equal advances plus surplus. Revaluing foreign
// money keeps this true because the same difference goes to the asset and to the surplus.
Position positionOf(const Balances &bal, const QList<LedgerAccount> &accounts, const Rates &rates)
{
    Position p;
    p.foreign = bal.foreign;
    // Keyed by the student's id rather than the account's, so the receivable and the advance
    // account of one student add up to a single net figure.
    QMap<qint64, qint64> students;
    for (const LedgerAccount &a : accounts) {
        qint64 b = bal.dollars.value(a.id);
        // Foreign money at the day's rate; at what it was carried at while no rate is known.
        if (a.currency != kBaseCurrency && (a.kind == kCash || a.kind == kBank)) {
            // False both for a currency missing from the map and for one stored without a rate;
            // the balance then stays at its carried dollars and adds nothing to the unrealised
            // difference.
            if (const auto rate = rates.value(a.currency)) {
                // With 26000 cents of a currency at 26 to the dollar, the value is 1000 dollar
                // cents. If the books carry it at 1300, the unrealised difference falls by 300 and
                // the account counts as 1000.
                const qint64 value = toDollars(a.currency, bal.foreign.value(a.id), *rate);
                p.unrealised += value - b;
                b = value;
            }
        }
        if (a.kind == kCash) {
            p.cash += b;
            // Cash that comes to zero dollars is still listed while some of its own currency is
            // held.
            if (b != 0 || bal.foreign.value(a.id) != 0)
                p.cashAccounts.append({a, b});
        } else if (a.kind == kBank) {
            p.bankTotal += b;
            if (b != 0)
                p.banks.append({a, b});
        } else if (a.kind == kReceivable || a.kind == kAdvance)
            students[a.refId] += b;
        else {
            // Credits are below zero in the ledger, so subtracting makes income raise the surplus
            // and expenses lower it: income of -9000 and an expense of 4000 give 5000.
            if (accountType(a.kind) != QLatin1String("asset"))
                p.surplus -= b;
            if (b != 0)
                p.others.append({a, b});
        }
    }
    // The assets above already hold the day's value, so the surplus has to take the same
    // difference or the two sides would part by it.
    p.surplus += p.unrealised;
    // A student with 5000 receivable and -7000 paid ahead nets to -2000: this adds 2000 and one
    // student to the advances and nothing to the receivables. Someone who nets to zero is counted
    // on neither side.
    for (const qint64 net : students) {
        if (net > 0) {
            p.receivables += net;
            ++p.receivableStudents;
        } else if (net < 0) {
            p.advances -= net;
            ++p.advanceStudents;
        }
    }
    return p;
}

// Everything from the first line up to `asAt`, with foreign money at that same day's rates.
Position position(Storage &db, SchoolId school, const QDate &asAt,
                  const QList<LedgerAccount> &accounts)
{
    return positionOf(sums(db, school, std::nullopt, asAt), accounts,
                      ratesOn(db, school, accounts, asAt));
}

// Per account, in one pass: the balance before `start` and the movement from `start` to `end`.
struct Split {
    // `before` ends the day before the start; `during` takes in both the start and the end day.
    Balances before, during;
    // The balance at the end of the period, worked out from the two halves without another query.
    // `before` is copied and left as it was, since callers still need it for the opening position.
    Balances after() const
    {
        Balances out = before;
        // operator[] starts an account at 0 if it isn't there yet, so one that first moves in the
        // period is included.
        for (auto it = during.dollars.cbegin(); it != during.dollars.cend(); ++it)
            out.dollars[it.key()] += it.value();
        for (auto it = during.foreign.cbegin(); it != during.foreign.cend(); ++it)
            out.foreign[it.key()] += it.value();
        return out;
    }
};

Split split(Storage &db, SchoolId school, const QDate &start, const QDate &end)
{
    // The four CASE marks come ahead of WHERE in the text, so the start date is bound four times
    // before the school. A line dated on the start day counts as movement: the first test is "<"
    // and the second ">=".
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT account_id, SUM(CASE WHEN entry_date < ? THEN amount_cents ELSE 0 "
                       "END), SUM(CASE WHEN entry_date >= ? THEN amount_cents ELSE 0 END), "
                       "SUM(CASE WHEN entry_date < ? THEN COALESCE(foreign_cents, 0) ELSE 0 END), "
                       "SUM(CASE WHEN entry_date >= ? THEN COALESCE(foreign_cents, 0) ELSE 0 END) "
                       "FROM ledger_lines WHERE school_id = ? AND entry_date <= ? "
                       "GROUP BY account_id"),
        {isoDate(start), isoDate(start), isoDate(start), isoDate(start), school.id, isoDate(end)});
    Split out;
    while (q.next()) {
        const qint64 account = q.value(0).toLongLong();
        out.before.dollars.insert(account, q.value(1).toLongLong());
        out.during.dollars.insert(account, q.value(2).toLongLong());
        out.before.foreign.insert(account, q.value(3).toLongLong());
        out.during.foreign.insert(account, q.value(4).toLongLong());
    }
    return out;
}

// ref_id is null unless above zero, because values at or below zero don't point to a record: they
// mark the general accounts, such as bank charges or uncategorised expenses.
QJsonObject accountRef(const LedgerAccount &a)
{
    return QJsonObject{{QStringLiteral("id"), a.id},
                       {QStringLiteral("code"), a.code},
                       {QStringLiteral("name"), a.name},
                       {QStringLiteral("kind"), a.kind},
                       {QStringLiteral("type"), accountType(a.kind)},
                       {QStringLiteral("ref_id"), a.refId > 0 ? QJsonValue(a.refId) : QJsonValue()},
                       {QStringLiteral("currency"), a.currency}};
}

// Puts a signed balance on one side and prints the other as zero: -1250 gives debit 0 and credit
// 1250. It also adds to the caller's totals, so it must be called once for a printed line, and a
// line built without it would be missing from them.
QJsonObject trialLine(QJsonObject o, qint64 signedCents, Money &debits, Money &credits)
{
    const Money d = cents(std::max<qint64>(signedCents, 0));
    const Money c = cents(std::max<qint64>(-signedCents, 0));
    debits += d;
    credits += c;
    o.insert(QStringLiteral("debit"), d.toPlainText());
    o.insert(QStringLiteral("credit"), c.toPlainText());
    return o;
}

// One summed movement of an account for one kind of event and one fee code. `cents` keeps the
// ledger's sign: money coming into a cash or bank account is above zero, money going out below.
struct Flow {
    qint64 account;
    QString sourceType;
    QString feeCode;
    qint64 cents;
};

// The period's movement of the money and expense accounts per kind of event and fee code,
// from the lines alone (each carries its entry's kind).
QList<Flow> flows(Storage &db, SchoolId school, const QDate &start, const QDate &end)
{
    // Only the money and expense accounts: the students' lines, most of the ledger, are not
    // read.
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT account_id, source_type, fee_code, SUM(amount_cents) "
                       "FROM ledger_lines WHERE school_id = ? AND account_id IN (SELECT id FROM "
                       "ledger_accounts WHERE school_id = ? AND kind IN ('cash', 'bank', "
                       "'expense')) AND entry_date >= ? AND entry_date <= ? "
                       "GROUP BY account_id, source_type, fee_code"),
        {school.id, school.id, isoDate(start), isoDate(end)});
    // A NULL fee code turns into an empty string here, so amounts without a code gather under the
    // empty code in cashFlowJson().
    QList<Flow> out;
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                    q.value(3).toLongLong()});
    return out;
}

// Expenses of the period per expense account: how many (entries less their reversals) and
// how much.
QHash<qint64, std::pair<qint64, qint64>> expensesOf(Storage &db, SchoolId school,
                                                    const QDate &start, const QDate &end)
{
    // A reversal counts as -1, so an expense and its reversal within the period leave a count of
    // 0. If the reversal falls in a later period, it is taken off there, and that period's count
    // can be below zero. The joined entry is needed only to tell the two apart.
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT l.account_id, SUM(CASE WHEN e.reverses IS NULL THEN 1 ELSE -1 "
                       "END), SUM(l.amount_cents) FROM ledger_lines l JOIN ledger_entries e ON "
                       "e.id = l.entry_id WHERE l.school_id = ? AND l.account_id IN (SELECT id "
                       "FROM ledger_accounts WHERE school_id = ? AND kind = 'expense') AND "
                       "l.entry_date >= ? AND l.entry_date <= ? GROUP BY l.account_id"),
        {school.id, school.id, isoDate(start), isoDate(end)});
    QHash<qint64, std::pair<qint64, qint64>> out;
    while (q.next())
        out.insert(q.value(0).toLongLong(), {q.value(1).toLongLong(), q.value(2).toLongLong()});
    return out;
}

// The cash flow and the notes start from account ids in summed rows, and this saves a walk through
// the chart for each one.
QHash<qint64, LedgerAccount> byId(const QList<LedgerAccount> &accounts)
{
    QHash<qint64, LedgerAccount> out;
    for (const LedgerAccount &a : accounts)
        out.insert(a.id, a);
    return out;
}

// "Special levy" gives "SPECIAL_LEVY". Only spaces become underscores, one for one, so two spaces
// inside a name give two underscores.
QString feeCodeOfName(const QString &name)
{
    return name.trimmed().toUpper().replace(QLatin1Char(' '), QLatin1Char('_'));
}

const QString kBasisNote = QStringLiteral(
    "Prepared on the accrual basis: fees are income when invoiced; money received before it is "
    "invoiced is a liability (fees received in advance).");

} // namespace

// Reads the school's chart and gives each account a display name. The statements list accounts in
// the order returned here, by code and then id, so that ORDER BY also decides the order of their
// lines.
QList<LedgerAccount> ledgerAccounts(Storage &db, SchoolId school)
{
    // ref_id points into a different table for each kind, so the joins test the kind as well.
    // Without that, a bank account with ref_id 3 would also pick up the student and the fee type
    // numbered 3. They are outer joins, so an account stays in the chart even when its record
    // isn't found.
    QSqlQuery q = db.exec(
        QStringLiteral(
            "SELECT a.id, a.kind, a.ref_id, a.code, a.currency, b.name AS bank_name, s.surname, "
            "s.name AS first_name, s.admission_number, f.name AS fee_name, c.name AS cat_name "
            "FROM ledger_accounts a "
            "LEFT JOIN banks b ON a.kind = 'bank' AND b.id = a.ref_id "
            "LEFT JOIN students s ON a.kind IN ('receivable', 'advance') AND s.id = a.ref_id "
            "LEFT JOIN fee_types f ON a.kind = 'fee_income' AND f.id = a.ref_id "
            "LEFT JOIN expense_categories c ON a.kind = 'expense' AND c.id = a.ref_id "
            "WHERE a.school_id = ? ORDER BY a.code, a.id"),
        {school.id});
    SqlRow r(q);
    QList<LedgerAccount> out;
    while (r.next()) {
        // Filled by position, following LedgerAccount's fields; the empty braces hold the place of
        // the name, which is set below.
        LedgerAccount a{r.id("id"), r.text("kind"),    r.id("ref_id"), r.text("code"),
                        {},         r.text("currency")};
        // The name depends on the kind, and for some kinds on ref_id, where a value not above zero
        // selects a general name. A kind not tested here falls through to the last branch and is
        // called "Accumulated surplus", so a new kind needs its own branch.
        if (a.kind == kCash)
            a.name = a.currency == kBaseCurrency
                         ? QStringLiteral("Cash on hand")
                         : QStringLiteral("Cash on hand — ") + currencyName(a.currency);
        else if (a.kind == kBank)
            a.name =
                (a.refId > 0 ? r.text("bank_name") : QStringLiteral("Bank (not named)")) +
                (a.currency == kBaseCurrency ? QString()
                                             : QStringLiteral(" — ") + currencyName(a.currency));
        else if (a.kind == kReceivable)
            a.name = QStringLiteral("Receivable: ") + personName(r);
        else if (a.kind == kAdvance)
            a.name = QStringLiteral("Fees received in advance: ") + personName(r);
        else if (a.kind == kFeeIncome)
            a.name = a.refId > 0 ? r.text("fee_name") : QStringLiteral("Fee income (other)");
        else if (a.kind == kOtherIncome)
            a.name = QStringLiteral("Other income");
        else if (a.kind == kFx)
            a.name = QStringLiteral("Exchange gains and losses");
        else if (a.kind == kExpense)
            a.name = a.refId > 0                  ? r.text("cat_name")
                     : a.refId == kBankChargesRef ? QStringLiteral("Bank charges")
                                                  : QStringLiteral("Uncategorised expenses");
        else
            a.name = QStringLiteral("Accumulated surplus");
        out.append(a);
    }
    return out;
}

// Lists the balances of positionOf() rather than raw ledger sums: foreign money is at the day's
// rate, and students appear as at most two lines, one for all who owe and one for all who are
// owed.
QJsonObject trialBalanceJson(Storage &db, SchoolId school, const QDate &asAt)
{
    const QList<LedgerAccount> accounts = ledgerAccounts(db, school);
    const Position p = position(db, school, asAt, accounts);
    Money debits, credits;
    QJsonArray lines;
    // For a line that stands for a total and not for one account, hence the null id and empty
    // code. It appends to `lines` and adds to the debit and credit totals through trialLine().
    const auto single = [&](const QString &name, const QString &kind, qint64 signedCents,
                            std::optional<int> students) {
        QJsonObject o{{QStringLiteral("id"), QJsonValue()},
                      {QStringLiteral("code"), QString()},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("kind"), kind},
                      {QStringLiteral("type"), accountType(kind)}};
        // Only the two lines about students pass a count; the exchange line has no "students" key.
        if (students)
            o.insert(QStringLiteral("students"), *students);
        lines.append(trialLine(o, signedCents, debits, credits));
    };
    for (const auto &[a, b] : p.cashAccounts)
        lines.append(trialLine(accountRef(a), b, debits, credits));
    for (const auto &[a, b] : p.banks)
        lines.append(trialLine(accountRef(a), b, debits, credits));
    if (p.receivables != 0)
        single(QStringLiteral("Accounts receivable (fees)"), kReceivable, p.receivables,
               p.receivableStudents);
    // Advances are held as an amount above zero, so the sign is turned to place them on the credit
    // side. 2000 paid ahead is passed as -2000 and prints as credit 2000.
    if (p.advances != 0)
        single(QStringLiteral("Fees received in advance"), kAdvance, -p.advances,
               p.advanceStudents);
    for (const auto &[a, b] : p.others)
        lines.append(trialLine(accountRef(a), b, debits, credits));
    // The cash and bank lines above already hold the day's value, a difference no ledger account
    // carries. This line is its other side: a gain of 800 goes in as credit 800 and a loss as a
    // debit. Without it the columns would differ by that amount.
    if (p.unrealised != 0)
        single(QStringLiteral("Exchange gains and losses (unrealised)"), kFx, -p.unrealised,
               std::nullopt);
    // The totals come from the printed lines, so a ledger out of balance shows up in "difference"
    // and isn't hidden by an adjusting line.
    return QJsonObject{{QStringLiteral("as_at"), isoDate(asAt)},
                       {QStringLiteral("basis"), QStringLiteral("accrual")},
                       {QStringLiteral("accounts"), lines},
                       {QStringLiteral("total_debits"), debits.toPlainText()},
                       {QStringLiteral("total_credits"), credits.toPlainText()},
                       {QStringLiteral("difference"), (debits - credits).toPlainText()},
                       {QStringLiteral("balanced"), debits == credits}};
}

// Shows the position as assets on one side and advances plus surplus on the other. The two sides
// are added up separately, so "balanced" is a real test of the ledger and the sorting in
// positionOf().
QJsonObject financialPositionJson(Storage &db, SchoolId school, const QDate &asAt)
{
    const QList<LedgerAccount> accounts = ledgerAccounts(db, school);
    const Position p = position(db, school, asAt, accounts);
    // A foreign account shows its own money beside its dollar value at the day's rate.
    const auto inCurrency = [&p](QJsonObject o, const LedgerAccount &a) {
        o.insert(QStringLiteral("currency"), a.currency);
        // The key is there only for foreign accounts, so a dollar account carries no
        // "foreign_amount", not even a zero.
        if (a.currency != kBaseCurrency)
            o.insert(QStringLiteral("foreign_amount"), cents(p.foreign.value(a.id)).toPlainText());
        return o;
    };
    QJsonArray banks, cashAccounts;
    for (const auto &[a, b] : p.banks)
        banks.append(inCurrency(QJsonObject{{QStringLiteral("id"), a.id},
                                            {QStringLiteral("bank_id"),
                                             a.refId > 0 ? QJsonValue(a.refId) : QJsonValue()},
                                            {QStringLiteral("name"), a.name},
                                            {QStringLiteral("amount"), cents(b).toPlainText()}},
                                a));
    for (const auto &[a, b] : p.cashAccounts)
        cashAccounts.append(
            inCurrency(QJsonObject{{QStringLiteral("id"), a.id},
                                   {QStringLiteral("name"), a.name},
                                   {QStringLiteral("amount"), cents(b).toPlainText()}},
                       a));
    // Advances aren't taken off here; they stand among the liabilities. With cash 10000,
    // receivables 5000, advances 2000 and surplus 13000, both sides come to 15000.
    const qint64 assets = p.cash + p.bankTotal + p.receivables;
    // The surplus already includes the unrealised difference, so equity prints it in two parts
    // that add up to the total: a surplus of 13000 with -800 unrealised shows 13800 accumulated
    // and -800 beside it.
    return QJsonObject{
        {QStringLiteral("as_at"), isoDate(asAt)},
        {QStringLiteral("basis"), QStringLiteral("accrual")},
        {QStringLiteral("current_assets"),
         QJsonObject{{QStringLiteral("cash_on_hand"), cents(p.cash).toPlainText()},
                     {QStringLiteral("cash_by_currency"), cashAccounts},
                     {QStringLiteral("banks"), banks},
                     {QStringLiteral("bank_total"), cents(p.bankTotal).toPlainText()},
                     {QStringLiteral("receivables"), cents(p.receivables).toPlainText()},
                     {QStringLiteral("receivables_students"), p.receivableStudents},
                     {QStringLiteral("total"), cents(assets).toPlainText()}}},
        {QStringLiteral("current_liabilities"),
         QJsonObject{{QStringLiteral("fees_received_in_advance"), cents(p.advances).toPlainText()},
                     {QStringLiteral("advance_students"), p.advanceStudents},
                     {QStringLiteral("total"), cents(p.advances).toPlainText()}}},
        {QStringLiteral("equity"),
         QJsonObject{
             {QStringLiteral("accumulated_surplus"), cents(p.surplus - p.unrealised).toPlainText()},
             {QStringLiteral("unrealised_exchange_difference"), cents(p.unrealised).toPlainText()},
             {QStringLiteral("total"), cents(p.surplus).toPlainText()}}},
        {QStringLiteral("total_liabilities_and_equity"),
         cents(p.advances + p.surplus).toPlainText()},
        {QStringLiteral("balanced"), assets == p.advances + p.surplus}};
}

// Income and expenses come from the movement within the period, the equity figures from the
// positions just before it and at its end. A posting to the accumulated surplus account itself
// moves the closing equity but not the surplus shown, because the loop has no branch for that
// kind.
QJsonObject incomeStatementJson(Storage &db, SchoolId school, const QDate &start, const QDate &end)
{
    const QList<LedgerAccount> accounts = ledgerAccounts(db, school);
    // One query serves the movement and both positions, so they are taken from the same reading of
    // the ledger.
    const Split parts = split(db, school, start, end);
    const QHash<qint64, qint64> &moved = parts.during.dollars;
    QJsonArray fees, expenses;
    qint64 feeTotal = 0, other = 0, expenseTotal = 0, realised = 0;
    for (const LedgerAccount &a : accounts) {
        const qint64 m = moved.value(a.id);
        if (a.kind == kFeeIncome) {
            // Income is a credit, below zero in the ledger, so subtracting gives a figure above
            // zero: a movement of -9000 adds 9000. The other income and exchange accounts below
            // are turned the same way; expenses are debits and are added as they are.
            feeTotal -= m;
            if (m != 0)
                fees.append(QJsonObject{
                    {QStringLiteral("fee_type_id"),
                     a.refId > 0 ? QJsonValue(a.refId) : QJsonValue()},
                    {QStringLiteral("code"), a.refId > 0 ? feeCodeOfName(a.name) : QString()},
                    {QStringLiteral("name"), a.name},
                    {QStringLiteral("amount"), cents(-m).toPlainText()}});
        } else if (a.kind == kOtherIncome) {
            other -= m;
        } else if (a.kind == kFx) {
            // A loss is a debit, so it comes out below zero here and lowers the income.
            realised -= m;
        } else if (a.kind == kExpense) {
            expenseTotal += m;
            if (m != 0)
                expenses.append(QJsonObject{{QStringLiteral("category_id"),
                                             a.refId > 0 ? QJsonValue(a.refId) : QJsonValue()},
                                            {QStringLiteral("name"), a.name},
                                            {QStringLiteral("amount"), cents(m).toPlainText()}});
        }
    }
    // Valued at the rates of the day before the start, the last day `before` covers. A period that
    // ended on that day has the same closing figures, so consecutive statements join up.
    const Position open =
        positionOf(parts.before, accounts, ratesOn(db, school, accounts, start.addDays(-1)));
    const Position close = positionOf(parts.after(), accounts, ratesOn(db, school, accounts, end));
    const qint64 opening = open.surplus, closing = close.surplus;
    // Realised when foreign money left the school's hands; unrealised, the change over the
    // period of what the foreign money still held is worth against what it is carried at.
    const qint64 unrealised = close.unrealised - open.unrealised;
    // Unrealised differences count as income of the period. With fees of 9000, a loss of 500 on
    // money still held and expenses of 4000, income is 8500 and the surplus 4500.
    const qint64 income = feeTotal + other + realised + unrealised;
    return QJsonObject{
        {QStringLiteral("start"), isoDate(start)},
        {QStringLiteral("end"), isoDate(end)},
        {QStringLiteral("basis"), QStringLiteral("accrual")},
        {QStringLiteral("fee_income"), fees},
        {QStringLiteral("fee_income_total"), cents(feeTotal).toPlainText()},
        {QStringLiteral("other_income"), cents(other).toPlainText()},
        {QStringLiteral("exchange_gains"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Exchange gains and losses")},
                     {QStringLiteral("realised"), cents(realised).toPlainText()},
                     {QStringLiteral("unrealised_name"),
                      QStringLiteral("Exchange gains and losses (unrealised)")},
                     {QStringLiteral("unrealised"), cents(unrealised).toPlainText()},
                     {QStringLiteral("total"), cents(realised + unrealised).toPlainText()}}},
        {QStringLiteral("total_income"), cents(income).toPlainText()},
        {QStringLiteral("expenses"), expenses},
        {QStringLiteral("expenses_total"), cents(expenseTotal).toPlainText()},
        {QStringLiteral("surplus"), cents(income - expenseTotal).toPlainText()},
        {QStringLiteral("equity_opening"), cents(opening).toPlainText()},
        {QStringLiteral("equity_closing"), cents(closing).toPlainText()}};
}

// Explains how the opening money became the closing money. The flows come from ledger lines
// grouped by kind of event, the two ends from positionOf(), and the exchange difference accounts
// for what changing rates did to foreign money in between.
QJsonObject cashFlowJson(Storage &db, SchoolId school, const QDate &start, const QDate &end)
{
    const QList<LedgerAccount> accounts = ledgerAccounts(db, school);
    const QHash<qint64, LedgerAccount> index = byId(accounts);
    const Split parts = split(db, school, start, end);
    const Position open =
        positionOf(parts.before, accounts, ratesOn(db, school, accounts, start.addDays(-1)));
    const Position close = positionOf(parts.after(), accounts, ratesOn(db, school, accounts, end));
    QMap<QString, qint64> byCode;
    // Codes in the order first met. The map beside it sorts by code, so the list is needed for the
    // ranking further down.
    QStringList codeOrder;
    QMap<qint64, qint64> byCategory;
    qint64 receipts = 0, other = 0, expenses = 0, charges = 0, deposits = 0;
    // Sums both sides of deposits. If foreign cash carried at 1000 is banked at a value of 950,
    // the lines of -1000 and 950 leave -50; a dollar deposit leaves 0.
    qint64 fxRealised = 0;
    for (const Flow &f : flows(db, school, start, end)) {
        const LedgerAccount a = index.value(f.account);
        // Receipts, income, expenses and charges are measured on the money side of the entry. The
        // other side carries the opposite amount, so counting both would bring the figures to
        // nothing.
        const bool money = a.kind == kCash || a.kind == kBank;
        if (money && (f.sourceType == QLatin1String("receipt") ||
                      f.sourceType == QLatin1String("receipt_void"))) {
            // Voids are added with their own sign under the same fee code, so a receipt of 5000
            // voided within the period leaves 0. A void of an earlier period's receipt lowers this
            // one.
            receipts += f.cents;
            if (!byCode.contains(f.feeCode))
                codeOrder << f.feeCode;
            byCode[f.feeCode] += f.cents;
        } else if (money && f.sourceType == QLatin1String("income")) {
            other += f.cents;
        } else if (money && f.sourceType == QLatin1String("expense")) {
            // Money paid out is below zero on the cash or bank account, so subtracting gives the
            // expense as an amount above zero. Charges below work the same way.
            expenses -= f.cents;
        } else if (money && f.sourceType == QLatin1String("bank_charge")) {
            charges -= f.cents;
        } else if (a.kind == kBank && f.sourceType == QLatin1String("deposit")) {
            // Bank side only. The cash side of a deposit is the same money leaving the till, and
            // adding it would cancel the figure.
            deposits += f.cents;
        } else if (a.kind == kExpense && f.sourceType == QLatin1String("expense")) {
            // The category is known only from the expense account's side of the entry. Bank
            // charges have a source type of their own and so don't appear among the categories;
            // they are reported apart.
            byCategory[a.id] += f.cents;
        }
        // A dollar deposit moves nothing between the money accounts on the whole; foreign money
        // banked at another rate than it was carried at does.
        if (money && f.sourceType == QLatin1String("deposit"))
            fxRealised += f.cents;
    }
    // Fee codes in the order the receipt books list them, anything else after.
    QJsonArray codes;
    const QStringList known = {QStringLiteral("TUITION"), QStringLiteral("LEVY"),
                               QStringLiteral("SPECIAL_LEVY"), QStringLiteral("GPF")};
    // The sort is stable, so codes of equal rank keep the order in which they were met. That
    // matters for codes outside the known list, which share the last rank.
    std::stable_sort(codeOrder.begin(), codeOrder.end(), [&](const QString &x, const QString &y) {
        const auto rank = [&](const QString &c) {
            const qsizetype i = known.indexOf(c);
            // indexOf() gives -1 for an unknown code, which would sort it first; the list's size,
            // 4, puts it after ranks 0 to 3.
            return i < 0 ? known.size() : i;
        };
        return rank(x) < rank(y);
    });
    // A code whose receipts and voids cancel out is left off the list; it adds nothing to the
    // total either.
    for (const QString &c : codeOrder)
        if (byCode.value(c) != 0)
            codes.append(
                QJsonObject{{QStringLiteral("code"), c},
                            {QStringLiteral("amount"), cents(byCode.value(c)).toPlainText()}});
    QJsonArray categories;
    // The map is ordered by account id, so the categories come out in that order and not by name
    // or code.
    for (auto it = byCategory.cbegin(); it != byCategory.cend(); ++it) {
        if (it.value() == 0)
            continue;
        const LedgerAccount &a = index[it.key()];
        categories.append(QJsonObject{
            {QStringLiteral("category_id"), a.refId > 0 ? QJsonValue(a.refId) : QJsonValue()},
            {QStringLiteral("name"), a.name},
            {QStringLiteral("amount"), cents(it.value()).toPlainText()}});
    }
    // Foreign money is included at the rate of the position's own day, so the two sides may differ
    // even when nothing moved.
    const auto side = [](const Position &p) {
        return QJsonObject{{QStringLiteral("cash"), cents(p.cash).toPlainText()},
                           {QStringLiteral("bank"), cents(p.bankTotal).toPlainText()},
                           {QStringLiteral("total"), cents(p.cash + p.bankTotal).toPlainText()}};
    };
    // "expenses" lists categories without bank charges, while "expenses_total" includes them. With
    // an opening of 10000, receipts of 5000, expenses of 2000 and an exchange difference of -100,
    // the net change is 3000 and the closing 12900.
    return QJsonObject{
        {QStringLiteral("start"), isoDate(start)},
        {QStringLiteral("end"), isoDate(end)},
        {QStringLiteral("basis"), QStringLiteral("accrual")},
        {QStringLiteral("opening"), side(open)},
        {QStringLiteral("receipts_by_fee_code"), codes},
        {QStringLiteral("receipts_total"), cents(receipts).toPlainText()},
        {QStringLiteral("other_income"), cents(other).toPlainText()},
        {QStringLiteral("expenses"), categories},
        {QStringLiteral("bank_charges"), cents(charges).toPlainText()},
        {QStringLiteral("expenses_total"), cents(expenses + charges).toPlainText()},
        {QStringLiteral("deposits"), cents(deposits).toPlainText()},
        {QStringLiteral("net_change"), cents(receipts + other - expenses - charges).toPlainText()},
        // What foreign money gained or lost against the dollar over the period, realised or not:
        // the closing money differs from the opening by the flows and by this.
        {QStringLiteral("exchange_difference"),
         cents(fxRealised + close.unrealised - open.unrealised).toPlainText()},
        {QStringLiteral("closing"), side(close)},
        {QStringLiteral("cash_movement"), cents(close.cash - open.cash).toPlainText()},
        {QStringLiteral("bank_movement"), cents(close.bankTotal - open.bankTotal).toPlainText()}};
}

// Gathers the breakdowns printed with the statements. Receipts by method and the ageing of debts
// are worked out from the receipts and invoices tables as they stood on the end day; expenses by
// category come from the ledger.
QJsonObject statementNotesJson(Storage &db, SchoolId school, const QDate &start, const QDate &end)
{
    const QString endText = isoDate(end);
    // Every receipt that stood at the end of the period, read once (the receipts' covering
    // index): per student what was paid up to then, and per method and bank what was paid in
    // the period, in order of each one's first receipt.
    QSqlQuery rq =
        db.exec(QStringLiteral("SELECT r.student_id, r.payment_method, r.bank_id, "
                               "SUM(r.amount_cents) AS paid_cents, "
                               "SUM(CASE WHEN r.paid_date >= ? THEN r.amount_cents ELSE 0 END) AS "
                               "period_cents, "
                               "SUM(CASE WHEN r.paid_date >= ? THEN 1 ELSE 0 END) AS period_count, "
                               "MIN(CASE WHEN r.paid_date >= ? THEN r.paid_date END) AS first_day, "
                               "MIN(CASE WHEN r.paid_date >= ? THEN r.number END) AS first_number "
                               "FROM receipts r WHERE r.school_id = ? AND r.paid_date <= ? AND (") +
                    liveReceiptCondition() +
                    QStringLiteral(" OR r.voided_on > ?) GROUP BY r.student_id, r.payment_method, "
                                   "r.bank_id"),
                {isoDate(start), isoDate(start), isoDate(start), isoDate(start), school.id, endText,
                 endText});
    // A receipt voided after the end day still stood on it and is counted, so later voids don't
    // change these figures. The list of bound values is fixed, so liveReceiptCondition() must
    // bring no placeholder of its own.
    SqlRow r(rq);
    // Everything a student paid up to the end, across methods and banks, including what was paid
    // before the period. The allocation below needs the full sum.
    QHash<qint64, Money> paid;
    // The receipts of one method at one bank over all students. The first day and number are kept
    // only to put the groups in order.
    struct MethodGroup {
        QString method;
        qint64 bank = 0;
        QString firstDay;
        qint64 firstNumber = 0, count = 0, cents = 0;
    };
    QHash<std::pair<QString, qint64>, MethodGroup> groups;
    while (r.next()) {
        paid[r.id("student_id")] += r.money("paid_cents");
        // Receipts from before the period matter for what is owed but not for the table of
        // methods. This test therefore comes after the sum per student.
        if (r.id("period_count") == 0)
            continue;
        // Lower case, so that spellings of a method that differ only in capitals share a group.
        const QString method = r.text("payment_method").toLower();
        const qint64 bank = r.isNull("bank_id") ? 0 : r.id("bank_id");
        MethodGroup &g = groups[{method, bank}];
        // Rows come per student, so the earliest day of the group has to be found across them. A
        // new group has count 0 and takes the first row's values; otherwise its empty first day
        // would compare as the earliest.
        if (g.count == 0 || std::pair(r.text("first_day"), r.id("first_number")) <
                                std::pair(g.firstDay, g.firstNumber)) {
            g.firstDay = r.text("first_day");
            g.firstNumber = r.id("first_number");
        }
        g.method = method;
        g.bank = bank;
        g.count += r.id("period_count");
        g.cents += r.id("period_cents");
    }
    // A hash has no set order, so the groups must be sorted before they are printed.
    QList<MethodGroup> ordered = groups.values();
    std::sort(ordered.begin(), ordered.end(), [](const MethodGroup &a, const MethodGroup &b) {
        return std::pair(a.firstDay, a.firstNumber) < std::pair(b.firstDay, b.firstNumber);
    });
    QHash<qint64, QString> bankNames;
    {
        QSqlQuery bq =
            db.exec(QStringLiteral("SELECT id, name FROM banks WHERE school_id = ?"), {school.id});
        while (bq.next())
            bankNames.insert(bq.value(0).toLongLong(), bq.value(1).toString().trimmed());
    }
    // Keeps the labels in order of first use, which the hash beside it doesn't.
    QStringList labels;
    // By label: the method's name, then the count and the cents. Groups that end up with the same
    // label are merged, such as "bank" and "bank_transfer" at one bank.
    QHash<QString, std::pair<QString, std::pair<qint64, qint64>>> methods;
    for (const MethodGroup &g : ordered) {
        const QString method = g.method;
        // The label for any method not tested below, including an empty one.
        QString label = QStringLiteral("Cash");
        if (method == QLatin1String("bank_transfer") || method == QLatin1String("bank"))
            label = QStringLiteral("Bank Transfer (%1)")
                        .arg(bankNames.value(g.bank).isEmpty() ? QStringLiteral("Bank")
                                                               : bankNames.value(g.bank));
        else if (method == QLatin1String("ecocash"))
            label = QStringLiteral("EcoCash");
        // The first group to use a label supplies its method name; later ones only add to count
        // and amount. An empty method is written as "cash".
        if (!methods.contains(label)) {
            labels << label;
            methods.insert(label, {method.isEmpty() ? QStringLiteral("cash") : method, {0, 0}});
        }
        auto &m = methods[label].second;
        m.first += g.count;
        m.second += g.cents;
    }
    QJsonArray byMethod;
    for (const QString &l : labels)
        byMethod.append(
            QJsonObject{{QStringLiteral("method"), methods[l].first},
                        {QStringLiteral("label"), l},
                        {QStringLiteral("count"), methods[l].second.first},
                        {QStringLiteral("amount"), cents(methods[l].second.second).toPlainText()}});

    const QList<LedgerAccount> accounts = ledgerAccounts(db, school);
    const QHash<qint64, LedgerAccount> index = byId(accounts);
    // Keyed by name, so the list is in alphabetical order and accounts with the same name make one
    // line.
    QMap<QString, std::pair<qint64, std::pair<qint64, qint64>>>
        byCategory; // name: id, count, cents
    const auto expenseEntries = expensesOf(db, school, start, end);
    for (auto it = expenseEntries.cbegin(); it != expenseEntries.cend(); ++it) {
        const LedgerAccount a = index.value(it.key());
        auto &c = byCategory[a.name];
        c.first = a.refId;
        c.second.first += it.value().first;
        c.second.second += it.value().second;
    }
    QJsonArray categories;
    for (auto it = byCategory.cbegin(); it != byCategory.cend(); ++it) {
        // A category whose amounts cancel out, such as an expense and its reversal, is not shown.
        if (it.value().second.second == 0)
            continue;
        categories.append(
            QJsonObject{{QStringLiteral("category_id"),
                         it.value().first > 0 ? QJsonValue(it.value().first) : QJsonValue()},
                        {QStringLiteral("name"), it.key()},
                        {QStringLiteral("count"), it.value().second.first},
                        {QStringLiteral("amount"), cents(it.value().second.second).toPlainText()}});
    }

    // What was owed at the end of the period: receipts up to then shared among the invoices
    // standing then by the one allocation rule.
    QSqlQuery iq = db.exec(
        QStringLiteral("SELECT id, student_id, total_cents, due_date, invoice_date, status, "
                       "voided_on FROM invoices WHERE school_id = ? AND invoice_date <= ?"),
        {school.id, endText});
    // Invoices dated after the end aren't read, so they affect neither the counts nor what is
    // owed. The student's receipts may still cover invoices dated before the period, as there is
    // no lower limit.
    SqlRow inv(iq);
    QHash<qint64, QList<AllocationInvoice>> byStudent;
    QHash<qint64, std::pair<Money, QDate>> standing; // invoice: total, due
    QMap<QString, int> statuses;
    // Set to zero beforehand so that these five appear in the result even when no invoice has the
    // status.
    for (const QString &s :
         {QStringLiteral("PENDING"), QStringLiteral("PARTIAL"), QStringLiteral("PAID"),
          QStringLiteral("OVERDUE"), QStringLiteral("VOID")})
        statuses.insert(s, 0);
    int invoiceCount = 0;
    while (inv.next()) {
        ++invoiceCount;
        // Void as of the end day. An invoice voided later was still owed then and goes on to the
        // allocation; one marked VOID without a day counts as void whatever the period.
        const bool voided = inv.text("status") == QLatin1String("VOID") &&
                            (inv.isNull("voided_on") || inv.text("voided_on") <= endText);
        if (voided) {
            ++statuses[QStringLiteral("VOID")];
            continue;
        }
        const QDate due = QDate::fromString(inv.text("due_date"), Qt::ISODate);
        // The allocation works with text ids, which is why they are turned back into numbers when
        // its shares are stored.
        byStudent[inv.id("student_id")].append(
            {inv.text("id"), inv.money("total_cents"), due,
             QDate::fromString(inv.text("invoice_date"), Qt::ISODate)});
        standing.insert(inv.id("id"), {inv.money("total_cents"), due});
    }
    // What the receipts covered of each invoice, worked out student by student. A student without
    // receipts is allocated zero. One with receipts but no standing invoice isn't visited, since
    // there is nothing to cover.
    QHash<qint64, Money> applied;
    for (auto it = byStudent.cbegin(); it != byStudent.cend(); ++it)
        for (const AllocationShare &s : allocatePayment(it.value(), paid.value(it.key())).shares)
            applied.insert(s.id.toLongLong(), s.applied);
    Money buckets[5];
    for (auto it = standing.cbegin(); it != standing.cend(); ++it) {
        const auto &[total, due] = it.value();
        const Money done = applied.value(it.key());
        // The status as of the end day, worked out from the money and not read from the stored
        // column. Void invoices were dealt with above, hence the false. It is counted before the
        // test for a debt, so paid invoices are included.
        ++statuses[invoiceStatusFromMoney(false, total, done, due, end)];
        const Money owed = total - done;
        if (owed <= Money())
            continue;
        // Days past due on the end day: zero when due that day, below zero when due later. A
        // missing or unreadable due date gives 0 and so counts as not yet due.
        const qint64 late = due.isValid() ? due.daysTo(end) : 0;
        // The upper limits belong to the lower bucket: 30 days late goes to the second bucket, 31
        // to the third, 90 to the fourth and 91 to the last. Only the unpaid part is added, so
        // 10000 with 4000 covered adds 6000.
        buckets[late <= 0 ? 0 : late <= 30 ? 1 : late <= 60 ? 2 : late <= 90 ? 3 : 4] += owed;
    }
    QJsonObject counts;
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
        counts.insert(it.key(), it.value());
    // The ageing total is added up from the five buckets, so it agrees with them. "invoices_total"
    // includes void invoices and equals the sum of the status counts, because an invoice raises
    // exactly one of them.
    return QJsonObject{
        {QStringLiteral("start"), isoDate(start)},
        {QStringLiteral("end"), endText},
        {QStringLiteral("as_at"), endText},
        {QStringLiteral("basis"), QStringLiteral("accrual")},
        {QStringLiteral("basis_note"), kBasisNote},
        {QStringLiteral("receipts_by_method"), byMethod},
        {QStringLiteral("expenses_by_category"), categories},
        {QStringLiteral("aging"),
         QJsonObject{
             {QStringLiteral("not_yet_due"), buckets[0].toPlainText()},
             {QStringLiteral("days_1_30"), buckets[1].toPlainText()},
             {QStringLiteral("days_31_60"), buckets[2].toPlainText()},
             {QStringLiteral("days_61_90"), buckets[3].toPlainText()},
             {QStringLiteral("over_90"), buckets[4].toPlainText()},
             {QStringLiteral("total"),
              (buckets[0] + buckets[1] + buckets[2] + buckets[3] + buckets[4]).toPlainText()}}},
        {QStringLiteral("invoices_by_status"), counts},
        {QStringLiteral("invoices_total"), invoiceCount}};
}

} // namespace korvane::server
