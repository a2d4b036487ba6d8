/*
 * Turns report answers into a one-page PDF of key figures. reportSummaryFigures() picks the
 * figures of one report type out of an answer, reportSummaryLines() words them,
 * paintReportSummary() draws them below the school's letterhead and reportSummaryPdf() collects
 * the pages in memory. A figure that is not known stays out of the maps and is printed as a dash,
 * so it cannot be mistaken for zero.
 */
#include "report_summary_pdf.h"

#include "core/json_util.h"
#include "services/print_page.h"
#include "services/school_letterhead.h"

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
    // The order of the keys is the order of preference. With {"income_total": null,
    // "receipts_total": 500} the null is passed over and 500 is returned; a 0 is a plain value and
    // is returned as it is.
    for (const char *key : keys) {
        const QJsonValue v = result.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull() && !v.isObject() && !v.isArray())
            return v;
    }
    return QJsonValue(QJsonValue::Undefined);
}

// QJsonObject::insert() removes the key when given an undefined value, so an unknown figure is
// skipped and whatever the map holds stays.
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

// Fills only the map that belongs to `reportType`; the other two stay empty, as do all three for a
// type not named here. The later keys in each list are other names under which an answer may carry
// the same figure.
ReportSummaryFigures reportSummaryFigures(const QString &reportType, const QJsonObject &result)
{
    ReportSummaryFigures f;
    if (reportType == QLatin1String("trial_balance")) {
        put(f.trialBalance, "income_total",
            firstFigure(result, {"income_total", "receipts_total"}));
        put(f.trialBalance, "expense_total",
            firstFigure(result, {"expense_total", "cashbook_expense_total"}));
        put(f.trialBalance, "balance", firstFigure(result, {"balance"}));
    } else if (reportType == QLatin1String("cash_flow")) {
        put(f.cashFlow, "cash_inflows", firstFigure(result, {"cash_inflows", "inflows"}));
        put(f.cashFlow, "cash_outflows", firstFigure(result, {"cash_outflows", "outflows"}));
        put(f.cashFlow, "net_cash_flow", firstFigure(result, {"net_cash_flow"}));
    } else if (reportType == QLatin1String("sfp")) {
        put(f.position, "assets", firstFigure(result, {"assets", "total_assets"}));
        put(f.position, "liabilities", firstFigure(result, {"liabilities", "total_liabilities"}));
        put(f.position, "equity", firstFigure(result, {"equity", "total_equity"}));
    }
    return f;
}

// The three sections are listed whatever is known, so an empty map gives a section of dashes. An
// empty string marks the gap between sections, and paintReportSummary() relies on that.
QStringList reportSummaryLines(const ReportSummaryFigures &f)
{
    return {QStringLiteral("Trial Balance"),
            QStringLiteral("Income Total: ") + figure(f.trialBalance, "income_total"),
            QStringLiteral("Expense Total: ") + figure(f.trialBalance, "expense_total"),
            QStringLiteral("Balance: ") + figure(f.trialBalance, "balance"),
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

bool paintReportSummary(QPagedPaintDevice &device, const ReportSummaryFigures &figures)
{
    // Set before the painter begins, because the drawing area is worked out from the page.
    device.setPageSize(QPageSize(QPageSize::A4));
    QPainter p;
    const QRectF area = beginInPoints(p, device);
    if (area.isEmpty())
        return false;
    const QFont heading = printFont(24, true);
    const QFont body = printFont(12);
    p.setPen(Qt::black);
    // `y` is the top of the next line, in points; whatever is drawn moves it down by its own
    // height. No new page is started here, so lines added to the summary have to fit on this one.
    qreal y = area.top();
    const SchoolDetails school = lastKnownSchool();
    // Without known school details the heading moves up to the top of the page.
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
        if (line.isEmpty()) {
            y += 20;
            continue;
        }
        p.drawText(QRectF(area.left(), y, area.width(), lineHeight(body)), Qt::AlignLeft, line);
        y += lineHeight(body);
    }
    // The painter has to be ended while the device still exists, and its result tells the caller
    // whether the drawing was completed.
    return p.end();
}

QByteArray reportSummaryPdf(const ReportSummaryFigures &figures)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in its own block so that it is destroyed, and has written all it holds,
        // before `bytes` is returned. If painting fails the caller gets an empty array instead of
        // part of a document.
        QPdfWriter writer(&buffer);
        describePdf(writer, QStringLiteral("School Reports"), lastKnownSchool());
        if (!paintReportSummary(writer, figures))
            return {};
    }
    return bytes;
}

} // namespace korvane
