#pragma once

#include <QString>

namespace korvane {

// A value (an invoice number, a student's name) made safe as part of a file name inside the
// documents folder: path separators, characters that file systems refuse and control
// characters become "_", runs of dots collapse to one, leading and trailing dots and blanks go,
// and the result is cut to at most maxUtf8Bytes bytes of UTF-8 without splitting a character.
// An empty result gives the fallback.
QString safeFileBaseName(const QString &value, const QString &fallback = QStringLiteral("file"),
                         int maxUtf8Bytes = 120);

// safeFileBaseName(stem) + "." + extension, e.g. ("invoice_INV/01", "pdf") -> "invoice_INV_01.pdf".
QString safeFileName(const QString &stem, const QString &extension);

} // namespace korvane
