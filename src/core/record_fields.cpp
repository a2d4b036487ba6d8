/*
 * Reads single keys of JSON records as type, text or money through constFind, so a lookup works on
 * an iterator into the record. The text and money readers each have a form for fallback chains,
 * where the rule for what counts as missing decides whether the chain goes on.
 */
#include "record_fields.h"

#include "json_util.h"

namespace korvane {

QJsonValue::Type fieldType(const QJsonObject &record, QLatin1StringView key)
{
    const auto it = record.constFind(key);
    return it == record.constEnd() ? QJsonValue::Undefined : it->type();
}

QString fieldText(const QJsonObject &record, QLatin1StringView key)
{
    const auto it = record.constFind(key);
    if (it == record.constEnd())
        return {};
    switch (it->type()) {
    case QJsonValue::String:
        return it->toString();
    case QJsonValue::Double:
        return jsonText(QJsonValue(it->toDouble()));
    case QJsonValue::Bool:
        return it->toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

QString firstFieldText(const QJsonObject &record, std::initializer_list<QLatin1StringView> keys,
                       const QString &fallback)
{
    for (QLatin1StringView key : keys) {
        QString t = fieldText(record, key);
        // Only empty text moves on to the next key; a stored false reads as "false" and ends the
        // search.
        if (!t.isEmpty())
            return t;
    }
    return fallback;
}

Money fieldMoney(const QJsonObject &record, QLatin1StringView key)
{
    return presentFieldMoney(record, key).value_or(Money());
}

std::optional<Money> presentFieldMoney(const QJsonObject &record, QLatin1StringView key)
{
    const auto it = record.constFind(key);
    if (it == record.constEnd())
        return std::nullopt;
    switch (it->type()) {
    case QJsonValue::Null:
        return std::nullopt;
    case QJsonValue::Double:
        return Money::fromJson(QJsonValue(it->toDouble()));
    case QJsonValue::String:
        // Text that is no amount yields zero, not nothing, so a fallback chain stops at this key.
        return Money::parse(it->toString()).value_or(Money());
    default:
        return Money();
    }
}

} // namespace korvane
