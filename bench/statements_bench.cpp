// The five financial statements of a school's year as the general ledger answers them (one
// answer each; a school with 60 fee types, 40 expense categories and 8 banks), from the answers
// in memory to the statements the page and the exports show, against parsing the same five
// answers alone. The answers are small whatever the school's number of receipts: that is what
// replaced fetching and summing the whole receipt book.
#include "bench_util.h"

#include "core/financial_statements.h"
#include "core/money.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cstdio>

namespace korvane::bench {

namespace {

constexpr int kFeeTypes = 60;
constexpr int kCategories = 40;
constexpr int kBanks = 8;

QString amount(QRandomGenerator &rng)
{
    // The bound is exclusive, so amounts run from 0 to 99,999,999 cents, just under a million
    // whole units.
    return Money::fromCents(qint64(rng.bounded(100000000))).toPlainText();
}

// Builds the five answers with every amount drawn on its own, so totals do not add up to their
// lines; the benchmark needs only realistic size and shape. The generator comes in by reference
// and moves on with each draw, so adding or reordering a field changes the amounts of all that
// follow it and with them the checksum.
QList<QByteArray> answers(QRandomGenerator &rng)
{
    QJsonArray accounts;
    // 60 + 40 + 8 + 4 makes 112 accounts, with ids 1 to 112 and codes "4000-0" to "4000-111". This
    // is the longest list in the five answers.
    for (int i = 0; i < kFeeTypes + kCategories + kBanks + 4; ++i)
        accounts.append(QJsonObject{{QStringLiteral("id"), i + 1},
                                    {QStringLiteral("code"), QStringLiteral("4000-%1").arg(i)},
                                    {QStringLiteral("name"), QStringLiteral("Account %1").arg(i)},
                                    {QStringLiteral("kind"), QStringLiteral("fee_income")},
                                    {QStringLiteral("type"), QStringLiteral("income")},
                                    {QStringLiteral("debit"), amount(rng)},
                                    {QStringLiteral("credit"), QStringLiteral("0.00")}});
    const QJsonObject trial{{QStringLiteral("as_at"), QStringLiteral("2024-12-31")},
                            {QStringLiteral("basis"), QStringLiteral("accrual")},
                            {QStringLiteral("accounts"), accounts},
                            {QStringLiteral("total_debits"), amount(rng)},
                            {QStringLiteral("total_credits"), amount(rng)},
                            {QStringLiteral("difference"), QStringLiteral("0.00")}};
    QJsonArray banks;
    for (int i = 0; i < kBanks; ++i)
        banks.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Bank %1").arg(i)},
                                 {QStringLiteral("amount"), amount(rng)}});
    const QJsonObject position{
        {QStringLiteral("as_at"), QStringLiteral("2024-12-31")},
        {QStringLiteral("current_assets"),
         QJsonObject{{QStringLiteral("cash_on_hand"), amount(rng)},
                     {QStringLiteral("banks"), banks},
                     {QStringLiteral("bank_total"), amount(rng)},
                     {QStringLiteral("receivables"), amount(rng)},
                     {QStringLiteral("receivables_students"), 1200},
                     {QStringLiteral("total"), amount(rng)}}},
        {QStringLiteral("current_liabilities"),
         QJsonObject{{QStringLiteral("fees_received_in_advance"), amount(rng)},
                     {QStringLiteral("advance_students"), 80},
                     {QStringLiteral("total"), amount(rng)}}},
        {QStringLiteral("equity"), QJsonObject{{QStringLiteral("accumulated_surplus"), amount(rng)},
                                               {QStringLiteral("total"), amount(rng)}}},
        {QStringLiteral("total_liabilities_and_equity"), amount(rng)}};
    QJsonArray fees, codes, expenses, notesExpenses;
    for (int i = 0; i < kFeeTypes; ++i) {
        fees.append(QJsonObject{{QStringLiteral("code"), QStringLiteral("FEE_%1").arg(i)},
                                {QStringLiteral("name"), QStringLiteral("Fee %1").arg(i)},
                                {QStringLiteral("amount"), amount(rng)}});
        // The same codes as in the fee list, FEE_0 to FEE_59, but with separate amounts and no
        // name, since the cash flow lists receipts by code alone.
        codes.append(QJsonObject{{QStringLiteral("code"), QStringLiteral("FEE_%1").arg(i)},
                                 {QStringLiteral("amount"), amount(rng)}});
    }
    for (int i = 0; i < kCategories; ++i) {
        expenses.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Category %1").arg(i)},
                                    {QStringLiteral("amount"), amount(rng)}});
        // The notes also carry a count for each category, so they need their own array beside the
        // one that the income and cash flow answers share.
        notesExpenses.append(
            QJsonObject{{QStringLiteral("name"), QStringLiteral("Category %1").arg(i)},
                        {QStringLiteral("count"), 40},
                        {QStringLiteral("amount"), amount(rng)}});
    }
    const QJsonObject period{{QStringLiteral("start"), QStringLiteral("2024-01-01")},
                             {QStringLiteral("end"), QStringLiteral("2024-12-31")}};
    // The copy is detached on the first insert, so period keeps only its start and end and can
    // serve again for the cash flow and the notes.
    QJsonObject income = period;
    for (const char *key : {"fee_income_total", "other_income", "total_income", "expenses_total",
                            "surplus", "equity_opening", "equity_closing"})
        income.insert(QLatin1String(key), amount(rng));
    income.insert(QStringLiteral("fee_income"), fees);
    income.insert(QStringLiteral("expenses"), expenses);
    QJsonObject cash = period;
    for (const char *key : {"receipts_total", "other_income", "bank_charges", "expenses_total",
                            "deposits", "net_change", "cash_movement", "bank_movement"})
        cash.insert(QLatin1String(key), amount(rng));
    cash.insert(QStringLiteral("opening"), QJsonObject{{QStringLiteral("total"), amount(rng)}});
    cash.insert(QStringLiteral("closing"), QJsonObject{{QStringLiteral("total"), amount(rng)}});
    cash.insert(QStringLiteral("receipts_by_fee_code"), codes);
    cash.insert(QStringLiteral("expenses"), expenses);
    QJsonObject notes = period;
    notes.insert(QStringLiteral("receipts_by_method"),
                 QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("Cash")},
                                        {QStringLiteral("count"), 90000},
                                        {QStringLiteral("amount"), amount(rng)}}});
    notes.insert(QStringLiteral("expenses_by_category"), notesExpenses);
    QJsonObject aging;
    for (const char *key :
         {"not_yet_due", "days_1_30", "days_31_60", "days_61_90", "over_90", "total"})
        aging.insert(QLatin1String(key), amount(rng));
    notes.insert(QStringLiteral("aging"), aging);
    notes.insert(QStringLiteral("invoices_by_status"), QJsonObject{{QStringLiteral("PAID"), 900}});
    notes.insert(QStringLiteral("invoices_total"), 900);
    QList<QByteArray> out;
    // The order is a contract: runStatements picks an answer with bytes[int(info.kind)], so each
    // position here must equal the numeric value of its ReportKind. Swapping two entries would
    // still compile but hand one statement the figures of another.
    for (const QJsonObject &o : {trial, position, income, cash, notes})
        out << QJsonDocument(o).toJson(QJsonDocument::Compact);
    return out;
}

} // namespace

int runStatements(const QStringList &args)
{
    const int rounds = roundsArg(args, 5);
    // A fixed seed gives the same bytes on every run, so results and checksums can be compared
    // between runs.
    QRandomGenerator rng(20240101);
    const QList<QByteArray> bytes = answers(rng);
    qsizetype total = 0;
    for (const QByteArray &b : bytes)
        total += b.size();
    constexpr int kRepeat = 200; // the answers are small: many passes make a measurable time

    std::vector<double> work, base;
    // Collects something from every parse and every statement and is printed at the end, so the
    // optimiser cannot drop the measured work as unused.
    qint64 sink = 0;
    for (int r = 0; r < rounds; ++r) {
        // Processor time: on a machine shared with other work it follows the load far less.
        double t0 = processorMs();
        // One round parses 200 x 5 = 1000 documents. Taking the object's size reads the parsed
        // result; the trial balance, for instance, adds its 6 top-level keys.
        for (int k = 0; k < kRepeat; ++k)
            for (const QByteArray &b : bytes)
                sink += QJsonDocument::fromJson(b).object().size();
        base.push_back(processorMs() - t0);

        t0 = processorMs();
        for (int k = 0; k < kRepeat; ++k) {
            // The answers are parsed again in every pass, so this side contains parsing as well as
            // building the statements. The ratio therefore reads as total over parsing: 30 ms
            // against 20 ms prints 1.50, meaning that building costs half as much again as
            // parsing.
            for (const ReportInfo &info : financialReports()) {
                const auto d = statementFromLedger(
                    info.kind, QJsonDocument::fromJson(bytes[int(info.kind)]).object());
                // The result has all five parts whatever kind was asked for, so one sum can read a
                // figure from each. An answer that gives no statement adds nothing.
                if (d)
                    sink += d->trial.totalDebits.cents() + d->position.totalAssets.cents() +
                            d->income.totalIncome.cents() + d->cashFlow.netChange.cents() +
                            d->notes.invoicesTotal;
            }
        }
        work.push_back(processorMs() - t0);
    }
    // Both medians are for a whole round of 200 passes, not for one. A work time of 40.0 ms means
    // 0.2 ms for one pass over the reports.
    const double w = medianOf(work);
    const double b = medianOf(base);
    // The size is in units of 1000 bytes. The checksum is cast because the format expects long
    // long, while qint64 may be another type of the same width.
    std::printf("statements work_ms=%.1f baseline_ms=%.1f passes=%d answers_kb=%.1f "
                "(checksum %lld)\n",
                w, b, kRepeat, double(total) / 1e3, (long long)sink);
    std::printf("statements value=%.1f unit=ms ratio=%.2f baseline=parsing the same five JSON "
                "answers alone (processor time)\n",
                w, w / b);
    return 0;
}

} // namespace korvane::bench
