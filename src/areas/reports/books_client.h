#pragma once

#include "net/api_result.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrlQuery>

namespace korvane {

class ApiService;

// The lock on the school's books (closed periods) and the audit trail.
class BooksClient {
public:
    explicit BooksClient(ApiService &api) : m_api(api) {}

    // GET "/api/closed-periods/": {"closed_up_to", "results": [...]} newest first.
    QCoro::Task<ApiResult<QJsonObject>> closedPeriods();
    // POST "/api/closed-periods/": a date after the lock closes up to it; an earlier one, or
    // null, reopens (the administrator only). Answers as closedPeriods().
    QCoro::Task<ApiResult<QJsonObject>> moveLock(QJsonValue upTo, QString reason);
    // One page of "/api/audit-trail/" with the filters in `query` (user, kind, record_type,
    // record, date_from, date_to), newest first.
    QCoro::Task<ApiResult<ListPage>> auditPage(QUrlQuery query, QString cursor, int limit = 100);

private:
    ApiService &m_api;
};

} // namespace korvane
