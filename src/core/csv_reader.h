#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace korvane {

// RFC 4180 reading: quoted fields with "" escapes, embedded commas and line breaks, CRLF or LF
// line ends, an optional UTF-8 byte order mark. Cells are kept exactly as written (a cell that
// begins with =, +, - or @ stays plain text).
struct CsvParseResult {
    bool ok = false;
    QString error;           // why the text is not CSV (when !ok)
    QList<QStringList> rows; // every record, header included; blank lines skipped
    QList<int> lineNumbers;  // the file line on which each record starts (1-based)
};

CsvParseResult parseCsv(const QString &text);

// Decodes bytes as UTF-8 (dropping a leading byte order mark); false when not valid UTF-8.
bool decodeUtf8Strict(const QByteArray &bytes, QString *out);

} // namespace korvane
