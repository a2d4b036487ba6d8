/*
 * Reads the ledger's JSON answer for one of five financial reports into `StatementData`, and
 * supplies the titles and labels shown with them. `statementFromLedger` is the way in: it makes
 * one `AnswerReader`, hands it to the function for the report's kind, and asks only at the end
 * whether the reading went well. The figures are taken as the ledger sends them, except for the
 * receivables and advances of the trial balance, which are added up here from its accounts. The
 * list of reports is tied by position to `ReportKind`.
 */
#include "financial_statements.h"

#include "answer_reader.h"

namespace korvane {

namespace {

void readTrialBalance(AnswerReader &r, const QJsonObject &a, TrialBalance &t)
{
    t.asAt = r.date(a, QStringLiteral("as_at"));
    for (const QJsonObject &row : r.records(a, QStringLiteral("accounts"))) {
        const QString where = QStringLiteral("accounts.");
        AccountRow account{r.name(row, QStringLiteral("name"), where),
                           r.money(row, QStringLiteral("debit"), where),
                           r.money(row, QStringLiteral("credit"), where)};
        // Read without the reader, so a row with no `kind` is not reported; it is simply an
        // ordinary account that adds to neither sum.
        const QString kind = row.value(QLatin1String("kind")).toString();
        const int students = r.count(row, QStringLiteral("students"), where, false);
        if (kind == QLatin1String("receivable")) {
            // Receivables grow on the debit side and advances on the credit side, so the
            // subtraction is turned round below to keep both sums positive in the usual case. Two
            // receivable rows with debits of 500 and 200 and credits of 0 and 50 add up to 650.
            t.receivables += account.debit - account.credit;
            t.receivablesStudents += students;
        } else if (kind == QLatin1String("advance")) {
            t.advances += account.credit - account.debit;
            t.advanceStudents += students;
        }
        // Every row is listed in the order it came, including those already added to receivables
        // or advances.
        t.accounts << account;
    }
    // These three come from the answer and are not compared here with the rows above, so a ledger
    // out of balance is still shown with its own difference.
    t.totalDebits = r.money(a, QStringLiteral("total_debits"));
    t.totalCredits = r.money(a, QStringLiteral("total_credits"));
    t.difference = r.money(a, QStringLiteral("difference"));
}

void readFinancialPosition(AnswerReader &r, const QJsonObject &a, FinancialPosition &p)
{
    p.asAt = r.date(a, QStringLiteral("as_at"));
    const QJsonObject assets = r.object(a, QStringLiteral("current_assets"));
    const QString inAssets = QStringLiteral("current_assets.");
    p.cash = r.money(assets, QStringLiteral("cash_on_hand"), inAssets);
    // The banks lie inside `current_assets`, so they are read from `assets` rather than from the
    // answer itself, and their prefix names both levels.
    for (const QJsonObject &bank : r.records(assets, QStringLiteral("banks")))
        p.banks << AmountLine{
            r.name(bank, QStringLiteral("name"), inAssets + QStringLiteral("banks.")),
            r.money(bank, QStringLiteral("amount"), inAssets + QStringLiteral("banks."))};
    p.bankTotal = r.money(assets, QStringLiteral("bank_total"), inAssets);
    p.receivables = r.money(assets, QStringLiteral("receivables"), inAssets);
    p.receivablesStudents =
        r.count(assets, QStringLiteral("receivables_students"), inAssets, false);
    p.totalAssets = r.money(assets, QStringLiteral("total"), inAssets);
    const QJsonObject liabilities = r.object(a, QStringLiteral("current_liabilities"));
    const QString inLiabilities = QStringLiteral("current_liabilities.");
    p.advances = r.money(liabilities, QStringLiteral("fees_received_in_advance"), inLiabilities);
    p.advanceStudents =
        r.count(liabilities, QStringLiteral("advance_students"), inLiabilities, false);
    p.totalLiabilities = r.money(liabilities, QStringLiteral("total"), inLiabilities);
    const QJsonObject equity = r.object(a, QStringLiteral("equity"));
    p.surplus = r.money(equity, QStringLiteral("accumulated_surplus"), QStringLiteral("equity."));
    // This key may be missing from an answer; asking first leaves the field at its initial value
    // instead of sending the reader after something that is not there.
    if (equity.contains(QStringLiteral("unrealised_exchange_difference")))
        p.unrealisedExchange = r.money(equity, QStringLiteral("unrealised_exchange_difference"),
                                       QStringLiteral("equity."));
    p.totalEquity = r.money(equity, QStringLiteral("total"), QStringLiteral("equity."));
    p.totalLiabilitiesAndEquity = r.money(a, QStringLiteral("total_liabilities_and_equity"));
}

// Reads a list of named amounts, keeping its order. The name is taken from `nameKey`, then from
// `fallbackKey` if one is given; a fee line with a blank "name" and the code "LEVY" is listed as
// "LEVY".
QList<AmountLine> amountLines(AnswerReader &r, const QJsonObject &a, const QString &key,
                              const QString &nameKey, const QString &fallbackKey = {})
{
    QList<AmountLine> out;
    const QString where = key + QLatin1Char('.');
    for (const QJsonObject &line : r.records(a, key)) {
        // Read directly at first, because a blank name is no error while the fallback may still
        // supply one.
        QString name = line.value(nameKey).toString().trimmed();
        if (name.isEmpty() && !fallbackKey.isEmpty())
            name = line.value(fallbackKey).toString().trimmed();
        // Only a line still without a name gets here, and the reader then deals with `nameKey` as
        // it does for the other records.
        if (name.isEmpty())
            name = r.name(line, nameKey, where);
        out << AmountLine{name, r.money(line, QStringLiteral("amount"), where)};
    }
    return out;
}

void readIncome(AnswerReader &r, const QJsonObject &a, IncomeStatement &s)
{
    s.start = r.date(a, QStringLiteral("start"));
    s.end = r.date(a, QStringLiteral("end"));
    s.feeIncome = amountLines(r, a, QStringLiteral("fee_income"), QStringLiteral("name"),
                              QStringLiteral("code"));
    s.feeIncomeTotal = r.money(a, QStringLiteral("fee_income_total"));
    s.otherIncome = r.money(a, QStringLiteral("other_income"));
    // The whole group may be missing, and both exchange figures then keep their initial values.
    if (a.contains(QStringLiteral("exchange_gains"))) {
        const QJsonObject fx = r.object(a, QStringLiteral("exchange_gains"));
        s.exchangeRealised =
            r.money(fx, QStringLiteral("realised"), QStringLiteral("exchange_gains"));
        s.exchangeUnrealised =
            r.money(fx, QStringLiteral("unrealised"), QStringLiteral("exchange_gains"));
    }
    s.totalIncome = r.money(a, QStringLiteral("total_income"));
    // No fallback key is given for expenses, so their name has to come from "name" itself.
    s.expenses = amountLines(r, a, QStringLiteral("expenses"), QStringLiteral("name"));
    s.totalExpenses = r.money(a, QStringLiteral("expenses_total"));
    s.surplus = r.money(a, QStringLiteral("surplus"));
    s.equityOpening = r.money(a, QStringLiteral("equity_opening"));
    s.equityClosing = r.money(a, QStringLiteral("equity_closing"));
}

void readCashFlow(AnswerReader &r, const QJsonObject &a, CashFlowStatement &c)
{
    c.start = r.date(a, QStringLiteral("start"));
    c.end = r.date(a, QStringLiteral("end"));
    // Opening and closing are objects in the answer, and only their totals are kept.
    c.openingTotal = r.money(r.object(a, QStringLiteral("opening")), QStringLiteral("total"),
                             QStringLiteral("opening."));
    // The code as the books write it: "SPECIAL_LEVY" is one code, not two words.
    c.receiptsByFeeCode =
        amountLines(r, a, QStringLiteral("receipts_by_fee_code"), QStringLiteral("code"));
    c.receiptsTotal = r.money(a, QStringLiteral("receipts_total"));
    c.otherIncome = r.money(a, QStringLiteral("other_income"));
    c.expenses = amountLines(r, a, QStringLiteral("expenses"), QStringLiteral("name"));
    // Bank charges are a figure of their own beside the expense lines; nothing here adds them to
    // `expensesTotal`, which is read as sent.
    c.bankCharges = r.money(a, QStringLiteral("bank_charges"));
    c.expensesTotal = r.money(a, QStringLiteral("expenses_total"));
    if (a.contains(QStringLiteral("exchange_difference")))
        c.exchangeDifference = r.money(a, QStringLiteral("exchange_difference"));
    c.deposits = r.money(a, QStringLiteral("deposits"));
    c.netChange = r.money(a, QStringLiteral("net_change"));
    c.closingTotal = r.money(r.object(a, QStringLiteral("closing")), QStringLiteral("total"),
                             QStringLiteral("closing."));
    c.cashMovement = r.money(a, QStringLiteral("cash_movement"));
    c.bankMovement = r.money(a, QStringLiteral("bank_movement"));
}

// Works like `amountLines` with a count added to each line, but has no second key to fall back on
// for the label.
QList<NoteLine> noteLines(AnswerReader &r, const QJsonObject &a, const QString &key,
                          const QString &labelKey)
{
    QList<NoteLine> out;
    const QString where = key + QLatin1Char('.');
    for (const QJsonObject &line : r.records(a, key))
        out << NoteLine{r.name(line, labelKey, where),
                        r.count(line, QStringLiteral("count"), where),
                        r.money(line, QStringLiteral("amount"), where)};
    return out;
}

void readNotes(AnswerReader &r, const QJsonObject &a, StatementNotes &n)
{
    n.start = r.date(a, QStringLiteral("start"));
    n.end = r.date(a, QStringLiteral("end"));
    // The note may be missing; it is then empty and the reader is not told.
    n.basisNote = a.value(QLatin1String("basis_note")).toString().trimmed();
    n.receiptsByMethod =
        noteLines(r, a, QStringLiteral("receipts_by_method"), QStringLiteral("label"));
    n.expensesByCategory =
        noteLines(r, a, QStringLiteral("expenses_by_category"), QStringLiteral("name"));
    const QJsonObject aging = r.object(a, QStringLiteral("aging"));
    // The place of a key here is its index in `n.aging`: "days_31_60" fills `n.aging[2]`.
    // Reordering the keys would put sums in the wrong bucket without any error.
    const char *buckets[] = {"not_yet_due", "days_1_30", "days_31_60", "days_61_90", "over_90"};
    for (int b = 0; b < 5; ++b)
        n.aging[b] = r.money(aging, QLatin1String(buckets[b]), QStringLiteral("aging."));
    n.agingTotal = r.money(aging, QStringLiteral("total"), QStringLiteral("aging."));
    const QJsonObject statuses = r.object(a, QStringLiteral("invoices_by_status"));
    // Pairs the status in the answer with the words shown, in the order they are listed. A status
    // not named here is left out of the list, so the counts need not add up to `invoicesTotal`,
    // which is read separately.
    const std::pair<const char *, const char *> shown[] = {{"PAID", "Paid"},
                                                           {"PARTIAL", "Partly Paid"},
                                                           {"PENDING", "Pending"},
                                                           {"OVERDUE", "Overdue"},
                                                           {"VOID", "Void"}};
    for (const auto &[key, label] : shown)
        n.invoicesByStatus << std::pair{
            QString::fromLatin1(label),
            r.count(statuses, QLatin1String(key), QStringLiteral("invoices_by_status."), false)};
    n.invoicesTotal = r.count(a, QStringLiteral("invoices_total"));
}

} // namespace

const QList<ReportInfo> &financialReports()
{
    // Built once, at the first call, and kept until the program ends, so references into it stay
    // good. The entries must stand in the order of the `ReportKind` values, since `reportInfo`
    // finds them by number.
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
    // The kind's number is used as the index with no search: `CashFlow` finds its entry only while
    // its value is 3. A new kind needs its entry at the matching place, or the reports after it
    // get each other's titles.
    return financialReports()[int(kind)];
}

bool coversAllToDate(ReportKind kind)
{
    // These two are read with a single `as_at` date, while the other three have a start and an
    // end.
    return kind == ReportKind::TrialBalance || kind == ReportKind::FinancialPosition;
}

QString agingLabel(AgingBucket bucket)
{
    switch (bucket) {
    case AgingNotYetDue:
        return QStringLiteral("Not yet due");
    case Aging1To30:
        return QStringLiteral("1-30 days past due");
    case Aging31To60:
        return QStringLiteral("31-60 days past due");
    case Aging61To90:
        return QStringLiteral("61-90 days past due");
    // Leaves the switch for the return below it, which also answers for a value outside the enum.
    // With no default case, compilers can warn when a new bucket has no label.
    case AgingOver90:
        break;
    }
    return QStringLiteral("Over 90 days past due");
}

std::optional<StatementData> statementFromLedger(ReportKind kind, const QJsonObject &answer,
                                                 QString *error)
{
    // One reader serves the whole answer, so the `ok()` after the switch speaks for every read
    // made through it.
    AnswerReader r(error);
    StatementData d;
    d.kind = kind;
    // Taken without the reader: an answer without a basis is still accepted, and `basisLabel`
    // turns the empty text into an empty label.
    d.basis = answer.value(QLatin1String("basis")).toString().trimmed();
    // Only the part belonging to `kind` is filled; the others keep their initial values, so
    // callers must go by `d.kind`.
    switch (kind) {
    case ReportKind::TrialBalance:
        readTrialBalance(r, answer, d.trial);
        break;
    case ReportKind::FinancialPosition:
        readFinancialPosition(r, answer, d.position);
        break;
    case ReportKind::Income:
        readIncome(r, answer, d.income);
        break;
    case ReportKind::CashFlow:
        readCashFlow(r, answer, d.cashFlow);
        break;
    case ReportKind::Notes:
        readNotes(r, answer, d.notes);
        break;
    }
    // The functions above do not stop at a bad field, so `d` may be partly filled by now;
    // returning nothing keeps such a statement from being shown.
    if (!r.ok())
        return std::nullopt;
    return d;
}

std::pair<QString, QString> cashChangeCaption(Money netChange)
{
    // The caption tells the direction, so the amount is shown without its minus sign: a change of
    // -50 dollars reads as a decrease of 50. No change at all counts as an increase of zero.
    if (netChange.isNegative())
        return {QStringLiteral("NET DECREASE IN CASH"), (-netChange).display()};
    return {QStringLiteral("NET INCREASE IN CASH"), netChange.display()};
}

QString basisLabel(const QString &basis)
{
    const QString b = basis.trimmed();
    // Without this, an empty basis would be shown as " basis" alone. Otherwise the case is evened
    // out, so "ACCRUAL" becomes "Accrual basis".
    if (b.isEmpty())
        return {};
    return b.left(1).toUpper() + b.mid(1).toLower() + QStringLiteral(" basis");
}

} // namespace korvane
