/*
 * Derives the state, variance, display texts and statistics of bank deposits from their JSON
 * records, and suggests which receipts fill the gap of a deposit. Nothing is cached: each function
 * reads the record anew, and list filters and statistics build on the same single-record
 * functions, so they agree on state and bank name. suggestMatch filters and sorts the receipts,
 * scales the amounts down to whole units, then runs either an exact table or a step-limited
 * search. Both searches return positions in the sorted list, which are mapped back to receipt ids
 * at the end.
 */
#include "core/deposits.h"

#include "core/json_util.h"
#include "core/record_dates.h"
#include "core/record_fields.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace korvane {

QString depositStateText(DepositState state)
{
    switch (state) {
    case DepositState::Matched:
        return QStringLiteral("MATCHED");
    case DepositState::Partial:
        return QStringLiteral("PARTIAL");
    case DepositState::Unmatched:
        break;
    }
    return QStringLiteral("UNMATCHED");
}

Money depositAmount(const QJsonObject &deposit)
{
    return fieldMoney(deposit, QLatin1StringView("amount"));
}

Money depositMatchedTotal(const QJsonObject &deposit)
{
    return fieldMoney(deposit, QLatin1StringView("matched_receipts_total"));
}

qint64 depositMatchedCount(const QJsonObject &deposit)
{
    const QJsonValue v = deposit.value(QLatin1String("matched_receipts_count"));
    if (v.isDouble())
        return qint64(v.toDouble());
    // The count may also arrive as text; text that is not an integer gives 0, which reads as
    // unmatched.
    if (v.isString())
        return v.toString().trimmed().toLongLong();
    return 0;
}

DepositState depositState(Money amount, Money matchedTotal, qint64 matchedCount)
{
    // The count decides first, so a deposit without receipts is unmatched even when its amount and
    // matched total are both zero.
    if (matchedCount <= 0)
        return DepositState::Unmatched;
    return amount == matchedTotal ? DepositState::Matched : DepositState::Partial;
}

DepositState depositState(const QJsonObject &deposit)
{
    return depositState(depositAmount(deposit), depositMatchedTotal(deposit),
                        depositMatchedCount(deposit));
}

Money depositVariance(const QJsonObject &deposit)
{
    return depositAmount(deposit) - depositMatchedTotal(deposit);
}

bool showsVariance(Money variance)
{
    // A difference of exactly one cent either way is hidden; two cents are shown.
    return variance.cents() > 1 || variance.cents() < -1;
}

QString depositBankDisplay(const QJsonObject &deposit)
{
    const QJsonValue name = deposit.value(QLatin1String("bank_name"));
    // Only a non-empty text counts as a name; anything else falls through to the bank field.
    if (name.isString() && !name.toString().isEmpty())
        return name.toString();
    const QJsonValue bank = deposit.value(QLatin1String("bank"));
    switch (bank.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return QStringLiteral("Unknown Bank");
    case QJsonValue::String:
        return bank.toString().isEmpty() ? QStringLiteral("Unknown Bank") : bank.toString();
    case QJsonValue::Double: {
        const double d = bank.toDouble();
        // The round trip through qint64 tells whole numbers from fractions: 3.0 gives "Bank #3",
        // while 3.5 goes through jsonText.
        if (d == double(qint64(d)))
            return QStringLiteral("Bank #") + QString::number(qint64(d));
        return jsonText(bank);
    }
    case QJsonValue::Object: {
        const QString n = jsonText(bank.toObject().value(QLatin1String("name")));
        return n.isEmpty() ? QStringLiteral("Unknown Bank") : n;
    }
    default:
        return jsonText(bank);
    }
}

QString depositBankId(const QJsonObject &deposit)
{
    const QJsonValue bank = deposit.value(QLatin1String("bank"));
    if (bank.isObject())
        return jsonText(bank.toObject().value(QLatin1String("id")));
    return jsonText(bank).trimmed();
}

QString depositDateText(const QJsonObject &deposit)
{
    return firstText(deposit, {QLatin1StringView("deposit_date"), QLatin1StringView("date")});
}

QString cardDate(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("N/A");
    const QDateTime when = parseRecordDateTime(text.trimmed());
    // The trimmed text is used for parsing only; on failure the caller gets back the text as it
    // was passed in.
    if (!when.isValid())
        return text;
    return when.date().toString(QStringLiteral("dd/MM/yyyy"));
}

QString depositReference(const QJsonObject &deposit)
{
    return firstText(deposit, {QLatin1StringView("reference"), QLatin1StringView("slip_number")});
}

DepositStatistics depositStatistics(const QList<QJsonObject> &deposits)
{
    DepositStatistics s;
    for (const QJsonObject &d : deposits) {
        ++s.count;
        const Money amount = depositAmount(d);
        const Money matched = depositMatchedTotal(d);
        s.totalAmount += amount;
        switch (depositState(amount, matched, depositMatchedCount(d))) {
        case DepositState::Matched:
            ++s.matched;
            break;
        case DepositState::Unmatched:
            ++s.unmatched;
            break;
        case DepositState::Partial:
            break;
        }
        const Money v = amount - matched;
        // Absolute values are summed, so a deposit 5.00 over and another 5.00 short give 10.00
        // instead of cancelling out.
        s.variance += v.isNegative() ? -v : v;
    }
    return s;
}

QStringList bankFilterItems(const QList<QJsonObject> &deposits)
{
    QStringList names;
    for (const QJsonObject &d : deposits) {
        const QString name = depositBankDisplay(d);
        // Names are compared exactly, so spellings that differ only in case stay separate items.
        // filterDeposits compares exactly as well, so each item selects its own deposits.
        if (!names.contains(name))
            names << name;
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

QList<QJsonObject> filterDeposits(const QList<QJsonObject> &deposits, const QString &bank,
                                  const QString &state)
{
    const bool anyBank = bank == QLatin1String("ALL");
    const bool anyState = state == QLatin1String("ALL");
    QList<QJsonObject> out;
    for (const QJsonObject &d : deposits)
        if ((anyBank || depositBankDisplay(d) == bank) &&
            (anyState || depositStateText(depositState(d)) == state))
            out << d;
    return out;
}

QString depositAmountError(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return QStringLiteral("Please enter amount");
    // More than two decimals is not an amount of money: nothing is rounded behind the user.
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    const std::optional<Money> amount = Money::parse(text);
    // The decimals are counted on the typed text, since the parsed amount no longer shows how many
    // there were: in "12.345" the dot is at 2 and the size is 6, which leaves 3 and is refused.
    if (!amount || (dot >= 0 && text.size() - dot - 1 > 2))
        return QStringLiteral("Please enter valid amount");
    if (amount->cents() <= 0)
        return QStringLiteral("Amount must be positive");
    return {};
}

QString depositAmountField(Money amount)
{
    const qint64 c = amount.cents();
    // The sign is taken off first because integer division would lose it for amounts under one
    // unit: -50 cents gives "-", then 0, then 5, so "-0.5".
    const qint64 a = c < 0 ? -c : c;
    QString out =
        (c < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) + QLatin1Char('.');
    const qint64 frac = a % 100;
    // A trailing zero is dropped, but a leading one must stay: 50 cents writes "5", 0 writes "0",
    // and 5 cents is padded to "05", so 15005 becomes "150.05" and not "150.5".
    if (frac % 10 == 0)
        out += QString::number(frac / 10);
    else
        out += QStringLiteral("%1").arg(frac, 2, 10, QLatin1Char('0'));
    return out;
}

qint64 receiptIdOf(const QJsonObject &receipt)
{
    const QJsonValue v = receipt.value(QLatin1String("id"));
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Zero stands for "no usable id", so fractions, zero and negative numbers all end there,
        // and suggestMatch skips such receipts.
        return d == double(qint64(d)) && d > 0 ? qint64(d) : 0;
    }
    if (v.isString()) {
        bool ok = false;
        const qint64 id = v.toString().trimmed().toLongLong(&ok);
        return ok && id > 0 ? id : 0;
    }
    return 0;
}

Money receiptAmountOf(const QJsonObject &receipt)
{
    return fieldMoney(receipt, QLatin1StringView("amount"));
}

// ---- The suggested match ----------------------------------------------------------------------

namespace {

struct Candidate {
    qint64 id;
    qint64 cents;
    QDateTime paid; // invalid sorts last
    QString number;
};

// Sort order of the candidates: dated before undated, then by date, then by receipt number
// compared as text, so "R10" comes before "R9". The id breaks the last ties, which makes the
// suggestion independent of the order in which the receipts arrived.
bool olderThan(const Candidate &a, const Candidate &b)
{
    if (a.paid.isValid() != b.paid.isValid())
        return a.paid.isValid();
    if (a.paid != b.paid)
        return a.paid < b.paid;
    if (a.number != b.number)
        return a.number < b.number;
    return a.id < b.id;
}

constexpr std::uint8_t kNone = 0xFF;

// Exact: for every suffix of the receipts (oldest first) the fewest that make each sum. The
// set is then read from the oldest receipt on, taking each one that still leaves a set of the
// fewest, so among the smallest sets the oldest wins. Empty result with `exhausted` true: none.
std::vector<int> tableSearch(const std::vector<qint64> &a, qint64 target, bool *exhausted)
{
    const size_t n = a.size();
    const size_t width = size_t(target) + 1;
    // Flat table of n + 1 rows, where cell i * width + s holds the fewest receipts from position i
    // on that sum to s. The row after the last receipt can only make 0, with no receipts.
    std::vector<std::uint8_t> t((n + 1) * width, kNone);
    t[n * width] = 0;
    for (size_t i = n; i-- > 0;) {
        std::uint8_t *row = &t[i * width];
        const std::uint8_t *next = &t[(i + 1) * width];
        std::copy(next, next + width, row);
        const size_t step = size_t(a[i]);
        for (size_t s = step; s < width; ++s) {
            // Reading from the next row and not from the current one keeps a receipt from being
            // used twice. The strict comparison changes a cell only when taking this receipt needs
            // fewer than leaving it out.
            const std::uint8_t via = next[s - step];
            if (via < kNone - 1 && via + 1 < row[s])
                row[s] = std::uint8_t(via + 1);
        }
    }
    // Counts stop at 254: a larger set would read as none, so only a small list is conclusive.
    *exhausted = n < kNone - 1;
    std::uint8_t need = t[size_t(target)];
    if (need == kNone)
        return {};
    std::vector<int> picked;
    size_t s = size_t(target);
    for (size_t i = 0; i < n && need > 0; ++i) {
        const size_t step = size_t(a[i]);
        // Taking receipt i is right only if the later ones can make the rest with one receipt
        // fewer. With units 3, 2, 5 and target 5, need is 1: 3 and 2 fail because their rests
        // cannot be made with none, and 5 is picked.
        if (step <= s && t[(i + 1) * width + s - step] == need - 1) {
            picked.push_back(int(i));
            s -= step;
            --need;
        }
    }
    return picked;
}

// Pruned depth-first search by growing set size, oldest receipts tried first; each suffix's
// largest and smallest sums of r receipts cut branches that cannot reach the target.
class BoundedSearch {
public:
    // Prepares the lookups for the search. The amounts are held by reference, so the vector must
    // outlive this object; they must also be positive, because the pruning relies on sums growing
    // with each receipt added.
    BoundedSearch(const std::vector<qint64> &a, qint64 budget) : m_a(a), m_budget(budget)
    {
        const int n = int(a.size());
        // Positions are added in ascending order, which the binary search in dfs depends on.
        for (int i = 0; i < n; ++i)
            m_at[a[size_t(i)]].push_back(i);
        m_high.assign(size_t(n + 1), {});
        m_low.assign(size_t(n + 1), {});
        std::vector<qint64> suffix;
        for (int j = n; j >= 0; --j) {
            // The suffix is kept sorted by amount while it grows from the back, so the r smallest
            // and r largest amounts are its first and last r entries.
            if (j < n)
                suffix.insert(std::lower_bound(suffix.begin(), suffix.end(), a[size_t(j)]),
                              a[size_t(j)]);
            auto &hi = m_high[size_t(j)];
            auto &lo = m_low[size_t(j)];
            hi.assign(suffix.size() + 1, 0);
            lo.assign(suffix.size() + 1, 0);
            for (size_t r = 1; r <= suffix.size(); ++r) {
                lo[r] = lo[r - 1] + suffix[r - 1];
                hi[r] = hi[r - 1] + suffix[suffix.size() - r];
            }
        }
    }

    // The oldest set of the fewest receipts; empty with `gaveUp` when the budget ran out.
    std::vector<int> run(qint64 target, bool *gaveUp)
    {
        *gaveUp = false;
        const auto &hi = m_high[0];
        const auto &lo = m_low[0];
        // With positive amounts both bounds grow with r: too small a largest sum means trying more
        // receipts, and too large a smallest sum ends the search. For units 4, 3, 2, 1 and target
        // 5, size 1 is skipped as 4 < 5; size 2 spans 3 to 7 and finds 4 and 1 before 3 and 2.
        for (int r = 1; r < int(hi.size()); ++r) {
            if (hi[size_t(r)] < target)
                continue;
            if (lo[size_t(r)] > target)
                break;
            m_picked.clear();
            if (dfs(0, r, target))
                return m_picked;
            // A failed dfs means "no set of this size" only while the budget holds. The steps add
            // up over all sizes, so the limit covers the whole run.
            if (m_steps > m_budget) {
                *gaveUp = true;
                return {};
            }
        }
        return {};
    }

private:
    // Looks for r receipts from position from on that sum to s, leaving their positions in
    // m_picked on success. A false result can also mean that the budget ran out, so callers check
    // m_steps.
    bool dfs(int from, int r, qint64 s)
    {
        const int n = int(m_a.size());
        if (r == 1) {
            ++m_steps;
            const auto it = m_at.constFind(s);
            if (it == m_at.cend())
                return false;
            // The last receipt is looked up by amount instead of tried in turn; the first position
            // not before from is the oldest one left and cannot repeat an earlier pick.
            const auto pos = std::lower_bound(it->begin(), it->end(), from);
            if (pos == it->end())
                return false;
            m_picked.push_back(*pos);
            return true;
        }
        // Stopping at n - r leaves enough receipts to complete the set and keeps the index r
        // within the bounds of each suffix.
        for (int j = from; j <= n - r; ++j) {
            if (++m_steps > m_budget)
                return false;
            const auto &hi = m_high[size_t(j)];
            const auto &lo = m_low[size_t(j)];
            if (hi[size_t(r)] < s || lo[size_t(r)] > s)
                return false; // a shorter suffix reaches no further either way
            const qint64 rest = s - m_a[size_t(j)];
            // At least one more receipt is needed here and each is above zero, so nothing may
            // remain only after the last pick.
            if (rest <= 0)
                continue;
            m_picked.push_back(j);
            if (dfs(j + 1, r - 1, rest))
                return true;
            m_picked.pop_back();
            if (m_steps > m_budget)
                return false;
        }
        return false;
    }

    const std::vector<qint64> &m_a;
    qint64 m_budget;
    qint64 m_steps = 0;
    QHash<qint64, std::vector<int>> m_at;
    std::vector<std::vector<qint64>> m_high, m_low;
    std::vector<int> m_picked;
};

} // namespace

MatchSuggestion suggestMatch(Money lacking, const QList<QJsonObject> &available,
                             const SuggestionLimits &limits)
{
    MatchSuggestion out;
    out.lacking = lacking;
    if (lacking.cents() <= 0) {
        out.outcome = MatchSuggestion::Outcome::NothingLacking;
        return out;
    }
    std::vector<Candidate> candidates;
    QSet<qint64> seen;
    qint64 total = 0;
    for (const QJsonObject &r : available) {
        const qint64 id = receiptIdOf(r);
        const qint64 cents = receiptAmountOf(r).cents();
        // A receipt larger than the gap can never be part of an exact set, since no negative
        // amounts offset it. For a repeated id, the first record that passes these tests is used.
        if (id == 0 || cents <= 0 || cents > lacking.cents() || seen.contains(id))
            continue;
        seen.insert(id);
        total += cents;
        candidates.push_back(
            {id, cents, receiptDateTime(r), fieldText(r, QLatin1StringView("receipt_number"))});
    }
    out.outcome = MatchSuggestion::Outcome::NoExactSet;
    // If all the candidates together fall short, no subset can reach the amount and the search is
    // spared.
    if (total < lacking.cents())
        return out;
    std::stable_sort(candidates.begin(), candidates.end(), olderThan);

    // Amounts in whole dollars (the common case) shrink the table a hundredfold.
    qint64 step = lacking.cents();
    // The common divisor includes the lacking amount, so the divisions below are exact. Lacking
    // 15000 cents with receipts of 5000 and 10000 gives step 5000, units 1 and 2, and target 3.
    for (const Candidate &c : candidates)
        step = std::gcd(step, c.cents);
    std::vector<qint64> units;
    units.reserve(candidates.size());
    for (const Candidate &c : candidates)
        units.push_back(c.cents / step);
    const qint64 target = lacking.cents() / step;

    std::vector<int> picked;
    bool exhausted = false;
    // The table's size in cells picks the method. With 200 receipts, a target of 30000 units needs
    // 201 * 30001 = 6030201 cells and fits the default limit; a target of 200000 needs 40200201
    // and goes to the bounded search.
    if (qint64(units.size() + 1) * (target + 1) <= limits.tableCells) {
        picked = tableSearch(units, target, &exhausted);
    } else {
        BoundedSearch search(units, limits.searchSteps);
        bool gaveUp = false;
        picked = search.run(target, &gaveUp);
        exhausted = !gaveUp;
    }
    if (picked.empty()) {
        // An empty result proves that no set exists only when the method covered every
        // possibility; otherwise the caller learns that the search was cut off.
        out.outcome = exhausted ? MatchSuggestion::Outcome::NoExactSet
                                : MatchSuggestion::Outcome::SearchLimit;
        return out;
    }
    out.outcome = MatchSuggestion::Outcome::Found;
    // Positions come out ascending in the sorted list, which is what puts the ids oldest first.
    for (int i : picked)
        out.receiptIds << candidates[size_t(i)].id;
    return out;
}

} // namespace korvane
