#pragma once

#include "money.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

namespace korvane {

// The four fee type codes of receipting, in the order every page lists them.
namespace feecodes {
inline const QString tuition = QStringLiteral("TUITION");
inline const QString levy = QStringLiteral("LEVY");
inline const QString specialLevy = QStringLiteral("SPECIAL_LEVY");
inline const QString gpf = QStringLiteral("GPF");
} // namespace feecodes

const QStringList &feeTypeCodes();

// "SPECIAL_LEVY" -> "SPECIAL LEVY".
QString feeCodeLabel(QStringView code);

// The school's funds, in the order wherever they are listed.
enum class Fund { SchoolFees, Sdc, Gpf };
inline constexpr std::array<Fund, 3> allFunds{Fund::SchoolFees, Fund::Sdc, Fund::Gpf};

// "sff", "sdc", "gpf": the keys of the receipt books' tabs.
QString fundKey(Fund fund);
// Accepts the book keys and the receipts list's "ssf", in any letter case.
std::optional<Fund> fundFromKey(QStringView key);
// "SFF", "SDC", "GPF" as the cashbook and the receipt books write them.
QString fundCode(Fund fund);
// "School Fees Fund", "School Development Committee", "General Purpose Fund".
QString fundName(Fund fund);

// The fund a fee type code belongs to, in any letter case; nothing for other codes.
std::optional<Fund> fundOfFeeCode(QStringView code);

// Bank money: paid by bank transfer or EcoCash, or naming a bank (`bank_used` or `bank`).
bool countsAsBankMoney(const QJsonObject &receipt);

// The amount of a receipt: `amount`, else `amount_paid`, read leniently.
Money receiptAmount(const QJsonObject &receipt);

// One entry of a "Fee Breakdown:" note: "TUITION: $100.00" gives {"TUITION", "100.00"}.
struct FeeBreakdownEntry {
    QString name;
    QString amount;
    friend bool operator==(const FeeBreakdownEntry &, const FeeBreakdownEntry &) = default;
};

// The entries of the text after "Fee Breakdown:" up to the first "|", split at ";"; pieces
// that are not exactly "name: amount" are skipped. Empty when the note has no breakdown.
QList<FeeBreakdownEntry> parseFeeBreakdownNotes(const QString &notes);

// What each fund holds of one receipt, and which funds it belongs to.
struct FundShares {
    std::array<Money, 3> amounts{};
    std::array<bool, 3> member{};

    Money of(Fund fund) const { return amounts[size_t(fund)]; }
    bool belongsTo(Fund fund) const { return member[size_t(fund)]; }
};

// A receipt's share of each fund. The split comes from `fee_breakdown`, else from a
// "Fee Breakdown:" note, else from its `levies`; without any of them the whole amount goes to the
// one fund the fee type name (else `receipt_type`) names first. A receipt's money is thus never
// counted in full in several funds.
FundShares receiptFundShares(const QJsonObject &receipt);

// The funds a fee type name mentions, in order of first mention: "TUITION, GPF" names the
// school fees fund then GPF; "SPECIAL LEVY" and "SPECIAL_LEVY" name SDC, not the levy.
QList<Fund> fundsNamedIn(QStringView feeTypeName);

} // namespace korvane
