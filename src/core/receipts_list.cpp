/*
 * Builds the list of receipts and works out what a card shows. Payments the server has not
 * confirmed, from the sync queue or the local box, become placeholder receipts through one shared
 * builder, so both kinds have the same keys. mergeReceiptsNewestFirst() makes the queue's
 * placeholders itself but takes the local ones ready made, drops those whose `client_ref` a server
 * record already carries, and sorts the rest in with the server's records. The tab filter and the
 * shown amount then read server records and placeholders alike, since the fee split is copied
 * along.
 */
#include "receipts_list.h"

#include "json_util.h"
#include "receipt_rules.h"
#include "record_dates.h"
#include "record_fields.h"

#include <QSet>

#include <algorithm>

namespace korvane {

namespace {

// A placeholder from the receipt as it was sent: the money, date and split that put it in its
// funds and books.
QJsonObject placeholderFromPayload(const QString &id, const QJsonObject &payload,
                                   const QJsonObject &student, const QString &syncError)
{
    QJsonObject p;
    p.insert(QStringLiteral("id"), id);
    p.insert(QStringLiteral("receipt_number"), QStringLiteral("PENDING"));
    // The whole record when one is known, else the payload's own `student` value. If the payload
    // has none either, the value is undefined and insert() leaves the key out.
    p.insert(QStringLiteral("student"),
             student.isEmpty() ? payload.value(QLatin1StringView("student")) : QJsonValue(student));
    if (!student.isEmpty()) {
        p.insert(QStringLiteral("student_name"), receiptStudentDisplayName(student));
    } else {
        // Null reads as empty text, so receiptCardStudentName() moves on to the raw `student`
        // value.
        p.insert(QStringLiteral("student_name"), QJsonValue::Null);
    }
    // Only keys the payload has are copied, so a missing one stays absent instead of turning into
    // null. `client_ref` must stay in this list: without it the merge cannot tell that the server
    // already has the payment.
    for (QLatin1StringView key :
         {QLatin1StringView("amount"), QLatin1StringView("date_paid"),
          QLatin1StringView("fee_type_name"), QLatin1StringView("receipt_type"),
          QLatin1StringView("fee_breakdown"), QLatin1StringView("notes"),
          QLatin1StringView("payment_method"), QLatin1StringView("bank"),
          QLatin1StringView("bank_reference"), QLatin1StringView("student_snapshot"),
          QLatin1StringView("client_ref"), QLatin1StringView("taken_by")}) {
        if (payload.contains(key))
            p.insert(key, payload.value(key));
    }
    if (!p.contains(QLatin1StringView("fee_type_name")))
        p.insert(QStringLiteral("fee_type_name"), QString());
    p.insert(QStringLiteral("pending"), true);
    // Left out when there is no error text, so the presence of the key alone marks a failed sync.
    if (!syncError.isEmpty())
        p.insert(QStringLiteral("sync_error"), syncError);
    return p;
}

} // namespace

QString receiptCardStudentName(const QJsonObject &receipt)
{
    const QJsonValue student = receipt.value(QLatin1StringView("student"));
    QString name;
    if (student.isObject()) {
        // A student record without any name ends as "Unknown Student"; `student_name` is not tried
        // in that case.
        name = receiptStudentDisplayName(student.toObject());
    } else {
        name = fieldText(receipt, QLatin1StringView("student_name"));
        if (name.isEmpty())
            name = jsonText(student);
    }
    return name.isEmpty() ? QStringLiteral("Unknown Student") : name;
}

std::optional<QJsonObject> pendingReceiptPlaceholder(const QJsonObject &queueItem)
{
    if (fieldText(queueItem, QLatin1StringView("type")) != u"receipt")
        return std::nullopt;
    // A missing payload reads as an empty object: the item still gets a placeholder, with its id
    // and "PENDING" but no amount or date.
    const QJsonObject payload = queueItem.value(QLatin1StringView("payload")).toObject();
    // The prefix keeps the id from passing for a server number: item 7 becomes "pending_7", which
    // does not parse as an integer.
    return placeholderFromPayload(
        QStringLiteral("pending_") + fieldText(queueItem, QLatin1StringView("id")), payload,
        payload.value(QLatin1StringView("student_snapshot")).toObject(),
        fieldText(queueItem, QLatin1StringView("last_error")));
}

std::optional<QJsonObject> localReceiptPlaceholder(const QJsonObject &localRecord,
                                                   const QJsonObject &student)
{
    // An absent flag reads as false, so a record without `offline_created` is skipped and one
    // without `synced` counts as still waiting.
    if (!localRecord.value(QLatin1StringView("offline_created")).toBool() ||
        localRecord.value(QLatin1StringView("synced")).toBool())
        return std::nullopt;
    const QJsonObject snapshot =
        localRecord.value(QLatin1StringView("student_snapshot")).toObject();
    // The local record serves as its own payload. Its id goes in unchanged, as `id` is not among
    // the copied keys.
    return placeholderFromPayload(fieldText(localRecord, QLatin1StringView("id")), localRecord,
                                  student.isEmpty() ? snapshot : student,
                                  fieldText(localRecord, QLatin1StringView("sync_error")));
}

namespace {

// The sort key in milliseconds since 1970. A record with neither date gets the text "1970-01-01",
// which parses, so the id counts only when a date text is there but unreadable: id 42 then gives
// 42, and "pending_7" gives 0. Both land near the end of the list.
qint64 sortMoment(const QJsonObject &r)
{
    const QString text =
        firstFieldText(r, {QLatin1StringView("date_paid"), QLatin1StringView("created_at")},
                       QStringLiteral("1970-01-01"));
    const QDateTime d = parseRecordDateTime(text);
    if (d.isValid())
        return d.toMSecsSinceEpoch();
    bool ok = false;
    const qint64 id = fieldText(r, QLatin1StringView("id")).toLongLong(&ok);
    return ok ? id : 0;
}

} // namespace

QList<QJsonObject> mergeReceiptsNewestFirst(const QJsonArray &serverRecords,
                                            const QJsonArray &queueItems,
                                            const QList<QJsonObject> &localPlaceholders)
{
    std::vector<std::pair<qint64, QJsonObject>> all;
    all.reserve(size_t(serverRecords.size() + queueItems.size() + localPlaceholders.size()));
    // A payment whose answer was lost is on the server while its copy still waits here; the
    // client reference shows it once.
    QSet<QString> onServer;
    // The server's records go first, for two reasons: `onServer` must be complete before a
    // placeholder is tested, and at equal moments the stable sort then leaves them above the
    // placeholders.
    for (const QJsonValue &v : serverRecords) {
        QJsonObject r = v.toObject();
        const QString ref = fieldText(r, QLatin1StringView("client_ref"));
        if (!ref.isEmpty())
            onServer.insert(ref);
        // std::move() is only a cast here; the record is moved inside emplace_back, after
        // sortMoment() has read it.
        all.emplace_back(sortMoment(r), std::move(r));
    }
    // A placeholder without a reference cannot be matched, so it is kept.
    const auto waiting = [&onServer](const QJsonObject &p) {
        const QString ref = fieldText(p, QLatin1StringView("client_ref"));
        return ref.isEmpty() || !onServer.contains(ref);
    };
    for (const QJsonValue &v : queueItems) {
        if (auto p = pendingReceiptPlaceholder(v.toObject()); p && waiting(*p))
            all.emplace_back(sortMoment(*p), std::move(*p));
    }
    for (const QJsonObject &p : localPlaceholders) {
        if (waiting(p))
            all.emplace_back(sortMoment(p), p);
    }
    // The comparison must stay a strict ">": with ">=" equal moments would break the ordering that
    // the sort requires.
    std::stable_sort(all.begin(), all.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<QJsonObject> out;
    out.reserve(qsizetype(all.size()));
    for (auto &e : all)
        out.append(std::move(e.second));
    return out;
}

QList<QJsonObject> receiptsForTab(const QList<QJsonObject> &records, std::optional<Fund> fund)
{
    if (!fund)
        return records;
    QList<QJsonObject> out;
    for (const QJsonObject &r : records) {
        if (receiptFundShares(r).belongsTo(*fund))
            out.append(r);
    }
    return out;
}

Money receiptShownAmount(const QJsonObject &receipt, std::optional<Fund> fund)
{
    if (fund)
        return receiptFundShares(receipt).of(*fund);
    // `anyLine` tells a missing breakdown from one that adds up to zero. Lines of 30 and 20 show
    // 50 whatever `amount` says, a single line of 0 shows 0, and an empty or absent breakdown
    // falls back to the receipt's amount.
    Money sum;
    bool anyLine = false;
    for (const QJsonValue &v : receipt.value(QLatin1StringView("fee_breakdown")).toArray()) {
        if (!v.isObject())
            continue;
        anyLine = true;
        sum += fieldMoney(v.toObject(), QLatin1StringView("amount"));
    }
    return anyLine ? sum : receiptAmount(receipt);
}

} // namespace korvane
