/*
 * Creates receipts one by one or as a batch, and uploads payment slip files, all through the
 * shared ApiService. A success status alone is not enough for the batch and upload calls: the
 * answer must also be a JSON object, otherwise the result is a failure. The coroutines take their
 * arguments by value, so these stay alive while a request is pending.
 */
#include "services/receipt_client.h"

#include "services/api_service.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QHttpPart>
#include <QMimeDatabase>

namespace korvane {

QCoro::Task<ApiResult<QJsonObject>> ReceiptClient::createReceipt(QJsonObject record)
{
    co_return co_await m_api.createReceipt(std::move(record));
}

QCoro::Task<ApiResult<QJsonObject>> ReceiptClient::createReceiptsBatch(QJsonArray entries)
{
    HttpRequest r;
    r.method = "POST";
    r.path = QStringLiteral("/api/receipts/batch/");
    r.json = entries;
    const HttpResponse resp = co_await m_api.send(std::move(r));
    if (resp.ok() && resp.json.isObject())
        co_return ApiResult<QJsonObject>::success(resp.json.toObject());
    // Reached only when the status was good but the body is not an object.
    if (resp.ok())
        co_return ApiResult<QJsonObject>::failure(
            QStringLiteral("Unexpected answer from the server"), resp.status, false);
    co_return ApiResult<QJsonObject>::failure(resp);
}

QCoro::Task<ApiResult<QJsonObject>> ReceiptClient::uploadSlip(QString filePath, QString clientRef)
{
    // Opened only to find an unreadable file before any request is made; the caller then gets the
    // system's error text with the file name.
    QFile probe(filePath);
    if (!probe.open(QIODevice::ReadOnly))
        co_return ApiResult<QJsonObject>::failure(probe.errorString() + QStringLiteral(": ") +
                                                  QFileInfo(filePath).fileName());
    probe.close();

    HttpRequest r;
    r.method = "POST";
    r.path = QStringLiteral("/api/uploads/");
    // A quotation mark would end the quoted `filename` in the part header below.
    const QString fileName = QFileInfo(filePath).fileName().remove(QLatin1Char('"'));
    const QString mime = QMimeDatabase().mimeTypeForFile(filePath).name();
    // Builds the form on demand and reads the file afresh at each call. Everything is captured by
    // value, so it does not depend on this coroutine's locals. The form has no parent; whoever
    // calls this has to take ownership.
    r.multipart = [filePath, fileName, mime, clientRef]() -> QHttpMultiPart * {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(fileName));
        file.setHeader(QNetworkRequest::ContentTypeHeader, mime);
        QFile in(filePath);
        in.open(QIODevice::ReadOnly);
        file.setBody(in.readAll());
        multi->append(file);
        if (!clientRef.isEmpty()) {
            QHttpPart ref;
            ref.setHeader(QNetworkRequest::ContentDispositionHeader,
                          QStringLiteral("form-data; name=\"client_ref\""));
            ref.setBody(clientRef.toUtf8());
            multi->append(ref);
        }
        return multi;
    };
    // Carries the same value as the `client_ref` form field. With an empty reference both are left
    // out.
    if (!clientRef.isEmpty())
        r.headers.append({QByteArrayLiteral("Idempotency-Key"), clientRef.toUtf8()});
    const HttpResponse resp = co_await m_api.send(std::move(r));
    if (resp.ok() && resp.json.isObject())
        co_return ApiResult<QJsonObject>::success(resp.json.toObject());
    if (resp.ok())
        co_return ApiResult<QJsonObject>::failure(
            QStringLiteral("Unexpected answer from the server"), resp.status, false);
    co_return ApiResult<QJsonObject>::failure(resp);
}

} // namespace korvane
