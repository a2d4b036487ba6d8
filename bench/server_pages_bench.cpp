// A page of a list read from korvane-server on a school of 150,000 receipts, against the same
// page on the same school at 5,000 receipts (one term): a page's cost follows the page, not the
// history kept. Both servers run side by side; each round reads every page from each.
#include "bench_server.h"
#include "bench_util.h"

#include <QCoroTask>
#include <QDate>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace korvane::bench {

namespace {

constexpr int kStudents = 2000;
constexpr int kYearsReceipts = 150000;
constexpr int kTermReceipts = 5000;

struct School {
    BenchServer server;
    QString token;
};

// The first page and, when asked, the page after it (a cursor followed): the records in both,
// or -1.
QCoro::Task<qsizetype> readPage(QNetworkAccessManager &nam, const School &school,
                                const QString &path, bool second)
{
    QNetworkRequest req(school.server.base.resolved(QUrl(path)));
    req.setRawHeader("Accept", "application/json");
    req.setRawHeader("Authorization", "Bearer " + school.token.toUtf8());
    Answer a = co_await fetch(nam, req);
    if (a.status != 200)
        co_return -1;
    qsizetype records = recordsIn(a.json);
    if (!second)
        co_return records;
    const QString next = a.json.object().value(QStringLiteral("next")).toString();
    if (next.isEmpty())
        co_return -1;
    QNetworkRequest more(
        school.server.base.resolved(QUrl(path + QStringLiteral("&cursor=") + next)));
    more.setRawHeader("Accept", "application/json");
    more.setRawHeader("Authorization", "Bearer " + school.token.toUtf8());
    a = co_await fetch(nam, more);
    if (a.status != 200)
        co_return -1;
    co_return records + recordsIn(a.json);
}

QCoro::Task<bool> startSchool(School &s, const QString &dataDir, int receipts, int expensesPerDay,
                              QNetworkAccessManager &nam)
{
    if (!co_await startBenchServer(s.server, dataDir))
        co_return false;
    SchoolYear year;
    year.students = kStudents;
    year.receipts = receipts;
    // Today holds as many receipts in both schools: its totals show the same day.
    year.busyDay = QDate::currentDate();
    year.busyDayReceipts = 300;
    year.busyDayExpenses = 10;
    year.otherDayExpenses = expensesPerDay;
    if (const QString error = seedSchoolYear(benchDatabase(dataDir), year); !error.isEmpty()) {
        std::fprintf(stderr, "seeding failed: %s\n", qPrintable(error));
        co_return false;
    }
    s.token = co_await bareToken(nam, s.server.base, QStringLiteral("bursar"));
    co_return !s.token.isEmpty();
}

struct PageCase {
    const char *name;
    QString path;
    bool second;
};

QCoro::Task<int> run(int rounds)
{
    QTemporaryDir dir;
    QNetworkAccessManager nam;
    School years, term;
    QElapsedTimer setup;
    setup.start();
    if (!co_await startSchool(years, dir.filePath(QStringLiteral("years")), kYearsReceipts, 14,
                              nam) ||
        !co_await startSchool(term, dir.filePath(QStringLiteral("term")), kTermReceipts, 1, nam)) {
        stopBenchServer(years.server);
        stopBenchServer(term.server);
        co_return 1;
    }
    std::printf("server_pages set-up %.1f s: %d students; %d receipts and 14 expenses a day "
                "against %d and one a day\n",
                double(setup.elapsed()) / 1e3, kStudents, kYearsReceipts, kTermReceipts);
    const QString monthAgo = QDate::currentDate().addDays(-30).toString(Qt::ISODate);
    const std::vector<PageCase> cases = {
        {"receipts", QStringLiteral("/api/receipts/?limit=50"), false},
        {"receipts, second page", QStringLiteral("/api/receipts/?limit=50"), true},
        {"master book, a month",
         QStringLiteral("/api/reports/master-receipt-book/?limit=50&start_date=") + monthAgo,
         false},
        {"receipts by cash", QStringLiteral("/api/receipts/?limit=50&payment_method=cash"), false},
        {"receipts of the fees fund", QStringLiteral("/api/receipts/?limit=50&fund=sff"), false},
        {"receipts found by name", QStringLiteral("/api/receipts/?limit=50&search=moyo"), false},
        {"unmatched", QStringLiteral("/api/receipts/unmatched/?limit=50"), false},
        {"students", QStringLiteral("/api/students/?limit=50"), true},
        {"expenses", QStringLiteral("/api/expenses/?limit=50"), false},
        {"cashbook, second page", QStringLiteral("/api/cashbook/?limit=50"), true},
        {"a day's cashbook totals",
         QStringLiteral("/api/cashbook/day-totals/?date=") +
             QDate::currentDate().toString(Qt::ISODate),
         false},
    };
    // Warm both servers on every page once.
    for (const PageCase &c : cases) {
        if (co_await readPage(nam, years, c.path, c.second) < 0 ||
            co_await readPage(nam, term, c.path, c.second) < 0) {
            std::fprintf(stderr, "%s: the page did not read\n", c.name);
            stopBenchServer(years.server);
            stopBenchServer(term.server);
            co_return 1;
        }
    }
    double worst = 0;
    const char *worstName = "";
    for (const PageCase &c : cases) {
        std::vector<double> big, small;
        for (int i = 0; i < rounds; ++i) {
            for (School *s : {&years, &term}) {
                QElapsedTimer t;
                t.start();
                if (co_await readPage(nam, *s, c.path, c.second) < 0) {
                    std::fprintf(stderr, "%s: a read failed\n", c.name);
                    stopBenchServer(years.server);
                    stopBenchServer(term.server);
                    co_return 1;
                }
                (s == &years ? big : small).push_back(double(t.nsecsElapsed()) / 1e6);
            }
        }
        const double b = medianOf(big), s = medianOf(small);
        const double ratio = b / std::max(s, 1e-6);
        std::printf("%-28s %7.2f ms at %d receipts, %7.2f ms at %d: ratio %.2f\n", c.name, b,
                    kYearsReceipts, s, kTermReceipts, ratio);
        std::fflush(stdout);
        if (ratio > worst) {
            worst = ratio;
            worstName = c.name;
        }
    }
    stopBenchServer(years.server);
    stopBenchServer(term.server);
    std::printf("server_pages value=%.2f unit=ratio ratio=%.2f target=1.3 worst=\"%s\" "
                "baseline=the same page of the same school at %d receipts (median of %d "
                "rounds)\n",
                worst, worst, worstName, kTermReceipts, rounds);
    co_return 0;
}

} // namespace

int runServerPages(const QStringList &args)
{
    return QCoro::waitFor(run(roundsArg(args, 15)));
}

} // namespace korvane::bench
