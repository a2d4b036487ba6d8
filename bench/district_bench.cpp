// district: 40 schools, each with 3 counters taking receipts for 10 seconds, through 4
// korvane-server processes sharing one PostgreSQL database (a throwaway cluster with every
// commit synced to disk), against the same counters on one process over its SQLite file.
// Receipts per second of all schools together and the 99th percentile of one receipt's time.
// Every school's receipt numbers must be unique and without a gap, or the bench fails. Then
// pgbench sends the statements of a receipt straight to the same database, with one connection
// per process: the most the database alone takes on this machine.
#include "bench_server.h"
#include "bench_util.h"

#include <QCoroNetworkReply>
#include <QCoroProcess>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace korvane::bench {

namespace {

// Schools are dealt to the servers in turn, so with 4 processes each one serves 10 schools and 30
// counters, while the single SQLite process serves all 120 counters.
constexpr int kSchools = 40;
constexpr int kCountersPerSchool = 3;
constexpr int kProcesses = 4;
constexpr int kSeconds = 10;
// PostgreSQL receipts per second divided by the SQLite figure. Falling short only changes the text
// of the last line; the exit code stays 0.
constexpr double kTarget = 2.5;
constexpr int kCoresForTarget = 4;

struct Server {
    // A QProcess can be neither copied nor moved, so the vector of servers holds it through a
    // pointer. Destroying it kills a process that is still running.
    std::unique_ptr<QProcess> process;
    QString base;
};

// Starts one server and waits for its "listening on" line.
QCoro::Task<std::optional<Server>> startServer(const QString &dataDir, const QStringList &extra,
                                               const QProcessEnvironment &env)
{
    Server s;
    s.process = std::make_unique<QProcess>();
    s.process->setProcessEnvironment(env);
    s.process->setProcessChannelMode(QProcess::MergedChannels);
    // The clients all come from 127.0.0.1: the per-address cap is raised alike on both sides.
    s.process->start(serverBinary(),
                     QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                 QStringLiteral("--data"), dataDir, QStringLiteral("--quiet"),
                                 QStringLiteral("--max-connections-per-address"),
                                 QStringLiteral("%1").arg(2 * kSchools * kCountersPerSchool)} +
                         extra);
    QByteArray output;
    QElapsedTimer t;
    t.start();
    // Waiting in steps of half a second lets the loop end soon after a process exits early,
    // instead of using up the whole minute.
    while (t.elapsed() < 60000 && s.process->state() != QProcess::NotRunning) {
        co_await qCoro(*s.process).waitForReadyRead(500);
        output += s.process->readAll();
        // Output is collected across reads because the line can arrive in pieces. Its line break
        // must be there too, or a port cut short, such as 415 of 41532, could be taken as
        // complete.
        const qsizetype at = output.indexOf("listening on http://");
        const qsizetype end = output.indexOf('\n', at);
        if (at >= 0 && end > at) {
            s.base = QString::fromUtf8(output.mid(at + 13, end - at - 13)).trimmed();
            co_return s;
        }
    }
    std::fprintf(stderr, "korvane-server did not start: %s\n", output.constData());
    co_return std::nullopt;
}

// status is 0 when no HTTP answer came, as after a timeout or a refused connection. json is a null
// document when the body does not parse, so lookups in it give empty values.
struct Reply {
    int status = 0;
    QJsonDocument json;
};

// Sends a POST with a JSON body when `body` is given and a GET when it is null. The arguments are
// references, so they must live until the task ends; the callers here await it in the same
// expression.
QCoro::Task<Reply> send(QNetworkAccessManager &nam, const QString &url, const QByteArray &token,
                        const QJsonObject *body)
{
    QNetworkRequest req{QUrl(url)};
    // A server that goes silent ends the request after a minute, which then counts as failed
    // rather than holding up the whole run.
    req.setTransferTimeout(60000);
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply *reply = nullptr;
    if (body) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply = nam.post(req, QJsonDocument(*body).toJson(QJsonDocument::Compact));
    } else {
        reply = nam.get(req);
    }
    co_await qCoro(reply).waitForFinished();
    Reply r{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            QJsonDocument::fromJson(reply->readAll())};
    // Deleted from the event loop, not here, as this coroutine may have been resumed from within
    // the reply's own finished signal.
    reply->deleteLater();
    co_return r;
}

struct Counter {
    QNetworkAccessManager nam; // a connection of its own, as a separate office machine has
    int created = 0;
    int failed = 0;
    std::vector<double> ms; // each receipt's time
};

// One counter: receipts one after another until the deadline.
QCoro::Task<void> runCounter(Counter &c, QString base, QByteArray token, qint64 student,
                             QString ref, QElapsedTimer clock)
{
    const QString url = base + QStringLiteral("/api/receipts/");
    // clock is a copy with the common start time, so the counters stop taking new receipts at the
    // same moment. The deadline is checked before a request, not during it, so the last one may
    // end after the 10 seconds.
    for (int n = 0; clock.elapsed() < kSeconds * 1000; ++n) {
        // Amounts run from 5 to 54 and start over. client_ref differs for each receipt of the run:
        // counter 1 of school 3 sends district-3-1-0, district-3-1-1 and so on.
        const QJsonObject body{{QStringLiteral("student"), student},
                               {QStringLiteral("amount"), 5 + n % 50},
                               {QStringLiteral("payment_method"), QStringLiteral("cash")},
                               {QStringLiteral("client_ref"), ref + QString::number(n)}};
        QElapsedTimer one;
        one.start();
        const Reply r = co_await send(c.nam, url, token, &body);
        // Taken before the status is looked at, so the percentile covers failed requests as well.
        c.ms.push_back(double(one.nsecsElapsed()) / 1e6);
        if (r.status == 201)
            ++c.created;
        else
            ++c.failed;
    }
}

struct School {
    QByteArray token;
    qint64 student = 0;
    QString base; // the server its counters use
    int created = 0;
};

// ok stays false on each early return of measure(), so a run that was cut short or never made
// reads as failed.
struct Outcome {
    bool ok = false;
    qint64 studentId = 0; // school 1's, for the database alone
    double perSecond = 0;
    double p99 = 0;
    int created = 0;
    int failed = 0;
};

// Signs in the school's clerk ("clerk", "clerk2", ...) and adds the student paid for.
QCoro::Task<bool> openSchool(QNetworkAccessManager &nam, School &school, int index)
{
    // index counts from 1, as the user names do: 1 gives clerk, 2 gives clerk2.
    const QString user =
        index == 1 ? QStringLiteral("clerk") : QStringLiteral("clerk%1").arg(index);
    const QJsonObject credentials{{QStringLiteral("username"), user},
                                  {QStringLiteral("password"), benchPassword()}};
    const Reply login =
        co_await send(nam, school.base + QStringLiteral("/api/token/"), {}, &credentials);
    school.token = login.json.object().value(QStringLiteral("access")).toString().toLatin1();
    const QJsonObject student{{QStringLiteral("surname"), QStringLiteral("Bench")},
                              {QStringLiteral("name"), QStringLiteral("Student")},
                              {QStringLiteral("grade"), QStringLiteral("4")}};
    const Reply made =
        co_await send(nam, school.base + QStringLiteral("/api/students/"), school.token, &student);
    school.student = made.json.object().value(QStringLiteral("id")).toInteger();
    // Both answers are judged together so that the message can show both statuses. A missing token
    // reads as empty and a missing id as 0.
    if (school.token.isEmpty() || school.student <= 0) {
        std::fprintf(stderr, "school %d: sign-in or the student failed (%d, %d)\n", index,
                     login.status, made.status);
        co_return false;
    }
    co_return true;
}

// Whether the school's receipts are numbered 1 to `created`, each once.
QCoro::Task<bool> numbersGapFree(QNetworkAccessManager &nam, const School &school, int index)
{
    const Reply list =
        co_await send(nam, school.base + QStringLiteral("/api/receipts/"), school.token, nullptr);
    QSet<QString> numbers;
    const QJsonArray all = list.json.array();
    for (const QJsonValue &v : all)
        numbers.insert(v.toObject().value(QStringLiteral("receipt_number")).toString());
    // Three counts must agree: distinct numbers, stored receipts and receipts answered 201. A
    // duplicate makes the set smaller than the list, and a receipt stored without a 201 makes the
    // list longer than `created`.
    bool gapFree = numbers.size() == all.size() && all.size() == school.created;
    // Numbers are padded to six digits, so 42 is looked up as RCT-000042. The set holds exactly
    // `created` entries, so finding 1 to `created` leaves no room for another number.
    for (int n = 1; gapFree && n <= school.created; ++n)
        gapFree = numbers.contains(QStringLiteral("RCT-%1").arg(n, 6, 10, QLatin1Char('0')));
    if (!gapFree)
        std::fprintf(stderr,
                     "school %d: numbers are not unique and gap-free: %d acknowledged, %lld "
                     "stored, %lld distinct numbers\n",
                     index, school.created, qlonglong(all.size()), qlonglong(numbers.size()));
    co_return gapFree;
}

// Runs every school's counters against the servers (schools spread evenly) and checks each
// school's numbers afterwards.
QCoro::Task<Outcome> measure(const std::vector<Server> &servers)
{
    Outcome out;
    QNetworkAccessManager nam;
    std::vector<School> schools(kSchools);
    for (int i = 0; i < kSchools; ++i) {
        // With 4 servers, indexes 0, 4, 8 and so on share the first. A school's sign-in, student
        // and final list go through the same server as its counters.
        schools[size_t(i)].base = servers[size_t(i) % servers.size()].base;
        if (!co_await openSchool(nam, schools[size_t(i)], i + 1))
            co_return out;
    }
    // The pgbench script writes to school_id 1 as user clerk, so it needs a student of the first
    // school.
    out.studentId = schools[0].student;

    // Held by pointer because the running coroutines keep references to their counters, which must
    // stay valid while the vector grows.
    std::vector<std::unique_ptr<Counter>> counters;
    std::vector<QCoro::Task<void>> running;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kSchools; ++i) {
        for (int c = 0; c < kCountersPerSchool; ++c) {
            const School &school = schools[size_t(i)];
            counters.push_back(std::make_unique<Counter>());
            // A QCoro task runs as soon as it is called, up to its first wait. The counters
            // therefore work side by side on this thread's event loop, and awaiting them in turn
            // below takes only as long as the slowest.
            running.push_back(runCounter(*counters.back(), school.base, school.token,
                                         school.student,
                                         QStringLiteral("district-%1-%2-").arg(i).arg(c), clock));
        }
    }
    for (auto &task : running)
        co_await task;
    // The real time, with the requests that ran past the deadline, because their receipts are
    // counted too.
    const double seconds = double(clock.elapsed()) / 1000.0;
    std::vector<double> ms;
    for (size_t k = 0; k < counters.size(); ++k) {
        const Counter &c = *counters[k];
        // Counters were added school by school, three each, so counter 7 belongs to index 7 / 3 =
        // 2. Changing the order of the loops above would break this.
        schools[k / kCountersPerSchool].created += c.created;
        out.created += c.created;
        out.failed += c.failed;
        ms.insert(ms.end(), c.ms.begin(), c.ms.end());
    }
    out.perSecond = out.created / seconds;
    if (!ms.empty()) {
        std::sort(ms.begin(), ms.end());
        // Of 1,000 sorted times this is index 990, with nine after it; the min keeps the index
        // inside the list.
        out.p99 = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    }
    // The co_await stands left of the &&, so each school is checked and reported even after an
    // earlier one has failed.
    bool allGapFree = true;
    for (int i = 0; i < kSchools; ++i)
        allGapFree = co_await numbersGapFree(nam, schools[size_t(i)], i + 1) && allGapFree;
    if (!allGapFree)
        co_return out;
    if (out.failed > 0)
        std::fprintf(stderr, "%d requests were not answered 201\n", out.failed);
    out.ok = out.failed == 0;
    co_return out;
}

void stopAll(std::vector<Server> &servers)
{
    // All are asked to stop before the first is waited for, so they shut down at the same time.
    // One that has not ended after its 5 seconds is killed.
    for (Server &s : servers)
        s.process->terminate();
    for (Server &s : servers) {
        if (!s.process->waitForFinished(5000))
            s.process->kill();
    }
    servers.clear();
}

// A receipt's transaction as the server runs it (user, student, reference, number, receipt,
// reference kept, the receipt read back), one statement after another.
const char *const kPgbenchReceipt = R"(\set ref random(1, 2000000000)
SELECT id AS uid, username, role, school_id FROM users WHERE username = 'clerk' \gset
BEGIN;
SELECT 1 FROM students WHERE id = :student AND school_id = 1;
SELECT fingerprint, record_id, answer FROM idempotency_keys WHERE school_id = 1 AND scope = 'receipt' AND key = 'pgbench-' || :ref;
INSERT INTO idempotency_keys (school_id, scope, key, user_id, fingerprint, record_id, answer, created_at) VALUES (1, 'receipt', 'pgbench-' || :ref, :uid, 'fingerprint', NULL, '', 'now') ON CONFLICT DO NOTHING;
INSERT INTO counters (school_id, name, value) VALUES (1, 'receipt', 1) ON CONFLICT (school_id, name) DO UPDATE SET value = counters.value + 1 RETURNING value AS num \gset
INSERT INTO receipts (school_id, number, student_id, amount_cents, payment_method, bank_id, bank_reference, receipt_type, date_paid, paid_date, status, breakdown, data, ref, created_by, sent_by, created_at) VALUES (1, :num, :student, 500, 'cash', NULL, '', 'TUITION', 'now', '2026-12-16', 'used', '[]', '{}', 'pgbench-' || :ref, :uid, :uid, 'now') RETURNING id AS rid \gset
INSERT INTO idempotency_keys (school_id, scope, key, user_id, fingerprint, record_id, answer, created_at) VALUES (1, 'receipt', 'pgbench-' || :ref, :uid, 'fingerprint', :rid, '', 'now') ON CONFLICT (school_id, scope, key) DO UPDATE SET fingerprint = excluded.fingerprint, record_id = excluded.record_id, answer = excluded.answer;
COMMIT;
SELECT r.id, r.number, r.student_id, r.amount_cents, r.payment_method, r.bank_id, r.bank_reference, r.receipt_type, r.date_paid, r.paid_date, r.status, r.deposit_id, r.breakdown, r.data, r.created_at, r.ref, s.surname, s.name, s.grade, s.admission_number, s.data, b.name, u.username, u.name FROM receipts r JOIN students s ON s.id = r.student_id LEFT JOIN banks b ON b.id = r.bank_id LEFT JOIN users u ON u.id = r.created_by WHERE r.school_id = 1 AND r.id = :rid ORDER BY r.number;
)";

QString pgbenchBinary()
{
    // entryList sorts by name, so the last folder that holds a pgbench wins, 16 over 15. With none
    // found, the bare name leaves the choice to the search path.
    QStringList found;
    for (const QString &dir : QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs))
        if (QFileInfo::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/pgbench").arg(dir)))
            found << QStringLiteral("/usr/lib/postgresql/%1/bin/pgbench").arg(dir);
    return found.isEmpty() ? QStringLiteral("pgbench") : found.last();
}

// Receipts per second pgbench reaches with `connections` connections; 0 when it cannot run.
double databaseAlone(const QString &url, const QString &password, qint64 student, int connections,
                     const QTemporaryDir &dir)
{
    const QUrl u(url);
    QFile script(dir.filePath(QStringLiteral("receipt.sql")));
    if (!script.open(QIODevice::WriteOnly) || script.write(kPgbenchReceipt) < 0)
        return 0;
    script.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without this variable pgbench would stop and prompt for the password.
    env.insert(QStringLiteral("PGPASSWORD"), password);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args;
    // -n skips the vacuum of pgbench's own tables, which are not used here, and -D sets the
    // :student in the script. The URL's path without its slash is the database name: /bench
    // becomes bench.
    args << QStringLiteral("-h") << u.host() << QStringLiteral("-p") << QString::number(u.port())
         << QStringLiteral("-U") << u.userName() << QStringLiteral("-n") << QStringLiteral("-M")
         << QStringLiteral("prepared") << QStringLiteral("-c") << QString::number(connections)
         << QStringLiteral("-j") << QStringLiteral("2") << QStringLiteral("-T")
         << QString::number(kSeconds) << QStringLiteral("-D")
         << QStringLiteral("student=%1").arg(student) << QStringLiteral("-f") << script.fileName()
         << u.path().mid(1);
    p.start(pgbenchBinary(), args);
    if (!p.waitForFinished((kSeconds + 60) * 1000))
        return 0;
    const QString out = QString::fromUtf8(p.readAll());
    // One pgbench transaction is one run of the script and so one receipt, which makes tps
    // comparable with the servers' receipts per second.
    static const QRegularExpression tps(QStringLiteral("tps = ([0-9.]+)"));
    const auto m = tps.match(out);
    if (p.exitCode() != 0 || !m.hasMatch()) {
        std::fprintf(stderr, "pgbench did not run: %s\n", out.toUtf8().constData());
        return 0;
    }
    return m.captured(1).toDouble();
}

QString clusterScript()
{
    return QStringLiteral(KORVANE_SOURCE_DIR "/scripts/pg-test-cluster.sh");
}

// KEY=value from the cluster's state file.
QString stateValue(const QString &path, const QByteArray &key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The '=' is part of the match, so a longer key with the same start is not taken, and the
    // value may hold further '=' signs. The first matching line wins; no file or no match gives an
    // empty string.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key + '='))
            return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    return {};
}

// Measures SQLite, then PostgreSQL, then the database alone. Returns 1 when a server or the
// cluster does not start or a measurement is not ok; a missing pgbench figure only leaves out its
// line.
QCoro::Task<int> run()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANE_DEMO_PASSWORD"), benchPassword());

    // One process on SQLite.
    Outcome lite;
    {
        // Declared before the servers, so the folder is removed after their processes are gone.
        QTemporaryDir dir;
        std::vector<Server> servers;
        QStringList args;
        args << QStringLiteral("--demo") << QStringLiteral("--demo-accounts-only")
             << QStringLiteral("--demo-schools") << QString::number(kSchools);
        auto s = co_await startServer(dir.path(), args, env);
        if (!s)
            co_return 1;
        servers.push_back(std::move(*s));
        lite = co_await measure(servers);
        stopAll(servers);
    }
    const int cores = QThread::idealThreadCount();
    std::printf("district %d schools x %d counters, %d cores%s\n", kSchools, kCountersPerSchool,
                cores,
                cores < kCoresForTarget
                    ? qPrintable(QStringLiteral(" (fewer than %1: the target does not hold here)")
                                     .arg(kCoresForTarget))
                    : "");
    std::printf("district SQLite, 1 process: %.0f receipts/s (%d in %d s), p99 %.1f ms\n",
                lite.perSecond, lite.created, kSeconds, lite.p99);
    std::fflush(stdout);
    if (!lite.ok)
        co_return 1;

    // Four processes on one PostgreSQL database of a cluster of its own, durable as deployed.
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("cluster.env"));
    QProcess cluster;
    QProcessEnvironment clusterEnv = QProcessEnvironment::systemEnvironment();
    clusterEnv.insert(QStringLiteral("KORVANE_PG_DURABLE"), QStringLiteral("1"));
    cluster.setProcessEnvironment(clusterEnv);
    // The script's errors show on this program's stderr, while its normal output stays out of the
    // result lines.
    cluster.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList clusterArgs;
    clusterArgs << QStringLiteral("start") << state;
    cluster.start(clusterScript(), clusterArgs);
    co_await qCoro(cluster).waitForFinished(120000);
    const QString url = stateValue(state, "KORVANE_TEST_PG");
    // exitCode() is also 0 for a program that never started, so the URL must have been written as
    // well.
    if (cluster.exitCode() != 0 || url.isEmpty()) {
        std::fprintf(stderr, "the PostgreSQL cluster did not start (needs initdb and pg_ctl)\n");
        co_return 1;
    }
    env.insert(QStringLiteral("KORVANE_DATABASE_PASSWORD"),
               stateValue(state, "KORVANE_DATABASE_PASSWORD"));
    Outcome pg;
    {
        std::vector<Server> servers;
        for (int i = 0; i < kProcesses; ++i) {
            QStringList args;
            args << QStringLiteral("--database") << url;
            // The first process alone gets the demo flags, and it is listening before the loop
            // starts the next one.
            if (i == 0)
                args << QStringLiteral("--demo") << QStringLiteral("--demo-accounts-only")
                     << QStringLiteral("--demo-schools") << QString::number(kSchools);
            // One data folder: the processes sign tokens with the same secret.
            auto s = co_await startServer(dir.filePath(QStringLiteral("data")), args, env);
            // Leaves the loop, not the function: the servers already up and the cluster still have
            // to be stopped below. pg then keeps ok = false.
            if (!s)
                break;
            servers.push_back(std::move(*s));
        }
        if (servers.size() == size_t(kProcesses))
            pg = co_await measure(servers);
        stopAll(servers);
    }
    // Done after stopAll() and before the cluster stops: pgbench has the database to itself but
    // still needs it running.
    const double alone =
        pg.ok ? databaseAlone(url, env.value(QStringLiteral("KORVANE_DATABASE_PASSWORD")),
                              pg.studentId, kProcesses, dir)
              : 0;
    QStringList stopArgs;
    stopArgs << QStringLiteral("stop") << state;
    // Blocks until the script is done. The state file it is given lies in dir, which must still
    // exist here.
    QProcess::execute(clusterScript(), stopArgs);
    std::printf("district PostgreSQL, %d processes: %.0f receipts/s (%d in %d s), p99 %.1f ms\n",
                kProcesses, pg.perSecond, pg.created, kSeconds, pg.p99);
    if (!pg.ok)
        co_return 1;
    if (alone > 0)
        std::printf("district the database alone (pgbench, %d connections, a receipt's "
                    "statements): %.0f receipts/s, %.2fx the SQLite process\n",
                    kProcesses, alone, alone / lite.perSecond);
    const double ratio = lite.perSecond > 0 ? pg.perSecond / lite.perSecond : 0;
    std::printf("district value=%.0f unit=receipts/s p99_ms=%.1f baseline=one korvane-server on "
                "SQLite with the same %d schools x %d counters (%.0f receipts/s, p99 %.1f ms) "
                "target=%.1fx%s cores=%d ratio=%.2f\n",
                pg.perSecond, pg.p99, kSchools, kCountersPerSchool, lite.perSecond, lite.p99,
                kTarget,
                cores < kCoresForTarget ? " (not applicable: too few cores)"
                : ratio >= kTarget      ? ""
                                        : " (not reached)",
                cores, ratio);
    co_return 0;
}

} // namespace

int runDistrict(const QStringList &)
{
    // Runs an event loop until the coroutine ends, which needs an application object, and hands on
    // its exit code.
    return QCoro::waitFor(run());
}

} // namespace korvane::bench
