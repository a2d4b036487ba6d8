/*
 * Splits a receipt's money among the three school funds and converts between funds, their keys and
 * fee type codes. receiptFundShares tries the breakdown list, a single fee type code, the notes,
 * the levies and last the words of the fee type name; the first source that gives a result ends
 * the search. Whichever source answers fills a FundShares, whose arrays are indexed by the numeric
 * value of Fund, so the enum's order and the array size must change together. Whole codes are
 * resolved by fundOfFeeCode, while fundsNamedIn searches inside free text.
 */
#include "funds.h"

#include "cashbook.h"
#include "json_util.h"
#include "record_fields.h"

#include <QJsonArray>

#include <algorithm>

namespace korvane {

const QStringList &feeTypeCodes()
{
    // Built on the first call and then shared, so the returned reference stays valid until the
    // program ends.
    static const QStringList codes{feecodes::tuition, feecodes::levy, feecodes::specialLevy,
                                   feecodes::gpf};
    return codes;
}

QString feeCodeLabel(QStringView code)
{
    return code.toString().replace(u'_', u' ');
}

QString fundKey(Fund fund)
{
    switch (fund) {
    case Fund::SchoolFees:
        return QStringLiteral("sff");
    case Fund::Sdc:
        return QStringLiteral("sdc");
    case Fund::Gpf:
        return QStringLiteral("gpf");
    }
    // Reached only by a value outside the enum, such as a cast integer, and gives a null string.
    // Leaving out a default label lets the compiler warn when a new fund has no case.
    return {};
}

std::optional<Fund> fundFromKey(QStringView key)
{
    const QString k = key.trimmed().toString().toLower();
    if (k == u"sff" || k == u"ssf")
        return Fund::SchoolFees;
    if (k == u"sdc")
        return Fund::Sdc;
    if (k == u"gpf")
        return Fund::Gpf;
    return std::nullopt;
}

QString fundCode(Fund fund)
{
    // Derived from the key, so changing a key changes the code shown with it.
    return fundKey(fund).toUpper();
}

QString fundName(Fund fund)
{
    switch (fund) {
    case Fund::SchoolFees:
        return QStringLiteral("School Fees Fund");
    case Fund::Sdc:
        return QStringLiteral("School Development Committee");
    case Fund::Gpf:
        return QStringLiteral("General Purpose Fund");
    }
    return {};
}

std::optional<Fund> fundOfFeeCode(QStringView code)
{
    const QStringView c = code.trimmed();
    // The shortest code, "GPF", has 3 characters and the longest, "SPECIAL_LEVY", has 12. A new
    // code outside that range needs these bounds moved, or it is rejected before any comparison.
    if (c.size() < 3 || c.size() > 12)
        return std::nullopt;
    // Codes nearly always come upper-case; the exact test spares the case-folding one.
    if (c == feecodes::tuition || c == feecodes::levy)
        return Fund::SchoolFees;
    if (c == feecodes::specialLevy)
        return Fund::Sdc;
    if (c == feecodes::gpf)
        return Fund::Gpf;
    // The underscore still has to match here: "special_levy" finds SDC but "special levy" finds
    // nothing, which is why sharesFromNotes replaces spaces before it calls.
    const auto is = [c](const QString &k) { return c.compare(k, Qt::CaseInsensitive) == 0; };
    if (is(feecodes::tuition) || is(feecodes::levy))
        return Fund::SchoolFees;
    if (is(feecodes::specialLevy))
        return Fund::Sdc;
    if (is(feecodes::gpf))
        return Fund::Gpf;
    return std::nullopt;
}

bool countsAsBankMoney(const QJsonObject &receipt)
{
    const QString method =
        fieldText(receipt, QLatin1StringView("payment_method")).trimmed().toLower();
    if (method == u"bank_transfer" || method == u"bank" || method == u"ecocash")
        return true;
    // Another payment method does not rule a receipt out: "cash" with text in `bank_used` still
    // counts. A field holding nothing but spaces is treated as naming no bank.
    return !fieldText(receipt, QLatin1StringView("bank_used")).trimmed().isEmpty() ||
           !fieldText(receipt, QLatin1StringView("bank")).trimmed().isEmpty();
}

Money receiptAmount(const QJsonObject &receipt)
{
    // This tests whether an amount was found, not whether it is above zero, so a zero found in
    // `amount` is returned and `amount_paid` is not consulted.
    if (const auto amount = presentFieldMoney(receipt, QLatin1StringView("amount")))
        return *amount;
    return fieldMoney(receipt, QLatin1StringView("amount_paid"));
}

QList<FeeBreakdownEntry> parseFeeBreakdownNotes(const QString &notes)
{
    static const QString marker = QStringLiteral("Fee Breakdown:");
    QList<FeeBreakdownEntry> entries;
    // The search is case-sensitive and takes the first marker in the note.
    const qsizetype at = notes.indexOf(marker);
    if (at < 0)
        return entries;
    // The pieces below are views into `notes`, so nothing is copied until an entry is appended.
    QStringView rest = QStringView(notes).mid(at + marker.size());
    const qsizetype bar = rest.indexOf(u'|');
    if (bar >= 0)
        rest = rest.left(bar);
    for (QStringView piece : rest.trimmed().split(u';')) {
        const QList<QStringView> parts = piece.trimmed().split(u':');
        // "TUITION" gives one part and "LEVY: 10: 5" gives three, so both are skipped. "LEVY:"
        // gives two and is kept with an empty amount.
        if (parts.size() != 2)
            continue;
        entries.append({parts[0].trimmed().toString(), parts[1].trimmed().toString().remove(u'$')});
    }
    return entries;
}

QList<Fund> fundsNamedIn(QStringView feeTypeName)
{
    const QString u = feeTypeName.toString().toUpper();
    struct Hit {
        qsizetype pos;
        Fund fund;
    };
    QList<Hit> hits;
    const auto scan = [&](QStringView word, Fund fund, bool skipSpecial) {
        // The search resumes one character after each hit, so repeated words are all found.
        for (qsizetype p = u.indexOf(word); p >= 0; p = u.indexOf(word, p + 1)) {
            // "LEVY" inside "SPECIAL LEVY" names SDC, not the school fees fund.
            const QStringView before = QStringView(u).mid(std::max<qsizetype>(0, p - 8), 8);
            // In "SPECIAL LEVY" the word sits at 8 and the eight characters before it are "SPECIAL
            // ", so this hit is dropped; the SDC scan records position 0 instead.
            if (skipSpecial && p >= 8 && (before == u"SPECIAL_" || before == u"SPECIAL "))
                continue;
            hits.append({p, fund});
        }
    };
    scan(u"TUITION", Fund::SchoolFees, false);
    scan(u"LEVY", Fund::SchoolFees, true);
    scan(u"SPECIAL_LEVY", Fund::Sdc, false);
    scan(u"SPECIAL LEVY", Fund::Sdc, false);
    scan(u"SDC", Fund::Sdc, false);
    scan(u"GPF", Fund::Gpf, false);
    // Hits were gathered word by word, not by place. For "GPF, TUITION" they arrive as school fees
    // at 5, then GPF at 0, and sorting puts GPF first.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit &a, const Hit &b) { return a.pos < b.pos; });
    QList<Fund> funds;
    for (const Hit &h : hits) {
        // Several words can name one fund: "TUITION, LEVY" hits school fees twice but lists it
        // once.
        if (!funds.contains(h.fund))
            funds.append(h.fund);
    }
    return funds;
}

namespace {

// Shares from the lines of a `fee_breakdown` list; nothing when it has no record line.
std::optional<FundShares> sharesFromBreakdown(const QJsonValue &breakdown)
{
    if (!breakdown.isArray())
        return std::nullopt;
    FundShares shares;
    bool anyLine = false;
    for (const QJsonValue &line : breakdown.toArray()) {
        if (!line.isObject())
            continue;
        // A record line counts even when its code is unknown. The result then holds zero shares,
        // and receiptFundShares looks no further.
        anyLine = true;
        const QJsonObject o = line.toObject();
        if (const auto fund = fundOfFeeCode(fieldText(o, QLatin1StringView("type")))) {
            // Adding matters because tuition and levy share a fund: lines of 100 and 20 give
            // school fees 120.
            shares.amounts[size_t(*fund)] += fieldMoney(o, QLatin1StringView("amount"));
            // Membership is kept apart from the amount, so a line of zero still places the receipt
            // in the fund.
            shares.member[size_t(*fund)] = true;
        }
    }
    return anyLine ? std::optional(shares) : std::nullopt;
}

// Unlike the breakdown list, a note must hold at least one known code to give a result; otherwise
// the caller goes on to the levies.
std::optional<FundShares> sharesFromNotes(const QString &notes)
{
    FundShares shares;
    bool any = false;
    for (const FeeBreakdownEntry &e : parseFeeBreakdownNotes(notes)) {
        // Notes may write the code with a space: "Special Levy" becomes "SPECIAL_LEVY", the form
        // fundOfFeeCode knows.
        const QString code = e.name.toUpper().replace(u' ', u'_');
        if (const auto fund = fundOfFeeCode(code)) {
            // An amount that cannot be parsed adds zero, yet the fund is still marked as a member.
            shares.amounts[size_t(*fund)] += Money::parse(e.amount).value_or(Money());
            shares.member[size_t(*fund)] = true;
            any = true;
        }
    }
    return any ? std::optional(shares) : std::nullopt;
}

// Shares from a `levies` list: each levy in the fund of the receipt's type when that is one of
// the four, else of the type its name names (a "COMBINED" receipt's levies keep their money).
std::optional<FundShares> sharesFromLevies(const QJsonObject &receipt)
{
    const QJsonArray levies = safeLevies(receipt);
    const auto receiptType =
        receiptTypeFromKey(fieldText(receipt, QLatin1StringView("receipt_type")));
    FundShares shares;
    bool any = false;
    for (const QJsonValue &v : levies) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        // value_or evaluates its argument in either case, so classifyFeeType runs for each levy
        // record even when the receipt's own type decides.
        const ReceiptType type = receiptType.value_or(classifyFeeType(
            firstFieldText(o, {QLatin1StringView("levy_name"), QLatin1StringView("name")})));
        const Fund fund = fundOfReceiptType(type);
        shares.amounts[size_t(fund)] += fieldMoney(o, QLatin1StringView("amount"));
        shares.member[size_t(fund)] = true;
        any = true;
    }
    return any ? std::optional(shares) : std::nullopt;
}

} // namespace

FundShares receiptFundShares(const QJsonObject &receipt)
{
    if (const auto breakdown = receipt.constFind(QLatin1StringView("fee_breakdown"));
        breakdown != receipt.constEnd() && breakdown->isArray()) {
        // An empty list, or one without records, gives nothing here and falls through to the other
        // sources.
        if (auto s = sharesFromBreakdown(*breakdown))
            return *s;
    }
    FundShares shares;
    const QString name = firstFieldText(
        receipt, {QLatin1StringView("fee_type_name"), QLatin1StringView("receipt_type")});
    // A receipt of one fee type needs no split; only a combined one looks for it in the notes.
    if (const auto single = fundOfFeeCode(name)) {
        shares.amounts[size_t(*single)] = receiptAmount(receipt);
        shares.member[size_t(*single)] = true;
        return shares;
    }
    if (fieldType(receipt, QLatin1StringView("notes")) == QJsonValue::String) {
        if (auto s = sharesFromNotes(fieldText(receipt, QLatin1StringView("notes"))))
            return *s;
    }
    if (auto s = sharesFromLevies(receipt))
        return *s;
    // For "TUITION, GPF" and 150 with no split, school fees gets 150 and GPF gets neither money
    // nor membership.
    const QList<Fund> named = fundsNamedIn(name);
    if (!named.isEmpty()) {
        // Without a split the whole amount can stand in one fund only: the first one named.
        shares.amounts[size_t(named.front())] = receiptAmount(receipt);
        shares.member[size_t(named.front())] = true;
    } else if (const auto typed =
                   fundOfFeeCode(fieldText(receipt, QLatin1StringView("receipt_type")))) {
        // A fee type name that names no fund ("Building") leaves the receipt's own type.
        shares.amounts[size_t(*typed)] = receiptAmount(receipt);
        shares.member[size_t(*typed)] = true;
    }
    // When no source names a fund, the amounts are zero and the receipt belongs to no fund.
    return shares;
}

} // namespace korvane
