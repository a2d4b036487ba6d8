/*
 * Renders the settings, account menu, school settings and offline/online test pages against a
 * scripted server. An Office holds that server and a set of client services wired to it, and the
 * pages share them, so records and queue entries left by one section are still there for the next.
 * The order of the sections therefore matters: the server answers until it is shut down late in
 * the run, and the logout picture comes after the refused work has been stored.
 */
#include "settings_gallery.h"

#include "areas/account/account_menu_screen.h"
#include "areas/account/offline_online_test_screen.h"
#include "areas/account/school_settings_screen.h"
#include "areas/account/settings_screen.h"
#include "core/clock.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "support/scripted_server.h"
#include "ui/form_dialog.h"
#include "ui/navigator.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace korvane {

using test::ScriptedRequest;
using test::ScriptedResponse;
using test::ScriptedServer;

namespace {

// The answer to /api/school-settings/. It uses the key "name", while the /settings/me/ answer uses
// "school_name", so the two bodies cannot stand in for each other.
const QJsonObject kSchool{
    {QStringLiteral("name"), QStringLiteral("Greenfield High School")},
    {QStringLiteral("address"), QStringLiteral("12 Acacia Road, Borrowdale, Harare")},
    {QStringLiteral("phone"), QStringLiteral("+263 4 123 456")},
    {QStringLiteral("email"), QStringLiteral("bursar.office@greenfield-high.ac.zw")}};

// Makes an account that carries the SHA-256 of the password as hex text, not the password itself.
// The id comes from the username, so "admin" gets "admin-id", and the accounts share one school.
// The role is passed separately because it can differ from the username, as with "bursar" and
// "Senior Bursar".
SeedAccount seedOf(const QString &username, const QString &password, const QString &role)
{
    return {username,
            QString::fromLatin1(
                QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex()),
            role, username + QStringLiteral("-id"), QStringLiteral("school001")};
}

// Members are destroyed in reverse order of declaration, and the later ones are built on the
// earlier: sync goes first, then queue, receipts and api, and the server last. Keep that order
// when adding a service, or one could outlive something it refers to.
struct Office {
    ScriptedServer server;
    MemorySecureStore secureStore;
    AppConfig config;
    std::unique_ptr<LocalStoreService> localStore;
    std::unique_ptr<ConnectivityService> connectivity;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<ReceiptClient> receipts;
    std::unique_ptr<SyncManager> queue;
    std::unique_ptr<OfflineFirstSyncService> sync;

    // Fills the config first, because the store takes the seed accounts and the api takes the
    // config when they are constructed. Then it opens the store, builds the services from the
    // bottom up, adds the stored records and scripts the server, all before any page exists.
    explicit Office(const QString &documentsDir)
    {
        config.baseUrl = server.baseUrl();
        config.seedAccounts = {
            seedOf(QStringLiteral("admin"), QStringLiteral("a-pass"), QStringLiteral("admin")),
            seedOf(QStringLiteral("bursar"), QStringLiteral("b-pass"),
                   QStringLiteral("Senior Bursar")),
            seedOf(QStringLiteral("clerk"), QStringLiteral("c-pass"), QStringLiteral("clerk"))};
        QDir().mkpath(documentsDir);
        localStore = std::make_unique<LocalStoreService>(documentsDir, config.seedAccounts);
        localStore->init();
        connectivity = std::make_unique<ConnectivityService>(nullptr);
        api = std::make_unique<ApiService>(config, secureStore, *localStore, *connectivity);
        receipts = std::make_unique<ReceiptClient>(*api);
        queue = std::make_unique<SyncManager>(receipts.get(), nullptr);
        queue->init();
        sync = std::make_unique<OfflineFirstSyncService>(*api, *localStore, *connectivity);
        sync->setPendingQueue(queue.get());
        // The handler below does not look at the token, so any text serves. Waiting here makes
        // sure it is stored before a page makes its first call.
        QCoro::waitFor(secureStore.write(QStringLiteral("access"), QStringLiteral("tok")));
        // One account on this machine whose password was changed elsewhere.
        QJsonObject clerk = *localStore->getUser(QStringLiteral("clerk")).value;
        // Replaces the hash seeded for "c-pass", so the stored clerk no longer agrees with the
        // seed account. The lookup above is dereferenced directly and needs the clerk in the
        // store, so it has to follow init().
        clerk.insert(QStringLiteral("password"),
                     LocalStoreService::hashPassword(QStringLiteral("other")));
        localStore->saveUser(clerk);
        QJsonObject student{{QStringLiteral("id"), 7},
                            {QStringLiteral("name"), QStringLiteral("Tariro")}};
        localStore->saveStudent(student);
        // Known paths are compared whole, with their trailing slash and whatever the method,
        // before the general answers at the end. A new path has to go above those, or a GET to it
        // gets an empty list.
        server.setHandler([](const ScriptedRequest &r) {
            if (r.path == QLatin1String("/settings/me/"))
                return ScriptedResponse::json(
                    200,
                    QJsonObject{
                        {QStringLiteral("school_name"), QStringLiteral("Greenfield High School")},
                        {QStringLiteral("logo_url"),
                         QStringLiteral("https://greenfield-high.ac.zw/logo.png")},
                        {QStringLiteral("term_dates"),
                         QStringLiteral("Term 2: 7 May - 9 August 2024")},
                        {QStringLiteral("bank_name"), QStringLiteral("CBZ Bank")},
                        {QStringLiteral("account_number"), QStringLiteral("01120 4567 8900")},
                        {QStringLiteral("auto_sync"), true}});
            if (r.path == QLatin1String("/api/school-settings/"))
                return ScriptedResponse::json(200, kSchool);
            // Gives one result for each item sent, matched by temp_id. A batch of r1, r2 and r3
            // comes back as created, refused, created; the created ones share the id 90.
            if (r.path == QLatin1String("/api/receipts/batch/")) {
                QJsonArray results;
                for (const QJsonValue &v : r.json().toArray()) {
                    const QString temp = v.toObject().value(QStringLiteral("temp_id")).toString();
                    results.append(
                        temp == QLatin1String("r2")
                            ? QJsonObject{{QStringLiteral("temp_id"), temp},
                                          {QStringLiteral("status"), QStringLiteral("refused")},
                                          {QStringLiteral("error"),
                                           QStringLiteral("Student does not exist")}}
                            : QJsonObject{{QStringLiteral("temp_id"), temp},
                                          {QStringLiteral("status"), QStringLiteral("created")},
                                          {QStringLiteral("id"), 90}});
                }
                return ScriptedResponse::json(200,
                                              QJsonObject{{QStringLiteral("results"), results}});
            }
            // Other reads succeed with an empty list, so a page that asks for records finds none
            // instead of an error; other methods get a 404.
            if (r.method == "GET")
                return ScriptedResponse::json(200, QJsonArray{});
            return ScriptedResponse::json(
                404, QJsonObject{{QStringLiteral("detail"), QStringLiteral("Not found")}});
        });
    }
};

// Keeps the event loop turning for the given time, then handles what is still pending, so that
// layouts, replies and dialogs are in place before a picture or the next step.
void settle(int ms = 300)
{
    QTest::qWait(ms);
    QCoreApplication::processEvents();
}

} // namespace

// Needs a navigator that already has its toast and a page to return to, since each page pushed
// here is popped again before the Office goes out of scope.
void renderSettingsPages(Navigator &nav, const QString &documentsDir,
                         const std::function<void(const QString &)> &save,
                         const std::function<void(const QString &, QWidget *)> &saveWidget)
{
    // Works in a folder of its own under documentsDir, so its accounts and receipts do not mix
    // with a store kept in documentsDir itself. The toast is hidden so that one left by an earlier
    // page does not show in these pictures.
    Office o(QDir(documentsDir).filePath(QStringLiteral("settings-office")));
    nav.toast()->hide();

    // Settings and sync: read, then a sync that sent some, had one refused and left none.
    auto *settings = new SettingsScreen(*o.api, o.queue.get(), o.sync.get());
    // The wait that follows gives up after 5 seconds and its result is dropped, so a page that
    // never loads is grabbed as it stands.
    nav.push(settings);
    (void)QTest::qWaitFor([settings] { return settings->isLoaded(); }, 5000);
    settle();
    save(QStringLiteral("SettingsScreen"));
    // Queued only after the first picture, which shows the page before these payments exist. The
    // handler refuses r2 by name, so this id must stay among the three for the report to show a
    // refusal.
    for (const QString &t : {QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3")})
        o.queue->queuePending(
            QJsonObject{{QStringLiteral("temp_id"), t},
                        {QStringLiteral("data"), QJsonObject{{QStringLiteral("amount"), 10}}}});
    QCoro::waitFor(settings->manualSync());
    settle();
    save(QStringLiteral("SettingsScreen-sync-report"));
    nav.pop();

    // The account menu, its password dialog refusing a short password, and the profile.
    auto *menu = new AccountMenuScreen(*o.api, {});
    nav.push(menu);
    settle();
    save(QStringLiteral("AccountMenuScreen"));
    FormDialog *password = menu->showChangePassword();
    password->findChild<QLineEdit *>(QStringLiteral("currentPassword"))
        ->setText(QStringLiteral("old-pass"));
    // Both new entries are the same, so the refusal is about the length and not about a mismatch.
    password->findChild<QLineEdit *>(QStringLiteral("newPassword"))
        ->setText(QStringLiteral("short"));
    password->findChild<QLineEdit *>(QStringLiteral("repeatPassword"))
        ->setText(QStringLiteral("short"));
    // The check runs on the Save click, so the click has to come before the picture and reject()
    // after it.
    password->findChild<QPushButton *>(QStringLiteral("dialogButton:Save"))->click();
    settle();
    saveWidget(QStringLiteral("ChangePasswordDialog"), password);
    password->reject();
    // Has to be in place before showProfile() asks. The handler knows no profile path and would
    // answer that read with an empty list.
    o.server.enqueue(ScriptedResponse::json(
        200,
        QJsonObject{{QStringLiteral("username"), QStringLiteral("bursar")},
                    {QStringLiteral("name"), QStringLiteral("Rudo Dube")},
                    {QStringLiteral("role"), QStringLiteral("Senior Bursar")},
                    {QStringLiteral("school"), QStringLiteral("school001")},
                    {QStringLiteral("school_name"), QStringLiteral("Greenfield High School")}}));
    QCoro::waitFor(menu->showProfile());
    settle();
    // Without the dialog the picture is skipped and the run goes on.
    if (auto *profile = menu->findChild<QWidget *>(QStringLiteral("profileDialog"))) {
        saveWidget(QStringLiteral("ProfileDialog"), profile);
        profile->close();
    }
    nav.pop();

    // School settings: read from the server, then unknown (the server refused the read).
    auto *school = new SchoolSettingsScreen(*o.api);
    nav.push(school);
    (void)QTest::qWaitFor([school] { return !school->isLoading(); }, 5000);
    settle();
    save(QStringLiteral("SchoolSettingsScreen"));
    // Opened while the values from the first read are still on the page; the refused read below
    // comes later for that reason.
    FormDialog *edit = school->showEditDialog();
    settle();
    saveWidget(QStringLiteral("SchoolSettingsScreen-edit-dialog"), edit);
    edit->reject();
    o.server.enqueue(ScriptedResponse::json(
        503, QJsonObject{{QStringLiteral("detail"), QStringLiteral("Service unavailable")}}));
    // Loads the same page again, so the picture shows what a failed read does to a page that had
    // its values.
    QCoro::waitFor(school->load());
    settle();
    save(QStringLiteral("SchoolSettingsScreen-unknown"));
    nav.pop();

    // The offline/online test: offline before a run, then online with its results.
    o.connectivity->setOnline(false);
    auto *test = new OfflineOnlineTestScreen(*o.api, o.sync.get());
    nav.push(test);
    settle();
    save(QStringLiteral("OfflineOnlineTestScreen-offline"));
    // The state is set by hand, and before the run, so that the diagnostics start online. The page
    // itself stays the same from here to the server's stop.
    o.connectivity->setOnline(true);
    QCoro::waitFor(test->runDiagnostics());
    settle();
    save(QStringLiteral("OfflineOnlineTestScreen-results"));
    // A second page without a sync service, to give the diagnostics something to fail on. It lies
    // on top of the first, and the next pop() removes only this one, so `test` can be used again
    // below.
    auto *failing = new OfflineOnlineTestScreen(*o.api, nullptr);
    nav.push(failing);
    QCoro::waitFor(failing->runDiagnostics());
    settle();
    // The whole column, down to the failure card below the fold.
    saveWidget(QStringLiteral("OfflineOnlineTestScreen-errors"),
               failing->findChild<QWidget *>(QStringLiteral("offlineTestContent")));
    nav.pop();

    // A payment the server refused and a slip whose file went, then the server stopped.
    QJsonObject refused{{QStringLiteral("student_snapshot"),
                         QJsonObject{{QStringLiteral("surname"), QStringLiteral("Moyo")},
                                     {QStringLiteral("first_name"), QStringLiteral("Tendai")}}},
                        {QStringLiteral("amount"), 300},
                        {QStringLiteral("date_paid"), QStringLiteral("2024-05-02")},
                        {QStringLiteral("offline_created"), true},
                        {QStringLiteral("sync_error"), QStringLiteral("Student does not exist")}};
    // Written straight to the store with its sync_error already set, so no exchange with the
    // server is needed to get a refused payment.
    o.localStore->saveReceipt(refused);
    o.queue->addItem(
        QStringLiteral("slip_upload"),
        QJsonObject{{QStringLiteral("file_path"), QStringLiteral("/gone/slip-0417.pdf")},
                    {QStringLiteral("file_name"), QStringLiteral("slip-0417.pdf")}},
        QStringLiteral("slip-ref-1"));
    // Flushed while the server still answers, so the slip meets its missing file and not a dead
    // connection. Only then is the server stopped and the test run again; nothing after this point
    // can count on an answer.
    QCoro::waitFor(o.queue->flushPending());
    o.server.shutDown();
    QCoro::waitFor(test->runDiagnostics());
    settle();
    saveWidget(QStringLiteral("OfflineOnlineTestScreen-refused"),
               test->findChild<QWidget *>(QStringLiteral("offlineTestContent")));
    nav.pop();

    // "Logout" of the account menu says what was refused, and why, before the session goes.
    auto *leaving =
        new AccountMenuScreen(*o.api, {o.sync.get(), o.queue.get(), o.localStore.get()});
    // Unlike the first account menu, this one is given the sync service, the queue and the store,
    // which hold the refused work from the section above.
    nav.push(leaving);
    settle();
    // Not waited for here, because the question it raises is answered a few lines down; settle()
    // gives the dialog time to open.
    leaving->logout();
    settle();
    if (auto *ask = leaving->findChild<QDialog *>(QStringLiteral("waitingLogoutDialog"))) {
        saveWidget(QStringLiteral("AccountMenuScreen-logout-refused"), ask);
        ask->reject();
    }
    // Lets the logout deal with the answer while its page is still on the navigator.
    settle();
    nav.pop();
}

} // namespace korvane
