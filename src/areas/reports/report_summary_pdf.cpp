/*
 * Picks the main figures out of the server's answers for three reports and prints them as a short
 * summary in PDF. reportSummaryFigures takes one answer at a time and fills only the section that
 * belongs to its report type, so a full summary needs the sections of several calls brought
 * together by the caller. reportSummaryLines turns the figures into fixed lines of text,
 * paintReportSummary draws those, and reportSummaryPdf wraps the painting into bytes. A figure
 * that is not known is left out of its section and printed as a dash, never as zero.
 */
#include "report_summary_pdf.h"

#include "core/json_util.h"
#include "core/money.h"
#include "ui/print_page.h"
#include "ui/school_letterhead.h"

#include <QBuffer>
#include <QJsonValue>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace korvane {

namespace {

const QString unknownFigure = QStringLiteral("—");

// The first of `keys` the answer has as a plain value (a nested map is not a figure).
QJsonValue firstFigure(const QJsonObject &result, std::initializer_list<const char *> keys)
{
    // The order of the keys is the order of preference. A key that is present but null, or that
    // holds an object or an array, is passed over as if it were absent.
    for (const char *key : keys) {
        const QJsonValue v = result.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull() && !v.isObject() && !v.isArray())
            return v;
    }
    return QJsonValue(QJsonValue::Undefined);
}

// Leaves the key out when there is no value, which is what figure() later shows as a dash.
void put(QJsonObject &out, const char *key, const QJsonValue &v)
{
    if (!v.isUndefined())
        out.insert(QLatin1String(key), v);
}

QString figure(const QJsonObject &map, const char *key)
{
    const QJsonValue v = map.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return unknownFigure;
    return jsonText(v);
}

} // namespace

ReportSummaryFigures reportSummaryFigures(const QString &reportType, const QJsonObject &result)
{
    ReportSummaryFigures f;
    // A section that is missing or is not an object gives an empty object, so looking up its total
    // simply finds nothing.
    const auto nested = [&result](const char *section) {
        return result.value(QLatin1String(section)).toObject();
    };
    if (reportType == QLatin1String("trial_balance")) {
        put(f.trialBalance, "total_debits", firstFigure(result, {"total_debits"}));
        put(f.trialBalance, "total_credits", firstFigure(result, {"total_credits"}));
        put(f.trialBalance, "difference", firstFigure(result, {"difference"}));
    } else if (reportType == QLatin1String("cash_flow")) {
        // What came in is the fees and the other income; the ledger gives both, never summed
        // from a list here.
        const std::optional<Money> fees =
            Money::parse(jsonText(firstFigure(result, {"receipts_total"})));
        const std::optional<Money> other =
            Money::parse(jsonText(firstFigure(result, {"other_income"})));
        // Both parts are needed: 1200.00 and 300.50 give inflows of 1500.50, but with only one of
        // them known the figure is left out, since a partial sum would pass for the whole.
        if (fees && other)
            put(f.cashFlow, "cash_inflows", (*fees + *other).toPlainText());
        put(f.cashFlow, "cash_outflows", firstFigure(result, {"expenses_total"}));
        put(f.cashFlow, "net_cash_flow", firstFigure(result, {"net_change"}));
    } else if (reportType == QLatin1String("sfp")) {
        put(f.position, "assets", firstFigure(nested("current_assets"), {"total"}));
        put(f.position, "liabilities", firstFigure(nested("current_liabilities"), {"total"}));
        put(f.position, "equity", firstFigure(nested("equity"), {"total"}));
    }
    // An unknown report type reaches this with all sections empty.
    return f;
}

// The lines and their order are the same whatever is known. The empty strings separate the
// sections, and paintReportSummary turns them into space.
QStringList reportSummaryLines(const ReportSummaryFigures &f)
{
    return {QStringLiteral("Trial Balance"),
            QStringLiteral("Total Debits: ") + figure(f.trialBalance, "total_debits"),
            QStringLiteral("Total Credits: ") + figure(f.trialBalance, "total_credits"),
            QStringLiteral("Difference: ") + figure(f.trialBalance, "difference"),
            QString(),
            QStringLiteral("Cash Flow"),
            QStringLiteral("Cash Inflows: ") + figure(f.cashFlow, "cash_inflows"),
            QStringLiteral("Cash Outflows: ") + figure(f.cashFlow, "cash_outflows"),
            QStringLiteral("Net Cash Flow: ") + figure(f.cashFlow, "net_cash_flow"),
            QString(),
            QStringLiteral("Statement of Financial Position"),
            QStringLiteral("Assets: ") + figure(f.position, "assets"),
            QStringLiteral("Liabilities: ") + figure(f.position, "liabilities"),
            QStringLiteral("Equity: ") + figure(f.position, "equity")};
}

// Draws everything on one page: nothing here starts another, so lines added to reportSummaryLines
// must fit below the rest. The school is looked up at the time of painting and is not part of the
// figures.
bool paintReportSummary(QPagedPaintDevice &device, const ReportSummaryFigures &figures)
{
    // Set before painting begins, because a later change would not affect the first page.
    device.setPageSize(QPageSize(QPageSize::A4));
    QPainter p;
    const QRectF area = beginInPoints(p, device);
    if (area.isEmpty())
        return false;
    const QFont heading = printFont(24, true);
    const QFont body = printFont(12);
    p.setPen(Qt::black);
    qreal y = area.top();
    const SchoolDetails school = lastKnownSchool();
    if (school.isSet()) {
        const QFont name = printFont(16, true), small = printFont(9);
        p.setFont(name);
        p.drawText(QRectF(area.left(), y, area.width(), lineHeight(name)), Qt::AlignLeft,
                   school.name);
        y += lineHeight(name);
        p.setFont(small);
        for (const QString &line : school.contactLines()) {
            p.drawText(QRectF(area.left(), y, area.width(), lineHeight(small)), Qt::AlignLeft,
                       line);
            y += lineHeight(small);
        }
        y += 10;
    }
    p.setFont(heading);
    p.drawText(QRectF(area.left(), y, area.width(), lineHeight(heading)), Qt::AlignLeft,
               QStringLiteral("School Reports"));
    y += lineHeight(heading) + 20;
    p.setFont(body);
    for (const QString &line : reportSummaryLines(figures)) {
        // A separator moves down 20 points and draws nothing.
        if (line.isEmpty()) {
            y += 20;
            continue;
        }
        p.drawText(QRectF(area.left(), y, area.width(), lineHeight(body)), Qt::AlignLeft, line);
        y += lineHeight(body);
    }
    return p.end();
}

QByteArray reportSummaryPdf(const ReportSummaryFigures &figures)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in an inner block, so it is gone before the bytes are returned. When
        // painting fails, an empty array is returned in place of whatever was already written to
        // the buffer.
        QPdfWriter writer(&buffer);
        describePdf(writer, QStringLiteral("School Reports"), lastKnownSchool());
        if (!paintReportSummary(writer, figures))
            return {};
    }
    return bytes;
}

} // namespace korvane
