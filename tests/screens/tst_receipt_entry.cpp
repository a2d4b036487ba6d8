/*
 * Tests taking a payment at the counter, from choosing the student to the receipt being accepted,
 * refused or kept for later. School plays the server with scripted answers and records the
 * requests, while Harness puts an AddReceiptScreen on a Navigator and offers the clerk's actions
 * as short calls. A test sets up its School first, builds the Harness on it, fills in the form,
 * saves, then checks three places: the screen, the requests sent and what is stored locally.
 * Saving is asynchronous, so results are awaited. Some tests use the student picker alone or run
 * the background sync beforehand.
 */
#include "screen_fixture.h"

#include "areas/receipts/add_receipt_screen.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Uses the keys that the student list answers with; the picker searches these fields.
QJsonObject student(int id, const QString &surname, const QString &first, const QString &grade)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("surname"), surname},
                       {QStringLiteral("first_name"), first},
                       {QStringLiteral("grade"), grade}};
}

// An unpaid invoice unless paid is given; the status is PENDING either way.
QJsonObject invoice(int id, const QString &due, double total, double paid = 0)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("due_date"), due},
                       {QStringLiteral("total_amount"), total},
                       {QStringLiteral("paid_amount"), paid},
                       {QStringLiteral("status"), QStringLiteral("PENDING")}};
}

// The school as the scripted server plays it. `receiptAnswers` answers the receipt posts in
// turn (accepted when it runs out).
struct School {
    // The handler below captures this, so a School must stay where it was built. The tests keep it
    // as a local variable and Harness refers to it.
    ServiceFixture fx;
    // Each receipt post takes one answer from the front, including a post the network layer
    // repeats by itself. A test that wants a repeat to fail too must therefore list the failure
    // twice.
    QList<ScriptedResponse> receiptAnswers;
    QJsonArray banks;
    QJsonArray feeTypes;
    QJsonObject schoolSettings{{QStringLiteral("currency"), QStringLiteral("USD")}};
    QJsonArray rates; // the rate in force, newest first, as the rates list answers it
    // The later due date comes first, so the list is not in order of due date.
    QJsonArray invoices{invoice(11, QStringLiteral("2024-03-01"), 600),
                        invoice(10, QStringLiteral("2024-01-15"), 600)};
    // Raised before use, so the first accepted receipt gets id 101 and number R-101.
    int receiptNo = 100;
    // Counts down with each read of the student list: set to 2, the first two reads answer 503 and
    // the third succeeds.
    int studentReadsToFail = 0;

    School()
    {
        // The branches are tried in order and most compare the whole path.
        // /api/students/7/recalculate-outstanding/ therefore does not match the student list and
        // reaches its own branch further down.
        fx.server.setHandler([this](const ScriptedRequest &r) {
            const QString p = r.path;
            // Must stand before the normal student answer, which would otherwise take the request.
            if (p == QLatin1String("/api/students/") && r.method == "GET" &&
                studentReadsToFail > 0) {
                --studentReadsToFail;
                return ScriptedResponse::json(503, QJsonObject{});
            }
            if (p == QLatin1String("/api/students/") && r.method == "GET")
                return ScriptedResponse::json(
                    200, QJsonArray{student(7, QStringLiteral("Moyo"), QStringLiteral("Tariro"),
                                            QStringLiteral("4")),
                                    student(12, QStringLiteral("Ncube"), QStringLiteral("Sipho"),
                                            QStringLiteral("7")),
                                    student(31, QStringLiteral("Dube"), QStringLiteral("Rudo"),
                                            QStringLiteral("2"))});
            if (p == QLatin1String("/api/banks/"))
                return ScriptedResponse::json(200, banks);
            if (p == QLatin1String("/api/school-settings/"))
                return ScriptedResponse::json(200, schoolSettings);
            if (p == QLatin1String("/api/exchange-rates/") && r.method == "GET")
                return ScriptedResponse::json(200, QJsonObject{{QStringLiteral("results"), rates}});
            if (p == QLatin1String("/api/fee-types/"))
                return ScriptedResponse::json(200, feeTypes);
            if (p == QLatin1String("/api/receipts/") && r.method == "POST") {
                if (!receiptAnswers.isEmpty())
                    return receiptAnswers.takeFirst();
                // Sends the posted receipt back with an id and a number added, so the client sees
                // its own fields in the stored record.
                QJsonObject stored = r.json().toObject();
                stored.insert(QStringLiteral("id"), ++receiptNo);
                stored.insert(QStringLiteral("receipt_number"),
                              QStringLiteral("R-%1").arg(receiptNo));
                return ScriptedResponse::json(201, stored);
            }
            if (p.endsWith(QLatin1String("/invoices/")) && r.method == "GET")
                return ScriptedResponse::json(200, invoices);
            // No test expects a PATCH. Answering it keeps the reply ordinary, and the tests look
            // for it in the recorded requests instead.
            if (p.startsWith(QLatin1String("/api/invoices/")) && r.method == "PATCH")
                return ScriptedResponse::json(200, QJsonObject{{QStringLiteral("id"), 1}});
            if (p.endsWith(QLatin1String("/recalculate-outstanding/")))
                return ScriptedResponse::json(200, QJsonObject{});
            // A path not listed above gets a 404, so a screen that starts to read something new
            // sees it as not found until a branch is added.
            return ScriptedResponse::json(404, QJsonObject{});
        });
    }

    // Bodies of the recorded requests in the order they arrived. A repeated request counts again,
    // so the size is the number of attempts and not of distinct receipts.
    QList<QJsonObject> bodies(const QString &path, const QByteArray &method) const
    {
        QList<QJsonObject> out;
        for (const ScriptedRequest &r : fx.server.requests())
            if (r.path == path && r.method == method)
                out << r.json().toObject();
        return out;
    }
    // Paths of all requests with this method, repeats included. Tests count one path in it, or
    // compare it with an empty list to prove that nothing was sent.
    QStringList paths(const QByteArray &method) const
    {
        QStringList out;
        for (const ScriptedRequest &r : fx.server.requests())
            if (r.method == method)
                out << r.path;
        return out;
    }
};

// Members are built in the order declared and destroyed in reverse. The client comes before sync,
// which keeps a pointer to it, and nav comes after both, so it is torn down while the client and
// the sync manager still exist.
struct Harness {
    School &school;
    ReceiptClient client;
    SyncManager sync;
    Navigator nav;
    // Pushed onto nav and not deleted here. Once closed is true, the tests look only at nav, sync,
    // the flags and the School, not at the page.
    AddReceiptScreen *page;
    // Counts the screen's saved callback. It is 1 for a save of several receipts, even when only
    // the first was accepted.
    int savedCalls = 0;
    // The result the page closed with; it means something only when closed is true.
    bool closedWith = false;
    bool closed = false;

    // Returns once the form has its students, so a test can pick one at once. A test whose first
    // read fails passes 0 for expectedStudents, because the list then stays empty.
    explicit Harness(School &s, int expectedStudents = 3)
        : school(s), client(*s.fx.api), sync(&client, nullptr)
    {
        // A page underneath, so that the entry page has somewhere to return to when it closes.
        nav.push(new Page(QStringLiteral("root")));
        page = new AddReceiptScreen(*s.fx.api, client, &sync, [this] { ++savedCalls; });
        nav.push(page, [this](bool result) {
            closed = true;
            closedWith = result;
        });
        nav.resize(900, 1000);
        nav.show();
        QTRY_COMPARE(page->students().size(), expectedStudents);
    }
    template <typename T> T *child(const QString &name) { return page->findChild<T *>(name); }
    // Picks by row in the picker's list: with the scripted students, row 0 is Moyo (id 7) and row
    // 1 is Ncube (id 12). Setting the current row alone picks nobody, so the activation is emitted
    // by hand.
    void choose(int row)
    {
        page->openStudentPicker();
        page->picker()->list()->setCurrentRow(row);
        emit page->picker()->list()->itemActivated(page->picker()->list()->currentItem());
    }
    // Ticks the fee and fills in its amount by code. setText emits textChanged but not textEdited,
    // so a test that is about typing sends key clicks instead, as zigPaymentBothWays does.
    void pay(const QString &code, const QString &amount)
    {
        child<QCheckBox>(QStringLiteral("fee_") + code)->setChecked(true);
        child<QLineEdit>(QStringLiteral("amount_") + code)->setText(amount);
    }
    // click() does nothing on a disabled button, so a save that is not allowed simply sends
    // nothing.
    void save() { child<QPushButton>(QStringLiteral("saveButton"))->click(); }
    QString toast() const { return nav.toast()->text(); }
};

} // namespace

class TestReceiptEntry : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }

    // Each row breaks one rule and expects the message for it. "12abc" is not read as 12, a
    // negative amount is reported by the name of its fee, and a zero is reported for the payment
    // as a whole.
    void validationStopsBeforeSending_data()
    {
        QTest::addColumn<bool>("withStudent");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("message");
        QTest::newRow("no student") << false << "10"
                                    << "CASH"
                                    << "Please select a student first";
        QTest::newRow("not an amount") << true << "12abc"
                                       << "CASH"
                                       << "Enter a valid amount for TUITION";
        QTest::newRow("negative") << true << "-5"
                                  << "CASH"
                                  << "The amount for TUITION cannot be negative";
        QTest::newRow("zero") << true << "0"
                              << "CASH"
                              << "Please enter payment amounts greater than $0";
        QTest::newRow("no reference") << true << "10"
                                      << "ECOCASH"
                                      << "Enter transaction reference";
    }
    void validationStopsBeforeSending()
    {
        QFETCH(bool, withStudent);
        QFETCH(QString, amount);
        QFETCH(QString, method);
        QFETCH(QString, message);
        School school;
        Harness h(school);
        // Left out in one row, which must complain about the student although its amount is valid.
        if (withStudent)
            h.choose(0);
        h.pay(QStringLiteral("TUITION"), amount);
        auto *methods = h.child<QComboBox>(QStringLiteral("paymentMethod"));
        // Finds the method by its code, so the test does not depend on the label or the position
        // in the box.
        methods->setCurrentIndex(methods->findData(method));
        h.save();
        QTRY_COMPARE(h.toast(), message);
        // The message alone is not enough: nothing may have been posted and the form must still be
        // open for correction.
        QVERIFY(school.bodies(QStringLiteral("/api/receipts/"), "POST").isEmpty());
        QVERIFY(!h.closed);
    }

    // A combined payment: one receipt with its split, the summary with its number, the
    // recalculation, then the page closes with true. The server settles the invoices from the
    // money: the client sends no status of its own.
    void combinedPaymentOnline()
    {
        School school;
        Harness h(school);
        h.choose(0);
        QCOMPARE(h.child<QLabel>(QStringLiteral("studentName"))->text(),
                 QStringLiteral("Moyo Tariro"));
        h.pay(QStringLiteral("TUITION"), QStringLiteral("100"));
        // The comma is accepted as a thousands separator: 100 + 1,000 is shown as $1100.00, and
        // the notes say $1000.00.
        h.pay(QStringLiteral("LEVY"), QStringLiteral("1,000"));
        QCOMPARE(h.child<QLabel>(QStringLiteral("totalAmount"))->text(),
                 QStringLiteral("$1100.00"));
        QCOMPARE(h.child<QPushButton>(QStringLiteral("saveButton"))->text(),
                 QStringLiteral("Save Receipt"));
        h.save();
        // The summary appears only after the server has answered, as it shows the number the
        // server gave.
        QTRY_VERIFY(h.page->summaryDialog());
        QCOMPARE(
            h.page->summaryDialog()->findChild<QLabel *>(QStringLiteral("summaryTotal"))->text(),
            QStringLiteral("$1100.00"));
        QCOMPARE(
            h.page->summaryDialog()->findChild<QLabel *>(QStringLiteral("summaryNumbers"))->text(),
            QStringLiteral("Receipt No. R-101"));
        QVERIFY(h.page->summaryDialog()->findChild<QPushButton *>(QStringLiteral("summaryPrint")));
        // The form stays behind the summary with saving disabled, so the same payment cannot be
        // sent a second time.
        QVERIFY(!h.child<QPushButton>(QStringLiteral("saveButton"))->isEnabled());

        const QList<QJsonObject> sent = school.bodies(QStringLiteral("/api/receipts/"), "POST");
        QCOMPARE(sent.size(), 1);
        const QJsonObject r = sent.first();
        QCOMPARE(r.value(QLatin1String("amount")).toDouble(), 1100.0);
        QCOMPARE(r.value(QLatin1String("receipt_type")).toString(), QStringLiteral("COMBINED"));
        QCOMPARE(r.value(QLatin1String("fee_type_name")).toString(),
                 QStringLiteral("TUITION, LEVY"));
        // The same text form that the receipt page reads back into fee lines when a receipt has no
        // breakdown array.
        QCOMPARE(r.value(QLatin1String("notes")).toString(),
                 QStringLiteral("Fee Breakdown: TUITION: $100.00; LEVY: $1000.00"));
        QCOMPARE(r.value(QLatin1String("fee_breakdown")).toArray().size(), 2);
        // Chosen as CASH in the form, but sent in lower case.
        QCOMPARE(r.value(QLatin1String("payment_method")).toString(), QStringLiteral("cash"));
        // isNull is false for a missing key, so the bank has to be sent as an explicit null.
        QVERIFY(r.value(QLatin1String("bank")).isNull());
        // A reference made by the client. The receipts kept after a lost connection are recognised
        // by it in unreachablePartWayKeepsOnlyUnconfirmed.
        QVERIFY(!r.value(QLatin1String("client_ref")).toString().isEmpty());
        QCOMPARE(school.paths("PATCH"), QStringList{});

        // The page closes on Done and not on the server's answer, which leaves the clerk time to
        // print.
        h.page->summaryDialog()->findChild<QPushButton *>(QStringLiteral("summaryDone"))->click();
        QTRY_VERIFY(h.closed);
        QVERIFY(h.closedWith);
        QCOMPARE(h.savedCalls, 1);
        QCOMPARE(school.fx.server.count(QStringLiteral("/api/students/7/recalculate-outstanding/"),
                                        "POST"),
                 1);
        QCOMPARE(h.sync.getAllItems().size(), 0);
    }

    // The server refuses the second of three separate receipts: the first stays accepted and
    // leaves the form, the refused and the unsent ones stay for the clerk, nothing is queued.
    void refusalPartWayKeepsTheRest()
    {
        School school;
        // One acceptance and one refusal for three receipts. A third post would be accepted by
        // default, so the count of 2 below proves that sending stopped at the refusal.
        school.receiptAnswers = {
            ScriptedResponse::json(201, QJsonObject{{QStringLiteral("id"), 1}}),
            ScriptedResponse::json(400, QJsonObject{{QStringLiteral("detail"),
                                                     QStringLiteral("Levy closed for the term")}})};
        Harness h(school);
        h.choose(0);
        // Sends one receipt for each fee instead of a combined one, so the button counts them.
        h.child<QCheckBox>(QStringLiteral("separateSwitch"))->setChecked(true);
        h.pay(QStringLiteral("TUITION"), QStringLiteral("700"));
        h.pay(QStringLiteral("LEVY"), QStringLiteral("50"));
        h.pay(QStringLiteral("GPF"), QStringLiteral("20"));
        QCOMPARE(h.child<QPushButton>(QStringLiteral("saveButton"))->text(),
                 QStringLiteral("Save 3 Receipts"));
        h.save();
        QTRY_COMPARE(h.toast(), QStringLiteral("Error saving receipt: Levy closed for the term"));
        // The message can appear while the save is still winding up, so the form is checked only
        // after that.
        QTRY_VERIFY(!h.page->isSaving());
        QCOMPARE(school.bodies(QStringLiteral("/api/receipts/"), "POST").size(), 2);
        QVERIFY(!h.page->form().student->isEmpty());
        // The accepted fee is unticked, so saving again sends only LEVY and GPF and does not
        // charge the tuition twice.
        QVERIFY(!h.child<QCheckBox>(QStringLiteral("fee_TUITION"))->isChecked());
        QCOMPARE(h.child<QLineEdit>(QStringLiteral("amount_LEVY"))->text(), QStringLiteral("50"));
        QCOMPARE(h.child<QLineEdit>(QStringLiteral("amount_GPF"))->text(), QStringLiteral("20"));
        QCOMPARE(h.sync.getAllItems().size(), 0);
        QCOMPARE(school.paths("PATCH"), QStringList{});
        QVERIFY(!h.closed);
        // One receipt did get through, so the caller is told once although the page stays open.
        QCOMPARE(h.savedCalls, 1);
    }

    // The connection drops after the first of three separate receipts: the two the server never
    // confirmed are kept once, in the local box for the background sync, under the references
    // they were first sent with; nothing also goes to the pending queue.
    void unreachablePartWayKeepsOnlyUnconfirmed()
    {
        School school;
        // The network layer repeats a request once when the connection drops before an answer.
        school.receiptAnswers = {
            ScriptedResponse::json(201, QJsonObject{{QStringLiteral("id"), 1}}),
            ScriptedResponse::close(), ScriptedResponse::close()};
        Harness h(school);
        h.choose(0);
        h.child<QCheckBox>(QStringLiteral("separateSwitch"))->setChecked(true);
        h.pay(QStringLiteral("TUITION"), QStringLiteral("100"));
        h.pay(QStringLiteral("SPECIAL_LEVY"), QStringLiteral("40"));
        h.pay(QStringLiteral("GPF"), QStringLiteral("20"));
        h.save();
        QTRY_VERIFY(h.closed);
        QVERIFY(h.closedWith);
        QCOMPARE(h.toast(), QStringLiteral("Saved offline — will sync automatically"));
        QCOMPARE(h.nav.toast()->kind(), ToastKind::Warning);
        QCOMPARE(h.savedCalls, 1);
        const QList<QJsonObject> sent = school.bodies(QStringLiteral("/api/receipts/"), "POST");
        // A lower bound, because a repeat of the dropped request may be recorded as well. sent[0]
        // is the accepted tuition and sent[1] the first try of the next receipt.
        QVERIFY(sent.size() >= 2);
        QCOMPARE(h.sync.getAllItems().size(), 0);

        const QList<QJsonObject> kept = school.fx.localStore->getUnsyncedReceipts().value;
        // 100 for tuition was confirmed; the 40 and the 20 were not, which leaves two.
        QCOMPARE(kept.size(), 2);
        QStringList refs, types;
        for (const QJsonObject &r : kept) {
            QVERIFY(r.value(QLatin1String("offline_created")).toBool());
            refs << r.value(QLatin1String("client_ref")).toString();
            types << r.value(QLatin1String("receipt_type")).toString();
        }
        // Sorted because the local store's order is not part of what is tested.
        types.sort();
        QCOMPARE(types, (QStringList{QStringLiteral("GPF"), QStringLiteral("SPECIAL_LEVY")}));
        // The reference must be the one already sent: if the server did store the receipt before
        // the connection dropped, a new one would make the same payment look like another.
        QVERIFY(refs.contains(sent[1].value(QLatin1String("client_ref")).toString()));
        QVERIFY(!refs.contains(sent[0].value(QLatin1String("client_ref")).toString()));
        QCOMPARE(school.paths("PATCH"), QStringList{});
    }

    // Offline from the start: a combined payment is kept locally as the same combined record,
    // its split intact and the name of who took it, and reaches no second queue.
    void offlineCombinedKeepsItsSplit()
    {
        School school;
        // Set before the form is built; it is the name expected in taken_by below.
        school.fx.setEntry(QStringLiteral("username"), QStringLiteral("clerk"));
        Harness h(school);
        h.choose(1);
        // Only after the Harness has waited for the students, so the form is filled in online and
        // saved offline.
        school.fx.connectivity->setOnline(false);
        h.pay(QStringLiteral("TUITION"), QStringLiteral("120"));
        h.pay(QStringLiteral("GPF"), QStringLiteral("30"));
        h.save();
        QTRY_VERIFY(h.closed);
        QCOMPARE(h.toast(), QStringLiteral("Saved offline — will sync automatically"));
        QCOMPARE(h.sync.getAllItems().size(), 0);
        const QList<QJsonObject> kept = school.fx.localStore->getUnsyncedReceipts().value;
        QCOMPARE(kept.size(), 1);
        const QJsonObject q = kept.front();
        QCOMPARE(q.value(QLatin1String("receipt_type")).toString(), QStringLiteral("COMBINED"));
        QCOMPARE(q.value(QLatin1String("fee_breakdown")).toArray().size(), 2);
        // The amount is the sum of the split, 120 + 30, kept in one record and not in two.
        QCOMPARE(q.value(QLatin1String("amount")).toDouble(), 150.0);
        // Whoever signs in next sends it; it stays the payment of who took it.
        QCOMPARE(q.value(QLatin1String("taken_by")).toString(), QStringLiteral("clerk"));
        QCOMPARE(school.bodies(QStringLiteral("/api/receipts/"), "POST").size(), 0);
    }

    // The students could not be read: the picker says why instead of "No students found", and
    // opening it asks again, filling the open picker when the answer comes.
    // A school of thousands: the picker lists every student without a widget for each, and
    // narrows as typed, best match first.
    void pickerAtSchoolSize()
    {
        QWidget host;
        host.resize(700, 800);
        StudentPickerSheet picker(&host);
        QJsonArray students;
        // Numbered names make each student unique, and the grades run from 1 to 7.
        for (int i = 1; i <= 5000; ++i)
            students.append(student(i, QStringLiteral("Surname%1").arg(i),
                                    QStringLiteral("Given%1").arg(i), QString::number(i % 7 + 1)));
        host.show();
        picker.open(students);
        QCOMPARE(picker.list()->count(), 5000);
        // The few widgets allowed are the list's own parts, such as its viewport and scroll bars.
        // A widget for each row would give thousands.
        QVERIFY2(picker.list()->findChildren<QWidget *>().size() < 20,
                 qPrintable(QString::number(picker.list()->findChildren<QWidget *>().size())));
        // In lower case on purpose: the search ignores case, and among 1 to 5000 only one name
        // contains 4999.
        picker.searchField()->setText(QStringLiteral("surname4999"));
        QCOMPARE(picker.list()->count(), 1);
        QCOMPARE(picker.list()->item(0)->text(), QStringLiteral("Surname4999 Given4999"));
        QSignalSpy picked(&picker, &StudentPickerSheet::studentPicked);
        // Enter is pressed in the search field with no row chosen first, so the match itself has
        // to be taken.
        QTest::keyClick(picker.searchField(), Qt::Key_Return);
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.at(0).at(0).toJsonObject().value(QLatin1String("id")).toInt(), 4999);
    }

    void pickerSaysWhyItIsEmptyAndAsksAgain()
    {
        School school;
        // One failure for the read made when the form opens and one for the read made by opening
        // the picker.
        school.studentReadsToFail = 2;
        Harness h(school, 0);
        QTRY_VERIFY(h.toast().startsWith(QStringLiteral("Could not load students: ")));
        auto *empty = h.page->picker()->findChild<QLabel *>(QStringLiteral("pickerEmpty"));

        // Opening the picker starts a new read because the form has no students yet, and the empty
        // label is visible straight away.
        h.page->openStudentPicker(); // the second read fails too
        QVERIFY(empty->isVisibleTo(h.page->picker()));
        QTRY_COMPARE(school.paths("GET").count(QStringLiteral("/api/students/")), 2);
        QTRY_VERIFY(empty->text().startsWith(QStringLiteral("Could not load students: ")));

        h.page->picker()->close();
        h.page->openStudentPicker(); // the third is answered
        // The picker is already open when the answer arrives, so its list must be filled while it
        // is showing.
        QTRY_COMPARE(h.page->picker()->list()->count(), 3);
        QVERIFY(!empty->isVisibleTo(h.page->picker()));
        // The same label now has another reason to show: students are there, but none matches. The
        // earlier error must not remain in it.
        h.page->picker()->searchField()->setText(QStringLiteral("zzz"));
        QCOMPARE(empty->text(), QStringLiteral("No students found"));
    }

    // A session that opened only the dashboard: the background sync alone read the lists, and
    // the counter still has its students and banks once the server is gone.
    void listsOfAnEarlierSyncServeTheFormOffline()
    {
        School school;
        school.banks = QJsonArray{QJsonObject{{"id", 3}, {"name", "Harbour Bank"}}};
        school.feeTypes = QJsonArray{QJsonObject{{"id", 1}, {"name", "Tuition"}}};
        // Stored before the sync runs, as the entry of a signed-in session.
        school.fx.setEntry(QStringLiteral("access"), QStringLiteral("token"));
        OfflineFirstSyncService background(*school.fx.api, *school.fx.localStore,
                                           *school.fx.connectivity);
        QCoro::waitFor(background.syncAll());
        // The sync made the only read so far; no form has been opened yet.
        QCOMPARE(school.paths("GET").count(QStringLiteral("/api/students/")), 1);
        QCOMPARE(school.fx.localStore->getBanks().value.size(), 1);
        QCOMPARE(school.fx.localStore->getFeeTypes().value.size(), 1);

        // Shut down before the form is built, so whatever the form shows must come from the local
        // store.
        school.fx.server.shutDown();
        Harness h(school, 3);
        h.page->openStudentPicker();
        QCOMPARE(h.page->picker()->list()->count(), 3);
        h.page->picker()->close();
        auto *bank = h.child<QComboBox>(QStringLiteral("bankChoice"));
        QVERIFY(bank);
        // The banks reach the form on their own, separately from the students that the Harness
        // waited for.
        QTRY_COMPARE(bank->count(), 1);
        QCOMPARE(bank->itemText(0), QStringLiteral("Harbour Bank"));
        // The payment is kept with the student the copy named.
        h.choose(0);
        QVERIFY(h.page->form().student);
        // Any of the three will do, as the order of the stored copy is not fixed.
        QVERIFY(QList<int>({7, 12, 31}).contains(h.page->form().student->value("id").toInt()));
    }

    void methodSwitchClearsBankFields()
    {
        School school;
        school.banks = QJsonArray{QJsonObject{
            {QStringLiteral("id"), 3}, {QStringLiteral("name"), QStringLiteral("CBZ Bank")}}};
        Harness h(school);
        QTRY_COMPARE(h.page->banks().size(), 1);
        auto *methods = h.child<QComboBox>(QStringLiteral("paymentMethod"));
        methods->setCurrentIndex(methods->findData(QStringLiteral("BANK_TRANSFER")));
        h.child<QLineEdit>(QStringLiteral("referenceField"))->setText(QStringLiteral("TX1"));
        methods->setCurrentIndex(methods->findData(QStringLiteral("ECOCASH")));
        // Both methods need a reference, so what was typed survives the switch between them.
        QCOMPARE(h.page->form().reference, QStringLiteral("TX1"));
        h.choose(0);
        h.pay(QStringLiteral("GPF"), QStringLiteral("5"));
        h.save();
        // The bank has to be chosen even though the reference is filled in.
        QTRY_COMPARE(h.toast(), QStringLiteral("Select a bank"));
        // Cash needs no reference, so the field is emptied as well as hidden; otherwise the old
        // text could go out with a cash receipt.
        methods->setCurrentIndex(methods->findData(QStringLiteral("CASH")));
        QCOMPARE(h.page->form().reference, QString());
        QVERIFY(!h.child<QLineEdit>(QStringLiteral("referenceField"))->isVisible());
    }

    // "89" and Enter takes student 89, not 189 listed before it.
    void exactIdTakenOnEnter()
    {
        QWidget host;
        host.resize(600, 800);
        StudentPickerSheet sheet(&host);
        // Stays empty if nothing is picked, and its id then reads as 0 and fails the check.
        QJsonObject picked;
        connect(&sheet, &StudentPickerSheet::studentPicked,
                [&picked](const QJsonObject &s) { picked = s; });
        // "89" is also part of 189, which is listed first, so taking the first partial match would
        // choose the wrong student.
        sheet.open(QJsonArray{QJsonObject{{"id", 189}, {"surname", "Moyo"}, {"name", "Tendai"}},
                              QJsonObject{{"id", 89}, {"surname", "Dube"}, {"name", "Rudo"}}});
        QTest::keyClicks(sheet.searchField(), QStringLiteral("89"));
        QTest::keyClick(sheet.searchField(), Qt::Key_Return);
        QCOMPARE(picked.value("id").toInt(), 89);
    }

    // At the counter: the picker is opened, searched and used from the keyboard, and Enter in
    // an amount saves.
    void keyboardOnly()
    {
        School school;
        Harness h(school);
        // Qt reports a focus widget only for the active window, so the focus checks below need the
        // window to be active first.
        QApplication::setActiveWindow(&h.nav);
        QVERIFY(QTest::qWaitForWindowActive(&h.nav));
        auto *card = h.child<QPushButton>(QStringLiteral("selectStudentCard"));
        card->setFocus();
        QTest::keyClick(card, Qt::Key_Space);
        QTRY_VERIFY(h.page->picker()->isVisible());
        QLineEdit *search = h.page->picker()->searchField();
        QCOMPARE(QApplication::focusWidget(), search);
        QTest::keyClicks(search, QStringLiteral("7"));
        // Grade 7 and id 7 both match.
        QCOMPARE(h.page->picker()->list()->count(), 2);
        // Enter after Down takes Ncube, who matches by grade 7, and not Moyo, whose id is 7.
        QTest::keyClick(search, Qt::Key_Down);
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(!h.page->picker()->isVisible());
        QCOMPARE(h.page->form().student->value(QLatin1String("id")).toInt(), 12);
        auto *tuition = h.child<QCheckBox>(QStringLiteral("fee_TUITION"));
        // After the choice the focus moves to the first fee, so the clerk can go on without the
        // mouse. Space ticks it and Tab leads to its amount.
        QCOMPARE(QApplication::focusWidget(), tuition);
        QTest::keyClick(tuition, Qt::Key_Space);
        QTest::keyClick(tuition, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), h.child<QLineEdit>(QStringLiteral("amount_TUITION")));
        // Typed into whatever has the focus, which the line above has shown to be the tuition
        // amount.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("25"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(h.page->summaryDialog());
        QCOMPARE(school.bodies(QStringLiteral("/api/receipts/"), "POST").size(), 1);
        h.page->summaryDialog()->findChild<QPushButton *>(QStringLiteral("summaryDone"))->click();
        QTRY_VERIFY(h.closed);
    }

    // With ZiG accepted, the clerk types either figure and sees the other; the receipt goes
    // out with its tender and the summary shows it.
    void zigPaymentBothWays()
    {
        School school;
        school.schoolSettings.insert("accepted_currencies", QJsonArray{"ZWG"});
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // Dated today, because the form accepts a rate as being in force for the day of the
        // payment and says so next to it.
        school.rates = QJsonArray{QJsonObject{
            {"date", today}, {"currency", "ZWG"}, {"rate", "27.12"}, {"source", "RBZ interbank"}}};
        Harness h(school);
        auto *currency = h.child<QComboBox>(QStringLiteral("tenderCurrency"));
        // US dollars plus the one accepted currency.
        QTRY_COMPARE(currency->count(), 2);
        QVERIFY(currency->isVisibleTo(h.page));
        h.choose(0);
        h.pay(QStringLiteral("TUITION"), QStringLiteral("100"));
        currency->setCurrentIndex(currency->findData(QStringLiteral("ZWG")));
        // activated is emitted only for a choice made by the user, so a change made in code has to
        // send it by hand.
        emit currency->activated(currency->currentIndex());
        QTRY_COMPARE(h.child<QLabel>(QStringLiteral("tenderRate"))->text(),
                     QStringLiteral("27.12 ZiG per US$1 · RBZ interbank · Recorded for today"));
        auto *tendered = h.child<QLineEdit>(QStringLiteral("tenderedAmount"));
        // 100 dollars at 27.12 make 2712.00 ZiG.
        QCOMPARE(tendered->text(), QStringLiteral("2712.00"));
        QCOMPARE(h.child<QLabel>(QStringLiteral("tenderFigures"))->text(),
                 QStringLiteral("Collect ZiG 2,712.00 for US$100.00"));

        // The ZiG handed over, typed: the one fee takes the dollars it settles.
        tendered->selectAll();
        QTest::keyClicks(tendered, QStringLiteral("1000"));
        QCOMPARE(h.child<QLineEdit>(QStringLiteral("amount_TUITION"))->text(),
                 QStringLiteral("36.87"));
        QCOMPARE(h.child<QLabel>(QStringLiteral("tenderFigures"))->text(),
                 QStringLiteral("ZiG 1,000.00 settles US$36.87"));
        h.save();
        // The box's commit comes first; a loaded machine can take a while over it.
        QTRY_VERIFY_WITH_TIMEOUT(h.page->summaryDialog(), 20000);
        const QList<QJsonObject> sent = school.bodies(QStringLiteral("/api/receipts/"), "POST");
        QCOMPARE(sent.size(), 1);
        // The receipt's amount stays in dollars, while the tender and the rate go along as texts
        // with their exact digits.
        QCOMPARE(sent.first().value("currency").toString(), QStringLiteral("ZWG"));
        QCOMPARE(sent.first().value("tendered_amount").toString(), QStringLiteral("1000.00"));
        QCOMPARE(sent.first().value("exchange_rate").toString(), QStringLiteral("27.12"));
        QCOMPARE(sent.first().value("amount").toDouble(), 36.87);
        QCOMPARE(
            h.page->summaryDialog()->findChild<QLabel *>(QStringLiteral("summaryTender"))->text(),
            QStringLiteral("ZiG 1,000.00 at 27.12 = US$36.87"));
    }

    // No rate recorded: the clerk is told so and only dollars go.
    void noRateMeansDollarsOnly()
    {
        School school;
        school.schoolSettings.insert("accepted_currencies", QJsonArray{"ZWG"});
        Harness h(school);
        auto *currency = h.child<QComboBox>(QStringLiteral("tenderCurrency"));
        QTRY_COMPARE(currency->count(), 2);
        // Waits until the rates have been asked for. The list is empty, which must end in a notice
        // and not in an assumed rate.
        QTRY_COMPARE(school.paths("GET").count(QStringLiteral("/api/exchange-rates/")), 1);
        h.choose(0);
        h.pay(QStringLiteral("TUITION"), QStringLiteral("40"));
        currency->setCurrentIndex(currency->findData(QStringLiteral("ZWG")));
        emit currency->activated(currency->currentIndex());
        QCOMPARE(h.child<QLabel>(QStringLiteral("tenderRate"))->text(),
                 QStringLiteral("No rate of ZiG is known for today. Only US dollars can be taken "
                                "until the bursar records one."));
        // Without a rate neither figure can be worked out from the other, so the ZiG field takes
        // no input.
        QVERIFY(!h.child<QLineEdit>(QStringLiteral("tenderedAmount"))->isEnabled());
        h.save();
        QTRY_COMPARE(h.toast(), QStringLiteral("No rate of ZiG is known for today: take US "
                                               "dollars only"));
        QVERIFY(school.bodies(QStringLiteral("/api/receipts/"), "POST").isEmpty());
        // Index 0 is US dollars. The same form can then be saved without entering anything again.
        currency->setCurrentIndex(0);
        emit currency->activated(0);
        h.save();
        QTRY_VERIFY(h.page->summaryDialog());
        // A plain dollar receipt has no currency key at all, not even one that says USD.
        QVERIFY(
            !school.bodies(QStringLiteral("/api/receipts/"), "POST").first().contains("currency"));
    }
};

// Supplies the QApplication; keyboardOnly also needs a platform on which a window can become
// active.
QTEST_MAIN(TestReceiptEntry)
#include "tst_receipt_entry.moc"
