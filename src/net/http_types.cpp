/*
 * Builds the requests and form parts that the network clients send, and picks the text to show for
 * a response.
 */
#include "net/http_types.h"
#include "net/upload_parts.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QHttpPart>
#include <QJsonObject>
#include <QNetworkRequest>

namespace korvane {

QString HttpResponse::message() const
{
    if (json.isObject()) {
        const QJsonObject o = json.toObject();
        // The first non-empty string wins, in this order: an empty "detail" beside "error":
        // "Closed" gives "Closed". Values that are not strings are passed over.
        for (const char *key : {"detail", "error", "message"}) {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isString() && !v.toString().isEmpty())
                return v.toString();
        }
    }
    if (!errorText.isEmpty())
        return errorText;
    // Reached when neither body nor transport gave a text. A successful response yields an empty
    // string.
    if (answered() && !ok())
        return QStringLiteral("The server answered with status %1").arg(status);
    return {};
}

HttpRequest jsonRequest(QByteArray method, QString path, QJsonValue body)
{
    HttpRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.json = std::move(body);
    return r;
}

HttpRequest getQueryRequest(QString path, QUrlQuery query)
{
    // `json` stays unset, so the request carries no JSON body.
    HttpRequest r;
    r.method = "GET";
    r.path = std::move(path);
    r.query = std::move(query);
    return r;
}

QHttpPart formFilePart(const QString &filePath, const QString &contentType)
{
    // A double quote would end the quoted filename in the header early, so quotes are removed:
    // a"b.pdf is sent as ab.pdf.
    const QString fileName = QFileInfo(filePath).fileName().remove(QLatin1Char('"'));
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(fileName));
    part.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QFile in(filePath);
    in.open(QIODevice::ReadOnly);
    // The whole content is copied into the part, so the file need not stay open after this
    // function returns; memory use grows with file size.
    part.setBody(in.readAll());
    return part;
}

QHttpPart formFieldPart(const QString &name, const QByteArray &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(name));
    part.setBody(value);
    return part;
}

} // namespace korvane
