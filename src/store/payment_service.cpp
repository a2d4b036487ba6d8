/*
 * Takes a payment made of several lines and settles them in order, sorting each into accepted,
 * kept locally, refused or unkept. Lines go to the server through the receipt client first, and
 * the pending queue is used only once that client can neither send nor keep one. If the server
 * accepted anything, the student's outstanding amount is recalculated before the result is
 * signalled and returned.
 */
#include "store/payment_service.h"

#include "core/json_util.h"
#include "core/log.h"
#include "core/receipt_rules.h"
#include "net/api_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"

#include <QPointer>
#include <QUrl>

namespace korvane {

PaymentService::PaymentService(ApiService &api, ReceiptClient &receipts, QObject *parent)
    : QObject(parent), m_api(api), m_receipts(receipts)
{}

QCoro::Task<void> PaymentService::requestRecalculation(QString studentId)
{
    HttpRequest req;
    req.method = "POST";
    // Encoding keeps the id inside one path segment: "12/7" becomes "12%2F7".
    req.path = QStringLiteral("/api/students/") +
               QString::fromLatin1(QUrl::toPercentEncoding(studentId)) +
               QStringLiteral("/recalculate-outstanding/");
    co_await m_api.send(std::move(req));
}

// The arguments are taken by value so they survive each suspension.
QCoro::Task<PaymentOutcome>
PaymentService::takePayment(QJsonObject student, QList<QJsonObject> payloads, SyncManager *queue)
{
    QPointer<PaymentService> self(this);
    QPointer<SyncManager> queueGuard(queue);
    ++m_running;
    PaymentOutcome outcome;
    // One line, one path: taken by the server, kept in the local box by createReceipt, or,
    // only when even that failed, put in the pending-sync queue.
    QList<QJsonObject> forQueue;
    bool storeFailed = false;
    for (const QJsonObject &payload : std::as_const(payloads)) {
        if (!outcome.refusal.isEmpty()) {
            outcome.refused << payload; // after a refusal the rest stay on the form
            continue;
        }
        // Once one line fails this way, later ones skip the client. No refusal can follow, so a
        // payment never has both refused and queued lines.
        if (storeFailed) {
            forQueue << payload;
            continue;
        }
        const ApiResult<QJsonObject> r = co_await m_receipts.createReceipt(payload);
        if (!self)
            co_return outcome;
        if (r.ok()) {
            if ((*r).value(QLatin1String("offline_created")).toBool())
                outcome.keptLocally << *r;
            else
                outcome.accepted << *r;
        } else if (r.unreachable) {
            // The local box could not keep it either.
            storeFailed = true;
            forQueue << payload;
        } else {
            outcome.refusal = r.error;
            outcome.refused << payload;
        }
    }

    for (const QJsonObject &payload : std::as_const(forQueue)) {
        // A queue that is null or was destroyed during the awaits counts as a failed insert.
        const qint64 id =
            queueGuard
                ? queueGuard->queuePending(QJsonObject{
                      {QStringLiteral("temp_id"), payload.value(QLatin1String("client_ref"))},
                      {QStringLiteral("data"), queuedReceiptPayload(payload, student)},
                      {QStringLiteral("type"), QStringLiteral("receipt")}})
                : -1;
        if (id < 0) {
            outcome.unkept << payload;
            outcome.error = QStringLiteral("the payment could not be kept for a later send");
            qCWarning(lcReceipts).noquote()
                << QStringLiteral("❌ Payment line neither sent nor kept: ") +
                       jsonText(payload.value(QLatin1String("client_ref")));
        } else {
            // Sets the same flag the client's locally kept records carry.
            QJsonObject kept = payload;
            kept.insert(QStringLiteral("offline_created"), true);
            outcome.keptLocally << kept;
        }
    }

    // Lines kept locally are unknown to the server, so they alone trigger no recalculation.
    if (!outcome.accepted.isEmpty()) {
        co_await requestRecalculation(jsonText(student.value(QLatin1String("id"))));
        if (!self)
            co_return outcome;
    }
    // Lowered before the signal, so slots no longer see this payment as running.
    --m_running;
    emit paymentFinished(outcome);
    co_return outcome;
}

} // namespace korvane
