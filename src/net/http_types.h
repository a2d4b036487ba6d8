#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <optional>

// Only the services that upload build multipart bodies; every page includes this header.
class QHttpMultiPart;

namespace korvane {

// How a request failed. Mirrors the failure kinds the endpoint operations tell apart.
enum class HttpErrorKind {
    None,
    ConnectionTimeout,
    ConnectionError,
    ReceiveTimeout,
    SendTimeout,
    BadResponse, // the server answered with a status outside 200-299, or an undecodable body
    // The session holds no token the server accepts (a local sign-in not yet upgraded, or a
    // token the server refused after the one refresh). Work is kept for later, never shown as
    // the server refusing it.
    NoSession,
    Other,
};

struct HttpTimeouts {
    // Milliseconds; 0 means no limit.
    int connectMs = 0;
    int sendMs = 0;
    int receiveMs = 0;
};

struct HttpRequest {
    QByteArray method = "GET";
    QString path; // absolute path such as "/api/students/"
    QUrlQuery query;
    std::optional<QJsonValue> json; // sent as application/json when set
    // Built afresh for every attempt (a repeated request needs a new body). Takes ownership.
    std::function<QHttpMultiPart *()> multipart;
    std::optional<HttpTimeouts> timeouts;         // the client's defaults when unset
    QList<QPair<QByteArray, QByteArray>> headers; // extra request headers
};

struct HttpResponse {
    int status = 0; // 0 when no answer arrived
    QByteArray body;
    QJsonValue json; // Undefined unless the body was JSON
    HttpErrorKind error = HttpErrorKind::None;
    QString errorText;

    bool ok() const { return error == HttpErrorKind::None && status >= 200 && status < 300; }
    bool answered() const { return status != 0; }
    // Whether the server could not be reached, or not with a session it accepts: the conditions
    // under which work is kept for later.
    bool unreachable() const
    {
        return error == HttpErrorKind::ConnectionTimeout ||
               error == HttpErrorKind::ConnectionError || error == HttpErrorKind::ReceiveTimeout ||
               error == HttpErrorKind::SendTimeout || error == HttpErrorKind::NoSession ||
               (answered() && status >= 500);
    }
    // The server's own message for a refusal ("detail", "error" or "message"), else errorText.
    QString message() const;
};

// The plain requests' answer: status and body text whatever the status.
struct PlainResponse {
    int status = 0;
    QString body;
    QString transportError;                    // non-empty when no answer arrived
    HttpErrorKind error = HttpErrorKind::None; // the kind of transport failure
};

// A request carrying `body` as JSON.
HttpRequest jsonRequest(QByteArray method, QString path, QJsonValue body);
// A GET of `path` with the query given.
HttpRequest getQueryRequest(QString path, QUrlQuery query = {});

} // namespace korvane
