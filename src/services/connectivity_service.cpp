#include "services/connectivity_service.h"

namespace korvane {

// Minimal version: the online flag and its signal. The network checks come with the full
// connectivity service.
ConnectivityService::ConnectivityService(ConnectivityMonitor *monitor, QObject *parent)
    : QObject(parent), m_monitor(monitor)
{
}

void ConnectivityService::setOnline(bool online)
{
    if (m_online == online)
        return;
    m_online = online;
    emit onlineChanged(online);
}

QCoro::Task<void> ConnectivityService::init()
{
    co_await checkConnectivity();
}

QCoro::Task<bool> ConnectivityService::checkConnectivity()
{
    if (!m_monitor)
        co_return m_online;
    const auto kinds = co_await m_monitor->currentKinds();
    if (!kinds)
        co_return m_online;
    const bool online = !kinds->isEmpty() && !kinds->contains(ConnectionKind::None);
    setOnline(online);
    co_return online;
}

} // namespace korvane
