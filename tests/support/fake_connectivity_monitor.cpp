#include "fake_connectivity_monitor.h"

namespace korvane::test {

FakeConnectivityMonitor::FakeConnectivityMonitor(QList<ConnectionKind> kinds, QObject *parent)
    : ConnectivityMonitor(parent), m_kinds(std::move(kinds))
{}

QCoro::Task<std::optional<QList<ConnectionKind>>> FakeConnectivityMonitor::currentKinds()
{
    ++m_readings;
    if (m_failing)
        co_return std::nullopt;
    // A copy: co_return of a member of another type would move out of it.
    QList<ConnectionKind> kinds = m_kinds;
    co_return kinds;
}

void FakeConnectivityMonitor::setKinds(QList<ConnectionKind> kinds)
{
    m_kinds = std::move(kinds);
}

void FakeConnectivityMonitor::change(QList<ConnectionKind> kinds)
{
    m_kinds = std::move(kinds);
    emit kindsChanged(m_kinds);
}

void FakeConnectivityMonitor::repeat()
{
    emit kindsChanged(m_kinds);
}

} // namespace korvane::test
