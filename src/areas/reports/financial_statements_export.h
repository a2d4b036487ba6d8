#pragma once

#include "core/financial_statements.h"
#include "core/school_details.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;

namespace korvane {

// A statement as it leaves the program: its data, exactly as the page shows it, with the title
// and the period that head the document.
struct StatementDocument {
    StatementData data;
    QString title;        // "Trial Balance"
    QString dateLabel;    // "As at" for a balance, "Period" for the others
    QString periodText;   // "Jan 01, 2025 - Mar 31, 2025", or the one day of a balance
    SchoolDetails school; // whose statements they are, as last known here; not set: unnamed
    QString basisText;    // "Accrual basis"
    QString readNote;     // for a statement shown from an earlier read: when that was
};

// The dates come from the statement itself; `readAt` is set for a statement shown from an
// earlier read while the server cannot be reached.
StatementDocument statementDocument(const StatementData &data, const QDateTime &readAt = {});

// "MMM dd, yyyy - MMM dd, yyyy", in English whatever the locale.
QString statementPeriodText(const QDate &start, const QDate &end);

// The rows of the CSV file: the heading rows, then the statement's sections.
QList<QStringList> statementCsvRows(const StatementDocument &doc);
// The file's bytes: UTF-8, rows ended by CR LF, fields quoted only where needed.
QByteArray statementCsv(const StatementDocument &doc);

// The statement on A4 portrait pages with 2 cm margins, in points; a long statement flows onto
// further pages.
bool paintStatement(QPagedPaintDevice &device, const StatementDocument &doc);
// The same as PDF bytes; empty when it could not be made.
QByteArray statementPdf(const StatementDocument &doc);

// "<report id>_<yyyyMMdd_HHmmss>.<extension>", e.g. "trial_balance_20250131_142530.pdf".
QString statementFileName(ReportKind kind, const QDateTime &now, const QString &extension);

// Writes `bytes` as `fileName` in `folder`, replacing a file of the same name only once the
// new one is complete. The path written, or empty with `error` set.
QString writeStatementFile(const QString &folder, const QString &fileName, const QByteArray &bytes,
                           QString *error);

} // namespace korvane
