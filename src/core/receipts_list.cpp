#include "receipts_list.h"

#include "record_dates.h"
#include "record_fields.h"

#include <algorithm>

namespace korvane {

std::optional<QJsonObject> pendingReceiptPlaceholder(const QJsonObject &queueItem)
{
    if (fieldText(queueItem, QLatin1StringView("type")) != u"receipt")
        return std::nullopt;
    const QJsonObject payload = queueItem.value(QLatin1StringView("payload")).toObject();
    const QJsonValue snapshot = payload.value(QLatin1StringView("student_snapshot"));

    QJsonObject p;
    p.insert(QStringLiteral("id"),
             QStringLiteral("pending_") + fieldText(queueItem, QLatin1StringView("id")));
    p.insert(QStringLiteral("receipt_number"), QStringLiteral("PENDING"));
    p.insert(QStringLiteral("student"),
             snapshot.isObject() ? snapshot : payload.value(QLatin1StringView("student")));
    if (snapshot.isObject()) {
        const QJsonObject s = snapshot.toObject();
        const QString given = firstFieldText(s, {QLatin1StringView("first_name"),
                                                 QLatin1StringView("name")});
        p.insert(QStringLiteral("student_name"),
                 (fieldText(s, QLatin1StringView("surname")) + u' ' + given).trimmed());
    } else {
        p.insert(QStringLiteral("student_name"), QJsonValue::Null);
    }
    // Carried over so the queued money counts in its funds like a sent receipt.
    for (QLatin1StringView key :
         {QLatin1StringView("amount"), QLatin1StringView("date_paid"),
          QLatin1StringView("fee_type_name"), QLatin1StringView("receipt_type"),
          QLatin1StringView("fee_breakdown"), QLatin1StringView("notes"),
          QLatin1StringView("payment_method"), QLatin1StringView("bank"),
          QLatin1StringView("bank_reference"), QLatin1StringView("student_snapshot")}) {
        if (payload.contains(key))
            p.insert(key, payload.value(key));
    }
    if (!p.contains(QLatin1StringView("fee_type_name")))
        p.insert(QStringLiteral("fee_type_name"), QString());
    p.insert(QStringLiteral("pending"), true);
    const QString refused = fieldText(queueItem, QLatin1StringView("last_error"));
    if (!refused.isEmpty())
        p.insert(QStringLiteral("sync_error"), refused);
    return p;
}

namespace {

qint64 sortMoment(const QJsonObject &r)
{
    const QString text = firstFieldText(
        r, {QLatin1StringView("date_paid"), QLatin1StringView("created_at")},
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
                                            const QJsonArray &queueItems)
{
    std::vector<std::pair<qint64, QJsonObject>> all;
    all.reserve(size_t(serverRecords.size() + queueItems.size()));
    for (const QJsonValue &v : serverRecords) {
        QJsonObject r = v.toObject();
        all.emplace_back(sortMoment(r), std::move(r));
    }
    for (const QJsonValue &v : queueItems) {
        if (auto p = pendingReceiptPlaceholder(v.toObject()))
            all.emplace_back(sortMoment(*p), std::move(*p));
    }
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
