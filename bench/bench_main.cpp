// korvane-bench: each benchmark measures its work and a baseline side by side in the same run,
// several rounds, and reports the medians and their ratio on its last line.
#include "box_save_bench.h"
#include "bulk_invoice_pdf_bench.h"
#include "cashbook_day_bench.h"
#include "flush_bench.h"
#include "server_abuse_bench.h"
#include "startup_bench.h"
#include "students_filter_bench.h"
#include "suggest_match_bench.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <map>

namespace korvane::bench {
// These benchmarks are declared here by hand rather than through a header, so each signature must
// match its definition; different parameters show up as a link error.
int runReceiptBooks(const QStringList &args);
int runStatements(const QStringList &args);
int runStatementsPage(const QStringList &args);
int runStatementsPageChild(int argc, char **argv);
int runAdminDashboard(const QStringList &args);
int runAdminDashboardChild(int argc, char **argv);
int runDistrict(const QStringList &args);
int runServerPages(const QStringList &args);
int runReceiptsListYears(const QStringList &args);
int runReceiptsListYearsChild(int argc, char **argv);
int runSchoolYears(const QStringList &args);
int runSchoolYearsChild(int argc, char **argv);
} // namespace korvane::bench

namespace {

// Holds what main calls for a name: the function gets the arguments after the name, and its result
// becomes the exit code.
struct Benchmark {
    std::function<int(const QStringList &args)> run;
};

// The table is built at the first call and shared afterwards. A map keeps its keys sorted, so
// --list prints the names in order, not as they are written here. These public names use
// underscores, while the child names in main use hyphens.
const std::map<QString, Benchmark> &benchmarks()
{
    static const std::map<QString, Benchmark> all = {
        {QStringLiteral("startup"), {korvane::bench::runStartup}},
        {QStringLiteral("receipt_books"), {korvane::bench::runReceiptBooks}},
        {QStringLiteral("students_filter"), {korvane::bench::runStudentsFilter}},
        {QStringLiteral("box_save_students"), {korvane::bench::runBoxSaveStudents}},
        {QStringLiteral("flush_receipts"), {korvane::bench::runFlushReceipts}},
        {QStringLiteral("bulk_invoice_pdf"), {korvane::bench::runBulkInvoicePdf}},
        {QStringLiteral("server_under_abuse"), {korvane::bench::runServerUnderAbuse}},
        {QStringLiteral("cashbook_day"), {korvane::bench::runCashbookDay}},
        {QStringLiteral("suggest_match"), {korvane::bench::runSuggestMatch}},
        {QStringLiteral("statements"), {korvane::bench::runStatements}},
        {QStringLiteral("statements_page"), {korvane::bench::runStatementsPage}},
        {QStringLiteral("admin_dashboard"), {korvane::bench::runAdminDashboard}},
        {QStringLiteral("district"), {korvane::bench::runDistrict}},
        {QStringLiteral("server_pages"), {korvane::bench::runServerPages}},
        {QStringLiteral("receipts_list_years"), {korvane::bench::runReceiptsListYears}},
        {QStringLiteral("school_years"), {korvane::bench::runSchoolYears}},
    };
    return all;
}

// Exit code 2 means a wrong command line, which keeps it apart from the 1 that runInChild gives
// for a child that crashed or ran out of time.
int usage()
{
    std::fputs("usage: korvane-bench --list | korvane-bench NAME [--rounds N]\n", stderr);
    return 2;
}

} // namespace

// Child modes are settled before any application object exists, because a child such as the
// dashboard's makes its own QApplication and a process may hold just one. A new benchmark needs an
// entry in the table, and a branch here if its child has an entry function of its own.
int main(int argc, char **argv)
{
    QStringList args;
    // The program's own name is left out, so args[0] is argv[1]. `value` gives an empty string
    // past the end, so the comparisons below need no length checks.
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    // Child processes started by a benchmark run in a mode of their own.
    if (args.value(0) == QLatin1String("--child") &&
        args.value(1) == QLatin1String("students-filter"))
        return korvane::bench::runStudentsFilterChild(argc, argv);
    if (args.value(0) == QLatin1String("--child") &&
        args.value(1) == QLatin1String("bulk-invoice-pdf"))
        return korvane::bench::runBulkInvoicePdfChild(argc, argv);
    if (args.value(0) == QLatin1String("--child") && args.value(1) == QLatin1String("cashbook-day"))
        return korvane::bench::runCashbookDayChild(argc, argv);
    // This is the name runAdminDashboard passes to runInChild.
    if (args.value(0) == QLatin1String("--child") &&
        args.value(1) == QLatin1String("admin-dashboard"))
        return korvane::bench::runAdminDashboardChild(argc, argv);
    if (args.value(0) == QLatin1String("--child") &&
        args.value(1) == QLatin1String("receipts-list-years"))
        return korvane::bench::runReceiptsListYearsChild(argc, argv);
    if (args.value(0) == QLatin1String("--child") &&
        args.value(1) == QLatin1String("statements-page"))
        return korvane::bench::runStatementsPageChild(argc, argv);
    if (args.value(0) == QLatin1String("--child") && args.value(1) == QLatin1String("school-years"))
        return korvane::bench::runSchoolYearsChild(argc, argv);
    // This must stay after the named children: it takes whatever child name is left, and placed
    // earlier it would swallow theirs.
    if (args.value(0) == QLatin1String("--child"))
        return korvane::bench::runChild(argc, argv, args.value(1));

    // The parent needs an application object too, since runInChild asks it for the path of this
    // executable.
    QCoreApplication app(argc, argv);
    if (args.isEmpty())
        return usage();
    if (args.first() == QLatin1String("--list")) {
        for (const auto &[name, bench] : benchmarks())
            std::printf("%s\n", qPrintable(name));
        return 0;
    }
    // Names match exactly, case included; an unknown one gets the usage text.
    const auto it = benchmarks().find(args.first());
    if (it == benchmarks().end())
        return usage();
    // The benchmark's name is dropped and the rest passed on: "admin_dashboard --rounds 3" hands
    // over "--rounds 3", which runInChild puts after "--child admin-dashboard".
    return it->second.run(args.mid(1));
}
