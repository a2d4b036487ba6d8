// The cashbook page on a busy day: a year of 100,000 receipts on korvane-server, 2,000 of them
// and 500 expenses on the day shown.
#include "cashbook_day_bench.h"

#include "bench_client.h"
#include "bench_server.h"
#include "bench_util.h"

#include "areas/cashbook/cashbook_screen.h"
#include "core/cashbook.h"
#include "core/log.h"
#include "core/money.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "store/cashbook_client.h"
#include "ui/navigator.h"

#include <QApplication>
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
#include <QNetworkRequest>
#include <QPixmap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <cstdio>

namespace korvane::bench {

namespace {

constexpr int yearReceipts = 100000;
constexpr int dayReceipts = 2000;
constexpr int dayExpenses = 500;
// Expenses on each other day of the year, so the day's are picked out of many.
constexpr int otherDayExpenses = 10;
constexpr int studentCount = 400;
constexpr int daysBack = 40; // the day shown, counted back from today

QDate shownDay()
{
    return QDate::currentDate().addDays(-daysBack);
}

// The day's two answers as the page asks for them, fetched one after the other (as the page
// does) and parsed. The number of records, or -1.
QCoro::Task<qsizetype> bareFetch(QNetworkAccessManager &nam, const QUrl &base, const QString &token)
{
    const QString day = shownDay().toString(Qt::ISODate);
    QUrl receipts = base.resolved(QUrl(QStringLiteral("/api/reports/master-receipt-book/")));
    receipts.setQuery(QStringLiteral("start_date=%1&end_date=%1").arg(day));
    QUrl expenses = base.resolved(QUrl(QStringLiteral("/api/cashbook/transactions/")));
    expenses.setQuery(
        QStringLiteral("transaction_type=EXPENSE&date__gte=%1&date__lte=%1").arg(day));
    qsizetype records = 0;
    for (const QUrl &url : {receipts, expenses}) {
        QNetworkRequest req(url);
        req.setRawHeader("Accept", "application/json");
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        const Answer a = co_await fetch(nam, req);
        if (a.status != 200)
            co_return -1;
        records += recordsIn(a.json);
    }
    co_return records;
}

// The page's load until its figures are on screen: the answers in, the day grouped, the
// widgets rebuilt, laid out and painted.
QCoro::Task<bool> pageLoad(CashbookScreen &page)
{
    co_await page.load();
    // The previous day's groups are deleted later: on the page's clock, not the next side's.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(); // layout requests
    const QPixmap drawn = page.grab();
    co_return page.day().has_value() && !drawn.isNull();
}

QCoro::Task<int> run(int rounds)
{
    setLogSink([](const QString &) {});
    QTemporaryDir dir;
    qputenv("KORVANE_DOCUMENTS_DIR", dir.filePath(QStringLiteral("documents")).toUtf8());
    qputenv("KORVANE_DATA_DIR", dir.filePath(QStringLiteral("documents")).toUtf8());
    BenchServer server;
    QElapsedTimer setup;
    setup.start();
    const QString dataDir = dir.filePath(QStringLiteral("server"));
    if (!co_await startBenchServer(server, dataDir))
        co_return 1;
    // Written while the server runs: its file is in WAL mode and the server sits idle.
    SchoolYear year;
    year.students = studentCount;
    year.receipts = yearReceipts;
    year.busyDay = shownDay();
    year.busyDayReceipts = dayReceipts;
    year.busyDayExpenses = dayExpenses;
    year.otherDayExpenses = otherDayExpenses;
    if (const QString error = seedSchoolYear(benchDatabase(dataDir), year); !error.isEmpty()) {
        std::fprintf(stderr, "seeding failed: %s\n", qPrintable(error));
        stopBenchServer(server);
        co_return 1;
    }
    const double setupMs = double(setup.elapsed());

    BenchClient program(server.base, dir.path());
    ApiService &api = program.api;
    CashbookClient client(api);
    const ApiResult<QString> login = co_await api.login(QStringLiteral("bursar"), benchPassword());
    if (!login) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(login.error));
        stopBenchServer(server);
        co_return 1;
    }
    QNetworkAccessManager nam;
    const QString bearer = co_await bareToken(nam, server.base, QStringLiteral("bursar"));

    Navigator::setAnimationsEnabled(false);
    Navigator nav;
    nav.push(new Page(QStringLiteral("root")));
    nav.resize(1000, 900);
    nav.show();
    auto *page = new CashbookScreen(api, client, nullptr);
    nav.push(page);
    // Opened on today; then the day shown, once outside the clock, so both sides meet warm
    // connections and a warm server.
    while (page->isLoading())
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    page->setDate(shownDay());
    while (page->isLoading())
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    const qsizetype records = co_await bareFetch(nam, server.base, bearer);
    if (!page->day() || records < 0) {
        std::fprintf(stderr, "the day did not load: %s\n", qPrintable(page->loadError()));
        stopBenchServer(server);
        co_return 1;
    }
    const CashbookDay &shown = *page->day();
    std::printf("cashbook_day set-up %.1f s: %d receipts over a year, the day %s with %lld records "
                "(%d receipt lines, %d expense lines)\n",
                setupMs / 1e3, yearReceipts, qPrintable(shownDay().toString(Qt::ISODate)),
                qlonglong(records), shown.receiptLineCount(), shown.expenseLineCount());
    std::fflush(stdout);

    std::vector<double> work, base, workCpu, baseCpu, workServer, baseServer;
    for (int i = 0; i < rounds; ++i) {
        double w = -1, b = -1;
        for (int side = 0; side < 2; ++side) {
            // Alternate the order so neither side always follows the other.
            const bool pageSide = (side == 0) == (i % 2 == 0);
            const double cpu = processorMs(), serverCpu = serverProcessorMs(server);
            QElapsedTimer t;
            t.start();
            if (pageSide) {
                if (co_await pageLoad(*page))
                    w = double(t.nsecsElapsed()) / 1e6;
                workCpu.push_back(processorMs() - cpu);
                workServer.push_back(serverProcessorMs(server) - serverCpu);
            } else {
                if (co_await bareFetch(nam, server.base, bearer) == records)
                    b = double(t.nsecsElapsed()) / 1e6;
                baseCpu.push_back(processorMs() - cpu);
                baseServer.push_back(serverProcessorMs(server) - serverCpu);
            }
        }
        if (w < 0 || b < 0) {
            std::fprintf(stderr, "round %d failed: %s\n", i + 1, qPrintable(page->loadError()));
            stopBenchServer(server);
            co_return 1;
        }
        work.push_back(w);
        base.push_back(b);
        std::printf("round %d: page %.0f ms (processor: client %.0f ms, server %.0f ms), bare "
                    "fetch %.0f ms "
                    "(processor: client %.0f ms, server %.0f ms)\n",
                    i + 1, w, workCpu.back(), workServer.back(), b, baseCpu.back(),
                    baseServer.back());
        std::fflush(stdout);
    }

    // Where the page's time goes: the two requests and the merge with what this machine keeps,
    // the grouping, the widgets rebuilt, then layout and paint.
    std::vector<double> fetchMs, groupMs, renderMs, drawMs;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const ApiResult<CashbookDayRecords> loaded = co_await client.loadDay(shownDay(), nullptr);
        fetchMs.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!loaded.ok())
            break;
        t.restart();
        const CashbookDay grouped =
            buildCashbookDay(shownDay(), loaded->receipts, loaded->expenses);
        groupMs.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        co_await page->load();
        const double loadMs = double(t.nsecsElapsed()) / 1e6;
        renderMs.push_back(std::max(0.0, loadMs - fetchMs.back() - groupMs.back()));
        t.restart();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        page->grab();
        drawMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    stopBenchServer(server);
    std::printf(
        "cashbook_day phases: requests and merge %.0f ms, grouping %.1f ms, widgets rebuilt "
        "%.0f ms (page load less the two), old widgets deleted, layout and paint %.0f ms\n",
        medianOf(fetchMs), medianOf(groupMs), medianOf(renderMs), medianOf(drawMs));
    // Client and server take turns, so their processor times add up to about what each side
    // costs on an idle machine.
    const double wCpu = medianOf(workCpu) + medianOf(workServer);
    const double bCpu = medianOf(baseCpu) + medianOf(baseServer);
    std::printf(
        "cashbook_day processor time: page %.0f ms (client %.0f, server %.0f), bare fetch %.0f ms "
        "(client %.0f, server %.0f), ratio %.2f\n",
        wCpu, medianOf(workCpu), medianOf(workServer), bCpu, medianOf(baseCpu),
        medianOf(baseServer), wCpu / std::max(bCpu, 1e-6));
    const double w = medianOf(work), b = medianOf(base);
    std::printf(
        "cashbook_day value=%.0f unit=ms ratio=%.2f target=2 baseline=the day's receipts and "
        "expenses fetched from the same korvane-server by a bare QNetworkAccessManager and "
        "parsed with QJsonDocument (%.0f ms; median of %d rounds)\n",
        w, w / std::max(b, 1e-6), b, rounds);
    setLogSink({});
    co_return 0;
}

} // namespace

int runCashbookDayChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    return QCoro::waitFor(run(roundsArg(childArgs(argc, argv), 9)));
}

int runCashbookDay(const QStringList &args)
{
    return runInChild(QStringLiteral("cashbook-day"), args, 600000);
}

} // namespace korvane::bench
