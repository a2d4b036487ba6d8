/*
 * Runs the bank list page in a real Navigator against a scripted server whose handler keeps the
 * banks, so a create or delete the page sends changes what its next read returns. The order of
 * setup matters: the service fixture first, then the bank server on top of it with its failure
 * switches set, and only then the harness, because the page reads as soon as it opens. The tests
 * wait for that read to end, act through the page's own buttons and dialogs, and compare what is
 * shown with what the server holds and was asked.
 */
#include "screen_fixture.h"

#include "areas/banking/banks_management_screen.h"
#include "ui/navigator.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace korvane;
using namespace korvane::test;

namespace {

// A bank list held by the scripted server, changed by the page's requests.
struct BankServer {
    // A reference, so the fixture has to be declared before this object and outlive it.
    ServiceFixture &fx;
    // Answers each read as it stands at that moment. Tests also assign it directly, to stand for a
    // change the page did not make.
    QJsonArray banks;
    // Moves only with accepted creates. Banks that a test puts in the list itself do not advance
    // it, so their ids are the test's own concern.
    int nextId = 1;
    int failCreateAt = -1; // the create request (counting from 0) that is refused
    bool refuseDelete = false;
    // Counts refused creates too: with failCreateAt = 3 it ends at 4 while the list holds 3.
    int creates = 0;
    int failReads = 0; // the next reads refused with a 500

    explicit BankServer(ServiceFixture &f) : fx(f)
    {
        // The handler captures this object by address, so it must stay where it was built for as
        // long as requests may arrive.
        fx.server.setHandler([this](const ScriptedRequest &r) {
            if (r.path == QLatin1String("/api/school-settings/") && r.method == "GET")
                return ScriptedResponse::json(
                    200, QJsonObject{{"name", "Demo"}, {"accepted_currencies", QJsonArray{"ZWG"}}});
            // The count is tested before it drops: with failReads = 1 the first read sees 1 and
            // gets the 500, the next sees 0 and gets the list. Later reads take it below zero,
            // which still means no failure.
            if (r.path == QLatin1String("/api/banks/") && r.method == "GET")
                return failReads-- > 0
                           ? ScriptedResponse::json(500, QJsonObject{{"detail", "Database locked"}})
                           : ScriptedResponse::json(200, banks);
            if (r.path == QLatin1String("/api/banks/") && r.method == "POST") {
                // Compared before it is raised, so the first create is number 0 and the default of
                // -1 never matches.
                if (creates++ == failCreateAt)
                    return ScriptedResponse::json(
                        400,
                        QJsonObject{{QStringLiteral("detail"), QStringLiteral("Duplicate name")}});
                QJsonObject b = r.json().toObject();
                b.insert(QStringLiteral("id"), nextId++);
                banks.append(b);
                return ScriptedResponse::json(201, b);
            }
            if (r.path.startsWith(QLatin1String("/api/banks/")) && r.method == "DELETE") {
                if (refuseDelete)
                    return ScriptedResponse::json(403, QJsonObject{});
                // Splitting "/api/banks/5/" at the slashes gives "", "api", "banks", "5", "", so
                // field 3 is the id.
                const QString id = r.path.section(QLatin1Char('/'), 3, 3);
                for (int i = 0; i < banks.size(); ++i)
                    if (QString::number(banks[i].toObject().value(QLatin1String("id")).toInt()) ==
                        id)
                        banks.removeAt(i);
                return ScriptedResponse::json(204, QJsonValue());
            }
            return ScriptedResponse::json(404, QJsonObject{});
        });
    }
    // Bodies as the page sent them, without the id the server adds, and with the refused creates
    // included.
    QList<QJsonObject> posted() const
    {
        QList<QJsonObject> out;
        for (const ScriptedRequest &r : fx.server.requests())
            if (r.method == "POST")
                out << r.json().toObject();
        return out;
    }
};

// Declared after the fixture in each test, so the window is destroyed before the services its page
// refers to.
struct Harness {
    Navigator nav;
    BanksManagementScreen *page;
    explicit Harness(ServiceFixture &fx)
    {
        page = new BanksManagementScreen(*fx.api);
        nav.push(page);
        nav.resize(900, 700);
        nav.show();
    }
    // The name must match a child that exists: findChild gives null otherwise, and the tests use
    // the result directly.
    template <typename T> T *child(const char *name)
    {
        return page->findChild<T *>(QLatin1String(name));
    }
    QStringList shownNames()
    {
        QStringList out;
        // A card marked "dying" can still be found under the page, so its name is left out. A
        // parent without the property reads as false and is counted.
        for (QLabel *l : page->findChildren<QLabel *>(QStringLiteral("bankName")))
            if (!l->parent()->property("dying").toBool())
                out << l->text();
        return out;
    }
};

} // namespace

class TestBanksManagementScreen : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }

    void emptyListOffersDefaultsAndLoadsThemInOrder()
    {
        ServiceFixture fx;
        BankServer server(fx);
        Harness h(fx);
        QTRY_VERIFY(!h.page->isLoading());
        QVERIFY(h.child<QToolButton>("loadDefaultsAction")->isVisible());
        QVERIFY(h.child<QPushButton>("loadDefaultsButton")->isVisible());
        QVERIFY(!h.child<QPushButton>("addBankButton")->isVisible());

        h.child<QPushButton>("loadDefaultsButton")->click();
        // The list fills only after one request for each name, hence the retry rather than a
        // single look.
        QTRY_COMPARE(h.page->banks().size(), 14);
        QStringList names;
        for (const QJsonObject &b : server.posted()) {
            names << b.value(QLatin1String("name")).toString();
            // Holds for a field that is empty and for one left out, since both read as an empty
            // string.
            QCOMPARE(b.value(QLatin1String("account_number")).toString(), QString());
        }
        // Compares the order as well as the names: the creates have to reach the server in the
        // order of the default list.
        QCOMPARE(names, BanksManagementScreen::defaultBankNames());
        QTRY_COMPARE(h.nav.toast()->text(), QStringLiteral("Default banks loaded successfully"));
        QVERIFY(!h.child<QToolButton>("loadDefaultsAction")->isVisible());
        QVERIFY(h.child<QPushButton>("addBankButton")->isVisible());
    }

    void defaultsStopAtFirstFailure()
    {
        ServiceFixture fx;
        BankServer server(fx);
        // Creates 0, 1 and 2 are accepted and number 3 is refused, which gives the 4 requests and
        // 3 banks checked below.
        server.failCreateAt = 3;
        Harness h(fx);
        QTRY_VERIFY(!h.page->isLoading());
        // Taken once the first load is over, so only reads caused by loading the defaults are
        // counted against it.
        const int gets = fx.server.count(QStringLiteral("/api/banks/"), "GET");
        h.page->loadDefaultBanks();
        QTRY_COMPARE(h.nav.toast()->text(),
                     QStringLiteral("Error loading default banks: Duplicate name"));
        QCOMPARE(server.creates, 4);
        QCOMPARE(server.banks.size(), 3);
        // One fresh read before the first create, none after the failure.
        QCOMPARE(fx.server.count(QStringLiteral("/api/banks/"), "GET"), gets + 1);
    }

    // A refused read is not an empty list: nothing offers the defaults until a read succeeds
    // and finds no bank, and a fresh read just before the first create must agree.
    void defaultsOnlyAfterAReadThatFoundNoBank()
    {
        ServiceFixture fx;
        BankServer server(fx);
        server.banks = QJsonArray{QJsonObject{{"id", 1}, {"name", "CBZ Bank"}}};
        // Set before the harness is built, since it is the page's opening read that must fail. The
        // server does hold a bank at this point.
        server.failReads = 1;
        Harness h(fx);
        QTRY_VERIFY(!h.page->isLoading());
        QVERIFY(h.child<QWidget>("loadFailed")->isVisible());
        QCOMPARE(h.child<QLabel>("loadError")->text(), QStringLiteral("Database locked"));
        QVERIFY(!h.child<QPushButton>("loadDefaultsButton")->isVisible());
        QVERIFY(!h.child<QToolButton>("loadDefaultsAction")->isVisible());
        // Called directly because both buttons are hidden: the page itself has to hold back, not
        // merely hide the way in.
        h.page->loadDefaultBanks();
        QCOMPARE(server.creates, 0);

        h.child<QPushButton>("retryButton")->click();
        QTRY_COMPARE(h.shownNames(), QStringList{"CBZ Bank"});
        QVERIFY(!h.child<QToolButton>("loadDefaultsAction")->isVisible());

        // Read empty, then the banks arrive from another desk before the defaults are pressed.
        server.banks = QJsonArray();
        h.page->loadBanks();
        QTRY_VERIFY(h.child<QPushButton>("loadDefaultsButton")->isVisible());
        // Changed without telling the page, which still offers the defaults. The read made by the
        // click finds ZB Bank and shows it instead of creating anything.
        server.banks = QJsonArray{QJsonObject{{"id", 2}, {"name", "ZB Bank"}}};
        h.child<QPushButton>("loadDefaultsButton")->click();
        QTRY_COMPARE(h.shownNames(), QStringList{"ZB Bank"});
        QCOMPARE(server.creates, 0);
    }

    void dialogTrimsAndRefusesBlankName()
    {
        ServiceFixture fx;
        BankServer server(fx);
        Harness h(fx);
        QTRY_VERIFY(!h.page->isLoading());
        BankEditDialog *d = h.page->showAddEditDialog();
        QCOMPARE(d->windowTitle(), QStringLiteral("Add Bank"));
        d->nameField()->setText(QStringLiteral("   "));
        d->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        QTRY_COMPARE(h.nav.toast()->text(), QStringLiteral("Bank name is required"));
        // The same dialog is filled in again below, so a refused name must leave it open.
        QVERIFY(d->isVisible());
        QVERIFY(server.posted().isEmpty());

        d->nameField()->setText(QStringLiteral("  CBZ Bank "));
        d->findChild<QLineEdit *>(QStringLiteral("accountNumberField"))
            ->setText(QStringLiteral(" 123 "));
        d->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        QTRY_COMPARE(h.page->banks().size(), 1);
        // Compares the whole body, so an extra field would fail too. An untouched branch is sent
        // as an empty text, and the currency is USD unless another is chosen.
        QCOMPARE(server.posted().first(),
                 (QJsonObject{{QStringLiteral("name"), QStringLiteral("CBZ Bank")},
                              {QStringLiteral("account_number"), QStringLiteral("123")},
                              {QStringLiteral("branch"), QString()},
                              {QStringLiteral("currency"), QStringLiteral("USD")}}));
    }

    // A bank keeps one of the school's currencies, chosen in the dialog and shown on its card.
    void dialogSetsTheBanksCurrency()
    {
        ServiceFixture fx;
        BankServer server(fx);
        Harness h(fx);
        QTRY_VERIFY(!h.page->isLoading());
        BankEditDialog *d = h.page->showAddEditDialog();
        auto *currency = d->findChild<QComboBox *>(QStringLiteral("bankCurrencyField"));
        // The settings accept only ZWG, yet there are two entries: US dollars are offered as well
        // and come first chosen.
        QCOMPARE(currency->count(), 2);
        QCOMPARE(currency->currentText(), QStringLiteral("US$"));
        // Looked up by its code, because the text shown differs from it: ZWG is displayed as ZiG.
        currency->setCurrentIndex(currency->findData(QStringLiteral("ZWG")));
        d->nameField()->setText(QStringLiteral("CBZ ZiG"));
        d->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        QTRY_COMPARE(h.page->banks().size(), 1);
        QCOMPARE(server.posted().first().value("currency"), QStringLiteral("ZWG"));
        QTRY_COMPARE(h.child<QLabel>("bankCurrency")->text(), QStringLiteral("Keeps ZiG"));
        // Editing it starts from the currency it keeps.
        BankEditDialog *edit = h.page->showAddEditDialog(h.page->banks().first().toObject());
        QCOMPARE(edit->findChild<QComboBox *>(QStringLiteral("bankCurrencyField"))->currentData(),
                 QVariant(QStringLiteral("ZWG")));
    }

    void refusedSaveKeepsDialogOpen()
    {
        ServiceFixture fx;
        BankServer server(fx);
        server.failCreateAt = 0;
        Harness h(fx);
        QTRY_VERIFY(!h.page->isLoading());
        // Goes null if the dialog is deleted, so the check after the refusal can tell a closed
        // dialog from an open one without touching freed memory.
        QPointer<BankEditDialog> d = h.page->showAddEditDialog();
        d->nameField()->setText(QStringLiteral("ZB Bank"));
        d->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        QTRY_COMPARE(h.nav.toast()->text(), QStringLiteral("Error saving bank: Duplicate name"));
        QVERIFY(d && d->isVisible());
        QCOMPARE(d->nameField()->text(), QStringLiteral("ZB Bank"));
    }

    void deleteConfirmedOrRefused()
    {
        ServiceFixture fx;
        BankServer server(fx);
        server.banks = QJsonArray{QJsonObject{{QStringLiteral("id"), 5},
                                              {QStringLiteral("name"), QStringLiteral("POSB")}}};
        server.refuseDelete = true;
        Harness h(fx);
        QTRY_COMPARE(h.page->banks().size(), 1);
        h.page->deleteBank(server.banks.first().toObject());
        auto *box = h.page->findChild<QMessageBox *>(QStringLiteral("deleteConfirm"));
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Are you sure you want to delete POSB?"));
        box->findChild<QPushButton *>(QStringLiteral("confirmDeleteButton"))->click();
        QTRY_COMPARE(fx.server.count(QStringLiteral("/api/banks/5/"), "DELETE"), 1);
        // Nothing visible is expected to change, so there is no condition to wait for. The pause
        // gives the 403 time to arrive before the list is checked.
        QTest::qWait(50);
        QCOMPARE(h.page->banks().size(), 1);
        QVERIFY(h.nav.toast()->text().isEmpty() || !h.nav.toast()->isVisible());
        // The first box has to be gone before the second delete, since both carry the same name
        // and the search could return the old one.
        QTRY_VERIFY(!h.page->findChild<QMessageBox *>(QStringLiteral("deleteConfirm")));

        server.refuseDelete = false;
        h.page->deleteBank(server.banks.first().toObject());
        box = h.page->findChild<QMessageBox *>(QStringLiteral("deleteConfirm"));
        box->findChild<QPushButton *>(QStringLiteral("confirmDeleteButton"))->click();
        QTRY_COMPARE(h.nav.toast()->text(), QStringLiteral("Bank deleted successfully"));
        // Checked once, without retrying: the list must already be empty when the success message
        // appears.
        QCOMPARE(h.page->banks().size(), 0);
    }
};

// The test class is defined in this source file, so its moc output has to be included after it.
QTEST_MAIN(TestBanksManagementScreen)
#include "tst_banks_management_screen.moc"
