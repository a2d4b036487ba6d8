// Backups of a running server: a copy taken while clients keep paying holds every receipt
// acknowledged before it began, once, with gap-free numbers, and restores into a server that
// answers with it. Restore refuses what would lose or damage data.
#include "sample_slips.h"
#include "server_command.h"
#include "server_process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>

using namespace korvane::test;

namespace {

using Clock = std::chrono::steady_clock;

// Runs the backup and restore commands as processes beside real servers, then judges the outcome
// twice: by opening the SQLite files directly and by asking a server started on the restored
// folder. Under load, worker threads note for each receipt when it was sent and answered, and the
// main thread later compares those times with the start and end of the backup to decide which
// receipts the copy must hold. The other tests cover what a restore keeps of the data it replaces,
// and the refusals with their messages.
struct Acknowledged {
    QString ref;
    qint64 id = 0;
    QString number;
    // The steady clock is not moved by changes of the system time, so times taken on different
    // threads can be compared.
    Clock::time_point sent;
    Clock::time_point answered;
};

// Reads a SQLite file through its own connection, closed with this object.
class Db {
public:
    // The object's address makes the connection name unique among live objects, so two files can
    // be open at once, as the restored and the kept database are below.
    explicit Db(const QString &path) : m_name(QStringLiteral("tst-backup-%1").arg(quintptr(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~Db()
    {
        // The false keeps database() from opening the connection again. The temporary handle is
        // gone at the end of this statement, as removeDatabase() needs; a query from this object
        // must likewise be destroyed before it.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlQuery query(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        // A failure is not reported here: the caller gets the query back and can ask lastError(),
        // or simply finds no rows.
        q.exec(sql);
        return q;
    }
    QVariant value(const QString &sql)
    {
        QSqlQuery q = query(sql);
        // No row, or a failed statement, gives an invalid QVariant, which reads as 0 or an empty
        // string.
        return q.next() ? q.value(0) : QVariant();
    }

private:
    QString m_name;
};

const QString kPassword = ServerProcess::defaultDemoPassword();
// One constant for both the upload and the comparison after the restore, so the two must match
// byte for byte.
const QByteArray kSlip = samplePdf();

} // namespace

class TstServerBackup : public QObject {
    Q_OBJECT

private slots:
    void backupUnderLoadRestoresEveryAcknowledgedReceipt();
    void restoreKeepsTheReplacedDataAside();
    void refusals();
};

void TstServerBackup::backupUnderLoadRestoresEveryAcknowledgedReceipt()
{
    ServerProcess live;
    // The checks below count receipts and students from nothing, so the server must start with
    // accounts but no such records.
    QVERIFY2(live.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             live.output().constData());
    ApiClient clerk(live.baseUrl());
    QVERIFY(clerk.login(QStringLiteral("clerk"), kPassword).contains(QStringLiteral("access")));
    const qint64 student =
        clerk
            .post(QStringLiteral("/api/students/"),
                  QJsonObject{{"surname", "Banda"}, {"name", "Ama"}, {"grade", "5"}})
            .object()
            .value(QStringLiteral("id"))
            .toInteger();
    QVERIFY(student > 0);
    const QJsonObject slip =
        clerk.upload(QStringLiteral("/api/uploads/"), QStringLiteral("slip.pdf"), kSlip).object();
    const QString slipName = slip.value(QStringLiteral("stored_name")).toString();
    QVERIFY(!slipName.isEmpty());

    // Four clients pay without pause, each on its own connection, until told to stop (or a
    // bound on count and time is reached).
    constexpr int kClients = 4;
    std::atomic<bool> stop{false};
    std::atomic<int> acknowledgedCount{0};
    // Guards the list only. The counter is atomic, so the main thread can poll it without taking
    // the lock.
    QMutex lock;
    QList<Acknowledged> acknowledged;
    QList<QThread *> workers;
    const QUrl base = live.baseUrl();
    for (int w = 0; w < kClients; ++w) {
        // All but w is captured by reference, so these locals must outlive the threads. w is
        // copied because the loop changes it while the threads run.
        workers.append(QThread::create([&, w] {
            // Made inside the thread, since its network access manager belongs to the thread that
            // creates it.
            ApiClient api(base);
            if (!api.login(QStringLiteral("clerk"), kPassword).contains(QStringLiteral("access")))
                return;
            QElapsedTimer running;
            running.start();
            for (int n = 0; n < 1500 && !stop && running.elapsed() < 90000; ++n) {
                Acknowledged a;
                a.ref = QStringLiteral("load-%1-%2").arg(w).arg(n);
                // Taken before the request leaves, with the other time taken after its answer is
                // in, so the moment of storing lies between the two.
                a.sent = Clock::now();
                const ApiReply r = api.post(QStringLiteral("/api/receipts/"),
                                            QJsonObject{{"student", student},
                                                        {"amount", 10 + n % 7},
                                                        {"payment_method", "cash"},
                                                        {"client_ref", a.ref}});
                a.answered = Clock::now();
                // Integer division keeps the class of the status: 201 / 100 is 2, 409 / 100 is 4.
                // A payment that was not acknowledged carries no promise and is not listed.
                if (r.status / 100 != 2)
                    continue;
                a.id = r.object().value(QStringLiteral("id")).toInteger();
                a.number = r.object().value(QStringLiteral("receipt_number")).toString();
                QMutexLocker locked(&lock);
                acknowledged.append(a);
                ++acknowledgedCount;
            }
        }));
        workers.last()->start();
    }
    // Gives up after 60 seconds without failing the test; the checks further down judge what was
    // reached.
    const auto waitFor = [&](int count) {
        QElapsedTimer t;
        t.start();
        while (acknowledgedCount < count && t.elapsed() < 60000)
            QThread::msleep(20);
    };

    // Lets some receipts build up first, so that the copy has something to prove.
    waitFor(60);
    QTemporaryDir backups;
    const QString file = backups.filePath(QStringLiteral("korvane-backup.sqlite3"));
    const Clock::time_point backupBegan = Clock::now();
    const int before = acknowledgedCount;
    const CommandRun backup = runServerCommand(
        {QStringLiteral("backup"), QStringLiteral("--data"), live.dataDir(), file});
    const Clock::time_point backupEnded = Clock::now();
    const int during = acknowledgedCount - before;
    // The target is fixed when the call is made: at 200 acknowledged it waits for 260. These late
    // payments give the check for receipts sent after the copy its cases.
    waitFor(acknowledgedCount + 60); // writing goes on after the copy
    stop = true;
    for (QThread *t : workers) {
        // Once each thread has ended, the list can be read without the lock.
        t->wait();
        delete t;
    }
    live.stop();
    // Checked only now because a failed QVERIFY returns at once, and the workers would still be
    // using the locals of this function.
    QVERIFY2(backup.exitCode == 0, backup.output.constData());
    qInfo("%d receipts acknowledged before the backup, %d while it ran, %d in all", before, during,
          int(acknowledged.size()));

    // Not started yet: until the restore is done, this object only lends its data folder.
    ServerProcess restored;
    const CommandRun restore = runServerCommand(
        {QStringLiteral("restore"), QStringLiteral("--data"), restored.dataDir(), file});
    QVERIFY2(restore.exitCode == 0, restore.output.constData());

    {
        // The enclosing block closes this connection before a server is started on the same file.
        Db db(restored.dataDir() + QStringLiteral("/korvane.sqlite3"));
        QCOMPARE(db.value(QStringLiteral("PRAGMA integrity_check")).toString(),
                 QStringLiteral("ok"));
        // A snapshot: numbers 1..N, each once.
        QSqlQuery numbers = db.query(QStringLiteral("SELECT number FROM receipts ORDER BY number"));
        // Ordered by number, so a gap or a repeat breaks the count at once: 1, 2, 4 fails at the
        // third row, where 3 is expected.
        qint64 expected = 1;
        while (numbers.next())
            QCOMPARE(numbers.value(0).toLongLong(), expected++);
        // The counter ends one past the last number: three rows leave it at 4, so the copy holds
        // 3.
        QVERIFY(expected - 1 >= before);

        QHash<QString, QPair<qint64, qint64>> stored; // ref -> (id, number); counts duplicates
        // A repeated ref overwrites its entry in the other hash, so only this count can show that
        // a receipt was stored twice.
        QHash<QString, int> times;
        QSqlQuery rows = db.query(QStringLiteral("SELECT ref, id, number FROM receipts"));
        while (rows.next()) {
            const QString ref = rows.value(0).toString();
            stored.insert(ref, {rows.value(1).toLongLong(), rows.value(2).toLongLong()});
            ++times[ref];
        }
        int checked = 0;
        for (const Acknowledged &a : std::as_const(acknowledged)) {
            // Answered before the backup began means stored by then, so it must be in the copy.
            // Receipts that overlap the backup match neither branch, because the copy may rightly
            // hold them or not.
            if (a.answered < backupBegan) {
                QVERIFY2(times.value(a.ref) == 1, qPrintable(a.ref));
                QCOMPARE(stored.value(a.ref).first, a.id);
                // The column holds the bare number and the API gives the label: 42 becomes
                // RCT-000042.
                QCOMPARE(QStringLiteral("RCT-%1").arg(stored.value(a.ref).second, 6, 10,
                                                      QLatin1Char('0')),
                         a.number);
                ++checked;
            } else if (a.sent > backupEnded) {
                // Paid after the copy was finished: not in it.
                QVERIFY2(!times.contains(a.ref), qPrintable(a.ref));
            }
        }
        QCOMPARE(checked, before);
    }

    // The slip came along, byte for byte, and the restored server answers with the records.
    QFile restoredSlip(restored.dataDir() + QStringLiteral("/uploads/") + slipName);
    QVERIFY(restoredSlip.open(QIODevice::ReadOnly));
    QCOMPARE(restoredSlip.readAll(), kSlip);
    // Started without --demo, so the clerk's account has to come from the restored database.
    QVERIFY2(restored.start({}), restored.output().constData());
    ApiClient after(restored.baseUrl());
    QVERIFY(after.login(QStringLiteral("clerk"), kPassword).contains(QStringLiteral("access")));
    const Acknowledged &first = acknowledged.first();
    const ApiReply r = after.get(QStringLiteral("/api/receipts/%1/").arg(first.id));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.object().value(QStringLiteral("receipt_number")).toString(), first.number);
}

void TstServerBackup::restoreKeepsTheReplacedDataAside()
{
    // Two servers' worth of data: A with one student, B with two. Restoring A's backup over
    // B keeps B beside it, and a second restore does not overwrite what the first kept.
    ServerProcess a;
    ServerProcess b;
    // The pairs hold pointers, so the loop starts the two servers declared above and leaves them
    // running after it.
    for (auto [server, students] : {std::pair{&a, 1}, std::pair{&b, 2}}) {
        QVERIFY2(server->start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
                 server->output().constData());
        ApiClient api(server->baseUrl());
        api.login(QStringLiteral("clerk"), kPassword);
        for (int i = 0; i < students; ++i)
            QCOMPARE(api.post(QStringLiteral("/api/students/"),
                              QJsonObject{
                                  {"surname", "S"}, {"name", QString::number(i)}, {"grade", "3"}})
                         .status,
                     201);
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.sqlite3"));
    // A is still running here: a backup does not need its server stopped.
    QCOMPARE(
        runServerCommand({QStringLiteral("backup"), QStringLiteral("--data"), a.dataDir(), file})
            .exitCode,
        0);
    // A restore is refused while a server runs on the folder, so B has to stop first.
    b.stop();
    // The same restore runs twice. The first puts B's data aside under the plain suffix; the
    // second finds that name taken and must use the one ending in .1.
    for (const QString &aside :
         {QStringLiteral(".before-restore"), QStringLiteral(".before-restore.1")}) {
        const CommandRun run = runServerCommand(
            {QStringLiteral("restore"), QStringLiteral("--data"), b.dataDir(), file});
        QVERIFY2(run.exitCode == 0, run.output.constData());
        const QString kept = b.dataDir() + QStringLiteral("/korvane.sqlite3") + aside;
        QVERIFY2(QFile::exists(kept), qPrintable(kept));
        // The uploads folder goes aside with the same suffix as the database, so the two can be
        // matched again.
        QVERIFY(QFileInfo(b.dataDir() + QStringLiteral("/uploads") + aside).isDir());
    }
    {
        Db restored(b.dataDir() + QStringLiteral("/korvane.sqlite3"));
        QCOMPARE(restored.value(QStringLiteral("SELECT count(*) FROM students")).toInt(), 1);
        // The audit trail came along, and is as append-only in the copy as it was.
        QCOMPARE(restored
                     .value(QStringLiteral("SELECT count(*) FROM audit_trail WHERE kind = "
                                           "'create' AND record_type = 'student'"))
                     .toInt(),
                 1);
        // The delete has to fail; query() hands back the failed statement so that its error can be
        // read.
        QVERIFY(restored.query(QStringLiteral("DELETE FROM audit_trail")).lastError().isValid());
        // This tells the two kept copies apart: the first holds B's two students, while the second
        // restore set aside A's data with one. Had the second overwritten the first, the count
        // would be 1.
        Db kept(b.dataDir() + QStringLiteral("/korvane.sqlite3.before-restore"));
        QCOMPARE(kept.value(QStringLiteral("SELECT count(*) FROM students")).toInt(), 2);
    }
    // B's own server starts on what was restored, and answers the trail of A.
    QVERIFY2(b.start({}), b.output().constData());
    ApiClient bursar(b.baseUrl());
    bursar.login(QStringLiteral("bursar"), kPassword);
    const QJsonArray made =
        bursar.get(QStringLiteral("/api/audit-trail/?record_type=student")).array();
    // B made two students of its own, so a single entry shows that the trail was replaced and not
    // merged.
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.first().toObject().value(QStringLiteral("username")).toString(),
             QStringLiteral("clerk"));
}

void TstServerBackup::refusals()
{
    ServerProcess live;
    QVERIFY2(live.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             live.output().constData());
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.sqlite3"));
    QCOMPARE(
        runServerCommand({QStringLiteral("backup"), QStringLiteral("--data"), live.dataDir(), good})
            .exitCode,
        0);

    // A copy whose schema is newer than this program's.
    const QString newer = dir.filePath(QStringLiteral("newer.sqlite3"));
    QVERIFY(QFile::copy(good, newer));
    // Gives the copy its uploads folder, so that the schema version is the only reason left to
    // refuse it. The next two files get one for the same reason.
    QVERIFY(QDir().mkdir(newer + QStringLiteral(".uploads")));
    {
        Db db(newer);
        db.query(QStringLiteral("PRAGMA user_version = 999"));
    }
    const QString notDb = dir.filePath(QStringLiteral("notes.txt"));
    // 200 lines of 23 bytes make 4600, far more than the 100 bytes of a SQLite header, so the file
    // is not turned down merely for being short.
    QVERIFY(writeFile(notDb, QByteArray("these are not receipts\n").repeated(200)));
    QVERIFY(QDir().mkdir(notDb + QStringLiteral(".uploads")));
    const QString otherDb = dir.filePath(QStringLiteral("other.sqlite3"));
    {
        Db db(otherDb);
        db.query(QStringLiteral("CREATE TABLE things (x)"));
    }
    QVERIFY(QDir().mkdir(otherDb + QStringLiteral(".uploads")));
    const QString lonely = dir.filePath(QStringLiteral("lonely.sqlite3"));
    // A good copy without the folder beside it, so only the missing uploads can be the reason.
    QVERIFY(QFile::copy(good, lonely));

    struct Case {
        const char *what;
        QStringList arguments;
        QByteArray message;
    };
    // Only a path: the test never creates this folder, so whatever is in it later came from a
    // refused restore.
    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    const QString nowhere = dir.filePath(QStringLiteral("nowhere.sqlite3"));
    const QString dangling = dir.filePath(QStringLiteral("dangling.sqlite3"));
    QVERIFY(QFile::link(nowhere, dangling));
    const QList<Case> cases = {
        {"backup onto a link that points nowhere",
         {QStringLiteral("backup"), QStringLiteral("--data"), live.dataDir(), dangling},
         "is a symbolic link"},
        {"restore onto a running server",
         {QStringLiteral("restore"), QStringLiteral("--data"), live.dataDir(), good},
         "a korvane-server is running"},
        {"a newer schema",
         {QStringLiteral("restore"), QStringLiteral("--data"), fresh, newer},
         "schema version 999"},
        {"not a database",
         {QStringLiteral("restore"), QStringLiteral("--data"), fresh, notDb},
         "not a SQLite database"},
        {"another program's database",
         {QStringLiteral("restore"), QStringLiteral("--data"), fresh, otherDb},
         "not a Korvane database"},
        {"no uploads beside the file",
         {QStringLiteral("restore"), QStringLiteral("--data"), fresh, lonely},
         "has no uploads folder"},
        {"backup over an existing file",
         {QStringLiteral("backup"), QStringLiteral("--data"), live.dataDir(), good},
         "exists already"},
        {"backup of a PostgreSQL database that does not answer",
         {QStringLiteral("backup"), QStringLiteral("--database"),
          QStringLiteral("postgresql://k@127.0.0.1:1/k"), QStringLiteral("--data"), live.dataDir(),
          dir.filePath(QStringLiteral("pg.sqlite3"))},
         "pg_dump failed"},
    };
    // Hashed before the cases run, because one of them names this file as the target of a backup
    // and another as the source of a restore.
    const QByteArray goodBytes = [&] {
        QFile f(good);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }();
    for (const Case &c : cases) {
        const CommandRun run = runServerCommand(c.arguments);
        // Exactly 1 and not just any failure, so a command that ends with some other code does not
        // pass for a refusal.
        QVERIFY2(run.exitCode == 1, c.what);
        QVERIFY2(run.output.contains(c.message),
                 qPrintable(QString::fromLatin1(c.what) + QStringLiteral(": ") +
                            QString::fromUtf8(run.output)));
    }
    // Nothing refused left a database behind, wrote through a link, or touched the backup.
    QVERIFY(!QFileInfo::exists(nowhere));
    QVERIFY(!QFile::exists(fresh + QStringLiteral("/korvane.sqlite3")));
    // Also holds when the folder was never made, since the listing is then empty.
    QVERIFY(QDir(fresh).entryList({QStringLiteral("*restoring*")}, QDir::AllEntries).isEmpty());
    QFile f(good);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256), goodBytes);
    // The running server still answers.
    ApiClient api(live.baseUrl());
    QVERIFY(api.login(QStringLiteral("clerk"), kPassword).contains(QStringLiteral("access")));
}

QTEST_GUILESS_MAIN(TstServerBackup)
#include "tst_server_backup.moc"
