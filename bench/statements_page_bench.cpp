// The statements page against the ledger of a real korvane-server: a school of 400 students
// billed for the year and paid through the receipts' batch route (so every payment is booked
// as the server books it), the five statements opened one after another as a bursar does —
// each request, its figures and the page drawn — against the same five routes fetched one after
// another by a bare client and parsed. The server's time for each route is printed beside.
#include "bench_client.h"
#include "bench_server.h"
#include "bench_util.h"

#include "areas/reports/financial_reports_screen.h"
#include "core/financial_statements.h"
#include "core/log.h"
#include "net/api_service.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPixmap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace korvane::bench {

namespace {

constexpr int kStudents = 400;
// Receipts sent in one request: the default 20000 go out as 40 batches.
constexpr int kBatch = 500;

QNetworkRequest jsonRequest(const QUrl &url, const QString &token)
{
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    req.setRawHeader("Accept", "application/json");
    req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return req;
}

// The parameters are references held across a suspension, so callers must await the task at once,
// while their arguments are still alive.
QCoro::Task<Answer> post(QNetworkAccessManager &nam, const QUrl &base, const QString &token,
                         const QString &path, const QJsonDocument &body)
{
    // fetch() receives a pointer to these bytes. As a named local they live in the coroutine's
    // frame until the reply is in.
    const QByteArray bytes = body.toJson(QJsonDocument::Compact);
    co_return co_await fetch(nam, jsonRequest(base.resolved(QUrl(path)), token), &bytes);
}

// The school's year through the routes the program uses: students, the year's invoices, and
// `receipts` payments spread over the days of the year so far.
QCoro::Task<QString> seed(QNetworkAccessManager &nam, const QUrl &base, const QString &token,
                          int receipts)
{
    // The ids come from the server's replies and are what the receipts refer to later, so nothing
    // depends on how the server numbers its students.
    QList<qint64> students;
    // Grades cycle from 1 to 7: student 0 is in grade 1, student 6 in grade 7 and student 7 in
    // grade 1 again.
    for (int i = 0; i < kStudents; ++i) {
        // Named first: GCC 12 destroys a temporary built inside a co_await expression twice.
        const QJsonDocument student(
            QJsonObject{{QStringLiteral("surname"), QStringLiteral("Year%1").arg(i)},
                        {QStringLiteral("name"), QStringLiteral("Pupil")},
                        {QStringLiteral("grade"), QString::number(1 + i % 7)}});
        const Answer a = co_await post(nam, base, token, QStringLiteral("/api/students/"), student);
        // A non-empty string means failure and names the step that stopped; the empty string at
        // the end means success.
        if (a.status != 201)
            co_return QStringLiteral("student %1: status %2").arg(i).arg(a.status);
        students.append(a.json.object().value(QStringLiteral("id")).toInteger());
    }
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), 1, 1);
    // The due date is 30 days ahead, so no invoice is overdue while the statements are read. Each
    // invoice has one line of 1 x 410.00.
    const QJsonDocument generation(QJsonObject{
        {QStringLiteral("generation_mode"), QStringLiteral("BULK")},
        {QStringLiteral("due_date"), today.addDays(30).toString(Qt::ISODate)},
        {QStringLiteral("line_items"),
         QJsonArray{QJsonObject{{QStringLiteral("description"), QStringLiteral("Tuition")},
                                {QStringLiteral("quantity"), 1},
                                {QStringLiteral("unit_price"), QStringLiteral("410.00")}}}}});
    const Answer billed =
        co_await post(nam, base, token, QStringLiteral("/api/invoices/generate/"), generation);
    if (billed.status != 200 && billed.status != 201)
        co_return QStringLiteral("invoices: status %1").arg(billed.status);
    // The seed is fixed, but the payment dates also depend on the day of the run, because the
    // range below grows through the year.
    QRandomGenerator rng(20270103);
    // Adding one counts today as well. On 1 January the range is 1 day and the offset always 0; on
    // 1 February it is 32 days with offsets 0 to 31, so no payment falls after today.
    const int days = std::max<qint64>(1, first.daysTo(today) + 1);
    const QStringList methods{QStringLiteral("cash"), QStringLiteral("cheque"),
                              QStringLiteral("ecocash")};
    // The inner loop moves the counter on, so this one has no step of its own. 1200 receipts go
    // out as 500, 500 and 200, and no batch is empty.
    for (int done = 0; done < receipts;) {
        QJsonArray batch;
        for (int k = 0; k < kBatch && done < receipts; ++k, ++done) {
            const QDate day = first.addDays(rng.bounded(days));
            // The counter runs on across batches, so both references stay unique over the whole
            // seeding. Amounts are whole units from 5.00 to 64.00.
            batch.append(QJsonObject{
                {QStringLiteral("temp_id"), QStringLiteral("seed-%1").arg(done)},
                {QStringLiteral("data"),
                 QJsonObject{
                     {QStringLiteral("student"), students.at(rng.bounded(students.size()))},
                     {QStringLiteral("amount"), QStringLiteral("%1.00").arg(5 + rng.bounded(60))},
                     {QStringLiteral("payment_method"), methods.at(rng.bounded(3))},
                     {QStringLiteral("receipt_type"), QStringLiteral("TUITION")},
                     {QStringLiteral("client_ref"), QStringLiteral("seed-%1").arg(done)},
                     {QStringLiteral("date_paid"),
                      day.toString(Qt::ISODate) + QStringLiteral("T10:00:00")}}}});
        }
        const QJsonDocument body(batch);
        const Answer a =
            co_await post(nam, base, token, QStringLiteral("/api/receipts/batch/"), body);
        if (a.status != 200 && a.status != 201)
            co_return QStringLiteral("receipts: status %1").arg(a.status);
    }
    co_return QString();
}

// One ledger route: its piece of the path, the statement the page selects for it, and whether it
// is asked for a single day or for a period.
struct Route {
    const char *name;
    ReportKind kind;
    bool asAt;
};
// pageFive and bareFive both walk this table, and the per-route times are stored by its index, so
// both sides keep the same order.
const Route kRoutes[] = {{"trial-balance", ReportKind::TrialBalance, true},
                         {"financial-position", ReportKind::FinancialPosition, true},
                         {"income-statement", ReportKind::Income, false},
                         {"cash-flow", ReportKind::CashFlow, false},
                         {"notes", ReportKind::Notes, false}};

QUrl routeUrl(const QUrl &base, const Route &r)
{
    // On 10 May 2024 the trial balance is asked with as_at=2024-05-10 and the income statement
    // with start=2024-01-01&end=2024-05-10.
    const QDate today = QDate::currentDate();
    QUrl url = base.resolved(QUrl(QStringLiteral("/api/ledger/%1/").arg(QLatin1String(r.name))));
    url.setQuery(r.asAt ? QStringLiteral("as_at=") + today.toString(Qt::ISODate)
                        : QStringLiteral("start=%1&end=%2")
                              .arg(QDate(today.year(), 1, 1).toString(Qt::ISODate),
                                   today.toString(Qt::ISODate)));
    return url;
}

// The five routes one after another, each parsed; the milliseconds of each, or empty on failure.
QCoro::Task<std::vector<double>> bareFive(QNetworkAccessManager &nam, const QUrl &base,
                                          const QString &token)
{
    // Holds one time per route in table order. A failure at any route returns an empty list
    // instead of a partial one, so callers need only test for empty.
    std::vector<double> each;
    for (const Route &r : kRoutes) {
        QElapsedTimer t;
        t.start();
        QNetworkRequest req(routeUrl(base, r));
        req.setRawHeader("Accept", "application/json");
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        const Answer a = co_await fetch(nam, req);
        if (a.status != 200 || !a.json.isObject())
            co_return std::vector<double>{};
        // Taken after the reply has been checked as a JSON object, so parsing is inside the time.
        each.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    co_return each;
}

// The five statements chosen in turn on the page, each until read, shown and painted.
QCoro::Task<bool> pageFive(FinancialReportsScreen &page)
{
    for (const Route &r : kRoutes) {
        // The loop below relies on the page reporting that it is loading by the time this call
        // returns; otherwise the wait would be skipped.
        page.selectReport(r.kind);
        // Sleeping hands control back to the event loop, which has to run for the reply to arrive.
        // The polling can add about a millisecond to each statement.
        while (page.isLoading())
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        QCoreApplication::processEvents();
        // Conditions are tested left to right, so the page is drawn only once it has data and no
        // failure. grab() renders the whole page into a pixmap at once, which puts the painting
        // inside the measured time.
        if (!page.failure().isEmpty() || !page.reportData() || page.grab().isNull())
            co_return false;
    }
    co_return true;
}

QCoro::Task<int> run(int rounds, int receipts)
{
    // Log lines are swallowed, so writing them is not part of the measurement.
    setLogSink([](const QString &) {});
    QTemporaryDir dir;
    // Set before the server, client and page are created, so that whatever reads these variables
    // finds the temporary folder.
    qputenv("KORVANE_DOCUMENTS_DIR", dir.filePath(QStringLiteral("documents")).toUtf8());
    qputenv("KORVANE_DATA_DIR", dir.filePath(QStringLiteral("documents")).toUtf8());
    BenchServer server;
    QElapsedTimer setup;
    setup.start();
    if (!co_await startBenchServer(server, dir.filePath(QStringLiteral("server"))))
        co_return 1;
    QNetworkAccessManager nam;
    // The bare side has its own token and network manager and shares no connection with the client
    // behind the page.
    const QString bearer = co_await bareToken(nam, server.base, QStringLiteral("bursar"));
    // From here on the server is running, and each way out stops it first.
    if (const QString error = co_await seed(nam, server.base, bearer, receipts); !error.isEmpty()) {
        std::fprintf(stderr, "seeding failed: %s\n", qPrintable(error));
        stopBenchServer(server);
        co_return 1;
    }
    std::printf("statements_page set-up %.1f s: %d students billed, %d receipts booked\n",
                double(setup.elapsed()) / 1e3, kStudents, receipts);
    std::fflush(stdout);

    BenchClient client(server.base, dir.path());
    ApiService &api = client.api;
    if (!co_await api.login(QStringLiteral("bursar"), benchPassword())) {
        stopBenchServer(server);
        co_return 1;
    }
    // Without this, the length of a page transition could end up in the figures.
    Navigator::setAnimationsEnabled(false);
    Navigator nav;
    nav.resize(1280, 900);
    nav.show();
    auto *page = new FinancialReportsScreen(api);
    nav.push(page);
    // Lets a load begun by opening the page finish, so that pageFive starts from an idle page.
    while (page->isLoading())
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    // Both sides once outside the clock: warm connections, a warm server.
    if (!co_await pageFive(*page) || (co_await bareFive(nam, server.base, bearer)).empty()) {
        std::fprintf(stderr, "the statements did not load: %s\n", qPrintable(page->failure()));
        stopBenchServer(server);
        co_return 1;
    }

    std::vector<double> work, base;
    std::vector<std::vector<double>> perRoute(std::size(kRoutes));
    for (int i = 0; i < rounds; ++i) {
        // Negative means not measured; a side that fails leaves its value so and ends the run
        // below.
        double w = -1, b = -1;
        for (int step = 0; step < 2; ++step) {
            QElapsedTimer t;
            t.start();
            // Even rounds run the page first and odd rounds the bare client first, so neither side
            // always profits from what the other has just warmed.
            if ((step + i) % 2 == 0) {
                if (co_await pageFive(*page))
                    w = double(t.nsecsElapsed()) / 1e6;
            } else {
                const std::vector<double> each = co_await bareFive(nam, server.base, bearer);
                if (!each.empty()) {
                    // The total is read from the outer clock and so includes the small gaps
                    // between routes; the separate times go to their own lists.
                    b = double(t.nsecsElapsed()) / 1e6;
                    for (size_t k = 0; k < each.size(); ++k)
                        perRoute[k].push_back(each[k]);
                }
            }
        }
        if (w < 0 || b < 0) {
            std::fprintf(stderr, "round %d failed\n", i + 1);
            stopBenchServer(server);
            co_return 1;
        }
        work.push_back(w);
        base.push_back(b);
        std::printf("round %d: the page's five statements %.1f ms, the five routes bare %.1f ms\n",
                    i + 1, w, b);
        std::fflush(stdout);
    }
    // All figures are in memory by now, so the server can go before the summary is printed.
    stopBenchServer(server);
    // These medians come from the bare client's requests, not from the page.
    for (size_t k = 0; k < std::size(kRoutes); ++k)
        std::printf("statements_page route=%s median_ms=%.1f (target under 100)\n", kRoutes[k].name,
                    medianOf(perRoute[k]));
    const double w = medianOf(work), b = medianOf(base);
    // 90 ms against 60 ms prints 1.50, exactly the target. The lower bound on the divisor avoids
    // dividing by zero.
    std::printf("statements_page value=%.1f unit=ms ratio=%.2f target=1.5 baseline=the same five "
                "ledger routes fetched one after another by a bare QNetworkAccessManager and "
                "parsed (%.1f ms; median of %d rounds, %d receipts)\n",
                w, w / std::max(b, 1e-6), b, rounds, receipts);
    setLogSink({});
    co_return 0;
}

} // namespace

int runStatementsPageChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = childArgs(argc, argv);
    int receipts = 20000;
    // Absent, the option leaves 20000; without a usable number after it, the value becomes 1.
    if (const int at = int(args.indexOf(QStringLiteral("--receipts"))); at >= 0)
        receipts = std::max(1, args.value(at + 1).toInt());
    // Runs the event loop until the coroutine ends and passes its result on as the exit code. The
    // QApplication above must already exist for this and for the widgets.
    return QCoro::waitFor(run(roundsArg(args, 5), receipts));
}

int runStatementsPage(const QStringList &args)
{
    return runInChild(QStringLiteral("statements-page"), args, 900000);
}

} // namespace korvane::bench
