// The cashbook page, its expense dialogs and its PDF, against a scripted server.

#include "screen_fixture.h"
#include "support/pdf_text.h"

#include "areas/cashbook/add_transaction_screen.h"
#include "areas/cashbook/cashbook_pdf.h"
#include "areas/cashbook/cashbook_screen.h"
#include "areas/cashbook/expense_card_delegate.h"
#include "areas/cashbook/expense_dialogs.h"
#include "areas/cashbook/expense_list_model.h"
#include "areas/cashbook/master_expense_book_screen.h"
#include "store/cashbook_client.h"
#include "store/sync_manager.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace korvane;
using namespace korvane::test;

namespace {

// Text that does not parse, or whose top level is an array, gives an empty object rather than an
// error, so a typo in a raw literal shows up only later, as missing fields in a test's
// expectations.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The day's answers by path and date; other requests 404.
struct Day {
    // Sent as a bare array, the shape of the receipt book's answer, while the expenses below go
    // out wrapped in an object under "results".
    QJsonArray receipts;
    QJsonArray expenses;
    // Holds back the receipts answer alone; expenses and day totals for the same date still come
    // at once.
    int delayMs = 0;
    // Anything but 200 makes each dated request for this day fail with that status, since the
    // handler looks at it before it looks at the path.
    int status = 200;
    QJsonArray cash; // the drawer per currency at the day's end
};

// Scripted server, services, navigator and cashbook page for one test. Declaration order matters:
// client is built from *fx.api, so fx has to be constructed before it and destroyed after it. The
// handler keeps a pointer to this object, so a Harness must stay where it was made and not be
// copied or moved.
struct Harness {
    ServiceFixture fx;
    CashbookClient client{*fx.api};
    Navigator nav;
    QHash<QString, Day> days;
    CashbookScreen *page = nullptr;

    Harness()
    {
        // The handler reads days at the moment of each request, so a test may fill the map after
        // construction but before open(). A test that installs its own handler replaces this one
        // altogether, and days then has no effect.
        fx.server.setHandler([this](const ScriptedRequest &r) {
            // The three endpoints name their date differently: start_date for the receipt book,
            // date for the day totals, date__gte for the transactions. A wrong name here would
            // give an empty key and so an empty day, not an error.
            const QString day = r.query.queryItemValue(
                r.path.contains(QLatin1String("master-receipt-book")) ? QStringLiteral("start_date")
                : r.path.contains(QLatin1String("day-totals"))        ? QStringLiteral("date")
                                                               : QStringLiteral("date__gte"));
            // A date that was never filled in yields a default Day: status 200, no delay and empty
            // lists. An unknown date is therefore an empty but successful day; only an unknown
            // path gets the 404 at the end.
            const Day d = days.value(day);
            if (d.status != 200)
                return ScriptedResponse::json(d.status, QJsonObject{{"detail", "Server fault"}});
            if (r.path == QLatin1String("/api/reports/master-receipt-book/"))
                return ScriptedResponse::json(200, d.receipts).after(d.delayMs);
            if (r.path == QLatin1String("/api/cashbook/day-totals/"))
                return ScriptedResponse::json(200, QJsonObject{{"cash_by_currency", d.cash}});
            if (r.path == QLatin1String("/api/cashbook/transactions/") && r.method == "GET")
                return ScriptedResponse::json(200, QJsonObject{{"results", d.expenses}});
            return ScriptedResponse::json(404, QJsonObject{{"detail", "Not found."}});
        });
        // With animations off a pushed or closed page settles without a transition, so checks made
        // straight after a navigation do not depend on timing.
        Navigator::setAnimationsEnabled(false);
        // The cashbook page is pushed on top of this one, which gives the back button in
        // addExpenseRefusedOrKeptOffline a page to return to.
        nav.push(new Page(QStringLiteral("root")));
        nav.resize(1000, 900);
        nav.show();
    }
    // Empty until the cashbook page is closed, then the result it closed with. The optional tells
    // "still open" apart from "closed with false".
    std::optional<bool> closedWith;
    // No date is passed in: the page starts on 2024-05-01, the day the tests fill in for their
    // first load. The method returns once loading has ended, whether it succeeded or not, so a
    // test about overlapping loads has to build the page itself, as latestLoadWins does.
    void open()
    {
        page = new CashbookScreen(*fx.api, client, nullptr);
        nav.push(page, [this](bool result) { closedWith = result; });
        QTRY_VERIFY(!page->isLoading());
    }
    // A label that is missing or hidden reads as an empty string, so comparing with a figure also
    // proves that the figure is on show. Visibility is taken relative to the page, which keeps the
    // answer independent of whether the window itself is exposed.
    QString text(const char *name) const
    {
        auto *l = page->findChild<QLabel *>(QLatin1String(name));
        return l && l->isVisibleTo(page) ? l->text() : QString();
    }
    // Empty while no toast is visible, which lets QTRY_COMPARE poll this until the expected
    // message appears.
    QString toast() { return nav.toast()->isVisible() ? nav.toast()->text() : QString(); }
};

// Polls the active modal widget for up to 3 seconds, running the event loop for 20 ms between
// looks so that a dialog opened from asynchronous code can appear. Both the class and the object
// name must match; another modal dialog is passed over and the wait goes on. Returns nullptr at
// the deadline, so callers check the pointer before using it.
template <typename T> T *waitForDialog(const char *name)
{
    QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        auto *found = qobject_cast<T *>(QApplication::activeModalWidget());
        if (found && found->objectName() == QLatin1String(name))
            return found;
        QTest::qWait(20);
    }
    return nullptr;
}

// Fills the dialog and presses save. Index 0 of the categories is the SFF one, as the toasts
// expected later show. A refusal by the dialog's own checks can be read from dialogError as soon
// as this returns; the outcome of a send comes later and has to be waited for.
void fillExpense(AddExpenseDialog *d, const QString &description, const QString &amount)
{
    d->findChild<QComboBox *>(QStringLiteral("categoryField"))->setCurrentIndex(0);
    d->findChild<QLineEdit *>(QStringLiteral("descriptionField"))->setText(description);
    d->findChild<QLineEdit *>(QStringLiteral("amountField"))->setText(amount);
    d->saveButton()->click();
}

} // namespace

// Qt Test calls the private slots one by one in the order declared here. The tests that need
// services make their own Harness on the stack, so days, handlers and stored expenses are set up
// afresh in each of them.
class TestCashbookScreen : public QObject {
    Q_OBJECT
private slots:
    void dayFiguresAndUnknownExpenseSplit();
    void eachCurrencyApart();
    void latestLoadWins();
    void failedLoadClearsFigures();
    void dayPdfFlowsOverPagesAtAnyResolution();
    void addExpenseRefusedOrKeptOffline();
    void zigExpenseAtTheDaysRate();
    void expenseOutsideTheBooksNotSent();
    void deleteExpenseAnswers();
    void transactionQueuedOnlyWhenUnreachable();
    void transactionIsKeptWhileItsSendWaits();
    void expenseBookFiltersKeptExpensesOffline();
    void expenseBookSaysWhenItCouldNotLoad();
    void expenseBookOfflineCopyCoversOnlyWhatWasRead();
};

// Receipts are 140 + 20 = 160, expenses 30 + 10 = 40, net 120. R-1 is split by its fee_breakdown,
// 100 to school fees and 40 to GPF, and R-2's levy also counts as school fees, so row 0 shows 100
// + 20 = 120 from two receipts.
void TestCashbookScreen::dayFiguresAndUnknownExpenseSplit()
{
    Harness h;
    h.days[QStringLiteral("2024-05-01")] = Day{QJsonDocument::fromJson(R"([
            {"receipt_number":"R-1","amount":140,"receipt_type":"COMBINED","payment_method":"bank_transfer",
             "student_name":"Moyo T","fee_breakdown":[{"type":"TUITION","amount":100},{"type":"GPF","amount":40}]},
            {"receipt_number":"R-2","amount":20,"receipt_type":"LEVY","fee_type_name":"LEVY","student_id":9}])")
                                                   .array(),
                                               QJsonDocument::fromJson(R"([
            {"id":5,"entry_number":"EXP-1","category":"SFF","amount":30,"description":"Chalk"},
            {"category":"GPF","amount":10,"description":"Bread","payment_method":"cash"}])")
                                                   .array()};
    h.open();
    QCOMPARE(h.text("totalReceiptsValue"), QStringLiteral("$160.00"));
    QCOMPARE(h.text("totalExpensesValue"), QStringLiteral("$40.00"));
    QCOMPARE(h.text("netBalanceValue"), QStringLiteral("$120.00"));
    QCOMPARE(h.text("dateText"), QStringLiteral("Wednesday, May 1, 2024"));
    auto *table = h.page->findChild<QTableWidget *>(QStringLiteral("fundTable"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("$120.00\n(2)"));
    // R-2 names no payment method and is counted as cash: $20.00 in cash here against R-1's
    // $100.00 by bank in the next column. Receipts and expenses differ in this, as the check on
    // column 5 shows.
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("$20.00\n(1)"));
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("$100.00\n(1)"));
    // The school fees fund's expense names no payment method: its split is unknown.
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("—"));
    // The GPF expense does name its method, so both halves of its split are known: $10.00 in cash
    // and a true zero by bank, not a dash.
    QCOMPARE(table->item(2, 5)->text(), QStringLiteral("$10.00\n(1)"));
    QCOMPARE(table->item(2, 6)->text(), QStringLiteral("$0.00\n(0)"));
    QCOMPARE(table->item(1, 7)->text(), QStringLiteral("$0.00"));
    // Each expense row ends in a delete cell; one kept without an id cannot be deleted here.
    QList<QTableWidgetItem *> deletes;
    // Expense lines may be spread over several tables with the same object name, so the delete
    // cells are gathered from all of them. The checks below rely on the SFF expense, the one with
    // id 5, coming first.
    for (QTableWidget *t : h.page->findChildren<QTableWidget *>(QStringLiteral("expenseLines")))
        for (int r = 0; r < t->rowCount(); ++r)
            deletes << t->item(r, 3);
    QCOMPARE(deletes.size(), 2);
    QCOMPARE(deletes[0]->toolTip(), QStringLiteral("Delete expense"));
    QVERIFY(deletes[0]->flags() & Qt::ItemIsEnabled);
    QVERIFY(!(deletes[1]->flags() & Qt::ItemIsEnabled));
    // A click on the cell, or Delete on the row, asks before anything goes.
    QTableWidget *lines = deletes[0]->tableWidget();
    // Emitting the signal directly avoids depending on where the cell lies on screen. Only the
    // question is tested here: the dialog is cancelled, so no delete is sent.
    emit lines->cellClicked(deletes[0]->row(), 3);
    auto *ask = h.page->findChild<AlertDialog *>(QStringLiteral("deleteExpenseDialog"));
    QVERIFY(ask && ask->isVisible());
    ask->findChild<QPushButton *>(QStringLiteral("dialogButton:Cancel"))->click();
    QTRY_VERIFY(!h.page->findChild<AlertDialog *>(QStringLiteral("deleteExpenseDialog")));
    QVERIFY(h.page->findChild<QLabel *>(QStringLiteral("noReceipts")) == nullptr);
}

// A slow answer for the day first shown must not land under the day picked since.
void TestCashbookScreen::latestLoadWins()
{
    // Built without open(), which would wait for the first load to finish and leave no overlap to
    // test. The 2024-05-01 receipts take 700 ms; after 100 ms the date moves to 2024-04-30, whose
    // answer comes at once.
    Harness h;
    h.days[QStringLiteral("2024-05-01")] = Day{
        QJsonDocument::fromJson(R"([{"receipt_number":"R-9","amount":999,"receipt_type":"GPF"}])")
            .array(),
        {},
        700};
    h.days[QStringLiteral("2024-04-30")] =
        Day{QJsonDocument::fromJson(R"([{"receipt_number":"R-1","amount":5,"receipt_type":"GPF"}])")
                .array(),
            {}};
    h.page = new CashbookScreen(*h.fx.api, h.client, nullptr);
    h.nav.push(h.page);
    QTest::qWait(100);
    h.page->setDate(QDate(2024, 4, 30));
    QTRY_VERIFY(!h.page->isLoading());
    // About 600 ms of the slow answer's delay may still be left at this point, so waiting a full
    // second makes sure it has arrived before the page is looked at.
    QTest::qWait(1000); // the slow answer arrives meanwhile
    // Two requests prove that the slow load really was sent and then overtaken; without this the
    // test would also pass if the first load had never started.
    QCOMPARE(h.fx.server.count(QStringLiteral("/api/reports/master-receipt-book/")), 2);
    QVERIFY(h.page->day());
    QCOMPARE(h.page->day()->date, QDate(2024, 4, 30));
    QCOMPARE(h.text("totalReceiptsValue"), QStringLiteral("$5.00"));
}

// ZiG and dollars of one day side by side, never added; the funds count the ZiG's dollars.
void TestCashbookScreen::eachCurrencyApart()
{
    // The two lists carry ZiG differently. A receipt's amount is already in dollars and
    // tendered_amount holds the ZiG, 1084.80 / 27.12 = 40.00; an expense's amount is in ZiG and
    // base_amount holds the dollars. The dollar totals are thus 60 + 40 = 100.00 and 3.69, not
    // 100.00 for the expense.
    Harness h;
    h.days[QStringLiteral("2024-05-01")] =
        Day{QJsonDocument::fromJson(R"([
            {"receipt_number":"R-1","amount":60,"receipt_type":"TUITION","payment_method":"cash"},
            {"receipt_number":"R-2","amount":"40.00","receipt_type":"TUITION","payment_method":"cash",
             "currency":"ZWG","tendered_amount":"1084.80","exchange_rate":"27.12"}])")
                .array(),
            QJsonDocument::fromJson(R"([
            {"id":5,"category":"SFF","amount":"100.00","currency":"ZWG","base_amount":"3.69",
             "description":"Bread","payment_method":"cash"}])")
                .array(),
            0, 200,
            QJsonDocument::fromJson(R"([{"currency":"USD","amount":"560.00","base_amount":"560.00"},
            {"currency":"ZWG","amount":"984.80","base_amount":"36.31"}])")
                .array()};
    h.open();
    QCOMPARE(h.text("totalReceiptsValue"), QStringLiteral("$100.00"));
    QCOMPARE(h.text("totalExpensesValue"), QStringLiteral("$3.69"));
    auto *table = h.page->findChild<QTableWidget *>(QStringLiteral("currencyTable"));
    QVERIFY(table && table->isVisibleTo(h.page));
    QCOMPARE(table->rowCount(), 2);
    const auto row = [table](int r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << table->item(r, c)->text();
        return cells;
    };
    // The columns are name, received, spent, difference and cash in the drawer. The last comes
    // from the server's cash_by_currency and is not worked out from the day's lines, which is why
    // dollars show US$560.00 beside a difference of US$60.00. For ZiG, 1084.80 - 100.00 = 984.80
    // happens to equal the drawer.
    QCOMPARE(row(0), (QStringList{"US$", "US$60.00", "US$0.00", "US$60.00", "US$560.00"}));
    QCOMPARE(row(1),
             (QStringList{"ZiG", "ZiG 1,084.80", "ZiG 100.00", "ZiG 984.80", "ZiG 984.80"}));
    // Rendering to a pixmap runs the table's painting code, which reading the item texts alone
    // would not do.
    QVERIFY(!table->grab().isNull());

    // The printed day keeps each currency apart beside its dollar figures.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("day.pdf"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    const auto objects = [](const QJsonArray &a) {
        QList<QJsonObject> out;
        for (const QJsonValue &v : a)
            out << v.toObject();
        return out;
    };
    const Day &d = h.days[QStringLiteral("2024-05-01")];
    // The day is rebuilt from the same receipts and expenses but without the drawer's cash, so the
    // cells looked for in the PDF do not include US$560.00.
    out.write(cashbookDayPdf(
        buildCashbookDay(QDate(2024, 5, 1), objects(d.receipts), objects(d.expenses))));
    out.close();
    // Cuts the text down to what stands between the two headings, so that an amount printed
    // elsewhere in the document cannot satisfy the checks. simplified() turns line breaks into
    // single spaces, which lets a cell that wraps still match.
    const QString rows = pdfText(path)
                             .section(QStringLiteral("EACH CURRENCY"), 1, 1)
                             .section(QStringLiteral("FUND BREAKDOWN"), 0, 0)
                             .simplified();
    for (const char *cell : {"US dollars", "US$60.00", "US$0.00", "ZiG, Zimbabwe Gold",
                             "ZiG 1,084.80", "ZiG 100.00", "ZiG 984.80"})
        QVERIFY2(rows.contains(QLatin1String(cell)), qPrintable(rows));
}

void TestCashbookScreen::failedLoadClearsFigures()
{
    // A good day is loaded first so that there are figures to clear: the failing day must replace
    // $12.00 with a dash, and neither keep the old total nor show $0.00. Status 500 fails each of
    // that day's dated requests, not just the receipts.
    Harness h;
    h.days[QStringLiteral("2024-05-01")] = Day{
        QJsonDocument::fromJson(R"([{"receipt_number":"R-9","amount":12,"receipt_type":"GPF"}])")
            .array(),
        {}};
    h.days[QStringLiteral("2024-04-29")] = Day{{}, {}, 0, 500};
    h.open();
    QCOMPARE(h.text("totalReceiptsValue"), QStringLiteral("$12.00"));
    h.page->setDate(QDate(2024, 4, 29));
    QTRY_VERIFY(!h.page->isLoading());
    QVERIFY(!h.page->day());
    QCOMPARE(h.text("totalReceiptsValue"), QStringLiteral("—"));
    QVERIFY(h.text("loadErrorText").contains(QStringLiteral("Monday, April 29, 2024")));
    QVERIFY(h.toast().startsWith(QStringLiteral("Error loading cashbook: ")));
    QVERIFY(!h.page->findChild<QTableWidget *>(QStringLiteral("fundTable"))->isVisibleTo(h.page));
    QVERIFY(!h.page->sharePdf().isEmpty()); // nothing to print for an unknown day
}

// Paints one long day at two printer resolutions and reads the text back. Odd receipts are tuition
// and even ones special levy, 75 of each at $10, so each group comes to $750.00 and all receipts
// to $1500.00. Expenses are 2000 + 20 = 2020, which leaves a balance of -520.
void TestCashbookScreen::dayPdfFlowsOverPagesAtAnyResolution()
{
    QList<QJsonObject> receipts;
    for (int i = 0; i < 150; ++i)
        receipts << QJsonObject{{"receipt_number", QStringLiteral("R-%1").arg(i)},
                                {"amount", 10},
                                {"receipt_type", i % 2 ? "TUITION" : "SPECIAL_LEVY"},
                                {"student_name", QStringLiteral("Student %1").arg(i)}};
    // The two expenses name their fund in different ways. The first has only the category SDC,
    // which serves as both fund and name and is headed "SDC - SDC". The second has a numeric
    // category, so its fund comes from fund_type and its heading from category_name.
    const CashbookDay day = buildCashbookDay(
        QDate(2024, 3, 5), receipts,
        {json(
             R"({"id":1,"entry_number":"EXP-1","category":"SDC","amount":2000,"description":"Roof"})"),
         json(R"({"id":2,"category":"1","category_name":"Salaries","fund_type":"GPF",
                  "amount":20,"payment_method":"bank_transfer","bank":"3","description":"Cleaner"})")});
    QTemporaryDir dir;
    QStringList texts;
    // The high resolution run comes first, so texts[0] is the one whose content is checked in
    // detail; the screen resolution run is compared with it by page count only.
    for (auto mode : {QPrinter::HighResolution, QPrinter::ScreenResolution}) {
        QPrinter printer(mode);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString path = dir.filePath(QStringLiteral("day%1.pdf").arg(int(mode)));
        printer.setOutputFileName(path);
        QVERIFY(paintCashbookDay(printer, day));
        texts << pdfText(path);
    }
    const QString &t = texts.front();
    QVERIFY2(t.contains(QStringLiteral("DAILY CASHBOOK")), qPrintable(t.left(400)));
    QVERIFY(t.contains(QStringLiteral("Tuesday, March 5, 2024")));
    QVERIFY(t.contains(QStringLiteral("SFF - School Fees"))); // the name wraps in its cell
    QVERIFY(t.contains(QStringLiteral("SDC - Special Levy")));
    QVERIFY(t.contains(QStringLiteral("75 receipts | $750.00")));
    QVERIFY(t.contains(QStringLiteral("R-149")));
    QVERIFY(t.contains(QStringLiteral("SDC - SDC")));
    // Expenses are headed by their category's name, and the fund table carries the page's
    // cash and bank split: known for GPF, "—" for SDC whose expense names no method.
    QVERIFY(t.contains(QStringLiteral("GPF - Salaries")));
    // The line is matched whole: three zero receipt figures, then $20.00 spent, $0.00 of it in
    // cash and $20.00 by bank. A column shifted or missing would break the comparison even if each
    // amount still appeared somewhere.
    QString gpfLine;
    for (const QString &line : t.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("GPF - General")))
            gpfLine = line.simplified();
    QCOMPARE(gpfLine, QStringLiteral("GPF - General $0.00 $0.00 $0.00 $20.00 $0.00 $20.00"));
    // The SDC fund's name can wrap over several lines, so its row is taken as everything up to the
    // GPF row. The two dashes are its unknown cash and bank halves.
    const QString sdcRows = t.section(QStringLiteral("SDC - School"), 1, 1)
                                .section(QStringLiteral("GPF - General"), 0, 0);
    QCOMPARE(sdcRows.count(QStringLiteral("—")), 2);
    QVERIFY(t.contains(QStringLiteral("Net Balance")));
    // Several pages, the totals on the last one.
    QVERIFY(t.count(QLatin1Char('\f')) >= 3);
    // Takes two fields from the end because a form feed also closes the last page, leaving an
    // empty field after it; asking for the last field alone would find no text.
    const QString last = t.section(QLatin1Char('\f'), -2);
    QVERIFY(last.contains(QStringLiteral("DAILY TOTALS:")));
    QVERIFY2(last.simplified().contains(
                 QStringLiteral("Receipts: $1500.00 | Expenses: $2020.00 | Balance: $-520.00")),
             qPrintable(last));
    // The same pages whatever the printer's resolution.
    QCOMPARE(texts[1].count(QLatin1Char('\f')), t.count(QLatin1Char('\f')));
    QCOMPARE(cashbookPdfFileName(day.date), QStringLiteral("Cashbook_2024-03-05.pdf"));
}

// Goes through three outcomes of adding an expense: refused by the dialog, refused by the server,
// and kept locally because the server cannot be reached. Only the last may leave a stored expense.
void TestCashbookScreen::addExpenseRefusedOrKeptOffline()
{
    Harness h;
    h.open();
    int posts = 0;
    // Installed after open(), so the page's first load still gets the Harness answers. From here
    // on each POST is counted and refused, and other requests get an empty list.
    h.fx.server.setHandler([&posts](const ScriptedRequest &r) {
        if (r.method == "POST") {
            ++posts;
            return ScriptedResponse::json(400, QJsonObject{{"detail", "The day is closed"}});
        }
        return ScriptedResponse::json(200, QJsonArray());
    });
    h.page->showAddExpenseDialog();
    auto *dialog = waitForDialog<AddExpenseDialog>("addExpenseDialog");
    QVERIFY(dialog);
    // A comma is not accepted as the decimal sign. The dialog stays open after a refusal, so the
    // same pointer is filled in again below.
    fillExpense(dialog, QStringLiteral("Chalk"), QStringLiteral("12,50"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogError"))->text(),
             QStringLiteral("Please enter a valid amount"));
    // A fraction of a cent is refused, not rounded to $0.01.
    fillExpense(dialog, QStringLiteral("Chalk"), QStringLiteral("0.005"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogError"))->text(),
             QStringLiteral("Amount can have at most two decimal places"));
    // Both refusals above were made before any request was sent.
    QCOMPARE(posts, 0);
    fillExpense(dialog, QStringLiteral("Chalk"), QStringLiteral("12.50"));
    QTRY_COMPARE(h.toast(), QStringLiteral("The day is closed"));
    QCOMPARE(h.nav.toast()->kind(), ToastKind::Error);
    QCOMPARE(posts, 1);
    // A refusal is an answer, not a lost connection: an expense kept here would be shown as
    // waiting although the server has already turned it down.
    QVERIFY(h.fx.localStore->getExpenses().value.isEmpty());
    // The expense is dated by the day the page shows.
    QCOMPARE(h.fx.server.requests().last().json().toObject().value("date").toString(),
             QStringLiteral("2024-05-01"));

    // The server gone: kept on this machine, and said so.
    h.fx.server.shutDown();
    // Planted by hand so that there is a cached answer to lose: saving the offline expense has to
    // remove it, as checked below.
    h.fx.api->setCache(QStringLiteral("bursar_dashboard"), QJsonObject{{"cash_on_hand", 100}}, 120);
    h.page->showAddExpenseDialog();
    fillExpense(waitForDialog<AddExpenseDialog>("addExpenseDialog"), QStringLiteral("Bread"),
                QStringLiteral("3"));
    QTRY_COMPARE(h.toast(), QStringLiteral("✓ SFF expense saved offline: $3.00"));
    const QList<QJsonObject> kept = h.fx.localStore->getExpenses().value;
    QCOMPARE(kept.size(), 1);
    QVERIFY(kept.front().value("offline_created").toBool());
    // The dashboard's answer counted without it; leaving the page says the figures changed.
    QVERIFY(!h.fx.api->getCache(QStringLiteral("bursar_dashboard")));
    h.page->findChild<QToolButton *>(QStringLiteral("appBarBack"))->click();
    QTRY_VERIFY(h.closedWith.has_value());
    QCOMPARE(*h.closedWith, true);
}

// A school that accepts ZiG: the expense is typed in ZiG, shown with the day's rate and its
// dollar value, and sent with both; with no rate for the day it cannot be made in ZiG.
void TestCashbookScreen::zigExpenseAtTheDaysRate()
{
    // The handler offers ZWG as an accepted currency and one rate dated 2024-04-30, the day before
    // the page's own. The expense of 2024-05-01 must use it, so a rate stays valid for later days
    // until a newer one is recorded.
    Harness h;
    h.open();
    bool rateKnown = true;
    h.fx.server.setHandler([&rateKnown](const ScriptedRequest &r) {
        if (r.path == QLatin1String("/api/school-settings/"))
            return ScriptedResponse::json(
                200, QJsonObject{{"currency", "USD"}, {"accepted_currencies", QJsonArray{"ZWG"}}});
        if (r.path == QLatin1String("/api/exchange-rates/"))
            return ScriptedResponse::json(
                200,
                QJsonObject{{"results", rateKnown ? QJsonArray{QJsonObject{{"id", 1},
                                                                           {"date", "2024-04-30"},
                                                                           {"currency", "ZWG"},
                                                                           {"rate", "27.12"},
                                                                           {"source", "RBZ"}}}
                                                  : QJsonArray{}}});
        // Echoes the posted expense back with an id, so the page sees a successful creation
        // carrying the same currency and amounts that it sent.
        if (r.method == "POST") {
            QJsonObject made = r.json().toObject();
            made.insert("id", 9);
            return ScriptedResponse::json(201, made);
        }
        return ScriptedResponse::json(200, QJsonArray());
    });
    // Opens the dialog and picks ZiG. If the currency were not offered, findData() would return -1
    // and the box would be left with no selection, so the checks that follow would fail.
    const auto open = [&] {
        h.page->showAddExpenseDialog();
        auto *d = waitForDialog<AddExpenseDialog>("addExpenseDialog");
        if (d) {
            auto *currency = d->findChild<QComboBox *>(QStringLiteral("currencyField"));
            currency->setCurrentIndex(currency->findData(QStringLiteral("ZWG")));
        }
        return d;
    };

    AddExpenseDialog *dialog = open();
    QVERIFY(dialog);
    // The amount goes in before the rate label is read because the label also shows the
    // conversion: 271.20 / 27.12 = 10.00.
    dialog->findChild<QLineEdit *>(QStringLiteral("amountField"))->setText("271.20");
    const QString rate = dialog->findChild<QLabel *>(QStringLiteral("expenseRate"))->text();
    QVERIFY2(rate.contains(QStringLiteral("27.12 ZiG per US$1")), qPrintable(rate));
    QVERIFY2(rate.contains(QStringLiteral("ZiG 271.20 at 27.12 = US$10.00")), qPrintable(rate));
    fillExpense(dialog, QStringLiteral("Chalk"), QStringLiteral("271.20"));
    QTRY_COMPARE(h.toast(), QStringLiteral("✓ SFF expense added: ZiG 271.20"));
    QJsonObject sent;
    // Keeps the last POST among all requests, since reads may come before or after it. The amounts
    // are then compared as Money in cents, 27120 and 1000, so it does not matter whether they were
    // sent as text or as numbers.
    for (const ScriptedRequest &r : h.fx.server.requests())
        if (r.method == "POST")
            sent = r.json().toObject();
    QCOMPARE(sent.value("currency").toString(), QStringLiteral("ZWG"));
    QCOMPARE(sent.value("exchange_rate").toString(), QStringLiteral("27.12"));
    QCOMPARE(Money::fromJson(sent.value("amount")), Money::fromCents(27120));
    QCOMPARE(Money::fromJson(sent.value("base_amount")), Money::fromCents(1000));

    // The handler holds this flag by reference, so the next dialog finds no rate at all. The
    // number of posts so far is noted first, because the successful expense above has already sent
    // one.
    rateKnown = false;
    const int requests = h.fx.server.count(QStringLiteral("/api/expenses/"), "POST");
    dialog = open();
    QVERIFY(dialog);
    fillExpense(dialog, QStringLiteral("Chalk"), QStringLiteral("271.20"));
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogError"))->text(),
             QStringLiteral("No rate of ZiG is recorded for this day: pay in US dollars, or ask "
                            "the bursar to record the rate"));
    QCOMPARE(h.fx.server.count(QStringLiteral("/api/expenses/"), "POST"), requests);
    // The refused dialog is still open and modal; closing it here keeps it from outliving the
    // checks that needed it.
    dialog->reject();
}

// Calls saveNewExpense directly, with no page or dialog. The two dates lie beyond either end of
// what is accepted: year 1, and 2025-05-02, one day more than a year after the day the other tests
// use. Such an expense is neither posted nor kept for later, since it would be refused whenever it
// was sent.
void TestCashbookScreen::expenseOutsideTheBooksNotSent()
{
    Harness h;
    NewExpense e;
    e.description = QStringLiteral("Chalk");
    e.amount = Money::fromCents(500);
    for (const QDate &day : {QDate(1, 1, 1), QDate(2025, 5, 2)}) {
        const ExpenseOutcome outcome = QCoro::waitFor(saveNewExpense(*h.fx.api, e, day));
        QVERIFY(!outcome.ok && outcome.kind == ToastKind::Error);
        QVERIFY2(outcome.message.startsWith(QStringLiteral("The expense's date cannot be")),
                 qPrintable(outcome.message));
    }
    QCOMPARE(h.fx.server.count(QStringLiteral("/api/expenses/"), "POST"), 0);
    QVERIFY(h.fx.localStore->getExpenses().value.isEmpty());
}

// Two expenses already known to the server are stored locally, then deleted against two different
// refusals. A 404 means the expense is gone on the server, so the local copy goes too; a 403 means
// it still exists there, so the local copy must stay.
void TestCashbookScreen::deleteExpenseAnswers()
{
    Harness h;
    for (const char *id : {"7", "8"}) {
        QJsonObject e{{"id", QString::fromLatin1(id)}, {"amount", 4}, {"synced", true}};
        h.fx.localStore->saveExpense(e);
    }
    h.fx.server.setHandler([](const ScriptedRequest &r) {
        // Has to come before the general DELETE case, which would otherwise answer 403 for expense
        // 7 as well.
        if (r.method == "DELETE" && r.path.endsWith(QLatin1String("/7/")))
            return ScriptedResponse::json(404, QJsonObject{{"detail", "Not found."}});
        if (r.method == "DELETE")
            return ScriptedResponse::json(403, QJsonObject{{"detail", "No"}});
        return ScriptedResponse::json(200, QJsonArray());
    });
    const ExpenseOutcome gone = QCoro::waitFor(deleteExpenseById(h.client, QStringLiteral("7")));
    QCOMPARE(gone.message, QStringLiteral("Expense not found. It may have already been deleted."));
    QVERIFY(!h.fx.localStore->getExpense(QStringLiteral("7")).value);
    const ExpenseOutcome refused = QCoro::waitFor(deleteExpenseById(h.client, QStringLiteral("8")));
    QVERIFY(!refused.ok);
    QCOMPARE(refused.message, QStringLiteral("Permission denied. Contact administrator."));
    QVERIFY(h.fx.localStore->getExpense(QStringLiteral("8")).value);
    // Neither answer may leave a delete waiting to be sent again: the server was reached and has
    // decided both.
    QVERIFY(h.fx.localStore->getSyncQueue().value.isEmpty());
}

// Kept in the queue before it leaves, so a program killed mid-send still has it; a flush
// meanwhile leaves it to the page's send, and the answer takes it out of the queue.
void TestCashbookScreen::transactionIsKeptWhileItsSendWaits()
{
    Harness h;
    // The queue sends through the same client as the page, so its posts and the page's own land on
    // one server and are counted together. init() has to succeed before the queue is used.
    SyncManager queue(nullptr, &h.client);
    QVERIFY(queue.init());
    h.fx.server.setHandler([](const ScriptedRequest &) {
        // The 800 ms delay keeps the page's send open long enough to inspect the queue and run a
        // flush in the meantime.
        return ScriptedResponse::json(201, QJsonObject{{"id", 3}}).after(800);
    });
    auto *page = new AddTransactionScreen(h.client, &queue, [] {});
    h.nav.push(page);
    page->findChild<QLineEdit *>(QStringLiteral("amountField"))->setText(QStringLiteral("40"));
    // Started but not awaited. The task is kept in a variable so that the test can look at the
    // queue while the request is under way and wait for the end further down.
    auto saving = page->saveTransaction();
    QTRY_COMPARE(h.fx.server.count("/api/cashbook/", "POST"), 1);
    const QJsonArray held = queue.getAllItems();
    QCOMPARE(held.size(), 1);
    // The queue entry and the request body carry the same reference, which ties the kept copy to
    // the send in progress.
    QCOMPARE(held[0].toObject().value("temp_id").toString(),
             h.fx.server.requests().last().json().toObject().value("client_ref").toString());
    // The flush reports success although it sends nothing: an item whose own send is still running
    // is skipped, not treated as a failure. A second POST here would record the transaction twice.
    QVERIFY(QCoro::waitFor(queue.flushPending()).ok);
    QCOMPARE(h.fx.server.count("/api/cashbook/", "POST"), 1);
    QCoro::waitFor(saving);
    QCOMPARE(h.toast(), QStringLiteral("Transaction saved"));
    QCOMPARE(queue.getAllItems().size(), 0);
    QCOMPARE(h.fx.server.count("/api/cashbook/", "POST"), 1);
}

// Takes one screen through a local refusal, a server refusal and an unreachable server, then
// delivers the queued item from a second set of services. Only the unreachable case may leave
// something in the queue.
void TestCashbookScreen::transactionQueuedOnlyWhenUnreachable()
{
    Harness h;
    // The stored user name is what later appears as taken_by in the queued payload.
    h.fx.setEntry(QStringLiteral("username"), QStringLiteral("bursar"));
    SyncManager queue(nullptr, &h.client);
    QVERIFY(queue.init());
    h.fx.server.setHandler([](const ScriptedRequest &) {
        return ScriptedResponse::json(400, QJsonObject{{"amount", QJsonArray{"Too large."}}});
    });
    bool saved = false;
    auto *page = new AddTransactionScreen(h.client, &queue, [&saved] { saved = true; });
    h.nav.push(page);
    // "inf" can be read as a floating-point number, so it checks that an amount must be more than
    // something a number parser accepts. The cashbook page is not opened in this test, so the
    // total of zero requests covers the whole run so far.
    page->findChild<QLineEdit *>(QStringLiteral("amountField"))->setText(QStringLiteral("inf"));
    QCoro::waitFor(page->saveTransaction());
    QCOMPARE(h.fx.server.requests().size(), 0);
    QCOMPARE(h.toast(), QStringLiteral("Please enter a valid amount"));
    page->findChild<QLineEdit *>(QStringLiteral("amountField"))->setText(QStringLiteral("12.50"));
    QCoro::waitFor(page->saveTransaction());
    QCOMPARE(h.toast(), QStringLiteral("Transaction refused: amount: Too large."));
    // The refused transaction is not left in the queue, and the screen stays open with its input
    // so that the amount can be corrected.
    QCOMPARE(queue.getAllItems().size(), 0);
    QCOMPARE(h.nav.current(), page);

    // Unreachable: queued once under the reference the first attempt carried.
    const QString sentRef =
        h.fx.server.requests().last().json().toObject().value("client_ref").toString();
    QVERIFY(!sentRef.isEmpty());
    const QUrl base = h.fx.server.baseUrl();
    h.fx.server.shutDown();
    QCoro::waitFor(page->saveTransaction());
    QCOMPARE(h.toast(), QStringLiteral("Saved offline — queued for sync"));
    // Neither the refusal nor the offline save may call the screen's callback.
    QVERIFY(!saved);
    const QJsonArray items = queue.getAllItems();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].toObject().value("type").toString(), QStringLiteral("income"));
    const QString queuedRef = items[0].toObject().value("temp_id").toString();
    QCOMPARE(items[0].toObject().value("payload").toObject().value("client_ref").toString(),
             queuedRef);
    // It stays the entry of who made it, whoever is signed in when it goes.
    QCOMPARE(items[0].toObject().value("payload").toObject().value("taken_by").toString(),
             QStringLiteral("bursar"));

    // The flush sends it through the cashbook client, with its reference, once.
    ScriptedServer back;
    Q_UNUSED(base);
    QList<QString> refs;
    // Records the reference of each request that arrives, so the list shows both which item was
    // sent and how often.
    back.setHandler([&refs](const ScriptedRequest &r) {
        refs << r.json().toObject().value("client_ref").toString();
        return ScriptedResponse::json(201, QJsonObject{{"id", 1}});
    });
    ServiceFixture other({}, back.baseUrl());
    CashbookClient otherClient(*other.api);
    // Constructed here but not yet reading anything: init() loads the queue file, so the data
    // folder must be switched before that call.
    SyncManager sameQueue(nullptr, &otherClient);
    // The queue file lives in the data folder of the first fixture.
    qputenv("KORVANE_DATA_DIR", h.fx.env.dataDir().toUtf8());
    QVERIFY(sameQueue.init());
    QVERIFY(QCoro::waitFor(sameQueue.flushPending()).ok);
    // A second flush must find the queue empty. Had the sent item stayed in it, refs would hold
    // the same reference twice.
    QVERIFY(QCoro::waitFor(sameQueue.flushPending()).ok);
    QCOMPARE(refs, QList<QString>{queuedRef});
    QCOMPARE(back.requests().front().path, QStringLiteral("/api/cashbook/"));
}

// Three unsent expenses are stored before the page is made, and the machine is offline throughout.
// The page's starting range takes in the two from April but not the one of 1 February, hence two
// rows at first.
void TestCashbookScreen::expenseBookFiltersKeptExpensesOffline()
{
    Harness h;
    for (
        const char *text :
        {R"({"id":"expense_1","date":"2024-04-20","category":"SFF","amount":5,"description":"In range"})",
         R"({"id":"expense_2","date":"2024-02-01","category":"SFF","amount":7,"description":"Too early"})",
         R"({"id":"expense_3","date":"2024-04-21","category":"GPF","amount":9,"description":"Other fund"})"}) {
        QJsonObject e = json(text);
        e.insert("offline_created", true);
        e.insert("synced", false);
        h.fx.localStore->saveExpense(e);
    }
    h.fx.connectivity->setOnline(false);
    auto *page = new MasterExpenseBookScreen(*h.fx.api, h.client);
    h.nav.push(page);
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->shown().size(), 2);
    // Each row says it waits to be sent; a click on its bin asks before anything goes.
    ExpenseListModel *model = page->model();
    QCOMPARE(model->rowCount(), 2);
    // The first label and value pair is skipped; what is left must be exactly the status pair, so
    // an extra detail would fail the check too.
    QCOMPARE(model->index(0).data(ExpenseListModel::DetailsRole).toStringList().mid(2),
             (QStringList{"Status", "Waiting to sync"}));
    h.nav.resize(1000, 700);
    h.nav.show();
    // The click needs real geometry: row rectangles are dependable only once the window is laid
    // out and exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&h.nav));
    // The bin is painted by the delegate and is not a widget that could be found by name, so its
    // place is computed from the row's rectangle. visualRect() is in viewport coordinates, which
    // is why the click goes to the viewport and not to the list.
    const QRect bin = ExpenseCardDelegate::deleteRect(page->list()->visualRect(model->index(0)));
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, bin.center());
    auto *ask = page->findChild<AlertDialog *>(QStringLiteral("deleteExpenseDialog"));
    QVERIFY(ask && ask->isVisible());
    ask->findChild<QPushButton *>(QStringLiteral("dialogButton:Cancel"))->click();
    QTRY_VERIFY(!page->findChild<AlertDialog *>(QStringLiteral("deleteExpenseDialog")));
    // Never read from the server here: the waiting ones are listed, but no figure is known.
    QVERIFY(page->notAvailableOffline());
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("grandTotalValue"))->text(),
             QStringLiteral("—"));
    QVERIFY(page->sourceNote().startsWith(QStringLiteral("Not available offline")));
    // With no known figures the export gives an empty string instead of a file that would list
    // only the waiting expenses.
    QCOMPARE(page->exportToCSV(), QString());
    page->setCategoryFilter(QStringLiteral("GPF"));
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->shown().size(), 1);
    QCOMPARE(page->shown().front().value("id").toString(), QStringLiteral("expense_3"));
    // The filter is reset before the range changes; with GPF still set, the February expense, an
    // SFF one, would be hidden for the wrong reason.
    page->setCategoryFilter(QStringLiteral("ALL"));
    page->setRange(QDate(2024, 1, 1), QDate(2024, 2, 28));
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->shown().size(), 1);
    // Searching narrows the rows already loaded and takes effect at once, so unlike a change of
    // filter or range it needs no wait. "early" is found in the description "Too early".
    page->setSearchText(QStringLiteral("early"));
    QCOMPARE(page->shown().size(), 1);
    page->setSearchText(QStringLiteral("nothing like it"));
    QCOMPARE(page->shown().size(), 0);
}

// Expands to main(), which creates the application object and runs the slots of the class. The two
// test functions defined after it run as well, since the slots are taken from the class
// declaration and not from where their bodies stand.
QTEST_MAIN(TestCashbookScreen)
// A range read from the server before stands on this machine's copy offline, all of it, and
// says from when; a range never read says it is not available instead of $0.00.
void TestCashbookScreen::expenseBookOfflineCopyCoversOnlyWhatWasRead()
{
    Harness h;
    // Answers with both expenses whatever dates are asked for, so the number of rows does not show
    // which range was requested. What is checked is which ranges the page remembers as read.
    h.fx.server.setHandler([](const ScriptedRequest &r) {
        if (r.path != QLatin1String("/api/cashbook/transactions/"))
            return ScriptedResponse::json(200, QJsonArray());
        return ScriptedResponse::json(
            200,
            QJsonArray{json(R"({"id":4,"date":"2024-04-20","amount":5,"description":"Chalk"})"),
                       json(R"({"id":5,"date":"2024-04-22","amount":7,"description":"Ink"})")});
    });
    auto *page = new MasterExpenseBookScreen(*h.fx.api, h.client);
    h.nav.push(page);
    page->setRange(QDate(2024, 4, 1), QDate(2024, 4, 30));
    QTRY_VERIFY(!page->isLoading() && page->shown().size() == 2);
    // An empty note means the rows came from the server just now; the offline copy below has to
    // say so.
    QVERIFY(page->sourceNote().isEmpty());

    h.fx.server.shutDown();
    // Lies within the April range read above, so the stored copy covers all of it. Both expenses,
    // of the 20th and the 22nd, fall inside, giving 5 + 7 = 12.
    page->setRange(QDate(2024, 4, 15), QDate(2024, 4, 30));
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->shown().size(), 2);
    QVERIFY2(page->sourceNote().startsWith(QStringLiteral("Offline copy from ")),
             qPrintable(page->sourceNote()));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("grandTotalValue"))->text(),
             QStringLiteral("$12.00"));

    // March was never asked for while the server could be reached. The absence of stored rows
    // there proves nothing, so the total is a dash and the failure panel shows in place of the
    // empty one.
    page->setRange(QDate(2024, 3, 1), QDate(2024, 3, 31));
    QTRY_VERIFY(!page->isLoading());
    QVERIFY(page->notAvailableOffline());
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("grandTotalValue"))->text(),
             QStringLiteral("—"));
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("loadFailed"))->isVisibleTo(page));
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("emptyState"))->isVisibleTo(page));
    QCOMPARE(page->exportToCSV(), QString());
}

// A refused read with nothing kept here is a failure with a retry, never "no expenses" or $0.00.
void TestCashbookScreen::expenseBookSaysWhenItCouldNotLoad()
{
    Harness h;
    // Held by reference in the handler, so flipping it later changes the answers without
    // installing a new handler.
    bool refuse = true;
    h.fx.server.setHandler([&refuse](const ScriptedRequest &r) {
        if (r.path != QLatin1String("/api/cashbook/transactions/"))
            return ScriptedResponse::json(200, QJsonArray());
        if (refuse)
            return ScriptedResponse::json(403, QJsonObject{{"detail", "Not for this role"}});
        return ScriptedResponse::json(
            200,
            QJsonArray{json(R"({"id":4,"date":"2024-04-20","amount":5,"description":"Chalk"})")});
    });
    auto *page = new MasterExpenseBookScreen(*h.fx.api, h.client);
    h.nav.push(page);
    QTRY_VERIFY(!page->isLoading());
    // The reason shown is the server's own detail text. It must come with the failure panel and a
    // dash, because a refused read says nothing about whether expenses exist.
    QCOMPARE(page->loadFailure(), QStringLiteral("Not for this role"));
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("loadFailed"))->isVisibleTo(page));
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("emptyState"))->isVisibleTo(page));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("grandTotalValue"))->text(),
             QStringLiteral("—"));

    refuse = false;
    // Setting the range starts a new read, now allowed. Success has to clear the earlier failure
    // text as well as fill in the row and its $5.00 total.
    page->setRange(QDate(2024, 4, 1), QDate(2024, 4, 30));
    QTRY_VERIFY(!page->isLoading());
    QVERIFY(page->loadFailure().isEmpty());
    QCOMPARE(page->shown().size(), 1);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("grandTotalValue"))->text(),
             QStringLiteral("$5.00"));
}

#include "tst_cashbook_screen.moc"
