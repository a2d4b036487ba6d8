/*
 * Translates Qt's network information into the program's connection kinds. The constructor loads a
 * backend and subscribes to its changes; both a direct question and a change signal take a fresh
 * reading through readKinds, and kindsFor turns it into a list with a single kind.
 */
#include "net/network_monitor.h"

#include <QNetworkInformation>

namespace korvane {

NetworkInformationMonitor::NetworkInformationMonitor(QObject *parent) : ConnectivityMonitor(parent)
{
    // Tried in order until one succeeds: an instance that is already loaded, the default backend,
    // then one that can at least tell reachability.
    m_hasBackend =
        QNetworkInformation::instance() != nullptr || QNetworkInformation::loadDefaultBackend() ||
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (!m_hasBackend) {
        // With nothing subscribed here, kindsChanged is not emitted from this class for the rest
        // of its life.
        qWarning("korvane: no network information backend; assuming a wired link");
        return;
    }
    QNetworkInformation *info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            &NetworkInformationMonitor::emitCurrent);
    connect(info, &QNetworkInformation::transportMediumChanged, this,
            &NetworkInformationMonitor::emitCurrent);
}

QString NetworkInformationMonitor::backendName() const
{
    QNetworkInformation *info = QNetworkInformation::instance();
    return info ? info->backendName() : QString();
}

QCoro::Task<std::optional<QList<ConnectionKind>>> NetworkInformationMonitor::currentKinds()
{
    // Nothing is awaited, so the result is ready at once and the optional is always filled.
    co_return readKinds();
}

QList<ConnectionKind> NetworkInformationMonitor::readKinds() const
{
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!m_hasBackend || !info)
        return kindsFor(false, 0, 0);
    return kindsFor(true, int(info->reachability()), int(info->transportMedium()));
}

void NetworkInformationMonitor::emitCurrent()
{
    emit kindsChanged(readKinds());
}

// Reachability outranks the medium: Disconnected with WiFi gives None, while any other known
// reachability with WiFi gives Wifi, even if it is less than Online.
QList<ConnectionKind> NetworkInformationMonitor::kindsFor(bool hasBackend, int reachability,
                                                          int medium)
{
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    if (!hasBackend || R(reachability) == R::Unknown)
        return {ConnectionKind::Ethernet};
    if (R(reachability) == R::Disconnected)
        return {ConnectionKind::None};
    switch (M(medium)) {
    case M::WiFi:
        return {ConnectionKind::Wifi};
    case M::Cellular:
        return {ConnectionKind::Mobile};
    case M::Bluetooth:
        return {ConnectionKind::Bluetooth};
    case M::Ethernet:
    case M::Unknown:
        break;
    }
    return {ConnectionKind::Ethernet};
}

} // namespace korvane
