// numbering_contention: 32 clients take receipts for 10 seconds through 4 korvane-server
// processes sharing one PostgreSQL database (a throwaway cluster with every commit synced to
// disk), against the same clients on one process over its SQLite file. Every receipt number
// must be unique and the numbers without a gap, or the bench fails.
#include "bench_util.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroProcess>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace korvane::bench {

namespace {

// With 4 processes each serves 8 clients. They all sign as one clerk and pay for one student, so
// they compete for a single series of numbers.
constexpr int kClients = 32;
constexpr int kProcesses = 4;
constexpr int kSeconds = 10;
// PostgreSQL receipts per second divided by the SQLite figure. Missing it adds a note to the
// result line but does not change the exit code.
constexpr double kTarget = 1.5;
// Given to the servers through their environment and used again to sign in, so both uses have to
// stay the same.
const QString kPassword = QStringLiteral("bench-Passw0rd!");

// The environment variable wins only if its file exists; otherwise the path is taken relative to
// the folder of this program, not the working directory.
QString serverBinary()
{
    const QString env = qEnvironmentVariable("KORVANE_SERVER_BIN");
    if (!env.isEmpty() && QFileInfo::exists(env))
        return env;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../server/korvane-server");
}

struct Server {
    // QProcess cannot be moved, so the pointer is what lets a Server go into a vector. Destroying
    // it kills a process that is still running.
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
                                 QStringLiteral("64")} +
                         extra);
    QByteArray output;
    QElapsedTimer t;
    t.start();
    // Gives up after a minute, or soon after the process has exited.
    while (t.elapsed() < 60000 && s.process->state() != QProcess::NotRunning) {
        co_await qCoro(*s.process).waitForReadyRead(500);
        output += s.process->readAll();
        const qsizetype at = output.indexOf("listening on http://");
        const qsizetype end = output.indexOf('\n', at);
        // Waits for the line break too, since a read may end in the middle of the port number.
        if (at >= 0 && end > at) {
            s.base = QString::fromUtf8(output.mid(at + 13, end - at - 13)).trimmed();
            co_return s;
        }
    }
    std::fprintf(stderr, "korvane-server did not start: %s\n", output.constData());
    co_return std::nullopt;
}

// A request without an HTTP answer leaves status at 0, which the clients count as failed.
struct Reply {
    int status = 0;
    QJsonDocument json;
};

// A null `body` makes it a GET, anything else a POST. What the references and the pointer refer to
// must live until the task ends.
QCoro::Task<Reply> send(QNetworkAccessManager &nam, const QString &url, const QByteArray &token,
                        const QJsonObject *body)
{
    QNetworkRequest req{QUrl(url)};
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
    // The reply may still be in the middle of its finished signal when this runs, so it is left to
    // the event loop to delete.
    reply->deleteLater();
    co_return r;
}

struct Client {
    QNetworkAccessManager nam; // a connection of its own, as a separate office machine has
    int created = 0;
    int failed = 0;
};

// One client: receipts one after another until the deadline.
QCoro::Task<void> runClient(Client &c, QString base, QByteArray token, qint64 student, int index,
                            QElapsedTimer clock)
{
    const QString url = base + QStringLiteral("/api/receipts/");
    // clock is a copy that keeps the common start, so the clients share one deadline. A request
    // begun just before it is still completed and counted.
    for (int n = 0; clock.elapsed() < kSeconds * 1000; ++n) {
        // Client 5 sends bench-5-0, bench-5-1 and so on, so no two receipts of a run share a
        // client_ref.
        const QJsonObject body{
            {QStringLiteral("student"), student},
            {QStringLiteral("amount"), 5 + n % 50},
            {QStringLiteral("payment_method"), QStringLiteral("cash")},
            {QStringLiteral("client_ref"), QStringLiteral("bench-%1-%2").arg(index).arg(n)}};
        const Reply r = co_await send(c.nam, url, token, &body);
        if (r.status == 201)
            ++c.created;
        else
            ++c.failed;
    }
}

struct Outcome {
    bool ok = false;
    double perSecond = 0;
    int created = 0;
    int failed = 0;
};

// Runs the clients against the servers (spread evenly) and checks the numbers afterwards.
QCoro::Task<Outcome> measure(const std::vector<Server> &servers)
{
    Outcome out;
    QNetworkAccessManager nam;
    const QJsonObject credentials{{QStringLiteral("username"), QStringLiteral("clerk")},
                                  {QStringLiteral("password"), kPassword}};
    const Reply login =
        co_await send(nam, servers[0].base + QStringLiteral("/api/token/"), {}, &credentials);
    const QByteArray token =
        login.json.object().value(QStringLiteral("access")).toString().toLatin1();
    const QJsonObject student{{QStringLiteral("surname"), QStringLiteral("Bench")},
                              {QStringLiteral("name"), QStringLiteral("Student")},
                              {QStringLiteral("grade"), QStringLiteral("4")}};
    const Reply made =
        co_await send(nam, servers[0].base + QStringLiteral("/api/students/"), token, &student);
    const qint64 studentId = made.json.object().value(QStringLiteral("id")).toInteger();
    // A missing token reads as empty and a missing id as 0, so a failed request shows up here.
    if (token.isEmpty() || studentId <= 0) {
        std::fprintf(stderr, "sign-in or the student failed (%d)\n", made.status);
        co_return out;
    }

    // The coroutines hold references to their clients, so the clients sit behind pointers and do
    // not move when the vector grows.
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<QCoro::Task<void>> running;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<Client>());
        // The call starts the client at once, up to its first wait; the loop after this one only
        // collects the ends. Client 6 of 32 goes to server 6 % 4 = 2.
        running.push_back(runClient(*clients.back(), servers[size_t(i) % servers.size()].base,
                                    token, studentId, i, clock));
    }
    for (auto &task : running)
        co_await task;
    // Measured after the last client has ended, as receipts finished past the deadline are in the
    // count.
    const double seconds = double(clock.elapsed()) / 1000.0;
    for (const auto &c : clients) {
        out.created += c->created;
        out.failed += c->failed;
    }
    out.perSecond = out.created / seconds;

    // The first server is asked for the receipts of all clients, whichever process took them.
    const Reply list =
        co_await send(nam, servers[0].base + QStringLiteral("/api/receipts/"), token, nullptr);
    QSet<QString> numbers;
    const QJsonArray all = list.json.array();
    for (const QJsonValue &v : all)
        numbers.insert(v.toObject().value(QStringLiteral("receipt_number")).toString());
    // A number given out twice makes the set smaller than the list, and a receipt stored but not
    // answered 201 makes the list longer than the count.
    bool gapFree = numbers.size() == all.size() && all.size() == out.created;
    // With exactly `created` distinct numbers, finding each from RCT-000001 up to that count
    // proves there is no gap.
    for (int n = 1; gapFree && n <= out.created; ++n)
        gapFree = numbers.contains(QStringLiteral("RCT-%1").arg(n, 6, 10, QLatin1Char('0')));
    if (!gapFree) {
        std::fprintf(stderr,
                     "numbers are not unique and gap-free: %d acknowledged, %lld stored, %lld "
                     "distinct numbers\n",
                     out.created, qlonglong(all.size()), qlonglong(numbers.size()));
        co_return out;
    }
    if (out.failed > 0)
        std::fprintf(stderr, "%d requests were not answered 201\n", out.failed);
    // Whole numbering is not enough: one request without a 201 also fails the run.
    out.ok = out.failed == 0;
    co_return out;
}

void stopAll(std::vector<Server> &servers)
{
    // The first loop signals them all, so the waits of the second overlap instead of adding up.
    for (Server &s : servers)
        s.process->terminate();
    for (Server &s : servers) {
        if (!s.process->waitForFinished(5000))
            s.process->kill();
    }
    servers.clear();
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
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key + '='))
            return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    return {};
}

// Runs the two sides one after the other and returns 0 only if both kept their numbers whole and
// had no failed request.
QCoro::Task<int> run()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANE_DEMO_PASSWORD"), kPassword);

    // One process on SQLite.
    Outcome lite;
    {
        // Outlives the servers declared after it, so the folder is not removed under a running
        // process.
        QTemporaryDir dir;
        std::vector<Server> servers;
        QStringList args;
        args << QStringLiteral("--demo") << QStringLiteral("--demo-accounts-only");
        auto s = co_await startServer(dir.path(), args, env);
        if (!s)
            co_return 1;
        servers.push_back(std::move(*s));
        lite = co_await measure(servers);
        stopAll(servers);
    }
    std::printf("numbering_contention SQLite, 1 process: %.0f receipts/s (%d in %d s)\n",
                lite.perSecond, lite.created, kSeconds);
    // Shows the first result before the long PostgreSQL part, also when stdout goes to a pipe or
    // file.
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
    cluster.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList clusterArgs;
    clusterArgs << QStringLiteral("start") << state;
    cluster.start(clusterScript(), clusterArgs);
    co_await qCoro(cluster).waitForFinished(120000);
    const QString url = stateValue(state, "KORVANE_TEST_PG");
    // A script that could not be started leaves exitCode() at 0; the empty URL catches that case.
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
            // The demo flags go to the first process only, and the others are started once it is
            // listening.
            if (i == 0)
                args << QStringLiteral("--demo") << QStringLiteral("--demo-accounts-only");
            // One data folder: the processes sign tokens with the same secret.
            auto s = co_await startServer(dir.filePath(QStringLiteral("data")), args, env);
            // A break, so that the servers already up and the cluster are still stopped; a plain
            // return here would skip that.
            if (!s)
                break;
            servers.push_back(std::move(*s));
        }
        // With fewer than four processes nothing is measured, and pg keeps ok = false.
        if (servers.size() == size_t(kProcesses))
            pg = co_await measure(servers);
        stopAll(servers);
    }
    QStringList stopArgs;
    stopArgs << QStringLiteral("stop") << state;
    // Waits for the script, and runs before the check of pg.ok, so the cluster is stopped after a
    // failed measurement too.
    QProcess::execute(clusterScript(), stopArgs);
    std::printf("numbering_contention PostgreSQL, %d processes: %.0f receipts/s (%d in %d s)\n",
                kProcesses, pg.perSecond, pg.created, kSeconds);
    if (!pg.ok)
        co_return 1;
    // 1,800 against 1,000 receipts per second gives 1.80, which meets a target of 1.5.
    const double ratio = lite.perSecond > 0 ? pg.perSecond / lite.perSecond : 0;
    std::printf("numbering_contention value=%.0f unit=receipts/s ratio=%.2f baseline=one "
                "korvane-server on SQLite with the same %d clients (%.0f receipts/s); target "
                "%.1fx%s\n",
                pg.perSecond, ratio, kClients, lite.perSecond, kTarget,
                ratio >= kTarget ? "" : " (not reached)");
    co_return 0;
}

} // namespace

int runNumberingContention(const QStringList &)
{
    // Blocks in an event loop until both sides are done; the requests and process signals above
    // depend on that loop.
    return QCoro::waitFor(run());
}

} // namespace korvane::bench
