/*
 * Fills the router by handing it and one shared context to thirteen registration functions, one
 * per family of routes.
 */
#include "routes.h"

namespace korvane::server {

// The context must outlive the router: the bank handlers, for one, capture it by reference.
void registerAllRoutes(Router &router, ServerContext &ctx)
{
    registerStudentRoutes(router, ctx);
    registerFeeRoutes(router, ctx);
    registerInvoiceRoutes(router, ctx);
    registerReceiptRoutes(router, ctx);
    registerCashbookRoutes(router, ctx);
    registerBankRoutes(router, ctx);
    registerUploadRoutes(router, ctx);
    registerReportRoutes(router, ctx);
    registerLedgerRoutes(router, ctx);
    registerDashboardRoutes(router, ctx);
    registerUserRoutes(router, ctx);
    registerSummaryRoutes(router, ctx);
    registerExchangeRateRoutes(router, ctx);
}

} // namespace korvane::server
