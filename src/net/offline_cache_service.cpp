/*
 * Opens and closes the SQLite file of the offline cache and hands out its connection. Each object
 * gets a connection name of its own; init opens the file, applies the table list and only then
 * marks the cache open, which is what database() checks before giving out a usable handle.
 */
#include "net/offline_cache_service.h"

#include "store/box/sqlite_file.h"

#include <QSqlQuery>

#include <atomic>

namespace korvane {

namespace {
// Qt replaces a connection when another is added under the same name, so two services in one
// process need different ones: the first gets the suffix 1, the second 2.
QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("korvane_offline_cache_%1").arg(++counter);
}

const QStringList kCacheTables{
    QStringLiteral("CREATE TABLE IF NOT EXISTS api_cache (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                   "endpoint TEXT UNIQUE, data TEXT, timestamp INTEGER)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS students (id INTEGER PRIMARY KEY, surname TEXT, "
                   "first_name TEXT, grade TEXT, outstanding_balance REAL, data TEXT, "
                   "synced INTEGER DEFAULT 0, updated_at INTEGER)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS receipts (id INTEGER PRIMARY KEY, receipt_number "
                   "TEXT, student_id INTEGER, amount REAL, date TEXT, data TEXT, synced INTEGER "
                   "DEFAULT 0, created_at INTEGER)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS expenses (id INTEGER PRIMARY KEY, description "
                   "TEXT, amount REAL, date TEXT, category TEXT, data TEXT, synced INTEGER "
                   "DEFAULT 0, created_at INTEGER)")};

// Nothing in the cache waits to be sent: a damaged one is set aside and made afresh.
SalvagePlan cacheSalvagePlan()
{
    SalvagePlan plan;
    plan.what = QStringLiteral("The offline cache");
    plan.schema = {kCacheTables};
    return plan;
}
} // namespace

OfflineCacheService::OfflineCacheService() : m_connection(nextConnectionName()) {}

OfflineCacheService::~OfflineCacheService()
{
    closeSqlite(m_connection);
}

bool OfflineCacheService::init()
{
    if (m_open)
        return true;
    QString error;
    if (!openOwnerOnlySqlite(QString::fromLatin1(fileName), m_connection, cacheSalvagePlan(),
                             &error))
        return false;
    // The inner block destroys the db handle before closeSqlite can run; Qt warns when a
    // connection is removed while a handle to it still exists.
    bool created = false;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        created = migrateSchema(db, {kCacheTables}, &error);
    }
    if (!created) {
        // Closing again leaves nothing half open, so the next init starts from the beginning.
        closeSqlite(m_connection);
        return false;
    }
    m_open = true;
    return true;
}

QSqlDatabase OfflineCacheService::database() const
{
    // The false keeps Qt from opening the connection as a side effect. Before a successful init
    // the caller gets an invalid handle.
    return m_open ? QSqlDatabase::database(m_connection, false) : QSqlDatabase();
}

} // namespace korvane
