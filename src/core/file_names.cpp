/*
 * Turns free text such as an invoice number into a file name in one pass over the UTF-16 units,
 * followed by trimming, a cut by UTF-8 length and a second trim.
 */
#include "file_names.h"

namespace korvane {

namespace {

bool refusedInFileName(QChar c)
{
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
           c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph ||
           refused.contains(c);
}

// Lone surrogates are already "_" by the time this is called and pairs are counted as 4 by the
// caller, so 3 is the longest case here.
int utf8Length(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return 1;
    if (u < 0x800)
        return 2;
    return 3;
}

} // namespace

QString safeFileBaseName(const QString &value, const QString &fallback, int maxUtf8Bytes)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        QChar c = value[i];
        if (c.isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
            out += c;
            out += value[++i];
            continue;
        }
        if (c.isSurrogate() || refusedInFileName(c))
            c = u'_';
        // Checked after the replacement, against what has been written so far: "a...b" becomes
        // "a.b".
        if (c == u'.' && out.endsWith(u'.'))
            continue; // no ".." anywhere
        out += c;
    }
    // A leading dot would hide the file; trailing dots and blanks are dropped by some systems.
    while (!out.isEmpty() && (out.front() == u'.' || out.front().isSpace()))
        out.remove(0, 1);
    int bytes = 0;
    qsizetype cut = 0;
    while (cut < out.size()) {
        const bool pair = out[cut].isHighSurrogate() && cut + 1 < out.size();
        const int len = pair ? 4 : utf8Length(out[cut]);
        if (bytes + len > maxUtf8Bytes)
            break;
        bytes += len;
        cut += pair ? 2 : 1;
    }
    out.truncate(cut);
    // The cut can leave a dot or blank at the end, so this trim has to follow it.
    while (!out.isEmpty() && (out.back() == u'.' || out.back().isSpace()))
        out.chop(1);
    if (out.isEmpty())
        return fallback;
    return out;
}

QString safeFileName(const QString &stem, const QString &extension)
{
    // The byte limit covers the stem alone: with "pdf" the whole name can reach 124 bytes.
    return safeFileBaseName(stem) + QLatin1Char('.') + extension;
}

} // namespace korvane
