/*
 * Makes local record keys and client references; both classes remember only their latest result.
 */
#include "local_ids.h"

#include <QUuid>

namespace korvane {

QString LocalIdGenerator::next(const QString &prefix, qint64 nowMs, const Taken &taken)
{
    // Moves forward even when the clock does not: last 1000 and now 990 give 1001.
    qint64 n = nowMs > m_last ? nowMs : m_last + 1;
    QString key = prefix + QString::number(n);
    while (taken && taken(key))
        key = prefix + QString::number(++n);
    m_last = n;
    return key;
}

QString newClientReference()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString RequestReference::referenceFor(const QByteArray &request)
{
    // Only the latest request is remembered, so sending A, B, then A gives A a new reference.
    if (m_reference.isEmpty() || request != m_request) {
        m_reference = newClientReference();
        m_request = request;
    }
    return m_reference;
}

void RequestReference::clear()
{
    m_reference.clear();
    m_request.clear();
}

} // namespace korvane
