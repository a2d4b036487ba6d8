// The five financial statements of a school's year: 100,000 receipts, 20,000 cashbook entries
// and 30,000 invoices as korvane-server answers them, from the three answers in memory to the
// five statements, against parsing the same three answers alone.
#include "bench_util.h"

#include "core/financial_statements.h"
#include "core/money.h"

#include <QDate>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cstdio>

namespace korvane::bench {

namespace {

// How often each of the three builders loops. Row ids run from 1 to the count, so changing one of
// these changes the size of that answer and every time measured from it.
constexpr int kReceipts = 100000;
constexpr int kEntries = 20000;
constexpr int kInvoices = 30000;
// Day offsets below are drawn with bounded(365), so 0 to 364. As 2024 has 366 days, rows fall from
// 1 January to 30 December, all inside the period the statements are computed for.
const QDate kFirst(2024, 1, 1);

// The nested student record of one receipt. Only the id and the grade vary, and the grade ("1" to
// "7") takes one draw from the shared generator, so each call moves the sequence on for whatever
// is built next.
QJsonObject student(QRandomGenerator &rng, qint64 id)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("surname"), QStringLiteral("Moyo")},
            {QStringLiteral("last_name"), QStringLiteral("Moyo")},
            {QStringLiteral("name"), QStringLiteral("Tariro")},
            {QStringLiteral("first_name"), QStringLiteral("Tariro")},
            {QStringLiteral("full_name"), QStringLiteral("Tariro Moyo")},
            {QStringLiteral("grade"), QString::number(1 + rng.bounded(7))},
            {QStringLiteral("class_name"), QStringLiteral("Grade 3")},
            {QStringLiteral("admission_number"), QStringLiteral("B%1").arg(id)},
            {QStringLiteral("address"), QStringLiteral("12 Samora Machel Ave")}};
}

// The receipts as the master receipt book answers them.
QByteArray receiptsAnswer(QRandomGenerator &rng)
{
    // Repeats in the table act as weights: a uniform draw of 0 to 5 gives cash half of the time
    // and each of the other three one time in six.
    static const char *methods[] = {"cash", "cash", "cash", "bank_transfer", "ecocash", "cheque"};
    static const char *types[] = {"TUITION", "LEVY", "SPECIAL_LEVY", "GPF"};
    QJsonArray out;
    for (int i = 0; i < kReceipts; ++i) {
        const QString method = QLatin1String(methods[rng.bounded(6)]);
        const bool bank = method == QLatin1String("bank_transfer");
        const qint64 studentId = 1 + rng.bounded(1500);
        const QDate day = kFirst.addDays(rng.bounded(365));
        qint64 cents = 0;
        QJsonArray lines;
        // Drawn even when the receipt turns out to be combined and the value is overwritten.
        QString type = QLatin1String(types[rng.bounded(4)]);
        // About one receipt in four is combined: its amount is the sum of its lines, so the total
        // and the breakdown agree to the cent.
        if (rng.bounded(4) == 0) {
            type = QStringLiteral("COMBINED");
            // The bound is drawn anew at each check. With k at 0 or 1 the test always passes, at 2
            // it passes two times in three, at 3 one time in three, at 4 never. That gives two to
            // four lines and keeps types[k] within its four entries.
            for (int k = 0; k < 2 + int(rng.bounded(3)); ++k) {
                // Whole tens of dollars: 1,000 to 40,000 cents, so a draw of 4 gives 5,000 cents,
                // or 50 dollars.
                const qint64 c = 1000 * (1 + rng.bounded(40));
                cents += c;
                lines.append(QJsonObject{{QStringLiteral("type"), QLatin1String(types[k])},
                                         {QStringLiteral("amount"), Money::fromCents(c).toJson()}});
            }
        } else {
            // A plain receipt is 5 to 1,000 dollars in steps of 5: a draw of 0 gives 500 cents, a
            // draw of 199 gives 100,000.
            cents = 500 * (1 + rng.bounded(200));
        }
        // Entries of a braced list are evaluated from left to right, so the grade inside the
        // student is drawn before the status. Moving a field that draws changes all the data after
        // it. Without a bank transfer, the bank and its name are JSON null while the reference is
        // an empty string. About one receipt in fifty is void.
        QJsonObject r{
            {QStringLiteral("id"), i + 1},
            {QStringLiteral("receipt_number"),
             QStringLiteral("RCP%1").arg(i + 1, 6, 10, QLatin1Char('0'))},
            {QStringLiteral("student"), student(rng, studentId)},
            {QStringLiteral("student_id"), studentId},
            {QStringLiteral("student_name"), QStringLiteral("Moyo Tariro")},
            {QStringLiteral("student_grade"), QStringLiteral("3")},
            {QStringLiteral("amount"), Money::fromCents(cents).toJson()},
            {QStringLiteral("payment_method"), method},
            {QStringLiteral("bank"), bank ? QJsonValue(QStringLiteral("2")) : QJsonValue()},
            {QStringLiteral("bank_name"), bank ? QJsonValue(QStringLiteral("CBZ")) : QJsonValue()},
            {QStringLiteral("bank_reference"), bank ? QStringLiteral("TRX%1").arg(i) : QString()},
            {QStringLiteral("receipt_type"), type},
            {QStringLiteral("date_paid"),
             day.toString(Qt::ISODate) + QStringLiteral("T09:30:00.000Z")},
            {QStringLiteral("date"), day.toString(Qt::ISODate)},
            {QStringLiteral("status"),
             rng.bounded(50) == 0 ? QStringLiteral("void") : QStringLiteral("used")},
            {QStringLiteral("deposit"), QJsonValue()},
            {QStringLiteral("is_matched"), false},
            {QStringLiteral("fee_type_name"), type},
            {QStringLiteral("term"), QStringLiteral("Term 2")},
            {QStringLiteral("academic_year"), QStringLiteral("2024")},
            {QStringLiteral("created_at"),
             day.toString(Qt::ISODate) + QStringLiteral("T09:30:00.000Z")},
            {QStringLiteral("created_by"), QStringLiteral("clerk")},
            {QStringLiteral("created_by_name"), QStringLiteral("Clerk One")},
            {QStringLiteral("client_ref"),
             QStringLiteral("7f0c1e52-1d2b-4c8e-9a51-%1").arg(i, 12, 10, QLatin1Char('0'))},
        };
        // Plain receipts lack the key altogether instead of carrying an empty list.
        if (!lines.isEmpty())
            r.insert(QStringLiteral("fee_breakdown"), lines);
        out.append(r);
    }
    // Returned as text and not as a document, so that each timed round has the parsing to do.
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

// Builds the cashbook rows on the same generator as the receipts, so what it yields depends on how
// many draws were made before it.
QByteArray cashbookAnswer(QRandomGenerator &rng)
{
    static const char *types[] = {"EXPENSE", "EXPENSE", "EXPENSE", "INCOME"};
    static const char *categories[] = {"Utilities", "Stationery", "Maintenance", "Transport",
                                       "Salaries"};
    // The empty entry stands for "no method" and is turned into a missing key below.
    static const char *methods[] = {"cash", "bank_transfer", "ecocash", ""};
    QJsonArray out;
    for (int i = 0; i < kEntries; ++i) {
        const QDate day = kFirst.addDays(rng.bounded(365));
        // The number is 1 to 5 and the table starts at 0, hence the minus one below: category 3 is
        // always "Maintenance". The two fields agree in every row.
        const qint64 category = 1 + rng.bounded(5);
        // Amounts are whole dollars from 1 to 5,000: a draw of 4,999 gives 100 * 5,000 = 500,000
        // cents.
        QJsonObject e{
            {QStringLiteral("id"), i + 1},
            {QStringLiteral("entry_number"), QStringLiteral("EXP-%1").arg(i + 1)},
            {QStringLiteral("transaction_type"), QLatin1String(types[rng.bounded(4)])},
            {QStringLiteral("category"), QString::number(category)},
            {QStringLiteral("category_name"), QLatin1String(categories[category - 1])},
            {QStringLiteral("amount"), Money::fromCents(100 * (1 + rng.bounded(5000))).toJson()},
            {QStringLiteral("date"), day.toString(Qt::ISODate)},
            {QStringLiteral("description"),
             QStringLiteral("Payment %1 | Payee: Office Mart").arg(i)},
            {QStringLiteral("balance_after"), QStringLiteral("1234.00")},
            {QStringLiteral("fund_type"), QStringLiteral("SFF")},
            {QStringLiteral("created_at"),
             day.toString(Qt::ISODate) + QStringLiteral("T10:00:00.000Z")},
            {QStringLiteral("updated_at"),
             day.toString(Qt::ISODate) + QStringLiteral("T10:00:00.000Z")},
            {QStringLiteral("client_ref"), QJsonValue()},
        };
        const QString method = QLatin1String(methods[rng.bounded(4)]);
        // About a quarter of the entries come without a payment method, so the reading of facts
        // meets rows with the key and rows without it.
        if (!method.isEmpty())
            e.insert(QStringLiteral("payment_method"), method);
        out.append(e);
    }
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

// Builds the invoices so that paid amount and balance always add up to the total, whatever the
// status.
QByteArray invoicesAnswer(QRandomGenerator &rng)
{
    static const char *statuses[] = {"PAID", "PAID", "PENDING", "PARTIAL", "OVERDUE", "VOID"};
    QJsonArray out;
    for (int i = 0; i < kInvoices; ++i) {
        const QDate day = kFirst.addDays(rng.bounded(365));
        // From 100 to 990 dollars in steps of 10: a draw of 35 gives 1000 * 45 = 45,000 cents.
        // Being a multiple of 1,000, the total halves without a remainder.
        const qint64 total = 1000 * (10 + rng.bounded(90));
        const QString status = QLatin1String(statuses[rng.bounded(6)]);
        // A partial invoice of 45,000 cents has 22,500 paid and 22,500 open. Pending, overdue and
        // void ones all count as unpaid, so their balance is the full total.
        const qint64 paid = status == QLatin1String("PAID")      ? total
                            : status == QLatin1String("PARTIAL") ? total / 2
                                                                 : 0;
        out.append(QJsonObject{
            {QStringLiteral("id"), i + 1},
            {QStringLiteral("invoice_number"),
             QStringLiteral("INV%1").arg(i + 1, 6, 10, QLatin1Char('0'))},
            {QStringLiteral("status"), status},
            {QStringLiteral("paid"), status == QLatin1String("PAID")},
            {QStringLiteral("student_id"), 1 + rng.bounded(1500)},
            {QStringLiteral("student_name"), QStringLiteral("Moyo Tariro")},
            {QStringLiteral("admission_number"), QStringLiteral("B00042")},
            {QStringLiteral("grade"), QStringLiteral("3")},
            {QStringLiteral("invoice_date"), day.toString(Qt::ISODate)},
            {QStringLiteral("issue_date"), day.toString(Qt::ISODate)},
            {QStringLiteral("issued_date"), day.toString(Qt::ISODate)},
            {QStringLiteral("due_date"), day.addDays(30).toString(Qt::ISODate)},
            {QStringLiteral("total_amount"), Money::fromCents(total).toJson()},
            {QStringLiteral("subtotal"), Money::fromCents(total).toJson()},
            {QStringLiteral("amount"), Money::fromCents(total).toJson()},
            {QStringLiteral("paid_amount"), Money::fromCents(paid).toJson()},
            {QStringLiteral("balance"), Money::fromCents(total - paid).toJson()},
            {QStringLiteral("title"), QStringLiteral("Term 2 fees")},
            {QStringLiteral("description"), QStringLiteral("Tuition and levies")},
            {QStringLiteral("notes"), QString()},
            {QStringLiteral("reference"), QString()},
            {QStringLiteral("void_reason"), QString()},
            {QStringLiteral("created_at"),
             day.toString(Qt::ISODate) + QStringLiteral("T08:00:00.000Z")},
            {QStringLiteral("student"), 1 + rng.bounded(1500)},
        });
    }
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

} // namespace

// Builds the answers once, outside the clock, then times parsing alone and parsing plus statements
// in every round and compares the medians. It sets no time limit and returns 0 whatever the
// figures are.
int runStatements(const QStringList &args)
{
    const int rounds = roundsArg(args, 5);
    // One generator with a fixed seed runs through the three builders in this order, so every run
    // measures the same rows. Swapping the calls would give other data and another checksum.
    QRandomGenerator rng(20240101);
    const QByteArray receipts = receiptsAnswer(rng);
    const QByteArray cashbook = cashbookAnswer(rng);
    const QByteArray invoices = invoicesAnswer(rng);
    const QDate start(2024, 1, 1), end(2024, 12, 31);
    // A fixed noon on the last day of the period, not the clock, so the statements do not depend
    // on the day the benchmark is run.
    const QDateTime now(end, QTime(12, 0));

    std::vector<double> work, base, reading;
    // Gathers something from every result and is printed at the end, so the compiler cannot drop
    // the measured work as unused. It grows with each round, so checksums compare only between
    // runs with the same number of rounds.
    qint64 sink = 0;
    for (int r = 0; r < rounds; ++r) {
        // Processor time: on a machine shared with other work it follows the load far less.
        double t0 = processorMs();
        {
            // The inner block ends before the clock is read, so freeing the parsed arrays counts
            // here just as it does in the full measurement.
            const QJsonArray a = QJsonDocument::fromJson(receipts).array();
            const QJsonArray b = QJsonDocument::fromJson(cashbook).array();
            const QJsonArray c = QJsonDocument::fromJson(invoices).array();
            sink += a.size() + b.size() + c.size();
        }
        base.push_back(processorMs() - t0);

        t0 = processorMs();
        {
            // Parsed again inside the measured work, so the ratio includes the baseline: 1.0 would
            // mean the statements cost nothing, 1.5 that they add half the parsing time.
            const QJsonArray a = QJsonDocument::fromJson(receipts).array();
            const QJsonArray b = QJsonDocument::fromJson(cashbook).array();
            const QJsonArray c = QJsonDocument::fromJson(invoices).array();
            // A clock within the clock: it singles out the reading of facts, which remains part of
            // the work time as well.
            const double r0 = processorMs();
            const StatementFacts facts = readStatementFacts(a, b, c);
            reading.push_back(processorMs() - r0);
            // The facts are read once per round and shared by all the reports; only the computing
            // is repeated for each kind.
            for (const ReportInfo &info : financialReports()) {
                const StatementData d = computeStatement(info.kind, facts, start, end, now);
                sink += d.trial.totalDebits().cents() + d.position.totalAssets().cents() +
                        d.income.totalRevenue.cents() + d.cashFlow.netOperating().cents() +
                        d.notes.invoicesTotal;
            }
        }
        work.push_back(processorMs() - t0);
    }
    // The median keeps a single disturbed round from moving the reported figure.
    const double w = medianOf(work);
    const double b = medianOf(base);
    std::printf("statements work_ms=%.1f baseline_ms=%.1f reading_facts_ms=%.1f answers_mb=%.1f "
                "(checksum %lld)\n",
                w, b, medianOf(reading),
                double(receipts.size() + cashbook.size() + invoices.size()) / 1e6, (long long)sink);
    std::printf("statements value=%.1f unit=ms ratio=%.2f baseline=parsing the same three JSON "
                "answers alone (processor time)\n",
                w, w / b);
    return 0;
}

} // namespace korvane::bench
