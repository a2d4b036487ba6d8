// The receipts list opened on a school's five years (150,000 receipts) against the same school
// at one term (5,000): time from opening to the first rows drawn, and the program's peak
// resident memory. Each size runs in a child of its own so that its peak is its own. The
// receipts come from a loopback server answering pages as korvane-server's paged list routes
// do (`limit`, `cursor`, `{"results": [...], "next": ...}`); it makes each receipt from its
// place in the list, so the server holds nothing of the school's history.
#include "bench_server.h"
#include "bench_util.h"

#include "areas/receipts/receipt_list_model.h"
#include "areas/receipts/receipts_list_screen.h"
#include "support/service_fixture.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QListView>
#include <QTest>

#include <cstdio>

namespace korvane::bench {

namespace {

constexpr int kTerm = 5000;
constexpr int kYears = 150000;
constexpr int kStudents = 2000;

// Receipt `k` of `count`, newest first: five years' days spread over the list.
QJsonObject receiptAt(int k, int count, int daysCovered)
{
    static const char *types[] = {"TUITION", "LEVY", "SPECIAL_LEVY", "GPF"};
    static const char *methods[] = {"cash", "bank_transfer", "ecocash", "cash"};
    const int id = count - k;
    const int student = id % kStudents;
    const QDate day = QDate(2027, 1, 3).addDays(-qint64(k) * daysCovered / count);
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("receipt_number"), QStringLiteral("R%1").arg(id, 6, 10, QLatin1Char('0'))},
        {QStringLiteral("date_paid"), day.toString(Qt::ISODate) + QStringLiteral("T09:00:00Z")},
        {QStringLiteral("amount"), QString::number(50 + id % 400) + QStringLiteral(".00")},
        {QStringLiteral("receipt_type"), QString::fromLatin1(types[id % 4])},
        {QStringLiteral("payment_method"), QString::fromLatin1(methods[id % 4])},
        {QStringLiteral("status"), QStringLiteral("used")},
        {QStringLiteral("student"),
         QJsonObject{{QStringLiteral("id"), student},
                     {QStringLiteral("surname"), QStringLiteral("Surname%1").arg(student)},
                     {QStringLiteral("name"), QStringLiteral("Name%1").arg(student)},
                     {QStringLiteral("grade"), QString::number(1 + student % 7)},
                     {QStringLiteral("address"), QStringLiteral("%1 Main Road").arg(student)}}},
        {QStringLiteral("student_name"), QStringLiteral("Surname%1 Name%1").arg(student)}};
}

test::ScriptedResponse pageOf(const test::ScriptedRequest &r, int count, int daysCovered)
{
    const int limit = std::clamp(r.query.queryItemValue(QStringLiteral("limit")).toInt(), 1, 500);
    const int from = r.query.queryItemValue(QStringLiteral("cursor")).toInt();
    QJsonArray rows;
    for (int k = from; k < std::min(count, from + limit); ++k)
        rows.append(receiptAt(k, count, daysCovered));
    const QJsonValue next = from + limit < count ? QJsonValue(QString::number(from + limit))
                                                 : QJsonValue(QJsonValue::Null);
    return test::ScriptedResponse::json(
        200, QJsonObject{{QStringLiteral("results"), rows}, {QStringLiteral("next"), next}});
}

struct Figures {
    double ms = 0;
    double peakMb = 0;
};

std::optional<Figures> measure(int count)
{
    const std::optional<QByteArray> out =
        outputOfChild(QStringLiteral("receipts-list-years"), {QString::number(count)}, 120000);
    if (!out)
        return std::nullopt;
    Figures f;
    if (std::sscanf(out->constData(), "ms=%lf peak_mb=%lf", &f.ms, &f.peakMb) != 2)
        return std::nullopt;
    return f;
}

} // namespace

int runReceiptsListYearsChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = childArgs(argc, argv).value(0).toInt();
    // One term is about 90 days; five years about 1,825.
    const int days = count >= kYears ? 1825 : 90;
    test::ServiceFixture fx;
    fx.server.setHandler([count, days](const test::ScriptedRequest &r) {
        if (r.path == QLatin1String("/api/reports/master-receipt-book/"))
            return pageOf(r, count, days);
        return test::ScriptedResponse::json(404, QJsonObject{});
    });
    Navigator nav;
    nav.resize(900, 800);
    nav.show();
    QElapsedTimer clock;
    clock.start();
    auto *page = new ReceiptsListScreen(*fx.api, nullptr, nullptr);
    nav.push(page);
    auto *list = page->findChild<QListView *>(QStringLiteral("receiptList"));
    if (!QTest::qWaitFor([&] { return !page->isLoading() && page->model()->rowCount() > 0; },
                         60000))
        return 1;
    // Drawn: the rows painted into the window's backing store.
    list->viewport()->repaint();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    std::printf("ms=%.1f peak_mb=%.1f\n", ms, peakResidentMb());
    return 0;
}

int runReceiptsListYears(const QStringList &args)
{
    const int rounds = roundsArg(args, 3);
    std::vector<double> termMs, yearsMs, termMb, yearsMb;
    for (int r = 0; r < rounds; ++r) {
        const std::optional<Figures> term = measure(kTerm);
        const std::optional<Figures> years = measure(kYears);
        if (!term || !years) {
            std::fprintf(stderr, "receipts_list_years: a child failed\n");
            return 1;
        }
        termMs.push_back(term->ms);
        yearsMs.push_back(years->ms);
        termMb.push_back(term->peakMb);
        yearsMb.push_back(years->peakMb);
    }
    const double tMs = medianOf(termMs), yMs = medianOf(yearsMs);
    const double tMb = medianOf(termMb), yMb = medianOf(yearsMb);
    std::printf("receipts_list_years term(5000) first_rows_ms=%.1f peak_mb=%.1f\n", tMs, tMb);
    std::printf("receipts_list_years years(150000) first_rows_ms=%.1f peak_mb=%.1f\n", yMs, yMb);
    std::printf("receipts_list_years time_ratio=%.2f memory_ratio=%.2f\n", yMs / tMs, yMb / tMb);
    std::printf("receipts_list_years value=%.1f unit=ms ratio=%.2f peak_mb=%.1f baseline=the same "
                "list opened on one term of 5,000 receipts\n",
                yMs, std::max(yMs / tMs, yMb / tMb), yMb);
    return 0;
}

} // namespace korvane::bench
