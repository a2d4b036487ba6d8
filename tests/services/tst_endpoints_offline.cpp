/*
 * Checks what ApiService does with this machine's own data when the server answers, refuses or
 * can't be reached. Each test builds a fixture, scripts the server or goes offline, runs a call to
 * its end, and then looks at the result, the local store, the sync journal and the recorded
 * requests. One rule runs through most of it: a dropped connection, a 5xx or being offline lets
 * local data stand in, while a refusal is passed on and leaves nothing behind. Several tests are
 * sequences in which later steps rely on the records, cache and connectivity left by earlier ones.
 * The upload tests at the end check the multipart body itself.
 */
#include "tst_offline_fixture.h"

#include <QFile>
#include <QTest>
#include <QUuid>

#include <functional>

using namespace korvane;
using namespace korvane::test;

namespace {

// A two-line class list at `name` in the test's folder; its path, or empty when not written.
QString writeClassList(const OfflineFixture &f, const QString &name)
{
    const QString path = f.env.path(name);
    QFile file(path);
    // A failed open skips the write, and write gives -1 on error, so both end in the empty path
    // that callers check. The text is flushed when the QFile is destroyed on return, before the
    // caller uses the file.
    if (!file.open(QIODevice::WriteOnly) || file.write("surname,first_name\nMoyo,Tariro\n") < 0)
        return {};
    return path;
}

} // namespace

// The class has no data members. State lives in the fixture each slot builds, so slots and rows
// don't affect one another.
class TestEndpointsOffline : public QObject {
    Q_OBJECT
private slots:
    void getStudentsFromServerCacheOrBox();
    void getReceiptsStoresSyncedCopies();
    void mirroredListsFallBackToLocalCopy_data();
    void mirroredListsFallBackToLocalCopy();
    void createKeepsLocalCopyOnlyWhenUnreachable_data();
    void createKeepsLocalCopyOnlyWhenUnreachable();
    void createOnlineStoresServerRecord();
    void getExpensesReadsResults_data();
    void getExpensesReadsResults();
    void updateExpense();
    void deleteExpense();
    void dashboardsFallBackToLocalSummary();
    void uploadStudentsCsv_data();
    void uploadStudentsCsv();
    void uploadsNameTheFileWithoutQuotes_data();
    void uploadsNameTheFileWithoutQuotes();
};

// Follows one list through server, cache and local store. The request counts of 1, 2 and 3 show
// which steps really went out.
void TestEndpointsOffline::getStudentsFromServerCacheOrBox()
{
    OfflineFixture f;
    const QJsonArray list{QJsonObject{{"id", 1}, {"surname", "Moyo"}},
                          QJsonObject{{"id", 2}, {"surname", "Ncube"}}};
    f.server.enqueue(ScriptedResponse::json(200, list));
    QCOMPARE(orEmpty(QCoro::waitFor(f.api->getStudents())), list);
    QCOMPARE(f.store->getStudents().value.size(), 2);
    QCOMPARE(f.store->getUnsyncedCount().value, 0); // fetched records are in step with the server

    // Served from the cache; forceRefresh asks again and refreshes the entry.
    QCOMPARE(orEmpty(QCoro::waitFor(f.api->getStudents())), list);
    QCOMPARE(f.server.requests().size(), 1);
    const QJsonArray newer{QJsonObject{{"id", 3}}};
    f.server.enqueue(ScriptedResponse::json(200, newer));
    // The argument true skips the cache although the entry is still valid. The plain call after it
    // must return the newer list, so the refresh has replaced the entry.
    QCOMPARE(orEmpty(QCoro::waitFor(f.api->getStudents(true))), newer);
    QCOMPARE(orEmpty(QCoro::waitFor(f.api->getStudents())), newer);
    QCOMPARE(f.server.requests().size(), 2);

    // Failure and offline: the box, marked as this machine's copy.
    f.server.enqueue(ScriptedResponse::json(500, QJsonObject{}));
    MirroredListResult read = QCoro::waitFor(f.api->getStudents(true));
    QVERIFY(read.fromLocalCopy);
    // Three records, though the last answer held one: the store still has 1 and 2 from the first
    // fetch and gained 3 from the second. A newer list adds to the local copy and does not remove
    // what it lacks.
    QCOMPARE(read->size(), 3);
    f.goOffline();
    read = QCoro::waitFor(f.api->getStudents(true));
    QVERIFY(read.fromLocalCopy);
    QCOMPARE(read->size(), 3);
    // Two good answers and the 500 make three. The offline read sent nothing, even with a refresh
    // asked for.
    QCOMPARE(f.server.requests().size(), 3);
}

void TestEndpointsOffline::getReceiptsStoresSyncedCopies()
{
    OfflineFixture f;
    f.server.enqueue(
        ScriptedResponse::json(200, QJsonArray{QJsonObject{{"id", 5}, {"amount", "10.00"}}}));
    QCOMPARE(orEmpty(QCoro::waitFor(f.api->getReceipts())).size(), 1);
    // The server's record had no "synced" key, so the mark was added when the copy was stored.
    QCOMPARE(f.store->getReceipts().value.first().value("synced").toBool(), true);
    // A lost connection must not turn the list empty: the one record still comes back.
    f.dropNextRequest();
    QCOMPARE(orEmpty(QCoro::waitFor(f.api->getReceipts())).size(), 1);
}

namespace {

// Rows carry these as int and the test casts them back, which spares a metatype declaration for
// the enum.
enum class Server { Answers, Drops, Fails, Refuses, Offline };

// One of the lists this machine keeps a copy of: how to read it and how to keep a record of it.
struct Mirrored {
    const char *name;
    // Returns a finished result, because the entries wait for the coroutine inside the lambda. The
    // test can then treat the five lists alike.
    std::function<MirroredListResult(ApiService &)> read;
    std::function<void(LocalStoreService &, QJsonObject &)> keep;
};

// Built once, on first use. Rows refer to an entry by its index, so the data slot and the test
// must read the same list in the same order.
const QList<Mirrored> &mirroredLists()
{
    static const QList<Mirrored> lists{
        {"students", [](ApiService &a) { return QCoro::waitFor(a.getStudents(true)); },
         [](LocalStoreService &s, QJsonObject &r) { s.saveStudent(r); }},
        {"receipts", [](ApiService &a) { return QCoro::waitFor(a.getReceipts()); },
         [](LocalStoreService &s, QJsonObject &r) { s.saveReceipt(r); }},
        {"expenses",
         [](ApiService &a) {
             // The dates used in the test, 2024-05-02 to 2024-05-04, lie inside this range, so the
             // date filter is no reason for a record to be missing.
             return QCoro::waitFor(a.getExpenses(QDate(2024, 5, 1), QDate(2024, 5, 31)));
         },
         [](LocalStoreService &s, QJsonObject &r) { s.saveExpense(r); }},
        {"banks", [](ApiService &a) { return QCoro::waitFor(a.getBanks()); },
         [](LocalStoreService &s, QJsonObject &r) {
             // Banks are saved as a list, so the single record is wrapped in a list of one. Fee
             // types below need the same.
             QList<QJsonObject> list{r};
             s.saveBanks(list);
         }},
        {"fee types", [](ApiService &a) { return QCoro::waitFor(a.getFeeTypes(true)); },
         [](LocalStoreService &s, QJsonObject &r) {
             QList<QJsonObject> list{r};
             s.saveFeeTypes(list);
         }},
    };
    return lists;
}

} // namespace

// Adds seven cases for each of the five lists, 35 rows in all. A value and a failure are not
// exclusive here: a row may expect one record and also unreachable being true.
void TestEndpointsOffline::mirroredListsFallBackToLocalCopy_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("serverCase"); // a Server
    QTest::addColumn<bool>("localCopy");
    QTest::addColumn<int>("count");     // records in the value; -1: no value
    QTest::addColumn<bool>("fromCopy"); // the value is this machine's copy
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<int>("status");
    for (int i = 0; i < mirroredLists().size(); ++i) {
        // The list's name starts the row name, as in "banks offline, copy", so a failing row tells
        // both the list and the case.
        const QByteArray n = mirroredLists().at(i).name;
        auto row = [&](const char *what) -> QTestData & {
            return QTest::newRow((n + " " + what).constData());
        };
        // The server's answer wins over a copy, and is kept.
        row("answered") << i << int(Server::Answers) << true << 2 << false << false << 0;
        // Unreachable: the copy, marked; without one, the failure ("Could not load").
        row("dropped, copy") << i << int(Server::Drops) << true << 1 << true << true << 0;
        // The count is 1 and the status 503: the copy stands in for the answer, but the status
        // that caused it is kept.
        row("5xx, copy") << i << int(Server::Fails) << true << 1 << true << true << 503;
        row("dropped, no copy") << i << int(Server::Drops) << false << -1 << false << true << 0;
        // A status of 0 means that no HTTP answer came, as with the dropped connection.
        row("offline, copy") << i << int(Server::Offline) << true << 1 << true << true << 0;
        row("offline, no copy") << i << int(Server::Offline) << false << -1 << false << true << 0;
        // A refusal is the server's last word: never covered by the copy.
        row("refused, copy") << i << int(Server::Refuses) << true << -1 << false << false << 403;
    }
}

void TestEndpointsOffline::mirroredListsFallBackToLocalCopy()
{
    QFETCH(int, list);
    QFETCH(int, serverCase);
    const auto server = Server(serverCase);
    QFETCH(bool, localCopy);
    QFETCH(int, count);
    QFETCH(bool, fromCopy);
    QFETCH(bool, unreachable);
    QFETCH(int, status);
    const Mirrored &m = mirroredLists().at(list);
    OfflineFixture f;
    if (localCopy) {
        // Identifier 70 differs from the 1 and 2 in the server's answer, so the checks can tell
        // which source a record came from. It is marked synced, like a copy of a fetched record.
        QJsonObject kept{{"id", 70}, {"amount", 5}, {"date", "2024-05-02"}, {"synced", true}};
        m.keep(*f.store, kept);
    }
    const QJsonArray answer{QJsonObject{{"id", 1}, {"amount", 10}, {"date", "2024-05-03"}},
                            QJsonObject{{"id", 2}, {"amount", 20}, {"date", "2024-05-04"}}};
    // Prepares exactly one server behaviour, and does so before the read, since the read runs to
    // its end in one call.
    switch (server) {
    case Server::Answers:
        f.server.enqueue(ScriptedResponse::json(200, answer));
        break;
    case Server::Drops:
        f.dropNextRequest();
        break;
    case Server::Fails:
        f.server.enqueue(ScriptedResponse::json(503, QJsonObject{{"detail", "Down for upkeep"}}));
        break;
    case Server::Refuses:
        f.server.enqueue(ScriptedResponse::json(403, QJsonObject{{"detail", "Not for clerks"}}));
        break;
    case Server::Offline:
        f.goOffline();
        break;
    }

    const MirroredListResult read = m.read(*f.api);
    // Success means that there is a value, not that the server answered. Offline with a copy gives
    // ok() together with unreachable; a count of -1 stands for no value.
    QCOMPARE(read.ok(), count >= 0);
    if (count >= 0)
        QCOMPARE(read->size(), count);
    QCOMPARE(read.fromLocalCopy, fromCopy);
    QCOMPARE(read.unreachable, unreachable);
    QCOMPARE(read.status, status);
    // Whatever stands in for the server's answer, the failure's reason stays readable.
    QCOMPARE(read.error.isEmpty(), server == Server::Answers);
    if (server == Server::Refuses)
        QCOMPARE(read.error, QStringLiteral("Not for clerks"));
    if (server == Server::Offline)
        QVERIFY(f.server.requests().isEmpty());
    if (fromCopy)
        QCOMPARE(read->first().toObject().value("id").toInt(), 70);
}

// Four scenarios for receipts and the same four for expenses make eight rows. Only the refusal
// expects nothing to be kept.
void TestEndpointsOffline::createKeepsLocalCopyOnlyWhenUnreachable_data()
{
    QTest::addColumn<bool>("receipt");
    QTest::addColumn<int>("scenario"); // 0 offline, 1 connection dropped, 2 server error, 3 refusal
    QTest::addColumn<bool>("keptLocally");
    for (bool receipt : {true, false}) {
        const char *kind = receipt ? "receipt" : "expense";
        QTest::addRow("%s offline", kind) << receipt << 0 << true;
        QTest::addRow("%s connection dropped", kind) << receipt << 1 << true;
        QTest::addRow("%s 503", kind) << receipt << 2 << true;
        QTest::addRow("%s refused", kind) << receipt << 3 << false;
    }
}

void TestEndpointsOffline::createKeepsLocalCopyOnlyWhenUnreachable()
{
    QFETCH(bool, receipt);
    QFETCH(int, scenario);
    QFETCH(bool, keptLocally);
    OfflineFixture f;
    if (scenario == 0)
        f.goOffline();
    else if (scenario == 1)
        f.dropNextRequest();
    else if (scenario == 2)
        f.server.enqueue(ScriptedResponse::json(503, QJsonObject{}));
    else
        f.server.enqueue(
            ScriptedResponse::json(400, QJsonObject{{"detail", "Amount must be positive"}}));
    // Only the scripted 400 objects to the negative amount. In the other three scenarios the same
    // record is kept as it is, for the server to judge later.
    const QJsonObject record{{"amount", "-5"}, {"student", 3}};
    // The conditional starts just one of the two creations. Receipts go through f.receipts and
    // expenses through f.api, but both must follow the same rule.
    const auto r =
        QCoro::waitFor(receipt ? f.receipts->createReceipt(record) : f.api->createExpense(record));
    const QList<QJsonObject> box =
        receipt ? f.store->getReceipts().value : f.store->getExpenses().value;
    // A refused record must leave no trace: a stored copy or a journal entry would have it sent
    // again although the server has already said no.
    if (!keptLocally) {
        QVERIFY(!r.ok());
        QCOMPARE(r.error, QStringLiteral("Amount must be positive"));
        QCOMPARE(r.status, 400);
        QCOMPARE(box.size(), 0);
        QCOMPARE(f.store->getSyncQueue().value.size(), 0);
        return;
    }
    QVERIFY(r.ok());
    const QString prefix = receipt ? "receipt_" : "expense_";
    // The server gave no identifier, so a local one is made, and its prefix tells receipts from
    // expenses. The checks below want it under both "id" and "localId", and as the key of the
    // stored record.
    const QString id = r->value("id").toString();
    QVERIFY(id.startsWith(prefix));
    QCOMPARE(r->value("localId").toString(), id);
    QCOMPARE(r->value("offline_created").toBool(), true);
    QCOMPARE(r->value("synced").toBool(), false);
    // fromString gives a null UUID for text it can't parse, so this rejects a missing reference as
    // well as a malformed one.
    QVERIFY(!QUuid::fromString(r->value("client_ref").toString()).isNull());
    QCOMPARE(box.size(), 1);
    QCOMPARE(box.first().value("id").toString(), id);
    const auto journal = f.store->getSyncQueue().value;
    // One entry for one record. A second would send the same creation twice.
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().entry.value("type").toString(),
             receipt ? QStringLiteral("create_receipt") : QStringLiteral("create_expense"));
    // An attempt that reached the wire carried the same reference the local copy keeps.
    if (scenario != 0)
        QCOMPARE(f.server.requests().first().json().toObject().value("client_ref").toString(),
                 r->value("client_ref").toString());
}

void TestEndpointsOffline::createOnlineStoresServerRecord()
{
    OfflineFixture f;
    // Echoes the record sent and adds identifier 31, so the result shows both the caller's fields
    // and the server's.
    f.server.setHandler([](const ScriptedRequest &r) {
        QJsonObject o = r.json().toObject();
        o.insert("id", 31);
        return ScriptedResponse::json(201, o);
    });
    // The entry is put there just so that its removal can be seen. A cached list from before the
    // creation would lack the new receipt.
    f.api->setCache("receipts", QJsonArray{}, 30);
    const auto r = QCoro::waitFor(
        f.api->createReceipt(QJsonObject{{"amount", "20.00"}, {"client_ref", "page-ref-1"}}));
    QVERIFY(r.ok());
    QCOMPARE(r->value("id").toInt(), 31);
    QCOMPARE(f.server.requests().first().path, QStringLiteral("/api/receipts/"));
    // A reference supplied by the caller must be sent as it is and not be replaced by a generated
    // one.
    QCOMPARE(f.server.requests().first().json().toObject().value("client_ref").toString(),
             QStringLiteral("page-ref-1"));
    QVERIFY(!f.api->getCache("receipts"));
    const QList<QJsonObject> box = f.store->getReceipts().value;
    QCOMPARE(box.size(), 1);
    QCOMPARE(box.first().value("synced").toBool(), true);
    // The server has the record already, so there is nothing left to send.
    QCOMPARE(f.store->getSyncQueue().value.size(), 0);
}

void TestEndpointsOffline::getExpensesReadsResults_data()
{
    QTest::addColumn<QJsonValue>("answer");
    QTest::addColumn<int>("count"); // -1: a failure
    const QJsonArray three{QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}}, QJsonObject{{"id", 3}}};
    QTest::newRow("array") << QJsonValue(three) << 3;
    // The list is taken from "results" when the answer is an object, and gives the same three
    // records as the bare array.
    QTest::newRow("paged object") << QJsonValue(QJsonObject{{"count", 3}, {"results", three}}) << 3;
    // Neither a list nor a page of one: the server answered with something else, so nothing
    // is kept and the page can say it could not read the expenses.
    QTest::newRow("object without results") << QJsonValue(QJsonObject{{"count", 3}}) << -1;
}

void TestEndpointsOffline::getExpensesReadsResults()
{
    QFETCH(QJsonValue, answer);
    QFETCH(int, count);
    OfflineFixture f;
    f.server.enqueue(ScriptedResponse::json(200, answer));
    // The range and the category are checked below as query items, next to a fixed
    // transaction_type of EXPENSE: expenses are read from the cashbook's transactions.
    const MirroredListResult read =
        QCoro::waitFor(f.api->getExpenses(QDate(2024, 5, 1), QDate(2024, 5, 2), "4"));
    QCOMPARE(read.ok(), count >= 0);
    if (count >= 0)
        QCOMPARE(read->size(), count);
    const ScriptedRequest sent = f.server.requests().first();
    QCOMPARE(sent.path, QStringLiteral("/api/cashbook/transactions/"));
    QCOMPARE(sent.query.queryItemValue("transaction_type"), QStringLiteral("EXPENSE"));
    QCOMPARE(sent.query.queryItemValue("date__gte"), QStringLiteral("2024-05-01"));
    QCOMPARE(sent.query.queryItemValue("date__lte"), QStringLiteral("2024-05-02"));
    QCOMPARE(sent.query.queryItemValue("category"), QStringLiteral("4"));
    QCOMPARE(sent.header("Cache-Control"), QByteArray("no-cache"));
    // In the row with -1 the store must stay empty, so the expected size is raised to 0. In the
    // others the three records are stored.
    QCOMPARE(f.store->getExpenses().value.size(), std::max(count, 0));
    QCOMPARE(f.store->getUnsyncedCount().value, 0);
}

void TestEndpointsOffline::updateExpense()
{
    OfflineFixture f;
    // Gives the steps below a synced expense to work on. They run in order and share it: the
    // amount goes from 10 to 12, stays 12 after the refusal, then becomes 15.
    QJsonObject local{{"id", 8}, {"amount", 10}, {"description", "Chalk"}, {"synced", true}};
    f.store->saveExpense(local);

    // Online: the server's record, stored as synced.
    f.server.enqueue(ScriptedResponse::json(
        200, QJsonObject{{"id", 8}, {"amount", 12}, {"description", "Chalk"}}));
    // The result has two layers: ok() tells whether the operation failed, and the optional inside
    // tells whether there was an expense to update. The last step depends on that difference.
    auto r = QCoro::waitFor(f.api->updateExpense("8", QJsonObject{{"amount", 12}}));
    QVERIFY(r.ok());
    QCOMPARE(f.server.requests().first().path, QStringLiteral("/api/expenses/8/"));
    QCOMPARE(f.server.requests().first().method, QByteArray("PATCH"));
    QCOMPARE(f.store->getExpense("8").value->value("synced").toBool(), true);

    // Refused: an error, nothing merged or journalled.
    f.server.enqueue(ScriptedResponse::json(400, QJsonObject{{"detail", "Closed period"}}));
    r = QCoro::waitFor(f.api->updateExpense("8", QJsonObject{{"amount", 99}}));
    QCOMPARE(r.error, QStringLiteral("Closed period"));
    // Still 12 from the step before. A change merged before the refusal was known would show 99.
    QCOMPARE(f.store->getExpense("8").value->value("amount").toInt(), 12);
    QCOMPARE(f.store->getSyncQueue().value.size(), 0);

    // Unreachable: merged locally, unsynced, journalled.
    f.dropNextRequest();
    r = QCoro::waitFor(f.api->updateExpense("8", QJsonObject{{"amount", 15}}));
    QVERIFY(r.ok());
    // The patch holds only the amount, so "Chalk" must come from the stored record: the change is
    // merged over it and does not replace it.
    QCOMPARE((*r)->value("amount").toInt(), 15);
    QCOMPARE((*r)->value("description").toString(), QStringLiteral("Chalk"));
    QCOMPARE(f.store->getExpense("8").value->value("synced").toBool(), false);
    QCOMPARE(f.store->getSyncQueue().value.first().entry.value("type").toString(),
             QStringLiteral("update_expense"));

    // Unreachable with no local expense: the failure reaches the caller.
    f.connectivity->setOnline(true);
    // With connectivity back on, the call goes out and meets the drop. Left offline, it would test
    // the case of the next step instead.
    f.dropNextRequest();
    r = QCoro::waitFor(f.api->updateExpense("404", QJsonObject{{"amount", 1}}));
    QVERIFY(!r.ok());

    // Offline with no local expense: nothing, and nothing journalled.
    f.goOffline();
    // The journal already holds the update made while unreachable, so the check is that it doesn't
    // grow, not that it is empty.
    const int journalled = f.store->getSyncQueue().value.size();
    r = QCoro::waitFor(f.api->updateExpense("77", QJsonObject{{"amount", 1}}));
    QVERIFY(r.ok());
    // Offline, a missing expense gives a success with an empty optional, unlike the dropped
    // request above, which gives a failure.
    QVERIFY(!r->has_value());
    QCOMPARE(f.store->getSyncQueue().value.size(), journalled);
}

void TestEndpointsOffline::deleteExpense()
{
    OfflineFixture f;
    QJsonObject a{{"id", 1}, {"synced", true}};
    QJsonObject b{{"id", 2}, {"synced", true}};
    f.store->saveExpense(a);
    f.store->saveExpense(b);
    // The suffix is made up, so the delete can't be dropping this entry by an exact key it knows.
    f.api->setCache("expenses_x", QJsonArray{}, 60);
    f.server.enqueue(ScriptedResponse::text(204, {}));
    QCOMPARE(QCoro::waitFor(f.api->deleteExpense("1")).ok(), true);
    // Deletion uses the cashbook's transaction path, while updateExpense above patches
    // /api/expenses/.
    QCOMPARE(f.server.requests().first().path, QStringLiteral("/api/cashbook/transactions/1/"));
    QVERIFY(!f.store->getExpense("1").value);
    QVERIFY(!f.api->getCache("expenses_x"));
    QCOMPARE(f.store->getSyncQueue().value.size(), 0);

    f.goOffline();
    // The result is not ok() although the work was taken on: the checks below find the local
    // record gone and a deletion journalled. A caller must not read this failure as "nothing
    // happened".
    QCOMPARE(QCoro::waitFor(f.api->deleteExpense("2")).ok(), false);
    QVERIFY(!f.store->getExpense("2").value);
    const auto journal = f.store->getSyncQueue().value;
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().entry.value("type").toString(), QStringLiteral("delete_expense"));
    // The record was saved with the number 2, but the journal holds the identifier as text.
    // toString() on a number would give an empty string and fail here.
    QCOMPARE(journal.first().entry.value("id").toString(), QStringLiteral("2"));
}

void TestEndpointsOffline::dashboardsFallBackToLocalSummary()
{
    OfflineFixture f;
    f.goOffline();
    const QJsonObject empty = f.api->localAdminSummary();
    QCOMPARE(empty, (QJsonObject{{"total_students", 0},
                                 {"total_receipts", 0.0},
                                 {"total_expenses", 0.0},
                                 {"outstanding_balance", 0.0},
                                 {"offline_mode", true}}));
    // The administrator's summary is not made up from this machine's records: offline it fails.
    const auto offlineAdmin = QCoro::waitFor(f.api->getAdminDashboard());
    QVERIFY(!offlineAdmin);
    QVERIFY(offlineAdmin.unreachable);

    // Amounts as numbers or decimal text are read leniently and summed in cents.
    for (const QJsonValue &amount : {QJsonValue(0.1), QJsonValue("0.2"), QJsonValue("n/a")}) {
        // The receipts have no identifier, yet each must be stored as a record of its own; the
        // bursar check below expects three.
        QJsonObject r{{"amount", amount}};
        f.store->saveReceipt(r);
    }
    QJsonObject s{{"id", 1}, {"outstanding_balance", "100.10"}};
    f.store->saveStudent(s);
    QJsonObject e{{"id", 1}, {"amount", "7.5"}};
    f.store->saveExpense(e);
    const QJsonObject admin = f.api->localAdminSummary();
    QCOMPARE(admin.value("total_students").toInt(), 1);
    // 0.1, "0.2" and "n/a" come to 10 + 20 + 0 = 30 cents, so 0.3. An amount that can't be read
    // counts as nothing but doesn't spoil the total.
    QCOMPARE(admin.value("total_receipts").toDouble(), 0.3);
    QCOMPARE(admin.value("total_expenses").toDouble(), 7.5);
    QCOMPARE(admin.value("outstanding_balance").toDouble(), 100.1);
    // The fallback is passed as a function and chosen by the caller. The dashboard call itself
    // doesn't slip local figures in.
    const QJsonObject bursar = valueOrElse(QCoro::waitFor(f.api->getBursarDashboard()),
                                           [&f] { return f.api->localBursarSummary(); });
    QCOMPARE(bursar.value("recent_receipts").toArray().size(), 3);
    QCOMPARE(bursar.value("recent_expenses").toArray().size(), 1);
    QVERIFY(!bursar.contains("total_students"));
    // Nothing up to here has touched the server, since the fixture went offline at the start.
    QCOMPARE(f.server.requests().size(), 0);

    // Online: the server's answer, cached for 120 seconds and served even offline.
    f.connectivity->setOnline(true);
    f.server.enqueue(ScriptedResponse::json(200, QJsonObject{{"total_students", 400}}));
    QCOMPARE(QCoro::waitFor(f.api->getAdminDashboard())->value("total_students").toInt(), 400);
    f.goOffline();
    QCOMPARE(QCoro::waitFor(f.api->getAdminDashboard())->value("total_students").toInt(), 400);
    // One second past the 120 for which the answer is kept. Just before, the cached figures were
    // served offline; now the call fails, because no local summary takes their place.
    f.now = f.now.addSecs(121);
    QVERIFY(!QCoro::waitFor(f.api->getAdminDashboard()));
    // A failed request falls back too.
    f.connectivity->setOnline(true);
    f.server.enqueue(ScriptedResponse::json(500, QJsonObject{}));
    // The client is online here, so offline_mode being true shows that the local summary replaced
    // the failed answer.
    QCOMPARE(valueOrElse(QCoro::waitFor(f.api->getBursarDashboard()),
                         [&f] { return f.api->localBursarSummary(); })
                 .value("offline_mode")
                 .toBool(),
             true);
}

void TestEndpointsOffline::uploadStudentsCsv_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QJsonObject>("expected");
    // Two expected keys are not in the answer: "errors" defaults to an empty list and
    // "assigned_grade" comes from the argument of the upload.
    QTest::newRow("200 full") << 200
                              << QJsonObject{{"created", 3},
                                             {"updated", 1},
                                             {"total_rows", 4},
                                             {"success_rate", "100%"},
                                             {"message", "Done"}}
                              << QJsonObject{{"success", true},   {"created", 3},
                                             {"updated", 1},      {"errors", QJsonArray()},
                                             {"total_rows", 4},   {"success_rate", "100%"},
                                             {"message", "Done"}, {"assigned_grade", "Form 1"}};
    // An empty object is still a success. Missing counts become 0, the rate "0%", and the message
    // a standard text.
    QTest::newRow("200 bare") << 200 << QJsonObject{}
                              << QJsonObject{{"success", true},
                                             {"created", 0},
                                             {"updated", 0},
                                             {"errors", QJsonArray()},
                                             {"total_rows", 0},
                                             {"success_rate", "0%"},
                                             {"message", "Upload successful"},
                                             {"assigned_grade", "Form 1"}};
    // total_rows stays 0 although three were created: missing figures get their defaults and are
    // not worked out from the others.
    QTest::newRow("201 is a success too") << 201 << QJsonObject{{"created", 3}}
                                          << QJsonObject{{"success", true},
                                                         {"created", 3},
                                                         {"updated", 0},
                                                         {"errors", QJsonArray()},
                                                         {"total_rows", 0},
                                                         {"success_rate", "0%"},
                                                         {"message", "Upload successful"},
                                                         {"assigned_grade", "Form 1"}};
    // A failed upload is reported with three keys only. The server's text appears bare in
    // "message" and behind a prefix in "error".
    QTest::newRow("400") << 400 << QJsonObject{{"detail", "Bad header row"}}
                         << QJsonObject{{"success", false},
                                        {"error", "Upload failed: Bad header row"},
                                        {"message", "Bad header row"}};
}

void TestEndpointsOffline::uploadStudentsCsv()
{
    QFETCH(int, status);
    QFETCH(QJsonObject, answer);
    QFETCH(QJsonObject, expected);
    OfflineFixture f;
    const QString path = writeClassList(f, "form1.csv");
    QVERIFY(!path.isEmpty());
    f.server.enqueue(ScriptedResponse::json(status, answer));
    // uploadReport turns a success or a failure into one flat object, so both kinds of row can be
    // compared whole.
    QCOMPARE(ApiService::uploadReport(QCoro::waitFor(f.api->uploadStudentsCsv(path, "Form 1"))),
             expected);
    const ScriptedRequest sent = f.server.requests().first();
    QCOMPARE(sent.path, QStringLiteral("/api/students/upload-csv/"));
    // Only the start is compared, because a multipart content type goes on with a boundary.
    QVERIFY(sent.header("Content-Type").startsWith("multipart/form-data"));
    // The part carries the bare file name, without the folder it was read from.
    QVERIFY(sent.body.contains("filename=\"form1.csv\""));
    QVERIFY(sent.body.contains("Moyo,Tariro"));
    QVERIFY(sent.body.contains("name=\"grade\""));
}

void TestEndpointsOffline::uploadsNameTheFileWithoutQuotes_data()
{
    QTest::addColumn<bool>("slip");
    QTest::addColumn<QByteArray>("field");
    // These bytes cover the end of the field's header line, the blank line, the value and its
    // closing line break, so a value attached to another field would not match.
    QTest::newRow("deposit slip") << true << QByteArray("name=\"client_ref\"\r\n\r\nslip-1\r\n");
    QTest::newRow("student CSV") << false << QByteArray("name=\"grade\"\r\n\r\nForm 1\r\n");
}

void TestEndpointsOffline::uploadsNameTheFileWithoutQuotes()
{
    QFETCH(bool, slip);
    QFETCH(QByteArray, field);
    OfflineFixture f;
    // A double quote kept in the name would end the part's quoted file name early.
    const QString path = writeClassList(f, "say \"paid\".csv");
    QVERIFY(!path.isEmpty());
    // One answer serves both rows: the slip upload needs a successful record, and the CSV upload
    // reads 201 as success.
    f.server.enqueue(ScriptedResponse::json(201, QJsonObject{{"id", 4}}));
    if (slip)
        QVERIFY(QCoro::waitFor(f.receipts->uploadSlip(path, "slip-1")).ok());
    else
        QVERIFY(
            QCoro::waitFor(f.api->uploadStudentsCsv(path, "Form 1"))->value("success").toBool());
    const ScriptedRequest sent = f.server.requests().first();
    // The quotes are left out, not escaped or replaced: say "paid".csv becomes say paid.csv. The
    // trailing line break shows that the name ends the header.
    QVERIFY(sent.body.contains("name=\"file\"; filename=\"say paid.csv\"\r\n"));
    // The file's content follows the blank line unchanged. Its own last newline is kept, and the
    // \r\n after it belongs to the multipart format.
    QVERIFY(sent.body.contains("\r\n\r\nsurname,first_name\nMoyo,Tariro\n\r\n"));
    QVERIFY(sent.body.contains(field));
}

QTEST_GUILESS_MAIN(TestEndpointsOffline)
#include "tst_endpoints_offline.moc"
