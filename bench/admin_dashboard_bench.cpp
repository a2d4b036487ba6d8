// The administrator's dashboard over a large school: 20,000 students and a year of 100,000
// receipts on korvane-server. One full load (its five reads, the figures, the page drawn)
// against the same five reads fetched and parsed by a bare client.
#include "bench_client.h"
#include "bench_server.h"
#include "bench_util.h"

#include "areas/dashboards/admin_dashboard.h"
#include "core/log.h"
#include "net/api_service.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <cstdio>
#include <vector>

namespace korvane::bench {

namespace {

constexpr int kStudents = 20000;
constexpr int kReceipts = 100000;

// The dashboard's five reads (or, with `summaryAndStudents`, the two it makes when the server's
// summary gives every figure), started together, each parsed. The records in the lists, or -1.
QCoro::Task<qsizetype> bareReads(QNetworkAccessManager &nam, const QUrl &base, const QString &token,
                                 bool summaryAndStudents = false)
{
    // The expense filter is a query on the cashbook address, set after the path is resolved
    // against the server's base.
    QUrl expenses = base.resolved(QUrl(QStringLiteral("/api/cashbook/transactions/")));
    expenses.setQuery(QStringLiteral("transaction_type=EXPENSE"));
    const QList<QUrl> urls = {
        base.resolved(QUrl(QStringLiteral("/api/dashboard/admin/"))),
        base.resolved(QUrl(QStringLiteral("/api/students/"))),
        base.resolved(QUrl(QStringLiteral("/api/reports/outstanding-balances/"))),
        base.resolved(QUrl(QStringLiteral("/api/receipts/"))), expenses};
    // The order of `urls` matters: the summary and the students come first, so a count of 2 takes
    // just those and a count of 5 takes the whole list.
    const qsizetype count = summaryAndStudents ? 2 : urls.size();
    std::vector<QCoro::Task<Answer>> pending;
    for (qsizetype i = 0; i < count; ++i) {
        QNetworkRequest req(urls[i]);
        req.setRawHeader("Accept", "application/json");
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        // A QCoro task runs as soon as it is called, up to its first wait, so every request is
        // already under way before the loop below awaits the first answer. Awaiting `fetch` here
        // instead would send them one after another and inflate the baseline.
        pending.push_back(fetch(nam, req));
    }
    qsizetype records = 0;
    for (size_t i = 0; i < pending.size(); ++i) {
        const Answer a = co_await pending[i];
        // One answer other than 200 spoils the whole set. `fetch` gives status 0 when no HTTP
        // answer came, so a dropped connection ends here too.
        if (a.status != 200)
            co_return -1;
        // Answer 0 is the summary, which is not a list, so counting starts at the second.
        if (i > 0)
            records += recordsIn(a.json);
    }
    co_return records;
}

// A load until the figures are on screen: the reads in, the figures computed, the page rebuilt,
// laid out and painted.
QCoro::Task<bool> pageLoad(AdminDashboard &page)
{
    co_await page.load();
    // Objects queued with deleteLater are destroyed here, inside the load that queued them. Naming
    // the event type matters, because processEvents does not promise to deliver deferred deletes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // Grabbing renders the page into a pixmap at once, so layout and painting are finished before
    // the caller reads its clock.
    const QPixmap drawn = page.grab();
    co_return !page.hasUnreadFigures() && !drawn.isNull();
}

// Sets up the server, the data and both clients, warms each side, then times the rounds and prints
// the medians. It returns 0, or 1 at the first failure, and the failures that come after the
// server has started stop it first.
QCoro::Task<int> run(int rounds)
{
    // Log lines are dropped during the run, so writing them adds nothing to the timings.
    setLogSink([](const QString &) {});
    QTemporaryDir dir;
    // Both folders point into the temporary directory before the server and the client are made.
    // The server gets them too, because startBenchServer copies this process's environment.
    qputenv("KORVANE_DOCUMENTS_DIR", dir.filePath(QStringLiteral("documents")).toUtf8());
    qputenv("KORVANE_DATA_DIR", dir.filePath(QStringLiteral("documents")).toUtf8());
    BenchServer server;
    QElapsedTimer setup;
    setup.start();
    const QString dataDir = dir.filePath(QStringLiteral("server"));
    // The server has to start before the seeding: seedSchoolYear inserts into tables and updates
    // counters but creates neither.
    if (!co_await startBenchServer(server, dataDir))
        co_return 1;
    SchoolYear year;
    year.students = kStudents;
    year.receipts = kReceipts;
    if (const QString error = seedSchoolYear(benchDatabase(dataDir), year); !error.isEmpty()) {
        std::fprintf(stderr, "seeding failed: %s\n", qPrintable(error));
        stopBenchServer(server);
        co_return 1;
    }
    // Set-up time covers the server's start and the seeding, not the sign-ins.
    const double setupMs = double(setup.elapsed());

    BenchClient client(server.base, dir.path());
    ApiService &api = client.api;
    const ApiResult<QString> login = co_await api.login(QStringLiteral("admin"), benchPassword());
    if (!login) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(login.error));
        stopBenchServer(server);
        co_return 1;
    }
    QNetworkAccessManager nam;
    // The bare side has a token and a network manager of its own, so none of its reads pass
    // through ApiService.
    const QString bearer = co_await bareToken(nam, server.base, QStringLiteral("admin"));

    // Animations are off so that no page transition runs into the timings.
    Navigator::setAnimationsEnabled(false);
    Navigator nav;
    nav.resize(1280, 900);
    nav.show();
    auto *page = new AdminDashboard(api);
    nav.push(page);
    // One load of each side outside the clock, so both meet warm connections and a warm server.
    while (page->isLoading())
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    const bool warm = co_await pageLoad(*page);
    // These two counts become the expected answers: a later bare read that returns any other
    // number of records counts as failed.
    const qsizetype records = co_await bareReads(nam, server.base, bearer);
    const qsizetype studentRecords = co_await bareReads(nam, server.base, bearer, true);
    if (!warm || records < 0 || studentRecords < 0) {
        const auto *notice = page->findChild<QLabel *>(QStringLiteral("adminNoticeText"));
        std::fprintf(stderr, "the dashboard did not load (%s); bare reads: %lld records\n",
                     notice ? qPrintable(notice->text()) : "no notice", qlonglong(records));
        stopBenchServer(server);
        co_return 1;
    }
    std::printf("admin_dashboard set-up %.1f s: %d students, %d receipts over a year; the four "
                "lists hold %lld records\n",
                setupMs / 1e3, kStudents, kReceipts, qlonglong(records));
    std::fflush(stdout);

    std::vector<double> work, base, own, workCpu, baseCpu, ownCpu;
    for (int i = 0; i < rounds; ++i) {
        // -1 marks a side that has not succeeded. With three sides, round 0 runs them as 0, 1, 2,
        // round 1 as 1, 2, 0 and round 2 as 2, 0, 1.
        double w = -1, b = -1, o = -1;
        for (int step = 0; step < 3; ++step) {
            // Rotate the order so no side always follows another.
            const int side = (step + i) % 3;
            // Processor time adds this process and the server, since both work on a load. It is
            // read before the wall clock starts, so reading it is not timed.
            const double cpu = processorMs() + serverProcessorMs(server);
            QElapsedTimer t;
            t.start();
            if (side == 0) {
                if (co_await pageLoad(*page))
                    w = double(t.nsecsElapsed()) / 1e6;
                // The processor time is stored even when the load failed. That does no harm to the
                // medians, because a failed side ends the run below before they are taken.
                workCpu.push_back(processorMs() + serverProcessorMs(server) - cpu);
            } else if (side == 1) {
                if (co_await bareReads(nam, server.base, bearer) == records)
                    b = double(t.nsecsElapsed()) / 1e6;
                baseCpu.push_back(processorMs() + serverProcessorMs(server) - cpu);
            } else {
                if (co_await bareReads(nam, server.base, bearer, true) == studentRecords)
                    o = double(t.nsecsElapsed()) / 1e6;
                ownCpu.push_back(processorMs() + serverProcessorMs(server) - cpu);
            }
        }
        // One failed side ends the run, so the medians rest on complete rounds and the vectors
        // stay equal in length.
        if (w < 0 || b < 0 || o < 0) {
            std::fprintf(stderr, "round %d failed\n", i + 1);
            stopBenchServer(server);
            co_return 1;
        }
        work.push_back(w);
        base.push_back(b);
        own.push_back(o);
        std::printf("round %d: dashboard %.0f ms (processor %.0f ms), five bare reads %.0f ms "
                    "(processor %.0f ms), the two it makes %.0f ms (processor %.0f ms)\n",
                    i + 1, w, workCpu.back(), b, baseCpu.back(), o, ownCpu.back());
        std::fflush(stdout);
    }
    stopBenchServer(server);
    // Each median is taken on its own, so a ratio here is a ratio of medians, not the median of
    // the rounds' ratios. The floor of 1e-6 keeps a zero median from dividing.
    const double wCpu = medianOf(workCpu), bCpu = medianOf(baseCpu), oCpu = medianOf(ownCpu);
    std::printf("admin_dashboard processor time (client and server): dashboard %.0f ms, five bare "
                "reads %.0f ms (ratio %.2f), the summary and students bare %.0f ms (ratio %.2f)\n",
                wCpu, bCpu, wCpu / std::max(bCpu, 1e-6), oCpu, wCpu / std::max(oCpu, 1e-6));
    const double w = medianOf(work), b = medianOf(base), o = medianOf(own);
    // The page's own cost over the reads it makes, whatever the list it no longer needs costs.
    std::printf("admin_dashboard against its own two reads fetched bare (%.0f ms): ratio %.2f\n", o,
                w / std::max(o, 1e-6));
    // The closing result line. With medians of 300 ms for the dashboard and 200 ms for the five
    // reads it gives value=300 and ratio=1.50.
    std::printf(
        "admin_dashboard value=%.0f unit=ms ratio=%.2f target=1.5 baseline=the same five reads "
        "from the same korvane-server, started together by a bare QNetworkAccessManager and "
        "parsed with QJsonDocument (%.0f ms; median of %d rounds)\n",
        w, w / std::max(b, 1e-6), b, rounds);
    setLogSink({});
    co_return 0;
}

} // namespace

int runAdminDashboardChild(int argc, char **argv)
{
    // The page is made of widgets, so this process needs a QApplication. waitFor then turns the
    // event loop until `run` finishes and hands back its exit code.
    QApplication app(argc, argv);
    return QCoro::waitFor(run(roundsArg(childArgs(argc, argv), 5)));
}

int runAdminDashboard(const QStringList &args)
{
    // The name must be the one main compares after --child. The child has 900,000 ms, or 15
    // minutes, before it is killed and counted as failed.
    return runInChild(QStringLiteral("admin-dashboard"), args, 900000);
}

} // namespace korvane::bench
