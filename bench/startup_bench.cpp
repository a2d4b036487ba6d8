/*
 * Measures application start-up by launching this same executable as a child process and timing it
 * until a marker line appears on its standard output. The parent half builds a temporary folder
 * with generated students, a configuration file and a runtime directory, passes it on through
 * environment variables, and runs the application child and a bare-window child in pairs. The
 * child half picks what to start from the mode text. The marker is the only signal between the
 * halves, so a child that never prints it counts as failed.
 */
#include "startup_bench.h"

#include "startup_app.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace korvane::bench {

namespace {

constexpr auto readyMarker = "KORVANE_BENCH_READY";
constexpr int windowWidth = 1280;
constexpr int windowHeight = 800;

// Prints the marker once, after the first paint of a widget that `isTarget` accepts has been
// handled, then quits.
class FirstPaintWatcher : public QObject {
public:
    explicit FirstPaintWatcher(std::function<bool(QObject *)> isTarget)
        : m_isTarget(std::move(isTarget))
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The flag is set before the timer is queued, so further paints arriving before the quit
        // cannot print a second marker.
        if (!m_done && event->type() == QEvent::Paint && m_isTarget(watched)) {
            m_done = true;
            // An event filter sees the paint before the widget does. The zero timer puts the
            // marker off until control is back in the event loop, so the painting itself is
            // counted.
            QTimer::singleShot(0, qApp, [] {
                std::printf("%s\n", readyMarker);
                // Standard output is a pipe here and would be buffered; without the flush the
                // marker could wait for process exit and add the teardown to the time.
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    std::function<bool(QObject *)> m_isTarget;
    bool m_done = false;
};

int childBaseline(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Baseline"));
    window.resize(windowWidth, windowHeight);
    FirstPaintWatcher watcher([&window](QObject *o) { return o == &window; });
    app.installEventFilter(&watcher);
    window.show();
    return app.exec();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // For 3, 5, 8, 10 this gives (5 + 8) / 2 = 6.5. The list must not be empty, which runStartup
    // ensures with at least one round.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Milliseconds from starting the child to its marker; negative when it fails.
double timeChild(const QString &mode, const QProcessEnvironment &env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // The clock starts before the process is created, so creating and loading it are part of the
    // result.
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode});
    QByteArray out;
    double elapsed = -1;
    // The marker may arrive split over several reads, so the search covers all output so far. A
    // child that exits or stays silent for 120 seconds ends the loop with elapsed still negative.
    while (elapsed < 0 && child.waitForReadyRead(120000)) {
        out += child.readAllStandardOutput();
        if (out.contains(readyMarker))
            elapsed = double(timer.nsecsElapsed()) / 1e6;
    }
    if (!child.waitForFinished(30000))
        child.kill();
    if (elapsed < 0) {
        std::fprintf(stderr, "child %s failed (exit %d):\n%s\n%s\n", qPrintable(mode),
                     child.exitCode(), out.constData(), child.readAllStandardError().constData());
    }
    return elapsed;
}

// A loopback port that nobody listens on, so every request is refused at once.
quint16 unreachablePort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The number has to be read before close(), after
    // which the server reports 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

int runChild(int argc, char **argv, const QString &mode)
{
    if (mode == QLatin1String("startup-baseline"))
        return childBaseline(argc, argv);
    if (mode == QLatin1String("startup-app"))
        return childStartupApp(argc, argv);
    // Fills a documents folder as the benchmark does, to look at a start-up by hand.
    if (mode == QLatin1String("startup-prepare") && argc > 3) {
        // The folder is the fourth argument, after the program, "--child" and the mode.
        QCoreApplication app(argc, argv);
        return prepareStartupData(QString::fromLocal8Bit(argv[3]), 20000) ? 0 : 1;
    }
    std::fprintf(stderr, "unknown child mode %s\n", qPrintable(mode));
    return 2;
}

int runStartup(const QStringList &args)
{
    int rounds = 7;
    const qsizetype r = args.indexOf(QStringLiteral("--rounds"));
    // Without the option there are 7 rounds; a missing or non-numeric value reads as 0 and is
    // raised to 1.
    if (r >= 0)
        rounds = std::max(1, args.value(r + 1).toInt());

    QTemporaryDir dir;
    const QString docs = dir.filePath(QStringLiteral("documents"));
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(docs);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString config = dir.filePath(QStringLiteral("korvane.ini"));
    {
        // The inner scope closes the file, so its text is on disk before a child reads it.
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(QStringLiteral("[server]\nbase_url=http://127.0.0.1:%1\n")
                    .arg(unreachablePort())
                    .toUtf8());
    }

    const int students = 20000;
    if (!prepareStartupData(docs, students)) {
        std::fprintf(stderr, "could not prepare the student data\n");
        return 1;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A platform chosen by the caller is kept, which allows measuring on a real display.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KORVANE_DOCUMENTS_DIR"), docs);
    env.insert(QStringLiteral("KORVANE_DATA_DIR"), docs);
    env.insert(QStringLiteral("KORVANE_CONFIG"), config);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.remove(QStringLiteral("KORVANE_BASE_URL"));

    std::vector<double> work, base;
    for (int i = 0; i < rounds; ++i) {
        // Alternate the order so neither side always runs on a warm cache.
        const bool appFirst = i % 2 == 0;
        // Round 0 runs the application and then the baseline; round 1 stores a placeholder 0 here
        // and runs the application after the baseline.
        const double a = appFirst ? timeChild(QStringLiteral("startup-app"), env) : 0;
        const double b = timeChild(QStringLiteral("startup-baseline"), env);
        const double a2 = appFirst ? a : timeChild(QStringLiteral("startup-app"), env);
        if (a2 < 0 || b < 0)
            return 1;
        work.push_back(a2);
        base.push_back(b);
        std::printf("round %d: app %.1f ms, baseline %.1f ms\n", i + 1, a2, b);
        std::fflush(stdout);
    }
    const double w = median(work);
    const double b = median(base);
    std::printf("startup value=%.1f unit=ms ratio=%.2f baseline=bare Qt Widgets window %dx%d "
                "(median of %d rounds, %d students, server unreachable)\n",
                w, w / b, windowWidth, windowHeight, rounds, students);
    return 0;
}

} // namespace korvane::bench
