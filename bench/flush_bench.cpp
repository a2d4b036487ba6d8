#include "flush_bench.h"

#include "bench_util.h"

#include "core/log.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "services/api_service.h"
#include "services/cashbook_client.h"
#include "services/connectivity_service.h"
#include "services/local_store_service.h"
#include "services/receipt_client.h"
#include "services/sync_manager.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroProcess>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace korvane::bench {

namespace {

constexpr int receiptCount = 10000;
const QString kPassword = QStringLiteral("bench-Passw0rd!");
const QByteArray kListening = QByteArrayLiteral("listening on http://127.0.0.1:");

QByteArray credentials(const QString &user)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("username"), user},
                                     {QStringLiteral("password"), kPassword}})
        .toJson();
}

class AlwaysOnline final : public ConnectivityMonitor {
public:
    QCoro::Task<std::optional<QList<ConnectionKind>>> currentKinds() override
    {
        co_return QList<ConnectionKind>{ConnectionKind::Ethernet};
    }
};

QString serverBinary()
{
    const QString env = qEnvironmentVariable("KORVANE_SERVER_BIN");
    if (!env.isEmpty() && QFileInfo::exists(env))
        return env;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../server/korvane-server");
}

struct Reply {
    int status = 0;
    QJsonDocument json;
};

QCoro::Task<Reply> postJson(QNetworkAccessManager &nam, QUrl url, QByteArray body, QString token = {})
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

QJsonObject receiptData(qint64 student, const QString &ref, int i)
{
    return QJsonObject{{QStringLiteral("student"), student},
                       {QStringLiteral("amount"), QStringLiteral("%1.%2").arg(1 + i % 90).arg(i % 100, 2, 10, QLatin1Char('0'))},
                       {QStringLiteral("payment_method"), i % 3 ? QStringLiteral("cash") : QStringLiteral("ecocash")},
                       {QStringLiteral("receipt_type"), QStringLiteral("TUITION")},
                       {QStringLiteral("fee_type_name"), QStringLiteral("TUITION")},
                       {QStringLiteral("reference"), ref},
                       {QStringLiteral("client_ref"), ref}};
}

struct Server {
    QProcess process;
    QUrl base;
    QString adminToken;
    qint64 student = 0;
};

QCoro::Task<bool> startServer(Server &s, const QString &dataDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANE_DEMO_PASSWORD"), kPassword);
    s.process.setProcessEnvironment(env);
    s.process.setProcessChannelMode(QProcess::MergedChannels);
    s.process.start(serverBinary(), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                                     dataDir, QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only"),
                                     QStringLiteral("--quiet")});
    QByteArray output;
    QElapsedTimer started;
    started.start();
    quint16 port = 0;
    while (port == 0 && started.elapsed() < 30000 && s.process.state() != QProcess::NotRunning) {
        co_await qCoro(s.process).waitForReadyRead(1000);
        output += s.process.readAll();
        const qsizetype at = output.indexOf(kListening);
        if (at >= 0 && output.indexOf('\n', at) > 0) {
            const QByteArray rest = output.mid(at + kListening.size());
            port = quint16(rest.left(rest.indexOf('\n')).trimmed().toUInt());
        }
    }
    if (port == 0) {
        std::fprintf(stderr, "korvane-server did not start (%s): %s\n", qPrintable(serverBinary()),
                     output.constData());
        co_return false;
    }
    s.base = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    QNetworkAccessManager nam;
    const QUrl tokenUrl = s.base.resolved(QUrl(QStringLiteral("/api/token/")));
    const Reply login = co_await postJson(nam, tokenUrl, credentials(QStringLiteral("admin")));
    s.adminToken = login.json.object().value(QStringLiteral("access")).toString();
    const QUrl studentsUrl = s.base.resolved(QUrl(QStringLiteral("/api/students/")));
    const QByteArray studentBody = QJsonDocument(QJsonObject{{QStringLiteral("surname"), QStringLiteral("Banda")},
                                                             {QStringLiteral("name"), QStringLiteral("Chipo")},
                                                             {QStringLiteral("grade"), QStringLiteral("1")}})
                                       .toJson();
    const Reply student = co_await postJson(nam, studentsUrl, studentBody, s.adminToken);
    s.student = student.json.object().value(QStringLiteral("id")).toInteger();
    co_return s.student > 0;
}

// The queue filled outside the clock, then one flush timed. Milliseconds, or -1.
QCoro::Task<double> timeFlush(const Server &server, int round)
{
    QTemporaryDir dir;
    qputenv("KORVANE_DOCUMENTS_DIR", dir.path().toUtf8());
    AppConfig config;
    config.baseUrl = server.base;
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
        co_return -1.0;
    const QString login = co_await api.login(QStringLiteral("clerk"), kPassword);
    if (login != QLatin1String("Login successful")) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(login));
        co_return -1.0;
    }
    for (int i = 0; i < receiptCount; ++i) {
        const QString ref = QStringLiteral("q%1-%2").arg(round).arg(i);
        const QJsonObject item{{QStringLiteral("temp_id"), ref},
                               {QStringLiteral("data"), receiptData(server.student, ref, i)}};
        if (queue.queuePending(item) < 0)
            co_return -1.0;
    }
    QElapsedTimer t;
    t.start();
    const SyncManager::FlushOutcome outcome = co_await queue.flushPending();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const qsizetype left = queue.getAllItems().size();
    if (!outcome.ok || left != 0) {
        std::fprintf(stderr, "round %d: flush left %lld items: %s\n", round, qlonglong(left),
                     qPrintable(outcome.error));
        co_return -1.0;
    }
    co_return ms;
}

// The same batches of 50 posted one after another by a bare client, answers parsed.
QCoro::Task<double> timeBarePosts(const Server &server, int round)
{
    QNetworkAccessManager nam;
    const QUrl tokenUrl = server.base.resolved(QUrl(QStringLiteral("/api/token/")));
    const Reply login = co_await postJson(nam, tokenUrl, credentials(QStringLiteral("clerk")));
    const QString token = login.json.object().value(QStringLiteral("access")).toString();
    const QUrl url = server.base.resolved(QUrl(QStringLiteral("/api/receipts/batch/")));
    QList<QByteArray> bodies;
    for (int start = 0; start < receiptCount; start += SyncManager::chunkSize) {
        QJsonArray entries;
        for (int i = start; i < std::min(receiptCount, start + SyncManager::chunkSize); ++i) {
            const QString ref = QStringLiteral("b%1-%2").arg(round).arg(i);
            entries.append(QJsonObject{{QStringLiteral("temp_id"), ref},
                                       {QStringLiteral("data"), receiptData(server.student, ref, i)}});
        }
        bodies.append(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    }
    QElapsedTimer t;
    t.start();
    int created = 0;
    for (const QByteArray &body : bodies) {
        const Reply r = co_await postJson(nam, url, body, token);
        if (r.status != 200)
            co_return -1.0;
        created += r.json.object().value(QStringLiteral("created")).toInt();
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    co_return created == receiptCount ? ms : -1.0;
}

QCoro::Task<int> run(int rounds)
{
    // The services' own log lines would bury the results.
    setLogSink([](const QString &) {});
    QTemporaryDir dir;
    Server server;
    if (!co_await startServer(server, dir.filePath(QStringLiteral("server"))))
        co_return 1;
    std::vector<double> work, base;
    for (int i = 0; i < rounds; ++i) {
        // Alternate the order so neither side always meets the larger ledger.
        double a = 0, b = 0;
        if (i % 2 == 0) {
            a = co_await timeFlush(server, i);
            b = co_await timeBarePosts(server, i);
        } else {
            b = co_await timeBarePosts(server, i);
            a = co_await timeFlush(server, i);
        }
        if (a < 0 || b < 0) {
            server.process.kill();
            server.process.waitForFinished();
            co_return 1;
        }
        work.push_back(a);
        base.push_back(b);
        std::printf("round %d: flush %.0f ms (%.0f receipts/s), bare posts %.0f ms (%.0f receipts/s)\n",
                    i + 1, a, receiptCount * 1000.0 / a, b, receiptCount * 1000.0 / b);
        std::fflush(stdout);
    }
    server.process.terminate();
    if (!server.process.waitForFinished(5000))
        server.process.kill();
    const double w = medianOf(work);
    const double b = medianOf(base);
    std::printf("flush_receipts value=%.0f unit=receipts/s ratio=%.2f baseline=the same %d receipts "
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
