#pragma once

#include "net/api_result.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>

namespace korvane {

class ApiService;
class PaymentService;

// Receipt requests used by the receipt page and the pending-sync queue.
class ReceiptClient {
public:
    explicit ReceiptClient(ApiService &api);
    ~ReceiptClient();

    // The payment flow of the receipt page, living as long as this client (the run), so that
    // a payment goes on to its end whatever happens to the page that started it.
    PaymentService &payments();

    // The same operation as ApiService::createReceipt.
    QCoro::Task<ApiResult<QJsonObject>> createReceipt(QJsonObject record);

    // POST "/api/receipts/batch/" with entries {"temp_id", "data"}; the answer object, or the
    // failure. Each entry's temp_id is its client reference: a repeated batch is answered with
    // the receipts first made.
    QCoro::Task<ApiResult<QJsonObject>> createReceiptsBatch(QJsonArray entries);

    // POST "/api/uploads/" as multipart/form-data with the file in field "file"; `clientRef`,
    // when given, goes along in field "client_ref" so a repeated upload is not stored twice.
    QCoro::Task<ApiResult<QJsonObject>> uploadSlip(QString filePath, QString clientRef = {});

private:
    ApiService &m_api;
    std::unique_ptr<PaymentService> m_payments;
};

} // namespace korvane
