#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace korvane {

enum class ConnectionKind { Mobile, Wifi, Ethernet, Vpn, Bluetooth, Other, None };

// What the desktop tells about network links. The application uses Qt's network information;
// tests use a fake they can drive.
class ConnectivityMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Empty optional when the monitor fails.
    virtual QCoro::Task<std::optional<QList<ConnectionKind>>> currentKinds() = 0;
signals:
    void kindsChanged(QList<ConnectionKind> kinds);
};

// The program-wide online state. True at start; pulled to false by failed requests; set back to
// true only by a check that finds a network.
class ConnectivityService : public QObject {
    Q_OBJECT
public:
    explicit ConnectivityService(ConnectivityMonitor *monitor, QObject *parent = nullptr);

    bool isOnline() const { return m_online; }
    void setOnline(bool online);

    ConnectivityMonitor *monitor() const { return m_monitor; }

    // One check, then a check on every change event the monitor sends (repeats dropped).
    QCoro::Task<void> init();
    // Online when the current kinds include mobile, wifi or ethernet; offline otherwise and
    // when the monitor fails. Without a monitor the state is left as it is.
    QCoro::Task<bool> checkConnectivity();

    static bool countsAsOnline(const QList<ConnectionKind> &kinds);

signals:
    void onlineChanged(bool online);

private:
    void onKindsChanged(const QList<ConnectionKind> &kinds);

    ConnectivityMonitor *m_monitor;
    bool m_online = true;
    bool m_subscribed = false;
    std::optional<QList<ConnectionKind>> m_lastEvent;
};

} // namespace korvane
