#include "box_save_bench.h"

#include "bench_util.h"

#include "services/local_store_service.h"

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

// Students shaped like the server's list answer, from a fixed seed.
QList<QJsonObject> makeStudents()
{
    static const char *const surnames[] = {"Banda", "Moyo", "Ncube", "Dube", "Sibanda", "Chirwa",
                                           "Mutasa", "Ndlovu", "Zulu", "Phiri"};
    static const char *const names[] = {"Chipo", "Tendai", "Rudo", "Farai", "Nyasha", "Tatenda",
                                        "Kuda", "Thandiwe", "Sipho", "Ruvimbo"};
    QRandomGenerator random(20240105);
    QList<QJsonObject> out;
    out.reserve(studentCount);
    for (int i = 0; i < studentCount; ++i) {
        const QString surname = QString::fromLatin1(surnames[random.bounded(10)]);
        const QString name = QString::fromLatin1(names[random.bounded(10)]);
        const QString grade = QString::number(1 + random.bounded(7));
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
            {QStringLiteral("admission_number"), QStringLiteral("ADM%1").arg(i + 1, 6, 10, QLatin1Char('0'))},
            {QStringLiteral("guardian_name"), QStringLiteral("Mr ") + surname},
            {QStringLiteral("guardian_phone"), QStringLiteral("+26377%1").arg(random.bounded(10000000), 7, 10, QLatin1Char('0'))},
            {QStringLiteral("address"), QStringLiteral("%1 Samora Machel Ave, Harare").arg(random.bounded(999))},
            {QStringLiteral("total_invoiced"), double(invoiced) / 100},
            {QStringLiteral("total_paid"), double(paid) / 100},
            {QStringLiteral("outstanding_balance"), double(invoiced - paid) / 100},
            {QStringLiteral("created_at"), QStringLiteral("2024-01-05T08:00:00.000Z")},
            {QStringLiteral("updated_at"), QStringLiteral("2024-01-05T08:00:00.000Z")},
        });
    }
    return out;
}

double timeBoxSave(const QList<QJsonObject> &students, int round)
{
    QTemporaryDir dir;
    LocalStoreService store(dir.path(), {});
    if (!store.init())
        return -1;
    QList<QJsonObject> records = students;
    QElapsedTimer t;
    t.start();
    const StoreResult r = store.saveStudents(records);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (!r.ok()) {
        std::fprintf(stderr, "round %d: saveStudents failed: %s\n", round, qPrintable(r.error));
        return -1;
    }
    return ms;
}

// The same rows as compact JSON text into a bare table, same journal settings, one transaction.
double timeBareInsert(const QList<QJsonObject> &students)
{
    QTemporaryDir dir;
    const QString connection = QStringLiteral("bench-bare");
    double ms = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(dir.filePath(QStringLiteral("bare.db")));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
            q.exec(QStringLiteral("CREATE TABLE rows (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID"));
            QElapsedTimer t;
            t.start();
            db.transaction();
            q.prepare(QStringLiteral("INSERT OR REPLACE INTO rows (key, value) VALUES (?, ?)"));
            bool ok = true;
            for (const QJsonObject &s : students) {
                q.addBindValue(QString::number(s.value(QLatin1String("id")).toInteger()));
                q.addBindValue(QString::fromUtf8(QJsonDocument(s).toJson(QJsonDocument::Compact)));
                ok = ok && q.exec();
            }
            ok = ok && db.commit();
            ms = ok ? double(t.nsecsElapsed()) / 1e6 : -1;
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ms;
}

} // namespace

int runBoxSaveStudents(const QStringList &args)
{
    const int rounds = roundsArg(args, 5);
    const QList<QJsonObject> students = makeStudents();
    std::vector<double> work, base;
    for (int i = 0; i < rounds; ++i) {
        const bool boxFirst = i % 2 == 0;
        const double b1 = boxFirst ? 0 : timeBareInsert(students);
        const double a = timeBoxSave(students, i + 1);
        const double b = boxFirst ? timeBareInsert(students) : b1;
        if (a < 0 || b < 0)
            return 1;
        work.push_back(a);
        base.push_back(b);
        std::printf("round %d: box %.1f ms, bare table %.1f ms\n", i + 1, a, b);
        std::fflush(stdout);
    }
    const double w = medianOf(work);
    const double b = medianOf(base);
    std::printf("box_save_students value=%.1f unit=ms ratio=%.2f baseline=the same %d JSON rows "
                "inserted into a bare SQLite table (WAL, synchronous=FULL) in one transaction "
                "(median of %d rounds)\n",
                w, w / b, studentCount, rounds);
    return 0;
}

} // namespace korvane::bench
