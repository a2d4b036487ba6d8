#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <initializer_list>

namespace korvane {

// An identifier or scalar as text: 12 -> "12", 12.5 -> "12.5", "x" -> "x", null/absent -> "".
QString jsonText(const QJsonValue &value);

// The first key of the chain whose value is present and not null; an undefined value if none.
QJsonValue firstPresent(const QJsonObject &record, std::initializer_list<QLatin1StringView> keys);

// The first key of the chain whose value is a non-empty text (or a number), as text; else fallback.
QString firstText(const QJsonObject &record, std::initializer_list<QLatin1StringView> keys,
                  const QString &fallback = {});

} // namespace korvane
