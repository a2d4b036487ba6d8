#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace korvane {

// One cell: enclosed in double quotes only when it holds a comma, a double quote, CR or LF,
// with inner quotes doubled. A cell a spreadsheet would run as a formula (=, +, -, @ first,
// after any blanks, or tab or CR first) gets a leading apostrophe so that it shows as text;
// plain numbers such as "-3.00" stay numbers.
QString csvCell(const QString &value);

// Rows of cells joined by commas, rows separated by CR LF (no break after the last row); an
// empty row is an empty line.
QString encodeCsv(const QList<QStringList> &rows);

} // namespace korvane
