#pragma once

#include "net/connectivity_service.h"

namespace korvane {

// The desktop's view of the network through Qt's network information.
//
// Which backend answers depends on the machine: with NetworkManager the default backend tells
// whether there is a link and its medium; without it the glib backend is tried, which only says
// "online" whenever a default route exists and never names the medium. When no backend loads at
// all the monitor cannot tell, and reports one wired link: the program then talks to the server,
// and the first request that cannot reach it marks the program offline anyway. Assuming the
// opposite would keep a machine without a network service offline for good.
//
// A link that is up but whose medium the backend does not name counts as wired for the same
// reason. Disconnected counts as none; an unknown reachability as the no-backend case.
class NetworkInformationMonitor final : public ConnectivityMonitor {
    Q_OBJECT
public:
    explicit NetworkInformationMonitor(QObject *parent = nullptr);

    QCoro::Task<std::optional<QList<ConnectionKind>>> currentKinds() override;

    bool hasBackend() const { return m_hasBackend; }
    QString backendName() const;

    // The kinds for one reading of the backend; public so the mapping can be tested.
    static QList<ConnectionKind> kindsFor(bool hasBackend, int reachability, int medium);

private:
    QList<ConnectionKind> readKinds() const;
    void emitCurrent();

    bool m_hasBackend = false;
};

} // namespace korvane
