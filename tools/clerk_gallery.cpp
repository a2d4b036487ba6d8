/*
 * Draws the clerk's dashboard against a scripted server and hands a picture name to `save` at each
 * state: wide, narrow, drawer open, offline. A School bundles one set of services for one
 * dashboard, first answering from canned JSON, then pointed at a port where nothing listens. Each
 * page is pushed, left to settle, saved and finished before the next one is built. Both schools
 * are held in statics, so their services outlive the pages that refer to them.
 */
#include "clerk_gallery.h"

#include "app/clerk_pages.h"
#include "areas/dashboards/clerk_dashboard.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "support/scripted_server.h"
#include "ui/navigator.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace korvane {

using test::ScriptedRequest;
using test::ScriptedResponse;
using test::ScriptedServer;

namespace {

// The rows differ in shape on purpose of coverage: amounts come as numbers and as strings, and
// under `fee_breakdown`, `amount_paid` or `amount`. The first row, for instance, has no total,
// only 450 and "25.00", which make 475. One student has no name. The last row has a fixed date
// instead of %1, so it stays out of the day's records.
const char *bookJson = R"([
  {"id":31,"student":{"id":7,"first_name":"Tariro","surname":"Moyo","grade":"4"},"receipt_number":"SFF-000131",
   "receipt_type":"COMBINED","payment_method":"CASH","created_at":"%1T10:42:00",
   "fee_breakdown":[{"type":"TUITION","amount":450},{"type":"GPF","amount":"25.00"}]},
  {"id":30,"student":{"id":12,"first_name":"Sipho","surname":"Ncube","grade":"7"},"receipt_number":"SDC-000088",
   "receipt_type":"SPECIAL_LEVY","payment_method":"bank_transfer","amount_paid":"120","created_at":"%1T10:05:00"},
  {"id":29,"student_name":"Rudo Dube","receipt_number":"SFF-000130","receipt_type":"LEVY",
   "payment_method":"ECOCASH","amount":75.5,"created_at":"%1T09:31:00"},
  {"id":28,"student":{"id":44,"grade":"1"},"receipt_number":"SFF-000129","receipt_type":"TUITION",
   "amount":300,"created_at":"%1T08:58:00"},
  {"id":20,"student_name":"Farai Chikore","receipt_number":"SFF-000121","fee_type_name":"Tuition",
   "amount":"600.00","created_at":"2024-04-30T15:10:00"}])";

// The order of the fields matters: `api` is built from the config and the stores above it, and
// members are destroyed in reverse, so it goes before them.
struct School {
    std::unique_ptr<ScriptedServer> server;
    MemorySecureStore secureStore;
    AppConfig config;
    std::unique_ptr<LocalStoreService> localStore;
    std::unique_ptr<ConnectivityService> connectivity;
    std::unique_ptr<ApiService> api;

    // Without a `baseUrl` the school talks to its own scripted server. The address must be in
    // `config` before ApiService is constructed from it.
    School(const QString &documentsDir, std::optional<QUrl> baseUrl)
    {
        server = std::make_unique<ScriptedServer>();
        config.baseUrl = baseUrl.value_or(server->baseUrl());
        localStore = std::make_unique<LocalStoreService>(documentsDir, config.seedAccounts);
        localStore->init();
        connectivity = std::make_unique<ConnectivityService>(nullptr);
        api = std::make_unique<ApiService>(config, secureStore, *localStore, *connectivity);
    }
};

// Port 0 lets the system pick a free port. Once the probe closes, nothing of ours listens there,
// so a connection fails quickly instead of running into a timeout.
QUrl closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// Waits up to five seconds for both loads. A timeout is not reported: the picture is then taken of
// whatever the page shows. The further 200 ms leave time for repainting.
void settle(ClerkDashboard *dash)
{
    (void)QTest::qWaitFor([dash] { return !dash->isLoading() && !dash->isLoadingRecent(); }, 5000);
    QTest::qWait(200);
    QCoreApplication::processEvents();
}

} // namespace

void galleryClerkDashboard(Navigator &nav, QWidget &window, const QString &documentsDir,
                           const std::function<void(const QString &)> &save)
{
    // Kept to the end of the run: pages may still refer to the services while they close.
    static std::unique_ptr<School> online;
    static std::unique_ptr<School> offline;
    QDir(documentsDir).mkpath(QStringLiteral("clerk-online"));
    QDir(documentsDir).mkpath(QStringLiteral("clerk-offline"));
    online = std::make_unique<School>(QDir(documentsDir).filePath(QStringLiteral("clerk-online")),
                                      std::nullopt);
    // The date comes from the service's own clock and goes into both the rows and the handler's
    // filter, so the two agree.
    const QString today = online->api->clock().now().date().toString(QStringLiteral("yyyy-MM-dd"));
    const QJsonArray book =
        QJsonDocument::fromJson(QString::fromLatin1(bookJson).arg(today).toUtf8()).array();
    // Set before the dashboard exists, so its first request already finds an answer. The book and
    // the date are captured by value because the server outlives this call.
    online->server->setHandler([book, today](const ScriptedRequest &r) {
        if (r.path == QLatin1String("/api/dashboard/clerk/"))
            return ScriptedResponse::json(200, QJsonObject{});
        if (r.path == QLatin1String("/api/reports/outstanding-balances/"))
            return ScriptedResponse::json(
                200, QJsonDocument::fromJson(
                         R"([{"outstanding_balance":1250},{"outstanding_balance":"980.50"},
                                                 {"outstanding_balance":"420"}])")
                         .array());
        if (r.path == QLatin1String("/api/reports/master-receipt-book/")) {
            // The value of `start_date` is not compared: its presence alone selects today's rows,
            // four of the five.
            if (r.query.queryItemValue(QStringLiteral("start_date")).isEmpty())
                return ScriptedResponse::json(200, book);
            QJsonArray day;
            for (const QJsonValue &v : book)
                if (v[QLatin1String("created_at")].toString().startsWith(today))
                    day.append(v);
            return ScriptedResponse::json(200, day);
        }
        return ScriptedResponse::json(
            404, QJsonObject{{QStringLiteral("detail"), QStringLiteral("Not found")}});
    });

    const QSize size = window.size();
    auto *dash = installClerkPages(new ClerkDashboard(*online->api));
    nav.push(dash);
    settle(dash);
    save(QStringLiteral("ClerkDashboard"));
    window.resize(820, 800);
    settle(dash);
    save(QStringLiteral("ClerkDashboard-narrow"));
    window.resize(size);
    dash->setDrawerOpen(true);
    QCoreApplication::processEvents();
    save(QStringLiteral("ClerkDashboard-drawer"));
    dash->setDrawerOpen(false);
    dash->finish(false);
    QCoreApplication::processEvents();

    // This school starts a scripted server too, but its requests go to the closed port.
    offline = std::make_unique<School>(QDir(documentsDir).filePath(QStringLiteral("clerk-offline")),
                                       closedPort());
    auto *unread = installClerkPages(new ClerkDashboard(*offline->api));
    nav.push(unread);
    settle(unread);
    save(QStringLiteral("ClerkDashboard-offline"));
    unread->finish(false);
    QCoreApplication::processEvents();
}

} // namespace korvane
