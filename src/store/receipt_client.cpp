/*
 * Sends receipts and slips to the server through the shared ApiService and hands out the
 * PaymentService built on top of them. The two receipt calls drop the cached figures after a
 * success, while a slip upload leaves them alone.
 */
#include "store/receipt_client.h"

#include "net/upload_parts.h"
#include <QPointer>

#include "net/api_service.h"
#include "store/payment_service.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMimeDatabase>

namespace korvane {

ReceiptClient::ReceiptClient(ApiService &api) : m_api(api) {}

ReceiptClient::~ReceiptClient() = default;

PaymentService &ReceiptClient::payments()
{
    // Built on first use and then kept, so later calls return the same object with its count of
    // running payments.
    if (!m_payments)
        m_payments = std::make_unique<PaymentService>(m_api, *this);
    return *m_payments;
}

QCoro::Task<ApiResult<QJsonObject>> ReceiptClient::createReceipt(QJsonObject record)
{
    // The service may be destroyed while the request is out, and m_api would then dangle; the
    // caches are reached only through this guard.
    QPointer<ApiService> api(&m_api);
    ApiResult<QJsonObject> r = co_await m_api.createReceipt(std::move(record));
    // Taken or kept here, the payment is in no cached figure yet.
    if (api && r.ok())
        api->clearFigureCaches();
    co_return r;
}

QCoro::Task<ApiResult<QJsonObject>> ReceiptClient::createReceiptsBatch(QJsonArray entries)
{
    QPointer<ApiService> api(&m_api);
    ApiResult<QJsonObject> r = objectResult(
        co_await m_api.send(jsonRequest("POST", QStringLiteral("/api/receipts/batch/"), entries)));
    if (api && r.ok())
        api->clearFigureCaches();
    co_return r;
}

QCoro::Task<ApiResult<QJsonObject>> ReceiptClient::uploadSlip(QString filePath, QString clientRef)
{
    // An unreadable file ends here with the system's reason and the file name, before a request is
    // made.
    QFile probe(filePath);
    if (!probe.open(QIODevice::ReadOnly))
        co_return ApiResult<QJsonObject>::failure(probe.errorString() + QStringLiteral(": ") +
                                                  QFileInfo(filePath).fileName());
    probe.close();

    HttpRequest r;
    r.method = "POST";
    r.path = QStringLiteral("/api/uploads/");
    const QString mime = QMimeDatabase().mimeTypeForFile(filePath).name();
    // Captures by value because the form is built later, when this function is called; each call
    // makes a fresh one.
    r.multipart = [filePath, mime, clientRef]() -> QHttpMultiPart * {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        multi->append(formFilePart(filePath, mime));
        if (!clientRef.isEmpty())
            multi->append(formFieldPart(QStringLiteral("client_ref"), clientRef.toUtf8()));
        return multi;
    };
    if (!clientRef.isEmpty())
        r.headers.append({QByteArrayLiteral("Idempotency-Key"), clientRef.toUtf8()});
    co_return objectResult(co_await m_api.send(std::move(r)));
}

} // namespace korvane
