// The settings pages against a scripted server: the user's settings read and saved, what a
// sync says it did, the school's details (nothing made up, refusals kept in the dialog), the
// account menu (sign-out keeps the waiting work, the change of password, the profile) and the
// offline/online test page. The school's details are also written on the real server, where a
// clerk is refused.
#include "screen_fixture.h"

#include "areas/account/account_menu_screen.h"
#include "areas/account/offline_online_test_screen.h"
#include "areas/account/school_settings_screen.h"
#include "areas/account/settings_screen.h"
#include "areas/fees/fee_types_screen.h"
#include "core/version.h"
#include "server/server_process.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/alert_dialog.h"
#include "ui/form_dialog.h"
#include "ui/navigator.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A batch endpoint confirming every receipt except those listed as refused; empty lists for
// every read; `settingsStatus` for a save of the user's settings.
ScriptedServer::Handler officeServer(QStringList refused = {}, int settingsStatus = 200)
{
    // Both arguments are captured by value, because the handler runs long after officeServer() has
    // returned.
    return [refused, settingsStatus](const ScriptedRequest &r) {
        if (r.path == QLatin1String("/api/receipts/batch/")) {
            QJsonArray results;
            // Created receipts get ids from 101 upwards. The counter belongs to one request, so
            // the next batch starts at 101 again, and a refused receipt uses up no id.
            int n = 100;
            for (const QJsonValue &v : r.json().toArray()) {
                const QString temp = v.toObject().value("temp_id").toString();
                if (refused.contains(temp))
                    results.append(QJsonObject{{"temp_id", temp},
                                               {"status", "refused"},
                                               {"error", "Student does not exist"}});
                else
                    results.append(
                        QJsonObject{{"temp_id", temp}, {"status", "created"}, {"id", ++n}});
            }
            // The batch as a whole answers 200 even when receipts in it are refused; the refusal
            // stands in the result of each receipt. With t1, t2, t3 queued and t2 refused, the
            // results are created 101, refused, created 102.
            return ScriptedResponse::json(200, QJsonObject{{"results", results}});
        }
        // A status of 400 or more refuses the save with a fixed reason, which the page is expected
        // to show. Any other status sends the posted body back, as a server would return the
        // record it kept.
        if (r.path == QLatin1String("/settings/") && r.method == "POST") {
            if (settingsStatus >= 400)
                return ScriptedResponse::json(settingsStatus,
                                              QJsonObject{{"detail", "bank_name: too long"}});
            return ScriptedResponse::json(settingsStatus, r.json());
        }
        if (r.method == "GET")
            return ScriptedResponse::json(200, QJsonArray{});
        // A write to any other path fails with 404, so a request that no test planned for is not
        // mistaken for a success.
        return ScriptedResponse::json(404, QJsonObject{{"detail", "Not found"}});
    };
}

// The services a settings page reaches, with the queue and the background sync, and a window.
struct Office {
    // The order of the members matters: they are built from top to bottom, and the queue and the
    // sync take references to what fx holds. On destruction the order is reversed, so nav goes
    // first, while the services its pages were given still exist.
    ServiceFixture fx;
    ReceiptClient receipts;
    SyncManager queue;
    OfflineFirstSyncService sync;
    Navigator nav;

    // Without a base address the requests reach the scripted server of the fixture. A test passes
    // an address to talk to something else: a closed port in manualSyncReport, the real server in
    // schoolDetailsOnTheServer.
    explicit Office(std::optional<QUrl> base = {})
        : fx({}, base), receipts(*fx.api), queue(&receipts, nullptr),
          sync(*fx.api, *fx.localStore, *fx.connectivity, std::chrono::hours(1))
    {
        queue.init();
        // The sync works on the same queue that the tests fill and count. A page given just the
        // sync, as in offlineTestPageRefusedWorkAndServer, therefore sees the receipts queued
        // here.
        sync.setPendingQueue(&queue);
        fx.setEntry("access", "tok");
        fx.setEntry("username", "bursar");
        // Every route resolves to a bare page carrying that route's name. A sign-out can then land
        // on "/login" and be checked by name, with no real login screen built.
        nav.setRouteResolver([](const QString &route) { return new Page(route); });
        // The root page makes the depth 1, so a page opened by a test stands at depth 2 and a
        // sub-page over it at 3. The depth checks below count on this.
        nav.push(new Page(QStringLiteral("root")));
        nav.resize(1000, 900);
        // A widget counts as visible only when its window is shown, so the isVisible() checks on
        // notices and dialogs need this call.
        nav.show();
    }
    // Pushes the page and hands back the same pointer with its own type, so a test can go on
    // calling the methods of that screen. Answers for the page's first read must be set up before
    // this call, as opening it starts the read.
    template <typename P> P *open(P *page)
    {
        nav.push(page);
        return page;
    }
    // The struct points into this Office, so a screen given it must not be used after the Office
    // is gone.
    SignOutServices signOut() { return {&sync, &queue, fx.localStore.get()}; }
    // A slip the queue set aside: its file went before it could be sent.
    void queueLostSlip()
    {
        // Call this before queueReceipt(), as the queue must still be empty. When a QVERIFY fails
        // here it leaves this helper, not the test that called it; the test is marked as failed
        // but runs on.
        QVERIFY(queue.getAllItems().isEmpty()); // a flush would send the others too
        queue.addItem(
            QStringLiteral("slip_upload"),
            QJsonObject{{"file_path", "/nonexistent/korvane/slip.pdf"}, {"file_name", "slip.pdf"}},
            QStringLiteral("slip-ref-1"));
        // The flush finds no file at the path, so the slip is refused without an upload and stays
        // in the queue as set aside. That is why logoutSaysWhatWaits still counts it after the
        // sign-out.
        QCoro::waitFor(queue.flushPending());
    }
    void queueReceipt(const QString &tempId)
    {
        // This puts the receipt in the queue and sends nothing yet. The temp_id is what
        // officeServer() compares with its list of refused receipts, so a test chooses the outcome
        // by the name it gives here.
        queue.queuePending(QJsonObject{{"temp_id", tempId}, {"data", QJsonObject{{"amount", 10}}}});
    }
};

// The search goes through all descendants by object name, so it works for a page and for a dialog
// alike. The field has to exist under that name.
QString fieldText(QWidget *page, const char *name)
{
    return page->findChild<QLineEdit *>(QLatin1String(name))->text();
}

// Gives null when there is no such button. logoutSaysWhatWaits relies on this to check that "Sync
// now" is not offered.
QPushButton *button(QWidget *w, const char *name)
{
    return w->findChild<QPushButton *>(QLatin1String(name));
}

// Presses a button of an alert dialog that belongs to the page, waiting for the dialog first,
// since it may appear some time after the click that asked for it.
void answer(QWidget *page, const char *dialog, const char *text)
{
    AlertDialog *d = nullptr;
    // The assignment is part of the condition, so each try looks the dialog up again and d is set
    // once it exists. If it does not appear in time the macro returns, and d is not used.
    QTRY_VERIFY((d = page->findChild<AlertDialog *>(QLatin1String(dialog))) && d->isVisible());
    // Dialog buttons are named after their text: answer(page, "clearSetAsideDialog", "Clear")
    // presses "dialogButton:Clear".
    d->findChild<QPushButton *>(QStringLiteral("dialogButton:") + QLatin1String(text))->click();
}

QString labelText(QWidget *w, const char *name)
{
    return w->findChild<QLabel *>(QLatin1String(name))->text();
}

} // namespace

// Qt Test runs each private slot as a test, with two exceptions: init() runs before every test and
// every data row, and a slot ending in _data fills the table for the test of the same name. A new
// test has to be declared here to be run.
class TestSettingsScreens : public QObject {
    Q_OBJECT
private slots:
    // With animations off, a push, a pop or a closing dialog takes effect at once, and the tests
    // can check depth and current page straight after it. The setting is static, so it holds for
    // the navigator of every Office.
    void init() { Navigator::setAnimationsEnabled(false); }
    void settingsLoad_data();
    void settingsLoad();
    void settingsSave_data();
    void settingsSave();
    void manualSyncReport_data();
    void manualSyncReport();
    void schoolDetailsUnknownShowDefaultsAndNotice();
    void schoolSaveRefusedKeepsDialog();
    void schoolEntries();
    void schoolCurrenciesChosen();
    void schoolDetailsOnTheServer();
    void logoutSaysWhatWaits_data();
    void logoutSaysWhatWaits();
    void changePassword();
    void profile();
    void offlineTestPage();
    void offlineTestPageRefusedWorkAndServer();
};

// Each row gives the answer to the read and what the page must then show. saveAllowed also chooses
// how the test waits, so it has to agree with the status of the row.
void TestSettingsScreens::settingsLoad_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QString>("schoolName");
    QTest::addColumn<QString>("termDates");
    QTest::addColumn<bool>("autoSync");
    QTest::addColumn<bool>("saveAllowed");

    // The term dates arrive as the number 3 and must show as the text "3", not as an empty field.
    QTest::newRow("200") << 200
                         << QJsonObject{{"school_name", "Greenfield"},
                                        {"term_dates", 3},
                                        {"auto_sync", true}}
                         << "Greenfield"
                         << "3" << true << true;
    // The text "true" is not the boolean true, so the switch stays off. A missing school name or
    // term date leaves its field empty.
    QTest::newRow("200, switch as text") << 200 << QJsonObject{{"auto_sync", "true"}} << ""
                                         << "" << false << true;
    // A 404 counts as a successful read of a user who has no settings yet: the fields are empty
    // and saving is allowed, or the first settings could not be stored.
    QTest::newRow("404: none kept yet") << 404 << QJsonObject{{"detail", "Not found"}} << ""
                                        << "" << false << true;
    QTest::newRow("500: could not read") << 500 << QJsonObject{{"detail", "boom"}} << ""
                                         << "" << false << false;
}

void TestSettingsScreens::settingsLoad()
{
    QFETCH(int, status);
    QFETCH(QJsonObject, answer);
    QFETCH(QString, schoolName);
    QFETCH(QString, termDates);
    QFETCH(bool, autoSync);
    QFETCH(bool, saveAllowed);
    Office o;
    // The answer has to be queued before the page is opened, because opening it sends the request.
    o.fx.server.enqueue(ScriptedResponse::json(status, answer));
    auto *page = o.open(new SettingsScreen(*o.fx.api, &o.queue, &o.sync));
    // This shows that one request has arrived, not that its answer has been handled, hence the
    // further wait below.
    QTRY_COMPARE(o.fx.server.count("/settings/me/", "GET"), 1);
    // Save is off until a read succeeds, so a failed read is seen only once it is said.
    if (saveAllowed)
        QTRY_VERIFY(page->isLoaded());
    else
        QTRY_VERIFY(!page->statusText().isEmpty());
    QCOMPARE(button(page, "saveSettingsButton")->isEnabled(), saveAllowed);
    QCOMPARE(page->isLoaded(), saveAllowed);
    QCOMPARE(fieldText(page, "settingsSchoolName"), schoolName);
    QCOMPARE(fieldText(page, "settingsTermDates"), termDates);
    QCOMPARE(page->findChild<QCheckBox *>("settingsAutoSync")->isChecked(), autoSync);
    if (saveAllowed) {
        QCOMPARE(page->statusText(), QString());
    } else {
        // Said plainly, with a way to try again; the empty fields cannot be saved over the
        // real values.
        QCOMPARE(page->statusText(), QStringLiteral("Could not load settings: boom"));
        QVERIFY(button(page, "settingsRetry")->isVisible());
        // Calling save() directly goes past the disabled button, so this checks that the page
        // itself refuses to save after a failed read. The count of zero proves that no request
        // left.
        QCoro::waitFor(page->save());
        QCOMPARE(o.fx.server.count("/settings/", "POST"), 0);
    }
}

// One receipt is waiting in every row. The batches column says whether saving also sent it: a sync
// follows only a successful save with the switch on.
void TestSettingsScreens::settingsSave_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("autoSync");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("batches");

    QTest::newRow("200") << 200 << false << "Settings saved successfully" << 0;
    QTest::newRow("201") << 201 << false << "Settings saved successfully" << 0;
    // The switch is on here, yet no batch is expected, because a refused save must not start a
    // sync.
    QTest::newRow("400") << 400 << true << "Failed to save settings: bank_name: too long" << 0;
    // The one waiting receipt goes out in one batch, and the page adds the sync's result to its
    // message about the save.
    QTest::newRow("200, auto sync")
        << 200 << true << "Settings saved successfully. Sync completed: 1 sent" << 1;
}

void TestSettingsScreens::settingsSave()
{
    QFETCH(int, status);
    QFETCH(bool, autoSync);
    QFETCH(QString, text);
    QFETCH(int, batches);
    Office o;
    o.fx.server.setHandler(officeServer({}, status));
    // The queued answer serves the first request, the page's read, and the handler serves what
    // follows. Without it the read would get the empty list that officeServer() gives for a GET,
    // and there would be no bank name to carry over.
    o.fx.server.enqueue(ScriptedResponse::json(200, QJsonObject{{"bank_name", "CBZ"}}));
    o.queueReceipt("t1");
    auto *page = o.open(new SettingsScreen(*o.fx.api, &o.queue, &o.sync));
    QTRY_VERIFY(page->isLoaded());
    // The blanks and the leading zeros must arrive as typed: this page sends the account number as
    // text and does not trim it.
    page->findChild<QLineEdit *>("settingsAccountNumber")->setText(" 0012 ");
    page->findChild<QCheckBox *>("settingsAutoSync")->setChecked(autoSync);
    QCoro::waitFor(page->save());
    QCOMPARE(page->statusText(), text);
    QCOMPARE(o.fx.server.count("/api/receipts/batch/"), batches);
    // Request 0 is the read and request 1 the save; waiting for isLoaded() above fixes that order.
    // The body must hold all six settings: the bank name from the read, the typed account number,
    // the switch, and empty text for what was not filled in.
    const QJsonObject sent = o.fx.server.requests()[1].json().toObject();
    QCOMPARE(sent, (QJsonObject{{"school_name", ""},
                                {"logo_url", ""},
                                {"term_dates", ""},
                                {"bank_name", "CBZ"},
                                {"account_number", " 0012 "},
                                {"auto_sync", autoSync}}));
}

// The left column counts what must still be in the queue afterwards. A refused receipt counts as
// well as one that was not sent: of t1, t2 and t3 with t2 refused, two are sent and one is left.
void TestSettingsScreens::manualSyncReport_data()
{
    QTest::addColumn<QStringList>("queued");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("left");

    QTest::newRow("empty queue") << QStringList{} << QStringList{} << true
                                 << "Sync completed: nothing was waiting" << 0;
    QTest::newRow("payment sent, one refused")
        << QStringList{"t1", "t2", "t3"} << QStringList{"t2"} << true
        << "Sync incomplete: 2 sent, 1 refused: Student does not exist" << 1;
    // Here the text is just the end of the message. What stands before it depends on the network
    // error, so the test checks the beginning and the end separately.
    QTest::newRow("server unreachable")
        << QStringList{"t1", "t2"} << QStringList{} << false << "0 sent, 2 still waiting" << 2;
}

void TestSettingsScreens::manualSyncReport()
{
    QFETCH(QStringList, queued);
    QFETCH(QStringList, refused);
    QFETCH(bool, reachable);
    QFETCH(QString, text);
    QFETCH(int, left);
    // For an unreachable server the base address points to a closed port. The scripted server
    // still runs but gets no requests, so the handler set next has no effect in that row.
    Office o(reachable ? std::optional<QUrl>() : closedPortUrl());
    o.fx.server.setHandler(officeServer(refused));
    for (const QString &t : queued)
        o.queueReceipt(t);
    auto *page = new SettingsScreen(*o.fx.api, &o.queue, &o.sync);
    o.nav.push(page);
    QCoro::waitFor(page->manualSync());
    if (reachable) {
        QCOMPARE(page->statusText(), text);
    } else {
        QVERIFY2(page->statusText().startsWith("Sync failed: "), qPrintable(page->statusText()));
        QVERIFY2(page->statusText().endsWith(text), qPrintable(page->statusText()));
    }
    // Nothing is dropped: what was not confirmed is still queued.
    QCOMPARE(o.queue.getAllItems().size(), left);
    // "Completed" may be said only when nothing is left. With one receipt refused, left is 1 and
    // the message has to say "incomplete", which does not contain the word "completed".
    QVERIFY(!page->statusText().contains("completed") || left == 0);
}

void TestSettingsScreens::schoolDetailsUnknownShowDefaultsAndNotice()
{
    Office o;
    // Two answers are queued in the order they are used: the 500 for the read on opening, the 200
    // for the read started by the Retry button.
    o.fx.server.enqueue(ScriptedResponse::json(500, QJsonObject{{"detail", "database locked"}}));
    o.fx.server.enqueue(
        ScriptedResponse::json(200, QJsonObject{{"name", "Greenfield High"},
                                                {"address", "12 Acacia Rd"},
                                                {"phone", "+263 4 1"},
                                                {"email", "office@greenfield.ac.zw"}}));
    auto *page = o.open(new SchoolSettingsScreen(*o.fx.api));
    QTRY_VERIFY(!page->isLoading());
    QVERIFY(page->loadFailed());
    // After a failed read the card shows general wording in place of the details. The dialog
    // opened further down must show empty fields instead, as its content can be saved.
    QCOMPARE(labelText(page, "schoolName"), QStringLiteral("School Name"));
    QCOMPARE(labelText(page, "schoolAddress"), QStringLiteral("School Address"));
    QCOMPARE(labelText(page, "schoolPhone"), QStringLiteral("N/A"));
    QVERIFY(page->findChild<QWidget *>("schoolLoadNotice")->isVisible());
    QCOMPARE(labelText(page, "schoolLoadNoticeText"),
             QStringLiteral("The school's details could not be loaded: database locked"));
    // The dialog holds no placeholder that a save would write over the real details.
    FormDialog *dialog = page->showEditDialog();
    QCOMPARE(fieldText(dialog, "schoolNameField"), QString());
    QCOMPARE(fieldText(dialog, "schoolPhoneField"), QString());
    dialog->reject();

    // Retry takes the second queued answer. The card, the notice and a newly opened dialog must
    // all follow it.
    button(page, "schoolRetry")->click();
    QTRY_VERIFY(!page->isLoading() && !page->loadFailed());
    QCOMPARE(labelText(page, "schoolName"), QStringLiteral("Greenfield High"));
    QVERIFY(!page->findChild<QWidget *>("schoolLoadNotice")->isVisible());
    dialog = page->showEditDialog();
    QCOMPARE(fieldText(dialog, "schoolNameField"), QStringLiteral("Greenfield High"));
    QCOMPARE(dialog->findChild<QPlainTextEdit *>("schoolAddressField")->toPlainText(),
             QStringLiteral("12 Acacia Rd"));
    dialog->reject();
}

// A 4xx keeps the dialog open with the server's reason and the card as it was; a 2xx closes it
// and the card shows the record the server kept.
void TestSettingsScreens::schoolSaveRefusedKeepsDialog()
{
    // Three answers are queued for three requests: the read, the save the server refuses, and the
    // save it accepts. A request sent by mistake would take the wrong answer and upset all the
    // later steps.
    Office o;
    const QJsonObject kept{{"name", "Greenfield"}, {"address", ""}, {"phone", ""}, {"email", ""}};
    o.fx.server.enqueue(ScriptedResponse::json(200, kept));
    o.fx.server.enqueue(ScriptedResponse::json(
        400, QJsonObject{{"email", QJsonArray{"Enter a valid email address."}}}));
    o.fx.server.enqueue(ScriptedResponse::json(200, QJsonObject{{"name", "Greenfield High"},
                                                                {"address", "PO Box 1"},
                                                                {"phone", "04-1"},
                                                                {"email", "a@b.zw"}}));
    auto *page = o.open(new SchoolSettingsScreen(*o.fx.api));
    QTRY_VERIFY(!page->isLoading());
    // A QPointer turns null when the dialog is deleted, so the wait after the accepted save can
    // accept either a hidden or a deleted dialog.
    QPointer<FormDialog> dialog = page->showEditDialog();
    dialog->findChild<QLineEdit *>("schoolNameField")->setText("  Greenfield High ");
    // What is plainly not an address or a number is refused here, with nothing sent.
    dialog->findChild<QLineEdit *>("schoolEmailField")->setText("not-an-email");
    button(dialog, "dialogButton:Save")->click();
    QTRY_VERIFY(dialog->findChild<QLabel *>("dialogError")->isVisible());
    QCOMPARE(dialog->findChild<QLabel *>("dialogError")->text(),
             QStringLiteral("Email must be an e-mail address with \"@\""));
    // This address has an "@" and passes the form's own check, so the phone number is the next
    // thing to be refused. Once the phone is corrected, the same address goes out and the server
    // refuses it.
    dialog->findChild<QLineEdit *>("schoolEmailField")->setText("office@greenfield");
    dialog->findChild<QLineEdit *>("schoolPhoneField")->setText("call-me-maybe");
    button(dialog, "dialogButton:Save")->click();
    QCOMPARE(dialog->findChild<QLabel *>("dialogError")->text(),
             QStringLiteral("Phone may hold only digits, blanks and + - ( )"));
    // The one request is the read on opening: neither of the two refused attempts reached the
    // server.
    QCOMPARE(o.fx.server.requests().size(), 1);
    dialog->findChild<QLineEdit *>("schoolPhoneField")->setText("04-1");
    button(dialog, "dialogButton:Save")->click();
    // The error label is already visible from the checks before, so the wait has to look at its
    // text, not at its visibility.
    QTRY_VERIFY(dialog->findChild<QLabel *>("dialogError")->text().startsWith("Error updating"));
    // The server names the field and gives a list of reasons, {"email": ["Enter a valid email
    // address."]}, which the dialog shows as "email: Enter a valid email address.".
    QCOMPARE(dialog->findChild<QLabel *>("dialogError")->text(),
             QStringLiteral("Error updating information: email: Enter a valid email address."));
    QVERIFY(dialog->isVisible());
    QCOMPARE(labelText(page, "schoolName"), QStringLiteral("Greenfield"));
    QCOMPARE(o.fx.server.requests()[1].json().toObject().value("name").toString(),
             QStringLiteral("Greenfield High")); // trimmed

    // The same entries are sent again and this time accepted. The answer differs from what was
    // typed: the address "PO Box 1" was not entered at all, and the e-mail is another one. Finding
    // these values afterwards proves that the page took them from the answer and not from the
    // dialog.
    button(dialog, "dialogButton:Save")->click();
    QTRY_VERIFY(!dialog || !dialog->isVisible());
    QCOMPARE(labelText(page, "schoolName"), QStringLiteral("Greenfield High"));
    QCOMPARE(labelText(page, "schoolAddress"), QStringLiteral("PO Box 1"));
    QCOMPARE(o.nav.toast()->text(), QStringLiteral("School information updated successfully"));
    QCOMPARE(page->schoolInfo()->value("email").toString(), QStringLiteral("a@b.zw"));
}

void TestSettingsScreens::schoolEntries()
{
    Office o;
    // A handler is used instead of queued answers because the school's details are read twice here
    // and the fee types page sends reads of its own, in an order the test need not know.
    o.fx.server.setHandler([](const ScriptedRequest &r) {
        if (r.path == QLatin1String("/api/school-settings/"))
            return ScriptedResponse::json(200, QJsonObject{{"name", "Greenfield"}});
        return ScriptedResponse::json(200, QJsonArray{});
    });
    auto *page = o.open(new SchoolSettingsScreen(*o.fx.api));
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(SchoolSettingsScreen::entryTitles().size(), 9);
    for (const QString &title :
         {QStringLiteral("Invoice Branding"), QStringLiteral("Receipt Templates"),
          QStringLiteral("Backup & Restore")}) {
        page->activate(title);
        QVERIFY(o.nav.toast()->text().startsWith("Coming soon: "));
        // These entries show a message and open nothing: the depth stays at 2, the root and this
        // page.
        QCOMPARE(o.nav.depth(), 2);
    }
    QCOMPARE(o.fx.server.count("/api/school-settings/"), 1);
    // A sub-page opens over it; its closing reloads the school's details.
    page->setPageFactory(QStringLiteral("Fee Types"),
                         [&o] { return new FeeTypesScreen(*o.fx.api); });
    // The factory set above makes the entry open a fee types page built on this Office's services.
    // The depth then goes from 2 to 3.
    page->activate(QStringLiteral("Fee Types"));
    QCOMPARE(o.nav.depth(), 3);
    QCOMPARE(o.nav.current()->metaObject()->className(), "korvane::FeeTypesScreen");
    o.nav.pop();
    QTRY_COMPARE(o.fx.server.count("/api/school-settings/"), 2);
}

// The currencies the school accepts: shown on its card, chosen in their dialog, and only what
// the server kept is shown after.
void TestSettingsScreens::schoolCurrenciesChosen()
{
    Office o;
    QJsonObject kept{
        {"name", "Greenfield"}, {"currency", "USD"}, {"accepted_currencies", QJsonArray{}}};
    // The handler holds kept by reference, so a save changes the record that later reads return.
    // It takes over the accepted currencies alone; the main currency stays USD whatever the page
    // sends.
    o.fx.server.setHandler([&kept](const ScriptedRequest &r) {
        if (r.path == QLatin1String("/settings/") && r.method == "POST")
            kept.insert("accepted_currencies", r.json().toObject().value("accepted_currencies"));
        return ScriptedResponse::json(200, kept);
    });
    auto *page = o.open(new SchoolSettingsScreen(*o.fx.api));
    QTRY_VERIFY(!page->isLoading());
    // With an empty list of accepted currencies the card names the main currency and leaves out
    // the "also accepts" part.
    QCOMPARE(labelText(page, "schoolCurrencies"), QStringLiteral("Currency: US dollars"));
    QPointer<FormDialog> dialog = page->showCurrenciesDialog();
    // Each checkbox is named "accept_" followed by the currency code. ZWG is the code sent to the
    // server, ZiG the name shown on the card.
    auto *zig = dialog->findChild<QCheckBox *>("accept_ZWG");
    QVERIFY(zig && !zig->isChecked());
    zig->setChecked(true);
    button(dialog, "dialogButton:Save")->click();
    QTRY_VERIFY(!dialog || !dialog->isVisible());
    // The list holds the additional currencies only: ZWG is sent, and USD, being the main
    // currency, is not repeated in it.
    QCOMPARE(o.fx.server.requests().last().json().toObject().value("accepted_currencies"),
             QJsonValue(QJsonArray{"ZWG"}));
    QCOMPARE(labelText(page, "schoolCurrencies"),
             QStringLiteral("Currency: US dollars · also accepts ZiG"));
    // Opened again, it shows what the school accepts now.
    dialog = page->showCurrenciesDialog();
    QVERIFY(dialog->findChild<QCheckBox *>("accept_ZWG")->isChecked());
    QVERIFY(!dialog->findChild<QCheckBox *>("accept_ZAR")->isChecked());
    dialog->reject();
}

// The bursar has to come first: the clerk's round expects to read the name that the bursar's round
// saved.
void TestSettingsScreens::schoolDetailsOnTheServer()
{
    // One server serves both rounds, so its record outlives the Office of the first user. Each
    // round builds its own Office, and what the clerk sees must come from the server.
    ServerProcess server;
    // If the server does not start, its own output becomes the failure message.
    QVERIFY2(server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             server.output().constData());
    for (const QString &user : {QStringLiteral("bursar"), QStringLiteral("clerk")}) {
        Office o(server.baseUrl());
        QVERIFY(QCoro::waitFor(o.fx.api->login(user, ServerProcess::defaultDemoPassword())).ok());
        auto *page = o.open(new SchoolSettingsScreen(*o.fx.api));
        // A real process answers more slowly than the scripted server, so the waits here last up
        // to 10 seconds instead of the 5 that Qt Test allows by default.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 10000);
        QVERIFY(!page->loadFailed());
        // Read before anything is typed: in the clerk's round this is the proof that the bursar's
        // save was kept by the server and not just shown on the card.
        const QString before = labelText(page, "schoolName");
        QPointer<FormDialog> dialog = page->showEditDialog();
        dialog->findChild<QLineEdit *>("schoolNameField")->setText("Greenfield High");
        dialog->findChild<QLineEdit *>("schoolPhoneField")->setText("+263 4 123456");
        button(dialog, "dialogButton:Save")->click();
        if (user == QLatin1String("bursar")) {
            QTRY_VERIFY_WITH_TIMEOUT(!dialog || !dialog->isVisible(), 10000);
            QCOMPARE(labelText(page, "schoolName"), QStringLiteral("Greenfield High"));
            QCOMPARE(labelText(page, "schoolPhone"), QStringLiteral("+263 4 123456"));
        } else {
            // A clerk may read the school's details but not change them.
            QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<QLabel *>("dialogError")->isVisible(),
                                     10000);
            // The reason comes from the server. The form lets the clerk type and press Save, and
            // the refusal is shown in the dialog, which stays open.
            QCOMPARE(dialog->findChild<QLabel *>("dialogError")->text(),
                     QStringLiteral("Error updating information: You do not have permission to "
                                    "perform this action."));
            QCOMPARE(labelText(page, "schoolName"), QStringLiteral("Greenfield High"));
            QCOMPARE(before, QStringLiteral("Greenfield High"));
            dialog->reject();
        }
    }
}

// offersSync says whether the dialog has a "Sync now" button. It is there as soon as something can
// still be sent, so the row with both kinds of work has it and the row with just a refused slip
// does not.
void TestSettingsScreens::logoutSaysWhatWaits_data()
{
    QTest::addColumn<bool>("payment");
    QTest::addColumn<bool>("lostSlip");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("offersSync");

    QTest::newRow("a waiting payment")
        << true << false << QStringList{"1 payment is waiting to be sent to the server."} << true;
    // A refusal is told with its reason; sending again would not help it.
    QTest::newRow("only a set-aside slip")
        << false << true
        << QStringList{"1 slip was refused by the server and set aside.",
                       "Slip slip.pdf: Slip file not found: /nonexistent/korvane/slip.pdf"}
        << false;
    QTest::newRow("both") << true << true
                          << QStringList{"1 payment is waiting to be sent to the server.",
                                         "1 slip was refused by the server and set aside."}
                          << true;
}

// "Logout" of the account menu asks as the dashboards do, from the one count of what waits,
// and signing out keeps all of it.
void TestSettingsScreens::logoutSaysWhatWaits()
{
    QFETCH(bool, payment);
    QFETCH(bool, lostSlip);
    QFETCH(QStringList, texts);
    QFETCH(bool, offersSync);

    Office o;
    if (lostSlip)
        o.queueLostSlip();
    if (payment)
        o.queueReceipt("t1");
    // Forgets what was sent while the queue was being prepared, so that the count of zero at the
    // end speaks of the sign-out alone.
    o.fx.server.clearRequests();
    // A cached list is put in place so the test can show that signing out removes it, while the
    // queue is kept.
    o.fx.api->setCache("students", QJsonArray{1}, 60);
    QPointer<AccountMenuScreen> page = o.open(new AccountMenuScreen(*o.fx.api, o.signOut()));
    QCOMPARE(AccountMenuScreen::entryLabels(),
             (QStringList{"Profile", "Change Password", "Settings & Sync", "Logout"}));
    // The task runs until it waits for the dialog and is not waited for here: the test itself must
    // press the button, so waiting now would block it. It is collected once the button has been
    // clicked.
    QCoro::Task<bool> signingOut = page->logout();
    AlertDialog *dialog = nullptr;
    // Signed out without asking, the page is gone.
    QTRY_VERIFY(page && (dialog = page->findChild<AlertDialog *>("waitingLogoutDialog")) &&
                dialog->isVisible());
    // The message may be spread over several labels, so all texts of the dialog are gathered and
    // each expected one must match a whole label.
    QStringList shown;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        shown << label->text();
    for (const QString &text : texts)
        QVERIFY2(shown.contains(text), qPrintable(shown.join(" | ")));
    // Payments and slips must be named as what they are and not counted a second time as a general
    // change.
    QVERIFY(!shown.contains(QStringLiteral("1 change is waiting to be sent to the server.")));
    QCOMPARE(bool(button(dialog, "dialogButton:Sync now")), offersSync);
    button(dialog, "dialogButton:Sign out and keep them")->click();
    // A task can be moved but not copied, hence std::move. Its result is true when the user was
    // signed out.
    QVERIFY(QCoro::waitFor(std::move(signingOut)));

    // The login page replaces the whole stack, the root and the account menu, so there is no page
    // left to go back to.
    QCOMPARE(o.nav.depth(), 1);
    QCOMPARE(o.nav.current()->routeName(), QStringLiteral("/login"));
    QVERIFY(!o.fx.api->getCache("students"));
    // Nothing waiting is lost by signing out: the row with both kinds of work still has 1 + 1 = 2
    // items.
    QCOMPARE(o.queue.getAllItems().size(), int(payment) + int(lostSlip));
    QCOMPARE(o.fx.server.requests().size(), 0);
}

void TestSettingsScreens::changePassword()
{
    Office o;
    // One answer is enough for three attempts, as the form refuses the first two by itself. If one
    // of them were sent, it would use up this answer.
    o.fx.server.enqueue(ScriptedResponse::json(
        400,
        QJsonObject{{"current_password", QJsonArray{"The current password is not correct."}}}));
    auto *page = o.open(new AccountMenuScreen(*o.fx.api, o.signOut()));
    QPointer<FormDialog> dialog = page->showChangePassword();
    // Fills all three fields and presses Save. The same dialog is used for every attempt, as a
    // refusal leaves it open.
    const auto fill = [&](const QString &current, const QString &next, const QString &repeat) {
        dialog->findChild<QLineEdit *>("currentPassword")->setText(current);
        dialog->findChild<QLineEdit *>("newPassword")->setText(next);
        dialog->findChild<QLineEdit *>("repeatPassword")->setText(repeat);
        button(dialog, "dialogButton:Save")->click();
    };
    auto *error = dialog->findChild<QLabel *>("dialogError");
    QCOMPARE(dialog->findChild<QLineEdit *>("newPassword")->echoMode(), QLineEdit::Password);
    fill("old-pass-1", "new-pass-1", "new-pass-2");
    QCOMPARE(error->text(), QStringLiteral("The new passwords do not match"));
    // Both entries agree, so the length is the one thing wrong: "short" has 5 characters and 8 are
    // needed.
    fill("old-pass-1", "short", "short");
    QCOMPARE(error->text(), QStringLiteral("The password must have at least 8 characters"));
    QCOMPARE(o.fx.server.requests().size(), 0); // nothing sent for what the form refuses

    fill("wrong-pass", "new-pass-1", "new-pass-1");
    QTRY_COMPARE(error->text(),
                 QStringLiteral("Password not changed: current_password: The current "
                                "password is not correct."));
    QVERIFY(dialog->isVisible());
    // The third attempt is the first request of this test. The body must hold two fields; the
    // repeated password is compared in the form and not sent.
    const ScriptedRequest &sent = o.fx.server.requests().first();
    QCOMPARE(sent.path, QStringLiteral("/api/users/me/password/"));
    QCOMPARE(sent.json().toObject(),
             (QJsonObject{{"current_password", "wrong-pass"}, {"new_password", "new-pass-1"}}));
}

void TestSettingsScreens::profile()
{
    Office o;
    // The school id and the role set here are what the profile falls back on when the server
    // fails. The user name "bursar" comes from the entries made by Office.
    o.fx.setEntry("school_id", "school001");
    o.fx.api->roleNotifier().setValue(QStringLiteral("Senior Bursar"));
    // Two answers for two openings of the profile: a full record first, then a failure.
    o.fx.server.enqueue(
        ScriptedResponse::json(200, QJsonObject{{"username", "bursar"},
                                                {"name", "Rudo Dube"},
                                                {"role", "Senior Bursar"},
                                                {"school", "school001"},
                                                {"school_name", "Greenfield High"}}));
    o.fx.server.enqueue(ScriptedResponse::json(500, QJsonObject{{"detail", "boom"}}));
    auto *page = o.open(new AccountMenuScreen(*o.fx.api, o.signOut()));
    QCoro::waitFor(page->showProfile());
    QWidget *dialog = page->findChild<QWidget *>("profileDialog");
    QCOMPARE(labelText(dialog, "profileName"), QStringLiteral("Name: Rudo Dube"));
    QCOMPARE(labelText(dialog, "profileRole"), QStringLiteral("Role: Senior Bursar"));
    QCOMPARE(labelText(dialog, "profileSchool"), QStringLiteral("School: Greenfield High"));
    // The first dialog has to go before the second opening, or the search by name could find it
    // again with its old values.
    delete dialog;

    // The server does not answer: what this sign-in kept, and said so.
    QCoro::waitFor(page->showProfile());
    dialog = page->findChild<QWidget *>("profileDialog");
    // Without the server's record the sign-in name stands in for the full name, and the school's
    // id for its name.
    QCOMPARE(labelText(dialog, "profileName"), QStringLiteral("Name: bursar"));
    QCOMPARE(labelText(dialog, "profileRole"), QStringLiteral("Role: Senior Bursar"));
    QCOMPARE(labelText(dialog, "profileSchool"), QStringLiteral("School: school001"));
    // The note ends with the server's reason in brackets, so the user can tell that these are kept
    // values.
    QVERIFY(labelText(dialog, "profileNote").endsWith("(boom)"));
}

void TestSettingsScreens::offlineTestPage()
{
    Office o;
    o.fx.connectivity->setOnline(false);
    // No sync is passed, to test how the page reports its absence at the end. The network is set
    // offline before the page is built, so it must read the state on opening and not wait for a
    // change.
    auto *page = o.open(new OfflineOnlineTestScreen(*o.fx.api, nullptr));
    QPushButton *force = button(page, "forceSyncButton");
    QCOMPARE(labelText(page, "onlineStatusTitle"), QStringLiteral("OFFLINE"));
    QCOMPARE(force->text(), QStringLiteral("Sync (Offline)"));
    QVERIFY(!force->isEnabled());
    QCOMPARE(page->statusMessage(), QStringLiteral("Ready to run diagnostics"));
    // The title and the button are checked with no wait in between, so the page has to follow the
    // change of the network state at once.
    o.fx.connectivity->setOnline(true);
    QCOMPARE(labelText(page, "onlineStatusTitle"), QStringLiteral("ONLINE"));
    QCOMPARE(force->text(), QStringLiteral("Force Sync Now"));
    QVERIFY(force->isEnabled());

    o.fx.server.setHandler(officeServer());
    QCoro::waitFor(page->runDiagnostics());
    QCOMPARE(page->statusMessage(), QStringLiteral("Diagnostics complete"));
    // The card's name is passed as the failure message, so a failing run tells which of the five
    // is missing.
    for (const char *card :
         {"storageCard", "syncStatusCard", "serviceStatusCard", "offlineAuthCard", "errorsCard"})
        QVERIFY2(page->findChild<QWidget *>(QLatin1String(card)), card);
    QCOMPARE(labelText(page, "count:Students"), QStringLiteral("0"));
    // Without the background sync its two groups fail, and say so.
    QCOMPARE(labelText(page, "error:sync_error"),
             QStringLiteral("sync_error: The background sync is not running"));
    QVERIFY(page->findChild<QLabel *>("error:offline_api_error"));
}

// Work the server refused is counted, shown with its reason, a finding, and cleared once read;
// a server that does not answer is a finding too.
void TestSettingsScreens::offlineTestPageRefusedWorkAndServer()
{
    Office o;
    o.fx.server.setHandler(officeServer({"t1"}));
    o.queueReceipt("t1");
    // The server refuses t1, and the queue keeps it as set aside instead of dropping it. The
    // diagnostics below need this state before they run.
    QCoro::waitFor(o.queue.flushPending());
    QCOMPARE(o.queue.refusedCount(), 1);
    auto *page = o.open(new OfflineOnlineTestScreen(*o.fx.api, &o.sync));
    QCoro::waitFor(page->runDiagnostics());
    // The refused payment is counted in both places: it has not reached the server, and it has
    // been set aside.
    QCOMPARE(labelText(page, "unsyncedItems"), QStringLiteral("1"));
    QCOMPARE(labelText(page, "setAsideItems"), QStringLiteral("1"));
    // What a school sends for help names the refusal, the server and the version.
    button(page, "copyDiagnosticsButton")->click();
    const QString copied = QGuiApplication::clipboard()->text();
    for (const QString &expected :
         {QStringLiteral("Version: " KORVANE_VERSION),
          QStringLiteral("Server: ") + o.fx.server.baseUrl().toString(),
          QStringLiteral("Refused and set aside: 1"), QStringLiteral("Student does not exist")})
        QVERIFY2(copied.contains(expected), qPrintable(copied));
    // The copied text is meant to be passed on, so it must not carry an authorization header with
    // the user's token.
    QVERIFY(!copied.contains(QLatin1String("Bearer ")));
    // Only the beginning and the end of the line are checked: the kind of work and the server's
    // reason. What stands between them is left open.
    QVERIFY(labelText(page, "setAside:0").startsWith(QStringLiteral("Payment ")));
    QVERIFY(labelText(page, "setAside:0").endsWith(QStringLiteral(": Student does not exist")));
    QVERIFY(labelText(page, "error:set_aside_error")
                .startsWith(QStringLiteral(
                    "set_aside_error: 1 payment was refused by the server and set aside.")));
    // With refused work among the findings, the page must not log that everything works.
    QVERIFY(
        !o.fx.log.contains(QStringLiteral("🎉 All offline/online services are FULLY OPERATIONAL!")));

    // Cancelled, nothing goes; cleared, the payment leaves the queue and the findings.
    button(page, "clearSetAside:0")->click();
    answer(page, "clearSetAsideDialog", "Cancel");
    // The cancelled dialog must be gone before the next click, or answer() could find it instead
    // of the new one.
    QTRY_VERIFY(!page->findChild<AlertDialog *>("clearSetAsideDialog"));
    QCOMPARE(o.queue.getAllItems().size(), 1);
    button(page, "clearSetAside:0")->click();
    answer(page, "clearSetAsideDialog", "Clear");
    // Clearing brings the page up to date by itself; the test does not run the diagnostics again.
    QTRY_COMPARE(labelText(page, "unsyncedItems"), QStringLiteral("0"));
    QCOMPARE(o.queue.getAllItems().size(), 0);
    QVERIFY(page->statusMessage().startsWith(QStringLiteral("Cleared: Payment ")));
    QTRY_VERIFY(!page->findChild<QWidget *>("setAsideCard"));
    QVERIFY(!page->findChild<QLabel *>("error:set_aside_error"));
    // The refused payment was the last finding, so the card that lists findings goes with it.
    QVERIFY(!page->findChild<QWidget *>("errorsCard"));

    // The server stopped: the network is up, but the page says the server does not answer.
    const QString address = o.fx.server.baseUrl().toString();
    // The address was read before the shutdown, for comparison with the message. The network state
    // is left online, so the finding has to come from the server's silence and not from the
    // offline state.
    o.fx.server.shutDown();
    QCoro::waitFor(page->runDiagnostics());
    QCOMPARE(labelText(page, "error:server_error"), QStringLiteral("server_error: The server at ") +
                                                        address +
                                                        QStringLiteral(" cannot be reached"));
}

// Creates a main() with a QApplication, which the widgets need. The .moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestSettingsScreens)
#include "tst_settings_screens.moc"
