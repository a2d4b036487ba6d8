/*
 * Decides whether a user may void a receipt or ask for it to be voided, and words the lines that
 * describe a void or a request. Everything is read from the record's JSON, where missing text
 * reads as empty and its clause is mostly left out. voidActionFor applies the bars that hold for
 * everyone first, then the manager's right, then the narrower rule for other users.
 */
#include "core/receipt_voids.h"

#include "core/receipt_books.h"

#include <QDateTime>
#include <QTimeZone>

namespace korvane {

namespace {

QString dayText(const QJsonObject &record)
{
    const QDateTime at =
        QDateTime::fromString(record.value(QStringLiteral("voided_at")).toString(), Qt::ISODate);
    // Moved to local time before the day is taken: 22:30 UTC on 1 March is 2 March at UTC+2. The
    // plain `voided_on` date is used only when this gives no day.
    QDate day = at.isValid() ? at.toLocalTime().date() : QDate();
    if (!day.isValid())
        day = QDate::fromString(record.value(QStringLiteral("voided_on")).toString(), Qt::ISODate);
    return day.isValid() ? day.toString(QStringLiteral("dd MMM yyyy")) : QString();
}

QJsonObject requestOf(const QJsonObject &receipt)
{
    // A missing or non-object request becomes an empty object, so callers need no check of their
    // own.
    return receipt.value(QStringLiteral("void_request")).toObject();
}

} // namespace

bool isVoided(const QJsonObject &record)
{
    // Cancelled receipts count as voided here too.
    return receiptState(record) != ReceiptState::Used;
}

VoidAction voidActionFor(const QJsonObject &receipt, bool manager, const QString &username,
                         const QDate &today)
{
    if (!receipt.value(QStringLiteral("id")).isDouble())
        return VoidAction::None;
    // Stricter than isVoided: a receipt with no status is not "used" here and gets no action.
    if (receipt.value(QStringLiteral("status")).toString().trimmed().toLower() !=
        QLatin1String("used"))
        return VoidAction::None;
    // Matched to a deposit: the money is in the bank; the deposit is undone first.
    if (receipt.value(QStringLiteral("is_matched")).toBool())
        return VoidAction::None;
    // Answered before the checks on pending requests, ownership and date, none of which limit a
    // manager.
    if (manager)
        return VoidAction::Void;
    // Only a pending request blocks a new one; after a refusal the user may ask again.
    if (voidRequestState(receipt) == QLatin1String("pending"))
        return VoidAction::None;
    // Without the empty test, a blank username would match a receipt that has no `created_by`.
    const bool own = !username.isEmpty() && receipt.value(QStringLiteral("created_by"))
                                                    .toString()
                                                    .compare(username, Qt::CaseInsensitive) == 0;
    const QDate day =
        QDate::fromString(receipt.value(QStringLiteral("date")).toString(), Qt::ISODate);
    return own && day == today ? VoidAction::RequestVoid : VoidAction::None;
}

QString voidedLine(const QJsonObject &record)
{
    if (!isVoided(record))
        return {};
    QString line = QStringLiteral("Voided");
    if (const QString by = record.value(QStringLiteral("voided_by_name")).toString(); !by.isEmpty())
        line += QStringLiteral(" by ") + by;
    if (const QString day = dayText(record); !day.isEmpty())
        line += QStringLiteral(" on ") + day;
    if (const QString why = record.value(QStringLiteral("void_reason")).toString().trimmed();
        !why.isEmpty())
        line += QStringLiteral(": ") + why;
    return line;
}

QString voidRequestState(const QJsonObject &receipt)
{
    return requestOf(receipt).value(QStringLiteral("state")).toString();
}

QString voidRequestLine(const QJsonObject &receipt)
{
    const QJsonObject r = requestOf(receipt);
    // No request gives an empty line, not a bare heading.
    if (r.isEmpty())
        return {};
    QString line = QStringLiteral("Void requested");
    if (const QString by = r.value(QStringLiteral("requested_by_name")).toString(); !by.isEmpty())
        line += QStringLiteral(" by ") + by;
    line += QStringLiteral(": ") + r.value(QStringLiteral("reason")).toString().trimmed();
    const QString state = r.value(QStringLiteral("state")).toString();
    line += QStringLiteral(" (") + state + u')';
    // The note is added for refusals only, as in "Void requested: duplicate (refused) — keep it".
    if (state == QLatin1String("refused")) {
        if (const QString note = r.value(QStringLiteral("decision_note")).toString().trimmed();
            !note.isEmpty())
            line += QStringLiteral(" — ") + note;
    }
    return line;
}

} // namespace korvane
