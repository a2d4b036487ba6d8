#pragma once

#include "net/http_types.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>

class QHttpMultiPart;
class QNetworkAccessManager;

namespace korvane {

// One HTTP exchange with phase time-outs, turned into an HttpResponse:
//  - connect: from the start until the request is written out or the first byte arrives;
//  - send: while a body is being uploaded, reset by every progress report (Qt counts bytes
//    handed to its socket buffer, so a peer that stops reading shows as a receive time-out);
//  - receive: silence after the request was sent, reset by every byte that arrives.
// A zero time-out means no limit for that phase. `multipart` (may be null) is owned by the
// reply once sent.
QCoro::Task<HttpResponse> performHttp(QNetworkAccessManager &network, QNetworkRequest request,
                                      QByteArray method, QByteArray body, QHttpMultiPart *multipart,
                                      HttpTimeouts timeouts);

// Decodes a JSON body (object, array or scalar); Undefined when the body is not JSON.
QJsonValue decodeJsonBody(const QByteArray &body);

} // namespace korvane
