/*
 * Turns bytes into text and text into records with a character-by-character state machine. The
 * flag inQuotes decides whether commas and line breaks are data or separators, while endCell and
 * endRow move the finished text into the result. An error returns at once with ok still false, and
 * the rows read before it stay in the result.
 */
#include "csv_reader.h"

#include <QStringDecoder>

namespace korvane {

bool decodeUtf8Strict(const QByteArray &bytes, QString *out)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(view);
    if (decoder.hasError())
        return false;
    *out = text;
    return true;
}

CsvParseResult parseCsv(const QString &input)
{
    CsvParseResult r;
    QString text = input;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList row;
    QString cell;
    bool inQuotes = false;
    bool cellQuoted = false;
    bool rowHasContent = false;
    int line = 1;
    int rowStartLine = 1;
    const qsizetype n = text.size();

    auto endCell = [&] {
        row.append(cell);
        cell.clear();
        cellQuoted = false;
    };
    auto endRow = [&] {
        endCell();
        // A lone empty cell counts as blank only if nothing was typed on the line: a line holding
        // just "" sets rowHasContent and is kept as a record.
        const bool blank = row.size() == 1 && row.first().isEmpty() && !rowHasContent;
        if (!blank) {
            r.rows.append(row);
            r.lineNumbers.append(rowStartLine);
        }
        row.clear();
        rowHasContent = false;
    };

    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == u'"') {
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    cell.append(u'"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                if (c == u'\n')
                    ++line;
                cell.append(c);
            }
            continue;
        }
        if (c == u'"') {
            if (!cell.isEmpty() || cellQuoted) {
                r.error = QStringLiteral("Unexpected quote on line %1.").arg(line);
                return r;
            }
            inQuotes = true;
            cellQuoted = true;
            rowHasContent = true;
        } else if (c == u',') {
            rowHasContent = true;
            endCell();
        } else if (c == u'\r' || c == u'\n') {
            // CR LF is taken as one break, so the line count rises once and no blank record
            // appears between the two characters.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            endRow();
            ++line;
            rowStartLine = line;
        } else if (c == QChar(0)) {
            r.error = QStringLiteral("The file holds binary data.");
            return r;
        } else {
            if (cellQuoted) {
                r.error = QStringLiteral("Text after a closing quote on line %1.").arg(line);
                return r;
            }
            rowHasContent = true;
            cell.append(c);
        }
    }
    if (inQuotes) {
        r.error = QStringLiteral("A quoted field is not closed (line %1).").arg(rowStartLine);
        return r;
    }
    // The last record may lack a line break; after a final break both tests are false and nothing
    // is added.
    if (rowHasContent || !cell.isEmpty())
        endRow();
    r.ok = true;
    return r;
}

} // namespace korvane
