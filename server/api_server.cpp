/*
 * Carries a request from the socket to its JSON answer. handleRequest copies the Qt request into
 * an HttpRequest and passes it to dispatch, which screens path and query, finds the route, checks
 * the user's role and leaves the handler to runHandler, where storage conflicts are met. Refusals
 * travel as thrown ApiErrors and become responses in dispatch. A POST to the token path takes
 * another road: its login attempt begins and finishes on the server's thread, with just the hash
 * check between them on the pool.
 */
#include "api_server.h"

#include "auth.h"
#include "connection_guard.h"
#include "core/log.h"
#include "storage.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>

#include <QUrl>

#include <algorithm>
#include <memory>

#include <exception>

namespace korvane::server {

namespace {
// Each request answered, and what went wrong while answering.
Q_LOGGING_CATEGORY(lcServerHttp, "korvane.server.http")
} // namespace

QString escapedForLog(const QString &text)
{
    // Doubling the backslash keeps two cases apart: a typed \x0a comes out as \\x0a, a real line
    // feed as \x0a. Two digits are the least, not the most, so U+2028 becomes \x2028.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f) ||
                 c.category() == QChar::Separator_Line ||
                 c.category() == QChar::Separator_Paragraph)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

namespace {
// The router matches on these strings and isSignIn compares with one, so a changed spelling would
// miss known routes. A method outside the list goes on as OTHER and is left to the router.
QString methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post:
        return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put:
        return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Patch:
        return QStringLiteral("PATCH");
    case QHttpServerRequest::Method::Delete:
        return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Head:
        return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options:
        return QStringLiteral("OPTIONS");
    default:
        return QStringLiteral("OTHER");
    }
}
} // namespace

// Auth and Router are held by reference and must outlive the server. The clamp gives 2 hashing
// threads on a single core and 4 on sixteen.
ApiServer::ApiServer(Auth &auth, Router &router, bool logRequests, QObject *parent)
    : QAbstractHttpServer(parent), m_auth(auth), m_router(router), m_logRequests(logRequests)
{
    // A few hashings at a time; a burst of sign-ins waits its turn in the pool's queue, whose
    // length Auth bounds.
    m_hashing.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 4));
}

namespace {

// Counts runs, not repeats: the fourth conflict ends it, after three pauses.
constexpr int kAttempts = 4;

HttpResponse busyAnswer(int status, const QString &detail)
{
    return ApiError(status, detail).retryAfter(1).response();
}

} // namespace

// The one place a request meets another writer: its transaction was rolled back whole, so a
// deadlock, a serialization failure or a unique key taken by a racing request is met by
// running the handler again (the racer's record is then found by the handler's own check),
// a few times with a short random pause so that two losers do not meet again in step.
HttpResponse ApiServer::runHandler(const Handler &handler, HttpRequest &req)
{
    // No end condition is needed: the last attempt returns from the catch, and an exception other
    // than StorageConflict leaves for dispatch. Each run gets the same req, so a handler has to
    // cope with whatever an earlier run changed in it.
    for (int attempt = 1;; ++attempt) {
        try {
            return handler(req);
        } catch (const StorageConflict &e) {
            using Kind = StorageConflict::Kind;
            // Busy is answered the first time it occurs, without another run.
            if (e.kind() == Kind::Busy)
                return busyAnswer(409, QStringLiteral("Another request is still working on the "
                                                      "same records; try again in a moment."));
            if (attempt == kAttempts) {
                qCWarning(lcServerHttp).noquote()
                    << QStringLiteral("⚠️ Gave up after %1 conflicts on %2 %3")
                           .arg(kAttempts)
                           .arg(req.method, escapedForLog(req.path));
                // A key that still clashes after four runs calls for reading the record again, so
                // this 409 goes out without the retry time that the 503 below carries.
                if (e.kind() == Kind::Duplicate)
                    return HttpResponse::error(409, QStringLiteral("The record clashes with one "
                                                                   "stored at the same time; "
                                                                   "read it again."));
                return busyAnswer(503, QStringLiteral("The server is busy; try again in a "
                                                      "moment."));
            }
            // The upper bound is exclusive: 2 to 9 ms after the first conflict, 2 to 19 after the
            // second, 2 to 29 after the third. The sleep holds the calling thread, so keep these
            // numbers small.
            QThread::msleep(QRandomGenerator::global()->bounded(2, 10 * attempt));
        }
    }
}

HttpResponse ApiServer::dispatch(HttpRequest &req)
{
    // The order matters: text is screened before it reaches the router, and the token is looked up
    // only once a route asks for a role.
    try {
        // The connection guard refuses these from the header; this holds for any other way in.
        if (req.body.size() > bodyLimitFor(req.path))
            throw ApiError(413, QStringLiteral("Request body too large."));
        // handleRequest hands the path over decoded, so a %0A in the address is a real line feed
        // by now and is refused.
        for (const QChar c : req.path) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                badRequest(QStringLiteral("The path holds control characters."));
        }
        for (const auto &[key, value] : req.query.queryItems(QUrl::FullyDecoded)) {
            // A NUL or other control character (%00 in a search) matches nothing a user typed;
            // passed on, it can cut the text short and match everything.
            for (const QString &part : {key, value}) {
                for (const QChar c : part) {
                    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                        throw ApiError(400,
                                       QStringLiteral("%1: Control characters are not allowed.")
                                           .arg(escapedForLog(key.left(40))),
                                       QJsonObject{{key.left(40), QJsonArray{QStringLiteral(
                                                                      "Control characters are not "
                                                                      "allowed.")}}});
                }
            }
            // The size counts UTF-16 units after decoding: 500 pass, 501 are refused, and %41
            // counts as one.
            if (value.size() > kMaxQueryValue || key.size() > kMaxQueryValue)
                throw ApiError(
                    400,
                    QStringLiteral("%1: At most %2 characters.")
                        .arg(key.left(40))
                        .arg(kMaxQueryValue),
                    QJsonObject{{key.left(40), QJsonArray{QStringLiteral("Too long.")}}});
        }
        // Routing precedes the token check, so an unknown path answers 404 and a wrong method 405
        // even to a caller without a token.
        const Router::Match m = m_router.match(req.method, req.path);
        if (!m.handler) {
            if (m.pathKnown)
                throw ApiError(405, QStringLiteral("Method \"%1\" not allowed.").arg(req.method));
            throw ApiError(404, QStringLiteral("Not found."));
        }
        req.params = m.params;
        // A NoRole route skips authentication, so its handler must not count on req.user.
        if (m.roles != NoRole) {
            req.user = m_auth.authenticate(req);
            // Roles are bits: one bit shared by the user's class and the route's mask is enough,
            // and a class of 0 opens no such route.
            if ((req.user.roleClass & m.roles) == 0)
                throw ApiError(
                    403, QStringLiteral("You do not have permission to perform this action."));
        }
        return runHandler(*m.handler, req);
    } catch (const ApiError &e) {
        return e.response();
    } catch (const std::exception &) {
        // The exception's text goes neither to the caller nor to the log; method and path are what
        // is recorded.
        qCWarning(lcServerHttp).noquote()
            << QStringLiteral("❌ Internal error on %1 %2").arg(req.method, escapedForLog(req.path));
        return HttpResponse::error(500, QStringLiteral("Internal server error."));
    }
}

HttpResponse ApiServer::dispatchReceived(HttpRequest &req)
{
    // The answer is only returned; writing it is up to the caller. A sign-in coming this way
    // hashes on the calling thread, since the pool is reached from handleRequest alone.
    const HttpResponse resp = dispatch(req);
    if (m_logRequests)
        qCInfo(lcServerHttp).noquote() << QStringLiteral("🌐 %1 %2 %3")
                                              .arg(req.method, escapedForLog(req.path))
                                              .arg(resp.status);
    return resp;
}

namespace {

void writeAnswer(QHttpServerResponder &responder, const HttpResponse &resp)
{
    const auto status = QHttpServerResponder::StatusCode(resp.status);
    // HTTP allows no body with a 204, so the status goes out alone.
    if (resp.status == 204) {
        responder.write(status);
        return;
    }
    if (resp.headers.isEmpty()) {
        responder.write(resp.body, {{"Content-Type", resp.contentType}}, status);
        return;
    }
    // Written piece by piece, the answer needs its Content-Length set by hand, in bytes, and the
    // order status line, headers, body.
    responder.writeStatusLine(status);
    responder.writeHeader("Content-Type", resp.contentType);
    responder.writeHeader("Content-Length", QByteArray::number(resp.body.size()));
    for (const auto &h : resp.headers)
        responder.writeHeader(h.first, h.second);
    responder.writeBody(resp.body);
}

bool isSignIn(const HttpRequest &req)
{
    // The match is on the whole path: /api/token/refresh/ stays with dispatch, as renewing a token
    // hashes no password.
    return req.method == QLatin1String("POST") &&
           (req.path == QLatin1String("/api/token/") || req.path == QLatin1String("/api/token"));
}

} // namespace

bool ApiServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    HttpRequest req;
    req.method = methodName(request.method());
    req.path = request.url().path(QUrl::FullyDecoded);
    req.query = request.query();
    req.body = request.body();
    req.headers = request.headers();
    req.peer = socket->peerAddress().toString();

    // An oversized sign-in falls through to dispatch, which answers it with 413.
    if (isSignIn(req) && req.body.size() <= bodyLimitFor(req.path)) {
        signInOffThread(req, makeResponder(request, socket), socket);
        return true;
    }

    const HttpResponse resp = dispatch(req);
    if (m_logRequests)
        qCInfo(lcServerHttp).noquote() << QStringLiteral("🌐 %1 %2 %3")
                                              .arg(req.method, escapedForLog(req.path))
                                              .arg(resp.status);
    QHttpServerResponder responder = makeResponder(request, socket);
    writeAnswer(responder, resp);
    return true;
}

// The password hash takes tens of milliseconds by design; run on the only thread it would
// hold up every other caller, so it runs on the pool and the answer is written when it is done.
void ApiServer::signInOffThread(const HttpRequest &req, QHttpServerResponder &&responder,
                                QTcpSocket *socket)
{
    // The responder can be moved but not copied, while the lambdas below are copied; the shared
    // pointer lets them pass it along.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    // Copied because req is a local of handleRequest and is gone by the time the pool runs.
    const QString method = req.method, path = req.path;
    Auth::LoginAttempt attempt;
    try {
        // Throws its refusals before counting the attempt as in flight, so the catch owes no
        // finishLogin. Once it returns, exactly one finishLogin must follow, or the address keeps
        // a queue place for good.
        attempt = m_auth.beginLogin(req);
    } catch (const ApiError &e) {
        if (m_logRequests)
            qCInfo(lcServerHttp).noquote()
                << QStringLiteral("🌐 %1 %2 %3").arg(method, escapedForLog(path)).arg(e.status());
        writeAnswer(*held, e.response());
        return;
    }
    // The client may hang up, or the server be destroyed, while the hash is being computed.
    QPointer<QTcpSocket> alive(socket);
    QPointer<ApiServer> self(this);
    m_hashing.start([self, alive, held, attempt, method, path] {
        // Works on the copied attempt alone and touches neither the database nor Auth's counters,
        // which is what lets it run on a pool thread.
        const bool matches = Auth::checkLogin(attempt);
        if (!self)
            return;
        // Queued back to the server's thread, because finishLogin changes the counters and the
        // database without a lock.
        QMetaObject::invokeMethod(
            self.data(),
            [self, alive, held, attempt, matches, method, path] {
                HttpResponse resp;
                try {
                    // Runs even if the client has gone: the queue place is given back and a failed
                    // password still counts.
                    resp = self->m_auth.finishLogin(attempt, matches);
                } catch (const ApiError &e) {
                    resp = e.response();
                } catch (const std::exception &) {
                    resp = HttpResponse::error(500, QStringLiteral("Internal server error."));
                }
                if (self->m_logRequests)
                    qCInfo(lcServerHttp).noquote() << QStringLiteral("🌐 %1 %2 %3")
                                                          .arg(method, escapedForLog(path))
                                                          .arg(resp.status);
                if (alive)
                    writeAnswer(*held, resp);
            },
            Qt::QueuedConnection);
    });
}

void ApiServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // handleRequest returns true on both its paths and dispatch has its own 404; this one gives
    // the same text.
    makeResponder(request, socket)
        .write(HttpResponse::error(404, QStringLiteral("Not found.")).body,
               {{"Content-Type", "application/json"}}, QHttpServerResponder::StatusCode::NotFound);
}

} // namespace korvane::server
