#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace korvane::test {

// A PDF read back as the reader would see it (pdftotext, layout kept); one page when `page` is
// given (from 1). Empty when the tool fails.
QString pdfText(const QString &path, int page = 0);
// The same for a PDF held in memory.
QString pdfText(const QByteArray &pdf);
// The PDF's text in content order (pdftotext -raw), one trimmed line each, blank lines left
// out: text drawn turned (a mark across the page) comes out whole, on its own line.
QStringList pdfRawLines(const QString &path);
// The page count pdfinfo reports, -1 when it cannot be read.
int pdfPages(const QString &path);

} // namespace korvane::test
