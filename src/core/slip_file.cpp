/*
 * Checks slip files at two depths. checkSlip() compares size, extension and first bytes, and
 * checkSlipFile() feeds it from the disk; slipVerdictText() words the result.
 * pdfStructureProblem() stands apart and needs the whole content: it goes from the end of the file
 * to the cross-reference, and from there to the objects. Its helpers work on a view and a
 * position, and may leave that position at the very end of the data.
 */
#include "slip_file.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace korvane {

namespace {

// The kind the first bytes say: "jpg", "png", "pdf", or empty.
QString kindOf(const QByteArray &head)
{
    if (head.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("png");
    if (head.startsWith("%PDF-"))
        return QStringLiteral("pdf");
    return {};
}

bool isPdfBlank(char c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0';
}

// May return data.size(), so the caller must check the position before reading a byte there;
// sliced() accepts it and gives an empty view.
qsizetype skipBlanks(QByteArrayView data, qsizetype at)
{
    while (at < data.size() && isPdfBlank(data[at]))
        ++at;
    return at;
}

// A run of digits at `at`: its value, and `at` moved past it; nothing when there is none.
std::optional<qint64> readNumber(QByteArrayView data, qsizetype &at)
{
    qint64 value = 0;
    const qsizetype start = at;
    // At most 12 digits are taken, which keeps the value well inside qint64. Further digits stay
    // unread and `at` stops in front of them.
    while (at < data.size() && data[at] >= '0' && data[at] <= '9' && at - start < 12)
        value = value * 10 + (data[at++] - '0');
    if (at == start)
        return std::nullopt;
    return value;
}

// Whether "<number> <number> obj" begins at `at`.
bool objectStartsAt(QByteArrayView data, qsizetype at)
{
    // `at` is this function's own copy, so the caller's position does not move. The digits must
    // begin exactly there; blanks in front are not skipped.
    if (!readNumber(data, at))
        return false;
    at = skipBlanks(data, at);
    if (!readNumber(data, at))
        return false;
    at = skipBlanks(data, at);
    return data.sliced(at).startsWith("obj");
}

} // namespace

QString pdfStructureProblem(QByteArrayView data)
{
    // The size is tested first because bytes 5 to 7, the version as in "1.7", are read directly.
    if (data.size() < 8 || !data.startsWith("%PDF-") || (data[5] != '1' && data[5] != '2') ||
        data[6] != '.' || data[7] < '0' || data[7] > '9')
        return QStringLiteral("The PDF has no PDF header.");
    // The end of a PDF names where its cross-reference starts; a little may follow "%%EOF".
    const qsizetype tailFrom = std::max<qsizetype>(0, data.size() - 2048);
    // The last "startxref" counts, since a PDF that was added to can hold older ones. The index is
    // relative to the tail: in 10,000 bytes the tail starts at 7,952, so a find at 2,030 is byte
    // 9,982.
    const qsizetype startxref = data.sliced(tailFrom).lastIndexOf("startxref");
    if (startxref < 0)
        return QStringLiteral("The PDF has no cross-reference at its end (startxref).");
    // 9 is the length of "startxref".
    qsizetype at = skipBlanks(data, tailFrom + startxref + 9);
    const auto offset = readNumber(data, at);
    if (!offset || *offset >= data.size())
        return QStringLiteral("The PDF's cross-reference is not inside the file.");
    // Searched only after the offset, so an "%%EOF" left by an earlier revision does not count.
    if (data.sliced(at).indexOf("%%EOF") < 0)
        return QStringLiteral("The PDF does not end with %%EOF.");

    at = qsizetype(*offset);
    if (objectStartsAt(data, at)) {
        // A cross-reference stream (PDF 1.5 and later): its dictionary holds the trailer's keys.
        const qsizetype end = data.sliced(at).indexOf("stream");
        // Cut at the "stream" keyword, so that keys in later objects are not taken for this
        // dictionary's.
        const QByteArrayView dict = data.sliced(at, end < 0 ? data.size() - at : end);
        if (!dict.contains("/XRef"))
            return QStringLiteral("The PDF's cross-reference is damaged.");
        if (!dict.contains("/Root"))
            return QStringLiteral("The PDF has no trailer naming its document.");
        return {};
    }
    if (!data.sliced(at).startsWith("xref"))
        return QStringLiteral("The PDF's cross-reference is damaged.");
    at = skipBlanks(data, at + 4);
    int entries = 0;
    // Subsections "first count", each of `count` entries "oooooooooo ggggg n|f".
    while (at < data.size() && data[at] >= '0' && data[at] <= '9') {
        // The first object number only has to be there; the entries are not matched to object
        // numbers.
        const auto first = readNumber(data, at);
        at = skipBlanks(data, at);
        const auto count = readNumber(data, at);
        if (!first || !count)
            return QStringLiteral("The PDF's cross-reference is damaged.");
        at = skipBlanks(data, at);
        // A huge `count` does not keep the loop running: each entry must use up bytes, and the
        // first one that does not parse returns.
        for (qint64 i = 0; i < *count; ++i) {
            const auto objectAt = readNumber(data, at);
            at = skipBlanks(data, at);
            const auto generation = readNumber(data, at);
            at = skipBlanks(data, at);
            if (!objectAt || !generation || at >= data.size() ||
                (data[at] != 'n' && data[at] != 'f'))
                return QStringLiteral("The PDF's cross-reference is damaged.");
            // Only "n" entries hold an offset to an object. In an "f" entry the number names the
            // next free object, so it is not followed.
            if (data[at] == 'n' && (*objectAt >= data.size() || !objectStartsAt(data, *objectAt)))
                return QStringLiteral("The PDF's cross-reference points outside its objects.");
            at = skipBlanks(data, at + 1);
            // Free entries count too; a subsection "0 0" adds none and passes as long as another
            // has some.
            ++entries;
        }
    }
    if (entries == 0)
        return QStringLiteral("The PDF's cross-reference is empty.");
    if (!data.sliced(at).startsWith("trailer"))
        return QStringLiteral("The PDF has no trailer.");
    const qsizetype dictEnd = data.sliced(at).indexOf("startxref");
    const QByteArrayView trailer = data.sliced(at, dictEnd < 0 ? data.size() - at : dictEnd);
    if (!trailer.contains("<<") || !trailer.contains("/Root"))
        return QStringLiteral("The PDF has no trailer naming its document.");
    return {};
}

// The size is judged first, so a file that is too large is reported as such whatever its type. An
// empty "slip.pdf" ends as ContentMismatch, since no signature is found.
SlipVerdict checkSlip(const QString &fileName, qint64 size, const QByteArray &head)
{
    if (size > slipfile::maxBytes)
        return SlipVerdict::TooLarge;
    // A name without a dot has no extension, even one that reads "pdf".
    if (!fileName.contains(QLatin1Char('.')))
        return SlipVerdict::BadType;
    QString ext = fileName.section(QLatin1Char('.'), -1).toLower();
    // kindOf() knows only "jpg", so both spellings must become one before the comparison below.
    if (ext == QLatin1String("jpeg"))
        ext = QStringLiteral("jpg");
    if (ext != QLatin1String("jpg") && ext != QLatin1String("png") && ext != QLatin1String("pdf"))
        return SlipVerdict::BadType;
    // An unknown content gives an empty kind, which cannot equal any of the three extensions left
    // here.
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
    // A file that exists but cannot be opened is also reported as Missing.
    if (!file.open(QIODevice::ReadOnly))
        return SlipVerdict::Missing;
    return checkSlip(info.fileName(), info.size(), file.read(slipfile::headBytes));
}

QString slipVerdictText(SlipVerdict verdict)
{
    // There is no default case, so a compiler that checks enum switches can point out a verdict
    // without a text.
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
    return {};
}

bool isPdfSlipName(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

} // namespace korvane
