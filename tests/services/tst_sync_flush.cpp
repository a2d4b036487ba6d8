/*
 * Checks how flushPending sends queued work to a scripted server and what stays in the queue
 * afterwards. Each test builds its own OfflineFixture, scripts the answers, queues entries and
 * waits for the coroutine, then compares the recorded requests with getAllItems(). A confirmed
 * entry leaves, a refused one stays with last_error, and one that got no verdict stays unmarked
 * for a later flush. Receipts travel together in batches, while cashbook entries and slips take
 * one request each. Where the order of entries matters, the fixture's clock is moved on between
 * them.
 */
#include "tst_offline_fixture.h"

#include "core/json_util.h"
#include "core/waiting_work.h"

#include <QFile>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A batch endpoint that confirms every entry, except those whose temp id is listed as refused.
ScriptedServer::Handler batchServer(QStringList refused = {}, QStringList unanswered = {})
{
    // The lists are captured by value because the handler runs long after batchServer has
    // returned.
    return [refused, unanswered](const ScriptedRequest &r) {
        if (r.path == QLatin1String("/api/receipts/batch/")) {
            QJsonArray results;
            // The counter starts again with each request, so the first created id is 101 in every
            // batch. With r2 refused and r3 unanswered, r1 gets 101 and r4 gets 102.
            int n = 100;
            for (const QJsonValue &v : r.json().toArray()) {
                const QString temp = v.toObject().value("temp_id").toString();
                // The entry is left out of the results altogether, which is neither a confirmation
                // nor a refusal.
                if (unanswered.contains(temp))
                    continue;
                if (refused.contains(temp))
                    results.append(QJsonObject{{"temp_id", temp},
                                               {"status", "error"},
                                               {"error", "Student does not exist"}});
                else
                    results.append(
                        QJsonObject{{"temp_id", temp}, {"status", "created"}, {"id", ++n}});
            }
            // The status is 201 even when entries were refused; the verdict on each one stands
            // only in its own result.
            return ScriptedResponse::json(201, QJsonObject{{"results", results}});
        }
        if (r.path == QLatin1String("/api/uploads/"))
            return ScriptedResponse::json(201, QJsonObject{{"id", 7}, {"file", "slip.png"}});
        if (r.path == QLatin1String("/api/cashbook/"))
            return ScriptedResponse::json(201, QJsonObject{{"id", 9}});
        return ScriptedResponse::json(404, QJsonObject{{"detail", "Not found"}});
    };
}

// Keeps the order of the array, so comparing with a list checks order as well as content. An entry
// without a temp_id gives an empty string and is not skipped.
QStringList tempIdsOf(const QJsonArray &items)
{
    QStringList out;
    for (const QJsonValue &v : items)
        out << v.toObject().value("temp_id").toString();
    return out;
}

QString writeSlip(const TestEnv &env, const QString &name)
{
    const QString path = env.path(name);
    // The file is closed when f goes out of scope, so its bytes are written out by the time the
    // caller has the path.
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("\x89PNG\r\n\x1A\n fake slip bytes");
    return path;
}

} // namespace

// The class has no members and no setup slots: whatever a test needs lives in its local fixture,
// so the tests can run in any order.
class TestSyncFlush : public QObject {
    Q_OBJECT
private slots:
    void receiptsGoInChunksOfFifty();
    void groupsKeepFirstSeenOrder();
    void onlyConfirmedEntriesLeave();
    void refusedBatchStaysMarkedAndFlushGoesOn();
    void unknownKindIsSetAsideNotSent();
    void unreachableServerEndsFlush();
    void lostAnswerIsRepeatedWithSameReferences();
    void eachSlipLeavesWhenUploaded();
    void slipsNeverHoldBackPayments();
    void cashbookEntriesAreSent();
    void oneFlushAtATime();
};

void TestSyncFlush::receiptsGoInChunksOfFifty()
{
    OfflineFixture f;
    f.server.setHandler(batchServer());
    // No entry names a type, so all of them fall to the default, receipt. 120 entries make batches
    // of 50, 50 and 20.
    for (int i = 0; i < 120; ++i)
        f.queue->queuePending(
            QJsonObject{{"temp_id", QString("t%1").arg(i)}, {"data", QJsonObject{{"amount", i}}}});
    const auto outcome = QCoro::waitFor(f.queue->flushPending());
    QVERIFY(outcome.ok);
    const auto batches = f.requestsTo("/api/receipts/batch/", "POST");
    QCOMPARE(batches.size(), 3);
    QCOMPARE(batches.at(0).json().toArray().size(), 50);
    QCOMPARE(batches.at(1).json().toArray().size(), 50);
    QCOMPARE(batches.at(2).json().toArray().size(), 20);
    // On the wire an entry is its temp_id with the payload under "data"; the oldest entry opens
    // the first batch.
    const QJsonObject first = batches.at(0).json().toArray().first().toObject();
    QCOMPARE(first.value("temp_id").toString(), QStringLiteral("t0"));
    QCOMPARE(first.value("data").toObject().value("amount").toInt(), 0);
    // There is one result for each batch, not for each entry.
    QCOMPARE(outcome.results.size(), 3);
    QCOMPARE(outcome.results.at(0).toObject().value("type").toString(), QStringLiteral("receipt"));
    QCOMPARE(f.queue->getAllItems().size(), 0);
}

void TestSyncFlush::groupsKeepFirstSeenOrder()
{
    OfflineFixture f;
    f.server.setHandler(batchServer());
    const QString slip = writeSlip(f.env, "slip.png");
    f.queue->addItem("receipt", QJsonObject{{"amount", 1}}, "r1");
    // One millisecond between entries gives them distinct times, which puts the slip between the
    // two receipts.
    f.now = f.now.addMSecs(1);
    f.queue->addItem("slip_upload", QJsonObject{{"file_path", slip}}, "s1");
    f.now = f.now.addMSecs(1);
    f.queue->addItem("receipt", QJsonObject{{"amount", 2}}, "r2");
    const auto outcome = QCoro::waitFor(f.queue->flushPending());
    QVERIFY(outcome.ok);
    // Grouping by kind makes two requests out of three entries: r2 joins r1 in the batch although
    // the slip was queued before it.
    QCOMPARE(f.server.requests().size(), 2);
    QCOMPARE(f.server.requests().at(0).path, QStringLiteral("/api/receipts/batch/"));
    QCOMPARE(tempIdsOf(f.server.requests().at(0).json().toArray()), (QStringList{"r1", "r2"}));
    QCOMPARE(f.server.requests().at(1).path, QStringLiteral("/api/uploads/"));
    // The slip carries its client reference.
    QVERIFY(f.server.requests().at(1).body.contains("s1"));
    // The queue holds only the path; the bytes of the file have to be in the request itself.
    QVERIFY(f.server.requests().at(1).body.contains("fake slip bytes"));
    QCOMPARE(outcome.results.at(1).toObject().value("type").toString(),
             QStringLiteral("slip_upload"));
    // For slips "resp" is an array, here with the answer to the single upload.
    QCOMPARE(outcome.results.at(1).toObject().value("resp").toArray().size(), 1);
    QCOMPARE(f.queue->getAllItems().size(), 0);
}

void TestSyncFlush::onlyConfirmedEntriesLeave()
{
    OfflineFixture f;
    // One batch gets all three outcomes: r1 and r4 are confirmed, r2 is refused and r3 is not
    // mentioned.
    f.server.setHandler(batchServer({"r2"}, {"r3"}));
    for (const char *t : {"r1", "r2", "r3", "r4"})
        f.queue->addItem("receipt", QJsonObject{{"amount", 5}}, t);
    const auto outcome = QCoro::waitFor(f.queue->flushPending());
    QVERIFY(outcome.ok);
    const QJsonArray left = f.queue->getAllItems();
    QCOMPARE(tempIdsOf(left), (QStringList{"r2", "r3"}));
    QCOMPARE(left.at(0).toObject().value("last_error").toString(),
             QStringLiteral("Student does not exist"));
    // Not mentioned in the answer is not refused: it still waits, and cannot be cleared away.
    QVERIFY(!left.at(1).toObject().contains("last_error"));
    // Only r2 carries an error, so it alone counts as refused, though two entries are left.
    QCOMPARE(f.queue->refusedCount(), 1);
    // The two remaining entries are split between the counts: r3 is the waiting payment and r2 the
    // one set aside.
    const WaitingWork work = readWaitingWork(*f.store, f.queue.get());
    QCOMPARE(work.payments, 1);
    QCOMPARE(work.setAside.size(), 1);
    // The id given is that of r3, which has no last_error. Clearing must return false and leave
    // it, or a payment not yet confirmed would be lost.
    QVERIFY(!clearSetAside(SetAsideItem{SetAsideItem::Source::Queue,
                                        jsonText(left.at(1).toObject().value("id")),
                                        QStringLiteral("payment"),
                                        {},
                                        {}},
                           *f.store, f.queue.get()));

    // The next flush sends only what is still waiting; a confirmation then clears it.
    f.server.clearRequests();
    f.server.setHandler(batchServer());
    QVERIFY(QCoro::waitFor(f.queue->flushPending()).ok);
    // The marked r2 is sent again together with r3. A receipt refused inside a batch answer gets
    // another try, and its confirmation removes the mark along with the entry.
    QCOMPARE(tempIdsOf(f.requestsTo("/api/receipts/batch/").at(0).json().toArray()),
             (QStringList{"r2", "r3"}));
    QCOMPARE(f.queue->getAllItems().size(), 0);
    QCOMPARE(f.queue->refusedCount(), 0);
}

void TestSyncFlush::refusedBatchStaysMarkedAndFlushGoesOn()
{
    OfflineFixture f;
    // The queued answer is used for the first request; later ones fall through to the handler.
    f.server.enqueue(ScriptedResponse::json(400, QJsonObject{{"detail", "Malformed batch"}}));
    f.server.setHandler(batchServer());
    f.queue->addItem("receipt", QJsonObject{{"amount", 1}}, "r1");
    // The receipt is made the older entry so that its batch goes first and meets the 400, leaving
    // the expense to the normal handler.
    f.now = f.now.addMSecs(1);
    f.queue->addItem("expense", QJsonObject{{"amount", 3}}, "e1");
    const auto outcome = QCoro::waitFor(f.queue->flushPending());
    // A refusal is still an answer from the server, so the flush goes on to the next kind and ends
    // ok.
    QVERIFY(outcome.ok);
    const QJsonArray left = f.queue->getAllItems();
    QCOMPARE(tempIdsOf(left), (QStringList{"r1"}));
    // The 400 has no results for single entries, so the detail of the whole answer becomes the
    // error of the entry in the batch.
    QCOMPARE(left.first().toObject().value("last_error").toString(),
             QStringLiteral("Malformed batch"));
    QCOMPARE(f.requestsTo("/api/cashbook/").size(), 1);
}

void TestSyncFlush::unknownKindIsSetAsideNotSent()
{
    OfflineFixture f;
    f.server.setHandler(batchServer());
    // Adding takes any kind without complaint; the kind is judged only when the flush comes to it.
    f.queue->addItem("refund", QJsonObject{{"amount", 8}}, "x1");
    f.queue->addItem("expense", QJsonObject{{"amount", 3}}, "e1");
    const auto outcome = QCoro::waitFor(f.queue->flushPending());
    QVERIFY(outcome.ok);
    // The expense went as a cashbook entry; the kind nobody knows went nowhere and waits,
    // marked, for a person.
    QCOMPARE(f.requestsTo("/api/cashbook/").size(), 1);
    const QJsonArray left = f.queue->getAllItems();
    QCOMPARE(tempIdsOf(left), (QStringList{"x1"}));
    QCOMPARE(left.first().toObject().value("last_error").toString(),
             QStringLiteral("Unknown kind of work: refund"));
    QCOMPARE(f.queue->refusedCount(), 1);
}

void TestSyncFlush::unreachableServerEndsFlush()
{
    OfflineFixture f;
    // Counts the requests across calls. The handler holds it by reference, so it can be compared
    // after the flush.
    int batches = 0;
    f.server.setHandler([&](const ScriptedRequest &r) {
        // The first batch is confirmed and the second gets the 503.
        if (++batches == 2)
            return ScriptedResponse::json(503, QJsonObject{{"detail", "Down for maintenance"}});
        return batchServer()(r);
    });
    for (int i = 0; i < 120; ++i)
        f.queue->addItem("receipt", QJsonObject{{"amount", i}}, QString("t%1").arg(i));
    const auto outcome = QCoro::waitFor(f.queue->flushPending());
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, QStringLiteral("Down for maintenance"));
    // The work done before the failure is still reported: one result, for the first batch.
    QCOMPARE(outcome.results.size(), 1);
    // The third batch is never tried once the server has failed.
    QCOMPARE(batches, 2);
    // The fifty confirmed entries left before the failure, so 120 less 50 makes 70.
    QCOMPARE(f.queue->getAllItems().size(), 70);
    QCOMPARE(f.queue->refusedCount(), 0); // not the items' fault
}

void TestSyncFlush::lostAnswerIsRepeatedWithSameReferences()
{
    OfflineFixture f;
    // The server takes the batch, then the connection drops before the answer.
    f.dropNextRequest();
    f.server.setHandler(batchServer());
    f.queue->addItem("receipt", QJsonObject{{"amount", 1}}, "r1");
    f.queue->addItem("receipt", QJsonObject{{"amount", 2}}, "r2");
    // Without an answer the queue cannot know what the server took, so the failed flush has to
    // keep both entries.
    QVERIFY(!QCoro::waitFor(f.queue->flushPending()).ok);
    QCOMPARE(f.queue->getAllItems().size(), 2);
    QVERIFY(QCoro::waitFor(f.queue->flushPending()).ok);
    const auto batches = f.requestsTo("/api/receipts/batch/");
    QCOMPARE(batches.size(), 3); // two dropped attempts, then the one answered
    // The server may already have stored the payments. Each repeat must carry the same references,
    // since new ones would make it look like new payments.
    for (const auto &batch : batches)
        QCOMPARE(tempIdsOf(batch.json().toArray()), (QStringList{"r1", "r2"}));
    QCOMPARE(f.queue->getAllItems().size(), 0);
}

void TestSyncFlush::eachSlipLeavesWhenUploaded()
{
    OfflineFixture f;
    const QString a = writeSlip(f.env, "a.png");
    const QString b = writeSlip(f.env, "b.png");
    const QString c = writeSlip(f.env, "c.png");
    int uploads = 0;
    f.server.setHandler([&](const ScriptedRequest &) {
        ++uploads;
        // The second upload is refused for good with a 413, while the third fails on the server's
        // side with a 500. The first kind marks the slip and goes on, the second ends the flush
        // and leaves the slip unmarked.
        if (uploads == 2)
            return ScriptedResponse::json(413, QJsonObject{{"detail", "File too large"}});
        if (uploads == 3)
            return ScriptedResponse::json(500, QJsonObject{{"detail", "Storage failed"}});
        return ScriptedResponse::json(201, QJsonObject{{"id", uploads}});
    });
    qint64 t = 0;
    for (const QString &p : {a, b, c}) {
        f.now = f.now.addMSecs(1);
        // The references "1" to "3" match the number of the upload, so the list of what is left
        // shows which answer each slip got.
        f.queue->addItem("slip_upload", QJsonObject{{"file_path", p}}, QString::number(++t));
    }
    f.now = f.now.addMSecs(1);
    // The missing file is queued last, so the first flush ends at slip 3 before reaching it.
    f.queue->addItem("slip_upload", QJsonObject{{"file_path", f.env.path("gone.png")}}, "4");
    const auto outcome = QCoro::waitFor(f.queue->flushPending());
    QVERIFY(!outcome.ok);
    QCOMPARE(uploads, 3);
    // The first slip left at once; the refused one stays marked; the failed one stays as is.
    const QJsonArray left = f.queue->getAllItems();
    QCOMPARE(tempIdsOf(left), (QStringList{"2", "3", "4"}));
    QCOMPARE(left.at(0).toObject().value("last_error").toString(),
             QStringLiteral("File too large"));
    QVERIFY(!left.at(1).toObject().contains("last_error"));

    // Next flush: the missing file is marked without a request; the refused slip stays set
    // aside, unsent; nothing is uploaded twice.
    f.server.setHandler([&](const ScriptedRequest &) {
        ++uploads;
        return ScriptedResponse::json(201, QJsonObject{{"id", uploads}});
    });
    QVERIFY(QCoro::waitFor(f.queue->flushPending()).ok);
    // Only slip 3 is sent this time. A second try of the refused slip 2 would have made it five.
    QCOMPARE(uploads, 4);
    const QJsonArray still = f.queue->getAllItems();
    QCOMPARE(tempIdsOf(still), (QStringList{"2", "4"}));
    QCOMPARE(still.first().toObject().value("last_error").toString(),
             QStringLiteral("File too large"));
    QVERIFY(
        still.last().toObject().value("last_error").toString().startsWith("Slip file not found"));
    // Both remaining slips are marked, so a further flush sends nothing and is still ok.
    QVERIFY(QCoro::waitFor(f.queue->flushPending()).ok);
    QCOMPARE(uploads, 4);
}

// A slip queued before payments goes after them: one the server refuses is set aside, and one
// whose upload times out ends the flush only once the payments are in.
void TestSyncFlush::slipsNeverHoldBackPayments()
{
    OfflineFixture f;
    const QString refused = writeSlip(f.env, "refused.png");
    const QString slow = writeSlip(f.env, "slow.png");
    // Built once and captured by reference; it has to outlive the flush, which is waited for
    // within this function.
    auto base = batchServer();
    f.server.setHandler([&](const ScriptedRequest &r) {
        // The upload's body contains the file name, and that picks the answer: 415 for
        // refused.png, 504 for the other.
        if (r.path == QLatin1String("/api/uploads/"))
            return r.body.contains("refused.png")
                       ? ScriptedResponse::json(415, QJsonObject{{"detail", "Not a slip"}})
                       : ScriptedResponse::json(504, QJsonObject{{"detail", "Gateway time-out"}});
        return base(r);
    });
    // Both slips are older than the payments, so sending strictly by age would put them first.
    f.queue->addItem("slip_upload", QJsonObject{{"file_path", refused}}, "s1");
    f.now = f.now.addMSecs(1);
    f.queue->addItem("slip_upload", QJsonObject{{"file_path", slow}}, "s2");
    f.now = f.now.addMSecs(1);
    f.queue->addItem("receipt", QJsonObject{{"amount", 1}}, "r1");
    f.now = f.now.addMSecs(1);
    f.queue->addItem("expense", QJsonObject{{"amount", 2}}, "c1");

    const auto outcome = QCoro::waitFor(f.queue->flushPending());
    // The flush fails because of the 504 alone; the 415 before it only marks its slip.
    QVERIFY(!outcome.ok);
    QCOMPARE(f.server.requests().at(0).path, QStringLiteral("/api/receipts/batch/"));
    // The expense has gone out too, although the flush ended in failure.
    QCOMPARE(f.server.count("/api/cashbook/"), 1);
    const QJsonArray left = f.queue->getAllItems();
    QCOMPARE(tempIdsOf(left), (QStringList{"s1", "s2"}));
    QCOMPARE(left.at(0).toObject().value("last_error").toString(), QStringLiteral("Not a slip"));
    // A gateway time-out says nothing against the slip, so s2 stays unmarked and can be tried
    // again.
    QVERIFY(!left.at(1).toObject().contains("last_error"));
}

void TestSyncFlush::cashbookEntriesAreSent()
{
    OfflineFixture f;
    f.server.setHandler([](const ScriptedRequest &r) {
        // The amount 13 draws a refusal in the form of field errors, a list of messages under the
        // field's name and no "detail".
        if (r.json().toObject().value("amount").toInt() == 13)
            return ScriptedResponse::json(400, QJsonObject{{"amount", QJsonArray{"Too unlucky"}}});
        return ScriptedResponse::json(201, QJsonObject{{"id", 5}});
    });
    // The kind is taken from the type inside "data": two expenses and one income, all sent to the
    // cashbook address.
    f.queue->queuePending(QJsonObject{{"temp_id", "100"},
                                      {"data", QJsonObject{{"type", "expense"}, {"amount", 10}}}});
    f.queue->queuePending(QJsonObject{{"temp_id", "101"},
                                      {"data", QJsonObject{{"type", "expense"}, {"amount", 13}}}});
    f.queue->queuePending(
        QJsonObject{{"temp_id", "102"}, {"data", QJsonObject{{"type", "income"}, {"amount", 20}}}});
    const auto outcome = QCoro::waitFor(f.queue->flushPending());
    QVERIFY(outcome.ok);
    const auto sent = f.requestsTo("/api/cashbook/", "POST");
    QCOMPARE(sent.size(), 3);
    // A cashbook entry carries its temp_id as client_ref, as there is no batch wrapper around it
    // to hold the reference.
    QCOMPARE(sent.at(0).json().toObject().value("client_ref").toString(), QStringLiteral("100"));
    QCOMPARE(sent.at(2).json().toObject().value("client_ref").toString(), QStringLiteral("102"));
    // The refusal of 101 does not stop 102, which is sent after it and leaves.
    const QJsonArray left = f.queue->getAllItems();
    QCOMPARE(tempIdsOf(left), (QStringList{"101"}));
    QVERIFY(left.first().toObject().value("last_error").toString().contains("Too unlucky"));
    QCOMPARE(outcome.results.size(), 2);
    QCOMPARE(outcome.results.at(0).toObject().value("type").toString(), QStringLiteral("expense"));
    // Only 100 counts as removed; 101 was refused and is still in the queue.
    QCOMPARE(outcome.results.at(0)
                 .toObject()
                 .value("resp")
                 .toObject()
                 .value("removed_ids")
                 .toArray()
                 .size(),
             1);
}

void TestSyncFlush::oneFlushAtATime()
{
    OfflineFixture f;
    f.server.setHandler([](const ScriptedRequest &r) {
        ScriptedResponse resp = batchServer()(r);
        // The delay keeps the first flush waiting for its answer while the second call is made.
        return resp.after(100);
    });
    f.queue->addItem("receipt", QJsonObject{{"amount", 1}}, "r1");
    auto first = f.queue->flushPending();
    // The flag is set as soon as flushPending is called, before anything waits on it.
    QVERIFY(f.queue->isFlushing());
    auto second = f.queue->flushPending();
    const auto a = QCoro::waitFor(first);
    const auto b = QCoro::waitFor(second);
    QVERIFY(a.ok && b.ok);
    // The second call shares the outcome of the running flush. A flush of its own afterwards would
    // have found the queue empty and had no results to match.
    QCOMPARE(b.results, a.results);
    QCOMPARE(f.requestsTo("/api/receipts/batch/").size(), 1);
    QVERIFY(!f.queue->isFlushing());
}

QTEST_GUILESS_MAIN(TestSyncFlush)
#include "tst_sync_flush.moc"
