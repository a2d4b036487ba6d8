// The self-test of the offline machinery: every group fills its keys or its error on its own,
// the configured accounts are tried by their digests alone, and the report in the log says
// what works without ever showing a password or a digest.
#include "../screens/screen_fixture.h"

#include "store/offline_first_sync_service.h"
#include "store/offline_online_diagnostic.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "support/fake_connectivity_monitor.h"

#include <QJsonArray>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A server that answers every read with an empty list.
ScriptedServer::Handler emptyLists()
{
    return [](const ScriptedRequest &) { return ScriptedResponse::json(200, QJsonArray{}); };
}

// The run's services with the background sync (optional), over a scripted server.
struct DiagnosticRun {
    // Declared before the sync, which refers to the fixture's services and so must be destroyed
    // first.
    ServiceFixture fx;
    std::unique_ptr<OfflineFirstSyncService> sync;

    // Leaving out the sync gives the diagnostic a null pointer, which is how a test makes the
    // groups that need it fail. A base address replaces the scripted server's, for instance with
    // one where nothing answers.
    DiagnosticRun(QList<SeedAccount> seeds, bool withSync, std::optional<QUrl> base = {})
        : fx(std::move(seeds), base)
    {
        fx.server.setHandler(emptyLists());
        if (withSync)
            sync = std::make_unique<OfflineFirstSyncService>(*fx.api, *fx.localStore,
                                                             *fx.connectivity);
    }
    QJsonObject run()
    {
        // The diagnostic is built anew for each run and sees the queue, if there is one, through
        // the sync alone.
        OfflineOnlineDiagnostic d(*fx.api, sync.get());
        // Lines from setting up the run are dropped, so the first line in the log is the
        // diagnostic's own.
        fx.log.clear();
        return QCoro::waitFor(d.runDiagnostics());
    }
};

// Result keys by group, in the same order as kGroupErrors: the keys at index 3 belong to
// "auth_error". A group added to one array needs its partner in the other and a higher bound in
// the loop that walks them.
const QStringList kGroupKeys[] = {
    {"store_initialized", "unsynced_items", "offline_data"},
    {"connectivity_online", "connectivity_recheck"},
    {"api_online", "api_force_offline", "api_base_url"},
    {"auth_test"},
    {"sync_active", "sync_timer_active"},
    {"offline_api_students", "offline_api_receipts", "offline_api_expenses",
     "offline_api_invoices"},
};
const char *const kGroupErrors[] = {"store_error", "connectivity_error", "api_error",
                                    "auth_error",  "sync_error",         "offline_api_error"};

} // namespace

class TestOfflineOnlineDiagnostic : public QObject {
    Q_OBJECT
private slots:
    void groupsFailOnTheirOwn_data();
    void groupsFailOnTheirOwn();
    void seedAccountsTestedByDigest();
    void forceSyncOffline();
    void waitingWorkCountedOnce();
};

void TestOfflineOnlineDiagnostic::groupsFailOnTheirOwn_data()
{
    // The second row expects two errors from one missing service, because the offline API group
    // depends on the sync as well. The order of the names matters, as the lists are compared
    // element by element.
    QTest::addColumn<bool>("withSync");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("all working") << true << QStringList{};
    QTest::newRow("no background sync") << false << QStringList{"sync_error", "offline_api_error"};
}

void TestOfflineOnlineDiagnostic::groupsFailOnTheirOwn()
{
    QFETCH(bool, withSync);
    QFETCH(QStringList, errors);
    DiagnosticRun run({seed("alice", "alice-pass", "clerk")}, withSync);
    QJsonObject student{{"id", 5}, {"name", "Tariro"}};
    // Gives the store one student, so the counts checked below are 1 and cannot be mistaken for a
    // default of 0.
    run.fx.localStore->saveStudent(student);
    const QJsonObject results = run.run();

    QCOMPARE(OfflineOnlineDiagnostic::errorKeys(results), errors);
    // Checks that a group fills either its keys or its error, never both and never neither. For
    // the row without a sync, index 4 must have "sync_error" and lack "sync_active", while index 0
    // must have its three keys and no "store_error".
    for (int g = 0; g < 6; ++g) {
        const bool failed = errors.contains(QLatin1String(kGroupErrors[g]));
        QCOMPARE(results.contains(QLatin1String(kGroupErrors[g])), failed);
        // Two booleans that must differ: a key is present exactly when its group did not fail.
        for (const QString &key : kGroupKeys[g])
            QVERIFY2(results.contains(key) != failed, qPrintable(key));
    }
    QCOMPARE(results.value("offline_data").toObject().value("students").toInt(), 1);
    QCOMPARE(results.value("api_base_url").toString(), run.fx.server.baseUrl().toString());

    const QStringList &log = run.fx.log;
    QCOMPARE(log.first(), QStringLiteral("🔍 Starting Offline/Online Diagnostics..."));
    QCOMPARE(log.last(), QString(60, '='));
    QVERIFY(log.contains(QStringLiteral("   - Students: 1")));
    if (errors.isEmpty()) {
        QVERIFY(
            log.contains(QStringLiteral("🎉 All offline/online services are FULLY OPERATIONAL!")));
        // The scripted server answers with empty lists, so this 1 is the student saved locally
        // above.
        QCOMPARE(results.value("offline_api_students").toInt(), 1);
    } else {
        QVERIFY(
            log.contains(QStringLiteral("⚠️ Some services have errors. See details above.")));
        // The text in the log must be the same as the one in the results, so the two reports
        // cannot drift apart.
        for (const QString &key : errors)
            QVERIFY(log.contains(QStringLiteral("❌ ") + key + QStringLiteral(": ") +
                                 results.value(key).toString()));
    }
}

// A configured account whose record on this machine was changed to another password fails;
// the others work. No password and no digest reach the log.
void TestOfflineOnlineDiagnostic::seedAccountsTestedByDigest()
{
    const SeedAccount alice = seed("alice", "alice-pass", "clerk");
    const SeedAccount bob = seed("bob", "bob-pass", "bursar");
    // The base address is a closed port, so the account test has to work from what is stored on
    // this machine.
    DiagnosticRun run({alice, bob}, true, closedPortUrl());
    // The seed accounts must already be in the store once the run is built, since the record is
    // read straight away.
    QJsonObject bobRecord = *run.fx.localStore->getUser("bob").value;
    // The record holds a digest, not the password, so the new value is hashed too. It now differs
    // from bob's configured digest, which turns his result false; alice's record is untouched.
    bobRecord.insert("password", LocalStoreService::hashPassword("changed-elsewhere"));
    run.fx.localStore->saveUser(bobRecord);

    const QJsonObject results = run.run();
    // Comparing whole objects also proves that no account besides these two was tried.
    QCOMPARE(results.value("auth_test").toObject(), (QJsonObject{{"alice", true}, {"bob", false}}));
    QVERIFY(run.fx.log.contains(QStringLiteral("   - alice: ✓")));
    QVERIFY(run.fx.log.contains(QStringLiteral("   - bob: ✗")));
    // Offline, every group still reports; that the server does not answer is a finding.
    QCOMPARE(OfflineOnlineDiagnostic::errorKeys(results), QStringList{"server_error"});
    QCOMPARE(results.value("server_error").toString(), QStringLiteral("The server at ") +
                                                           run.fx.api->baseUrl().toString() +
                                                           QStringLiteral(" cannot be reached"));
    QCOMPARE(results.value("api_server_reachable").toBool(), false);
    QVERIFY(!run.fx.log.contains(
        QStringLiteral("🎉 All offline/online services are FULLY OPERATIONAL!")));
    // Joined into one text so a single search per secret covers the whole report.
    const QString all = run.fx.log.join('\n');
    // Covers the configured digests, the digest put in bob's record and the two configured
    // passwords.
    for (const QString &secret : {alice.passwordDigest, bob.passwordDigest,
                                  LocalStoreService::hashPassword("changed-elsewhere"),
                                  QStringLiteral("alice-pass"), QStringLiteral("bob-pass")})
        QVERIFY(!all.contains(secret));

    // With no accounts configured the map is empty.
    DiagnosticRun none({}, true, closedPortUrl());
    QCOMPARE(none.run().value("auth_test").toObject(), QJsonObject{});
}

// A forced sync while offline must stop at the online check: it logs the reason and sends nothing.
void TestOfflineOnlineDiagnostic::forceSyncOffline()
{
    DiagnosticRun run({}, true);
    run.fx.connectivity->setOnline(false);
    // Cleared after going offline, so lines from that change do not upset the exact comparison
    // below.
    run.fx.log.clear();
    OfflineOnlineDiagnostic d(*run.fx.api, run.sync.get());
    QCoro::waitFor(d.forceSync());
    QCOMPARE(run.fx.log,
             (QStringList{"🔄 Forcing manual sync...", "", "❌ Cannot sync - device is offline"}));
    // Counts requests since the server was created, so setting up the run must not have sent any
    // either.
    QCOMPARE(run.fx.server.requests().size(), 0);
}

// The unsynced count is what waits in the box and the queue, a refusal included and a finding;
// students and invoices marked unsynced are not work that waits to be sent.
void TestOfflineOnlineDiagnostic::waitingWorkCountedOnce()
{
    DiagnosticRun run({}, true);
    ReceiptClient receipts(*run.fx.api);
    // The cashbook client may be null here because the test queues receipts and no cashbook
    // entries.
    SyncManager queue(&receipts, nullptr);
    QVERIFY(queue.init());
    // The diagnostic is given the API service and the sync but not the queue, so without this call
    // the two queued payments would be missing from the count.
    run.sync->setPendingQueue(&queue);
    for (const char *temp : {"t1", "t2"})
        queue.queuePending(QJsonObject{{"temp_id", temp}, {"data", QJsonObject{{"amount", 10}}}});
    // The sync_error text marks this receipt as refused by the server. The snapshot, amount and
    // date are what the report later uses to describe the payment to a reader.
    QJsonObject refused{
        {"localId", "receipt_1"},
        {"offline_created", true},
        {"amount", 300},
        {"date_paid", "2026-03-02"},
        {"student_snapshot", QJsonObject{{"surname", "Moyo"}, {"first_name", "Tendai"}}},
        {"sync_error", "Amount too large"}};
    QVERIFY(run.fx.localStore->saveReceipt(refused).ok());
    QJsonObject student{{"id", 5}, {"name", "Tariro"}}; // a local copy, unsynced, never sent
    QVERIFY(run.fx.localStore->saveStudent(student).ok());

    const QJsonObject results = run.run();
    // Two queued payments and one refused receipt make 3; counting the unsynced student as well
    // would give 4.
    QCOMPARE(results.value("unsynced_items").toInt(), 3);
    // The refused receipt is part of the 3 above and is also reported separately here.
    QCOMPARE(results.value("set_aside_items").toInt(), 1);
    QCOMPARE(OfflineOnlineDiagnostic::errorKeys(results), QStringList{"set_aside_error"});
    // One refusal gives the singular wording.
    QCOMPARE(results.value("set_aside_error").toString(),
             QStringLiteral("1 payment was refused by the server and set aside."));
    // The line is put together from the saved receipt: surname, first name, the amount 300 with
    // two decimals, the date, then the server's reason.
    QCOMPARE(results.value("set_aside").toArray(),
             QJsonArray{"Payment Moyo Tendai $300.00 2026-03-02: Amount too large"});
    QVERIFY(run.fx.log.contains(
        QStringLiteral("⚠️ Some services have errors. See details above.")));
    QVERIFY(run.fx.log.contains(
        QStringLiteral("   - Payment Moyo Tendai $300.00 2026-03-02: Amount too large")));
}

QTEST_MAIN(TestOfflineOnlineDiagnostic)
#include "tst_offline_online_diagnostic.moc"
