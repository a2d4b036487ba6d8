#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace korvane::server {

// The server's one SQLite file: WAL, synchronous=FULL, schema stepped by PRAGMA user_version.
class Storage {
public:
    explicit Storage(const QString &connectionName = QStringLiteral("korvane-server"));
    ~Storage();

    // Opens the file and brings its schema up to date. `lastVersion` stops the steps at that
    // version (tests make a file of an earlier schema with it); -1 runs them all.
    bool open(const QString &path, QString *error, int lastVersion = -1);
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // Runs one bound statement; a failure is a server fault and throws (answered as 500).
    QSqlQuery exec(const QString &sql, const QVariantList &binds = {});
    // The first column of the first row, or nothing. Its statements stay prepared: a batch
    // runs the same look-ups for every entry.
    std::optional<QVariant> scalar(const QString &sql, const QVariantList &binds = {});
    // Runs a statement kept prepared, for the statements a batch runs once per entry. The
    // answer is the kept statement itself: read it before this SQL is run again.
    QSqlQuery &execKept(const QString &sql, const QVariantList &binds = {});
    qint64 lastInsertId(const QSqlQuery &q) const;

    // Write transactions take the database lock at once, so numbering read inside them holds.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTx; }

private:
    bool migrate(QString *error, int lastVersion);
    QString m_name;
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
    explicit Savepoint(Storage &s) : m_s(s) { m_s.execKept(QStringLiteral("SAVEPOINT entry")); }
    ~Savepoint()
    {
        if (m_done)
            return;
        try {
            m_s.execKept(QStringLiteral("ROLLBACK TO entry"));
            m_s.execKept(QStringLiteral("RELEASE entry"));
        } catch (...) {
        }
    }
    void release()
    {
        m_s.execKept(QStringLiteral("RELEASE entry"));
        m_done = true;
    }

private:
    Storage &m_s;
    bool m_done = false;
};

QString nowIsoUtc();

} // namespace korvane::server
