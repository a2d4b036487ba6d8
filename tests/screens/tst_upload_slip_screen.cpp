// The bank-slip upload: choosing and checking a file, sending it to the real korvane-server,
// keeping it in the queue (as a copy of its own) when the server cannot be reached and sending
// it once when it is back, showing a refusal instead of queueing it, and a slip set aside that
// never holds back a payment queued after it.
#include "../server/sample_slips.h"
#include "../server/server_process.h"
#include "screen_fixture.h"

#include "areas/banking/upload_slip_screen.h"
#include "core/slip_file.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/navigator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace korvane;
using namespace korvane::test;

namespace {

QByteArray pdfBytes(const QByteArray &tag)
{
    return samplePdf(tag);
}

QString write(const TestEnv &env, const QString &name, const QByteArray &bytes)
{
    QFile f(env.path(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.fileName();
}

QString sha(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The page on a navigator, with the services of one run and a picker the test answers.
struct Desk {
    ServiceFixture fx;
    ReceiptClient client;
    SyncManager queue;
    Navigator nav;
    std::optional<QString> picked;
    std::optional<bool> closedWith;

    explicit Desk(std::optional<QUrl> base = {})
        : fx({}, base), client(*fx.api), queue(&client, nullptr)
    {
        nav.resize(900, 800);
        nav.push(new Page(QStringLiteral("root")));
        nav.show();
    }

    UploadSlipScreen *open()
    {
        closedWith.reset();
        auto *page = new UploadSlipScreen(client, &queue);
        page->setFilePicker([this](QWidget *) { return picked; });
        nav.push(page, [this](bool result) { closedWith = result; });
        return page;
    }
    QString toast() const { return nav.toast()->isVisible() ? nav.toast()->text() : QString(); }
    void upload(UploadSlipScreen *page)
    {
        page->findChild<QPushButton *>(QStringLiteral("uploadButton"))->click();
    }
};

// How many times the server holds a slip with these bytes.
int uploadsOf(ServerProcess &server, const QByteArray &bytes)
{
    ApiClient bursar(server.baseUrl());
    bursar.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    int n = 0;
    for (const QJsonValue &v : bursar.get(QStringLiteral("/api/uploads/")).array())
        n += v.toObject().value(QLatin1String("sha256")).toString() == sha(bytes);
    return n;
}

} // namespace

class TestUploadSlipScreen : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void choosingChecksTheFile();
    void onlineAndQueuedReachTheServerOnce();
    void refusalIsShownNotQueued();
    void slipIsKeptWhileItsUploadWaits();
    void setAsideSlipNeverHoldsBackAPayment();
};

void TestUploadSlipScreen::choosingChecksTheFile()
{
    Desk d;
    UploadSlipScreen *page = d.open();
    auto *button = page->findChild<QPushButton *>(QStringLiteral("uploadButton"));
    QVERIFY(!button->isEnabled());
    QVERIFY(page->findChild<QLabel *>(QStringLiteral("supportedFormats"))->isVisibleTo(page));

    // Cancelling the picker changes nothing; a file one byte too large is refused.
    page->pickFromFiles();
    QVERIFY(page->chosenPath().isEmpty());
    QFile big(d.fx.env.path(QStringLiteral("big.pdf")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    big.write(pdfBytes("big"));
    QVERIFY(big.resize(slipfile::maxBytes + 1));
    big.close();
    d.picked = big.fileName();
    page->pickFromFiles();
    QVERIFY(page->chosenPath().isEmpty());
    QCOMPARE(d.toast(), QStringLiteral("File too large. Maximum size is 10MB."));

    // SLIP.PDF is taken and shown as a document; a bad choice keeps it.
    const QString upper = write(d.fx.env, QStringLiteral("SLIP.PDF"), pdfBytes("upper"));
    d.picked = upper;
    page->pickFromFiles();
    QCOMPARE(page->chosenPath(), upper);
    QCOMPARE(d.toast(), QStringLiteral("Selected: SLIP.PDF"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("slipIcon"))->property("kind").toString(),
             QStringLiteral("pdf"));
    QVERIFY(button->isEnabled());
    QVERIFY(!page->findChild<QLabel *>(QStringLiteral("supportedFormats"))->isVisibleTo(page));
    for (const auto &[name, bytes] :
         {std::pair{QStringLiteral("slip.pdf.bak"), pdfBytes("bak")},
          std::pair{QStringLiteral("pdf"), pdfBytes("nodot")},
          std::pair{QStringLiteral("photo.png"), pdfBytes("a pdf named png")}}) {
        QVERIFY(!page->choose(write(d.fx.env, name, bytes)));
        QCOMPARE(page->chosenPath(), upper);
    }
    QCOMPARE(d.toast(), slipVerdictText(SlipVerdict::ContentMismatch));

    // A picture is shown as one; "Remove" clears the choice.
    const QString png = d.fx.env.path(QStringLiteral("photo2.png"));
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    QVERIFY(photo.save(png, "PNG"));
    QVERIFY(page->choose(png));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("slipIcon"))->property("kind").toString(),
             QStringLiteral("image"));
    page->findChild<QToolButton *>(QStringLiteral("removeSlip"))->click();
    QVERIFY(page->chosenPath().isEmpty());
    QVERIFY(!button->isEnabled());
    QCoro::waitFor(page->startUpload());
    QCOMPARE(d.toast(), QStringLiteral("Please select a file first"));

    // The file deleted after it was chosen: nothing is sent, the choice is cleared.
    QVERIFY(page->choose(upper));
    QVERIFY(QFile::remove(upper));
    d.upload(page);
    QCOMPARE(d.toast(), QStringLiteral("File no longer exists. Please select again."));
    QVERIFY(page->chosenPath().isEmpty());
    QCOMPARE(d.fx.server.count(QStringLiteral("/api/uploads/")), 0);
}

void TestUploadSlipScreen::onlineAndQueuedReachTheServerOnce()
{
    ServerProcess server;
    QVERIFY2(server.start(), server.output().constData());
    const quint16 port = server.port();
    Desk d(server.baseUrl());
    QVERIFY(QCoro::waitFor(
                d.fx.api->login(QStringLiteral("clerk"), ServerProcess::defaultDemoPassword()))
                .ok());

    // Online: sent at once, the page closes with true.
    const QByteArray first = pdfBytes("online");
    UploadSlipScreen *page = d.open();
    QVERIFY(page->choose(write(d.fx.env, QStringLiteral("online.pdf"), first)));
    d.upload(page);
    QTRY_VERIFY_WITH_TIMEOUT(d.closedWith.has_value(), 15000);
    QVERIFY(*d.closedWith);
    QCOMPARE(d.toast(), QStringLiteral("✓ Bank slip uploaded successfully"));
    QCOMPARE(uploadsOf(server, first), 1);
    QVERIFY(d.queue.slipItems().isEmpty());

    // The server away: the slip is queued as a copy, and the original may go.
    server.stop();
    const QByteArray second = pdfBytes("queued");
    const QString original = write(d.fx.env, QStringLiteral("queued.pdf"), second);
    page = d.open();
    QVERIFY(page->choose(original));
    d.upload(page);
    QTRY_VERIFY_WITH_TIMEOUT(d.closedWith.has_value(), 15000);
    QVERIFY(*d.closedWith);
    QCOMPARE(d.toast(), QStringLiteral("Offline: Saved for later upload"));
    const QJsonArray queued = d.queue.slipItems();
    QCOMPARE(queued.size(), 1);
    const QString copy = queued.first()["payload"]["file_path"].toString();
    QVERIFY(copy.startsWith(SyncManager::slipFolder()));
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("queued.pdf"));
    QVERIFY(QFile::remove(original));

    // Back: the flush sends it once and drops the copy; another flush sends nothing.
    QVERIFY2(
        server.start({QStringLiteral("--demo"), QStringLiteral("--port"), QString::number(port)}),
        server.output().constData());
    const auto flushed = QCoro::waitFor(d.queue.flushPending());
    QVERIFY2(flushed.ok, qPrintable(flushed.error));
    QVERIFY(d.queue.slipItems().isEmpty());
    QVERIFY(!QFileInfo::exists(copy));
    QVERIFY(QCoro::waitFor(d.queue.flushPending()).ok);
    QCOMPARE(uploadsOf(server, second), 1);
    QCOMPARE(uploadsOf(server, first), 1);
}

void TestUploadSlipScreen::refusalIsShownNotQueued()
{
    Desk d;
    d.fx.server.setHandler([](const ScriptedRequest &) {
        return ScriptedResponse::json(
            415, QJsonObject{{"detail", "Only JPG, JPEG, PNG or PDF files are accepted."}});
    });
    UploadSlipScreen *page = d.open();
    QVERIFY(page->choose(write(d.fx.env, QStringLiteral("slip.pdf"), pdfBytes("refused"))));
    QCoro::waitFor(page->startUpload());
    QCOMPARE(d.toast(),
             QStringLiteral("Upload failed: Only JPG, JPEG, PNG or PDF files are accepted."));
    QVERIFY(!d.closedWith.has_value());
    QVERIFY(!page->isUploading());
    QVERIFY(d.queue.getAllItems().isEmpty());
    QVERIFY(page->findChild<QPushButton *>(QStringLiteral("uploadButton"))->isEnabled());
}

// Kept in the queue (a copy of its own) before it leaves; a flush meanwhile leaves it to the
// page's upload, and the answer takes it and its copy out of the queue.
void TestUploadSlipScreen::slipIsKeptWhileItsUploadWaits()
{
    Desk d;
    d.fx.server.setHandler([](const ScriptedRequest &) {
        return ScriptedResponse::json(201, QJsonObject{{"id", 7}}).after(800);
    });
    UploadSlipScreen *page = d.open();
    QVERIFY(page->choose(write(d.fx.env, QStringLiteral("held.pdf"), pdfBytes("held"))));
    auto uploading = page->startUpload();
    QTRY_COMPARE(d.fx.server.count("/api/uploads/", "POST"), 1);
    const QJsonArray held = d.queue.slipItems();
    QCOMPARE(held.size(), 1);
    const QString copy = held.first()["payload"]["file_path"].toString();
    QVERIFY(QFileInfo::exists(copy));
    QVERIFY(QCoro::waitFor(d.queue.flushPending()).ok);
    QCOMPARE(d.fx.server.count("/api/uploads/", "POST"), 1);
    QCoro::waitFor(uploading);
    QCOMPARE(d.toast(), QStringLiteral("✓ Bank slip uploaded successfully"));
    QVERIFY(d.queue.getAllItems().isEmpty());
    QVERIFY(!QFileInfo::exists(copy));
}

void TestUploadSlipScreen::setAsideSlipNeverHoldsBackAPayment()
{
    ServerProcess server;
    QVERIFY2(server.start(), server.output().constData());
    Desk d(server.baseUrl());
    QVERIFY(QCoro::waitFor(
                d.fx.api->login(QStringLiteral("clerk"), ServerProcess::defaultDemoPassword()))
                .ok());
    ApiClient bursar(server.baseUrl());
    bursar.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    const qint64 student =
        bursar.get(QStringLiteral("/api/students/")).array().first()["id"].toInteger();

    // A slip queued first, whose kept file then stops being a slip; a payment queued after it.
    const QString slip = write(d.fx.env, QStringLiteral("changed.pdf"), pdfBytes("changed"));
    QVERIFY(d.queue.queueSlip(slip, QStringLiteral("slip-ref-1")) > 0);
    const QString copy = d.queue.slipItems().first()["payload"]["file_path"].toString();
    {
        QFile f(copy);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a slip any more");
    }
    d.fx.now = d.fx.now.addMSecs(1);
    QVERIFY(d.queue.queuePending(
                QJsonObject{{"temp_id", "pay-after-slip"},
                            {"data", QJsonObject{{"student", student},
                                                 {"amount", "12.00"},
                                                 {"payment_method", "cash"},
                                                 {"reference", "pay-after-slip"}}}}) > 0);

    const auto flushed = QCoro::waitFor(d.queue.flushPending());
    QVERIFY2(flushed.ok, qPrintable(flushed.error));
    int paid = 0;
    for (const QJsonValue &v : bursar.get(QStringLiteral("/api/receipts/")).array())
        paid += v["client_ref"].toString() == QLatin1String("pay-after-slip");
    QCOMPARE(paid, 1);
    const QJsonArray left = d.queue.getAllItems();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first()["type"].toString(), QStringLiteral("slip_upload"));
    QCOMPARE(left.first()["last_error"].toString(), slipVerdictText(SlipVerdict::ContentMismatch));

    // Set aside: never sent again, shown with its reason, removed by the clerk with its copy.
    QVERIFY(QCoro::waitFor(d.queue.flushPending()).ok);
    QCOMPARE(uploadsOf(server, "not a slip any more"), 0);
    UploadSlipScreen *page = d.open();
    page->startLoading();
    auto *state = page->findChild<QLabel *>(QStringLiteral("queuedSlipState"));
    QVERIFY(state);
    QCOMPARE(state->text(),
             QStringLiteral("Not sent: ") + slipVerdictText(SlipVerdict::ContentMismatch));
    page->findChild<QToolButton *>(QStringLiteral("removeQueuedSlip"))->click();
    QVERIFY(d.queue.getAllItems().isEmpty());
    QVERIFY(!QFileInfo::exists(copy));
    QVERIFY(QFileInfo::exists(slip));
    QVERIFY(page->queuedSlips().isEmpty());
}

QTEST_MAIN(TestUploadSlipScreen)
#include "tst_upload_slip_screen.moc"
