#pragma once

#include "services/http_types.h"

#include <QString>

#include <optional>
#include <utility>

namespace korvane {

// The outcome of an operation whose failure reaches the caller: the value, or why there is none.
// Callers tell "the server could not be reached" (keep the work for later) from "the server
// refused" (show its message; sending again will not help).
template <typename T>
struct ApiResult {
    std::optional<T> value;
    int status = 0;           // the server's status when it answered
    bool unreachable = false; // connection failure, time-out or a 5xx answer
    QString error;            // the server's message or the failure's text; empty on success

    bool ok() const { return value.has_value(); }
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
        r.error = response.message();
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
    template <typename U>
    static ApiResult failureOf(const ApiResult<U> &other)
    {
        return failure(other.error, other.status, other.unreachable);
    }
};

} // namespace korvane
