/*
 * Turns the fields of a JSON answer into typed values. Each reader checks the shape of its field
 * and, on a mismatch, calls fail() yet still returns a value, so a caller can read a whole answer
 * straight through and ask ok() once afterwards. The readers share one flag and one error pointer,
 * which is why the order of reads decides which field the message names.
 */
#include "answer_reader.h"

#include <QJsonArray>

#include <cmath>

namespace korvane {

Money AnswerReader::money(const QJsonObject &o, const QString &key, const QString &where)
{
    const QJsonValue v = o.value(key);
    std::optional<Money> m;
    if (v.isString())
        m = Money::parse(v.toString());
    else if (v.isDouble() && std::isfinite(v.toDouble()))
        m = Money::fromJson(v);
    if (!m)
        fail(where + key);
    return m.value_or(Money());
}

int AnswerReader::count(const QJsonObject &o, const QString &key, const QString &where,
                        bool required)
{
    // Only a missing key counts as absent: an explicit null goes on to id() and fails even when
    // the field is optional.
    if (o.value(key).isUndefined() && !required)
        return 0;
    const qint64 n = id(o, key, where);
    // The limit lies below the largest 32-bit int (2147483647), so the cast below cannot overflow.
    if (n > 1000000000) {
        fail(where + key);
        return 0;
    }
    return int(n);
}

qint64 AnswerReader::id(const QJsonObject &o, const QString &key, const QString &where)
{
    const QJsonValue v = o.value(key);
    // The bound 9.0e15 lies under 2^53, up to which a double holds each whole number exactly. A
    // number written as text is refused, and so is 2.5.
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d < 0 || std::floor(d) != d || d > 9.0e15) {
        fail(where + key);
        return 0;
    }
    return qint64(d);
}

QDate AnswerReader::date(const QJsonObject &o, const QString &key, const QString &where)
{
    const QDate d = QDate::fromString(o.value(key).toString(), Qt::ISODate);
    if (!d.isValid())
        fail(where + key);
    return d;
}

QJsonObject AnswerReader::object(const QJsonObject &o, const QString &key, const QString &where)
{
    const QJsonValue v = o.value(key);
    if (!v.isObject())
        fail(where + key);
    return v.toObject();
}

QList<QJsonObject> AnswerReader::records(const QJsonObject &o, const QString &key,
                                         const QString &where)
{
    const QJsonValue v = o.value(key);
    if (!v.isArray()) {
        fail(where + key);
        return {};
    }
    QList<QJsonObject> out;
    for (const QJsonValue &e : v.toArray()) {
        // One bad element drops the records gathered so far, so a caller never gets a shortened
        // list.
        if (!e.isObject()) {
            fail(where + key);
            return {};
        }
        out << e.toObject();
    }
    return out;
}

QString AnswerReader::name(const QJsonObject &o, const QString &key, const QString &where)
{
    const QString text = o.value(key).toString().trimmed();
    if (text.isEmpty())
        fail(where + key);
    return text;
}

void AnswerReader::fail(const QString &field)
{
    if (!m_ok)
        return;
    m_ok = false;
    if (m_error)
        *m_error = QStringLiteral("The server's answer could not be read (%1).").arg(field);
}

} // namespace korvane
