/*
 * Times how long 10,000 queued receipts take to reach a local server through the app's own sync
 * code, and compares that with plain HTTP posts of equal batches. One server lives through all
 * rounds, and its ledger grows with each, so both sides write under references that are new in
 * each round. Each round fills a fresh queue or prepares the request bodies first, reads the
 * processor times, and only then starts the clock. A failed side returns a negative time, which
 * ends the whole run; otherwise the medians over the rounds make up the printed result.
 */
#include "flush_bench.h"

#include "bench_server.h"
#include "bench_util.h"

#include "core/log.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "store/cashbook_client.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroProcess>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace korvane::bench {

namespace {

// Sent by both sides in each round: at 50 to a batch, 200 requests per side.
constexpr int receiptCount = 10000;

QByteArray credentials(const QString &user)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("username"), user},
                                     {QStringLiteral("password"), benchPassword()}})
        .toJson();
}

// Reports a wired connection without asking the system, so the flush does not depend on the
// network state of the machine it runs on.
class AlwaysOnline final : public ConnectivityMonitor {
public:
    QCoro::Task<std::optional<QList<ConnectionKind>>> currentKinds() override
    {
        co_return QList<ConnectionKind>{ConnectionKind::Ethernet};
    }
};

// status is 0 when no HTTP answer came, and json is a null document when the body does not parse.
struct Reply {
    int status = 0;
    QJsonDocument json;
};

// url, body and token are taken by value, so the coroutine owns them while it waits; nam is a
// reference and must outlive the task.
QCoro::Task<Reply> postJson(QNetworkAccessManager &nam, QUrl url, QByteArray body,
                            QString token = {})
{
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = nam.post(req, body);
    co_await reply;
    Reply out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
              QJsonDocument::fromJson(reply->readAll())};
    reply->deleteLater();
    co_return out;
}

// The same i gives both sides the same receipt apart from its reference. For i = 123 the amount is
// 1 + 33 = 34 and 23 cents, "34.23", and as 123 divides by 3 the method is ecocash; i = 5 gives
// "6.05" in cash.
QJsonObject receiptData(qint64 student, const QString &ref, int i)
{
    return QJsonObject{
        {QStringLiteral("student"), student},
        {QStringLiteral("amount"),
         QStringLiteral("%1.%2").arg(1 + i % 90).arg(i % 100, 2, 10, QLatin1Char('0'))},
        {QStringLiteral("payment_method"),
         i % 3 ? QStringLiteral("cash") : QStringLiteral("ecocash")},
        {QStringLiteral("receipt_type"), QStringLiteral("TUITION")},
        {QStringLiteral("fee_type_name"), QStringLiteral("TUITION")},
        {QStringLiteral("reference"), ref},
        {QStringLiteral("client_ref"), ref}};
}

// The bench server with an admin's token and one student to pay for.
struct Server : BenchServer {
    QString adminToken;
    qint64 student = 0;
};

// Only the student's id is checked at the end: a missing one reads as 0 and gives false, whichever
// of the two requests went wrong.
QCoro::Task<bool> startServer(Server &s, const QString &dataDir)
{
    if (!co_await startBenchServer(s, dataDir))
        co_return false;
    QNetworkAccessManager nam;
    const QUrl tokenUrl = s.base.resolved(QUrl(QStringLiteral("/api/token/")));
    const Reply login = co_await postJson(nam, tokenUrl, credentials(QStringLiteral("admin")));
    s.adminToken = login.json.object().value(QStringLiteral("access")).toString();
    const QUrl studentsUrl = s.base.resolved(QUrl(QStringLiteral("/api/students/")));
    const QByteArray studentBody =
        QJsonDocument(QJsonObject{{QStringLiteral("surname"), QStringLiteral("Banda")},
                                  {QStringLiteral("name"), QStringLiteral("Chipo")},
                                  {QStringLiteral("grade"), QStringLiteral("1")}})
            .toJson();
    const Reply student = co_await postJson(nam, studentsUrl, studentBody, s.adminToken);
    s.student = student.json.object().value(QStringLiteral("id")).toInteger();
    co_return s.student > 0;
}

// Processor time (user and system) of this process and of the server, in milliseconds: on a
// machine shared with other work the wall time of a flush follows the load, these do not.
struct CpuTimes {
    double client = 0;
    double server = 0;
};

// Totals since each process began, so callers take the difference of two readings. Off Linux, or
// when a reading fails, the figure stays 0.
CpuTimes cpuTimes(const Server &server)
{
    CpuTimes t;
#ifdef Q_OS_LINUX
    rusage self{};
    if (getrusage(RUSAGE_SELF, &self) == 0)
        t.client = (self.ru_utime.tv_sec + self.ru_stime.tv_sec) * 1e3 +
                   (self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e3;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(server.process.processId()));
    if (stat.open(QIODevice::ReadOnly)) {
        // Fields 14 and 15 (user and system ticks) follow the parenthesised command name.
        const QByteArray line = stat.readAll();
        // The command name may itself hold spaces or brackets, so the split starts after the last
        // ')'. The first entry is then field 3, which puts field 14 at index 11 and field 15 at
        // index 12. At 100 ticks a second, 250 ticks are 2,500 ms.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 13)
            t.server = (fields[11].toDouble() + fields[12].toDouble()) * 1e3 /
                       double(sysconf(_SC_CLK_TCK));
    }
#else
    Q_UNUSED(server);
#endif
    return t;
}

// A negative ms marks a failed side; run() tests for it before it uses any figure.
struct Timed {
    double ms = -1;
    CpuTimes cpu;
};

// The queue filled outside the clock, then one flush timed. Milliseconds, or -1.
QCoro::Task<Timed> timeFlush(const Server &server, int round)
{
    // A new folder for each round, so the queue starts empty and nothing is left over from the
    // round before.
    QTemporaryDir dir;
    qputenv("KORVANE_DOCUMENTS_DIR", dir.path().toUtf8());
    qputenv("KORVANE_DATA_DIR", dir.path().toUtf8());
    AppConfig config;
    config.baseUrl = server.base;
    // The objects from here on take the earlier ones by reference or pointer. Keep this order:
    // they are destroyed in reverse, so each one outlives its users.
    MemorySecureStore secrets;
    LocalStoreService store(dir.path(), {});
    store.init();
    AlwaysOnline monitor;
    ConnectivityService connectivity(&monitor);
    ApiService api(config, secrets, store, connectivity);
    ReceiptClient receipts(api);
    CashbookClient cashbook(api);
    SyncManager queue(&receipts, &cashbook);
    if (!queue.init())
        co_return Timed{};
    const ApiResult<QString> login = co_await api.login(QStringLiteral("clerk"), benchPassword());
    if (!login) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(login.error));
        co_return Timed{};
    }
    for (int i = 0; i < receiptCount; ++i) {
        // The server keeps the receipts of earlier rounds, so the round is part of the reference:
        // q2-17 here, b2-17 for the bare posts.
        const QString ref = QStringLiteral("q%1-%2").arg(round).arg(i);
        const QJsonObject item{{QStringLiteral("temp_id"), ref},
                               {QStringLiteral("data"), receiptData(server.student, ref, i)}};
        if (queue.queuePending(item) < 0)
            co_return Timed{};
    }
    // The processor times are read outside the wall clock on both ends, so reading them does not
    // add to the flush time.
    const CpuTimes before = cpuTimes(server);
    QElapsedTimer t;
    t.start();
    const SyncManager::FlushOutcome outcome = co_await queue.flushPending();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const CpuTimes after = cpuTimes(server);
    // An ok outcome is not enough: anything still queued means fewer receipts were sent than the
    // rate assumes.
    const qsizetype left = queue.getAllItems().size();
    if (!outcome.ok || left != 0) {
        std::fprintf(stderr, "round %d: flush left %lld items: %s\n", round, qlonglong(left),
                     qPrintable(outcome.error));
        co_return Timed{};
    }
    co_return Timed{ms, {after.client - before.client, after.server - before.server}};
}

// The same batches of 50 posted one after another by a bare client, answers parsed.
QCoro::Task<Timed> timeBarePosts(const Server &server, int round)
{
    QNetworkAccessManager nam;
    const QUrl tokenUrl = server.base.resolved(QUrl(QStringLiteral("/api/token/")));
    const Reply login = co_await postJson(nam, tokenUrl, credentials(QStringLiteral("clerk")));
    const QString token = login.json.object().value(QStringLiteral("access")).toString();
    const QUrl url = server.base.resolved(QUrl(QStringLiteral("/api/receipts/batch/")));
    QList<QByteArray> bodies;
    // All bodies are built before the clock starts, so the baseline is sending and parsing alone.
    // The min ends a last, shorter batch at receiptCount.
    for (int start = 0; start < receiptCount; start += SyncManager::chunkSize) {
        QJsonArray entries;
        for (int i = start; i < std::min(receiptCount, start + SyncManager::chunkSize); ++i) {
            const QString ref = QStringLiteral("b%1-%2").arg(round).arg(i);
            entries.append(
                QJsonObject{{QStringLiteral("temp_id"), ref},
                            {QStringLiteral("data"), receiptData(server.student, ref, i)}});
        }
        bodies.append(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    }
    const CpuTimes before = cpuTimes(server);
    QElapsedTimer t;
    t.start();
    int created = 0;
    for (const QByteArray &body : bodies) {
        const Reply r = co_await postJson(nam, url, body, token);
        if (r.status != 200)
            co_return Timed{};
        created += r.json.object().value(QStringLiteral("created")).toInt();
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const CpuTimes after = cpuTimes(server);
    // A batch can be answered 200 and still have created fewer receipts than it held, so the total
    // has to match as well.
    if (created != receiptCount)
        co_return Timed{};
    co_return Timed{ms, {after.client - before.client, after.server - before.server}};
}

QCoro::Task<int> run(int rounds)
{
    // The services' own log lines would bury the results.
    setLogSink([](const QString &) {});
    QTemporaryDir dir;
    Server server;
    if (!co_await startServer(server, dir.filePath(QStringLiteral("server"))))
        co_return 1;
    std::vector<double> work, base, serverCpu, clientCpu;
    for (int i = 0; i < rounds; ++i) {
        // Alternate the order so neither side always meets the larger ledger.
        Timed a, b;
        // With 3 rounds the flush goes first in rounds 0 and 2, the bare posts in round 1.
        if (i % 2 == 0) {
            a = co_await timeFlush(server, i);
            b = co_await timeBarePosts(server, i);
        } else {
            b = co_await timeBarePosts(server, i);
            a = co_await timeFlush(server, i);
        }
        // The server is killed and waited for here, so it is gone before its data folder is
        // removed.
        if (a.ms < 0 || b.ms < 0) {
            server.process.kill();
            server.process.waitForFinished();
            co_return 1;
        }
        work.push_back(a.ms);
        base.push_back(b.ms);
        serverCpu.push_back(a.cpu.server);
        clientCpu.push_back(a.cpu.client);
        std::printf(
            "round %d: flush %.0f ms (%.0f receipts/s; processor: server %.0f ms, client %.0f ms), "
            "bare posts %.0f ms (%.0f receipts/s; processor: server %.0f ms, client %.0f ms)\n",
            i + 1, a.ms, receiptCount * 1000.0 / a.ms, a.cpu.server, a.cpu.client, b.ms,
            receiptCount * 1000.0 / b.ms, b.cpu.server, b.cpu.client);
        std::fflush(stdout);
    }
    server.process.terminate();
    if (!server.process.waitForFinished(5000))
        server.process.kill();
    const double w = medianOf(work);
    const double b = medianOf(base);
    // Client and server take turns, so their processor times add up; on an idle machine the
    // flush cannot beat their sum (disk syncs come on top).
    const double cpuMs = medianOf(serverCpu) + medianOf(clientCpu);
    std::printf("flush_receipts processor time per 1000 receipts: server %.0f ms, client %.0f ms "
                "(at most %.0f receipts/s with a processor to themselves, disk syncs aside)\n",
                medianOf(serverCpu) * 1000.0 / receiptCount,
                medianOf(clientCpu) * 1000.0 / receiptCount,
                cpuMs > 0 ? receiptCount * 1000.0 / cpuMs : 0.0);
    // The ratio divides times, so above 1 the flush is the slower side: 6,000 ms against 5,000 ms
    // gives 1.20.
    std::printf(
        "flush_receipts value=%.0f unit=receipts/s ratio=%.2f baseline=the same %d receipts "
        "posted in batches of %d by a bare QNetworkAccessManager to the same korvane-server "
        "(ratio of times; median of %d rounds)\n",
        receiptCount * 1000.0 / w, w / b, receiptCount, SyncManager::chunkSize, rounds);
    setLogSink({});
    co_return 0;
}

} // namespace

int runFlushReceipts(const QStringList &args)
{
    return QCoro::waitFor(run(roundsArg(args, 3)));
}

} // namespace korvane::bench
