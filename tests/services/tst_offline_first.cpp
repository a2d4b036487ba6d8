/*
 * Drives the offline-first sync from end to end: a scripted server and a fake network monitor
 * stand in for the outside, while the store, API, connectivity and sync services run together in
 * OfflineFixture. Tests put records in the store or create them through the API, change the
 * connection state, run syncs, and then compare the requests sent, the log lines and what the
 * boxes hold. Several of them check that a payment or expense is neither lost nor sent as two
 * different ones when answers go missing. QCoro::waitFor() runs the event loop until a task ends;
 * a task that is not awaited goes on beside the test.
 */
#include "tst_offline_fixture.h"

#include <QTest>
#include <QUuid>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

class TestOfflineFirst : public QObject {
    Q_OBJECT
private slots:
    void startWithoutNetworkPostponesSync();
    void allSyncedLogsEveryBox();
    void studentsAndInvoicesAreOnlyMarkedSynced();
    void connectivityEventsStartSyncs();
    void secondFullSyncSkips();
    void offlineReceiptIsCreatedOnServerAndReplaced();
    void createdExpenseAnswerLostIsNotDoubled();
    void refusedOfflineRecordStaysWithReason();
    void journalChangesAreSentUntilConfirmed();
    void boxSyncRunsOnceAtATime();
    void tickRechecksConnectivity();
    void localFirstReads();
    void recordIsKeptBeforeItsFirstSend_data();
    void recordIsKeptBeforeItsFirstSend();
    void serverFoundByAPageSendsWhatWaits();
};

void TestOfflineFirst::startWithoutNetworkPostponesSync()
{
    OfflineFixture f;
    // The network kinds are set before connectivity->init(), so the service starts out offline and
    // startAutoSync() takes the postponed path.
    f.monitor.setKinds({ConnectionKind::None});
    QCoro::waitFor(f.connectivity->init());
    QCoro::waitFor(f.sync->startAutoSync());
    QCOMPARE(f.log, (QStringList{"🔄 Starting offline-first sync service...",
                                 "📵 Offline mode - sync postponed"}));
    // The timer must run even though the first sync was postponed, since later ticks can pick up
    // the work once a network appears.
    QVERIFY(f.sync->isSyncTimerActive());
    QCOMPARE(f.server.requests().size(), 0);
}

void TestOfflineFirst::allSyncedLogsEveryBox()
{
    OfflineFixture f;
    QJsonObject student{{"id", 1}, {"synced", true}};
    f.store->saveStudent(student);
    QCoro::waitFor(f.sync->syncAll());
    // The whole log is compared, so the order of the boxes is part of the check: students,
    // receipts, expenses, then invoices.
    QCOMPARE(f.log, (QStringList{"🔄 Starting full sync...", "✅ Students: All synced",
                                 "✅ Receipts: All synced", "✅ Expenses: All synced",
                                 "✅ Invoices: All synced", "✅ All data synced successfully"}));
    QVERIFY(!f.sync->isBusy());
}

void TestOfflineFirst::studentsAndInvoicesAreOnlyMarkedSynced()
{
    OfflineFixture f;
    QJsonObject moyo{{"id", 1}, {"surname", "Moyo"}, {"synced", false}};
    QJsonObject ncube{{"id", 2}, {"surname", "Ncube"}, {"synced", false}};
    QJsonObject invoice{{"id", 7}, {"total_amount", "150.00"}, {"synced", false}};
    f.store->saveStudent(moyo);
    f.store->saveStudent(ncube);
    f.store->saveInvoice(invoice);
    QCOMPARE(f.store->getUnsyncedCount().value, 3);

    QCoro::waitFor(f.sync->syncAll());
    QCOMPARE(
        f.log,
        (QStringList{"🔄 Starting full sync...", "🔄 Syncing 2 students...",
                     "⚠️ Student sync not fully implemented - CSV upload recommended",
                     "✅ Receipts: All synced", "✅ Expenses: All synced", "🔄 Syncing 1 invoices...",
                     "⚠️ Invoice sync not fully implemented - use invoice generation UI",
                     "✅ All data synced successfully"}));
    // Neither box has an upload, so the two students and the invoice lose their pending state
    // without a single request. The stored fields must survive that, as the invoice total shows.
    QCOMPARE(f.server.requests().size(), 0);
    QCOMPARE(f.store->getStudents().value.size(), 2);
    QCOMPARE(f.store->getInvoices().value.size(), 1);
    QCOMPARE(f.store->getInvoices().value.first().value("total_amount"), QJsonValue("150.00"));
}

void TestOfflineFirst::connectivityEventsStartSyncs()
{
    OfflineFixture f;
    QCoro::waitFor(f.connectivity->init());
    QCoro::waitFor(f.sync->startAutoSync());
    f.log.clear();
    f.monitor.change({ConnectionKind::None});
    // The change is handled asynchronously, so QTRY_VERIFY keeps the event loop running until the
    // line appears.
    QTRY_VERIFY(f.log.contains("📵 Network disconnected, working offline"));
    QVERIFY(!f.log.contains("🔄 Starting full sync..."));
    f.log.clear();
    f.monitor.change({ConnectionKind::Wifi});
    QTRY_VERIFY(f.log.contains("✅ All data synced successfully"));
    // The connection line has to come first, which shows that the event started the sync and not a
    // timer tick.
    QCOMPARE(f.log.first(), QStringLiteral("🌐 Network connected, triggering sync..."));
    // The same event again is dropped.
    f.log.clear();
    f.monitor.repeat();
    // Waiting a little gives a wrongly forwarded event time to reach the log; checking at once
    // would pass too early.
    QTest::qWait(20);
    QCOMPARE(f.log, QStringList());
    // A VPN alone: an event with a first kind that is not none, but the check finds no network.
    f.monitor.change({ConnectionKind::Vpn});
    // The event itself starts a sync because its kind is not none, but the connectivity check does
    // not count a VPN alone as a network, so the sync is postponed.
    QTRY_VERIFY(f.log.contains("📵 Offline mode - sync postponed"));
    QVERIFY(!f.connectivity->isOnline());
}

void TestOfflineFirst::secondFullSyncSkips()
{
    OfflineFixture f;
    QJsonObject receipt{{"amount", 5},
                        {"id", "receipt_1"},
                        {"localId", "receipt_1"},
                        {"offline_created", true},
                        {"synced", false}};
    f.store->saveReceipt(receipt);
    f.server.setHandler([](const ScriptedRequest &) {
        // The delayed answer keeps the first sync running long enough for the second call to meet
        // it.
        return ScriptedResponse::json(201, QJsonObject{{"id", 44}, {"amount", 5}}).after(100);
    });
    auto first = f.sync->syncAll();
    // The task runs as soon as it is created, up to its first wait, so the service is already busy
    // here without being awaited.
    QVERIFY(f.sync->isBusy());
    // The second call returns without waiting for the first. The single request counted below
    // shows that it sent nothing.
    QCoro::waitFor(f.sync->syncAll());
    QVERIFY(f.log.contains("⏳ Sync already in progress, skipping..."));
    QCoro::waitFor(first);
    QCOMPARE(f.requestsTo("/api/receipts/").size(), 1);
    QVERIFY(!f.sync->isBusy());
}

void TestOfflineFirst::offlineReceiptIsCreatedOnServerAndReplaced()
{
    OfflineFixture f;
    f.goOffline();
    const auto kept =
        QCoro::waitFor(f.api->createReceipt(QJsonObject{{"amount", "25.50"}, {"student", 3}}));
    // Creating a receipt offline counts as success: the record is kept locally and returned with a
    // made id.
    QVERIFY(kept.ok());
    const QString localId = kept->value("id").toString();
    QVERIFY(localId.startsWith("receipt_"));
    // The reference the server sees is random, not the clock-made local key.
    const QString ref = kept->value("client_ref").toString();
    // QUuid::fromString() gives a null id for text that is not a UUID, so this rejects a reference
    // that merely repeats the local key.
    QVERIFY(!QUuid::fromString(ref).isNull());

    f.connectivity->setOnline(true);
    // The server echoes the body and adds its own id, as a real create would, so the answer
    // carries the same client_ref as the local copy.
    f.server.setHandler([](const ScriptedRequest &r) {
        QJsonObject created = r.json().toObject();
        created.insert("id", 501);
        created.insert("receipt_number", "R-501");
        return ScriptedResponse::json(201, created);
    });
    QCoro::waitFor(f.sync->syncAll());
    const auto posts = f.requestsTo("/api/receipts/", "POST");
    QCOMPARE(posts.size(), 1);
    const QJsonObject body = posts.first().json().toObject();
    QCOMPARE(body.value("client_ref").toString(), ref);
    // Local bookkeeping must not reach the server. In particular the local id is not one the
    // server gave out.
    QVERIFY(!body.contains("id"));
    QVERIFY(!body.contains("offline_created"));
    QVERIFY(!body.contains("synced"));

    const QList<QJsonObject> box = f.store->getReceipts().value;
    QCOMPARE(box.size(), 1); // the local copy is gone: one payment, one record
    QCOMPARE(box.first().value("id").toInt(), 501);
    QCOMPARE(box.first().value("synced").toBool(), true);
    QVERIFY(f.log.contains("🔄 Syncing 1 receipts..."));
    QCOMPARE(f.log.last(), QStringLiteral("✅ All data synced successfully"));
    // The create journal entry has served its purpose once the record reached the server.
    QCoro::waitFor(f.sync->syncAll());
    // A second sync drops the journal entry without another POST, because the record it refers to
    // has already been delivered.
    QCOMPARE(f.store->getSyncQueue().value.size(), 0);
    QCOMPARE(f.requestsTo("/api/receipts/", "POST").size(), 1);
}

void TestOfflineFirst::createdExpenseAnswerLostIsNotDoubled()
{
    OfflineFixture f;
    QJsonObject expense{{"amount", 12},
                        {"id", "expense_9"},
                        {"localId", "expense_9"},
                        {"client_ref", "expense_9"},
                        {"offline_created", true},
                        {"synced", false}};
    f.store->saveExpense(expense);
    // The connection breaks on the next request, so the client cannot tell whether the server
    // stored the expense.
    f.dropNextRequest();
    f.server.setHandler([](const ScriptedRequest &) {
        return ScriptedResponse::json(200, QJsonObject{{"id", 77}, {"amount", 12}});
    });
    QCoro::waitFor(f.sync->syncAll());
    // Without an answer the local copy must stay under its own key. Removing it would lose the
    // expense if the request never arrived.
    QCOMPARE(f.store->getExpenses().value.size(), 1);
    QCOMPARE(f.store->getExpenses().value.first().value("id").toString(),
             QStringLiteral("expense_9"));
    QVERIFY(f.log.last().startsWith("⚠️ Sync completed with 1 unsynced items"));
    QVERIFY(!f.connectivity->isOnline()); // the dropped connection marked the program offline
    // The failed request left the program offline, and a sync would be postponed in that state, so
    // the test goes back online by hand.
    f.connectivity->setOnline(true);
    QCoro::waitFor(f.sync->syncAll());
    const auto posts = f.requestsTo("/api/cashbook/transactions/", "POST");
    // Three attempts in total over the two syncs. They carry the same client_ref, which is what
    // lets a server recognise a repeat, and the box ends with one record under the server's id 77.
    QCOMPARE(posts.size(), 3);
    for (const auto &post : posts)
        QCOMPARE(post.json().toObject().value("client_ref").toString(),
                 QStringLiteral("expense_9"));
    QCOMPARE(f.store->getExpenses().value.size(), 1);
    QCOMPARE(f.store->getExpenses().value.first().value("id").toInt(), 77);
}

void TestOfflineFirst::refusedOfflineRecordStaysWithReason()
{
    OfflineFixture f;
    QJsonObject receipt{{"amount", 5},
                        {"id", "receipt_3"},
                        {"localId", "receipt_3"},
                        {"offline_created", true},
                        {"synced", false}};
    f.store->saveReceipt(receipt);
    f.server.setHandler([](const ScriptedRequest &) {
        return ScriptedResponse::json(400, QJsonObject{{"detail", "Unknown student"}});
    });
    // A 400 is a refusal, not a lost connection. The receipt must stay in the box, still unsynced,
    // with the server's detail text copied to sync_error so that the reason can be shown.
    QCoro::waitFor(f.sync->syncAll());
    const QList<QJsonObject> box = f.store->getReceipts().value;
    QCOMPARE(box.size(), 1);
    QCOMPARE(box.first().value("synced").toBool(), false);
    QCOMPARE(box.first().value("sync_error").toString(), QStringLiteral("Unknown student"));
    QCOMPARE(f.log.last(), QStringLiteral("⚠️ Sync completed with 1 unsynced items"));
}

void TestOfflineFirst::journalChangesAreSentUntilConfirmed()
{
    OfflineFixture f;
    QJsonObject a{{"id", 10}, {"amount", 1}, {"synced", true}};
    QJsonObject b{{"id", 11}, {"amount", 2}, {"synced", true}};
    f.store->saveExpense(a);
    f.store->saveExpense(b);
    f.goOffline();
    // Reported as not done, since the server has not confirmed it, yet the deletion is in the
    // journal: it is one of the two entries counted below.
    QCOMPARE(QCoro::waitFor(f.api->deleteExpense("10")).ok(), false);
    // The update, by contrast, returns the merged local record, so the caller can go on with the
    // new amount while the change waits.
    const auto merged = QCoro::waitFor(f.api->updateExpense("11", QJsonObject{{"amount", 3}}));
    QVERIFY(merged.ok() && merged->has_value());
    QCOMPARE(f.store->getSyncQueue().value.size(), 2);

    // Back online; the server is down for the first attempt, then confirms.
    f.connectivity->setOnline(true);
    // The queued 503 answers one request; the handler serves those that follow.
    f.server.enqueue(ScriptedResponse::json(503, QJsonObject{{"detail", "busy"}}));
    f.server.setHandler([](const ScriptedRequest &r) {
        if (r.method == "DELETE")
            return ScriptedResponse::text(204, {});
        QJsonObject o = r.json().toObject();
        o.insert("id", 11);
        return ScriptedResponse::json(200, o);
    });
    QCoro::waitFor(f.sync->syncAll());
    // Both entries remain after the failed attempt. An entry may leave the journal only after the
    // server has confirmed its change.
    QCOMPARE(f.store->getSyncQueue().value.size(), 2);
    QCoro::waitFor(f.sync->syncAll());
    QCOMPARE(f.store->getSyncQueue().value.size(), 0);
    // The deletion went out twice, first answered with 503 and then with 204. The PATCH went out
    // once, so the later entry was not sent past the failed one and the order of changes was kept.
    QCOMPARE(f.requestsTo("/api/cashbook/transactions/10/", "DELETE").size(), 2);
    const auto patches = f.requestsTo("/api/expenses/11/", "PATCH");
    QCOMPARE(patches.size(), 1);
    QCOMPARE(patches.first().json().toObject().value("amount").toInt(), 3);
    const auto stored = f.store->getExpense("11").value;
    QVERIFY(stored);
    // The server's answer to the PATCH is stored as synced, which ends the pending state that the
    // offline edit caused.
    QCOMPARE(stored->value("synced").toBool(), true);
    QCOMPARE(f.log.last(), QStringLiteral("✅ All data synced successfully"));
}

void TestOfflineFirst::boxSyncRunsOnceAtATime()
{
    OfflineFixture f;
    QJsonObject receipt{{"amount", 5},
                        {"id", "receipt_1"},
                        {"localId", "receipt_1"},
                        {"offline_created", true},
                        {"synced", false}};
    f.store->saveReceipt(receipt);
    f.server.setHandler([](const ScriptedRequest &) {
        return ScriptedResponse::json(201, QJsonObject{{"id", 1}}).after(100);
    });
    auto first = f.sync->syncReceipts();
    // Started while the first call still waits for its delayed answer. Both see the same unsent
    // receipt, so without a guard it would be posted twice.
    auto second = f.sync->syncReceipts();
    QCoro::waitFor(second);
    QCoro::waitFor(first);
    QCOMPARE(f.requestsTo("/api/receipts/", "POST").size(), 1);
}

void TestOfflineFirst::tickRechecksConnectivity()
{
    OfflineFixture f(50ms);
    QCoro::waitFor(f.connectivity->init());
    QCoro::waitFor(f.sync->startAutoSync());
    // A failed request put the program offline; the network itself is fine.
    f.connectivity->setOnline(false);
    f.log.clear();
    QTRY_VERIFY(f.connectivity->isOnline());
    QTRY_VERIFY(f.log.contains("🔄 Starting full sync..."));
}

void TestOfflineFirst::localFirstReads()
{
    OfflineFixture f;
    f.server.setHandler([](const ScriptedRequest &r) {
        if (r.path == "/api/invoices/")
            return ScriptedResponse::json(200,
                                          QJsonArray{QJsonObject{{"id", 1}, {"total", "10.00"}},
                                                     QJsonObject{{"id", 2}, {"total", "5.00"}}});
        return ScriptedResponse::json(200, QJsonArray{});
    });
    // Empty box, online: filled from the server and stored as synced.
    const QJsonArray invoices = QCoro::waitFor(f.offlineApi->fetchInvoices());
    // Two rows come back and are stored, already stamped: synced is true, so fetched invoices are
    // not later taken for local work to send.
    QCOMPARE(invoices.size(), 2);
    QCOMPARE(invoices.first().toObject().value("synced").toBool(), true);
    QVERIFY(invoices.first().toObject().contains("createdAt"));
    QCOMPARE(f.store->getInvoices().value.size(), 2);
    QCOMPARE(f.store->getUnsyncedCount().value, 0);

    // Box with data: answered locally without waiting for the server.
    QJsonObject receipt{{"id", 8}, {"amount", 3}, {"synced", true}};
    f.store->saveReceipt(receipt);
    f.server.clearRequests();
    const QJsonArray receipts = QCoro::waitFor(f.offlineApi->fetchReceipts());
    // The server would answer this path with an empty array, so one row can only have come from
    // the box.
    QCOMPARE(receipts.size(), 1);
    QCOMPARE(f.server.requests().size(), 0);

    // Offline with an empty box: nothing, and no request.
    f.goOffline();
    // The student box was never filled. An empty list is the answer, not an error, and a caller
    // cannot tell it from a school without students.
    QCOMPARE(QCoro::waitFor(f.offlineApi->fetchStudents()).size(), 0);
    QCOMPARE(f.server.requests().size(), 0);
}

void TestOfflineFirst::recordIsKeptBeforeItsFirstSend_data()
{
    QTest::addColumn<bool>("receipt");
    QTest::newRow("payment") << true;
    QTest::newRow("expense") << false;
}

void TestOfflineFirst::recordIsKeptBeforeItsFirstSend()
{
    // The test runs once for receipts and once for expenses, which use different paths and store
    // functions but must keep the same promise.
    QFETCH(bool, receipt);
    const QString path = receipt ? "/api/receipts/" : "/api/cashbook/transactions/";
    OfflineFixture f;
    // Takes the store as a parameter because it is used both for the fixture's store and for the
    // one opened later on the same file.
    auto unsynced = [receipt](LocalStoreService &store) {
        return receipt ? store.getUnsyncedReceipts().value : store.getUnsyncedExpenses().value;
    };
    // The first send meets a server that holds the answer, then drops the connection.
    f.server.setHandler([](const ScriptedRequest &) { return ScriptedResponse::close(1500); });
    const QJsonObject record{{"amount", "300.00"}, {"student", 3}, {"client_ref", "ref-300"}};
    // Not awaited on purpose: the checks below must run while this request is still open.
    auto sending = receipt ? f.api->createReceipt(record) : f.api->createExpense(record);
    QTRY_COMPARE(f.requestsTo(path, "POST").size(), 1);

    // While the send is held the record is already on disk, waiting once.
    QCOMPARE(unsynced(*f.store).size(), 1);
    QCOMPARE(unsynced(*f.store).first().value("client_ref").toString(), QStringLiteral("ref-300"));
    if (receipt)
        QCOMPARE(f.sync->waitingPayments(), 1);
    // The background sync leaves it to the send on its way.
    QCoro::waitFor(f.sync->syncAll());
    // The record is unsynced and looks like work for the sync, but a send for it is under way.
    // Still one POST means that the sync skipped it.
    QCOMPARE(f.requestsTo(path, "POST").size(), 1);

    // The program dies here; what its next start finds is the file.
    LocalStoreService store(f.env.documentsDir(), f.config.seedAccounts);
    // A new store on the same directory, with new services around it, knows nothing of the open
    // send. All it has is the record on disk.
    QVERIFY(store.init());
    ConnectivityService connectivity(&f.monitor);
    ApiService api(f.config, f.secureStore, store, connectivity);
    OfflineFirstSyncService sync(api, store, connectivity);
    f.server.setHandler([](const ScriptedRequest &r) {
        // The echoed body carries client_ref "ref-300", and the id 900 marks the record as the
        // server's.
        QJsonObject made = r.json().toObject();
        made.insert("id", 900);
        return ScriptedResponse::json(201, made);
    });
    // Requests from the first half are cleared, so the count below covers the restarted services
    // alone.
    f.server.clearRequests();
    QCoro::waitFor(sync.syncAll());
    const auto posts = f.requestsTo(path, "POST");
    QCOMPARE(posts.size(), 1);
    // The reference survived the restart. A new one would make the server see a second payment
    // instead of a repeat of the first.
    QCOMPARE(posts.first().json().toObject().value("client_ref").toString(),
             QStringLiteral("ref-300"));
    const QList<QJsonObject> box = receipt ? store.getReceipts().value : store.getExpenses().value;
    QCOMPARE(box.size(), 1); // the server's record only: the local copy left with the answer
    QCOMPARE(box.first().value("id").toInt(), 900);
    QVERIFY(unsynced(store).isEmpty());
    // The first send is awaited at the end so that it does not still use the fixture's services
    // when they are destroyed.
    QCoro::waitFor(sending);
}

void TestOfflineFirst::serverFoundByAPageSendsWhatWaits()
{
    OfflineFixture f;
    const auto probeInterval = 3s;
    // Three seconds is long enough for the page's read below to find the server before a probe
    // does.
    f.sync->setProbeInterval(probeInterval);
    QJsonObject expense{{"amount", 12},
                        {"id", "expense_5"},
                        {"localId", "expense_5"},
                        {"client_ref", "waiting-expense"},
                        {"offline_created", true},
                        {"synced", false}};
    f.store->saveExpense(expense);
    f.server.setHandler([](const ScriptedRequest &r) {
        if (r.method == "POST")
            return ScriptedResponse::json(201, QJsonObject{{"id", 41}, {"amount", 12}});
        return ScriptedResponse::json(200, QJsonArray{});
    });
    // A failed request put the program offline before the sync service started.
    f.connectivity->setOnline(false);
    // Starting while offline must send nothing; the expense stays in the box.
    QCoro::waitFor(f.sync->startAutoSync());
    QCOMPARE(f.requestsTo("/api/cashbook/transactions/", "POST").size(), 0);

    // The server is back, and a page's own read is the first to find it.
    HttpRequest read;
    read.path = "/api/fee-types/";
    QVERIFY(QCoro::waitFor(f.api->send(read)).ok());
    // The successful read alone has switched the program back online; nothing in the test sets the
    // flag.
    QVERIFY(f.connectivity->isOnline());
    // The wait is limited to one probe interval, 3000 ms, so the expense must go out promptly
    // after the read instead of at some later full sync.
    QTRY_COMPARE_WITH_TIMEOUT(f.requestsTo("/api/cashbook/transactions/", "POST").size(), 1,
                              std::chrono::milliseconds(probeInterval).count());
    QTRY_VERIFY(f.store->getUnsyncedExpenses().value.isEmpty());
    QVERIFY(!f.sync->isBusy());
    // Checked again after the box has emptied: the switch to online and any probe close to it must
    // not have sent the expense twice.
    QCOMPARE(f.requestsTo("/api/cashbook/transactions/", "POST").size(), 1);
}

QTEST_GUILESS_MAIN(TestOfflineFirst)
#include "tst_offline_first.moc"
