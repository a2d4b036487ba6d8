/*
 * Turns a balance report into two sorted lists, debts and credits, each with its own total, and
 * works out the figures and labels shown for one record. Amounts go through readAmount, which
 * tells an absent value (zero) from one that is present but unreadable. The report needs that
 * difference to count unreadable balances, while the getters for a single record fold both into
 * zero through amountOf.
 */
#include "outstanding.h"

#include "json_util.h"

#include <algorithm>
#include <optional>

namespace korvane {

namespace {

// The amount a value holds; nothing when it is present but no amount.
std::optional<Money> readAmount(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return Money();
    case QJsonValue::Double:
        return Money::fromJson(value);
    case QJsonValue::String:
        // Money::parse is used and not Money::fromJson, because fromJson turns bad text into 0 and
        // the caller could no longer count it as unreadable. Empty text is unreadable too, unlike
        // a null.
        return Money::parse(value.toString().trimmed());
    default:
        return std::nullopt;
    }
}

Money amountOf(const QJsonObject &record, std::initializer_list<QLatin1StringView> keys)
{
    return readAmount(firstPresent(record, keys)).value_or(Money());
}

} // namespace

OutstandingBalances outstandingBalances(const QJsonArray &report)
{
    OutstandingBalances out;
    for (const QJsonValue &v : report) {
        if (!v.isObject())
            continue;
        const QJsonObject record = v.toObject();
        const std::optional<Money> owed =
            readAmount(record.value(QLatin1StringView("outstanding_balance")));
        if (!owed) {
            ++out.unreadable;
            continue;
        }
        if (owes(*owed)) {
            out.owing.append(record);
            out.total += *owed;
        } else if (*owed < Money()) {
            out.inCredit.append(record);
            // The balance is below zero here, so subtracting it adds its size: -5.00 raises
            // totalCredit by 5.00.
            out.totalCredit -= *owed;
        }
    }
    // Unreadable balances were left out above, so owingOf gives both sorts the real figure and not
    // its fallback of 0.
    std::stable_sort(
        out.owing.begin(), out.owing.end(),
        [](const QJsonObject &a, const QJsonObject &b) { return owingOf(a) > owingOf(b); });
    std::stable_sort(
        out.inCredit.begin(), out.inCredit.end(),
        [](const QJsonObject &a, const QJsonObject &b) { return owingOf(a) < owingOf(b); });
    return out;
}

bool owes(Money balance)
{
    return balance > Money();
}

Money owingOf(const QJsonObject &record)
{
    return amountOf(record, {QLatin1StringView("outstanding_balance")});
}

Money paidOf(const QJsonObject &record)
{
    return amountOf(record, {QLatin1StringView("total_paid"), QLatin1StringView("total_receipts")});
}

Money invoicedOf(const QJsonObject &record)
{
    const Money invoiced = amountOf(
        record, {QLatin1StringView("total_invoiced"), QLatin1StringView("total_invoices")});
    const Money owed = owingOf(record);
    // With no invoice figure, 40.00 owed and 60.00 paid give 100.00 invoiced.
    if (invoiced.isZero() && owed > Money())
        return owed + paidOf(record);
    return invoiced;
}

QString balanceName(const QJsonObject &record)
{
    return firstText(record, {QLatin1StringView("name"), QLatin1StringView("student_name")},
                     QStringLiteral("Unknown Student"))
        .trimmed();
}

QString balanceGrade(const QJsonObject &record)
{
    return firstText(record, {QLatin1StringView("grade"), QLatin1StringView("class")}).trimmed();
}

QString balanceInitial(const QJsonObject &record)
{
    const QString name = balanceName(record);
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

QString owingStudentsLine(qsizetype count)
{
    return QStringLiteral("%1 %2 with outstanding balance")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("student") : QStringLiteral("students"));
}

} // namespace korvane
