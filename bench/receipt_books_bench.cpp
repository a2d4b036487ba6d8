// Cutting a fund's books from 100,000 receipts, against sorting the same receipt numbers alone.
#include "core/funds.h"
#include "core/receipt_books.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace korvane::bench {

namespace {

QJsonArray makeReceipts(int count)
{
    // The fixed seed gives the same records on every run, so timings of different runs can be
    // compared.
    QRandomGenerator rng(20240501);
    static const char *types[] = {"TUITION", "LEVY", "SPECIAL_LEVY", "GPF"};
    static const char *states[] = {"used", "used", "used", "used", "void", "cancelled"};
    QJsonArray out;
    for (int i = 0; i < count; ++i) {
        // Drawn from 0 to 999,999 without a check for repeats, so 100,000 receipts include some
        // duplicate numbers, and they come in no order.
        const int n = int(rng.bounded(1000000));
        QJsonObject r{
            {QStringLiteral("id"), i},
            {QStringLiteral("receipt_number"), QStringLiteral("R-%1").arg(n)},
            {QStringLiteral("amount"), double(rng.bounded(50000)) / 100.0},
            {QStringLiteral("status"), QString::fromLatin1(states[rng.bounded(6)])},
            {QStringLiteral("created_by_name"), QStringLiteral("clerk%1").arg(rng.bounded(5))},
            {QStringLiteral("date_paid"),
             QDateTime(QDate(2024, 1, 1).addDays(rng.bounded(300)), QTime(9, 0), Qt::UTC)
                 .toString(Qt::ISODate)}};
        // Most receipts are of the school fees fund; one in four is combined.
        if (rng.bounded(4) == 0) {
            r.insert(QStringLiteral("receipt_type"), QStringLiteral("COMBINED"));
            r.insert(QStringLiteral("fee_type_name"), QStringLiteral("TUITION, GPF"));
            r.insert(QStringLiteral("fee_breakdown"),
                     QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("TUITION")},
                                            {QStringLiteral("amount"), 50}},
                                QJsonObject{{QStringLiteral("type"), QStringLiteral("GPF")},
                                            {QStringLiteral("amount"), 10}}});
        } else {
            const QString t = QString::fromLatin1(types[rng.bounded(2)]);
            r.insert(QStringLiteral("receipt_type"), t);
            r.insert(QStringLiteral("fee_type_name"), t);
        }
        out.append(r);
    }
    return out;
}

// The baseline: read every receipt number from the records and sort the numbers by their digits.
qint64 sortNumbersOnly(const QJsonArray &records)
{
    // Reserved up front, so that growing the vector is not part of the baseline's time.
    std::vector<qint64> numbers;
    numbers.reserve(size_t(records.size()));
    for (const QJsonValue &v : records) {
        const QString text = v.toObject().value(QLatin1String("receipt_number")).toString();
        // The digits are gathered from left to right and the rest is skipped: "R-407" goes 4, 40,
        // 407. Numbers here have at most six digits, far from overflowing 64 bits.
        qint64 n = 0;
        for (QChar c : text)
            if (c.isDigit())
                n = n * 10 + c.digitValue();
        numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    // The largest number is returned so that the caller can use the result of the sort.
    return numbers.empty() ? 0 : numbers.back();
}

} // namespace

int runReceiptBooks(const QStringList &args)
{
    int rounds = 5;
    // A missing or unreadable value converts to 0 and is raised to 1, since the medians below need
    // at least one sample.
    if (const qsizetype i = args.indexOf(QStringLiteral("--rounds")); i >= 0)
        rounds = std::max(1, args.value(i + 1).toInt());
    const QJsonArray records = makeReceipts(100000);
    // A fixed moment later than every generated date (the last possible is 26 October 2024), so
    // the result does not depend on the day of the run.
    const QDateTime now(QDate(2024, 12, 31), QTime(12, 0));
    std::vector<qint64> work, base;
    // Takes in both results and is printed at the end, which keeps the compiler from dropping the
    // timed work as unused.
    qint64 sink = 0;
    // Baseline and work alternate within a round, so a slow spell of the machine tends to touch
    // both.
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        sink += sortNumbersOnly(records);
        base.push_back(t.nsecsElapsed());
        t.restart();
        const QList<ReceiptBook> books =
            receiptBooksOfFund(records, Fund::SchoolFees, BookPeriod::All, now);
        // Read before `books` goes out of scope, so freeing the list is not timed.
        work.push_back(t.nsecsElapsed());
        sink += books.size();
    }
    std::sort(work.begin(), work.end());
    std::sort(base.begin(), base.end());
    // The middle sample, from nanoseconds to milliseconds. Five rounds take the third smallest; an
    // even count takes the upper of the two middle ones.
    const double w = double(work[work.size() / 2]) / 1e6;
    const double b = double(base[base.size() / 2]) / 1e6;
    std::printf("receipt_books work_ms=%.1f baseline_ms=%.1f (checksum %lld)\n", w, b,
                (long long)sink);
    std::printf("receipt_books value=%.1f unit=ms ratio=%.2f baseline=sorting the same receipt "
                "numbers read from the records\n",
                w, w / b);
    return 0;
}

} // namespace korvane::bench
