/*
 * Checks SyncManager's SQLite queue without a server: how an entry gets its type and reference,
 * the order entries come back in, removal, storage across a restart and the behaviour when the
 * database cannot be opened. Both pointer arguments are null throughout. Each test body creates
 * its TestEnv before the queue, because the database is looked for in the data directory named by
 * the environment. Where times matter, a Clock made from a lambda replaces the real one.
 */
#include "core/log.h"
#include "store/sync_manager.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

using namespace korvane;

namespace {
// Collects log lines through the one global sink while it lives. The sink holds a pointer to this
// object, so the destructor must take it out again. The tests declare it before the queue, so it
// is destroyed after the queue.
struct LogCapture {
    QStringList lines;
    LogCapture()
    {
        setLogSink([this](const QString &l) { lines << l; });
    }
    ~LogCapture() { setLogSink({}); }
};
} // namespace

class TestSyncQueue : public QObject {
    Q_OBJECT
private slots:
    void queuePendingChoosesType_data();
    void queuePendingChoosesType();
    void itemsComeBackOldestFirst();
    void itemWithoutTempIdGetsOne();
    void removeAndClear();
    void survivesRestartOwnerOnly();
    void withoutDatabaseEveryOperationDegrades();
};

void TestSyncQueue::queuePendingChoosesType_data()
{
    QTest::addColumn<QJsonObject>("item");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonValue>("payload");
    // This payload names a type of its own, so the first row has three candidates: slip_upload on
    // the item, expense in the payload and receipt as the argument.
    const QJsonObject data{{"type", "expense"}, {"amount", 5}};
    QTest::newRow("item type wins")
        << QJsonObject{{"temp_id", "1"}, {"type", "slip_upload"}, {"data", data}} << "receipt"
        << "slip_upload" << QJsonValue(data);
    QTest::newRow("payload type next") << QJsonObject{{"temp_id", "1"}, {"data", data}} << "receipt"
                                       << "expense" << QJsonValue(data);
    QTest::newRow("argument last")
        << QJsonObject{{"temp_id", "1"}, {"data", QJsonObject{{"amount", 5}}}} << "income"
        << "income" << QJsonValue(QJsonObject{{"amount", 5}});
    // A type that is not a string is ignored: the number 3 stays in the payload and the entry
    // becomes a receipt. The null QString stands for an argument not given.
    QTest::newRow("default receipt")
        << QJsonObject{{"temp_id", "1"}, {"data", QJsonObject{{"type", 3}}}} << QString()
        << "receipt" << QJsonValue(QJsonObject{{"type", 3}});
    // Without a "data" key nothing is stripped, so the payload keeps the temp_id too.
    QTest::newRow("no data: whole item is the payload")
        << QJsonObject{{"temp_id", "1"}, {"file_path", "/x.png"}} << "slip_upload"
        << "slip_upload" << QJsonValue(QJsonObject{{"temp_id", "1"}, {"file_path", "/x.png"}});
}

void TestSyncQueue::queuePendingChoosesType()
{
    QFETCH(QJsonObject, item);
    QFETCH(QString, argument);
    QFETCH(QString, type);
    QFETCH(QJsonValue, payload);
    test::TestEnv env;
    SyncManager queue(nullptr, nullptr);
    // isNull() is true for QString() but not for an empty literal, so only that row calls the
    // one-argument form and tries its default.
    const qint64 id =
        argument.isNull() ? queue.queuePending(item) : queue.queuePending(item, argument);
    QVERIFY(id > 0);
    const QJsonArray items = queue.getAllItems();
    QCOMPARE(items.size(), 1);
    const QJsonObject stored = items.first().toObject();
    QCOMPARE(stored.value("id").toInteger(), id);
    QCOMPARE(stored.value("type").toString(), type);
    QCOMPARE(stored.value("payload"), payload);
    QCOMPARE(stored.value("temp_id").toString(), QStringLiteral("1"));
}

void TestSyncQueue::itemsComeBackOldestFirst()
{
    test::TestEnv env;
    // The clock reads this variable by reference, so each assignment below sets the time of the
    // entry added next.
    qint64 now = 1718000000000;
    SyncManager queue(nullptr, nullptr, Clock([&] { return QDateTime::fromMSecsSinceEpoch(now); }));
    now = 300;
    queue.addItem("receipt", QJsonObject{{"n", 1}}, "a");
    now = 100;
    queue.addItem("receipt", QJsonObject{{"n", 2}}, "b");
    now = 200;
    queue.addItem("slip_upload", QJsonObject{{"n", 3}}, "c");
    // The same time as "b" on purpose: entries of equal time keep the order they were added in,
    // giving b and d at 100, c at 200, a at 300.
    now = 100;
    queue.addItem("receipt", QJsonObject{{"n", 4}}, "d");
    QStringList order;
    for (const QJsonValue &v : queue.getAllItems())
        order << v.toObject().value("temp_id").toString();
    QCOMPARE(order, (QStringList{"b", "d", "c", "a"}));
    QCOMPARE(queue.getAllItems().first().toObject().value("created_at").toInteger(), 100);
}

void TestSyncQueue::itemWithoutTempIdGetsOne()
{
    test::TestEnv env;
    // The clock stands still at 5000, so a reference made from the time would equal the "5000"
    // given here by hand.
    SyncManager queue(nullptr, nullptr, Clock([] { return QDateTime::fromMSecsSinceEpoch(5000); }));
    queue.addItem("receipt", QJsonObject{}, "5000"); // the page's own id of this millisecond
    queue.queuePending(QJsonObject{{"data", QJsonObject{{"amount", 1}}}});
    queue.queuePending(QJsonObject{{"data", QJsonObject{{"amount", 2}}}});
    // Without a temp_id, a client_ref in the payload is used before a new reference is made up.
    queue.queuePending(QJsonObject{{"data", QJsonObject{{"client_ref", "receipt_77"}}}});
    QStringList refs;
    for (const QJsonValue &v : queue.getAllItems())
        refs << v.toObject().value("temp_id").toString();
    QCOMPARE(refs.size(), 4);
    QCOMPARE(refs.first(), "5000");
    QCOMPARE(refs.last(), "receipt_77");
    // Made up references are random: two in the same millisecond never meet.
    QVERIFY(!QUuid::fromString(refs[1]).isNull());
    // fromString() gives a null id for text that is not a UUID, so this also proves the form of
    // the reference.
    QVERIFY(!QUuid::fromString(refs[2]).isNull());
    QVERIFY(refs[1] != refs[2]);
}

void TestSyncQueue::removeAndClear()
{
    test::TestEnv env;
    LogCapture log;
    SyncManager queue(nullptr, nullptr);
    QList<qint64> ids;
    for (int i = 0; i < 620; ++i)
        ids << queue.addItem("receipt", QJsonObject{{"i", i}}, QString::number(i));
    // An empty list is a success that removes nothing.
    QVERIFY(queue.removeItemsByIds({}));
    // Ids as bound values, more than one statement's worth.
    QVERIFY(queue.removeItemsByIds(ids.mid(0, 610)));
    QCOMPARE(queue.getAllItems().size(), 10);
    // Entries 0 to 609 are gone, so the oldest one left is number 610.
    QCOMPARE(queue.getAllItems().first().toObject().value("id").toInteger(), ids.at(610));
    // An id that does not exist is no error; the other one is still removed, leaving 9.
    QVERIFY(queue.removeItemsByIds({ids.at(611), 999999}));
    QCOMPARE(queue.getAllItems().size(), 9);

    QVERIFY(queue.clearAllData());
    // The number logged is that of the entries cleared, and this must be the last line written.
    QCOMPARE(log.lines.last(),
             QStringLiteral("SyncManager: Successfully cleared 9 items from offline database"));
    QCOMPARE(queue.getAllItems().size(), 0);
}

void TestSyncQueue::survivesRestartOwnerOnly()
{
    test::TestEnv env;
    {
        // The inner block destroys this queue, so the one opened later can only know the entries
        // from the disk.
        SyncManager queue(nullptr, nullptr);
        QVERIFY(queue.init());
        // The amount is a string because a JSON number would lose the last zero of 10.50.
        queue.addItem("receipt", QJsonObject{{"amount", "10.50"}}, "1");
        // A payload need not be an object; a bare string has to come back as a string.
        queue.addItem("slip_upload", QJsonValue("plain text"), "2");
    }
    const QString path = QDir(env.dataDir()).filePath("korvane_sync_queue.db");
    // The mask keeps just the bits of group and others, and none of them may be set.
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                         QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    // There is no init() here: the first operation opens the database by itself.
    SyncManager queue(nullptr, nullptr);
    const QJsonArray items = queue.getAllItems();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).toObject().value("payload").toObject().value("amount").toString(),
             QStringLiteral("10.50"));
    QCOMPARE(items.at(1).toObject().value("payload").toString(), QStringLiteral("plain text"));
    {
        // The connection and query live in their own block, as Qt wants both gone before
        // removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // SQLite keeps WAL mode in the database file, so a separate connection sees what the queue
        // had set.
        QVERIFY(q.exec("PRAGMA journal_mode") && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    }
    QSqlDatabase::removeDatabase("inspect");
}

void TestSyncQueue::withoutDatabaseEveryOperationDegrades()
{
    test::TestEnv env;
    const QString blocker = env.path("blocker");
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // The data directory now names an ordinary file, so no database can be created beneath it.
    qputenv("KORVANE_DATA_DIR", blocker.toUtf8());
    LogCapture log;
    SyncManager queue(nullptr, nullptr);
    // Failure to add is reported as -1, where a stored entry gives an id above zero.
    QCOMPARE(queue.queuePending(QJsonObject{{"temp_id", "1"}, {"data", QJsonObject{}}}), -1);
    QCOMPARE(queue.getAllItems(), QJsonArray());
    QVERIFY(!queue.removeItemsByIds({1}));
    QVERIFY(!queue.clearAllData());
    // To a flush, a database that will not open looks like an empty queue: it ends ok with no
    // results.
    const auto outcome = QCoro::waitFor(queue.flushPending());
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.results, QJsonArray());
    QVERIFY(log.lines.first().startsWith("SyncManager init error: "));
    QVERIFY(log.lines.contains("SyncManager: Database not initialized, cannot add item"));
    QVERIFY(log.lines.contains("SyncManager: Database not initialized, returning empty list"));
    QVERIFY(log.lines.contains("SyncManager: Database not initialized, cannot remove items"));
    QVERIFY(log.lines.contains("SyncManager: Database not initialized, cannot clear data"));

    // Each operation tries the opening again.
    qputenv("KORVANE_DATA_DIR", env.dataDir().toUtf8());
    // The same object recovers once the directory is usable; it need not be built again.
    QVERIFY(queue.queuePending(QJsonObject{{"temp_id", "1"}, {"data", QJsonObject{}}}) > 0);
}

QTEST_GUILESS_MAIN(TestSyncQueue)
#include "tst_sync_queue.moc"
