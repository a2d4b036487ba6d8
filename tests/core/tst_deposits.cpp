/*
 * Checks how bank deposits are compared with the receipts they are made of. The first slots cover
 * a deposit's state and variance, totals, bank names, filters, dates and typed amounts. The rest
 * test suggestMatch(), which looks for receipts adding up exactly to what a deposit still lacks: a
 * table of preferences, a large realistic list, a comparison with brute force, the search limit,
 * and the answer read back from JSON. described() makes receipts from short texts, and its ids
 * double as positions, which the later checks rely on.
 */
#include "core/deposits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using namespace korvane;

namespace {

// Text that does not parse gives an empty object, which the functions under test would see as a
// deposit without fields.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QList<QJsonObject> objects(const char *text)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(QByteArray(text)).array())
        out << v.toObject();
    return out;
}

Money cents(qint64 c)
{
    return Money::fromCents(c);
}

// The day of the deposit in the suggestion tests; described() counts its days back from here.
const QDate kDay(2024, 12, 3);

// Receipts from "cents/days before kDay/method[/bank]", ids from `firstId` on.
QList<QJsonObject> described(const QStringList &texts, qint64 firstId = 1)
{
    QList<QJsonObject> out;
    for (const QString &t : texts) {
        const QStringList p = t.split(u'/');
        // Ids follow the order of the texts, so with the default firstId the receipt of id n
        // stands at index n - 1.
        const qint64 id = firstId + out.size();
        // Receipts of one day are a minute apart by id, 09:01 for id 1 and 09:02 for id 2, so a
        // higher id is the newer one. QTime wraps at midnight, which keeps this order only for ids
        // below 900. A negative day count gives a date after kDay.
        QJsonObject r{
            {"id", id},
            {"receipt_number", QStringLiteral("RCT-%1").arg(id, 6, 10, QLatin1Char('0'))},
            {"date_paid", QDateTime(kDay.addDays(-p[1].toInt()), QTime(9, 0).addSecs(id * 60))
                              .toString(Qt::ISODate)},
            {"amount", double(p[0].toLongLong()) / 100.0},
            {"payment_method", p[2]}};
        // Without a fourth part the bank is null, the case in which cash can still be used but a
        // transfer cannot.
        r.insert("bank", p.size() > 3 ? QJsonValue(p[3]) : QJsonValue());
        out << r;
    }
    return out;
}

// The sum runs over the available receipts, so an id named twice is added once and an unknown id
// adds nothing; either mistake makes the total differ from the target.
qint64 sumOf(const QList<QJsonObject> &available, const QList<qint64> &ids)
{
    qint64 s = 0;
    for (const QJsonObject &r : available)
        if (ids.contains(receiptIdOf(r)))
            s += receiptAmountOf(r).cents();
    return s;
}

} // namespace

// Makes the enum usable as a test column, which is stored in a QVariant. The macro has to stand
// outside a namespace.
Q_DECLARE_METATYPE(DepositState)
Q_DECLARE_METATYPE(MatchSuggestion::Outcome)

class TestDeposits : public QObject {
    Q_OBJECT
private slots:
    void stateAndVariance_data();
    void stateAndVariance();
    void statistics();
    void bankDisplayAndId_data();
    void bankDisplayAndId();
    void bankFilterFromDisplayNames();
    void cardDates_data();
    void cardDates();
    void typedAmount_data();
    void typedAmount();
    void suggestion_data();
    void suggestion();
    void nineTransfersAmongADaysReceipts();
    void agreesWithEverySubset();
    void tooLargeToSearchSaysSo();
    void serverAnswerRead_data();
    void serverAnswerRead();
};

// The variance is the deposit less its matched total: positive when money is missing, negative
// when too much was matched.
void TestDeposits::stateAndVariance_data()
{
    QTest::addColumn<QString>("deposit");
    QTest::addColumn<DepositState>("state");
    QTest::addColumn<qint64>("varianceCents");
    QTest::addColumn<bool>("varianceShown");

    QTest::newRow("500 of 500")
        << R"({"amount":"500.00","matched_receipts_count":3,"matched_receipts_total":500})"
        << DepositState::Matched << qint64(0) << false;
    // The matched total is compared as whole cents, so 499.995 reads as 500.00 and leaves no
    // variance.
    QTest::newRow("499.995 is 500 to the cent")
        << R"({"amount":500,"matched_receipts_count":3,"matched_receipts_total":499.995})"
        << DepositState::Matched << qint64(0) << false;
    QTest::newRow("450 of 500: money missing")
        << R"({"amount":500,"matched_receipts_count":2,"matched_receipts_total":"450"})"
        << DepositState::Partial << qint64(5000) << true;
    QTest::newRow("520 of 500: more matched")
        << R"({"amount":500,"matched_receipts_count":4,"matched_receipts_total":520})"
        << DepositState::Partial << qint64(-2000) << true;
    // One cent off still makes the deposit Partial, but the variance is not shown. Showing starts
    // at two cents, as the rows of 1, -1 and 2 fix.
    QTest::newRow("a cent short")
        << R"({"amount":500,"matched_receipts_count":1,"matched_receipts_total":499.99})"
        << DepositState::Partial << qint64(1) << false;
    QTest::newRow("a cent over")
        << R"({"amount":500,"matched_receipts_count":1,"matched_receipts_total":500.01})"
        << DepositState::Partial << qint64(-1) << false;
    QTest::newRow("two cents short")
        << R"({"amount":500,"matched_receipts_count":1,"matched_receipts_total":499.98})"
        << DepositState::Partial << qint64(2) << true;
    // The count decides before the total: with no matched receipts the deposit is Unmatched even
    // though the sums agree.
    QTest::newRow("total without a count")
        << R"({"amount":500,"matched_receipts_count":0,"matched_receipts_total":500})"
        << DepositState::Unmatched << qint64(0) << false;
    // Missing count and total are taken as zero, so the whole 120.50 is lacking.
    QTest::newRow("nothing matched yet")
        << R"({"amount":"120.50"})" << DepositState::Unmatched << qint64(12050) << true;
}

void TestDeposits::stateAndVariance()
{
    QFETCH(QString, deposit);
    QFETCH(DepositState, state);
    QFETCH(qint64, varianceCents);
    QFETCH(bool, varianceShown);
    const QJsonObject d = json(deposit.toUtf8().constData());
    QCOMPARE(depositState(d), state);
    QCOMPARE(depositVariance(d).cents(), varianceCents);
    QCOMPARE(showsVariance(depositVariance(d)), varianceShown);
}

void TestDeposits::statistics()
{
    const QList<QJsonObject> deposits = objects(R"([
        {"amount":500,"matched_receipts_count":2,"matched_receipts_total":450},
        {"amount":500,"matched_receipts_count":4,"matched_receipts_total":520},
        {"amount":"200.25","matched_receipts_count":1,"matched_receipts_total":"200.25"},
        {"amount":99.75}])");
    // The first two deposits are 50.00 short and 20.00 over. Their variances add up as sizes, 5000
    // + 2000 = 7000, so that one does not hide the other.
    const DepositStatistics partials = depositStatistics(deposits.mid(0, 2));
    QCOMPARE(partials.variance, cents(7000));
    // A partly matched deposit counts neither as matched nor as unmatched, so the two counts need
    // not add up to the number of deposits.
    QCOMPARE(partials.matched, qint64(0));
    QCOMPARE(partials.unmatched, qint64(0));

    const DepositStatistics all = depositStatistics(deposits);
    QCOMPARE(all.count, qint64(4));
    // 500.00 + 500.00 + 200.25 + 99.75 = 1300.00, from amounts given both as numbers and as text.
    QCOMPARE(all.totalAmount, cents(130000));
    QCOMPARE(all.matched, qint64(1));
    QCOMPARE(all.unmatched, qint64(1));
    // The deposit with nothing matched adds its full 99.75 to the 70.00 of the partial ones.
    QCOMPARE(all.variance, cents(7000 + 9975));
    QCOMPARE(depositStatistics({}).totalAmount, Money());
}

void TestDeposits::bankDisplayAndId_data()
{
    QTest::addColumn<QString>("deposit");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("id");
    QTest::newRow("server's name first") << R"({"bank":3,"bank_name":"CBZ Bank"})"
                                         << "CBZ Bank"
                                         << "3";
    // A bare number is shown as "Bank #7", while the same field given as text is shown as it
    // stands.
    QTest::newRow("integer") << R"({"bank":7})"
                             << "Bank #7"
                             << "7";
    QTest::newRow("text") << R"({"bank":"12"})"
                          << "12"
                          << "12";
    QTest::newRow("nested record") << R"({"bank":{"id":4,"name":"ZB Bank"}})"
                                   << "ZB Bank"
                                   << "4";
    // The id is still found when the nested record has no name, and is given as text whether the
    // JSON holds 4 or "9".
    QTest::newRow("nested record without a name") << R"({"bank":{"id":"9"}})"
                                                  << "Unknown Bank"
                                                  << "9";
    QTest::newRow("absent") << R"({})"
                            << "Unknown Bank"
                            << "";
    QTest::newRow("null") << R"({"bank":null,"bank_name":""})"
                          << "Unknown Bank"
                          << "";
}

void TestDeposits::bankDisplayAndId()
{
    QFETCH(QString, deposit);
    QFETCH(QString, display);
    QFETCH(QString, id);
    const QJsonObject d = json(deposit.toUtf8().constData());
    QCOMPARE(depositBankDisplay(d), display);
    QCOMPARE(depositBankId(d), id);
}

void TestDeposits::bankFilterFromDisplayNames()
{
    const QList<QJsonObject> deposits = objects(R"([
        {"id":1,"bank":1,"bank_name":"CBZ Bank","amount":10},
        {"id":2,"bank":2,"bank_name":"ZB Bank","amount":10,"matched_receipts_count":1,"matched_receipts_total":10},
        {"id":3,"bank":1,"bank_name":"CBZ Bank","amount":10},
        {"id":4,"bank":5,"amount":10}])");
    // Names come out sorted and without repeats. The deposit that has no bank_name is listed as
    // "Bank #5", the same text depositBankDisplay() gives it.
    QCOMPARE(bankFilterItems(deposits), (QStringList{"Bank #5", "CBZ Bank", "ZB Bank"}));
    // Reduces a list to its ids in order, so the comparisons below also check that filtering keeps
    // the deposits' order.
    auto ids = [](const QList<QJsonObject> &list) {
        QList<int> out;
        for (const QJsonObject &d : list)
            out << d.value("id").toInt();
        return out;
    };
    QCOMPARE(ids(filterDeposits(deposits, "CBZ Bank", "ALL")), (QList<int>{1, 3}));
    // The bank must match by its full displayed name; "CBZ" does not find "CBZ Bank".
    QCOMPARE(ids(filterDeposits(deposits, "CBZ", "ALL")), QList<int>{});
    QCOMPARE(ids(filterDeposits(deposits, "ALL", "MATCHED")), QList<int>{2});
    // Both conditions must hold: the CBZ deposits exist and a matched one exists, but they are not
    // the same deposit.
    QCOMPARE(ids(filterDeposits(deposits, "CBZ Bank", "MATCHED")), QList<int>{});
    QCOMPARE(ids(filterDeposits(deposits, "ALL", "UNMATCHED")), (QList<int>{1, 3, 4}));
}

void TestDeposits::cardDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("date") << "2024-03-05"
                          << "05/03/2024";
    // The time of day is dropped.
    QTest::newRow("date and time") << "2024-03-05T14:30:00"
                                   << "05/03/2024";
    QTest::newRow("empty") << ""
                           << "N/A";
    QTest::newRow("blank") << "  "
                           << "N/A";
    // Text that is not a date is shown unchanged, so the user still sees what was stored.
    QTest::newRow("not a date") << "last Friday"
                                << "last Friday";
}

void TestDeposits::cardDates()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(cardDate(text), shown);
}

void TestDeposits::typedAmount_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("field"); // as written into the deposit when accepted
    QTest::newRow("empty") << "  "
                           << "Please enter amount"
                           << "";
    QTest::newRow("letters") << "abc"
                             << "Please enter valid amount"
                             << "";
    // A third decimal is refused instead of rounded, since rounding would change what the user
    // typed.
    QTest::newRow("three decimals") << "10.005"
                                    << "Amount can have at most two decimal places"
                                    << "";
    QTest::newRow("zero") << "0"
                          << "Amount must be positive"
                          << "";
    QTest::newRow("negative") << "-5"
                              << "Amount must be positive"
                              << "";
    // The field keeps one decimal for a whole amount, and drops a trailing zero otherwise: 150
    // becomes "150.0" and 150.50 becomes "150.5".
    QTest::newRow("whole") << "150"
                           << ""
                           << "150.0";
    QTest::newRow("one decimal") << "150.5"
                                 << ""
                                 << "150.5";
    QTest::newRow("two decimals") << "150.25"
                                  << ""
                                  << "150.25";
    QTest::newRow("trailing zero") << "150.50"
                                   << ""
                                   << "150.5";
    QTest::newRow("cents only") << "0.07"
                                << ""
                                << "0.07";
}

void TestDeposits::typedAmount()
{
    QFETCH(QString, typed);
    QFETCH(QString, error);
    QFETCH(QString, field);
    QCOMPARE(depositAmountError(typed), error);
    // The parsed value is dereferenced unchecked, so an accepted text must also be one that
    // Money::parse() reads once trimmed.
    if (error.isEmpty())
        QCOMPARE(depositAmountField(*Money::parse(typed.trimmed())), field);
}

void TestDeposits::suggestion_data()
{
    // Receipts as "amount in cents / days before the deposit / method [/ bank]"; the deposit
    // is at bank 1 on kDay.
    QTest::addColumn<QStringList>("available");
    QTest::addColumn<QStringList>("matched");
    QTest::addColumn<qint64>("lacking");
    QTest::addColumn<MatchSuggestion::Outcome>("outcome");
    QTest::addColumn<QList<qint64>>("ids"); // 1-based positions in `available`
    using O = MatchSuggestion::Outcome;
    using L = QStringList;
    using I = QList<qint64>;

    QTest::newRow("one receipt is enough") << L{"5000/0/cash", "10000/0/cash", "3000/0/cash"} << L{}
                                           << qint64(10000) << O::Found << I{2};
    // Receipts 1 and 2 make 10000 but reach back two days; 2500 + 4000 + 3500 does it within the
    // day. Fewer days back outweighs fewer receipts.
    QTest::newRow("the deposit's own day before a smaller set of earlier days")
        << L{"5000/2/cash", "5000/1/cash", "2500/0/cash", "4000/0/cash", "3500/0/cash"} << L{}
        << qint64(10000) << O::Found << I{3, 4, 5};
    // 7000 + 3000 reaches back five days, 6000 + 3000 + 1000 only three. Receipt 3 or receipt 5
    // can supply the 1000, and the newer one, 5, is expected.
    QTest::newRow("fewest days back")
        << L{"7000/5/cash", "6000/3/cash", "1000/2/cash", "3000/0/cash", "1000/0/cash"} << L{}
        << qint64(10000) << O::Found << I{2, 4, 5};
    // Each set making 11000 needs receipt 5, a day back, so all reach equally far. The remaining
    // 10000 then comes from that day's newer receipts 3 and 4. Ids are listed oldest first, which
    // puts 5 in front.
    QTest::newRow("of sets as far back, the newest receipts")
        << L{"4000/1/cash", "6000/1/cash", "4000/0/cash", "6000/0/cash", "1000/1/cash"} << L{}
        << qint64(11000) << O::Found << I{5, 3, 4};
    // 1999 + 3001 and 1999 + 2001 + 1000 both make 5000 on the same day; the pair is the expected
    // answer.
    QTest::newRow("cents count") << L{"1999/0/cash", "2001/0/cash", "3001/0/cash", "1000/0/cash"}
                                 << L{} << qint64(5000) << O::Found << I{1, 3};
    // The transfer already matched fixes the kind. The cheque of 41000 would fit exactly, but of
    // the deposit's own kind there is just 20000.
    QTest::newRow("a transfer deposit never takes cash")
        << L{"41000/30/cash", "41000/0/cheque", "20000/0/bank_transfer/1"}
        << L{"30000/0/bank_transfer/1"} << qint64(41000) << O::NoExactSet << I{};
    // A cheque counts as the same kind as cash. It was taken a day earlier, so its id comes first.
    QTest::newRow("a cash deposit takes cash and cheques, not transfers")
        << L{"10000/0/bank_transfer/1", "6000/0/cash", "4000/1/cheque"} << L{"2000/0/cash"}
        << qint64(10000) << O::Found << I{3, 2};
    // 6000 + 4000 would fit, but it would mix cash with a transfer.
    QTest::newRow("a set is of one kind") << L{"6000/0/cash", "4000/0/bank_transfer/1"} << L{}
                                          << qint64(10000) << O::NoExactSet << I{};
    // The cash pair reaches back two days; the ecocash and transfer pair, both of the bank kind,
    // reaches back one and wins.
    QTest::newRow("with nothing matched, the kind reaching back fewer days")
        << L{"6000/2/cash", "4000/0/cash", "7000/1/ecocash/1", "3000/0/bank_transfer/1"} << L{}
        << qint64(10000) << O::Found << I{3, 4};
    QTest::newRow("as far back either way, the bank's own receipts")
        << L{"6000/0/cash", "4000/0/cheque", "10000/0/bank_transfer/1"} << L{} << qint64(10000)
        << O::Found << I{3};
    // A named bank has to agree for cash as well, although cash without a bank can go on the slip.
    QTest::newRow("another bank's money is not on this slip")
        << L{"10000/0/bank_transfer/2", "10000/0/cash/2"} << L{} << qint64(10000) << O::NoExactSet
        << I{};
    // The -1 dates the receipt a day after the deposit, so its exact amount does not help.
    QTest::newRow("nothing taken after the deposit")
        << L{"10000/-1/cash", "4000/0/cash"} << L{} << qint64(10000) << O::NoExactSet << I{};
    QTest::newRow("a transfer without a bank is not guessed")
        << L{"10000/0/bank_transfer"} << L{} << qint64(10000) << O::NoExactSet << I{};
    // 2500 + 2501 is 5001; the one cent that hides a variance on a card is not forgiven here.
    QTest::newRow("a cent out") << L{"2500/0/cash", "2501/0/cash"} << L{} << qint64(5000)
                                << O::NoExactSet << I{};
    QTest::newRow("nothing available") << L{} << L{} << qint64(5000) << O::NoExactSet << I{};
    // An amount below zero means there is nothing to look for, so the outcome differs from a
    // search that failed.
    QTest::newRow("matched more than deposited")
        << L{"100/0/cash"} << L{} << qint64(-2000) << O::NothingLacking << I{};
}

void TestDeposits::suggestion()
{
    QFETCH(QStringList, available);
    QFETCH(QStringList, matched);
    QFETCH(qint64, lacking);
    QFETCH(MatchSuggestion::Outcome, outcome);
    QFETCH(QList<qint64>, ids);
    // Matched receipts are numbered from 100 so that their ids do not clash with the available
    // ones.
    const MatchSuggestion s = suggestMatch(cents(lacking), described(available),
                                           {QStringLiteral("1"), kDay, described(matched, 100)});
    QCOMPARE(s.outcome, outcome);
    QCOMPARE(s.receiptIds, ids);
}

// A CBZ deposit of the day's nine CBZ transfers, among 220 receipts of six weeks of every
// method and the three banks, amounts with cents.
void TestDeposits::nineTransfersAmongADaysReceipts()
{
    // The fixed seed repeats the same list in each run. Adding, removing or reordering a draw
    // below changes the data that follows.
    QRandomGenerator rng(1090);
    QStringList available;
    qint64 deposit = 0;
    QList<qint64> nine;
    for (int i = 0; i < 220; ++i) {
        const qint64 amount = 2000 + qint64(rng.bounded(40000));
        // The first 14 receipts fall on the deposit's day: the nine wanted and five others that
        // could get in the way. The rest lie 1 to 44 days back.
        const int back = i < 14 ? 0 : 1 + int(rng.bounded(44));
        QString how = QStringList{"cash", "cheque", "ecocash/12"}[int(rng.bounded(3))];
        // The first nine become transfers of bank 1 whatever was drawn; of the others about one in
        // three becomes a transfer of bank 1, 2 or 3.
        if (i < 9 || rng.bounded(3) == 0)
            how = QStringLiteral("bank_transfer/%1").arg(i < 9 ? 1 : 1 + rng.bounded(3));
        available << QStringLiteral("%1/%2/%3").arg(amount).arg(back).arg(how);
        if (i < 9) {
            deposit += amount;
            nine << i + 1;
        }
    }
    const MatchSuggestion s =
        suggestMatch(cents(deposit), described(available), {QStringLiteral("1"), kDay, {}});
    QCOMPARE(s.outcome, MatchSuggestion::Outcome::Found);
    // The nine come first in the list and share one day, so their ids run 1 to 9 from oldest to
    // newest, the order the answer uses.
    QCOMPARE(s.receiptIds, nine);
    QCOMPARE(s.oldestDay, kDay);
    QCOMPARE(s.kind, ReceiptKind::Bank);

    // With the nine matched, what is still lacking is never made of cash.
    const QList<QJsonObject> all = described(available);
    const QList<QJsonObject> onSlip = all.mid(0, 9);
    const QList<QJsonObject> rest = all.mid(9);
    // What is lacking is set to the amount of one cash receipt in the list, so that receipt alone
    // would be an exact answer if the kind on the slip were ignored. Finding no set is acceptable
    // too.
    for (const QJsonObject &r : rest) {
        if (receiptKind(r) != ReceiptKind::Cash)
            continue;
        const MatchSuggestion more =
            suggestMatch(receiptAmountOf(r), rest, {QStringLiteral("1"), kDay, onSlip});
        for (const qint64 id : more.receiptIds)
            QCOMPARE(receiptKind(all[id - 1]), ReceiptKind::Bank);
    }
}

// Against every subset of small lists: a set is found exactly when one exists, it adds up, it
// is of one kind, and no set reaches back fewer days.
void TestDeposits::agreesWithEverySubset()
{
    QRandomGenerator rng(77);
    for (int round = 0; round < 300; ++round) {
        // At most 12 receipts keeps the brute force below to 4095 subsets a round.
        const int n = 1 + int(rng.bounded(12));
        QStringList text;
        // Even rounds use whole hundreds of cents, from 100 to 2000, so that many sets share a
        // sum; odd rounds add up to 99 cents. Days back run from 0 to 5.
        for (int i = 0; i < n; ++i)
            text << QStringLiteral("%1/%2/%3")
                        .arg(100 * (1 + rng.bounded(20)) + (round % 2 ? rng.bounded(100) : 0))
                        .arg(rng.bounded(6))
                        .arg(rng.bounded(2) ? "cash" : "bank_transfer/1");
        const QList<QJsonObject> available = described(text);
        qint64 target = 0;
        // The target is the sum of a random choice that may mix cash and transfers, so a valid set
        // is likely but not certain.
        for (int i = 0; i < n; ++i)
            if (rng.bounded(3) == 0)
                target += receiptAmountOf(available[i]).cents();
        // The extra cent gives rounds that must fail: in round 14 the amounts are multiples of
        // 100, so no subset can end in 1.
        target += round % 7 == 0 ? 1 : 0;
        // A target of zero would give the nothing lacking outcome, which is not what is compared
        // here.
        if (target == 0)
            continue;
        // 99 stands for no set found, well above the largest possible 5 days.
        int bestBack = 99;
        // Bit i of the mask picks receipt i. Starting at 1 leaves out the empty set.
        for (int mask = 1; mask < (1 << n); ++mask) {
            qint64 sum = 0;
            int back = 0;
            QSet<int> kinds;
            for (int i = 0; i < n; ++i)
                if (mask & (1 << i)) {
                    sum += receiptAmountOf(available[i]).cents();
                    back = std::max(back, int(text[i].section('/', 1, 1).toInt()));
                    kinds << int(receiptKind(available[i]));
                }
            // A subset counts if it hits the target and holds one kind; of those, the smallest
            // reach back is kept.
            if (sum == target && kinds.size() == 1)
                bestBack = std::min(bestBack, back);
        }
        const MatchSuggestion s =
            suggestMatch(cents(target), available, {QStringLiteral("1"), kDay, {}});
        QCOMPARE(s.outcome == MatchSuggestion::Outcome::Found, bestBack < 99);
        if (bestBack == 99)
            continue;
        // Several sets may be equally good, so the sum, the kind and the oldest day are compared
        // instead of the ids.
        QCOMPARE(sumOf(available, s.receiptIds), target);
        QSet<int> kinds;
        for (const qint64 id : s.receiptIds)
            kinds << int(receiptKind(available[id - 1]));
        QCOMPARE(kinds.size(), 1);
        QCOMPARE(s.oldestDay, kDay.addDays(-bestBack));
    }
}

void TestDeposits::tooLargeToSearchSaysSo()
{
    // The digit marks part off the cents: 100'000'01 is 100,000.01, against 50.00 available.
    const MatchSuggestion s = suggestMatch(cents(100'000'01), described({"5000/0/cash"}),
                                           {QStringLiteral("1"), kDay, {}}, {1024});
    QCOMPARE(s.outcome, MatchSuggestion::Outcome::NoExactSet); // not enough money: no search
    QStringList big;
    // Thirty receipts from 500,000.00 upward, a cent apart. The first two make exactly
    // 1,000,000.01, so a set does exist and NoExactSet would be a false answer; SearchLimit tells
    // the caller that the question was left open.
    for (int i = 0; i < 30; ++i)
        big << QStringLiteral("%1/0/cash").arg(500'000'00 + i);
    QCOMPARE(suggestMatch(cents(1'000'000'01), described(big), {QStringLiteral("1"), kDay, {}},
                          {1024 * 1024})
                 .outcome,
             MatchSuggestion::Outcome::SearchLimit);
}

QTEST_GUILESS_MAIN(TestDeposits)

// The server's suggestion is read back as it was found; an answer that names receipts not
// adding up to what it claims, or twice the same, is refused rather than ticked.
void TestDeposits::serverAnswerRead_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QList<qint64>>("ids");
    // Built by the code under test, so the first row is a round trip: what matchSuggestionJson()
    // writes, readMatchSuggestion() must accept. Receipt 2 is a day older than receipt 1, hence
    // the ids 2, 1.
    const QJsonObject found = matchSuggestionJson(
        suggestMatch(Money::fromCents(3000), described({"1000/0/cash", "2000/1/cash"}),
                     {QStringLiteral("1"), kDay, {}}),
        described({"1000/0/cash", "2000/1/cash"}));
    QTest::newRow("found, as written")
        << QString::fromUtf8(QJsonDocument(found).toJson()) << true << QList<qint64>{2, 1};
    QTest::newRow("nothing lacking")
        << R"({"outcome":"nothing_lacking","lacking":0})" << true << QList<qint64>{};
    QTest::newRow("unknown outcome")
        << R"({"outcome":"maybe","lacking":10})" << false << QList<qint64>{};
    // The lacking amount must be a JSON number here, whereas a deposit's amounts may also be text.
    QTest::newRow("lacking not a number")
        << R"({"outcome":"no_exact_set","lacking":"10"})" << false << QList<qint64>{};
    QTest::newRow("short of its sum")
        << R"({"outcome":"found","lacking":30,"kind":"cash","receipts":[{"id":1,"amount":10}]})"
        << false << QList<qint64>{};
    // 10 + 10 does reach the claimed 20, so the repeated id is the reason for the refusal, not the
    // sum.
    QTest::newRow("one receipt twice")
        << R"({"outcome":"found","lacking":20,"kind":"cash","receipts":[{"id":1,"amount":10},{"id":1,"amount":10}]})"
        << false << QList<qint64>{};
    // The sum is right and the receipt is named once; the missing kind alone refuses the answer.
    QTest::newRow("no kind")
        << R"({"outcome":"found","lacking":10,"receipts":[{"id":1,"amount":10}]})" << false
        << QList<qint64>{};
}

void TestDeposits::serverAnswerRead()
{
    QFETCH(QString, answer);
    QFETCH(bool, read);
    QFETCH(QList<qint64>, ids);
    QList<QJsonObject> receipts;
    const auto s =
        readMatchSuggestion(QJsonDocument::fromJson(answer.toUtf8()).object(), &receipts);
    QCOMPARE(s.has_value(), read);
    // A refused answer holds no suggestion to look into.
    if (!s)
        return;
    QCOMPARE(s->receiptIds, ids);
    // The receipts handed back through the pointer must be as many as the ids.
    QCOMPARE(receipts.size(), ids.size());
    // Just the round trip row names receipts, so the kind and day can be fixed: cash, with the
    // older receipt one day before kDay. Another accepted row with ids would need columns for
    // both.
    if (!ids.isEmpty()) {
        QCOMPARE(s->kind, ReceiptKind::Cash);
        QCOMPARE(s->oldestDay, kDay.addDays(-1));
    }
}

#include "tst_deposits.moc"
