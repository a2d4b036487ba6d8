#include "server_abuse_bench.h"

#include "bench_server.h"
#include "bench_util.h"

#include <QCoroAbstractSocket>
#include <QCoroProcess>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace korvane::bench {

namespace {

constexpr int kReaders = 8;
constexpr int kAbusers = 50;
// Signed-in uploads held open with one clerk's token: 16 from each of three addresses (the
// per-address cap), each announcing a 10 MiB slip, sending 9 MiB at once and trickling the rest.
constexpr int kUploaders = 48;
constexpr qint64 kUploadBytes = 10 * 1024 * 1024;
constexpr qint64 kUploadSentAtOnce = 9 * 1024 * 1024;
constexpr double kRatioTarget = 2.0;
constexpr double kPeakTargetMb = 150.0;
// Unlike a bare "listening on", this runs up to the colon before the port, so startServer can read
// the number straight after it.
const QByteArray kListening = QByteArrayLiteral("listening on http://127.0.0.1:");

// The server takes every connection from 127.0.0.1 as one address and caps how many it keeps
// from each. The abusers come from there; the readers from another loopback address, as the
// office's own machines would, so that the cap is measured as deployed (defaults) rather than
// raised for the bench.
const QHostAddress kServerAddress(QStringLiteral("127.0.0.1"));
const QHostAddress kReaderAddress(QStringLiteral("127.0.0.2"));

// One field of /proc/<pid>/status ("VmHWM", "VmRSS"), in KiB; 0 where the system does not say.
long statusKb(qint64 pid, const QByteArray &field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

struct Answer {
    int status = 0; // 0: no answer (closed, reset or timed out)
    QByteArray body;
    bool close = false; // the server said it will close the connection
};

// One HTTP/1.1 exchange on a kept-alive socket. `pending` holds bytes read past the last answer.
QCoro::Task<Answer> exchange(QTcpSocket &socket, QByteArray request, QByteArray &pending,
                             int timeoutMs = 30000)
{
    socket.write(request);
    QElapsedTimer clock;
    clock.start();
    // Each turn first tries to cut a whole answer out of what has arrived and reads more only if
    // that fails, so an answer split over several packets is put together here.
    for (;;) {
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QList<QByteArray> lines = pending.left(end).split('\n');
            Answer a;
            // The second word of the status line: "HTTP/1.1 200 OK" gives 200, and a line without
            // one gives 0.
            a.status = lines.value(0).split(' ').value(1).toInt();
            qint64 length = 0;
            // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. Names are
            // compared in lower case because HTTP header names ignore case. The body's length is
            // taken from Content-Length alone and counts as 0 without it.
            for (const QByteArray &raw : lines.mid(1)) {
                const QByteArray line = raw.trimmed();
                const qsizetype colon = line.indexOf(':');
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "content-length")
                    length = value.toLongLong();
                else if (name == "connection" && value.toLower() == "close")
                    a.close = true;
            }
            // The 4 is the blank line's "\r\n\r\n". With the header ending at 100 and a body of
            // 250 bytes, 354 bytes must be there; just those are removed, and later bytes stay for
            // the next call.
            if (pending.size() >= end + 4 + length) {
                a.body = pending.mid(end + 4, length);
                pending.remove(0, end + 4 + length);
                co_return a;
            }
        }
        // The time left shrinks with each turn, so the limit covers the whole exchange and an
        // answer that drips in cannot extend it.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            co_return Answer{};
        // Waiting bytes are looked at before the state, so an answer the server sent just before
        // closing is still read.
        if (socket.bytesAvailable() == 0) {
            if (socket.state() != QAbstractSocket::ConnectedState)
                co_return Answer{};
            co_await qCoro(socket).waitForReadyRead(int(left));
        }
        pending += socket.readAll();
    }
}

// Ends with the blank line that closes the header; a GET has no body to follow it.
QByteArray getRequest(const QByteArray &path, quint16 port, const QString &token)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nAuthorization: Bearer " + token.toLatin1() + "\r\nConnection: keep-alive\r\n\r\n";
}

QByteArray signInRequest(quint16 port)
{
    // Built first because its size goes into the Content-Length header.
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("username"), QStringLiteral("clerk")},
                                  {QStringLiteral("password"), benchPassword()}})
            .toJson(QJsonDocument::Compact);
    return "POST /api/token/ HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A raw socket from `from` to the server, connected, or null.
QCoro::Task<std::unique_ptr<QTcpSocket>> connectFrom(const QHostAddress &from, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    // Binding before connecting sets the address the server sees the connection come from; port 0
    // lets the system pick a free one.
    if (!socket->bind(from, 0)) {
        std::fprintf(stderr, "cannot bind a client socket to %s: %s\n", qPrintable(from.toString()),
                     qPrintable(socket->errorString()));
        co_return std::unique_ptr<QTcpSocket>{};
    }
    if (!co_await qCoro(*socket).connectToHost(kServerAddress, port, QIODevice::ReadWrite,
                                               std::chrono::milliseconds(10000)))
        co_return std::unique_ptr<QTcpSocket>{};
    // Turns off Nagle's algorithm, so small requests leave at once and its delay does not end up
    // in the latencies.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    co_return socket;
}

// Failed reads are counted but add no latency, so the samples and the failures together make up
// the reads asked for.
struct ReaderResult {
    std::vector<double> ms;
    int failures = 0;
    QString firstFailure;
};

// One reader: its own connection, signed in, then `requests` reads of the students list one
// after another, each timed from the request written to the whole answer read.
QCoro::Task<ReaderResult> runReader(quint16 port, QString token, int requests)
{
    ReaderResult r;
    std::unique_ptr<QTcpSocket> socket;
    QByteArray pending;
    for (int i = 0; i < requests; ++i) {
        // Connecting happens before the timer starts, so a reconnect is not part of a read's
        // latency. Old bytes are cleared, or the rest of an earlier answer could be taken for the
        // first one on the new connection.
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
            pending.clear();
            socket = co_await connectFrom(kReaderAddress, port);
            if (!socket) {
                // A failed connect uses up one of the reads and is not repeated, so the loop ends
                // even when the server takes no one.
                ++r.failures;
                if (r.firstFailure.isEmpty())
                    r.firstFailure = QStringLiteral("could not connect");
                continue;
            }
        }
        QElapsedTimer t;
        t.start();
        const Answer a =
            co_await exchange(*socket, getRequest("/api/students/", port, token), pending);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (a.status != 200) {
            ++r.failures;
            if (r.firstFailure.isEmpty())
                r.firstFailure = a.status ? QStringLiteral("answered %1: %2")
                                                .arg(a.status)
                                                .arg(QString::fromUtf8(a.body.left(200)))
                                          : QStringLiteral("connection closed without an answer");
            // After a timeout the late answer could still arrive and be matched to the next
            // request, so the connection is given up.
            socket.reset();
            continue;
        }
        r.ms.push_back(ms);
        // The server has announced that it will close, so the next read opens a new connection
        // instead of running into the closed one.
        if (a.close)
            socket.reset();
    }
    co_return r;
}

// Takes its own copy because it sorts. The rank is rounded up and counted from 1: for 800 samples
// and p = 0.95 it is 760, which is index 759. The bounds keep the index valid for very small
// samples.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(p * double(v.size())));
    return v[std::min(v.size() - 1, rank > 0 ? rank - 1 : 0)];
}

// A p95 of -1 marks a phase without a single good read; run() leaves it out and then reports no
// figure.
struct Phase {
    double p95 = -1;
    double median = 0;
    int samples = 0;
    int failures = 0;
    QString firstFailure;
};

// All readers at once; their latencies pooled.
QCoro::Task<Phase> runReaders(quint16 port, const QStringList &tokens, int requests)
{
    // Each reader begins when its task is created, so all of them are at work before the first is
    // awaited.
    std::vector<QCoro::Task<ReaderResult>> running;
    for (const QString &token : tokens)
        running.push_back(runReader(port, token, requests));
    Phase phase;
    std::vector<double> all;
    for (auto &task : running) {
        const ReaderResult r = co_await task;
        all.insert(all.end(), r.ms.begin(), r.ms.end());
        phase.failures += r.failures;
        if (phase.firstFailure.isEmpty())
            phase.firstFailure = r.firstFailure;
    }
    phase.samples = int(all.size());
    phase.median = medianOf(all);
    phase.p95 = all.empty() ? -1 : percentile(all, 0.95);
    co_return phase;
}

// The abusers, in a thread of their own so that their trickling does not delay the readers'
// event loop. Each holds one connection from 127.0.0.1 and, when the server answers or drops
// it, comes back a second later, as a determined client would.
class Abusers : public QObject {
public:
    struct Counts {
        std::atomic<int> attempts{0};
        std::atomic<int> firstWaveRefused{0};  // 503 among the first 50 connections
        std::atomic<int> firstWaveAnswered{0}; // those of the first 50 that had any answer yet
        std::atomic<int> refused503{0};
        std::atomic<int> answered413{0};
        std::atomic<int> answered408{0};
        std::atomic<int> answeredOther{0};
        std::atomic<int> droppedSilently{0}; // closed by the server with no answer
        std::atomic<int> heldNow{0};         // connected over a second with no answer
        std::atomic<int> heldMin{kAbusers};
        std::atomic<int> heldMax{0};
        std::atomic<int> heldSum{0}; // over the ticks while measuring, for the mean
        std::atomic<int> heldTicks{0};
        std::atomic<bool> measuring{false};
        // The signed-in uploads.
        std::atomic<int> uploadAttempts{0};
        std::atomic<int> uploads429{0};
        std::atomic<int> uploadsOther{0};
        std::atomic<int> uploadsHeldMax{0};
    };

    Abusers(quint16 port, QString token, Counts &counts)
        : m_port(port), m_token(std::move(token)), m_counts(counts)
    {
        connect(&m_tick, &QTimer::timeout, this, &Abusers::tick);
        m_tick.start(100);
        for (int i = 0; i < kAbusers; ++i)
            m_slots.push_back(Slot{i % 2 == 0 ? Kind::Oversized : Kind::SlowHeader,
                                   QHostAddress(QStringLiteral("127.0.0.1"))});
        for (int i = 0; i < kUploaders; ++i)
            m_slots.push_back(
                Slot{Kind::Upload, QHostAddress(QStringLiteral("127.0.0.%1").arg(3 + i % 3))});
        for (int i = 0; i < int(m_slots.size()); ++i)
            open(i, true);
    }

private:
    enum class Kind { Oversized, SlowHeader, Upload };
    struct Slot {
        Kind kind;
        QHostAddress from;
        QPointer<QTcpSocket> socket;
        QByteArray toSend; // what this connection still has to trickle out
        QByteArray reply;
        QElapsedTimer since; // since connected
        // Since closed() adds 1000 to the clock, a planned time cannot be 0, which leaves 0 free
        // to mean that nothing is planned.
        qint64 reopenAt = 0; // ms on m_clock; 0 while a connection is open
        bool firstWave = false;
        bool answered = false;
    };

    void open(int i, bool firstWave)
    {
        Slot &s = m_slots[size_t(i)];
        s.reopenAt = 0;
        s.reply.clear();
        s.answered = false;
        s.firstWave = firstWave;
        const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n";
        if (s.kind == Kind::Oversized)
            s.toSend = "POST /api/students/ HTTP/1.1\r\n" + host +
                       "Content-Type: application/json\r\nContent-Length: 100000000\r\n\r\n";
        else if (s.kind == Kind::Upload)
            s.toSend = "POST /api/uploads/ HTTP/1.1\r\n" + host + "Authorization: Bearer " +
                       m_token.toLatin1() +
                       "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                       QByteArray::number(kUploadBytes) +
                       "\r\n\r\n--b\r\nContent-Disposition: form-data; name=\"file\"; "
                       "filename=\"slip.pdf\"\r\n\r\n%PDF-1.4\n" +
                       QByteArray(kUploadSentAtOnce, 'u');
        else
            s.toSend = "GET /api/students/ HTTP/1.1\r\n" + host + "X-Slow: ";
        auto *socket = new QTcpSocket(this);
        s.socket = socket;
        ++(s.kind == Kind::Upload ? m_counts.uploadAttempts : m_counts.attempts);
        connect(socket, &QTcpSocket::connected, this, [this, i] { connected(i); });
        connect(socket, &QTcpSocket::readyRead, this, [this, i] { readAnswer(i); });
        connect(socket, &QTcpSocket::disconnected, this, [this, i] { closed(i); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, i] { closed(i); });
        socket->bind(s.from, 0);
        socket->connectToHost(kServerAddress, m_port);
    }

    void connected(int i)
    {
        Slot &s = m_slots[size_t(i)];
        s.since.start();
        if (s.kind == Kind::Oversized || s.kind == Kind::Upload) {
            // The whole header at once (an upload with most of its body); the rest trickles.
            s.socket->write(s.toSend);
            s.toSend.clear();
        }
    }

    void readAnswer(int i)
    {
        Slot &s = m_slots[size_t(i)];
        if (!s.socket || !s.socket->isOpen())
            return;
        s.reply += s.socket->readAll();
        if (s.answered || !s.reply.contains("\r\n"))
            return;
        s.answered = true;
        const int status = s.reply.split(' ').value(1).toInt();
        if (s.kind == Kind::Upload) {
            ++(status == 429 ? m_counts.uploads429 : m_counts.uploadsOther);
            // Told to wait: it stops sending and comes back a second later.
            s.socket->abort();
            return;
        }
        if (status == 503)
            ++m_counts.refused503;
        else if (status == 413)
            ++m_counts.answered413;
        else if (status == 408)
            ++m_counts.answered408;
        else
            ++m_counts.answeredOther;
        if (s.firstWave) {
            ++m_counts.firstWaveAnswered;
            if (status == 503)
                ++m_counts.firstWaveRefused;
        }
    }

    void closed(int i)
    {
        Slot &s = m_slots[size_t(i)];
        // The first call clears the socket and sets the time to return, so a second signal for the
        // same connection stops here and is not counted again.
        if (!s.socket || s.reopenAt)
            return;
        // Picks up an answer that arrived together with the close, which would otherwise count as
        // a silent drop.
        readAnswer(i);
        if (!s.answered)
            ++m_counts.droppedSilently;
        // Deleted later because this code runs inside one of the socket's own signals. The event
        // loop frees it well before the slot opens again a second later.
        s.socket->deleteLater();
        s.socket.clear();
        s.reopenAt = m_clock.elapsed() + 1000;
    }

    void tick()
    {
        int held = 0;
        int uploadsHeld = 0;
        for (int i = 0; i < int(m_slots.size()); ++i) {
            Slot &s = m_slots[size_t(i)];
            if (!s.socket) {
                if (s.reopenAt && m_clock.elapsed() >= s.reopenAt)
                    open(i, false);
                continue;
            }
            if (s.socket->state() != QAbstractSocket::ConnectedState || s.answered)
                continue;
            if (s.since.isValid() && s.since.elapsed() >= 1000)
                ++(s.kind == Kind::Upload ? uploadsHeld : held);
            // A byte of header, or a little of the announced body, every tenth of a second.
            if (s.kind == Kind::SlowHeader) {
                if (s.toSend.isEmpty())
                    s.toSend = "x";
                s.socket->write(s.toSend.left(1));
                s.toSend.remove(0, 1);
            } else {
                s.socket->write(QByteArray(64, 'x'));
            }
        }
        m_counts.heldNow = held;
        if (m_counts.measuring) {
            m_counts.uploadsHeldMax = std::max(m_counts.uploadsHeldMax.load(), uploadsHeld);
            m_counts.heldMin = std::min(m_counts.heldMin.load(), held);
            m_counts.heldMax = std::max(m_counts.heldMax.load(), held);
            m_counts.heldSum += held;
            ++m_counts.heldTicks;
        }
    }

    quint16 m_port;
    QString m_token;
    Counts &m_counts;
    QTimer m_tick;
    // QElapsedTimer has no constructor that starts it, so the lambda returns one already running,
    // ready before the constructor's body opens connections.
    QElapsedTimer m_clock{[] {
        QElapsedTimer t;
        t.start();
        return t;
    }()};
    std::vector<Slot> m_slots;
};

class AbuseThread : public QThread {
public:
    AbuseThread(quint16 port, QString token, Abusers::Counts &counts)
        : m_port(port), m_token(std::move(token)), m_counts(counts)
    {}

protected:
    void run() override
    {
        Abusers abusers(m_port, m_token, m_counts);
        exec();
    }

private:
    quint16 m_port;
    QString m_token;
    Abusers::Counts &m_counts;
};

// Holds the QProcess directly and so cannot be moved; it is created by run() and passed by
// reference.
struct Server {
    QProcess process;
    quint16 port = 0;
};

QCoro::Task<bool> startServer(Server &s, const QString &dataDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANE_DEMO_PASSWORD"), benchPassword());
    s.process.setProcessEnvironment(env);
    s.process.setProcessChannelMode(QProcess::MergedChannels);
    // The demo school (320 students) and the server's default limits.
    s.process.start(serverBinary(),
                    {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                     dataDir, QStringLiteral("--demo"), QStringLiteral("--quiet")});
    QByteArray output;
    QElapsedTimer started;
    started.start();
    while (s.port == 0 && started.elapsed() < 60000 && s.process.state() != QProcess::NotRunning) {
        co_await qCoro(s.process).waitForReadyRead(1000);
        output += s.process.readAll();
        const qsizetype at = output.indexOf(kListening);
        // Waits for the end of the line, because a port read too early could be cut short, 45123
        // arriving as 451.
        if (at >= 0 && output.indexOf('\n', at) > 0) {
            const QByteArray rest = output.mid(at + kListening.size());
            s.port = quint16(rest.left(rest.indexOf('\n')).trimmed().toUInt());
        }
    }
    if (s.port == 0)
        std::fprintf(stderr, "korvane-server did not start (%s): %s\n", qPrintable(serverBinary()),
                     output.constData());
    co_return s.port != 0;
}

// Each reader signs in on a connection of its own, one after another.
QCoro::Task<QStringList> signIn(quint16 port)
{
    QStringList tokens;
    for (int i = 0; i < kReaders; ++i) {
        auto socket = co_await connectFrom(kReaderAddress, port);
        if (!socket)
            co_return {};
        QByteArray pending;
        const Answer a = co_await exchange(*socket, signInRequest(port), pending);
        const QString token =
            QJsonDocument::fromJson(a.body).object().value(QStringLiteral("access")).toString();
        if (a.status != 200 || token.isEmpty()) {
            std::fprintf(stderr, "sign-in failed (%d): %s\n", a.status,
                         a.body.left(300).constData());
            co_return {};
        }
        tokens << token;
    }
    co_return tokens;
}

// The two need not add up to the number of readers: a failed connection, a timeout or another
// status counts as neither.
struct SameAddress {
    int served = 0;
    int refused = 0; // answered 503
};

// Readers that share the abusers' address: one read each, counting who gets in.
QCoro::Task<SameAddress> sameAddressReads(quint16 port, const QString &token)
{
    SameAddress out;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < kReaders; ++i) {
        auto socket = co_await connectFrom(kServerAddress, port);
        if (!socket)
            continue;
        QByteArray pending;
        const Answer a =
            co_await exchange(*socket, getRequest("/api/students/", port, token), pending, 10000);
        if (a.status == 200)
            ++out.served;
        else if (a.status == 503)
            ++out.refused;
        sockets.push_back(std::move(socket)); // kept open, as a reader's connection would be
    }
    co_return out;
}

// Asks the server to end and kills it after five seconds. The last wait collects a killed process,
// so it is gone before its data folder is removed.
void stopServer(Server &server)
{
    server.process.terminate();
    if (!server.process.waitForFinished(5000))
        server.process.kill();
    server.process.waitForFinished(5000);
}

void printPhase(const char *name, const Phase &p)
{
    std::printf("  %s: p95 %.1f ms, median %.1f ms over %d reads", name, p.p95, p.median,
                p.samples);
    if (p.failures)
        std::printf(", %d FAILED (first: %s)", p.failures, qPrintable(p.firstFailure));
    std::printf("\n");
    std::fflush(stdout);
}

QCoro::Task<int> run(int rounds, int requests)
{
    QTemporaryDir dir;
    Server server;
    if (!co_await startServer(server, dir.filePath(QStringLiteral("server"))))
        co_return 1;
    const qint64 pid = server.process.processId();
    const QStringList tokens = co_await signIn(server.port);
    if (tokens.size() != kReaders) {
        stopServer(server);
        co_return 1;
    }
    // One read before the clock, so the first phase does not pay for a cold cache.
    co_await runReaders(server.port, tokens.mid(0, 1), 3);
    const long startKb = statusKb(pid, "VmRSS");

    std::vector<double> alone, abused;
    int failures = 0;
    Abusers::Counts last;
    std::optional<SameAddress> sameAddress;
    long hwmAloneKb = 0;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d:\n", round);
        const Phase a = co_await runReaders(server.port, tokens, requests);
        printPhase("readers alone", a);
        hwmAloneKb = std::max(hwmAloneKb, statusKb(pid, "VmHWM"));

        Abusers::Counts counts;
        AbuseThread thread(server.port, tokens.first(), counts);
        thread.start();
        // Let the first wave arrive and be sorted into held and turned away.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1500));
        counts.measuring = true;
        const Phase b = co_await runReaders(server.port, tokens, requests);
        counts.measuring = false;
        if (round == rounds)
            sameAddress = co_await sameAddressReads(server.port, tokens.first());
        const long rssKb = statusKb(pid, "VmRSS");
        thread.quit();
        thread.wait();
        printPhase("readers with abusers", b);
        std::printf("  abusers: %d connections made, %d of the first %d turned away with 503; "
                    "held open (over a second, unanswered) during the reads %d to %d, mean %.1f; "
                    "answers 503 x%d, 413 x%d, 408 x%d, "
                    "other x%d, closed silently x%d; signed-in uploads: %d made, %d held at "
                    "most, 429 x%d, other x%d; server RSS %.1f MB\n",
                    counts.attempts.load(), counts.firstWaveRefused.load(), kAbusers,
                    counts.heldMin.load(), counts.heldMax.load(),
                    counts.heldTicks ? double(counts.heldSum) / counts.heldTicks : 0.0,
                    counts.refused503.load(), counts.answered413.load(), counts.answered408.load(),
                    counts.answeredOther.load(), counts.droppedSilently.load(),
                    counts.uploadAttempts.load(), counts.uploadsHeldMax.load(),
                    counts.uploads429.load(), counts.uploadsOther.load(), double(rssKb) / 1024.0);
        std::fflush(stdout);
        failures += a.failures + b.failures;
        if (a.p95 > 0)
            alone.push_back(a.p95);
        if (b.p95 > 0)
            abused.push_back(b.p95);
        last.firstWaveRefused = counts.firstWaveRefused.load();
        last.heldMax = counts.heldMax.load();
        // The server lets go of what the abusers left before the next round starts.
        co_await QCoro::sleepFor(std::chrono::milliseconds(500));
    }
    const long hwmKb = statusKb(pid, "VmHWM");
    stopServer(server);

    if (sameAddress)
        std::printf(
            "readers sharing the abusers' address (127.0.0.1): %d of %d served, %d turned away "
            "with 503 while the abusers held it (the server keeps at most 16 connections per "
            "address by default)\n",
            sameAddress->served, kReaders, sameAddress->refused);
    if (failures > 0 || alone.size() != size_t(rounds) || abused.size() != size_t(rounds)) {
        std::fprintf(stderr, "server_under_abuse: %d reads failed; no figure reported\n", failures);
        co_return 1;
    }
    const double p95Alone = medianOf(alone);
    const double p95Abused = medianOf(abused);
    const double ratio = p95Abused / p95Alone;
    const double peakMb = double(hwmKb) / 1024.0;
    std::printf(
        "server_under_abuse memory: server peak %.1f MB (%.1f MB after start-up, peak %.1f MB "
        "before any abuse); target under %.0f MB: %s\n",
        peakMb, double(startKb) / 1024.0, double(hwmAloneKb) / 1024.0, kPeakTargetMb,
        peakMb < kPeakTargetMb ? "met" : "MISSED");
    std::printf(
        "server_under_abuse value=%.1f unit=ms_p95 ratio=%.2f peak_mb=%.1f baseline=the same %d "
        "signed-in readers (127.0.0.2), %d reads each of GET /api/students/ (320 students), "
        "without the %d abusers (127.0.0.1: half POST /api/students/ announcing 100 MB with no "
        "sign-in and trickling the body, half sending a header a byte at a time; %d of the first "
        "%d turned away by the per-address cap), nor the %d signed-in uploads of one clerk "
        "(127.0.0.3-5, 10 MiB slips, 9 MiB sent at once, the rest trickled) on a korvane-server "
        "with its default limits "
        "(median p95 of %d rounds; targets ratio at most %.0f: %s, peak under %.0f MB: %s)\n",
        p95Abused, ratio, peakMb, kReaders, requests, kAbusers, last.firstWaveRefused.load(),
        kAbusers, kUploaders, rounds, kRatioTarget, ratio <= kRatioTarget ? "met" : "MISSED",
        kPeakTargetMb, peakMb < kPeakTargetMb ? "met" : "MISSED");
    co_return 0;
}

} // namespace

int runServerUnderAbuse(const QStringList &args)
{
    const qsizetype r = args.indexOf(QStringLiteral("--requests"));
    // At least 20 reads for each reader, also when the value is missing or not a number; 100
    // without the option. With eight readers, 100 reads make 800 latencies for a phase.
    const int requests = r >= 0 ? std::max(20, args.value(r + 1).toInt()) : 100;
    return QCoro::waitFor(run(roundsArg(args, 3), requests));
}

} // namespace korvane::bench
