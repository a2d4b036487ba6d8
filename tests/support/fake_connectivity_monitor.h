#pragma once

#include "net/connectivity_service.h"

namespace korvane::test {

// A monitor the test drives: it answers with the kinds it was given, or fails.
class FakeConnectivityMonitor final : public ConnectivityMonitor {
    Q_OBJECT
public:
    explicit FakeConnectivityMonitor(QList<ConnectionKind> kinds = {ConnectionKind::Wifi},
                                     QObject *parent = nullptr);

    QCoro::Task<std::optional<QList<ConnectionKind>>> currentKinds() override;

    // Changes what the next reading answers, without an event.
    void setKinds(QList<ConnectionKind> kinds);
    // Changes the kinds and sends a change event carrying them.
    void change(QList<ConnectionKind> kinds);
    // Sends an event without changing the kinds (a repeated event, as desktops do).
    void repeat();
    void setFailing(bool failing) { m_failing = failing; }

    int readings() const { return m_readings; }

private:
    QList<ConnectionKind> m_kinds;
    bool m_failing = false;
    int m_readings = 0;
};

} // namespace korvane::test
