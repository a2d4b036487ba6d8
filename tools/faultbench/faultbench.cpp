// korvane-faultbench: takes payments through the real services while a fault-injecting proxy
// stands between them and korvane-server, optionally killing its own client process, then
// compares what the client acknowledged with the server's ledger.
//
//   korvane-faultbench --payments N --faults F --seed S [--kill K]
//
// F is the chance in percent that a request meets a fault. The last line is
//   payments N acknowledged A lost L duplicated D after-commit-drops X kills K during-first-send J
// and the exit code is 0 only when nothing was lost or counted twice. Every other kill, the first
// among them, falls while a payment's send waits for its answer.

#include "fault_proxy.h"

#include "core/json_util.h"
#include "core/log.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "server/server_process.h"
#include "store/box/local_store_service.h"
#include "store/cashbook_client.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroProcess>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace korvane;
using namespace std::chrono_literals;

namespace {

const QByteArray kGet("GET");
const QByteArray kPost("POST");

void say(const QString &line)
{
    // Flushing after each line keeps the output in order and visible at once even when stdout is a
    // pipe, where the C library would otherwise hold it back until its buffer fills.
    const QByteArray utf8 = line.toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fflush(stdout);
}

// The online state as the bench decides it: offline, online, or in between.
class ManualMonitor final : public ConnectivityMonitor {
public:
    // Answers from the flag without suspending. The list holds exactly one kind, None standing for
    // offline.
    QCoro::Task<std::optional<QList<ConnectionKind>>> currentKinds() override
    {
        QList<ConnectionKind> kinds{m_online ? ConnectionKind::Ethernet : ConnectionKind::None};
        co_return kinds;
    }
    void set(bool online)
    {
        // The flag changes before the signal goes out, so a slot that asks currentKinds() in
        // response already sees the new state.
        m_online = online;
        emit kindsChanged({online ? ConnectionKind::Ethernet : ConnectionKind::None});
    }

private:
    // Starts online because the client signs in before the first call to set().
    bool m_online = true;
};

// ---- the client process ---------------------------------------------------------------------

QSet<QString> readAcks(const QString &path)
{
    // A missing file gives an empty set, which is the normal case on the client's first start. The
    // set also folds repeated lines: the supervisor may append a reference the client has already
    // written, for instance when the held request is a later sync of an acknowledged payment.
    QSet<QString> out;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                out.insert(QString::fromUtf8(line.trimmed()));
    return out;
}

// A payment counts as taken once its record is durable somewhere: on the server, in the
// local store or in the queue. Written and synced before the next payment starts.
void acknowledge(const QString &path, const QString &ref)
{
    // Both processes append to this file: the client after taking a payment, the supervisor for a
    // request it caught in the proxy. When the file cannot be opened nothing is recorded, so the
    // payment does not count as acknowledged.
    QFile f(path);
    if (!f.open(QIODevice::Append))
        return;
    f.write(ref.toUtf8() + '\n');
    // The order matters: flush() moves the bytes from QFile's own buffer to the kernel, and
    // fsync() then forces them to disk. With fsync() alone the line could still sit in this
    // process and die with it.
    f.flush();
    ::fsync(f.handle());
}

// One life of the client process. It may be killed at any point and started again with the same
// arguments, so progress is kept only in files under `docs`. It returns 0 when all local work has
// drained, 3 when it cannot sign in and 4 when records still wait after ten minutes.
QCoro::Task<int> runClient(QUrl base, QString docs, int payments, quint32 seed, qint64 student)
{
    // Set before any service is built, so code that looks up its folders in the environment finds
    // this run's folder and not the user's own.
    qputenv("KORVANE_DOCUMENTS_DIR", docs.toUtf8());
    qputenv("KORVANE_DATA_DIR", docs.toUtf8());
    setLogSink({});
    AppConfig config;
    config.baseUrl = base;
    // The services below refer to one another, so they are declared in order of dependency and
    // destroyed in reverse. Secrets live in memory only, which is why every restart signs in
    // again.
    MemorySecureStore secrets;
    LocalStoreService store(docs, {});
    store.init();
    ManualMonitor monitor;
    ConnectivityService connectivity(&monitor);
    ApiService api(config, secrets, store, connectivity);
    ReceiptClient receipts(api);
    CashbookClient cashbook(api);
    SyncManager queue(&receipts, &cashbook);
    queue.init();
    OfflineFirstSyncService sync(api, store, connectivity, 3600s);

    // Sign-in goes through the proxy too and can meet a fault, so one failure means nothing.
    // Attempts 0 to 51 are made with 100 ms between them, a little over five seconds plus the time
    // of the requests, before giving up.
    for (int attempt = 0;; ++attempt) {
        if ((co_await api.login(QStringLiteral("clerk"),
                                test::ServerProcess::defaultDemoPassword()))
                .ok())
            break;
        if (attempt > 50)
            co_return 3;
        co_await QCoro::sleepFor(100ms);
    }

    const QString ackPath = QDir(docs).filePath(QStringLiteral("acks.txt"));
    // Read once, before the loop. A payment acknowledged in an earlier life is never sent again
    // from here; if the server lacks it, only the records left on disk can bring it there through
    // the final sync.
    const QSet<QString> acked = readAcks(ackPath);
    for (int i = 0; i < payments; ++i) {
        // The same seed and index give the same reference after a restart, for example fb-7-12 for
        // seed 7 and payment 12. A kill between taking a payment and acknowledging it therefore
        // repeats it under its old name, and a second receipt would show up as a duplicate.
        const QString ref = QStringLiteral("fb-%1-%2").arg(seed).arg(i);
        if (acked.contains(ref))
            continue;
        // The reference is made before the first attempt and names the payment on every path.
        const QJsonObject record{
            {QStringLiteral("student"), student},
            {QStringLiteral("amount"),
             QStringLiteral("%1.%2").arg(1 + i % 50).arg(i % 100, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("payment_method"), QStringLiteral("cash")},
            {QStringLiteral("reference"), ref},
            {QStringLiteral("client_ref"), ref}};
        // The payments rotate over three paths: index 0, 3, 6 go out online, 1, 4, 7 are taken
        // offline, and 2, 5, 8 go straight to the queue. For the amounts, index 57 gives 8.57 and
        // index 105 gives 6.05, the cents padded to two digits.
        const int phase = i % 3;
        if (phase == 2) {
            // In between: a page whose own send failed hands the payment to the queue.
            if (queue.queuePending(QJsonObject{{QStringLiteral("temp_id"), ref},
                                               {QStringLiteral("data"), record}}) > 0)
                acknowledge(ackPath, ref);
            continue;
        }
        monitor.set(phase == 0);
        // Awaited so that the service has taken in the new state before createReceipt() runs;
        // otherwise a payment could follow the path of the one before it.
        co_await connectivity.checkConnectivity();
        bool taken = false;
        // Up to three tries with the identical record. A try whose answer was dropped may already
        // have been booked, so a retry must carry the same client_ref and never a fresh one.
        for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
            const auto r = co_await api.createReceipt(record);
            taken = r.ok();
        }
        // A payment the server kept refusing goes to the queue, under the same reference.
        if (!taken)
            taken = queue.queuePending(QJsonObject{{QStringLiteral("temp_id"), ref},
                                                   {QStringLiteral("data"), record}}) > 0;
        // Acknowledged only after the record was accepted somewhere. Writing the line first would
        // let a kill in between count a payment as taken that nothing holds.
        if (taken)
            acknowledge(ackPath, ref);
    }

    // Online for good: sync and flush until nothing waits.
    monitor.set(true);
    QElapsedTimer clock;
    clock.start();
    // Faults keep coming during this phase, so one pass may leave records behind. The local store
    // and the queue are separate: syncAll() works on the first, flushPending() on the second, and
    // both counts must be zero in the same round to finish.
    while (clock.elapsed() < 600000) {
        co_await connectivity.checkConnectivity();
        co_await sync.syncAll();
        co_await queue.flushPending();
        const int unsynced = store.getUnsyncedCount().value;
        const int waiting = int(queue.getAllItems().size());
        if (unsynced == 0 && waiting == 0)
            co_return 0;
        co_await QCoro::sleepFor(50ms);
    }
    co_return 4;
}

// ---- the supervisor -------------------------------------------------------------------------

struct Reply {
    int status = 0;
    QJsonValue json;
};

// The parameters other than `nam` are taken by value, because a coroutine outlives temporaries
// passed by reference once it suspends. `nam` itself must stay alive until the task is done.
QCoro::Task<Reply> request(QNetworkAccessManager &nam, QByteArray method, QUrl url,
                           QByteArray body = {}, QString token = {})
{
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = nam.sendCustomRequest(req, method, body);
    co_await reply;
    Reply out;
    // Without an HTTP answer the attribute is missing and the status becomes 0. A body that is not
    // JSON ends up as an empty object, so callers see missing values or an empty array and no
    // separate error.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    out.json = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    // The reply belongs to the caller of the request, and it is deleted later because this
    // coroutine may have been resumed from one of its signals.
    reply->deleteLater();
    co_return out;
}

QString serverBinary()
{
    // The environment wins only if the file it names exists; otherwise the path fixed at build
    // time is used.
    const QString env = qEnvironmentVariable("KORVANE_SERVER_BIN");
    if (!env.isEmpty() && QFileInfo::exists(env))
        return env;
    return QStringLiteral(KORVANE_SERVER_PATH);
}

// Runs one server for the whole bench and a chain of client processes against it, then returns the
// exit code: 0 or 1 for the verdict, 2 when the server or its database could not be set up, 77
// when there is no student to pay for.
QCoro::Task<int> runSupervisor(int payments, int faults, quint32 seed, int kills)
{
    // Declared first and so destroyed last, after the server process that writes into it.
    QTemporaryDir dir;
    const QString serverData = dir.filePath(QStringLiteral("server"));
    const QString docs = dir.filePath(QStringLiteral("client"));
    QDir().mkpath(serverData);
    QDir().mkpath(docs);

    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The server gets the same demo password that the client and the admin login below use.
    env.insert(QStringLiteral("KORVANE_DEMO_PASSWORD"), test::ServerProcess::defaultDemoPassword());
    QStringList serverArgs{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                           serverData, QStringLiteral("--demo")};
    // Run on PostgreSQL when the tests ask for it: a fresh database of the test cluster.
    std::shared_ptr<korvane::test::TestDatabase> database;
    if (korvane::test::TestDatabase::wanted()) {
        QString error;
        database = korvane::test::TestDatabase::create(&error);
        if (!database) {
            say(QStringLiteral("korvane-faultbench: ") + error);
            co_return 2;
        }
        serverArgs << QStringLiteral("--database") << database->url();
        env.insert(QStringLiteral("KORVANE_DATABASE_PASSWORD"),
                   korvane::test::TestDatabase::password());
    }
    server.setProcessEnvironment(env);
    // Merged so that the line announcing the port is found whichever stream the server writes it
    // to.
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(serverBinary(), serverArgs);
    quint16 port = 0;
    QByteArray output;
    QElapsedTimer started;
    started.start();
    // Port 0 lets the system choose, so the real port has to be read from the server's output.
    // Text is collected across reads because the line can arrive in pieces. The loop ends on a
    // port, after 30 seconds, or as soon as the server exits.
    while (port == 0 && started.elapsed() < 30000 && server.state() != QProcess::NotRunning) {
        co_await qCoro(server).waitForReadyRead(1000);
        output += server.readAll();
        const qsizetype at = output.indexOf("listening on http://127.0.0.1:");
        if (at >= 0) {
            // 30 is the length of the text searched for, so `rest` begins at the port: "41873"
            // followed by a newline gives 41873.
            const QByteArray rest = output.mid(at + 30);
            port = quint16(rest.left(rest.indexOf('\n')).trimmed().toUInt());
        }
    }
    if (port == 0) {
        say(QStringLiteral("korvane-faultbench: korvane-server did not start: ") +
            QString::fromUtf8(output));
        co_return 2;
    }
    const QUrl direct(QStringLiteral("http://127.0.0.1:%1").arg(port));

    QNetworkAccessManager nam;
    // The supervisor's own requests go directly to the server, so injected faults cannot disturb
    // the setup or the final count.
    auto url = [&](const QString &path) { return QUrl(direct.toString() + path); };
    const QByteArray credentials =
        QJsonDocument(
            QJsonObject{{QStringLiteral("username"), QStringLiteral("admin")},
                        {QStringLiteral("password"), test::ServerProcess::defaultDemoPassword()}})
            .toJson();
    const QUrl tokenUrl = url(QStringLiteral("/api/token/"));
    const Reply login = co_await request(nam, kPost, tokenUrl, credentials);
    const QString token = login.json.toObject().value(QStringLiteral("access")).toString();
    const QUrl studentsUrl = url(QStringLiteral("/api/students/"));
    const Reply students = co_await request(nam, kGet, studentsUrl, {}, token);
    // A failed login ends here as well: the token is then empty, and an answer that is not an
    // array reads as an empty one.
    if (students.json.toArray().isEmpty()) {
        say(QStringLiteral("korvane-faultbench: the server has no students to take payments for"));
        server.kill();
        server.waitForFinished();
        co_return 77;
    }
    const qint64 student =
        students.json.toArray().first().toObject().value(QStringLiteral("id")).toInteger();

    FaultProxy proxy(port, faults, seed);
    proxy.listen();
    const QUrl viaProxy(QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()));

    // Mixing a constant into the seed gives the kill times a different sequence from the proxy's
    // faults, which start from the plain seed.
    QRandomGenerator random(seed ^ 0x5eedu);
    int killsDone = 0;
    int firstSendKills = 0;
    int exitCode = -1;
    // Each round is one life of the client. A kill continues the loop with the same folder, so the
    // next process finds the acknowledgements and stored records of the last. A normal exit ends
    // it, whatever the code.
    while (true) {
        QProcess client;
        // The client's errors stay visible while its standard output is discarded, which keeps the
        // result line the last one on this process's own.
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.setStandardOutputFile(QProcess::nullDevice());
        client.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--client"), QStringLiteral("--base"), viaProxy.toString(),
                      QStringLiteral("--docs"), docs, QStringLiteral("--payments"),
                      QString::number(payments), QStringLiteral("--seed"), QString::number(seed),
                      QStringLiteral("--student"), QString::number(student)});
        co_await qCoro(client).waitForStarted();
        // An even count selects the kill during a send. With three kills the order is send,
        // random, send, so two of them are reported as falling in a first send.
        if (killsDone < kills && killsDone % 2 == 0) {
            // Killed while a payment's send is on the wire: the next one after a random pause
            // is held, and the client dies waiting for its answer.
            const int after = int(random.bounded(1500));
            bool finished = co_await qCoro(client).waitForFinished(after);
            if (!finished) {
                // Control does not return to the event loop between arming the hold and waiting
                // for the signal, so a request cannot slip through unnoticed. An empty result
                // means that no matching POST came within 20 seconds.
                proxy.holdNext(QByteArrayLiteral("/api/receipts/"));
                const std::optional<QByteArray> held =
                    co_await qCoro(&proxy, &FaultProxy::held, 20s);
                // After a timeout the hold must be withdrawn, since nothing would release a
                // request caught later.
                proxy.cancelHold();
                if (held) {
                    // Save was pressed and its send left: from here the payment must not
                    // vanish, whether the server gets it or not.
                    const QString ref = QJsonDocument::fromJson(*held)
                                            .object()
                                            .value(QLatin1String("client_ref"))
                                            .toString();
                    if (!ref.isEmpty())
                        acknowledge(QDir(docs).filePath(QStringLiteral("acks.txt")), ref);
                    // The client has to be gone before the request is released, or it could still
                    // learn the outcome. Half of the releases reach the server and half do not, so
                    // the restarted client must cope with both without knowing which happened.
                    client.kill();
                    co_await qCoro(client).waitForFinished(10000);
                    proxy.release(random.bounded(2) == 0);
                    ++killsDone;
                    ++firstSendKills;
                    continue;
                }
                // The client may have finished its work while the hold was waiting. If it is still
                // running, it is left to end by itself and this round counts no kill.
                finished = client.state() == QProcess::NotRunning;
            }
            if (!finished)
                co_await qCoro(client).waitForFinished(-1);
        } else if (killsDone < kills) {
            // Killed at a random point of its work, whatever it is doing.
            const int after = 200 + int(random.bounded(2500));
            const bool finished = co_await qCoro(client).waitForFinished(after);
            if (!finished) {
                client.kill();
                co_await qCoro(client).waitForFinished(10000);
                ++killsDone;
                continue;
            }
        } else {
            co_await qCoro(client).waitForFinished(-1);
        }
        exitCode = client.exitCode();
        // A client that crashed on its own is started again like a killed one, but without raising
        // the kill count.
        if (client.exitStatus() == QProcess::NormalExit)
            break;
    }

    // The server's ledger against the client's acknowledgements.
    const QUrl receiptsUrl = url(QStringLiteral("/api/receipts/"));
    // If this request fails the ledger reads as empty, and all acknowledged payments are reported
    // lost instead of passing unseen.
    const Reply ledger = co_await request(nam, kGet, receiptsUrl, {}, token);
    QHash<QString, int> onServer;
    for (const QJsonValue &v : ledger.json.toArray()) {
        const QJsonObject r = v.toObject();
        QString ref = r.value(QStringLiteral("reference")).toString();
        // The reference may come back in either field. The closing dash in the prefix matters:
        // with seed 7, "fb-7-" does not match "fb-71-3".
        if (ref.isEmpty())
            ref = r.value(QStringLiteral("bank_reference")).toString();
        if (ref.startsWith(QStringLiteral("fb-%1-").arg(seed)))
            ++onServer[ref];
    }
    const QSet<QString> acked = readAcks(QDir(docs).filePath(QStringLiteral("acks.txt")));
    int lost = 0;
    int duplicated = 0;
    // An acknowledged payment without a receipt is lost. Duplicates are counted over everything on
    // the server, acknowledged or not, and only the extra copies count: three receipts for one
    // reference add 2.
    for (const QString &ref : acked)
        if (onServer.value(ref) == 0)
            ++lost;
    for (auto it = onServer.cbegin(); it != onServer.cend(); ++it)
        duplicated += std::max(0, it.value() - 1);

    server.terminate();
    // The server gets five seconds to stop in good order before it is killed.
    if (!server.waitForFinished(5000))
        server.kill();
    if (exitCode != 0)
        say(QStringLiteral("korvane-faultbench: the client ended with code %1").arg(exitCode));
    say(QStringLiteral(
            "payments %1 acknowledged %2 lost %3 duplicated %4 after-commit-drops %5 kills %6 "
            "during-first-send %7")
            .arg(payments)
            .arg(acked.size())
            .arg(lost)
            .arg(duplicated)
            .arg(proxy.afterCommitDrops())
            .arg(killsDone)
            .arg(firstSendKills));
    co_return (lost == 0 && duplicated == 0 && exitCode == 0) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption paymentsOpt(QStringLiteral("payments"),
                                         QStringLiteral("Payments to take."), QStringLiteral("N"),
                                         QStringLiteral("100"));
    const QCommandLineOption faultsOpt(
        QStringLiteral("faults"), QStringLiteral("Chance in percent that a request meets a fault."),
        QStringLiteral("F"), QStringLiteral("20"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("Random seed."),
                                     QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption killOpt(QStringLiteral("kill"),
                                     QStringLiteral("Times to kill the client."),
                                     QStringLiteral("K"), QStringLiteral("0"));
    const QCommandLineOption clientOpt(QStringLiteral("client"),
                                       QStringLiteral("Run as the client (internal)."));
    const QCommandLineOption baseOpt(QStringLiteral("base"), QStringLiteral("Server URL (client)."),
                                     QStringLiteral("url"));
    const QCommandLineOption docsOpt(QStringLiteral("docs"),
                                     QStringLiteral("Documents folder (client)."),
                                     QStringLiteral("dir"));
    const QCommandLineOption studentOpt(
        QStringLiteral("student"), QStringLiteral("Student id (client)."), QStringLiteral("id"));
    parser.addOptions(
        {paymentsOpt, faultsOpt, seedOpt, killOpt, clientOpt, baseOpt, docsOpt, studentOpt});
    parser.process(app);

    const int payments = parser.value(paymentsOpt).toInt();
    const quint32 seed = parser.value(seedOpt).toUInt();
    int code = 0;
    // The same program plays both parts: the supervisor starts it again with --client. waitFor()
    // runs the event loop until the coroutine has returned its exit code.
    if (parser.isSet(clientOpt)) {
        code = QCoro::waitFor(runClient(QUrl(parser.value(baseOpt)), parser.value(docsOpt),
                                        payments, seed, parser.value(studentOpt).toLongLong()));
    } else {
        code = QCoro::waitFor(runSupervisor(payments,
                                            std::clamp(parser.value(faultsOpt).toInt(), 0, 100),
                                            seed, parser.value(killOpt).toInt()));
    }
    return code;
}
