// The program's own SQLite files damaged the ways a crash or a tidy-up damages them: each is
// found when it is opened, set aside beside itself, rebuilt from what can be read, and the
// waiting payments that could not be read are counted for the user.

#include "net/offline_cache_service.h"
#include "platform/documents.h"
#include "store/box/local_store_service.h"
#include "store/box/sqlite_file.h"
#include "store/box/sqlite_pages.h"
#include "store/sync_manager.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace korvane;

namespace {

constexpr int kWaiting = 9;
constexpr qint64 kPage = 4096;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QString quickCheck(const QString &path)
{
    QString verdict;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "verdict");
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        verdict = q.exec("PRAGMA quick_check") && q.next() ? q.value(0).toString()
                                                           : QStringLiteral("unreadable");
        db.close();
    }
    QSqlDatabase::removeDatabase("verdict");
    return verdict;
}

// A payment taken offline, as the receipt form keeps it.
QJsonObject payment(int n)
{
    return {{"localId", QStringLiteral("receipt_%1").arg(n)},
            {"client_ref", QStringLiteral("ref-%1").arg(n)},
            {"offline_created", true},
            {"amount_cents", 1000 * n},
            {"student", "12"}};
}

// A register large enough to span many pages, then the payments: first `first` of them and
// the file closed (its log written back), then the rest with a share of the register changed.
// `before` receives the file as it was between the two.
void fillStore(const QString &dir, int first, QByteArray *before)
{
    {
        LocalStoreService store(dir, {});
        QVERIFY(store.init());
        QList<QJsonObject> students;
        for (int i = 1; i <= 1500; ++i)
            students.append({{"id", QString::number(i)},
                             {"surname", QStringLiteral("Surname %1").arg(i)},
                             {"notes", QString(120, QLatin1Char('n'))},
                             {"synced", true}});
        QVERIFY(store.saveStudents(students).ok());
        for (int n = 1; n <= first; ++n) {
            QJsonObject p = payment(n);
            QVERIFY(store.saveReceipt(p).ok());
        }
    }
    *before = readAll(QDir(dir).filePath(LocalStoreService::kDefaultFileName));
    LocalStoreService store(dir, {});
    QVERIFY(store.init());
    for (int n = first + 1; n <= kWaiting; ++n) {
        QJsonObject p = payment(n);
        QVERIFY(store.saveReceipt(p).ok());
    }
    QList<QJsonObject> changed;
    for (int i = 1; i <= 1500; i += 3)
        changed.append({{"id", QString::number(i)},
                        {"surname", QStringLiteral("Changed %1").arg(i)},
                        {"notes", QString(300, QLatin1Char('c'))},
                        {"synced", true}});
    QVERIFY(store.saveStudents(changed).ok());
}

} // namespace

class TestDamagedFiles : public QObject {
    Q_OBJECT
private slots:
    void damagedStoreIsSetAsideAndRebuilt_data();
    void damagedStoreIsSetAsideAndRebuilt();
    void soundStoreIsLeftAlone();
    void deletedLogIsToldThoughTheFileReadsWhole();
    void openingWritesTheLastRunsLogIntoTheFile();
    void pageReaderSurvivesAnyBytes();
    void damagedCacheIsMadeAfresh();
    void damagedQueueCountsWhatItLost_data();
    void damagedQueueCountsWhatItLost();
    void filesMoveFromDocumentsIntoTheDataFolder();
    void aFileThatCannotMoveIsReadWhereItIs();
};

void TestDamagedFiles::damagedStoreIsSetAsideAndRebuilt_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("losesPayments");
    QTest::addColumn<bool>("countKnown");
    // Cut short, the file reads as damaged throughout: its pages still hold the payments.
    QTest::newRow("main file truncated") << "truncate" << false << true;
    // The sector holding the payments lost: only the index still lists them.
    QTest::newRow("the payments' page zeroed") << "zero" << true << true;
    // Pages of the register overwritten: the payments, in their own pages, all come back.
    QTest::newRow("register pages overwritten") << "overwrite" << false << true;
    // A checkpoint copied part of the log into the file, then the log was deleted: the file
    // holds pages of two moments.
    QTest::newRow("log deleted mid-checkpoint") << "splice" << false << true;
    // Another file copied over it: nothing of the store is left to read.
    QTest::newRow("overwritten whole") << "garbage" << true << false;
}

void TestDamagedFiles::damagedStoreIsSetAsideAndRebuilt()
{
    QFETCH(QString, damage);
    QFETCH(bool, losesPayments);
    QFETCH(bool, countKnown);
    test::TestEnv env;
    const QString dir = env.dataDir();
    const QString path = QDir(dir).filePath(LocalStoreService::kDefaultFileName);
    QByteArray before;
    fillStore(dir, 4, &before);
    if (QTest::currentTestFailed())
        return;
    QByteArray bytes = readAll(path);
    QVERIFY(!QFile::exists(path + "-wal")); // closed: the log is in the file
    if (damage == "truncate") {
        bytes.truncate(bytes.size() - 12 * kPage);
    } else if (damage == "zero") {
        const qint64 at = (bytes.indexOf("ref-5") / kPage) * kPage;
        QVERIFY(at > 0);
        bytes.replace(at, kPage, QByteArray(kPage, '\0'));
    } else if (damage == "overwrite") {
        for (qint64 at = 20 * kPage; at < 40 * kPage; ++at)
            bytes[at] = char((at * 7919) & 0xff);
    } else if (damage == "splice") {
        const qint64 half = (bytes.size() / kPage / 2) * kPage;
        bytes = bytes.left(half) + before.mid(half);
    } else {
        bytes.fill('\x5a');
    }
    writeAll(path, bytes);
    QCOMPARE_NE(quickCheck(path), QStringLiteral("ok"));

    LocalStoreService store(dir, {});
    QVERIFY(store.init());
    const QList<DamageReport> reports = damageReports();
    QCOMPARE(reports.size(), 1);
    const DamageReport report = reports.first();
    QCOMPARE(report.path, path);
    QVERIFY(report.rebuilt);
    QCOMPARE(report.countKnown, countKnown);
    // Beside the store under a dated name, exactly as it was found.
    QCOMPARE(QFileInfo(report.keptAt).absolutePath(), QFileInfo(path).absolutePath());
    QVERIFY2(QRegularExpression(R"(^korvane_boxes-damaged-\d{8}-\d{6}\.db$)")
                 .match(QFileInfo(report.keptAt).fileName())
                 .hasMatch(),
             qPrintable(report.keptAt));
    QCOMPARE(readAll(report.keptAt), bytes);

    const QList<QJsonObject> waiting = store.getUnsyncedReceipts().value;
    for (const QJsonObject &r : waiting) {
        const int n = r.value("localId").toString().section('_', 1).toInt();
        QCOMPARE(r.value("amount_cents").toInt(), 1000 * n);
        QCOMPARE(r.value("client_ref").toString(), QStringLiteral("ref-%1").arg(n));
    }
    if (countKnown)
        QCOMPARE(waiting.size() + report.unreadable, kWaiting);
    QCOMPARE(waiting.size() < kWaiting, losesPayments);
    const QString notice = damageNotice(report);
    QVERIFY(notice.contains(QDir::toNativeSeparators(report.keptAt)));
    if (countKnown && losesPayments)
        QVERIFY(notice.contains(
            QStringLiteral("%1 waiting payments could not be read").arg(report.unreadable)));

    // The fresh file is whole and takes payments; the next start finds nothing wrong.
    QJsonObject next = payment(10);
    QVERIFY(store.saveReceipt(next).ok());
    QCOMPARE(quickCheck(path), QStringLiteral("ok"));
    acknowledgeDamageReports();
    LocalStoreService again(dir, {});
    QVERIFY(again.init());
    QVERIFY(damageReports().isEmpty());
}

void TestDamagedFiles::soundStoreIsLeftAlone()
{
    test::TestEnv env;
    QByteArray before;
    fillStore(env.dataDir(), 4, &before);
    if (QTest::currentTestFailed())
        return;
    LocalStoreService store(env.dataDir(), {});
    QVERIFY(store.init());
    QVERIFY(damageReports().isEmpty());
    QCOMPARE(store.getUnsyncedReceipts().value.size(), kWaiting);
    QCOMPARE(QDir(env.dataDir()).entryList({"*damaged*"}, QDir::Files), QStringList());
}

void TestDamagedFiles::deletedLogIsToldThoughTheFileReadsWhole()
{
    test::TestEnv env;
    const QString path = QDir(env.dataDir()).filePath(LocalStoreService::kDefaultFileName);
    {
        LocalStoreService store(env.dataDir(), {});
        QVERIFY(store.init());
        for (int n = 1; n <= 3; ++n) {
            QJsonObject p = payment(n);
            QVERIFY(store.saveReceipt(p).ok());
        }
        // The program stops here, its writes in the log; then the log is deleted.
        for (const QString &suffix : {QString(), QStringLiteral("-shm")})
            QVERIFY(QFile::copy(path + suffix, env.path("stopped" + suffix)));
    }
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    for (const QString &suffix : {QString(), QStringLiteral("-shm")})
        QVERIFY(QFile::copy(env.path("stopped" + suffix), path + suffix));
    // SQLite itself reads the file as whole: only the index left behind tells.
    QCOMPARE(quickCheck(env.path("stopped")), QStringLiteral("ok"));

    LocalStoreService store(env.dataDir(), {});
    QVERIFY(store.init());
    QCOMPARE(damageReports().size(), 1);
    const DamageReport report = damageReports().first();
    QVERIFY(!report.countKnown);
    QVERIFY(damageNotice(report).contains(QStringLiteral("how many is not known")));
    QVERIFY(QFile::exists(report.keptAt));
}

void TestDamagedFiles::openingWritesTheLastRunsLogIntoTheFile()
{
    test::TestEnv env;
    const QString path = QDir(env.dataDir()).filePath(LocalStoreService::kDefaultFileName);
    {
        LocalStoreService store(env.dataDir(), {});
        QVERIFY(store.init());
        QJsonObject p = payment(1);
        QVERIFY(store.saveReceipt(p).ok());
        // The program stops here: the payment is in the log only.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QVERIFY(QFile::copy(path + suffix, env.path("stopped" + suffix)));
    }
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(path + suffix);
        QVERIFY(QFile::copy(env.path("stopped" + suffix), path + suffix));
    }
    LocalStoreService store(env.dataDir(), {});
    QVERIFY(store.init());
    // The next start wrote it into the file: the log it keeps now holds nothing of it.
    QCOMPARE(QFileInfo(path + "-wal").size(), 0);
    QVERIFY(QFile::copy(path, env.path("file-alone.db")));
    QCOMPARE(quickCheck(env.path("file-alone.db")), QStringLiteral("ok"));
    QVERIFY(readAll(env.path("file-alone.db")).contains("ref-1"));
}

// The page reader runs on whatever a damaged file holds, at every start until it is rebuilt:
// no bytes may crash it or make it run away.
void TestDamagedFiles::pageReaderSurvivesAnyBytes()
{
    test::TestEnv env;
    QByteArray before;
    fillStore(env.dataDir(), 4, &before);
    if (QTest::currentTestFailed())
        return;
    const QByteArray file =
        readAll(QDir(env.dataDir()).filePath(LocalStoreService::kDefaultFileName));
    QRandomGenerator rng(20270103);
    for (int round = 0; round < 60; ++round) {
        QByteArray bytes = file;
        // Runs of random bytes over headers, cell pointers and cells alike.
        for (int hit = 0; hit < 40; ++hit) {
            const qsizetype at = rng.bounded(int(bytes.size()));
            const int length = 1 + rng.bounded(64);
            for (int i = 0; i < length && at + i < bytes.size(); ++i)
                bytes[at + i] = char(rng.bounded(256));
        }
        if (round % 3 == 0)
            bytes.truncate(rng.bounded(int(bytes.size())));
        for (const bool table : {false, true})
            for (const int columns : {2, 4, 5, 6})
                leafRows(bytes, round % 2 ? bytes.left(4096) : QByteArray(), table, columns);
        pageType(bytes, {}, quint32(rng.bounded(400)));
    }
    // Unmarred, the reader gives back every row of the store.
    QCOMPARE(leafRows(file, {}, false, 4).size(), 1500 + kWaiting);
}

void TestDamagedFiles::damagedCacheIsMadeAfresh()
{
    test::TestEnv env;
    const QString path = QDir(env.dataDir()).filePath(OfflineCacheService::fileName);
    {
        OfflineCacheService cache;
        QVERIFY(cache.init());
    }
    writeAll(path, QByteArray(8192, '\x33'));
    OfflineCacheService cache;
    QVERIFY(cache.init());
    QSqlQuery q(cache.database());
    QVERIFY(q.exec("SELECT COUNT(*) FROM api_cache") && q.next());
    QCOMPARE(damageReports().size(), 1);
    QVERIFY(!damageReports().first().holdsPayments);
    QVERIFY(damageNotice(damageReports().first()).contains("nothing waiting was lost"));
}

void TestDamagedFiles::damagedQueueCountsWhatItLost_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("main file truncated") << "truncate";
    QTest::newRow("a page of items zeroed") << "zero";
}

void TestDamagedFiles::damagedQueueCountsWhatItLost()
{
    QFETCH(QString, damage);
    test::TestEnv env;
    {
        SyncManager queue(nullptr, nullptr);
        QVERIFY(queue.init());
        // Long enough that the items span several pages.
        for (int n = 1; n <= kWaiting; ++n)
            QVERIFY(queue.addItem("receipt",
                                  QJsonObject{{"amount_cents", 1000 * n},
                                              {"note", QString(1500, QLatin1Char('x'))}},
                                  QStringLiteral("ref-%1").arg(n)) > 0);
    }
    const QString path = QDir(env.dataDir()).filePath(SyncManager::fileName);
    QByteArray bytes = readAll(path);
    QVERIFY(bytes.size() >= 8 * kPage);
    if (damage == "truncate")
        bytes.truncate(bytes.size() - kPage);
    else
        bytes.replace(6 * kPage, kPage, QByteArray(kPage, '\0'));
    writeAll(path, bytes);

    SyncManager queue(nullptr, nullptr);
    QVERIFY(queue.init());
    QCOMPARE(damageReports().size(), 1);
    const DamageReport report = damageReports().first();
    QVERIFY(report.countKnown);
    QVERIFY(report.unreadable > 0);
    const QJsonArray items = queue.getAllItems();
    QCOMPARE(items.size() + report.unreadable, kWaiting);
    for (const QJsonValue &v : items) {
        const QJsonObject item = v.toObject();
        const int n = item.value("temp_id").toString().section('-', 1).toInt();
        QCOMPARE(item.value("payload").toObject().value("amount_cents").toInt(), 1000 * n);
    }
    QCOMPARE(readAll(report.keptAt), bytes);
    // New work gets an id past every recovered one.
    QVERIFY(queue.addItem("receipt", QJsonObject{{"amount_cents", 1}}, "ref-new") >
            items.last().toObject().value("id").toInteger());
}

void TestDamagedFiles::filesMoveFromDocumentsIntoTheDataFolder()
{
    test::TestEnv env;
    // As an older version left them after a crash: the store's log not yet written back.
    const QString oldStore = QDir(env.documentsDir()).filePath(LocalStoreService::kDefaultFileName);
    {
        LocalStoreService store(env.documentsDir(), {});
        QVERIFY(store.init());
        QJsonObject p = payment(1);
        QVERIFY(store.saveReceipt(p).ok());
        SyncManager queue(nullptr, nullptr);
        qputenv("KORVANE_DATA_DIR", env.documentsDir().toUtf8());
        QVERIFY(queue.init());
        QVERIFY(queue.addItem("receipt", QJsonObject{{"amount_cents", 500}}, "ref-q") > 0);
        for (const QString &suffix : {QString(), QStringLiteral("-wal")})
            QFile::copy(oldStore + suffix, env.path("crashed" + suffix));
    }
    qputenv("KORVANE_DATA_DIR", env.dataDir().toUtf8());
    QFile::remove(oldStore);
    for (const QString &suffix : {QString(), QStringLiteral("-wal")})
        QFile::copy(env.path("crashed" + suffix), oldStore + suffix);
    QVERIFY(QFile::exists(oldStore + "-wal"));

    const QString dir =
        settleIntoDataDir(LocalStoreService::kDefaultFileName, env.documentsDir(), env.dataDir());
    QCOMPARE(dir, env.dataDir());
    LocalStoreService store(dir, {});
    QVERIFY(store.init());
    QCOMPARE(store.getUnsyncedReceipts().value.size(), 1);
    SyncManager queue(nullptr, nullptr);
    QCOMPARE(queue.getAllItems().size(), 1);
    QCOMPARE(QFileInfo(SyncManager::slipFolder()).absolutePath(), env.dataDir());
    // Nothing of the program's own is left for a tidy-up of Documents to delete.
    QCOMPARE(QDir(env.documentsDir()).entryList(QDir::Files), QStringList());
}

void TestDamagedFiles::aFileThatCannotMoveIsReadWhereItIs()
{
    test::TestEnv env;
    {
        LocalStoreService store(env.documentsDir(), {});
        QVERIFY(store.init());
        QJsonObject p = payment(1);
        QVERIFY(store.saveReceipt(p).ok());
        // The log is still open beside the file when the next start moves it.
        QVERIFY(QFile::exists(QDir(env.documentsDir()).filePath("korvane_boxes.db-wal")));
        // Something in the way of the log in the data folder: the move must not split the two.
        QVERIFY(QDir(env.dataDir()).mkpath("korvane_boxes.db-wal/in-the-way"));
        const QString dir = settleIntoDataDir(LocalStoreService::kDefaultFileName,
                                              env.documentsDir(), env.dataDir());
        QCOMPARE(dir, env.documentsDir());
        QVERIFY(QFile::exists(QDir(env.documentsDir()).filePath("korvane_boxes.db-wal")));
    }
    LocalStoreService store(env.documentsDir(), {});
    QVERIFY(store.init());
    QCOMPARE(store.getUnsyncedReceipts().value.size(), 1);
}

QTEST_GUILESS_MAIN(TestDamagedFiles)
#include "tst_damaged_files.moc"
