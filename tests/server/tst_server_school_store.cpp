// A store's statements name their school by a mark: on a real file with two schools, every
// statement reads and writes its own school alone, and the school's value lands between the
// caller's values where the mark stands.
#include "school_store.h"
#include "storage.h"

#include <QTemporaryDir>
#include <QTest>

using namespace korvane::server;

namespace {

// The store's statements, opened up for the test.
class Probe : public SchoolStore {
public:
    using SchoolStore::SchoolStore;
    // Gives the first column of each row as text, in the statement's order, so a case can state
    // its whole answer as a string list.
    QStringList rows(const QString &sql, const QVariantList &binds) const
    {
        QSqlQuery q = exec(sql, binds);
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    using SchoolStore::insert;
    using SchoolStore::scalar;
};

} // namespace

class TstServerSchoolStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void statements_data();
    void statements();
    // Must stay after statements(): Qt Test runs the slots in this order, and the bank stored here
    // would join school 2's expected rows.
    void insertIsOfItsSchool();

private:
    QTemporaryDir m_dir;
    // Declared after the directory so that it is destroyed first, before the directory and the
    // file in it are removed.
    Storage m_db{QStringLiteral("school-store")};
};

void TstServerSchoolStore::initTestCase()
{
    // The schema up to the schools and their records; the ledger's step needs the server's
    // booking, which a store's statements do not.
    constexpr int kVersionOfSchools = 6;
    QString error;
    QVERIFY2(m_db.open(m_dir.filePath(QStringLiteral("k.sqlite3")), &error, kVersionOfSchools),
             qPrintable(error));
    m_db.exec(QStringLiteral("INSERT INTO schools (id, name, created_at) VALUES (2, 'Other', '')"));
    // The schools take turns, so the ids run Alpha 1, Beta 2, Gamma 3, Delta 4, and a statement
    // that lost its school would show the other's names between its own.
    for (const auto &[school, name] : {std::pair{1, "Alpha"}, std::pair{2, "Beta"},
                                       std::pair{1, "Gamma"}, std::pair{2, "Delta"}})
        m_db.exec(QStringLiteral("INSERT INTO banks (school_id, name) VALUES (?, ?)"),
                  {school, QString::fromLatin1(name)});
}

void TstServerSchoolStore::statements_data()
{
    QTest::addColumn<qint64>("school");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("binds");
    QTest::addColumn<QStringList>("rows");

    const QString all = QStringLiteral("SELECT name FROM banks WHERE %school ORDER BY id");
    QTest::newRow("first school") << qint64(1) << all << QVariantList{}
                                  << QStringList{"Alpha", "Gamma"};
    QTest::newRow("second school")
        << qint64(2) << all << QVariantList{} << QStringList{"Beta", "Delta"};
    // The values must be bound as "Beta", 2, 0. With the school put last, the statement would ask
    // for school 0 and ids above 2, and Delta would be missing.
    QTest::newRow("values before and after the mark")
        << qint64(2)
        << QStringLiteral("SELECT name FROM banks WHERE name <> ? AND %school AND id > ? "
                          "ORDER BY id")
        << QVariantList{"Beta", 0} << QStringList{"Delta"};
    // Both marks stand before the caller's value, so the values are 1, 1, "Gamma". Beta also has a
    // smaller id than Gamma; the mark on a keeps it out.
    QTest::newRow("an alias, twice in a join")
        << qint64(1)
        << QStringLiteral("SELECT a.name FROM banks a JOIN banks b ON b.id > a.id AND %school(b) "
                          "WHERE %school(a) AND b.name = ?")
        << QVariantList{"Gamma"} << QStringList{"Alpha"};
    QTest::newRow("no such school") << qint64(3) << all << QVariantList{} << QStringList{};
}

void TstServerSchoolStore::statements()
{
    QFETCH(qint64, school);
    QFETCH(QString, sql);
    QFETCH(QVariantList, binds);
    QFETCH(QStringList, rows);
    QCOMPARE(Probe(m_db, SchoolId{school}).rows(sql, binds), rows);
}

void TstServerSchoolStore::insertIsOfItsSchool()
{
    const Probe store(m_db, SchoolId{2});
    const qint64 id =
        store.insert(QStringLiteral("INSERT INTO banks (name, school_id) VALUES (?, %school_id)"),
                     {QStringLiteral("Epsilon")});
    // Read through the storage itself, with the column named and no mark, so the check does not
    // lean on what it tests.
    QCOMPARE(
        m_db.scalar(QStringLiteral("SELECT school_id FROM banks WHERE id = ?"), {id})->toLongLong(),
        qint64(2));
    QVERIFY(!Probe(m_db, SchoolId{1})
                 .scalar(QStringLiteral("SELECT 1 FROM banks WHERE id = ? AND %school"), {id}));
    // The same statement finds the row for school 2, so the empty answer above comes from the
    // school and not from the id.
    QVERIFY(store.scalar(QStringLiteral("SELECT 1 FROM banks WHERE id = ? AND %school"), {id}));
}

QTEST_GUILESS_MAIN(TstServerSchoolStore)
#include "tst_server_school_store.moc"
