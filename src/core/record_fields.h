#pragma once

#include "money.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <initializer_list>
#include <optional>

namespace korvane {

// Readers of one key of a record that look at the value in place. QJsonObject::value() copies
// a text value out into a container of its own; loops over many thousand records use these.

// The type of the key's value; Undefined when absent.
QJsonValue::Type fieldType(const QJsonObject &record, QLatin1StringView key);

// As jsonText(record.value(key)): a text as it is, a number without needless decimals, a
// boolean as "true"/"false", anything else empty.
QString fieldText(const QJsonObject &record, QLatin1StringView key);

// The first key whose text is not empty, else the fallback.
QString firstFieldText(const QJsonObject &record, std::initializer_list<QLatin1StringView> keys,
                       const QString &fallback = {});

// As Money::fromJson(record.value(key)).
Money fieldMoney(const QJsonObject &record, QLatin1StringView key);

// As fieldMoney, but nothing when the key is absent or null (for fallback chains).
std::optional<Money> presentFieldMoney(const QJsonObject &record, QLatin1StringView key);

} // namespace korvane
