/*
 * Splits the body of an uploaded form into parts and reduces client-supplied file names to plain
 * ones. parseMultipart takes the boundary from the Content-Type header, walks the body from one
 * delimiter to the next, and copies out each part's bytes with the names given in its
 * Content-Disposition line. findPart then looks a field up in that list. safeBaseName stands
 * apart: parseMultipart does not apply it, so fileName still holds the client's own text, folders
 * included.
 */
#include "multipart.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace korvane::server {

namespace {

QByteArray boundaryOf(const QByteArray &contentType)
{
    // Only the media type and the parameter name are compared in lower case. The boundary value
    // keeps its case, since it must match the body byte for byte.
    const QList<QByteArray> params = contentType.split(';');
    if (params.isEmpty() || params.first().trimmed().toLower() != "multipart/form-data")
        return {};
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QByteArray p = params[i].trimmed();
        if (p.toLower().startsWith("boundary=")) {
            QByteArray b = p.mid(9);
            if (b.size() >= 2 && b.startsWith('"') && b.endsWith('"'))
                b = b.mid(1, b.size() - 2);
            return b;
        }
    }
    return {};
}

QString dispositionParam(const QByteArray &disposition, const QByteArray &key)
{
    // name="x"; filename="y" (quoted, with \" escapes) or unquoted tokens.
    const QString d = QString::fromUtf8(disposition);
    // The key must follow the start or a semicolon, so looking for name does not stop inside
    // filename. Group 1 is the quoted form, group 2 the bare token.
    const QRegularExpression re(
        QStringLiteral("(?:^|;)\\s*%1=(?:\"((?:[^\"\\\\]|\\\\.)*)\"|([^;]*))")
            .arg(QRegularExpression::escape(QString::fromLatin1(key))),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(d);
    if (!m.hasMatch())
        return {};
    QString v = m.captured(1).isNull() ? m.captured(2).trimmed() : m.captured(1);
    v.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    return v;
}

} // namespace

QList<FormPart> parseMultipart(const HttpRequest &req)
{
    const QByteArray boundary = boundaryOf(req.header("Content-Type"));
    if (boundary.isEmpty() || boundary.size() > 200)
        throw ApiError(415, QStringLiteral("Expected a multipart/form-data upload."));
    const QByteArray delimiter = "--" + boundary;
    const QByteArray &body = req.body;
    QList<FormPart> parts;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        badRequest(QStringLiteral("The multipart body is malformed."));
    while (true) {
        // Trace with boundary X and body --X CRLF h: 1 CRLF CRLF AB CRLF --X--: headers start at
        // 5, headerEnd is 9, dataStart 13, next 15, so data is the two bytes AB. pos becomes 17,
        // the second delimiter, and the dashes at 20 end the loop.
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break; // closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            badRequest(QStringLiteral("The multipart body is malformed."));
        pos += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            badRequest(QStringLiteral("The multipart body is malformed."));
        const QByteArray headerBlock = body.mid(pos, headerEnd - pos);
        const qsizetype dataStart = headerEnd + 4;
        // The line break before a delimiter belongs to the delimiter, not to the data, so file
        // bytes come out without an added CRLF.
        const qsizetype next = body.indexOf("\r\n" + delimiter, dataStart);
        if (next < 0)
            badRequest(QStringLiteral("The multipart body is malformed."));
        FormPart part;
        for (const QByteArray &line : headerBlock.split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-disposition:")) {
                const QByteArray value = l.mid(20).trimmed();
                part.name = dispositionParam(value, "name");
                // An empty filename still marks a file part; browsers send one when no file was
                // chosen.
                if (value.toLower().contains("filename=")) {
                    part.isFile = true;
                    part.fileName = dispositionParam(value, "filename");
                }
            }
        }
        part.data = body.mid(dataStart, next - dataStart);
        parts.append(part);
        pos = next + 2;
    }
    return parts;
}

std::optional<FormPart> findPart(const QList<FormPart> &parts, const QString &name)
{
    // The first match wins when a name is repeated.
    for (const FormPart &p : parts) {
        if (p.name == name)
            return p;
    }
    return std::nullopt;
}

QString safeBaseName(const QString &name)
{
    QString base = name;
    // Backslashes become slashes first, so one split handles both path styles: C:\docs\a?.pdf
    // gives a_.pdf. A name ending in a slash gives empty text.
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.section(QLatin1Char('/'), -1);
    QString out;
    for (QChar c : base) {
        if (c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' || c == u' ')
            out.append(c);
        else
            out.append(QLatin1Char('_'));
    }
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    return out.left(120).trimmed();
}

} // namespace korvane::server
