#pragma once

#include "net/api_result.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace korvane {

class ApiService;

// Voids of receipts and the requests for them. Each needs the server: nothing is kept for
// later, so a failure that says `unreachable` means the void was not made.
class VoidClient {
public:
    explicit VoidClient(ApiService &api) : m_api(api) {}

    // GET "/api/receipts/{id}/": the receipt as it stands, with its latest void request.
    QCoro::Task<ApiResult<QJsonObject>> receipt(qint64 id);
    // PATCH "/api/receipts/{id}/" {"status":"void","reason"}: a manager's void; the receipt.
    QCoro::Task<ApiResult<QJsonObject>> voidReceipt(qint64 id, QString reason);
    // POST "/api/receipts/{id}/void-request/" {"reason"}: the receipt, its request pending.
    QCoro::Task<ApiResult<QJsonObject>> requestVoid(qint64 id, QString reason);
    // GET "/api/void-requests/?state=": newest first; a clerk's own only.
    QCoro::Task<ApiResult<QJsonArray>> requests(QString state = QStringLiteral("pending"));
    // POST "/api/void-requests/{id}/approve/" {"note"} and ".../refuse/" {"note"}: the request.
    QCoro::Task<ApiResult<QJsonObject>> approve(qint64 requestId, QString note = {});
    QCoro::Task<ApiResult<QJsonObject>> refuse(qint64 requestId, QString note);

    // What a page says when a void or a request could not be made.
    static QString failureText(const ApiResult<QJsonObject> &result);

private:
    QCoro::Task<ApiResult<QJsonObject>> change(QByteArray method, QString path, QJsonObject body);

    ApiService &m_api;
};

} // namespace korvane
