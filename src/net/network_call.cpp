/*
 * Sends a single HTTP request and folds what comes back, be it an answer, a network error or a
 * time-out, into an HttpResponse. One timer serves the connect, send and receive phases in turn:
 * the reply's signals move the shared Watch forward and restart the timer, and its expiry records
 * which phase ran out before the reply is aborted. The coroutine waits for the reply to finish,
 * then weighs that record first, the HTTP status next and Qt's network error last.
 */
#include "net/network_call.h"

#include <QCoroSignal>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace korvane {

namespace {

enum class Phase { Connect, Send, Receive };

// Shared by the signal handlers and the coroutine, hence the shared pointer. The phase only moves
// forward, and timedOut stays None until the timer expires.
struct Watch {
    Phase phase = Phase::Connect;
    HttpErrorKind timedOut = HttpErrorKind::None;
};

// An aborted request (OperationCanceledError) lands in Other, so performHttp looks for its own
// time-outs before asking here. A proxy time-out counts as a connection error, not as a time-out.
HttpErrorKind kindOfNetworkError(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::NoError:
        return HttpErrorKind::None;
    case QNetworkReply::TimeoutError:
        return HttpErrorKind::ConnectionTimeout;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpErrorKind::ConnectionError;
    default:
        return HttpErrorKind::Other;
    }
}

} // namespace

QJsonValue decodeJsonBody(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError err;
    // Wrapping lets scalars ("3", "\"x\"") decode too.
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray("[") + body + QByteArray("]"), &err);
    // The size test rejects text that is valid only inside the added brackets: a body of 1,2
    // parses as [1,2], has two elements and yields Undefined, while 3 parses as [3] and yields 3.
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().first();
}

QCoro::Task<HttpResponse> performHttp(QNetworkAccessManager &network, QNetworkRequest request,
                                      QByteArray method, QByteArray body, QHttpMultiPart *multipart,
                                      HttpTimeouts timeouts)
{
    QNetworkReply *reply = nullptr;
    if (multipart) {
        reply = network.sendCustomRequest(request, method, multipart);
        // The parts must live as long as the upload reads them, so they are freed together with
        // the reply.
        multipart->setParent(reply);
    } else if (method == "GET" && body.isEmpty()) {
        reply = network.get(request);
    } else {
        reply = network.sendCustomRequest(request, method, body);
    }

    auto watch = std::make_shared<Watch>();
    // As a child of the reply the timer dies with it, and the handlers that use the timer as their
    // context are disconnected then too.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    // Starting a running timer restarts it. A limit of 0 stops it instead, so entering an
    // unlimited phase also cancels the deadline left over from the phase before.
    const auto arm = [timer](int ms) {
        if (ms > 0)
            timer->start(ms);
        else
            timer->stop();
    };
    const bool hasBody = multipart || !body.isEmpty();
    const auto enterReceive = [watch, arm, timeouts]() {
        watch->phase = Phase::Receive;
        arm(timeouts.receiveMs);
    };

    QObject::connect(timer, &QTimer::timeout, reply, [watch, reply]() {
        switch (watch->phase) {
        case Phase::Connect:
            watch->timedOut = HttpErrorKind::ConnectionTimeout;
            break;
        case Phase::Send:
            watch->timedOut = HttpErrorKind::SendTimeout;
            break;
        case Phase::Receive:
            watch->timedOut = HttpErrorKind::ReceiveTimeout;
            break;
        }
        // Queued so that the coroutine never resumes inside this timer's own slot.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    // Qt reports the request as sent once its headers are written: the connection is up.
    QObject::connect(reply, &QNetworkReply::requestSent, timer,
                     [watch, arm, timeouts, hasBody, enterReceive]() {
                         // Upload progress or the answer may already have moved the phase on;
                         // going back to Send from Receive would blame the wrong phase for a
                         // time-out.
                         if (watch->phase != Phase::Connect)
                             return;
                         if (!hasBody) {
                             enterReceive();
                             return;
                         }
                         watch->phase = Phase::Send;
                         arm(timeouts.sendMs);
                     });
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer,
                     [watch, arm, timeouts, enterReceive](qint64 sent, qint64 total) {
                         if (watch->phase == Phase::Receive || sent <= 0)
                             return;
                         // With 4096 of 10000 bytes sent the send clock restarts; at 10000 of
                         // 10000 the receive clock takes over. A total that is not positive is
                         // unknown, so sending then ends only when the answer shows itself.
                         if (total > 0 && sent >= total) {
                             enterReceive();
                             return;
                         }
                         watch->phase = Phase::Send;
                         arm(timeouts.sendMs); // every bit of progress restarts the clock
                     });
    // Any sign of the answer ends sending; from here on only silence counts.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, enterReceive);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer,
                     [enterReceive](qint64 received, qint64) {
                         if (received > 0)
                             enterReceive();
                     });
    arm(timeouts.connectMs);

    QPointer<QNetworkReply> guard(reply);
    // A reply that has already finished does not signal it again, so waiting for it would hang.
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);

    HttpResponse r;
    // The reply can be deleted during the wait, for example along with its network manager. The
    // guard is null then, and nothing below may touch the reply.
    if (!guard)
        co_return HttpResponse{0, {}, {}, HttpErrorKind::Other, QStringLiteral("Request dropped")};
    timer->stop();
    reply->deleteLater();

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    r.status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    // A reply that completed before the queued abort ran keeps its answer.
    if (watch->timedOut != HttpErrorKind::None &&
        reply->error() == QNetworkReply::OperationCanceledError) {
        // Headers may have arrived before the silence: a 200 whose body stalls past receiveMs is
        // still reported as status 0 with ReceiveTimeout and no body.
        r.status = 0;
        r.error = watch->timedOut;
        switch (watch->timedOut) {
        case HttpErrorKind::ConnectionTimeout:
            r.errorText = QStringLiteral("Connection timed out");
            break;
        case HttpErrorKind::SendTimeout:
            r.errorText = QStringLiteral("Sending the request timed out");
            break;
        default:
            r.errorText = QStringLiteral("Receiving the answer timed out");
            break;
        }
        co_return r;
    }
    if (reply->isOpen())
        r.body = reply->readAll();
    r.json = decodeJsonBody(r.body);
    if (r.status != 0) {
        // The status is judged before Qt's error because Qt also reports statuses such as 404 as
        // network errors. The body and its JSON are already filled in, so the caller can read the
        // server's explanation.
        if (r.status < 200 || r.status > 299) {
            r.error = HttpErrorKind::BadResponse;
            r.errorText = QStringLiteral("The server answered with status %1").arg(r.status);
        } else if (reply->error() != QNetworkReply::NoError) {
            // The answer began but broke off.
            r.error = kindOfNetworkError(reply->error());
            r.errorText = reply->errorString();
        } else if (!r.body.trimmed().isEmpty() && r.json.isUndefined() &&
                   reply->header(QNetworkRequest::ContentTypeHeader)
                       .toString()
                       .contains(QLatin1String("json"))) {
            // Only a non-blank body labelled as JSON gets here. An empty 204, or plain text sent
            // as text/plain, passes without error and leaves json Undefined.
            r.error = HttpErrorKind::BadResponse;
            r.errorText = QStringLiteral("The server's answer could not be read");
        }
        co_return r;
    }
    r.error = kindOfNetworkError(reply->error());
    // Status 0 must not go out with error None, or a request that got no HTTP answer would look
    // like a success.
    if (r.error == HttpErrorKind::None)
        r.error = HttpErrorKind::Other;
    r.errorText = reply->errorString();
    co_return r;
}

} // namespace korvane
