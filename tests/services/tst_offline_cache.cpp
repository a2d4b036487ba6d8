/*
 * Checks that OfflineCacheService creates its SQLite file with the expected access rights, tables
 * and settings, keeps rows when the file is opened again, and recovers from a failed start.
 * TestEnv provides the data folder, and the second test redirects it through the KORVANE_DATA_DIR
 * variable.
 */
#include "net/offline_cache_service.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace korvane;

class TestOfflineCache : public QObject {
    Q_OBJECT
private slots:
    void createsFileWithTables();
    void failureIsSwallowedAndRetried();
};

void TestOfflineCache::createsFileWithTables()
{
    test::TestEnv env;
    {
        // The block ends this cache before a second one opens the same file, so the later row
        // count comes from disk.
        OfflineCacheService cache;
        QVERIFY(cache.init());
        QVERIFY(cache.init()); // a second call keeps the handle
        const QString path =
            QDir(env.dataDir()).filePath(QStringLiteral("korvane_offline_cache.db"));
        QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                             QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());

        QSqlDatabase db = cache.database();
        QSqlQuery q(db);
        // SQLite's internal tables are filtered out, and rowid order lists the rest as they were
        // created.
        QVERIFY(q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' "
                                      "AND name NOT LIKE 'sqlite_%' ORDER BY rowid")));
        QStringList tables;
        while (q.next())
            tables << q.value(0).toString();
        QCOMPARE(tables, (QStringList{"api_cache", "students", "receipts", "expenses"}));

        const QStringList columns = [&] {
            QStringList out;
            const QSqlRecord rec = db.record(QStringLiteral("receipts"));
            for (int i = 0; i < rec.count(); ++i)
                out << rec.fieldName(i);
            return out;
        }();
        QCOMPARE(columns, (QStringList{"id", "receipt_number", "student_id", "amount", "date",
                                       "data", "synced", "created_at"}));
        // next() moves to the single result row; value() has nothing to read before that.
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        // Unique endpoint keys: one cached answer per endpoint.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO api_cache (endpoint, data) VALUES ('a', '1')")));
        QVERIFY(
            !q.exec(QStringLiteral("INSERT INTO api_cache (endpoint, data) VALUES ('a', '2')")));
    }
    // Opening an existing file keeps its rows.
    OfflineCacheService again;
    QVERIFY(again.init());
    QSqlQuery q(again.database());
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM api_cache")) && q.next());
    // One row: the first insert was kept and the duplicate endpoint was refused.
    QCOMPARE(q.value(0).toInt(), 1);
}

void TestOfflineCache::failureIsSwallowedAndRetried()
{
    test::TestEnv env;
    // A data "folder" that is a plain file: nothing can be created under it.
    const QString blocker = env.path(QStringLiteral("blocker"));
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // The variable is changed before the cache is constructed, and init() then has to fail by
    // returning false.
    qputenv("KORVANE_DATA_DIR", blocker.toUtf8());
    OfflineCacheService cache;
    QVERIFY(!cache.init());
    QVERIFY(!cache.isOpen());

    qputenv("KORVANE_DATA_DIR", env.dataDir().toUtf8());
    // The same object succeeds once the folder is usable, so a failed init() must leave no state
    // that blocks another try, and the folder must be looked up again.
    QVERIFY(cache.init());
    QVERIFY(cache.isOpen());
}

QTEST_GUILESS_MAIN(TestOfflineCache)
#include "tst_offline_cache.moc"
