#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <exception>
#include <optional>
#include <stdexcept>

namespace korvane::server {

// Where a PostgreSQL database is, read from "postgresql://user[:password]@host[:port]/dbname".
// The password may instead come from KORVANE_DATABASE_PASSWORD or libpq's passfile.
struct PostgresTarget {
    QString user;
    QString password;
    QString host;
    int port = 5432;
    QString database;
    QString options; // libpq keywords from the query (sslmode, passfile, connect_timeout)

    // The URL without its password, fit for a log line.
    QString display() const;
};
// Reads the URL; on a refusal says why without repeating the URL (it may hold a password).
std::optional<PostgresTarget> parsePostgresUrl(const QString &url, QString *error);
bool isPostgresUrl(const QString &url);

// A statement refused because of what another request did at the same time, not because of
// this one: the request may be run again from the start (its transaction was rolled back).
class StorageConflict : public std::runtime_error {
public:
    enum class Kind {
        Retry,     // a deadlock or serialization failure: run the request again
        Duplicate, // a unique key taken meanwhile: run again, the check before it now sees it
        Busy,      // a lock not had within the lock time-out: the other request still runs
    };
    StorageConflict(Kind kind, const std::string &what) : std::runtime_error(what), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The server's database: one SQLite file (WAL, synchronous=FULL, schema stepped by PRAGMA
// user_version), or a PostgreSQL database that several server processes may share (the same
// schema, stepped by its schema_version table). The SQL the routes run is the same on both.
class Storage {
public:
    enum class Backend { Sqlite, Postgres };

    explicit Storage(const QString &connectionName = QStringLiteral("korvane-server"));
    ~Storage();

    // Opens the file and brings its schema up to date. `lastVersion` stops the steps at that
    // version (tests make a file of an earlier schema with it); -1 runs them all.
    bool open(const QString &path, QString *error, int lastVersion = -1);
    bool openPostgres(const PostgresTarget &target, QString *error);
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    Backend backend() const { return m_backend; }
    bool isPostgres() const { return m_backend == Backend::Postgres; }

    // Runs one bound statement; a failure is a server fault and throws (answered as 500).
    QSqlQuery exec(const QString &sql, const QVariantList &binds = {});
    // The first column of the first row, or nothing. Its statements stay prepared: a batch
    // runs the same look-ups for every entry.
    std::optional<QVariant> scalar(const QString &sql, const QVariantList &binds = {});
    // Runs a statement kept prepared, for the statements a batch runs once per entry. The
    // answer is the kept statement itself: read it before this SQL is run again.
    QSqlQuery &execKept(const QString &sql, const QVariantList &binds = {});
    // Runs an INSERT kept prepared and answers the new row's id, read in the same round trip
    // (RETURNING id): for the inserts made while a number is held.
    qint64 insertKept(const QString &sql, const QVariantList &binds = {});
    // The id of the row the query inserted (on PostgreSQL: the session's last identity value,
    // so call it right after the insert).
    qint64 lastInsertId(const QSqlQuery &q);
    // Runs a statement that cannot be prepared (transaction control, savepoints, schema).
    void command(const QString &sql);
    // Inside a write transaction: waits for any other writer holding the same name, until the
    // end of the transaction. SQLite's write transaction already excludes every other writer;
    // on PostgreSQL this serialises read-then-write work (a running balance) across processes.
    void serialise(const QString &name);

    // Write transactions: on SQLite they take the database lock at once; on PostgreSQL they are
    // READ COMMITTED, and whatever must not race (numbering, references) holds a row lock.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTx; }

private:
    bool migrate(QString *error, int lastVersion);
    bool migratePostgres(QString *error);
    void applySessionSettings();
    void afterFailure();
    // Calls afterFailure() when the statement it guards throws.
    class FailureGuard {
    public:
        explicit FailureGuard(Storage &s) : m_s(s), m_exceptions(std::uncaught_exceptions()) {}
        ~FailureGuard();

    private:
        Storage &m_s;
        int m_exceptions;
    };
    bool m_recovering = false;
    QString m_name;
    Backend m_backend = Backend::Sqlite;
    QHash<QString, QSqlQuery> m_scalars;
    QHash<QString, QSqlQuery> m_kept;
    bool m_inTx = false;
};

// Rolls back unless committed; every write handler holds one.
class Transaction {
public:
    explicit Transaction(Storage &s) : m_s(s) { m_s.begin(); }
    ~Transaction()
    {
        if (!m_done)
            m_s.rollback();
    }
    void commit()
    {
        m_s.commit();
        m_done = true;
    }

private:
    Storage &m_s;
    bool m_done = false;
};

// A nested step inside an open transaction: undone alone unless released, so one refused
// entry of a batch leaves the others standing.
class Savepoint {
public:
    explicit Savepoint(Storage &s) : m_s(s) { m_s.command(QStringLiteral("SAVEPOINT entry")); }
    ~Savepoint()
    {
        if (m_done)
            return;
        try {
            m_s.command(QStringLiteral("ROLLBACK TO entry"));
            m_s.command(QStringLiteral("RELEASE entry"));
        } catch (...) {
        }
    }
    void release()
    {
        m_s.command(QStringLiteral("RELEASE entry"));
        m_done = true;
    }

private:
    Storage &m_s;
    bool m_done = false;
};

QString nowIsoUtc();

// What the schema step that makes the general ledger runs after its SQL: the booking of the
// records it finds (gl::bookUnbooked). The program sets it before opening a database; the step
// met without it refuses rather than leave the books empty.
void setLedgerBooking(void (*book)(Storage &));

// The PostgreSQL schema, equal to the latest SQLite schema step (schema_postgresql.cpp).
extern const int kPostgresSchemaVersion;
extern const char *const kPostgresSchema;
// Steps after kPostgresSchemaVersion, each the twin of the SQLite step of the same number.
extern const QStringList kPostgresSteps;
// Part of a step the two back ends share.
extern const char *const kSchoolWideKeys;
extern const char *const kLedgerIndexesAndVoidDays;
extern const char *const kVoidsWithReasons;
// How many SQLite schema steps there are: the version a fresh SQLite file reaches.
int sqliteSchemaVersion();

} // namespace korvane::server
