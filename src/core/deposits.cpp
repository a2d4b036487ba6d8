/*
 * Reads deposits and receipts from JSON records, words their figures for cards, filters and forms,
 * and works out which receipts make up exactly what a deposit lacks. Nothing is kept between
 * calls: small field readers such as depositAmount and receiptAmountOf feed the states, statistics
 * and search, so a change in one shows there too. The search runs in stages: suggestMatch sorts
 * usable receipts into a cash and a bank group, exactByDays looks for a subset in each, and the
 * one reaching back the fewest days wins. matchSuggestionJson writes the result, and
 * readMatchSuggestion adds the receipts up again before accepting it.
 */
#include "core/deposits.h"

#include "core/json_util.h"
#include "core/receipt_books.h"
#include "core/record_dates.h"
#include "core/record_fields.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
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

// A number is cut to its whole part. A missing field, or text that is not a whole number, gives 0,
// and depositState then calls the deposit unmatched.
qint64 depositMatchedCount(const QJsonObject &deposit)
{
    const QJsonValue v = deposit.value(QLatin1String("matched_receipts_count"));
    if (v.isDouble())
        return qint64(v.toDouble());
    if (v.isString())
        return v.toString().trimmed().toLongLong();
    return 0;
}

// The count decides before the amounts, so a deposit of 0.00 with no receipts is Unmatched
// although both sums are equal. Once receipts are matched, one cent apart is enough for Partial.
DepositState depositState(Money amount, Money matchedTotal, qint64 matchedCount)
{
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

// 100.00 against 99.99 is 1 cent and stays hidden; against 99.98 it is 2 and shows. depositState
// has no such tolerance, so a deposit one cent off is PARTIAL with no variance shown.
bool showsVariance(Money variance)
{
    return variance.cents() > 1 || variance.cents() < -1;
}

QString depositBankDisplay(const QJsonObject &deposit)
{
    const QJsonValue name = deposit.value(QLatin1String("bank_name"));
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
        // JSON numbers arrive as doubles, and the round trip through qint64 tells whole ones from
        // fractions: 7 becomes "Bank #7", while 7.5 is left to jsonText.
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

// Parsing works on the trimmed text, but text that does not parse is given back as it came, spaces
// included.
QString cardDate(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("N/A");
    const QDateTime when = parseRecordDateTime(text.trimmed());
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
        // Absolute values are added so that a surplus cannot cancel a shortage: one deposit 5.00
        // over and another 5.00 short give 10.00, not zero.
        s.variance += v.isNegative() ? -v : v;
    }
    return s;
}

// Names are compared exactly but sorted without regard to case, so two spellings that differ only
// in case both stay. filterDeposits compares against the same depositBankDisplay text, so an item
// must reach it unchanged.
QStringList bankFilterItems(const QList<QJsonObject> &deposits)
{
    QStringList names;
    for (const QJsonObject &d : deposits) {
        const QString name = depositBankDisplay(d);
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

// The order of the tests picks the message. The decimals test also asks parse, so text that parse
// refuses falls through to "Please enter valid amount" instead of being told about decimal places.
QString depositAmountError(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return QStringLiteral("Please enter amount");
    // More than two decimals is not an amount of money: nothing is rounded behind the user.
    if (Money::hasFractionOfCent(text) && Money::parse(text))
        return Money::decimalPlacesError(QStringLiteral("Amount"));
    const std::optional<Money> amount = Money::parse(text);
    if (!amount)
        return QStringLiteral("Please enter valid amount");
    if (amount->cents() <= 0)
        return QStringLiteral("Amount must be positive");
    return {};
}

// The sign is taken off first, because -5 / 100 is 0 and would lose it: -5 cents gives "-0.05". A
// last digit of zero is dropped, so 15050 gives "150.5", while 15005 keeps its padding and gives
// "150.05".
QString depositAmountField(Money amount)
{
    const qint64 c = amount.cents();
    const qint64 a = c < 0 ? -c : c;
    QString out =
        (c < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) + QLatin1Char('.');
    const qint64 frac = a % 100;
    if (frac % 10 == 0)
        out += QString::number(frac / 10);
    else
        out += QStringLiteral("%1").arg(frac, 2, 10, QLatin1Char('0'));
    return out;
}

// Only whole ids above zero count, as a number or as text: 12 and "12" give 12, while 12.5, -3 and
// "x" give 0. suggestMatch skips a receipt with id 0, and readMatchSuggestion refuses an answer
// that holds one.
qint64 receiptIdOf(const QJsonObject &receipt)
{
    const QJsonValue v = receipt.value(QLatin1String("id"));
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d == double(qint64(d)) && d > 0 ? qint64(d) : 0;
    }
    if (v.isString()) {
        bool ok = false;
        const qint64 id = v.toString().trimmed().toLongLong(&ok);
        return ok && id > 0 ? id : 0;
    }
    return 0;
}

// The tendered amount is taken only when the currency reads, is not dollars and the field is
// present. Both the search and the reader's check of its total go through here, so they count the
// same money.
Money receiptAmountOf(const QJsonObject &receipt)
{
    const auto currency = receiptCurrencyOf(receipt);
    if (currency && !currency->isUsd())
        if (const auto tendered = presentFieldMoney(receipt, QLatin1StringView("tendered_amount")))
            return *tendered;
    return fieldMoney(receipt, QLatin1StringView("amount"));
}

std::optional<CurrencyCode> receiptCurrencyOf(const QJsonObject &receipt)
{
    return CurrencyCode::fromWire(receipt.value(QLatin1String("currency")));
}

std::optional<CurrencyCode> depositCurrency(const QJsonObject &deposit)
{
    return CurrencyCode::fromWire(deposit.value(QLatin1String("currency")));
}

namespace {

// A currency that does not read is shown like dollars. For another currency the hundredths pass
// over unchanged; nothing is converted.
QString moneyIn(const std::optional<CurrencyCode> &currency, Money amount)
{
    if (!currency || currency->isUsd())
        return amount.display();
    return CurrencyAmount{*currency, amount.cents()}.display();
}

} // namespace

QString depositMoneyText(const QJsonObject &deposit, Money amount)
{
    return moneyIn(depositCurrency(deposit), amount);
}

QString receiptMoneyText(const QJsonObject &receipt)
{
    return moneyIn(receiptCurrencyOf(receipt), receiptAmountOf(receipt));
}

// A receipt whose date does not read adds no day, so filterReceipts gives it only when no day is
// chosen.
QList<QDate> receiptDays(const QList<QJsonObject> &receipts)
{
    QList<QDate> days;
    for (const QJsonObject &r : receipts) {
        const QDate d = receiptDateTime(r).date();
        if (d.isValid() && !days.contains(d))
            days << d;
    }
    std::sort(days.begin(), days.end(), std::greater<>());
    return days;
}

// The texts come from paymentMethodText, which filterReceipts compares whole, so a listed method
// finds its receipts.
QStringList receiptMethods(const QList<QJsonObject> &receipts)
{
    QStringList methods;
    for (const QJsonObject &r : receipts) {
        const QString m = paymentMethodText(r);
        if (!methods.contains(m))
            methods << m;
    }
    methods.sort();
    return methods;
}

QList<QJsonObject> filterReceipts(const QList<QJsonObject> &receipts, const QDate &day,
                                  const QString &method)
{
    QList<QJsonObject> out;
    for (const QJsonObject &r : receipts)
        if ((!day.isValid() || receiptDateTime(r).date() == day) &&
            (method.isEmpty() || paymentMethodText(r) == method))
            out << r;
    return out;
}

// ---- The suggested match ----------------------------------------------------------------------

ReceiptKind receiptKind(const QJsonObject &receipt)
{
    // The method is asked before the bank, so a cheque that names a bank is still Cash. A method
    // other than these two with no bank ends as Unknown, and suggestMatch puts such a receipt in
    // neither group.
    const QString method = fieldText(receipt, QLatin1StringView("payment_method")).toLower();
    if (method == u"cash" || method == u"cheque")
        return ReceiptKind::Cash;
    const QString bank = jsonText(receipt.value(QLatin1String("bank")));
    if (!bank.isEmpty())
        return ReceiptKind::Bank;
    // An old record without a method or a bank was taken over the counter.
    return method.isEmpty() ? ReceiptKind::Cash : ReceiptKind::Unknown;
}

namespace {

// A receipt that passed the tests of suggestMatch, cut down to what sorting and adding need. Its
// cents are above zero and no more than the lacking amount, and its id appears once in a search.
struct Candidate {
    qint64 id;
    qint64 cents;
    QDate day; // the deposit's own day when the receipt has none
    QDateTime paid;
    QString number;
};

// Newest day first; within a day, oldest first, so the list also reads as the page shows it.
bool before(const Candidate &a, const Candidate &b)
{
    // The id comes last as a tie-breaker. Ids do not repeat among the candidates, so receipts
    // alike in day, time and number still have a fixed order, whatever order they arrived in.
    if (a.day != b.day)
        return a.day > b.day;
    if (a.paid != b.paid)
        return a.paid < b.paid;
    if (a.number != b.number)
        return a.number < b.number;
    return a.id < b.id;
}

// The sums reachable with some of the receipts, one bit per unit, and the step that adds one
// receipt: row |= row << amount.
using Bits = std::vector<std::uint64_t>;

// Shifts by whole words (q) and then by bits (r): an amount of 70 has q = 1 and r = 6, so bit 0,
// the empty sum, sets bit 6 of word 1. An amount past the end of the row can reach no sum of
// interest and changes nothing.
void addAmount(Bits &row, qint64 amount)
{
    const size_t q = size_t(amount / 64);
    const unsigned r = unsigned(amount % 64);
    if (q >= row.size())
        return;
    // The words go from the top down because the row is changed in place: each reads only itself
    // and lower words, which still hold the old sums. Going up would count the same receipt more
    // than once.
    for (size_t w = row.size(); w-- > q;) {
        std::uint64_t v = row[w - q] << r;
        // The bits that cross over from the word below. With r = 0 none cross, and a shift by 64
        // would be undefined.
        if (r != 0 && w > q)
            v |= row[w - q - 1] >> (64 - r);
        row[w] |= v;
    }
}

// There is no bounds check: the sum must lie between 0 and the target the row was sized for.
bool hasBit(const Bits &row, qint64 sum)
{
    return (row[size_t(sum / 64)] >> (sum % 64)) & 1U;
}

struct Search {
    enum class Result { Found, None, TooLarge };
    Result result = Result::None;
    int days = 0;          // how many of the group's days the set reaches back
    std::vector<int> used; // indexes into the group's candidates
};

// The exact subset sum, day by day from the deposit's own day back: the first day whose
// receipts, with those of the later days, can make the target ends the look. The set is read
// back from the oldest receipt on, leaving out every receipt it can, so of the sets reaching
// that far back the one of the newest receipts is taken. Rows are kept only every `every`
// receipts and the others worked out again on the way back, which keeps the memory to a few
// rows for hundreds of receipts.
Search exactByDays(const std::vector<Candidate> &group, const std::vector<qint64> &units,
                   qint64 target, qint64 memoryBytes)
{
    // The group must be sorted with `before`, since the receipts of a day have to stand together,
    // and units[i] must be the amount of group[i]. The target must be above zero.
    Search out;
    const size_t n = units.size();
    const size_t words = size_t(target / 64) + 1;
    // The square root balances kept rows against recomputed ones. For 100 receipts it is 10, and
    // the test below allows for 22 rows: up to 11 kept, the running one and a block of 10. With a
    // target of 15000 units a row has 235 words, so that is 41360 bytes. The test comes before any
    // row is allocated.
    const size_t every = std::max<size_t>(1, size_t(std::ceil(std::sqrt(double(n)))));
    if (double(words) * 8.0 * double(n / every + 2 + every) > double(memoryBytes)) {
        out.result = Search::Result::TooLarge;
        return out;
    }
    std::vector<Bits> kept; // kept[k]: the sums of the first k * every receipts
    Bits row(words, 0);
    // The sum 0 is reachable with no receipt at all; every other sum grows from this bit.
    row[0] = 1;
    size_t end = 0; // the receipts used: [0, end)
    int days = 0;
    for (size_t i = 0; i < n && end == 0;) {
        ++days;
        const QDate day = group[i].day;
        for (; i < n && group[i].day == day; ++i) {
            // The row is kept before receipt i is added, so it covers the receipts before i and
            // not i itself. The way back depends on this.
            if (i % every == 0)
                kept.push_back(row);
            addAmount(row, units[i]);
        }
        // The target is tested only after a whole day is in, so `end` falls on a day boundary and
        // the order within the day does not affect how far back the search goes.
        if (hasBit(row, target))
            end = i;
    }
    if (end == 0)
        return out;
    // Back from the oldest receipt: skip it when the newer ones alone still make the rest.
    qint64 rest = target;
    // block[k] holds the sums of the first from + k receipts, rebuilt from the kept row of the
    // block. Blocks are taken from the last one down, and `rest` carries over between them.
    std::vector<Bits> block;
    for (size_t b = (end - 1) / every + 1; b-- > 0 && rest > 0;) {
        const size_t from = b * every, to = std::min(end, from + every);
        block.assign(1, kept[b]);
        for (size_t j = from; j + 1 < to; ++j) {
            block.push_back(block.back());
            addAmount(block.back(), units[j]);
        }
        for (size_t j = to; j-- > from && rest > 0;) {
            const Bits &without = block[j - from];
            // What is left can always be made from receipts 0 to j. If those before j suffice, j
            // is left out; otherwise it is needed, and the remainder can be made without it, so
            // `rest` never drops below zero. With units 3, 5, 2 of one day and target 5, the 2 is
            // skipped because 3 and 5 already reach 5, then the 5 is taken and the rest is 0.
            if (hasBit(without, rest))
                continue;
            out.used.push_back(int(j));
            rest -= units[j];
        }
    }
    out.result = Search::Result::Found;
    out.days = days;
    return out;
}

} // namespace

MatchSuggestion suggestMatch(Money lacking, const QList<QJsonObject> &available,
                             const SuggestionScope &scope, const SuggestionLimits &limits)
{
    MatchSuggestion out;
    out.lacking = lacking;
    if (lacking.cents() <= 0) {
        out.outcome = MatchSuggestion::Outcome::NothingLacking;
        return out;
    }
    // What is on the deposit already says whether it is a slip of cash or the bank's own
    // takings; a slip holds one or the other.
    bool wantCash = !scope.kind || *scope.kind == ReceiptKind::Cash;
    // Receipts of both kinds on the deposit, or a chosen kind that contradicts them, turn both
    // flags off. No candidate is then left and the answer is NoExactSet. A matched receipt of
    // Unknown kind rules out nothing.
    bool wantBank = !scope.kind || *scope.kind == ReceiptKind::Bank;
    for (const QJsonObject &r : scope.matched) {
        const ReceiptKind kind = receiptKind(r);
        if (kind == ReceiptKind::Cash)
            wantBank = false;
        else if (kind == ReceiptKind::Bank)
            wantCash = false;
    }
    std::vector<Candidate> groups[2]; // cash, bank
    QSet<qint64> seen;
    for (const QJsonObject &r : available) {
        const qint64 id = receiptIdOf(r);
        const qint64 cents = receiptAmountOf(r).cents();
        // Amounts are all positive, so a receipt larger than the lacking amount cannot be part of
        // a set.
        if (id == 0 || cents <= 0 || cents > lacking.cents() || seen.contains(id))
            continue;
        const ReceiptKind kind = receiptKind(r);
        const QString bank = jsonText(r.value(QLatin1String("bank")));
        const bool atThisBank = !scope.bankId.isEmpty() && bank == scope.bankId;
        int g = -1;
        // Cash may go on the slip without a bank, but a bank receipt must name the deposit's own.
        // With an empty scope.bankId, the bank group stays empty.
        if (kind == ReceiptKind::Cash && wantCash && (bank.isEmpty() || atThisBank))
            g = 0;
        else if (kind == ReceiptKind::Bank && wantBank && atThisBank)
            g = 1;
        const QDateTime paid = receiptDateTime(r);
        // A receipt without a readable date takes the deposit's day, so it passes the date test
        // and sorts with the newest.
        const QDate day = paid.isValid() ? paid.date() : scope.depositDate;
        if (g < 0 || (scope.depositDate.isValid() && day.isValid() && day > scope.depositDate))
            continue;
        seen.insert(id);
        groups[g].push_back(
            {id, cents, day, paid, fieldText(r, QLatin1StringView("receipt_number"))});
    }

    out.outcome = MatchSuggestion::Outcome::NoExactSet;
    const std::vector<Candidate> *bestGroup = nullptr;
    Search best;
    qint64 bestBack = 0;
    for (std::vector<Candidate> &group : groups) {
        qint64 total = 0;
        for (const Candidate &c : group)
            total += c.cents;
        // Besides saving a search that cannot succeed, this drops an empty group, so group.front()
        // below has an element.
        if (total < lacking.cents())
            continue;
        std::stable_sort(group.begin(), group.end(), before);
        // Amounts in whole dollars (the common case) shrink the rows a hundredfold.
        qint64 step = lacking.cents();
        // The step divides the target and each amount without remainder, so the search stays
        // exact. Lacking 150.00 with receipts of 100.00, 50.00 and 20.00 gives a step of 1000
        // cents, target 15 and units 10, 5 and 2. A further receipt of 20.50 lowers the step to 50
        // and raises the target to 300.
        for (const Candidate &c : group)
            step = std::gcd(step, c.cents);
        std::vector<qint64> units;
        units.reserve(group.size());
        for (const Candidate &c : group)
            units.push_back(c.cents / step);
        Search s = exactByDays(group, units, lacking.cents() / step, limits.memoryBytes);
        // If neither group yields a set, one search over the limit is enough to report
        // SearchLimit, since NoExactSet would claim more than was searched. A set found in the
        // other group still ends as Found.
        if (s.result == Search::Result::TooLarge && !bestGroup)
            out.outcome = MatchSuggestion::Outcome::SearchLimit;
        if (s.result != Search::Result::Found)
            continue;
        // exactByDays lists the receipts from the back of the group, so the first index used
        // belongs to the oldest day.
        const QDate oldest = group[size_t(s.used.front())].day;
        // Without a deposit date, the days are counted from the newest receipt of the group. For a
        // deposit on the 10th, a cash set back to the 8th gives 2 and beats a bank set back to the
        // 7th, which gives 3.
        const QDate reference = scope.depositDate.isValid() ? scope.depositDate : group.front().day;
        const qint64 back =
            oldest.isValid() && reference.isValid() ? oldest.daysTo(reference) : s.days;
        // The fewest days back wins; on a tie the bank's own receipts, searched last: they are
        // few, so a set of them adding up by chance is rare, where a day's many cash
        // receipts make almost any sum.
        if (!bestGroup || back <= bestBack) {
            // The indexes in `best` refer to this group as sorted above, so it must not be
            // reordered before the ids are read out.
            bestGroup = &group;
            best = std::move(s);
            bestBack = back;
        }
    }
    if (!bestGroup)
        return out;
    out.outcome = MatchSuggestion::Outcome::Found;
    out.oldestDay = (*bestGroup)[size_t(best.used.front())].day;
    out.kind = bestGroup == &groups[0] ? ReceiptKind::Cash : ReceiptKind::Bank;
    // Oldest first, as the receipts were taken.
    std::vector<Candidate> chosen;
    for (int i : best.used)
        chosen.push_back((*bestGroup)[size_t(i)]);
    // Only the days are turned round; within a day `before` already puts the earlier receipt
    // first.
    std::sort(chosen.begin(), chosen.end(), [](const Candidate &a, const Candidate &b) {
        return a.day != b.day ? a.day < b.day : before(a, b);
    });
    for (const Candidate &c : chosen)
        out.receiptIds << c.id;
    return out;
}

namespace {

// The writer and the reader share this table, so an outcome added here is known to both.
constexpr std::pair<MatchSuggestion::Outcome, const char *> kOutcomeNames[] = {
    {MatchSuggestion::Outcome::Found, "found"},
    {MatchSuggestion::Outcome::NothingLacking, "nothing_lacking"},
    {MatchSuggestion::Outcome::NoExactSet, "no_exact_set"},
    {MatchSuggestion::Outcome::SearchLimit, "search_limit"},
};

} // namespace

QJsonObject matchSuggestionJson(const MatchSuggestion &s, const QList<QJsonObject> &receipts)
{
    QJsonObject out{{QStringLiteral("lacking"), s.lacking.toJson()}};
    for (const auto &[outcome, name] : kOutcomeNames)
        if (outcome == s.outcome)
            out.insert(QStringLiteral("outcome"), QLatin1String(name));
    if (s.outcome != MatchSuggestion::Outcome::Found)
        return out;
    // The receipts follow the order of the ids, and the first record with a matching id is taken.
    // An id missing from `receipts` is left out, and the reader then finds a total short of
    // `lacking`.
    QJsonArray named;
    for (const qint64 id : s.receiptIds)
        for (const QJsonObject &r : receipts)
            if (receiptIdOf(r) == id) {
                named.append(r);
                break;
            }
    out.insert(QStringLiteral("receipts"), named);
    out.insert(QStringLiteral("kind"),
               s.kind == ReceiptKind::Cash ? QStringLiteral("cash") : QStringLiteral("bank"));
    out.insert(QStringLiteral("oldest_day"), s.oldestDay.toString(Qt::ISODate));
    return out;
}

std::optional<MatchSuggestion> readMatchSuggestion(const QJsonObject &answer,
                                                   QList<QJsonObject> *receipts)
{
    MatchSuggestion s;
    const QString outcome = answer.value(QLatin1String("outcome")).toString();
    bool known = false;
    for (const auto &[value, name] : kOutcomeNames)
        if (outcome == QLatin1String(name)) {
            s.outcome = value;
            known = true;
        }
    const std::optional<Money> lacking =
        answer.value(QLatin1String("lacking")).isDouble()
            ? std::optional(Money::fromJson(answer.value(QLatin1String("lacking"))))
            : std::nullopt;
    if (!known || !lacking)
        return std::nullopt;
    s.lacking = *lacking;
    // The other outcomes carry no receipts, so kind and day are neither needed nor checked.
    if (s.outcome != MatchSuggestion::Outcome::Found)
        return s;
    const QString kind = answer.value(QLatin1String("kind")).toString();
    if (kind != u"cash" && kind != u"bank")
        return std::nullopt;
    s.kind = kind == u"cash" ? ReceiptKind::Cash : ReceiptKind::Bank;
    // A day that does not read is left invalid and does not cause a refusal, unlike a wrong kind
    // or a repeated id.
    s.oldestDay =
        QDate::fromString(answer.value(QLatin1String("oldest_day")).toString(), Qt::ISODate);
    Money total;
    for (const QJsonValue &v : answer.value(QLatin1String("receipts")).toArray()) {
        const qint64 id = receiptIdOf(v.toObject());
        if (id <= 0 || s.receiptIds.contains(id))
            return std::nullopt;
        s.receiptIds << id;
        total += receiptAmountOf(v.toObject());
        if (receipts)
            *receipts << v.toObject();
    }
    // A found set that does not make what it claims would tick the wrong money.
    if (s.receiptIds.isEmpty() || total != s.lacking)
        return std::nullopt;
    return s;
}

} // namespace korvane
