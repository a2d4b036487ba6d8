/*
 * Checks a bank slip by size, extension and leading bytes, and words the outcome for the user. The
 * disk check gathers those three facts and hands them to the pure check, so both apply the same
 * rules.
 */
#include "slip_file.h"

#include <QFile>
#include <QFileInfo>

namespace korvane {

namespace {

// The kind the first bytes say: "jpg", "png", "pdf", or empty.
QString kindOf(const QByteArray &head)
{
    if (head.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    // The longest signature at 8 bytes, so slipfile::headBytes must not fall below it.
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("png");
    if (head.startsWith("%PDF-"))
        return QStringLiteral("pdf");
    return {};
}

} // namespace

SlipVerdict checkSlip(const QString &fileName, qint64 size, const QByteArray &head)
{
    // Exactly 10,485,760 bytes still passes.
    if (size > slipfile::maxBytes)
        return SlipVerdict::TooLarge;
    // A name without a dot has no extension, even one that reads "pdf".
    if (!fileName.contains(QLatin1Char('.')))
        return SlipVerdict::BadType;
    // "scan.old.PDF" gives "pdf". "jpeg" is folded into "jpg" below because kindOf has only that
    // one name for the format.
    QString ext = fileName.section(QLatin1Char('.'), -1).toLower();
    if (ext == QLatin1String("jpeg"))
        ext = QStringLiteral("jpg");
    if (ext != QLatin1String("jpg") && ext != QLatin1String("png") && ext != QLatin1String("pdf"))
        return SlipVerdict::BadType;
    // An empty or unknown head gives an empty kind, which equals none of the three extensions, so
    // it ends as a mismatch too.
    if (kindOf(head) != ext)
        return SlipVerdict::ContentMismatch;
    return SlipVerdict::Accepted;
}

SlipVerdict checkSlipFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return SlipVerdict::Missing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return SlipVerdict::Missing;
    return checkSlip(info.fileName(), info.size(), file.read(slipfile::headBytes));
}

QString slipVerdictText(SlipVerdict verdict)
{
    switch (verdict) {
    case SlipVerdict::Accepted:
        return {};
    case SlipVerdict::Missing:
        return QStringLiteral("File no longer exists. Please select again.");
    case SlipVerdict::TooLarge:
        return QStringLiteral("File too large. Maximum size is 10MB.");
    case SlipVerdict::BadType:
        return QStringLiteral("Invalid file type. Use JPG, PNG, or PDF only.");
    case SlipVerdict::ContentMismatch:
        return QStringLiteral("The file's content is not the JPG, PNG or PDF its name says.");
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new verdict has no text.
    return {};
}

bool isPdfSlipName(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

} // namespace korvane
