#pragma once

#include "net/api_result.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

namespace korvane {

class ApiService;
class ReceiptClient;
class SyncManager;

// What became of one payment, line by line. Every line the clerk saved is in exactly one of
// the lists.
struct PaymentOutcome {
    QList<QJsonObject> accepted;    // the server's receipts, with their numbers
    QList<QJsonObject> keptLocally; // kept on this machine; the background sync sends them
    QList<QJsonObject> refused;     // the lines the server turned down (sent payloads)
    QString refusal;                // the server's reason for `refused`
    QList<QJsonObject> unkept;      // could be neither sent nor kept: nothing is saved of them
    QString error;                  // why `unkept` could not be kept

    bool savedAny() const { return !accepted.isEmpty() || !keptLocally.isEmpty(); }
};

// Takes a payment to its end: sends each receipt, keeps locally what cannot reach the server
// (the local box, else the pending-sync queue), stops at a refusal and leaves the rest on the
// form, and asks the server to recompute the student's balance. It lives for the run, so a page
// closed during a save does not cut the payment short; the page only shows the outcome.
//
// The server settles invoices from the money it holds: nothing here marks an invoice paid.
class PaymentService : public QObject {
    Q_OBJECT
public:
    PaymentService(ApiService &api, ReceiptClient &receipts, QObject *parent = nullptr);

    // `payloads` carry their client references already (made once, before the first send).
    // `queue` takes what the local box could not keep; may be null.
    QCoro::Task<PaymentOutcome> takePayment(QJsonObject student, QList<QJsonObject> payloads,
                                            SyncManager *queue);

    // Payments still being taken.
    int running() const { return m_running; }

signals:
    void paymentFinished(const PaymentOutcome &outcome);

private:
    QCoro::Task<void> requestRecalculation(QString studentId);

    ApiService &m_api;
    ReceiptClient &m_receipts;
    int m_running = 0;
};

} // namespace korvane
