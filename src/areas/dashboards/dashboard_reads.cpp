#include "areas/dashboards/dashboard_reads.h"

#include "net/api_service.h"

namespace korvane {

QCoro::Task<bool> OutstandingRead::load(ApiService &api)
{
    const PageRead::Ticket ticket = read.start();
    const ApiResult<QJsonArray> report = co_await api.getOutstandingBalances();
    // `this` belongs to the page: nothing of it is touched unless the ticket says it lives.
    if (!ticket.current())
        co_return false;
    failed = !report;
    if (report) {
        balances = outstandingBalances(*report);
        known = true;
    }
    co_return true;
}

} // namespace korvane
