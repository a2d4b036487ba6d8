// A school's years against the same school at one term: 2,000 students; five years of 150,000
// receipts, 30,000 invoices and 5,000 expenses, or one term of 5,000 receipts, 1,000 invoices
// and 170 expenses; a deposit is offered every unmatched receipt. Each list page is opened in
// turn in a program of its own per school: the time from opening to its first rows drawn, the
// memory held once it shows them, and the program's peak. The five-year figures are reported
// as ratios to the one-term ones.
#include "bench_client.h"
#include "bench_server.h"
#include "bench_util.h"

#include "areas/banking/bank_deposits_screen.h"
#include "areas/banking/deposit_detail_screen.h"
#include "areas/cashbook/cashbook_screen.h"
#include "areas/cashbook/master_expense_book_screen.h"
#include "areas/invoices/invoices_screen.h"
#include "core/log.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "store/cashbook_client.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace korvane::bench {

namespace {

// A line of /proc/self/status in MB ("VmRSS", "VmHWM"); 0 where the system does not say.
double statusMb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// A deposit of the bench's bank, made before the pages open: its detail page offers every
// unmatched receipt of the school's history.
QJsonObject g_deposit;

struct ListPage {
    const char *name;
    std::function<Page *(ApiService &, CashbookClient &)> make;
    std::function<bool(Page *)> loading;
    // Work the page goes on with after its first rows (the register's figures); waited for
    // before the page closes, so that the next opening does not queue behind it.
    std::function<bool(Page *)> busy = [](Page *) { return false; };
};

// In turn, the register last: what a page holds stays in the program's memory after it closes,
// so the resident memory after each page is that page's and the ones before it.
const std::vector<ListPage> &listPages()
{
    static const std::vector<ListPage> pages = {
        {"expense_book",
         [](ApiService &api, CashbookClient &c) { return new MasterExpenseBookScreen(api, c); },
         [](Page *p) { return static_cast<MasterExpenseBookScreen *>(p)->isLoading(); }},
        {"deposits", [](ApiService &api, CashbookClient &) { return new BankDepositsScreen(api); },
         [](Page *p) { return static_cast<BankDepositsScreen *>(p)->isLoading(); }},
        {"deposit_detail",
         [](ApiService &api, CashbookClient &) { return new DepositDetailScreen(api, g_deposit); },
         [](Page *p) { return static_cast<DepositDetailScreen *>(p)->isLoading(); }},
        {"cashbook",
         [](ApiService &api, CashbookClient &c) { return new CashbookScreen(api, c, nullptr); },
         [](Page *p) { return static_cast<CashbookScreen *>(p)->isLoading(); }},
        {"invoices", [](ApiService &api, CashbookClient &) { return new InvoicesScreen(api); },
         [](Page *p) { return static_cast<InvoicesScreen *>(p)->isLoading(); },
         [](Page *p) { return static_cast<InvoicesScreen *>(p)->isSumming(); }},
    };
    return pages;
}

// Opens the page and waits until it has read and drawn its first rows; the time, or -1. The
// time until the page has nothing more to read goes to `settledMs`.
QCoro::Task<double> openPage(Navigator &nav, const ListPage &kind, ApiService &api,
                             CashbookClient &client, double *settledMs)
{
    QElapsedTimer t;
    t.start();
    Page *page = kind.make(api, client);
    QPointer<Page> guard(page);
    nav.push(page);
    // Loading starts at the next turn of the event loop: wait for it to start, then to end.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    while (guard && kind.loading(page)) {
        if (t.elapsed() > 600000)
            co_return -1.0;
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    }
    if (!guard)
        co_return -1.0;
    QCoreApplication::processEvents();
    const QPixmap drawn = page->grab();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    while (guard && kind.busy(page)) {
        if (t.elapsed() > 600000)
            co_return -1.0;
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    }
    if (settledMs)
        *settledMs = double(t.nsecsElapsed()) / 1e6;
    co_return drawn.isNull() || !guard ? -1 : ms;
}

QCoro::Task<int> child(bool fiveYears, int rounds)
{
    setLogSink([](const QString &) {});
    QTemporaryDir dir;
    qputenv("KORVANE_DOCUMENTS_DIR", dir.filePath(QStringLiteral("documents")).toUtf8());
    qputenv("KORVANE_DATA_DIR", dir.filePath(QStringLiteral("documents")).toUtf8());
    BenchServer server;
    const QString dataDir = dir.filePath(QStringLiteral("server"));
    if (!co_await startBenchServer(server, dataDir))
        co_return 1;
    SchoolYear school;
    school.students = 2000;
    school.days = fiveYears ? 5 * 365 : 91;
    school.receipts = fiveYears ? 150000 : 5000;
    school.invoices = fiveYears ? 30000 : 1000;
    school.expenses = fiveYears ? 5000 : 170;
    if (const QString error = seedSchoolYear(benchDatabase(dataDir), school); !error.isEmpty()) {
        std::fprintf(stderr, "seeding failed: %s\n", qPrintable(error));
        stopBenchServer(server);
        co_return 1;
    }

    BenchClient program(server.base, dir.path());
    ApiService &api = program.api;
    CashbookClient client(api);
    const ApiResult<QString> login = co_await api.login(QStringLiteral("bursar"), benchPassword());
    if (!login) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(login.error));
        stopBenchServer(server);
        co_return 1;
    }
    const QJsonObject bankRecord{{QStringLiteral("name"), QStringLiteral("Bench Bank")}};
    const ApiResult<QJsonObject> bank = co_await api.createBank(bankRecord);
    const QJsonObject depositRecord{
        {QStringLiteral("bank"), bank ? bank->value(QLatin1String("id")) : QJsonValue()},
        {QStringLiteral("amount"), QStringLiteral("1234.50")},
        {QStringLiteral("deposit_date"), QDate::currentDate().toString(Qt::ISODate)}};
    ApiResult<QJsonObject> deposit = ApiResult<QJsonObject>::failureOf(bank);
    if (bank)
        deposit = co_await api.createBankDeposit(depositRecord);
    if (!deposit) {
        std::fprintf(stderr, "the deposit could not be made: %s\n", qPrintable(deposit.error));
        stopBenchServer(server);
        co_return 1;
    }
    g_deposit = *deposit;
    Navigator::setAnimationsEnabled(false);
    Navigator nav;
    nav.resize(1280, 900);
    nav.push(new Page(QStringLiteral("Root")));
    nav.show();
    int failed = 0;
    for (const ListPage &kind : listPages()) {
        std::vector<double> times, settled;
        double rss = 0;
        for (int r = 0; r < rounds; ++r) {
            double settledMs = 0;
            const double ms = co_await openPage(nav, kind, api, client, &settledMs);
            if (ms < 0) {
                ++failed;
                break;
            }
            times.push_back(ms);
            settled.push_back(settledMs);
            rss = std::max(rss, statusMb("VmRSS"));
            nav.pop();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::printf("page %s ms=%.1f rss_mb=%.1f settled_ms=%.1f\n", kind.name, medianOf(times),
                    rss, medianOf(settled));
        std::fflush(stdout);
    }
    stopBenchServer(server);
    std::printf("peak_mb=%.1f\n", statusMb("VmHWM"));
    setLogSink({});
    co_return failed ? 1 : 0;
}

struct Figures {
    std::map<QString, std::pair<double, double>> pages; // time, memory
    std::map<QString, double> settled;                  // until nothing more is read
    double peak = 0;
};

std::optional<Figures> figuresOf(const std::optional<QByteArray> &out)
{
    if (!out)
        return std::nullopt;
    Figures f;
    static const QRegularExpression pageLine(
        QStringLiteral("^page (\\S+) ms=([0-9.]+) rss_mb=([0-9.]+) settled_ms=([0-9.]+)$"));
    for (const QByteArray &raw : out->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (const auto m = pageLine.match(line); m.hasMatch()) {
            f.pages[m.captured(1)] = {m.captured(2).toDouble(), m.captured(3).toDouble()};
            f.settled[m.captured(1)] = m.captured(4).toDouble();
        } else if (line.startsWith(QLatin1String("peak_mb=")))
            f.peak = line.mid(8).toDouble();
    }
    if (f.pages.size() != listPages().size())
        return std::nullopt;
    return f;
}

} // namespace

int runSchoolYearsChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = childArgs(argc, argv);
    return QCoro::waitFor(child(args.contains(QStringLiteral("--years")), roundsArg(args, 3)));
}

int runSchoolYears(const QStringList &args)
{
    QStringList rounds;
    if (const qsizetype r = args.indexOf(QStringLiteral("--rounds")); r >= 0)
        rounds << args.mid(r, 2);
    const auto term = figuresOf(outputOfChild(
        QStringLiteral("school-years"), QStringList{QStringLiteral("--term")} + rounds, 900000));
    const auto years = figuresOf(outputOfChild(
        QStringLiteral("school-years"), QStringList{QStringLiteral("--years")} + rounds, 1800000));
    if (!term || !years) {
        std::fprintf(stderr, "school_years: a school's run failed\n");
        return 1;
    }
    double worst = 0;
    QString worstPage;
    for (const auto &[name, t] : term->pages) {
        const auto y = years->pages.at(name);
        const double time = y.first / std::max(t.first, 1e-6);
        const double memory = y.second / std::max(t.second, 1e-6);
        std::printf("%-14s one term %7.1f ms %6.1f MB | five years %7.1f ms %6.1f MB | time "
                    "%.2fx memory %.2fx | all read: one term %.1f ms, five years %.1f ms\n",
                    qPrintable(name), t.first, t.second, y.first, y.second, time, memory,
                    term->settled.at(name), years->settled.at(name));
        for (const double r : {time, memory})
            if (r > worst) {
                worst = r;
                worstPage = name;
            }
    }
    std::printf("peak resident memory: one term %.1f MB, five years %.1f MB\n", term->peak,
                years->peak);
    std::printf("school_years value=%.1f unit=ms worst=%s target=1.3 peak_target=400 "
                "baseline=the same school at one term, the same pages in the same run "
                "ratio=%.2f peak_mb=%.1f\n",
                years->pages.at(worstPage).first, qPrintable(worstPage), worst, years->peak);
    return 0;
}

} // namespace korvane::bench
