/*
 * Reads loosely typed JSON: jsonText turns a scalar into text, and the two chain readers take the
 * first usable key in the order given.
 */
#include "json_util.h"

#include <cmath>

namespace korvane {

QString jsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers below this bound are exact in a double and fit qint64, so a long id prints
        // in full: 1234567890123456, not 1.23456789012346e+15.
        if (std::floor(d) == d && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

QJsonValue firstPresent(const QJsonObject &record, std::initializer_list<QLatin1StringView> keys)
{
    for (QLatin1StringView key : keys) {
        const QJsonValue v = record.value(key);
        if (!v.isUndefined() && !v.isNull())
            return v;
    }
    return QJsonValue(QJsonValue::Undefined);
}

QString firstText(const QJsonObject &record, std::initializer_list<QLatin1StringView> keys,
                  const QString &fallback)
{
    for (QLatin1StringView key : keys) {
        // Arrays and objects give empty text and are skipped, whereas firstPresent would return
        // them.
        const QString t = jsonText(record.value(key));
        if (!t.isEmpty())
            return t;
    }
    return fallback;
}

} // namespace korvane
