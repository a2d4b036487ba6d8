// A counter working offline against the real server: after any earlier online sign-in New
// Receipt still finds the students and banks once the server is gone, and a store damaged
// between two runs is rebuilt, the clerk told what could not be read, and what could reaches
// the server once.

#include "../screens/screen_fixture.h"
#include "../server/server_process.h"
#include "pay_at_counter.h"
#include "program_run.h"

#include "app/clerk_pages.h"
#include "areas/dashboards/clerk_dashboard.h"
#include "areas/receipts/add_receipt_screen.h"
#include "store/box/sqlite_file.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/navigator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

using Run = ProgramRun;

// The server and one machine whose files and key store outlive each run on it.
struct Office {
    ServerProcess server;
    // Zero until start() succeeds, so restart() is only meaningful after it.
    quint16 port = 0;
    TestEnv env;
    AppConfig config;
    MemorySecureStore keys;

    // The port and base URL are read after the server is up, and a Run is built from config, so
    // call this before making the first Run.
    bool start()
    {
        if (!server.start())
            return false;
        port = server.port();
        config.baseUrl = server.baseUrl();
        return true;
    }
    // Back on the same address, as after an outage.
    bool restart()
    {
        // The port has to be the first one: config.baseUrl was filled in by start() and is not
        // changed here.
        return server.start(
            {QStringLiteral("--demo"), QStringLiteral("--port"), QString::number(port)});
    }
};

// Takes a payment of `amount` for the student listed at `row`, kept on the machine.
QString payOffline(Run &run, int row, const QString &amount)
{
    // Drives the page as pushed on the run's navigator. An empty string means the students never
    // loaded or the page never closed, so a caller comparing with the toast's text fails either
    // way.
    auto *page = new AddReceiptScreen(*run.api, *run.client, run.queue.get());
    bool closed = false;
    run.nav.push(page, [&closed](bool) { closed = true; });
    if (!QTest::qWaitFor([&] { return !page->students().isEmpty(); }, 15000))
        return {};
    payTuition(page, row, amount);
    if (!QTest::qWaitFor([&] { return closed; }, 30000))
        return {};
    // The toast belongs to the navigator, so it can still be read once the page has closed.
    return run.nav.toast()->text();
}

} // namespace

class TestOfflineCounter : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void signedInOnceThenTakesPaymentsOffline();
    void damagedStoreBetweenRunsIsToldAndTheRestSent();
};

// Two runs share one Office: the first fills the local store online, the second finds the server
// stopped and works from that store. After the restart the server's receipts are searched for the
// payment taken in between.
void TestOfflineCounter::signedInOnceThenTakesPaymentsOffline()
{
    Office office;
    QVERIFY2(office.start(), office.server.output().constData());
    ServerProcess &server = office.server;
    ApiClient bursar(server.baseUrl());
    bursar.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    const int banksOnServer = int(bursar.get(QStringLiteral("/api/banks/")).array().size());
    // With no banks on the server, the later comparisons of bank counts would pass as 0 against 0
    // and prove nothing.
    QVERIFY(banksOnServer > 0);

    {
        // Yesterday: signed in online, the dashboard and nothing else.
        Run first(office.env, office.config, office.keys);
        QVERIFY(first.signIn().ok());
        first.nav.push(installClerkPages(new ClerkDashboard(
            *first.api, first.client.get(), first.queue.get(), first.background.get())));
        // Both lists must be in the store before this block ends, because the run that fetches
        // them is destroyed there.
        QTRY_VERIFY_WITH_TIMEOUT(!first.store->getStudents().value.isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(int(first.store->getBanks().value.size()), banksOnServer, 30000);
    }

    server.stop();
    Run second(office.env, office.config, office.keys);
    QVERIFY(second.signIn().ok());
    // The prefix on the stored access entry shows that this sign-in was settled on the machine and
    // not by the server.
    QVERIFY(office.keys.entries()
                .value(QStringLiteral("access"))
                .startsWith(QLatin1String("offline-")));
    auto *page = new AddReceiptScreen(*second.api, *second.client, second.queue.get());
    bool closed = false;
    second.nav.push(page, [&closed](bool) { closed = true; });
    QTRY_VERIFY_WITH_TIMEOUT(!page->students().isEmpty(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(page->findChild<QComboBox *>(QStringLiteral("bankChoice"))->count(),
                              banksOnServer, 15000);
    page->openStudentPicker();
    auto *list = page->picker()->list();
    QVERIFY(list->count() > 0);
    list->setCurrentRow(0);
    // setCurrentRow() only moves the selection; the activation a user's double-click or Enter
    // would cause has to be emitted by hand.
    emit list->itemActivated(list->currentItem());
    const QString studentId = idText(page->form().student->value(QLatin1String("id")));
    page->findChild<QCheckBox *>(QStringLiteral("fee_TUITION"))->setChecked(true);
    page->findChild<QLineEdit *>(QStringLiteral("amount_TUITION"))->setText(QStringLiteral("75"));
    page->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    takeOverpaymentIfAsked(page);
    QTRY_VERIFY_WITH_TIMEOUT(closed, 30000);
    QCOMPARE(second.nav.toast()->text(), QStringLiteral("Saved offline — will sync automatically"));
    const QList<QJsonObject> kept = second.store->getUnsyncedReceipts().value;
    QCOMPARE(kept.size(), 1);
    // The client_ref is on the payment before the server has seen it, so it is what ties the local
    // record to the server's receipt below.
    const QString ref = kept.first().value(QLatin1String("client_ref")).toString();
    QVERIFY(!ref.isEmpty());

    QVERIFY2(office.restart(), server.output().constData());
    // Nothing here asks for a sync: the queue has to empty by itself once the server is back.
    QTRY_COMPARE_WITH_TIMEOUT(second.store->getUnsyncedReceipts().value.size(), 0, 30000);
    // A further sync after the queue is empty gives a repeated send the chance to show up in the
    // count below.
    QCoro::waitFor(second.background->syncAll());
    bursar.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    int stored = 0;
    for (const QJsonValue &v : bursar.get(QStringLiteral("/api/receipts/")).array()) {
        const QJsonObject r = v.toObject();
        if (r.value(QLatin1String("client_ref")).toString() == ref) {
            ++stored;
            QCOMPARE(idText(r.value(QLatin1String("student"))), studentId);
        }
    }
    // 0 would mean the payment was lost, 2 that it was sent twice.
    QCOMPARE(stored, 1);
}

void TestOfflineCounter::damagedStoreBetweenRunsIsToldAndTheRestSent()
{
    Office office;
    QVERIFY2(office.start(), office.server.output().constData());
    ServerProcess &server = office.server;
    // Payments use student rows 0 to 5 and amounts 40 to 45, so the server must list at least six
    // students.
    constexpr int kTaken = 6;
    QStringList refs;
    {
        Run first(office.env, office.config, office.keys);
        QVERIFY(first.signIn().ok());
        QTRY_VERIFY_WITH_TIMEOUT(!first.store->getStudents().value.isEmpty(), 30000);
        // The server goes away after the sign-in and the student download, so all the payments
        // stay in this run's store.
        server.stop();
        for (int n = 0; n < kTaken; ++n)
            QCOMPARE(payOffline(first, n, QString::number(40 + n)),
                     QStringLiteral("Saved offline — will sync automatically"));
        for (const QJsonObject &r : first.store->getUnsyncedReceipts().value)
            refs << r.value(QLatin1String("client_ref")).toString();
        QCOMPARE(refs.size(), kTaken);
    }
    // Between the runs a sector of the store is lost: the page holding the first payment.
    const QString path = QDir(office.env.dataDir()).filePath(LocalStoreService::kDefaultFileName);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // The reference is looked for as raw bytes in the database file; indexOf() gives -1 when
        // it is absent, which the next check catches.
        const qsizetype at = bytes.indexOf(refs.first().toLatin1());
        QVERIFY(at > 0);
        // Integer division rounds down to the start of the 4096-byte block: a match at 10000 gives
        // 2 * 4096 = 8192, and bytes 8192 to 12287 become zero. The replacement is as long as what
        // it replaces, so the file keeps its size.
        bytes.replace((at / 4096) * 4096, 4096, QByteArray(4096, '\0'));
        // readAll() left the position at the end; without the seek the bytes would be appended
        // instead of overwriting the file.
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    QVERIFY2(office.restart(), server.output().constData());
    Run second(office.env, office.config, office.keys);
    // Taken right after the run is built and before anyone signs in, so the damage has to be
    // noticed when the store is opened.
    const QList<DamageReport> reports = damageReports();
    QCOMPARE(reports.size(), 1);
    const DamageReport report = reports.first();
    QVERIFY(report.countKnown);
    // Not exactly 1, since other payments may share the blanked block with the first.
    QVERIFY(report.unreadable >= 1);
    QVERIFY(QFile::exists(report.keptAt));
    // The clerk reads it on the dashboard after signing in.
    QVERIFY(second.signIn().ok());
    auto *dash = installClerkPages(new ClerkDashboard(*second.api, second.client.get(),
                                                      second.queue.get(), second.background.get()));
    second.nav.push(dash);
    auto *notice = dash->findChild<QWidget *>(QStringLiteral("damagedFilesNotice"));
    QVERIFY(notice && notice->isVisible());
    // The wording follows the count: 1 gives "1 waiting payment", 2 gives "2 waiting payments".
    QVERIFY(dash->findChild<QLabel *>(QStringLiteral("damagedFilesText"))
                ->text()
                .contains(report.unreadable == 1
                              ? QStringLiteral("1 waiting payment could not be read")
                              : QStringLiteral("%1 waiting payments could not be read")
                                    .arg(report.unreadable)));

    // What could be read goes out once; what could not is not invented.
    QTRY_COMPARE_WITH_TIMEOUT(second.store->getUnsyncedReceipts().value.size(), 0, 30000);
    QCoro::waitFor(second.background->syncAll());
    ApiClient bursar(server.baseUrl());
    bursar.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    QHash<QString, int> onServer;
    for (const QJsonValue &v : bursar.get(QStringLiteral("/api/receipts/")).array())
        ++onServer[v.toObject().value(QLatin1String("client_ref")).toString()];
    int sent = 0;
    for (const QString &ref : std::as_const(refs)) {
        // Checked for each reference because the sum below could hide it: one payment sent twice
        // and another lost would still add up.
        QVERIFY(onServer.value(ref) <= 1);
        sent += onServer.value(ref);
    }
    // Every payment is either on the server or counted as unreadable: with 2 unreadable, 4 must
    // have arrived to make 6.
    QCOMPARE(sent + report.unreadable, kTaken);
    // The first payment's reference was in the blanked block, so it must not turn up on the
    // server.
    QCOMPARE(onServer.value(refs.first()), 0);
}

QTEST_MAIN(TestOfflineCounter)
#include "tst_offline_counter.moc"
