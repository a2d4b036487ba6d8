#pragma once

#include "net/api_result.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace korvane {

class ApiService;

// The day closes: the preview of the signed-in user's day, the close itself (sent now or from
// the pending-sync queue, under its client reference), and the managers' list, reopen and
// confirm.
class DayCloseClient {
public:
    explicit DayCloseClient(ApiService &api) : m_api(api) {}

    // The kind of a close kept in the pending-sync queue.
    static constexpr const char *queueKind = "day_close";

    // GET the signed-in user's day so far (today when `day` is null).
    QCoro::Task<ApiResult<QJsonObject>> preview(QDate day);
    // POST the close {"date", "client_ref", "counts", "note"}; a repeat under the same
    // reference is answered with the close first recorded.
    QCoro::Task<ApiResult<QJsonObject>> createClose(QJsonObject close);
    // The closes a manager sees (every user's) or a clerk's own, newest first; `state` empty
    // for every state.
    QCoro::Task<ApiResult<QJsonArray>> list(QDate from, QDate to, QString state = {});
    QCoro::Task<ApiResult<QJsonObject>> reopen(qint64 id, QString reason);
    QCoro::Task<ApiResult<QJsonObject>> confirm(qint64 id);

private:
    ApiService &m_api;
};

} // namespace korvane
