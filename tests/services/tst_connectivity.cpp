/*
 * Checks how ConnectivityService reduces a list of connection kinds to one online flag, and how
 * NetworkInformationMonitor derives such a list from Qt's reachability and transport medium. The
 * service tests mostly run on a fake monitor whose kinds are changed by hand and whose count of
 * readings shows when the service really asked. Asynchronous checks are driven to their end with
 * QCoro::waitFor. Each data-driven test takes its rows from the function of the same name ending
 * in _data, which Qt Test calls first.
 */
#include "net/connectivity_service.h"
#include "net/network_monitor.h"
#include "support/fake_connectivity_monitor.h"

#include <QNetworkInformation>
#include <QSignalSpy>
#include <QTest>

using namespace korvane;
using korvane::test::FakeConnectivityMonitor;
using Kinds = QList<ConnectionKind>;

class TestConnectivity : public QObject {
    Q_OBJECT
private slots:
    void checkFollowsKinds_data();
    void checkFollowsKinds();
    void failingMonitorMeansOffline();
    void initChecksOnceThenFollowsEvents();
    void repeatedEventsAreDropped();
    void realMonitorMapping_data();
    void realMonitorMapping();
    void realMonitorAnswers();
};

void TestConnectivity::checkFollowsKinds_data()
{
    QTest::addColumn<Kinds>("kinds");
    QTest::addColumn<bool>("online");
    QTest::newRow("wifi") << Kinds{ConnectionKind::Wifi} << true;
    QTest::newRow("ethernet") << Kinds{ConnectionKind::Ethernet} << true;
    QTest::newRow("mobile") << Kinds{ConnectionKind::Mobile} << true;
    // One usable kind is enough: the VPN beside Wi-Fi does not matter, while a VPN alone, further
    // down, counts as offline.
    QTest::newRow("vpn and wifi") << Kinds{ConnectionKind::Vpn, ConnectionKind::Wifi} << true;
    QTest::newRow("none") << Kinds{ConnectionKind::None} << false;
    QTest::newRow("vpn only") << Kinds{ConnectionKind::Vpn} << false;
    QTest::newRow("bluetooth only") << Kinds{ConnectionKind::Bluetooth} << false;
    QTest::newRow("other only") << Kinds{ConnectionKind::Other} << false;
    QTest::newRow("empty") << Kinds{} << false;
}

void TestConnectivity::checkFollowsKinds()
{
    QFETCH(Kinds, kinds);
    QFETCH(bool, online);
    FakeConnectivityMonitor monitor(kinds);
    ConnectivityService service(&monitor);
    // Starts from the opposite answer, so a check that left the flag untouched would fail. For the
    // wifi row the flag is false before the check and must be true after it.
    service.setOnline(!online);
    QCOMPARE(QCoro::waitFor(service.checkConnectivity()), online);
    QCOMPARE(service.isOnline(), online);
}

void TestConnectivity::failingMonitorMeansOffline()
{
    FakeConnectivityMonitor monitor({ConnectionKind::Wifi});
    // The kinds still list Wi-Fi, so an offline answer can only come from the failure.
    monitor.setFailing(true);
    ConnectivityService service(&monitor);
    QCOMPARE(QCoro::waitFor(service.checkConnectivity()), false);
    QCOMPARE(service.isOnline(), false);

    // With no monitor to ask, the check must return the flag as it stands: true at first, false
    // once it has been set so.
    ConnectivityService withoutMonitor(nullptr);
    QCOMPARE(QCoro::waitFor(withoutMonitor.checkConnectivity()), true);
    withoutMonitor.setOnline(false);
    QCOMPARE(QCoro::waitFor(withoutMonitor.checkConnectivity()), false);
}

void TestConnectivity::initChecksOnceThenFollowsEvents()
{
    // Begins with no connection, so the first check has to turn the initial true into false.
    FakeConnectivityMonitor monitor({ConnectionKind::None});
    ConnectivityService service(&monitor);
    QVERIFY(service.isOnline()); // true until the first check
    QSignalSpy changes(&service, &ConnectivityService::onlineChanged);

    QCoro::waitFor(service.init());
    QCOMPARE(monitor.readings(), 1);
    QCOMPARE(service.isOnline(), false);

    monitor.change({ConnectionKind::Ethernet});
    QTRY_COMPARE(service.isOnline(), true);
    // A request failure pulls the state down; only a check brings it back.
    service.setOnline(false);
    // A different kind from the Ethernet event before it, since an event repeating the last one is
    // dropped and would bring no check.
    monitor.change({ConnectionKind::Wifi});
    QTRY_COMPARE(service.isOnline(), true);
    // The four are init to false, Ethernet to true, setOnline to false and Wi-Fi to true.
    QCOMPARE(changes.count(), 4);

    // A second init checks again but does not subscribe twice.
    QCoro::waitFor(service.init());
    // Taken after the second init, so that its own check is not counted as the event's.
    const int before = monitor.readings();
    monitor.change({ConnectionKind::Mobile});
    QTRY_COMPARE(monitor.readings(), before + 1);
    // Gives a second subscription time to show itself; it would raise the count to before + 2.
    QTest::qWait(20);
    QCOMPARE(monitor.readings(), before + 1);
}

void TestConnectivity::repeatedEventsAreDropped()
{
    FakeConnectivityMonitor monitor({ConnectionKind::Wifi});
    ConnectivityService service(&monitor);
    QCoro::waitFor(service.init());
    monitor.change({ConnectionKind::Wifi});
    // Reading one is init's and reading two the event's: a first event is followed even when it
    // names the kind init already found.
    QCOMPARE(monitor.readings(), 2);
    monitor.repeat();
    monitor.repeat();
    QCOMPARE(monitor.readings(), 2);
    monitor.change({ConnectionKind::None});
    // Plain comparisons here, with no retry, so the reading must be finished by the time change()
    // returns.
    QCOMPARE(monitor.readings(), 3);
    QCOMPARE(service.isOnline(), false);
    monitor.change({ConnectionKind::Wifi});
    // Wi-Fi was reported earlier, but only the latest event counts as a repeat, and that was None.
    QCOMPARE(monitor.readings(), 4);
    QCOMPARE(service.isOnline(), true);
}

void TestConnectivity::realMonitorMapping_data()
{
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    QTest::addColumn<bool>("backend");
    QTest::addColumn<int>("reachability");
    QTest::addColumn<int>("medium");
    QTest::addColumn<Kinds>("kinds");
    // Without a backend nothing is known, and the answer is Ethernet, a kind that counts as
    // online, so requests are not held back for want of information.
    QTest::newRow("no backend") << false << 0 << 0 << Kinds{ConnectionKind::Ethernet};
    QTest::newRow("unknown reachability")
        << true << int(R::Unknown) << int(M::WiFi) << Kinds{ConnectionKind::Ethernet};
    // Reachability decides before the medium: Wi-Fi is named, yet the result is None.
    QTest::newRow("disconnected") << true << int(R::Disconnected) << int(M::WiFi)
                                  << Kinds{ConnectionKind::None};
    QTest::newRow("online wifi") << true << int(R::Online) << int(M::WiFi)
                                 << Kinds{ConnectionKind::Wifi};
    // Site and Local reachability count as connected, so the medium picks the kind.
    QTest::newRow("site cellular")
        << true << int(R::Site) << int(M::Cellular) << Kinds{ConnectionKind::Mobile};
    QTest::newRow("local ethernet")
        << true << int(R::Local) << int(M::Ethernet) << Kinds{ConnectionKind::Ethernet};
    QTest::newRow("bluetooth") << true << int(R::Online) << int(M::Bluetooth)
                               << Kinds{ConnectionKind::Bluetooth};
    QTest::newRow("online, medium not named")
        << true << int(R::Online) << int(M::Unknown) << Kinds{ConnectionKind::Ethernet};
}

void TestConnectivity::realMonitorMapping()
{
    QFETCH(bool, backend);
    QFETCH(int, reachability);
    QFETCH(int, medium);
    QFETCH(Kinds, kinds);
    QCOMPARE(NetworkInformationMonitor::kindsFor(backend, reachability, medium), kinds);
}

void TestConnectivity::realMonitorAnswers()
{
    // Whatever this machine offers, the real monitor loads or falls back and answers.
    NetworkInformationMonitor monitor;
    const auto kinds = QCoro::waitFor(monitor.currentKinds());
    // Only the shape of the answer is checked, one kind and no failure, because which kind it is
    // depends on the machine.
    QVERIFY(kinds.has_value());
    QCOMPARE(kinds->size(), 1);
    ConnectivityService service(&monitor);
    QCoro::waitFor(service.init());
}

QTEST_GUILESS_MAIN(TestConnectivity)
#include "tst_connectivity.moc"
