#pragma once

#include "core/account_statements.h"
#include "core/school_details.h"

#include <QByteArray>
#include <QString>

class QPagedPaintDevice;

namespace korvane {

// A student's statement of account as it goes to the parents: the school's letterhead, the
// student, the period, the opening balance, every invoice, payment and void of the period with
// the balance after each, and the closing balance. A4 portrait, flowing onto further pages,
// always ending with the closing balance.
struct StatementOfAccountDocument {
    StatementOfAccount statement;
    SchoolDetails school; // as last known here; not set: no letterhead, never a placeholder
};

// "Statement of account Tendai Moyo": the print job's and the PDF's title.
QString statementOfAccountTitle(const StatementOfAccount &statement);
// "statement_of_account_ADM-041_20260101_20260331.pdf".
QString statementOfAccountFileName(const StatementOfAccount &statement);

bool paintStatementOfAccount(QPagedPaintDevice &device, const StatementOfAccountDocument &doc);
QByteArray statementOfAccountPdf(const StatementOfAccountDocument &doc);

} // namespace korvane
