// Banking the takings from the clerk's desk against the real server: a slip sent from the
// dashboard while the server answers, another kept while it is down that reaches it once after
// the server and the program have restarted, and the outstanding balances with their total.

#include "../screens/screen_fixture.h"
#include "../server/sample_slips.h"
#include "../server/server_process.h"

#include "app/clerk_pages.h"
#include "areas/banking/upload_slip_screen.h"
#include "areas/dashboards/clerk_dashboard.h"
#include "areas/students/outstanding_screen.h"
#include "core/money.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/navigator.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

// The clerk's machine: one run's services over the same files, which a restart keeps.
struct Desk {
    ServiceFixture fx;
    std::unique_ptr<ReceiptClient> client;
    std::unique_ptr<SyncManager> sync;
    std::unique_ptr<OfflineFirstSyncService> background;
    std::unique_ptr<Navigator> nav;
    ClerkDashboard *dash = nullptr;

    explicit Desk(const QUrl &base) : fx({}, base) { boot(); }
    ~Desk() { shutDown(); }

    void boot()
    {
        client = std::make_unique<ReceiptClient>(*fx.api);
        sync = std::make_unique<SyncManager>(client.get(), nullptr);
        background = std::make_unique<OfflineFirstSyncService>(*fx.api, *fx.localStore,
                                                               *fx.connectivity, 1h);
        background->setPendingQueue(sync.get());
        nav = std::make_unique<Navigator>();
        nav->resize(1280, 900);
        dash = installClerkPages(
            new ClerkDashboard(*fx.api, client.get(), sync.get(), background.get()));
        nav->push(dash);
        nav->show();
    }
    void shutDown()
    {
        nav.reset();
        background.reset();
        sync.reset();
        client.reset();
    }
    // The program closed and started again on the same files.
    void restart()
    {
        shutDown();
        const Clock clock([this]() { return fx.now; });
        fx.api = std::make_unique<ApiService>(fx.config, fx.secureStore, *fx.localStore,
                                              *fx.connectivity, nullptr, clock);
        fx.connectivity->setOnline(true);
        boot();
    }
    ApiResult<QString> login()
    {
        return QCoro::waitFor(
            fx.api->login(QStringLiteral("clerk"), ServerProcess::defaultDemoPassword()));
    }
    QString toast() const { return nav->toast()->text(); }

    // Sends a slip from the page that `opener` opens; yields whether the page closed.
    bool sendSlip(const QString &path, const char *opener)
    {
        dash->findChild<QPushButton *>(QLatin1String(opener))->click();
        auto *page = qobject_cast<UploadSlipScreen *>(nav->current());
        if (!page)
            return false;
        page->setFilePicker([path](QWidget *) { return std::optional<QString>(path); });
        page->findChild<QPushButton *>(QStringLiteral("browseButton"))->click();
        page->findChild<QPushButton *>(QStringLiteral("uploadButton"))->click();
        return QTest::qWaitFor([&] { return nav->current() == dash; }, 20000);
    }
};

QString writeSlip(const TestEnv &env, const QString &name, const QByteArray &tag)
{
    QFile f(env.path(name));
    f.open(QIODevice::WriteOnly);
    f.write(samplePdf(tag));
    return f.fileName();
}

// How many slips with these bytes the server holds, read as the bursar.
int uploadsWith(ServerProcess &server, const QByteArray &bytes)
{
    ApiClient bursar(server.baseUrl());
    bursar.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    int n = 0;
    for (const QJsonValue &v : bursar.get(QStringLiteral("/api/uploads/")).array())
        n += v.toObject().value(QLatin1String("sha256")).toString() == sha;
    return n;
}

QByteArray slipBytes(const QByteArray &tag)
{
    return samplePdf(tag);
}

} // namespace

class TestSlipDay : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }

    void slipsOnlineAndOfflineThenWhoOwes()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        const quint16 port = server.port();
        ApiClient bursar(server.baseUrl());
        bursar.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
        // A student billed today, so that someone certainly owes.
        const QJsonObject student =
            bursar.get(QStringLiteral("/api/students/")).array().first().toObject();
        const ApiReply invoiced = bursar.post(
            QStringLiteral("/api/invoices/generate/"),
            QJsonObject{
                {QStringLiteral("generation_mode"), QStringLiteral("INDIVIDUAL")},
                {QStringLiteral("student_id"), student.value(QLatin1String("id")).toInteger()},
                {QStringLiteral("due_date"),
                 QDate::currentDate().addDays(30).toString(Qt::ISODate)},
                {QStringLiteral("line_items"),
                 QJsonArray{QJsonObject{{QStringLiteral("description"), QStringLiteral("Tuition")},
                                        {QStringLiteral("quantity"), 1},
                                        {QStringLiteral("unit_price"), 410}}}}});
        QVERIFY2(invoiced.status == 200 || invoiced.status == 201, invoiced.body.constData());

        Desk d(server.baseUrl());
        QVERIFY(d.login().ok());

        // Online, from the "Upload Slip" tile.
        const QString first = writeSlip(d.fx.env, QStringLiteral("morning.pdf"), "morning");
        QVERIFY(d.sendSlip(first, "more:Upload Slip"));
        QCOMPARE(d.toast(), QStringLiteral("✓ Bank slip uploaded successfully"));
        QCOMPARE(uploadsWith(server, slipBytes("morning")), 1);

        // The server down: from the drawer, kept for later; the original is filed away.
        server.stop();
        const QString second = writeSlip(d.fx.env, QStringLiteral("afternoon.pdf"), "afternoon");
        d.dash->setDrawerOpen(true);
        QVERIFY(d.sendSlip(second, "drawer:Upload Bank Slip"));
        QCOMPARE(d.toast(), QStringLiteral("Offline: Saved for later upload"));
        QCOMPARE(d.sync->slipItems().size(), 1);
        QVERIFY(QFile::remove(second));

        // The server and the program start again; the background sync sends it, once.
        QVERIFY2(server.start(
                     {QStringLiteral("--demo"), QStringLiteral("--port"), QString::number(port)}),
                 server.output().constData());
        d.restart();
        QCOMPARE(d.sync->slipItems().size(), 1);
        QVERIFY(d.login().ok());
        QCoro::waitFor(d.background->syncAll());
        QCOMPARE(d.sync->slipItems().size(), 0);
        QCoro::waitFor(d.background->syncAll());
        QCOMPARE(uploadsWith(server, slipBytes("afternoon")), 1);
        QCOMPARE(uploadsWith(server, slipBytes("morning")), 1);

        // Who owes, from the dashboard's card: everyone the server says owes more than a cent,
        // largest first, with their total; the dashboard's figure is the same.
        Money expected;
        QList<qint64> owed;
        for (const QJsonValue &v :
             bursar.get(QStringLiteral("/api/reports/outstanding-balances/")).array()) {
            const Money m =
                Money::fromJson(v.toObject().value(QLatin1String("outstanding_balance")));
            if (m > Money::fromCents(1)) {
                expected += m;
                owed << m.cents();
            }
        }
        std::sort(owed.begin(), owed.end(), std::greater<>());
        QVERIFY(!owed.isEmpty());
        QCoro::waitFor(d.dash->refresh());
        QTRY_COMPARE_WITH_TIMEOUT(
            d.dash->findChild<QLabel *>(QStringLiteral("outstandingValue"))->text(),
            QStringLiteral("$") + expected.toPlainText(), 15000);
        auto *card = d.dash->findChild<QWidget *>(QStringLiteral("outstandingCard"));
        card->setFocus(Qt::TabFocusReason);
        QTest::keyClick(card, Qt::Key_Space);
        auto *page = qobject_cast<OutstandingScreen *>(d.nav->current());
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->loadingStarted() && !page->isLoading(), 15000);
        QVERIFY(!page->loadFailed());
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("outstandingTotal"))->text(),
                 expected.display());
        QList<qint64> shown;
        for (const QJsonObject &r : page->balances().owing)
            shown << owingOf(r).cents();
        QCOMPARE(shown, owed);
        QCOMPARE(page->list()->model()->rowCount(), owed.size());
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("outstandingCount"))->text(),
                 owingStudentsLine(owed.size()));
    }
};

QTEST_MAIN(TestSlipDay)
#include "tst_slip_day.moc"
