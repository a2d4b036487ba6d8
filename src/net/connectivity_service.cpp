#include "net/connectivity_service.h"

#include <QPointer>

namespace korvane {

ConnectivityService::ConnectivityService(ConnectivityMonitor *monitor, QObject *parent)
    : QObject(parent), m_monitor(monitor)
{}

void ConnectivityService::setOnline(bool online)
{
    if (m_online == online)
        return;
    m_online = online;
    emit onlineChanged(online);
}

bool ConnectivityService::countsAsOnline(const QList<ConnectionKind> &kinds)
{
    // A VPN or Bluetooth link alone does not reach the school's server; other kinds are too
    // vague to rely on.
    for (ConnectionKind kind : kinds) {
        if (kind == ConnectionKind::Mobile || kind == ConnectionKind::Wifi ||
            kind == ConnectionKind::Ethernet)
            return true;
    }
    return false;
}

QCoro::Task<void> ConnectivityService::init()
{
    QPointer<ConnectivityService> self(this);
    co_await checkConnectivity();
    if (!self || m_subscribed || !m_monitor)
        co_return;
    m_subscribed = true;
    connect(m_monitor, &ConnectivityMonitor::kindsChanged, this,
            &ConnectivityService::onKindsChanged);
}

void ConnectivityService::onKindsChanged(const QList<ConnectionKind> &kinds)
{
    // The desktop repeats itself; an event equal to the one before changes nothing.
    if (m_lastEvent && *m_lastEvent == kinds)
        return;
    m_lastEvent = kinds;
    checkConnectivity(); // runs on its own; the event's content is not used
}

QCoro::Task<bool> ConnectivityService::checkConnectivity()
{
    // Without a monitor there is nothing to ask: the state stays as requests left it.
    if (!m_monitor)
        co_return m_online;
    QPointer<ConnectivityService> self(this);
    std::optional<QList<ConnectionKind>> kinds;
    try {
        kinds = co_await m_monitor->currentKinds();
    } catch (...) {
        kinds.reset();
    }
    if (!self)
        co_return false;
    const bool online = kinds && countsAsOnline(*kinds);
    setOnline(online);
    co_return online;
}

} // namespace korvane
