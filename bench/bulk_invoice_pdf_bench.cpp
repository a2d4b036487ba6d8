/*
 * Measures speed and memory of writeBulkInvoicePdf at two page counts, each in a child process,
 * with nearly empty pages as the yardstick. The child makes its invoices, warms up, draws the bulk
 * PDF once while sampling memory, then alternates bare and invoice runs and prints one line of
 * figures. The parent reads that line with a regular expression and prints the summary. The
 * child's format string and the parent's expression must therefore change together; a child that
 * fails returns before printing the line, which the parent treats as failure.
 */
#include "bulk_invoice_pdf_bench.h"

#include "areas/invoices/invoice_export.h"
#include "bench_server.h"
#include "bench_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace korvane::bench {

namespace {

// The peak never falls during a process's life, so only the difference between two readings tells
// what happened in between.
long maxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // kilobytes on Linux
}

// The resident set now, in kilobytes: the peak of the process may stem from earlier work, so
// growth while drawing is also sampled page by page.
long currentRssKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field of statm is the resident set in memory pages. Dividing the page size first
    // gives KiB per page: with 4096-byte pages, 2500 pages are 2500 * 4 = 10000 KiB.
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Full invoice records as the register reads them, from a fixed seed.
QList<QJsonObject> makeInvoices(int count)
{
    static const char *surnames[] = {"Moyo",   "Dube",    "Ncube",  "Banda",  "Chikwanha", "Mutasa",
                                     "Zvobgo", "Sibanda", "Nyathi", "Chirwa", "Mhlanga",   "Gumbo"};
    static const char *names[] = {"Tariro", "Farai",    "Sipho",  "Chipo",   "Rudo",     "Nyasha",
                                  "Tendai", "Thandiwe", "Kudzai", "Rutendo", "Blessing", "Tatenda"};
    static const struct {
        const char *description;
        int cents;
    } fees[] = {{"Tuition", 30000},
                {"Levy", 5000},
                {"Special Levy", 4000},
                {"General Purpose Fund", 2000},
                {"Sports Fee", 1500}};
    QRandomGenerator rng(20240601);
    QList<QJsonObject> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        QJsonArray lines;
        qint64 total = 0;
        // One to five lines, taken from the top of fees: a count of 3 gives Tuition, Levy and
        // Special Levy. The bound must not exceed the length of fees.
        const int lineCount = 1 + int(rng.bounded(5));
        for (int l = 0; l < lineCount; ++l) {
            const int quantity = 1 + int(rng.bounded(2));
            // Sums are kept in whole cents and divided only when stored, so no rounding builds up.
            // One Tuition and two Levy lines make 30000 + 10000 = 40000 cents, stored as 400.0.
            const qint64 amount = qint64(fees[l].cents) * quantity;
            total += amount;
            lines.append(
                QJsonObject{{QStringLiteral("description"), QLatin1String(fees[l].description)},
                            {QStringLiteral("fee_type_name"), QLatin1String(fees[l].description)},
                            {QStringLiteral("quantity"), quantity},
                            {QStringLiteral("unit_price"), fees[l].cents / 100.0},
                            {QStringLiteral("amount"), double(amount) / 100.0}});
        }
        const int grade = 1 + int(rng.bounded(7));
        // Invoices with id 1, 6, 11 and so on are PAID, the others PENDING.
        out.append(QJsonObject{
            {QStringLiteral("id"), i + 1},
            {QStringLiteral("invoice_number"),
             QStringLiteral("INV-%1").arg(i + 1, 6, 10, QLatin1Char('0'))},
            {QStringLiteral("status"),
             i % 5 == 0 ? QStringLiteral("PAID") : QStringLiteral("PENDING")},
            {QStringLiteral("invoice_date"), QStringLiteral("2024-05-06")},
            {QStringLiteral("due_date"), QStringLiteral("2024-06-05")},
            {QStringLiteral("student"),
             QJsonObject{{QStringLiteral("name"), QLatin1String(surnames[rng.bounded(12)]) +
                                                      QLatin1Char(' ') +
                                                      QLatin1String(names[rng.bounded(12)])},
                         {QStringLiteral("admission_number"),
                          QStringLiteral("ADM%1").arg(i + 1, 5, 10, QLatin1Char('0'))},
                         {QStringLiteral("class_name"), QStringLiteral("Grade %1").arg(grade)}}},
            {QStringLiteral("line_items"), lines},
            {QStringLiteral("subtotal"), double(total) / 100.0},
            {QStringLiteral("total_amount"), double(total) / 100.0},
            {QStringLiteral("notes"), QStringLiteral("Term 2 fees")}});
    }
    return out;
}

// The same number of A4 pages through the same PDF writer, each with one line of text.
bool writeBarePages(int count, const QString &path)
{
    // QSaveFile writes to a temporary file and puts it at path only on commit, so a failed run
    // leaves no partial PDF there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    {
        // The scope ends the painter and then the writer, which completes the PDF, before the file
        // is committed.
        QPdfWriter writer(&file);
        // At 72 dots per inch one drawing unit is one point.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(56.69, 56.69, 56.69, 56.69),
                                         QPageLayout::Point));
        QPainter p(&writer);
        QFont font(QStringLiteral("Helvetica"), 12);
        p.setFont(font);
        for (int i = 0; i < count; ++i) {
            // The writer starts with a page already open, so 3 pages need two calls to newPage.
            if (i > 0)
                writer.newPage();
            p.drawText(QPointF(20, 40), QStringLiteral("Invoice INV-%1").arg(i + 1));
        }
    }
    return file.commit();
}

} // namespace

int runBulkInvoicePdfChild(int argc, char **argv)
{
    // Has to come first: the arguments are read through it, and the fonts used below need it.
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Without "--pages" indexOf gives -1 and the program name is read instead; that normally
    // converts to 0, which is raised to 1 page.
    const int pages = std::max(1, args.value(args.indexOf(QStringLiteral("--pages")) + 1).toInt());
    const int rounds = roundsArg(args, 3);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("invoices_bulk.pdf"));
    const QString barePath = dir.filePath(QStringLiteral("bare.pdf"));

    // Built before the starting memory readings, so the records themselves do not count as growth.
    const QList<QJsonObject> invoices = makeInvoices(pages);
    // Fonts, glyph caches and the writer's own start-up, so that the peak measured next is
    // what drawing the pages adds.
    if (!writeBulkInvoicePdf(invoices.mid(0, 3), path).ok || !writeBarePages(3, barePath))
        return 1;
    const long before = maxRssKb();
    const long rssStart = currentRssKb();
    long rssPeak = rssStart;
    QElapsedTimer t;
    t.start();
    int seenPages = 0;
    // The callback's done counts from 0, so after the last of 250 pages it is 249 and seenPages is
    // 250. The check after the run relies on this.
    const ExportResult first = writeBulkInvoicePdf(invoices, path, [&](int done, int) {
        seenPages = done + 1;
        // Sampling every tenth page keeps the cost of reading /proc inside the timed span small.
        if (done % 10 == 0)
            rssPeak = std::max(rssPeak, currentRssKb());
        return true;
    });
    // This run is the first work reading, and unlike the later ones it includes the memory
    // sampling.
    std::vector<double> work{double(t.nsecsElapsed()) / 1e9};
    const long after = maxRssKb();
    // The last sample in the callback can be some pages old: for 250 pages it is taken at done =
    // 240.
    rssPeak = std::max(rssPeak, currentRssKb());
    // Figures count only if the writer reports the right number of pages and the callback saw them
    // all.
    if (!first.ok || first.pages != pages || seenPages != pages) {
        std::fprintf(stderr, "bulk PDF failed: %s\n", qPrintable(first.error));
        return 1;
    }
    const qint64 fileBytes = QFileInfo(path).size();
    std::vector<double> base;
    for (int r = 0; r < rounds; ++r) {
        t.restart();
        if (!writeBarePages(pages, barePath))
            return 1;
        base.push_back(double(t.nsecsElapsed()) / 1e9);
        // The sampled run above already counts as one, so the last round draws only bare pages: 3
        // rounds give three readings of each kind.
        if (r + 1 < rounds) {
            t.restart();
            if (!writeBulkInvoicePdf(invoices, path).ok)
                return 1;
            work.push_back(double(t.nsecsElapsed()) / 1e9);
        }
    }
    // Growth cannot be negative, because rssPeak starts at rssStart and only rises; the parent's
    // expression accepts no minus sign.
    std::printf("child pages=%d work_s=%.4f bare_s=%.4f rss_before_kb=%ld rss_after_kb=%ld "
                "file_bytes=%lld rss_growth_kb=%ld\n",
                pages, medianOf(work), medianOf(base), before, after, qlonglong(fileBytes),
                rssPeak - rssStart);
    return 0;
}

int runBulkInvoicePdf(const QStringList &args)
{
    struct Figures {
        int pages = 0;
        double work = 0, bare = 0;
        long before = 0, after = 0;
        qint64 fileBytes = 0;
        long growth = 0;
    };
    // Fills f and returns true only if the child gave output holding the expected line; otherwise
    // f keeps its old values.
    const auto measure = [&](int pages, Figures &f) {
        // "--pages" goes before the caller's arguments, so the child finds this one first, and a
        // "--rounds" from the caller still reaches it.
        const std::optional<QByteArray> output = outputOfChild(
            QStringLiteral("bulk-invoice-pdf"),
            QStringList{QStringLiteral("--pages"), QString::number(pages)} + args, 600000);
        if (!output)
            return false;
        const QString out = QString::fromUtf8(*output);
        const QRegularExpressionMatch m =
            QRegularExpression(
                QStringLiteral(
                    "pages=(\\d+) work_s=([\\d.]+) bare_s=([\\d.]+) rss_before_kb=(\\d+) "
                    "rss_after_kb=(\\d+) file_bytes=(\\d+) rss_growth_kb=(\\d+)"))
                .match(out);
        if (!m.hasMatch())
            return false;
        // The values are assigned by position, so the captures must stay in the order in which
        // Figures declares its fields.
        f = {m.captured(1).toInt(),  m.captured(2).toDouble(), m.captured(3).toDouble(),
             m.captured(4).toLong(), m.captured(5).toLong(),   m.captured(6).toLongLong(),
             m.captured(7).toLong()};
        return true;
    };
    Figures small, large;
    // The two sizes show whether memory follows the page count: if finished pages stayed in
    // memory, growth would be clearly larger for 1000 than for 250.
    if (!measure(250, small) || !measure(1000, large)) {
        std::fputs("bulk_invoice_pdf: a measuring child failed\n", stderr);
        return 1;
    }
    for (const Figures &f : {small, large})
        std::printf("bulk_invoice_pdf %d pages: %.2f s (%.0f pages/s), bare pages %.3f s; peak "
                    "memory (maxrss) %ld KiB before drawing, +%ld KiB while drawing; resident "
                    "set grew %ld KiB while drawing; file %lld KiB\n",
                    f.pages, f.work, f.pages / f.work, f.bare, f.before, f.after - f.before,
                    f.growth, qlonglong(f.fileBytes / 1024));
    std::printf("bulk_invoice_pdf memory: maxrss growth while drawing %ld KiB for 250 pages, %ld "
                "KiB for 1000 pages; resident set growth %ld and %ld KiB; the files (%lld and %lld "
                "KiB) are written to disk as pages are finished\n",
                small.after - small.before, large.after - large.before, small.growth, large.growth,
                qlonglong(small.fileBytes / 1024), qlonglong(large.fileBytes / 1024));
    // Both times cover the same number of pages, so dividing them compares time per page: 2 s
    // against 0.5 s gives 500 pages/s and a ratio of 4.00. The lower limit of 1e-9 avoids a
    // division by zero if the bare time, passed on with four decimals, reads 0.0000.
    std::printf("bulk_invoice_pdf value=%.0f unit=pages/s ratio=%.2f baseline=the same 1000 A4 "
                "pages through the same PDF writer with one line of text each (%.0f pages/s); "
                "ratio is time per page, invoice over bare\n",
                large.pages / large.work, large.work / std::max(large.bare, 1e-9),
                large.pages / std::max(large.bare, 1e-9));
    return 0;
}

} // namespace korvane::bench
