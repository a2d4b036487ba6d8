/*
 * Walks the slip upload and outstanding balances screens through a fixed series of states, letting
 * the event loop settle before handing a name to `save`. School holds a scripted HTTP server
 * together with the client services the screens need. The server's handler reads three flags local
 * to the driving function, so a step sets a flag first and then starts the request that should see
 * it. Later steps depend on earlier ones: the queue is flushed before the screen that shows it is
 * built, and the handler is removed before its flags go out of scope.
 */
#include "slips_gallery.h"

#include "areas/banking/upload_slip_screen.h"
#include "areas/students/outstanding_screen.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "support/scripted_server.h"
#include "ui/navigator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace korvane {

using test::ScriptedRequest;
using test::ScriptedResponse;
using test::ScriptedServer;

namespace {

// Amounts come as numbers and as strings, and two key spellings are mixed on purpose. The balances
// cover ordinary debt (1450 - 200 = 1250), a single cent, exactly zero and a credit of -120.
// Dube's 420 does not follow from 0 invoiced and 80 received, so it can only be shown by reading
// outstanding_balance itself.
const char *debtorsJson = R"([
  {"name":"Moyo Tariro","grade":"4","total_invoiced":1450,"total_paid":200,"outstanding_balance":1250},
  {"name":"Ncube Sipho","grade":"7","total_invoiced":"1200.50","total_paid":"220","outstanding_balance":"980.50"},
  {"student_name":"Dube Rudo","class":"Form 2","total_invoices":0,"total_receipts":80,"outstanding_balance":420},
  {"name":"Chikore Farai Tendai Munashe Mutasa","grade":"ECD B","total_invoiced":300,"total_paid":299.99,"outstanding_balance":0.01},
  {"name":"Banda Nyasha","grade":"1","total_invoiced":150,"total_paid":150,"outstanding_balance":0},
  {"name":"Zhou Tatenda","grade":"5","total_invoiced":400,"total_paid":520,"outstanding_balance":-120}])";

// Member order matters: later services are built on earlier ones, and destruction runs in reverse,
// so the queue goes before the receipt client, the client before the API service, and the server
// last.
struct School {
    ScriptedServer server;
    MemorySecureStore secureStore;
    AppConfig config;
    std::unique_ptr<LocalStoreService> localStore;
    std::unique_ptr<ConnectivityService> connectivity;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<ReceiptClient> receipts;
    std::unique_ptr<SyncManager> queue;

    explicit School(const QString &documentsDir)
    {
        // The server's address has to be in the config before the ApiService is constructed from
        // it.
        config.baseUrl = server.baseUrl();
        localStore = std::make_unique<LocalStoreService>(documentsDir, config.seedAccounts);
        localStore->init();
        connectivity = std::make_unique<ConnectivityService>(nullptr);
        api = std::make_unique<ApiService>(config, secureStore, *localStore, *connectivity);
        receipts = std::make_unique<ReceiptClient>(*api);
        queue = std::make_unique<SyncManager>(receipts.get(), nullptr);
    }
};

// Waits a fixed time with the event loop running, then makes one more pass over pending events. It
// checks no condition, so a state that needs longer than `ms` has to be waited for separately, as
// the balances are.
void settle(int ms = 200)
{
    QTest::qWait(ms);
    QCoreApplication::processEvents();
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    // The QFile closes when the function returns, so the bytes are flushed before a caller uses
    // the path. An existing file from an earlier run is overwritten.
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// A photographed slip: a small picture that reads as one.
QString writePhoto(const QString &path)
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF1, 0xE8));
    QPainter p(&image);
    p.setPen(QColor(0x1E, 0x3A, 0x8A));
    // With a one-pixel pen the frame runs from 10 to 309 across and 10 to 189 down, leaving a
    // ten-pixel margin on all sides of the 320 by 200 image.
    p.drawRect(10, 10, 299, 179);
    p.drawText(QRect(20, 20, 280, 40), Qt::AlignLeft, QStringLiteral("DEPOSIT SLIP"));
    // Draws five ruled lines, at y = 70, 92, 114, 136 and 158; the next step, 180, ends the loop
    // above the frame's bottom edge.
    for (int y = 70; y < 180; y += 22)
        p.drawLine(24, y, 296, y);
    p.end();
    image.save(path, "PNG");
    return path;
}

} // namespace

void gallerySlipAndOutstandingPages(Navigator &nav, const QString &documentsDir,
                                    const std::function<void(const QString &)> &save)
{
    // Kept to the end of the run: pages may still refer to the services while they close.
    static std::unique_ptr<School> school;
    const QString folder = QDir(documentsDir).filePath(QStringLiteral("slips"));
    QDir().mkpath(folder);
    school = std::make_unique<School>(folder);
    // The handler captures these flags by reference, so changing one alters the answer to the next
    // matching request without installing a new handler.
    bool reportFails = false;
    bool nobodyOwes = false;
    bool uploadsHang = true;
    school->server.setHandler([&](const ScriptedRequest &r) {
        if (r.path == QLatin1String("/api/reports/outstanding-balances/")) {
            // Tested before nobodyOwes, so the failure wins in the last step, where both flags are
            // true.
            if (reportFails)
                return ScriptedResponse::json(
                    503,
                    QJsonObject{{QStringLiteral("detail"), QStringLiteral("Service unavailable")}});
            return ScriptedResponse::json(
                200, nobodyOwes ? QJsonArray() : QJsonDocument::fromJson(debtorsJson).array());
        }
        // A request left hanging keeps the upload in progress long enough to be pictured; the 503
        // answer is for the queue, which needs a reply to finish its flush.
        if (r.path == QLatin1String("/api/uploads/"))
            return uploadsHang ? ScriptedResponse::hang()
                               : ScriptedResponse::json(
                                     503, QJsonObject{{QStringLiteral("detail"),
                                                       QStringLiteral("Service unavailable")}});
        return ScriptedResponse::json(
            404, QJsonObject{{QStringLiteral("detail"), QStringLiteral("Not found")}});
    });

    // The upload: nothing chosen, a document, a picture, sending.
    const QString pdf = writeFile(
        QDir(folder).filePath(QStringLiteral("CBZ deposit slip 2024-05-01 morning takings.PDF")),
        "%PDF-1.4\n% slip\n");
    const QString photo = writePhoto(QDir(folder).filePath(QStringLiteral("slip-photo.png")));
    auto *upload = new UploadSlipScreen(*school->receipts, school->queue.get());
    nav.push(upload);
    settle();
    save(QStringLiteral("UploadSlipScreen"));
    upload->choose(pdf);
    // Clears any toast so it does not cover the chosen document in the picture.
    nav.toast()->hide();
    settle();
    save(QStringLiteral("UploadSlipScreen-pdf"));
    upload->choose(photo);
    settle();
    save(QStringLiteral("UploadSlipScreen-image"));
    nav.toast()->hide();
    // Clicks the real button, found by object name, so the name here must stay equal to the one
    // the screen gives it.
    upload->findChild<QPushButton *>(QStringLiteral("uploadButton"))->click();
    settle();
    save(QStringLiteral("UploadSlipScreen-uploading"));
    upload->finish(false);
    settle(50);

    // Slips in the queue: one set aside (its file changed after it was queued), one waiting
    // for the server.
    uploadsHang = false;
    // The name says PDF, but the content starts with the eight-byte PNG signature followed by ten
    // characters, 18 bytes in all. That mismatch is what gets this slip set aside.
    const QString changed = writeFile(QDir(folder).filePath(QStringLiteral("slip-scan.pdf")),
                                      QByteArray("\x89PNG\r\n\x1A\n not a pdf", 18));
    school->queue->addItem(
        QStringLiteral("slip_upload"),
        QJsonObject{{QStringLiteral("file_path"), changed},
                    {QStringLiteral("file_name"), QStringLiteral("slip-scan.pdf")}},
        QStringLiteral("gallery-1"));
    school->queue->queueSlip(photo, QStringLiteral("gallery-2"));
    // Uploads must have stopped hanging by now, because this blocks until the flush completes.
    // Running it before the next screen is built lets that screen open on the outcome: one slip
    // set aside, one still waiting after the 503.
    QCoro::waitFor(school->queue->flushPending());
    auto *waiting = new UploadSlipScreen(*school->receipts, school->queue.get());
    nav.push(waiting);
    settle();
    save(QStringLiteral("UploadSlipScreen-queued"));
    waiting->finish(false);
    settle(50);

    // The balances: listed, nobody owing, the report not readable.
    auto *outstanding = new OutstandingScreen(*school->api);
    // The wait below gives the load up to five seconds and discards the result, so a slow load
    // still yields a picture rather than ending the run.
    nav.push(outstanding);
    (void)QTest::qWaitFor([outstanding] { return !outstanding->isLoading(); }, 5000);
    settle();
    save(QStringLiteral("OutstandingScreen"));
    // The same screen is reloaded for the empty and failed states, so each flag is set before the
    // load that should meet it.
    nobodyOwes = true;
    QCoro::waitFor(outstanding->loadOutstanding());
    settle();
    save(QStringLiteral("OutstandingScreen-empty"));
    reportFails = true;
    QCoro::waitFor(outstanding->loadOutstanding());
    settle();
    save(QStringLiteral("OutstandingScreen-failed"));
    outstanding->finish(false);
    settle(50);
    // The static School outlives this call while the flags do not, so the handler that refers to
    // them is dropped here.
    school->server.setHandler({});
}

} // namespace korvane
