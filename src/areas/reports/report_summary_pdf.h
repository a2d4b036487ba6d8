#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;

namespace korvane {

// The one-page summary the reports page prints: "School Reports", then the trial balance, the
// cash flow and the statement of financial position, three figures each. Only the report that
// ran fills its figures; a figure the report does not have is "—", never "null" or a zero.
struct ReportSummaryFigures {
    QJsonObject trialBalance; // income_total, expense_total, balance
    QJsonObject cashFlow;     // cash_inflows, cash_outflows, net_cash_flow
    QJsonObject position;     // assets, liabilities, equity
};

// The figures of a report of the reports page ("trial_balance", "cash_flow", "sfp",
// "annexures") read from the server's answer; the server's own names stand in where the
// summary's are absent (receipts_total for income_total, inflows for cash_inflows, ...).
ReportSummaryFigures reportSummaryFigures(const QString &reportType, const QJsonObject &result);

// The summary's lines, top to bottom, as printed.
QStringList reportSummaryLines(const ReportSummaryFigures &figures);

// Draws the summary on one A4 page; false when the painter could not begin.
bool paintReportSummary(QPagedPaintDevice &device, const ReportSummaryFigures &figures);
// The same as PDF bytes; empty when it could not be made.
QByteArray reportSummaryPdf(const ReportSummaryFigures &figures);

} // namespace korvane
