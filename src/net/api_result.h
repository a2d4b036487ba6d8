#pragma once

#include "net/http_types.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace korvane {

// The server's reason for a refusal: its "detail", "error" or "message", else its field errors
// ("amount: Must be positive"), else the failure's own text.
inline QString refusalText(const HttpResponse &response)
{
    if (response.json.isObject()) {
        const QJsonObject o = response.json.toObject();
        for (const char *key : {"detail", "error", "message"}) {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isString() && !v.toString().isEmpty())
                return v.toString();
        }
        QStringList parts;
        for (auto it = o.begin(); it != o.end(); ++it) {
            QStringList texts;
            const QJsonArray list =
                it.value().isArray() ? it.value().toArray() : QJsonArray{it.value()};
            for (const QJsonValue &v : list)
                if (v.isString() && !v.toString().isEmpty())
                    texts << v.toString();
            if (texts.isEmpty())
                continue;
            parts << (it.key() == QLatin1String("non_field_errors")
                          ? texts.join(QLatin1Char(' '))
                          : it.key() + QStringLiteral(": ") + texts.join(QLatin1Char(' ')));
        }
        if (!parts.isEmpty())
            return parts.join(QStringLiteral("; "));
    }
    return response.message();
}

// How an operation ended. Unreachable and NoSession keep work for later (the server was not
// asked, or not with a session it accepts); Refused shows the server's message, sending again
// will not help; BadAnswer is a 2xx answer that is not what the operation yields.
enum class ApiOutcome { Ok, Unreachable, NoSession, Refused, BadAnswer };

// The outcome of an operation whose failure reaches the caller: the value, or why there is none.
// Callers tell "the server could not be reached" (keep the work for later) from "the server
// refused" (show its message; sending again will not help).
template <typename T> struct ApiResult {
    std::optional<T> value;
    int status = 0;                           // the server's status when it answered
    bool unreachable = false;                 // connection failure, time-out or a 5xx answer
    HttpErrorKind kind = HttpErrorKind::None; // how the request failed, when it did
    QString error;     // the server's message or the failure's text; empty on success
    QJsonValue answer; // the server's JSON answer to a refusal; Undefined otherwise

    bool ok() const { return value.has_value(); }
    ApiOutcome outcome() const
    {
        if (value)
            return ApiOutcome::Ok;
        if (kind == HttpErrorKind::NoSession)
            return ApiOutcome::NoSession;
        if (unreachable)
            return ApiOutcome::Unreachable;
        if (status >= 200 && status < 300)
            return ApiOutcome::BadAnswer;
        return ApiOutcome::Refused;
    }
    explicit operator bool() const { return ok(); }
    const T &operator*() const { return *value; }
    const T *operator->() const { return &*value; }

    static ApiResult success(T v)
    {
        ApiResult r;
        r.value = std::move(v);
        return r;
    }
    static ApiResult failure(const HttpResponse &response)
    {
        ApiResult r;
        r.status = response.status;
        r.unreachable = response.unreachable();
        r.kind = response.error;
        r.error = refusalText(response);
        if (response.answered())
            r.answer = response.json;
        if (r.error.isEmpty())
            r.error = response.answered()
                          ? QStringLiteral("Request failed with status %1").arg(response.status)
                          : QStringLiteral("Request failed");
        return r;
    }
    static ApiResult failure(QString message, int status = 0, bool unreachable = false)
    {
        ApiResult r;
        r.status = status;
        r.unreachable = unreachable;
        r.error = std::move(message);
        return r;
    }
    // A 2xx answer that is not what the operation yields: a failure, but not one to retry.
    static ApiResult badAnswer(int status)
    {
        return failure(QStringLiteral("Unexpected answer from the server"), status, false);
    }
    template <typename U> static ApiResult failureOf(const ApiResult<U> &other)
    {
        ApiResult r = failure(other.error, other.status, other.unreachable);
        r.kind = other.kind;
        r.answer = other.answer;
        return r;
    }
    bool timedOut() const
    {
        return kind == HttpErrorKind::ConnectionTimeout || kind == HttpErrorKind::SendTimeout ||
               kind == HttpErrorKind::ReceiveTimeout;
    }
};

// The answer of a request that yields one record: a 2xx JSON object is the value; a 2xx answer
// of another kind is a failure but not a reason to retry; anything else is the request's failure.
inline ApiResult<QJsonObject> objectResult(const HttpResponse &response)
{
    if (response.ok() && response.json.isObject())
        return ApiResult<QJsonObject>::success(response.json.toObject());
    if (response.ok())
        return ApiResult<QJsonObject>::badAnswer(response.status);
    return ApiResult<QJsonObject>::failure(response);
}

// The answer of a request that yields a list: a 2xx JSON array is the value, as for objectResult;
// a paged answer ({"results": [...]}) counts as its list.
inline ApiResult<QJsonArray> listResult(const HttpResponse &response)
{
    if (response.ok() && response.json.isArray())
        return ApiResult<QJsonArray>::success(response.json.toArray());
    if (response.ok() && response.json.isObject()) {
        const QJsonValue results = response.json.toObject().value(QLatin1String("results"));
        if (results.isArray())
            return ApiResult<QJsonArray>::success(results.toArray());
    }
    if (response.ok())
        return ApiResult<QJsonArray>::badAnswer(response.status);
    return ApiResult<QJsonArray>::failure(response);
}

// One page of a list and the cursor that asks for the next, empty on the last page. A server
// without paging answers the whole list as a plain array: that is one page with no next.
struct ListPage {
    QJsonArray rows;
    QString next;
    bool paged = false; // the server answered a page, so the rows may not be the whole list
};

inline ApiResult<ListPage> pageResult(const HttpResponse &response)
{
    if (response.ok() && response.json.isArray())
        return ApiResult<ListPage>::success(ListPage{response.json.toArray(), {}, false});
    if (response.ok() && response.json.isObject()) {
        const QJsonObject o = response.json.toObject();
        const QJsonValue results = o.value(QLatin1String("results"));
        if (results.isArray())
            return ApiResult<ListPage>::success(
                ListPage{results.toArray(), o.value(QLatin1String("next")).toString(), true});
    }
    if (response.ok())
        return ApiResult<ListPage>::badAnswer(response.status);
    return ApiResult<ListPage>::failure(response);
}

// The fallbacks a read may fall back on, named so that a caller that does not show the failure
// says so where it reads.
template <typename T> T valueOr(const ApiResult<T> &result, T fallback)
{
    return result.value ? *result.value : std::move(fallback);
}
// The fallback made only when the read failed (a local summary costs a read of the boxes).
template <typename T, typename F> T valueOrElse(const ApiResult<T> &result, F &&fallback)
{
    return result.value ? *result.value : T(std::forward<F>(fallback)());
}
// The server's confirmation of a request that answers nothing to keep (a deletion): done when
// it answered 2xx, else the request's failure.
inline ApiResult<bool> doneResult(const HttpResponse &response)
{
    return response.ok() ? ApiResult<bool>::success(true) : ApiResult<bool>::failure(response);
}
// The value, or the failure's text, for an operation whose outcome is shown as one message.
inline QString messageOf(const ApiResult<QString> &result)
{
    return result.value ? *result.value : result.error;
}
// An empty list when the read failed.
inline QJsonArray orEmpty(const ApiResult<QJsonArray> &result)
{
    return valueOr(result, QJsonArray());
}

// A read of a list this machine keeps a copy of (students, receipts, expenses): the server's
// answer, or, while the server cannot be reached, this machine's copy, marked as such.
struct MirroredListResult : ApiResult<QJsonArray> {
    // The value is this machine's copy, not the server's answer; `error`, `kind` and
    // `unreachable` still say why the server's answer is missing.
    bool fromLocalCopy = false;
};

// The fallback of those lists: the server's answer as it came; when the server could not be
// reached, `localCopy` (this machine's records) if there is one. No copy, an unreadable one
// (nullopt) or an empty one leaves the failure standing: an empty box cannot tell "none" from
// "never read here". A refusal or a bad answer is never covered by the copy: the server is
// there and its answer is the one to show.
inline MirroredListResult orLocalCopy(const ApiResult<QJsonArray> &server,
                                      const std::optional<QJsonArray> &localCopy)
{
    MirroredListResult r;
    static_cast<ApiResult<QJsonArray> &>(r) = server;
    if (!server.ok() && server.unreachable && localCopy && !localCopy->isEmpty()) {
        r.value = *localCopy;
        r.fromLocalCopy = true;
    }
    return r;
}

} // namespace korvane
