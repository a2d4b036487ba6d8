#pragma once

#include <QDateTime>

#include <functional>

namespace korvane {

// The one source of "now" for services, replaceable in tests.
class Clock {
public:
    using Source = std::function<QDateTime()>;
    Clock() = default;
    explicit Clock(Source source) : m_source(std::move(source)) {}

    QDateTime now() const { return m_source ? m_source() : QDateTime::currentDateTime(); }
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    // ISO-8601 local date-time without zone, with microseconds: 2024-05-01T14:03:22.123000
    QString isoLocalNow() const;

private:
    Source m_source;
};

QString isoLocal(const QDateTime &t);

} // namespace korvane
