#include "suggest_match_bench.h"

#include "bench_util.h"
#include "core/deposits.h"

#include <QDate>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QRandomGenerator>
#include <QSet>

#include <cstdio>
#include <vector>

namespace korvane::bench {

namespace {

const QDate kToday(2027, 1, 3);

struct Day {
    const char *name;
    QList<QJsonObject> receipts; // as the server offers them for the deposit
    SuggestionScope scope;
    Money lacking;
    bool exists = true;    // whether an exact set is there to be found
    QSet<qint64> expected; // the set that was banked, when the amounts make it the only one
};

// Six weeks of a school's takings the way the demo school has them: a little over half in
// cash, the rest by transfer to one of three banks, EcoCash and cheques; receipts of one to
// four fees; the day of the deposit a busy one. `cents`: amounts with cents, as a real day's
// transfers and bank charges make them.
QList<QJsonObject> takings(QRandomGenerator &rng, bool cents)
{
    QList<QJsonObject> out;
    for (int i = 0; i < 360; ++i) {
        const int daysAgo = i < 30 ? 0 : int(rng.bounded(44)); // the deposit's day is a busy one
        const int roll = int(rng.bounded(100));
        QString method = QStringLiteral("cash");
        QJsonValue bank;
        if (roll >= 55) {
            method = QStringList{QStringLiteral("bank_transfer"), QStringLiteral("ecocash"),
                                 QStringLiteral("cheque")}[int(rng.bounded(3))];
            if (method == QLatin1String("bank_transfer"))
                bank = QString::number(1 + rng.bounded(3));
            else if (method == QLatin1String("ecocash"))
                bank = QStringLiteral("12");
        }
        if (i < 9) { // the day's transfers to the deposit's bank
            method = QStringLiteral("bank_transfer");
            bank = QStringLiteral("1");
        }
        qint64 amount = rng.bounded(3) == 0 ? 41000 : 5000 * (1 + qint64(rng.bounded(5)));
        if (rng.bounded(2))
            amount += 2000;
        if (cents)
            amount += qint64(rng.bounded(2000)) - 1000;
        out << QJsonObject{{QStringLiteral("id"), i + 1},
                           {QStringLiteral("receipt_number"),
                            QStringLiteral("RCT-%1").arg(i + 1, 6, 10, QLatin1Char('0'))},
                           {QStringLiteral("student_name"), QStringLiteral("Student %1").arg(i)},
                           {QStringLiteral("date_paid"),
                            QDateTime(kToday.addDays(-daysAgo), QTime(8 + int(rng.bounded(8)), 0))
                                .toString(Qt::ISODate)},
                           {QStringLiteral("amount"), double(amount) / 100.0},
                           {QStringLiteral("payment_method"), method},
                           {QStringLiteral("bank"), bank}};
    }
    return out;
}

QDate dayOf(const QJsonObject &r)
{
    return QDate::fromString(r.value(QStringLiteral("date_paid")).toString().left(10), Qt::ISODate);
}

// What the server offers for a deposit at bank 1 on `day`: its bank's receipts and those with
// no bank, paid by then.
QList<QJsonObject> offered(const QList<QJsonObject> &all, const QDate &day)
{
    QList<QJsonObject> out;
    for (const QJsonObject &r : all) {
        const QString bank = r.value(QStringLiteral("bank")).toString();
        if ((bank.isEmpty() || bank == u"1") && dayOf(r) <= day)
            out << r;
    }
    return out;
}

QList<Day> days()
{
    QList<Day> out;
    for (const bool cents : {false, true}) {
        QRandomGenerator rng(cents ? 20270103 : 20270104);
        const QList<QJsonObject> all = takings(rng, cents);
        // A CBZ deposit of the day's CBZ transfers.
        Day transfers{cents ? "bank transfers of the day, cents" : "bank transfers of the day",
                      offered(all, kToday),
                      {QStringLiteral("1"), kToday, {}},
                      {},
                      true,
                      {}};
        qint64 sum = 0;
        for (const QJsonObject &r : all)
            if (dayOf(r) == kToday && r.value(QStringLiteral("bank")).toString() == u"1") {
                sum += receiptAmountOf(r).cents();
                transfers.expected << receiptIdOf(r);
            }
        transfers.lacking = Money::fromCents(sum);
        if (!cents)
            transfers.expected.clear(); // whole dollars make many sets of the day
        out << transfers;
        // A slip of eight days' cash, banked the day after (the demo school's last deposit).
        const QDate slipDay = kToday.addDays(-11);
        Day cash{cents ? "eight days of cash, cents" : "eight days of cash",
                 offered(all, slipDay),
                 {QStringLiteral("1"), slipDay, {}},
                 {},
                 true,
                 {}};
        sum = 0;
        for (const QJsonObject &r : all)
            if (r.value(QStringLiteral("payment_method")).toString() == u"cash" &&
                dayOf(r) >= kToday.addDays(-19) && dayOf(r) <= kToday.addDays(-12))
                sum += receiptAmountOf(r).cents();
        cash.lacking = Money::fromCents(sum);
        out << cash;
        if (cents) {
            // The worst case: even amounts and an odd total, so no set exists and every day
            // back is searched to the end.
            Day none{"no exact set", cash.receipts, cash.scope, {}, false, {}};
            for (QJsonObject &r : none.receipts)
                r.insert(QStringLiteral("amount"),
                         double(receiptAmountOf(r).cents() / 2 * 2) / 100.0);
            none.lacking = Money::fromCents(sum / 2 * 2 + 1);
            out << none;
        }
    }
    return out;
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
    double worstWork = 0, worstBase = 1e-6;
    for (const Day &d : days()) {
        std::vector<double> work, base;
        qint64 sink = 0;
        MatchSuggestion last;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            t.start();
            Money total;
            for (const QJsonObject &rec : d.receipts)
                total += receiptAmountOf(rec);
            base.push_back(double(t.nsecsElapsed()) / 1e6);
            sink += total.cents();
            t.restart();
            last = suggestMatch(d.lacking, d.receipts, d.scope);
            work.push_back(double(t.nsecsElapsed()) / 1e6);
            sink += last.receiptIds.size();
        }
        const bool found = last.outcome == MatchSuggestion::Outcome::Found;
        bool right = found == d.exists;
        if (found) {
            right = right && sumOf(d.receipts, last.receiptIds) == d.lacking.cents();
            if (!d.expected.isEmpty())
                right = right &&
                        QSet<qint64>(last.receiptIds.begin(), last.receiptIds.end()) == d.expected;
        }
        const double w = medianOf(work), b = medianOf(base);
        std::printf("suggest_match %s: %lld candidates, %s, %lld receipts for %s back to %s, "
                    "work_ms=%.2f max_ms=%.2f baseline_ms=%.4f (checksum %lld)\n",
                    d.name, (long long)d.receipts.size(),
                    right ? (found ? "exact set" : "rightly none") : "WRONG ANSWER",
                    (long long)last.receiptIds.size(), qPrintable(d.lacking.display()),
                    qPrintable(last.oldestDay.toString(Qt::ISODate)), w,
                    *std::max_element(work.begin(), work.end()), b, (long long)sink);
        // The page waits for the answer: a fifth of a second is what it allows.
        if (!right || w >= 200.0)
            status = 1;
        if (w > worstWork) {
            worstWork = w;
            worstBase = std::max(b, 1e-6);
        }
    }
    std::printf("suggest_match value=%.2f unit=ms ratio=%.1f baseline=summing the offered "
                "amounts once%s\n",
                worstWork, worstWork / worstBase, status ? " FAILED" : "");
    return status;
}

} // namespace korvane::bench
