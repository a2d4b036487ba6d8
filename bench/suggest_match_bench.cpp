/*
 * Times the suggestion of receipts that make up a deposit's missing amount and checks that the
 * answer is right. Each fixture plants a set of receipts whose sum is the missing amount, once in
 * whole dollars and once with cents, and the suggested set is added up again here before it counts
 * as exact. A third case makes an exact set impossible and looks at how the search ends. A wrong
 * outcome or a median of 200 ms or more in any case gives exit status 1.
 */
#include "suggest_match_bench.h"

#include "bench_util.h"
#include "core/deposits.h"

#include <QDate>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QRandomGenerator>

#include <cstdio>
#include <vector>

namespace korvane::bench {

namespace {

// The missing amount is the sum of some of these receipts, so a solution is known to exist unless
// a caller changes either field afterwards.
struct Fixture {
    QList<QJsonObject> receipts;
    Money lacking;
};

// 300 receipts of a term's takings over 60 days; the deposit lacks the sum of 12 of them,
// scattered through the list. `cents`: amounts with cents, so no common step shrinks the sums.
Fixture makeFixture(bool cents)
{
    // Each variant has its own fixed seed, so both give the same receipts in every run.
    QRandomGenerator rng(cents ? 20240501 : 20240502);
    Fixture f;
    qint64 lacking = 0;
    for (int i = 0; i < 300; ++i) {
        // With cents the range is 500 to 49,999; without, 500 to 49,900 in steps of 100. A draw of
        // 95 gives 595 cents in the first case and 10,000 in the second.
        const qint64 amount =
            cents ? 500 + qint64(rng.bounded(49500)) : 100 * (5 + qint64(rng.bounded(495)));
        // Five receipts share a day: i / 5 runs from 0 to 59, so the dates go from 1 March to 29
        // April 2024.
        f.receipts << QJsonObject{
            {QStringLiteral("id"), i + 1},
            {QStringLiteral("receipt_number"),
             QStringLiteral("RCT-%1").arg(i + 1, 6, 10, QLatin1Char('0'))},
            {QStringLiteral("student_name"), QStringLiteral("Student %1").arg(i)},
            {QStringLiteral("date_paid"), QDate(2024, 3, 1).addDays(i / 5).toString(Qt::ISODate)},
            {QStringLiteral("amount"), double(amount) / 100.0}};
        // True for i = 7, 32, 57 and so on up to 282, which makes twelve receipts, with ids 8 to
        // 283.
        if (i % 25 == 7)
            lacking += amount;
    }
    f.lacking = Money::fromCents(lacking);
    return f;
}

// Adds up the amounts from the receipts themselves, so the check does not lean on any total the
// suggestion may report. An id that is not in the list adds nothing.
qint64 sumOf(const QList<QJsonObject> &receipts, const QList<qint64> &ids)
{
    qint64 s = 0;
    for (const QJsonObject &r : receipts)
        if (ids.contains(receiptIdOf(r)))
            s += receiptAmountOf(r).cents();
    return s;
}

} // namespace

int runSuggestMatch(const QStringList &args)
{
    const int rounds = roundsArg(args, 9);
    int status = 0;
    double shownWork = 0, shownBase = 0;
    for (const bool cents : {false, true}) {
        const Fixture f = makeFixture(cents);
        std::vector<double> work, base;
        qint64 sink = 0;
        MatchSuggestion last;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            t.start();
            Money total;
            for (const QJsonObject &rec : f.receipts)
                total += receiptAmountOf(rec);
            base.push_back(double(t.nsecsElapsed()) / 1e6);
            sink += total.cents();
            t.restart();
            last = suggestMatch(f.lacking, f.receipts);
            work.push_back(double(t.nsecsElapsed()) / 1e6);
            sink += last.receiptIds.size();
        }
        // Any set with the right sum passes, not just the planted twelve, since other combinations
        // can reach the same amount.
        const bool exact = last.outcome == MatchSuggestion::Outcome::Found &&
                           sumOf(f.receipts, last.receiptIds) == f.lacking.cents();
        const double w = medianOf(work), b = medianOf(base);
        std::printf("suggest_match %s: %s %lld receipts for %s, work_ms=%.2f max_ms=%.2f "
                    "baseline_ms=%.4f (checksum %lld)\n",
                    cents ? "amounts with cents" : "whole dollars",
                    exact ? "exact set of" : "NO EXACT SET, ", (long long)last.receiptIds.size(),
                    qPrintable(f.lacking.display()), w, *std::max_element(work.begin(), work.end()),
                    b, (long long)sink);
        // The median is judged and the maximum only printed, so one slow round does not fail the
        // run.
        if (!exact || w >= 200.0)
            status = 1;
        // The harder case, with cents, is the one reported.
        shownWork = w;
        shownBase = b;
    }
    // The worst case: even amounts and an odd total, so no set exists and only the search's
    // cut-off ends the look.
    {
        Fixture f = makeFixture(true);
        // Integer division rounds down to an even number of cents: 12,345 / 2 * 2 is 12,344. Sums
        // of even amounts are even, so the odd target set next can never be reached.
        for (QJsonObject &r : f.receipts)
            r.insert(QStringLiteral("amount"), double(receiptAmountOf(r).cents() / 2 * 2) / 100.0);
        f.lacking = Money::fromCents(f.lacking.cents() / 2 * 2 + 1);
        std::vector<double> work;
        MatchSuggestion last;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            t.start();
            last = suggestMatch(f.lacking, f.receipts);
            work.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        const double w = medianOf(work);
        std::printf("suggest_match no exact set (%s): %s, work_ms=%.2f max_ms=%.2f\n",
                    qPrintable(f.lacking.display()),
                    last.outcome == MatchSuggestion::Outcome::SearchLimit ? "cut off" : "answered",
                    w, *std::max_element(work.begin(), work.end()));
        // Reaching the limit is a good outcome here; a found set would have to be wrong.
        if (w >= 200.0 || last.outcome == MatchSuggestion::Outcome::Found)
            status = 1;
    }
    std::printf(
        "suggest_match value=%.2f unit=ms ratio=%.1f baseline=summing the 300 amounts once%s\n",
        shownWork, shownWork / std::max(shownBase, 1e-6), status ? " FAILED" : "");
    return status;
}

} // namespace korvane::bench
