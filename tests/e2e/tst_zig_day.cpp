// A dollar invoice paid in two currencies against the real server: $60 in cash, the rest in
// ZiG at the day's recorded rate, the ZiG taken with the server gone on a program started
// anew, and sent when the server is back. The invoice ends PAID with nothing owed; the
// printed receipt shows what was handed over; the clerk's drawer, on the program started once
// more, is counted and closed in each currency; a rate other than the recorded one is refused.

#include "../screens/screen_fixture.h"
#include "../server/server_process.h"
#include "pay_at_counter.h"
#include "program_run.h"
#include "support/pdf_text.h"

#include "areas/cashbook/close_day_screen.h"
#include "areas/receipts/add_receipt_screen.h"
#include "areas/receipts/receipt_pdf.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/navigator.h"

#include <QComboBox>
#include <QDate>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// The receipt page on a run, its students, currencies and rate read.
AddReceiptScreen *openReceiptPage(ProgramRun &run, bool *closed)
{
    // The navigator takes the page, and the callback keeps the caller's pointer, so the flag
    // behind it must still exist whenever the page closes.
    auto *page = new AddReceiptScreen(*run.api, *run.client, run.queue.get());
    run.nav.push(page, [closed](bool) { *closed = true; });
    auto *currency = page->findChild<QComboBox *>(QStringLiteral("tenderCurrency"));
    // Waiting runs the event loop until all three reads have landed, or gives up after 20 seconds
    // and returns null, so callers check the pointer before using the page. The two currencies are
    // the dollar and the ZWG that the school settings accept.
    if (!QTest::qWaitFor(
            [&] {
                return !page->students().isEmpty() && currency->count() == 2 &&
                       page->rateInForce().rate.has_value();
            },
            20000))
        return nullptr;
    return page;
}

} // namespace

class TestZigDay : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function, so pages change at once and no step has to
    // wait for a transition.
    void init() { Navigator::setAnimationsEnabled(false); }
    void dollarInvoicePaidInDollarsAndZigOffline();
};

// One invoice of $100.00 is followed through three program runs: $60.00 paid online, $40.00 paid
// as ZiG with the server stopped, then the day's close. The steps depend on each other in this
// order, and a failed check ends the whole function, as the later figures rest on the earlier
// payments.
void TestZigDay::dollarInvoicePaidInDollarsAndZigOffline()
{
    ServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             server.output().constData());
    // The first start names no port, so the one in use is kept here. The restart must ask for it
    // again, because the program's configured address is set once and never changed.
    const quint16 port = server.port();
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    ApiClient admin(server.baseUrl());
    QVERIFY(admin.login(QStringLiteral("admin"), ServerProcess::defaultDemoPassword())
                .contains("access"));
    // openReceiptPage waits for exactly two currencies in the page's box, so ZWG has to be
    // accepted before the first program run opens a receipt page.
    QCOMPARE(admin
                 .put(QStringLiteral("/api/school-settings/"),
                      QJsonObject{{"name", "Greenfield High"},
                                  {"accepted_currencies", QJsonArray{"ZWG"}}})
                 .status,
             200);
    ApiClient bursar(server.baseUrl());
    QVERIFY(bursar.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword())
                .contains("access"));
    // Recorded under today's date, the rate is what the page shows and converts with, and what the
    // server holds the last receipt of the test against.
    QCOMPARE(
        bursar
            .post(QStringLiteral("/api/exchange-rates/"), QJsonObject{{"date", today},
                                                                      {"currency", "ZWG"},
                                                                      {"rate", "27.12"},
                                                                      {"source", "RBZ interbank"}})
            .status,
        201);
    // Both payments pick row 0 of the page's student list, so this student has to be the first one
    // there.
    const qint64 student =
        bursar
            .post(QStringLiteral("/api/students/"),
                  QJsonObject{{"surname", "Moyo"}, {"name", "Tariro"}, {"grade", "4"}})
            .object()
            .value("id")
            .toInteger();
    // A single line of 1 x 100.00 makes the invoice exactly what the two payments, 60 and 40, add
    // up to.
    const QJsonObject generated =
        bursar
            .post(QStringLiteral("/api/invoices/generate/"),
                  QJsonObject{{"generation_mode", "INDIVIDUAL"},
                              {"student_id", student},
                              {"invoice_date", today},
                              {"due_date", QDate::currentDate().addDays(30).toString(Qt::ISODate)},
                              {"line_items", QJsonArray{QJsonObject{{"description", "Tuition"},
                                                                    {"quantity", 1},
                                                                    {"unit_price", "100.00"}}}}})
            .object();
    const qint64 invoice =
        generated.value("invoices").toArray().first().toObject().value("id").toInteger();
    // If nothing was generated, first() on the empty array gives an undefined value and the id
    // becomes 0, which stops the test here.
    QVERIFY(invoice > 0);

    // The environment, config and key store are declared outside the blocks so that they outlive
    // each ProgramRun. What one run leaves in them is there for the next, which makes the later
    // runs a restart and not a new installation.
    TestEnv env;
    AppConfig config;
    config.baseUrl = server.baseUrl();
    MemorySecureStore keys;
    {
        // Online: $60.00 in dollars, as ever; the page reads the rate on the way.
        ProgramRun first(env, config, keys);
        QVERIFY(first.signIn().ok());
        bool closed = false;
        AddReceiptScreen *page = openReceiptPage(first, &closed);
        QVERIFY(page);
        payTuition(page, 0, QStringLiteral("60"));
        QTRY_VERIFY_WITH_TIMEOUT(page->summaryDialog(), 20000);
        // Pressing Done on the summary is what closes the page and sets the flag through the
        // navigator's callback.
        page->summaryDialog()->findChild<QPushButton *>(QStringLiteral("summaryDone"))->click();
        QTRY_VERIFY(closed);
    }

    // The first run has already been destroyed, so the second has to sign in and open its page
    // with no server at any point.
    server.stop();
    {
        // The program starts again with the server gone: the rate is the one last read.
        ProgramRun second(env, config, keys);
        QVERIFY(second.signIn().ok());
        bool closed = false;
        AddReceiptScreen *page = openReceiptPage(second, &closed);
        QVERIFY(page);
        // This tells a remembered rate from a fresh one; the rate label must carry the same mark
        // in words.
        QVERIFY(page->rateInForce().asLastRead);
        page->openStudentPicker();
        // Selecting a row does not activate it in Qt, so the signal a user's choice would send is
        // emitted by hand.
        page->picker()->list()->setCurrentRow(0);
        emit page->picker()->list()->itemActivated(page->picker()->list()->currentItem());
        auto *currency = page->findChild<QComboBox *>(QStringLiteral("tenderCurrency"));
        // The entry is found by its currency code, not its shown text. Setting the index from code
        // does not emit activated, which Qt keeps for a user's choice, so the next line sends it.
        currency->setCurrentIndex(currency->findData(QStringLiteral("ZWG")));
        emit currency->activated(currency->currentIndex());
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("tenderRate"))
                    ->text()
                    .startsWith(QStringLiteral("27.12 ZiG per US$1 · RBZ interbank · Recorded "
                                               "for today · as last read")));
        page->findChild<QCheckBox *>(QStringLiteral("fee_TUITION"))->setChecked(true);
        page->findChild<QLineEdit *>(QStringLiteral("amount_TUITION"))
            ->setText(QStringLiteral("40"));
        // The fee is typed in dollars and the page works out the ZiG by itself: 40 x 27.12 =
        // 1084.80.
        QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("tenderedAmount"))->text(),
                 QStringLiteral("1084.80"));
        page->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        takeOverpaymentIfAsked(page);
        QTRY_VERIFY_WITH_TIMEOUT(closed, 30000);
        QCOMPARE(second.nav.toast()->text(),
                 QStringLiteral("Saved offline — will sync automatically"));
        // One save must leave one unsent receipt, and it must already hold the ZiG handed over,
        // the rate and the dollar value.
        const QList<QJsonObject> kept = second.store->getUnsyncedReceipts().value;
        QCOMPARE(kept.size(), 1);
        QCOMPARE(receiptTenderLine(kept.first()),
                 QStringLiteral("ZiG 1,084.80 at 27.12 = US$40.00"));

        // The server comes back on the same address: the kept payment goes out once.
        QVERIFY2(server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only"),
                               QStringLiteral("--port"), QString::number(port)}),
                 server.output().constData());
        // No sync is asked for here: the running program must notice the server and send by
        // itself. The wait has to finish inside this block, because the run ends with it.
        QTRY_COMPARE_WITH_TIMEOUT(second.store->getUnsyncedReceipts().value.size(), 0, 30000);
    }

    bursar.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    const QJsonObject paid = bursar.get(QStringLiteral("/api/invoices/%1/").arg(invoice)).object();
    QCOMPARE(paid.value("status").toString(), QStringLiteral("PAID"));
    QCOMPARE(Money::fromJson(paid.value("balance")), Money());
    // Without this check, a missing balance field might be read as a zero one.
    QVERIFY(paid.contains("balance"));

    QJsonObject zig;
    int receipts = 0;
    // Only this student's receipts count. Two are expected, so a kept payment sent twice would
    // show up as a third. If no ZWG receipt is found, zig stays empty and the comparisons below
    // fail.
    for (const QJsonValue &v : bursar.get(QStringLiteral("/api/receipts/")).array()) {
        const QJsonObject r = v.toObject();
        if (idText(r.value("student")) != QString::number(student))
            continue;
        ++receipts;
        if (r.value("currency").toString() == QLatin1String("ZWG"))
            zig = r;
    }
    QCOMPARE(receipts, 2);
    QCOMPARE(zig.value("tendered_amount").toString(), QStringLiteral("1084.80"));
    QCOMPARE(zig.value("exchange_rate").toString(), QStringLiteral("27.12"));
    // The amount is in the invoice's currency, 4000 cents or $40.00, while tendered_amount stays
    // in ZiG.
    QCOMPARE(Money::fromJson(zig.value("amount")), Money::fromCents(4000));

    // The printed receipt, read back as its reader sees it.
    const QString text =
        pdfText(receiptPdf(receiptDocument(zig), QDateTime::currentDateTime())).simplified();
    QVERIFY2(text.contains(QStringLiteral("ZiG 1,084.80 at 27.12 = US$40.00")), qPrintable(text));

    {
        // The clerk's drawer holds $60.00 and ZiG 1,084.80: each counted in its own currency,
        // the ZiG short by ZiG 4.80, and the close printed with each currency apart.
        ProgramRun third(env, config, keys);
        QVERIFY(third.signIn().ok());
        auto *close = new CloseDayScreen(*third.api, third.queue.get());
        third.nav.push(close);
        third.nav.show();
        QTRY_VERIFY_WITH_TIMEOUT(!close->isLoading() && close->day(), 20000);
        // A missing label gives an empty string, so a comparison fails with a readable message
        // instead of crashing.
        const auto shown = [close](const QString &name) {
            auto *l = close->findChild<QLabel *>(name);
            return l ? l->text() : QString();
        };
        QCOMPARE(shown(QStringLiteral("expected:USD")), QStringLiteral("$60.00"));
        // The drawer expects the ZiG notes themselves, not the $40.00 they settled.
        QCOMPARE(shown(QStringLiteral("expected:ZWG")), QStringLiteral("ZiG 1,084.80"));
        auto *closeButton = close->findChild<QPushButton *>(QStringLiteral("closeDayButton"));
        close->findChild<QLineEdit *>(QStringLiteral("counted:USD"))->setText("60.00");
        // The ZiG must be counted before the day closes.
        QVERIFY(!closeButton->isEnabled());
        // 1080.00 counted against 1084.80 expected leaves -4.80. A shortage does not block the
        // close; an uncounted currency does.
        close->findChild<QLineEdit *>(QStringLiteral("counted:ZWG"))->setText("1080.00");
        QCOMPARE(shown(QStringLiteral("difference:ZWG")), QStringLiteral("Short by ZiG 4.80"));
        QCOMPARE(shown(QStringLiteral("difference:USD")), QStringLiteral("Balanced"));
        QVERIFY(closeButton->isEnabled());
        closeButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(close->day() && close->day()->closed, 20000);
        // Keyed by currency, the comparison does not depend on the order of the counts.
        QMap<QString, QString> differences;
        for (const DayCloseCount &k : close->day()->counts)
            differences[k.currency] = k.difference.toPlainText();
        QCOMPARE(differences, (QMap<QString, QString>{{"USD", "0.00"}, {"ZWG", "-4.80"}}));

        QTemporaryDir dir;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("close.pdf")));
        QVERIFY(close->printTo(printer));
        // simplified() turns each run of whitespace into one space, so the cells of a printed row
        // can be matched as a single line.
        const QString report = pdfText(dir.filePath(QStringLiteral("close.pdf"))).simplified();
        for (const QString &line :
             {QStringLiteral("Cash US$ 1 60.00"), QStringLiteral("Cash ZiG 1 1084.80"),
              QStringLiteral("US$ 60.00 0.00 60.00 60.00 0.00 (Balanced)"),
              QStringLiteral("ZiG 1084.80 0.00 1084.80 1080.00 -4.80 (Short)")})
            QVERIFY2(report.contains(line), qPrintable(line + QStringLiteral(" in ") + report));
    }

    // A receipt at a rate other than the one recorded is refused, naming the field.
    const ApiReply refused =
        bursar.post(QStringLiteral("/api/receipts/"), QJsonObject{{"student", student},
                                                                  {"amount", "10.00"},
                                                                  {"payment_method", "cash"},
                                                                  {"receipt_type", "TUITION"},
                                                                  {"currency", "ZWG"},
                                                                  {"tendered_amount", "270.00"},
                                                                  {"exchange_rate", "27.00"}});
    // The figures agree with each other, 270.00 / 27.00 = 10.00, so only the rate, 27.00 against
    // the recorded 27.12, is left to refuse.
    QCOMPARE(refused.status, 400);
    QCOMPARE(refused.object().value("detail").toString(),
             QStringLiteral("exchange_rate: The rate for %1 is 27.12.").arg(today));
}

QTEST_MAIN(TestZigDay)
#include "tst_zig_day.moc"
