#pragma once

#include <QByteArray>
#include <QString>

namespace korvane {

// The bank-slip files the office sends: a JPEG, PNG or PDF of at most 10 MiB, named for what it
// is and holding what its name says. Checked when the file is chosen and again just before every
// upload, a queued one included, since the file may have changed or gone in between.
namespace slipfile {
inline constexpr qint64 maxBytes = 10 * 1024 * 1024; // 10,485,760
inline constexpr int headBytes = 8;                  // enough for every signature below
} // namespace slipfile

enum class SlipVerdict { Accepted, Missing, TooLarge, BadType, ContentMismatch };

// The verdict on a file from its name, size and first bytes. The extension is the text after
// the last "." in lower case; a name without a dot has none and is refused.
SlipVerdict checkSlip(const QString &fileName, qint64 size, const QByteArray &head);
// The same for a file on disk: Missing when it is not a readable file.
SlipVerdict checkSlipFile(const QString &path);

// Why `data` is not a whole PDF, or empty when it is one: it must start with a "%PDF-1.x"
// header and end with a "startxref" that points inside the file at a cross-reference (a table
// whose entries point at objects inside the file, followed by a trailer naming the document's
// root, or a cross-reference stream). What only starts like a PDF is refused.
QString pdfStructureProblem(QByteArrayView data);

// What to tell the user.
QString slipVerdictText(SlipVerdict verdict);
// Whether the slip shows as a document rather than a picture.
bool isPdfSlipName(const QString &fileName);

} // namespace korvane
