/*
 * Saves generated student records through LocalStoreService and times that against plain SQLite
 * inserts of the same data. One list of records is built up front and shared by both sides; each
 * round then gives either side a new temporary directory and swaps which goes first. Results
 * travel as Timed values, where a negative ms means the run failed and ends the benchmark with
 * exit code 1. The medians over the rounds are printed last.
 */
#include "box_save_bench.h"

#include "bench_util.h"

#include "store/box/local_store_service.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace korvane::bench {

namespace {

constexpr int studentCount = 20000;

// Students shaped like the server's list answer, from a fixed seed, marked synced as the
// program marks what it reads from the server.
QList<QJsonObject> makeStudents()
{
    static const char *const surnames[] = {"Banda",  "Moyo",   "Ncube",  "Dube", "Sibanda",
                                           "Chirwa", "Mutasa", "Ndlovu", "Zulu", "Phiri"};
    static const char *const names[] = {"Chipo",   "Tendai", "Rudo",     "Farai", "Nyasha",
                                        "Tatenda", "Kuda",   "Thandiwe", "Sipho", "Ruvimbo"};
    // The order of the draws is part of the data: adding, removing or moving a call to random
    // changes the values drawn after it, and the timings then belong to other records.
    QRandomGenerator random(20240105);
    QList<QJsonObject> out;
    out.reserve(studentCount);
    for (int i = 0; i < studentCount; ++i) {
        // The bound 10 is the length of both arrays and must change with them, since a larger
        // bound would read past the end.
        const QString surname = QString::fromLatin1(surnames[random.bounded(10)]);
        const QString name = QString::fromLatin1(names[random.bounded(10)]);
        const QString grade = QString::number(1 + random.bounded(7));
        // Amounts are whole cents until they are stored. Invoiced is 10000 to 99999 and paid is
        // below invoiced, so at least one cent stays outstanding: 25000 invoiced and 10000 paid
        // become 250.0, 100.0 and a balance of 150.0.
        const qint64 invoiced = 10000 + random.bounded(90000);
        const qint64 paid = random.bounded(int(invoiced));
        out.append(QJsonObject{
            {QStringLiteral("id"), i + 1},
            {QStringLiteral("surname"), surname},
            {QStringLiteral("name"), name},
            {QStringLiteral("first_name"), name},
            {QStringLiteral("last_name"), surname},
            {QStringLiteral("full_name"), name + QLatin1Char(' ') + surname},
            {QStringLiteral("grade"), grade},
            {QStringLiteral("class_name"), QStringLiteral("Grade ") + grade},
            {QStringLiteral("admission_number"),
             QStringLiteral("ADM%1").arg(i + 1, 6, 10, QLatin1Char('0'))},
            {QStringLiteral("guardian_name"), QStringLiteral("Mr ") + surname},
            {QStringLiteral("guardian_phone"),
             QStringLiteral("+26377%1").arg(random.bounded(10000000), 7, 10, QLatin1Char('0'))},
            {QStringLiteral("address"),
             QStringLiteral("%1 Samora Machel Ave, Harare").arg(random.bounded(999))},
            {QStringLiteral("total_invoiced"), double(invoiced) / 100},
            {QStringLiteral("total_paid"), double(paid) / 100},
            {QStringLiteral("outstanding_balance"), double(invoiced - paid) / 100},
            {QStringLiteral("created_at"), QStringLiteral("2024-01-05T08:00:00.000Z")},
            {QStringLiteral("updated_at"), QStringLiteral("2024-01-05T08:00:00.000Z")},
            {QStringLiteral("synced"), true},
        });
    }
    return out;
}

struct Timed {
    // The default marks a failed run, so returning an empty Timed reports failure.
    double ms = -1;
    double cpuMs = 0; // processor time over the same span
};

Timed timeBoxSave(const QList<QJsonObject> &students, int round)
{
    // A new directory each call means the save meets a store without earlier rounds' rows. It is
    // declared before the store so that the store is destroyed first and the directory removed
    // after it.
    QTemporaryDir dir;
    LocalStoreService store(dir.path(), {});
    if (!store.init())
        return {};
    // As the program hands them over: each record its own copy, marked synced when read from
    // the answer (outside the clock, like the reading of the answer itself).
    QList<QJsonObject> records;
    records.reserve(students.size());
    for (const QJsonObject &s : students) {
        // The copy shares its data with s until it is written to. The insert below stores the
        // value already there, yet it is what gives the record data of its own.
        QJsonObject record = s;
        record.insert(QStringLiteral("synced"), true);
        records.append(std::move(record));
    }
    const double cpu = processorMs();
    QElapsedTimer t;
    t.start();
    const StoreResult r = store.saveStudents(records);
    // The wall clock is read before the processor time, so that call is not part of the span. The
    // result is checked only after both readings.
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const double cpuMs = processorMs() - cpu;
    if (!r.ok()) {
        std::fprintf(stderr, "round %d: saveStudents failed: %s\n", round, qPrintable(r.error));
        return {};
    }
    return {ms, cpuMs};
}

// The same rows as compact JSON text into a bare table, same journal settings, one transaction.
Timed timeBareInsert(const QList<QJsonObject> &students)
{
    QTemporaryDir dir;
    const QString connection = QStringLiteral("bench-bare");
    // Stays at the failed default unless each insert and the commit succeed.
    Timed out;
    {
        // The inner scope destroys db and the query before removeDatabase, which needs a
        // connection that nothing uses any more.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(dir.filePath(QStringLiteral("bare.db")));
        if (db.open()) {
            QSqlQuery q(db);
            // SQLite cannot switch to WAL inside a transaction, so the settings come first,
            // outside the clock along with the table.
            q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
            q.exec(QStringLiteral(
                "CREATE TABLE rows (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID"));
            const double cpu = processorMs();
            QElapsedTimer t;
            t.start();
            // Without the explicit transaction SQLite would commit, and sync, after each row.
            db.transaction();
            q.prepare(QStringLiteral("INSERT OR REPLACE INTO rows (key, value) VALUES (?, ?)"));
            bool ok = true;
            for (const QJsonObject &s : students) {
                q.addBindValue(QString::number(s.value(QLatin1String("id")).toInteger()));
                // Turning the record into JSON text is inside the clock, so the bare side pays for
                // it too.
                q.addBindValue(QString::fromUtf8(QJsonDocument(s).toJson(QJsonDocument::Compact)));
                // After a failed insert no further one is executed, and the commit is skipped.
                ok = ok && q.exec();
            }
            ok = ok && db.commit();
            // Braced values are evaluated left to right, so the wall clock is again read first.
            if (ok)
                out = {double(t.nsecsElapsed()) / 1e6, processorMs() - cpu};
            db.close();
        }
    }
    // Frees the name, which the next round registers again.
    QSqlDatabase::removeDatabase(connection);
    return out;
}

} // namespace

int runBoxSaveStudents(const QStringList &args)
{
    const int rounds = roundsArg(args, 5);
    const QList<QJsonObject> students = makeStudents();
    std::vector<double> work, base, workCpu, baseCpu;
    for (int i = 0; i < rounds; ++i) {
        const bool boxFirst = i % 2 == 0;
        // Round 1 (i = 0) times the box first and leaves b1 as an unused placeholder; round 2 (i =
        // 1) times the bare table first and keeps that result in b1 until b takes it.
        const Timed b1 = boxFirst ? Timed{} : timeBareInsert(students);
        const Timed a = timeBoxSave(students, i + 1);
        const Timed b = boxFirst ? timeBareInsert(students) : b1;
        if (a.ms < 0 || b.ms < 0)
            return 1;
        work.push_back(a.ms);
        base.push_back(b.ms);
        workCpu.push_back(a.cpuMs);
        baseCpu.push_back(b.cpuMs);
        std::printf(
            "round %d: box %.1f ms (processor %.0f ms), bare table %.1f ms (processor %.0f ms)\n",
            i + 1, a.ms, a.cpuMs, b.ms, b.cpuMs);
        std::fflush(stdout);
    }
    const double w = medianOf(work);
    const double b = medianOf(base);
    // Where processor time is not available the median is 0, and the line is left out instead of
    // dividing by it.
    if (medianOf(baseCpu) > 0)
        std::printf(
            "box_save_students processor time: box %.0f ms, bare table %.0f ms, ratio %.2f\n",
            medianOf(workCpu), medianOf(baseCpu), medianOf(workCpu) / medianOf(baseCpu));
    // The ratio is the median box time over the median bare time, not a median of each round's
    // ratio: 300 ms against 200 ms prints 1.50.
    std::printf("box_save_students value=%.1f unit=ms ratio=%.2f baseline=the same %d JSON rows "
                "inserted into a bare SQLite table (WAL, synchronous=FULL) in one transaction "
                "(median of %d rounds)\n",
                w, w / b, studentCount, rounds);
    return 0;
}

} // namespace korvane::bench
