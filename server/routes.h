#pragma once

#include "http.h"

#include <QString>
#include <QVariantList>

namespace korvane::server {

// Forward declarations are enough here because ServerContext holds these two only by reference.
class Auth;
class Storage;

inline constexpr qint64 kDefaultSlipQuotaBytes = qint64(2) * 1024 * 1024 * 1024; // 2 GiB

struct ServerContext {
    Storage &db;
    Auth &auth;
    QString dataDir;
    // The most the bank slips of one school may take together.
    qint64 slipQuotaBytes = kDefaultSlipQuotaBytes;
};

// One registration function per family of routes; each lives in its own file.
void registerStudentRoutes(Router &router, ServerContext &ctx);
void registerFeeRoutes(Router &router, ServerContext &ctx);
void registerInvoiceRoutes(Router &router, ServerContext &ctx);
void registerReceiptRoutes(Router &router, ServerContext &ctx);
void registerCashbookRoutes(Router &router, ServerContext &ctx);
void registerBankRoutes(Router &router, ServerContext &ctx);
void registerUploadRoutes(Router &router, ServerContext &ctx);
void registerReportRoutes(Router &router, ServerContext &ctx);
void registerLedgerRoutes(Router &router, ServerContext &ctx);
void registerDashboardRoutes(Router &router, ServerContext &ctx);
void registerUserRoutes(Router &router, ServerContext &ctx);
void registerSummaryRoutes(Router &router, ServerContext &ctx);
void registerExchangeRateRoutes(Router &router, ServerContext &ctx);

// The filters every receipt list takes (dates, student, search, status, fund, payment method,
// bank unless `byBank` is false, number range), as a condition over `r` and its student `s`,
// with bound values.
QString receiptFilters(const HttpRequest &req, QVariantList &binds, bool byBank = true);
// The receipts of `where`: all of them in `order` without `limit`, else one page, newest first
// (number order with `order=number`).
HttpResponse receiptList(ServerContext &ctx, const HttpRequest &req, QString where,
                         QVariantList binds, const QString &order = QStringLiteral("r.number"));

void registerAllRoutes(Router &router, ServerContext &ctx);

} // namespace korvane::server
