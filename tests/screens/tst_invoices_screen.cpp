// The invoice register against the real korvane-server: figures, filters, mark paid, void and
// the bulk PDF.
#include "screen_fixture.h"

#include "areas/invoices/invoice_list_model.h"
#include "areas/invoices/invoice_preview_screen.h"
#include "areas/invoices/invoices_screen.h"
#include "core/invoice_rules.h"
#include "core/json_util.h"
#include "server/server_process.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace korvane;
using namespace korvane::test;

// One real server process, held in m_server, lives for the whole class, but
// registerFiltersMarksAndExports is the one test that talks to it. The other three build a
// ServiceFixture without an address and script its answers through serveInvoices, so they can
// count requests exactly.
class TestInvoicesScreen : public QObject {
    Q_OBJECT
private slots:
    // A failure in initTestCase makes Qt Test skip the test functions, and the server's own output
    // is printed as the reason.
    void initTestCase() { QVERIFY2(m_server.start(), m_server.output().constData()); }
    void registerFiltersMarksAndExports();
    void aCardOpensItsInvoice();
    void reloadKeepsThePlace();
    void bulkExportReadsInvoicesTogether();

private:
    ServerProcess m_server;
};

// The steps build on each other: the search is cleared before the scrolling, the scrolling loads
// the whole register before an invoice is picked to void, and the status filter left on Void
// decides what the bulk PDF holds. Moving a step changes what the later ones see.
void TestInvoicesScreen::registerFiltersMarksAndExports()
{
    Navigator::setAnimationsEnabled(false);
    ServiceFixture fx({}, m_server.baseUrl());
    qputenv("KORVANE_DOCUMENTS_DIR", fx.env.documentsDir().toUtf8());
    // waitFor runs an event loop until the coroutine is done. The login has to finish before the
    // screen is made, as the screen begins reading as soon as it is opened.
    QVERIFY(QCoro::waitFor(
                fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()))
                .ok());
    Navigator nav;
    nav.resize(1000, 800);
    nav.push(new Page(QStringLiteral("Root")));
    auto *page = new InvoicesScreen(*fx.api);
    nav.push(page);
    nav.show();
    // Rows and figures are awaited separately; reading the labels after the rows alone could catch
    // them before the sums are in.
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && !page->isSumming(), 10000);
    // The demo's term is more than the first read: the figures are the server's sums over the
    // whole register, the rows a page of it.
    const ApiResult<QJsonArray> whole =
        QCoro::waitFor(fx.api->getInvoices(std::nullopt, std::nullopt));
    // More than 300 invoices is a precondition: with a register that fits the first read, the two
    // checks below could not hold.
    QVERIFY(whole && whole->size() > 300);
    QVERIFY(!page->holdsWholeRegister());
    QVERIFY(page->shownInvoices().size() < whole->size());
    // The expected figures are worked out here from the full list, so the labels are compared with
    // a second calculation and not with the rows the page happens to hold.
    const InvoiceStatusSummary sums = summariseInvoices(*whole);
    const auto figure = [page](const char *name) {
        return page->findChild<QLabel *>(QLatin1String(name))->text();
    };
    QCOMPARE(figure("statTotal").toInt(), int(whole->size()));
    QCOMPARE(figure("statPending").toInt(), sums.pending);
    QCOMPARE(figure("statPaid").toInt(), sums.paid);
    QCOMPARE(figure("statOverdue").toInt(), sums.overdue);
    QCOMPARE(figure("amountBilled"), sums.billed.display());
    QCOMPARE(figure("amountPaid"), sums.paidAmount.display());
    // Set KORVANE_GRAB to keep a picture of the page. The short wait lets it finish painting, and
    // the folder must exist already, since save() creates none.
    if (qEnvironmentVariableIsSet("KORVANE_GRAB")) {
        QTest::qWait(200);
        page->grab().save(QStringLiteral("/tmp/inv/invoices.png"));
    }

    // Search by part of an admission number: chosen on the server, from the whole register.
    const QJsonObject last = whole->last().toObject();
    const QString adm = jsonText(last.value(QLatin1String("admission_number")));
    // At least three characters, so that mid(1) leaves two or more. Dropping the first one means
    // that a match on the start of the number alone would not find the invoice.
    QVERIFY(adm.size() > 2);
    // A row may match through its number or its student's name as well as the admission number, so
    // a hit in any of the three fields counts.
    const auto matches = [&](const QJsonObject &inv) {
        return jsonText(inv.value(QLatin1String("admission_number"))).contains(adm.mid(1)) ||
               jsonText(inv.value(QLatin1String("student_name"))).contains(adm.mid(1)) ||
               jsonText(inv.value(QLatin1String("invoice_number"))).contains(adm.mid(1));
    };
    auto *search = page->findChild<QLineEdit *>(QStringLiteral("searchField"));
    search->setText(adm.mid(1));
    // all_of is true for an empty list, hence the isEmpty check before it. Asking for the
    // register's last invoice as well shows that the search reaches past the rows first loaded.
    QTRY_VERIFY(
        !page->shownInvoices().isEmpty() &&
        std::all_of(page->shownInvoices().cbegin(), page->shownInvoices().cend(), matches) &&
        std::any_of(page->shownInvoices().cbegin(), page->shownInvoices().cend(),
                    [&](const QJsonObject &inv) { return inv == last; }));
    // The name as the card prints it, typed in any case.
    const QString name = jsonText(last.value(QLatin1String("student_name")));
    // The space makes the search span two parts of the name, not one word of it.
    QVERIFY(name.contains(u' '));
    search->setText(name.toLower());
    QTRY_VERIFY(!page->shownInvoices().isEmpty() &&
                std::all_of(page->shownInvoices().cbegin(), page->shownInvoices().cend(),
                            [&](const QJsonObject &inv) {
                                return jsonText(inv.value(QLatin1String("student_name"))) == name;
                            }) &&
                page->shownInvoices().contains(last));
    search->clear();
    // With the search empty, every loaded row is shown again; the scrolling below needs the
    // unfiltered list.
    QTRY_COMPARE(page->shownInvoices().size(), page->allInvoices().size());

    // Scrolling to the end reads the rest from the server, a page at a time.
    QListView *list = page->list();
    // The maximum is read anew in each round because it grows as rows arrive. After 40 rounds of
    // 50 ms, about two seconds, the loop gives up and the count below fails.
    for (int i = 0; i < 40 && page->model()->rowCount() < whole->size(); ++i) {
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QTest::qWait(50);
    }
    QCOMPARE(page->model()->rowCount(), int(whole->size()));
    QVERIFY(page->holdsWholeRegister());

    // No way to call an invoice paid without money; voiding asks why.
    QJsonObject other;
    // Takes the first invoice that could be both voided and marked paid; once one is found,
    // isEmpty() is false and the rest are passed over.
    for (const QJsonObject &inv : page->shownInvoices()) {
        if (other.isEmpty() && invoiceCanBeVoided(inv) && invoiceCanBeMarkedPaid(inv))
            other = inv;
    }
    QVERIFY(!other.isEmpty());
    // The timer is queued before voidInvoice starts and fires inside the event loop that waitFor
    // runs, while the dialog is waiting for its answer. Clicking after waitFor instead would never
    // happen, because the wait ends only when the dialog has been answered.
    auto voidWith = [&](const QString &reason) {
        QTimer::singleShot(0, page, [page, reason] {
            auto *dialog = page->findChild<AlertDialog *>(QStringLiteral("voidConfirm"));
            dialog->findChild<QLineEdit *>(QStringLiteral("voidReason"))->setText(reason);
            dialog->findChild<QPushButton *>(QStringLiteral("dialogButton:Void Invoice"))->click();
        });
        QCoro::waitFor(page->voidInvoice(other));
    };
    // An empty reason is refused and leaves the invoice as it was, so the same one can be voided
    // by the next call.
    voidWith(QString());
    QCOMPARE(nav.toast()->text(), QStringLiteral("Please give a reason for voiding the invoice"));
    voidWith(QStringLiteral("Billed twice"));
    QCOMPARE(nav.toast()->text(), QStringLiteral("Invoice voided"));
    auto *status = page->findChild<QComboBox *>(QStringLiteral("statusFilter"));
    status->setCurrentIndex(4); // Void
    const auto isVoid = [](const QJsonObject &inv) {
        return normalisedInvoiceStatus(inv) == QLatin1String("VOID");
    };
    QTRY_VERIFY(!page->shownInvoices().isEmpty() &&
                std::all_of(page->shownInvoices().cbegin(), page->shownInvoices().cend(), isVoid));
    QVERIFY(page->shownInvoices().size() >= 1);
    // The voided invoice stays listed, its card saying who voided it and why.
    bool named = false;
    // The row is found by id, not by comparing whole records: `other` was copied before the void
    // and no longer equals the invoice as it now stands.
    for (int row = 0; row < page->model()->rowCount(); ++row) {
        const QModelIndex i = page->model()->index(row);
        if (i.data(InvoiceListModel::RecordRole).toJsonObject().value("id") == other.value("id"))
            named = i.data(InvoiceListModel::VoidRole)
                        .toString()
                        .startsWith(QLatin1String("Voided by Demo Bursar on ")) &&
                    i.data(InvoiceListModel::VoidRole)
                        .toString()
                        .endsWith(QLatin1String(": Billed twice"));
    }
    QVERIFY(named);

    // Bulk PDF of the shown ones: one page each.
    const int shown = page->shownInvoices().size();
    const QString path = QCoro::waitFor(page->bulkExportToPDF());
    QVERIFY(!path.isEmpty());
    QProcess info;
    // pdfinfo must be installed and on the PATH; without it the output is empty and the check
    // below fails.
    info.start(QStringLiteral("pdfinfo"), {path});
    info.waitForFinished(20000);
    // The \b ends the number: with one invoice shown, "Pages: 1" matches but "Pages: 12" does not.
    QVERIFY(QString::fromUtf8(info.readAllStandardOutput())
                .contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\b").arg(shown))));
    auto *done = page->findChild<AlertDialog *>(QStringLiteral("bulkDoneDialog"));
    QVERIFY(done);
    done->close();

    // A filter that leaves nothing hides the export action.
    search->setText(QStringLiteral("no invoice is called this"));
    // isVisibleTo asks whether the button is hidden within the page, whatever the state of the
    // window around it.
    QTRY_VERIFY(
        !page->findChild<QToolButton *>(QStringLiteral("bulkExportAction"))->isVisibleTo(page));
}

namespace {

// A register of `count` pending invoices on a scripted server; each reads back in full.
void serveInvoices(ServiceFixture &fx, int count)
{
    // The handler runs long after this function has returned, so count is captured by value. The
    // branch for `ids` must come first: it shares its path with the plain list, which would
    // otherwise answer it with the whole register.
    fx.server.setHandler([count](const ScriptedRequest &r) {
        if (r.path == QLatin1String("/api/invoices/") &&
            r.query.hasQueryItem(QStringLiteral("ids"))) {
            // A query of ids=3,7 gives two invoices, INV-3 with a total of 103 and INV-7 with 107.
            QJsonArray full;
            for (const QString &id : r.query.queryItemValue(QStringLiteral("ids")).split(u','))
                full.append(
                    QJsonObject{{QStringLiteral("id"), id.toInt()},
                                {QStringLiteral("invoice_number"), QStringLiteral("INV-") + id},
                                {QStringLiteral("status"), QStringLiteral("PENDING")},
                                {QStringLiteral("total_amount"), 100 + id.toInt()}});
            return ScriptedResponse::json(200, full);
        }
        if (r.path == QLatin1String("/api/invoices/")) {
            QJsonArray list;
            // The dates run backwards so that the list is newest first: with a count of 3, invoice
            // 1 is dated 3 January 2024 and invoice 3 is dated 1 January.
            for (int i = 1; i <= count; ++i)
                list.append(QJsonObject{
                    {QStringLiteral("id"), i},
                    {QStringLiteral("invoice_number"), QStringLiteral("INV-%1").arg(i)},
                    {QStringLiteral("student_name"), QStringLiteral("Student %1").arg(i)},
                    {QStringLiteral("status"), QStringLiteral("PENDING")},
                    {QStringLiteral("invoice_date"),
                     QDate(2024, 1, 1).addDays(count - i).toString(Qt::ISODate)},
                    {QStringLiteral("total_amount"), 100 + i}});
            return ScriptedResponse::json(200, list);
        }
        if (r.path.startsWith(QLatin1String("/api/invoices/"))) {
            // Split at the slashes, "/api/invoices/7/" has an empty field 0, then "api",
            // "invoices" and "7", so field 3 is the id.
            const QString id = r.path.section(QLatin1Char('/'), 3, 3);
            return ScriptedResponse::json(
                200, QJsonObject{{QStringLiteral("id"), id.toInt()},
                                 {QStringLiteral("invoice_number"), QStringLiteral("INV-") + id},
                                 {QStringLiteral("status"), QStringLiteral("PENDING")},
                                 {QStringLiteral("total_amount"), 100 + id.toInt()}});
        }
        return ScriptedResponse::json(
            404, QJsonObject{{QStringLiteral("detail"), QStringLiteral("Not found")}});
    });
}

// Puts the register above a root page, so there is a page under it as in the running program.
// Animations are switched off before the first push.
InvoicesScreen *openRegister(Navigator &nav, ApiService &api, QSize size)
{
    Navigator::setAnimationsEnabled(false);
    nav.resize(size);
    nav.push(new Page(QStringLiteral("Root")));
    auto *page = new InvoicesScreen(api);
    nav.push(page);
    nav.show();
    return page;
}

} // namespace

void TestInvoicesScreen::aCardOpensItsInvoice()
{
    ServiceFixture fx;
    serveInvoices(fx, 3);
    Navigator nav;
    InvoicesScreen *page = openRegister(nav, *fx.api, QSize(1000, 800));
    QTRY_VERIFY(!page->isLoading());
    // The list needs its layout before visualRect can say where a card lies.
    QVERIFY(QTest::qWaitForWindowExposed(&nav));
    InvoiceListModel *model = page->model();
    QCOMPARE(model->rowCount(), 3);

    // A click anywhere on the card (here on its student's name) opens the full invoice.
    const QModelIndex second = model->index(1);
    QVERIFY(second.data(InvoiceListModel::StudentRole).toString().startsWith(u"Student "));
    const QString number = second.data(InvoiceListModel::NumberRole).toString();
    QListView *list = page->list();
    const QRect row = list->visualRect(second);
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the list
    // itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(row.left() + 40, row.center().y()));
    QTRY_VERIFY(qobject_cast<InvoicePreviewScreen *>(nav.current()));
    auto *preview = qobject_cast<InvoicePreviewScreen *>(nav.current());
    QCOMPARE(preview->invoice().value(QLatin1String("invoice_number")).toString(), number);
    // mid(4) cuts off "INV-", so INV-2 gives the path /api/invoices/2/. Opening the card must read
    // that invoice exactly once.
    QCOMPARE(fx.server.count(QStringLiteral("/api/invoices/") + number.mid(4) + QLatin1Char('/')),
             1);
    preview->finish(false);
    QTRY_COMPARE(nav.current(), page);

    // And from the keyboard: Enter on the row in focus.
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(model->index(0));
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(qobject_cast<InvoicePreviewScreen *>(nav.current()));
    QCOMPARE(qobject_cast<InvoicePreviewScreen *>(nav.current())
                 ->invoice()
                 .value(QLatin1String("invoice_number"))
                 .toString(),
             model->index(0).data(InvoiceListModel::NumberRole).toString());
}

// A reload must cost one request, keep all the rows scrolled in so far and leave the scroll bar
// where it was.
void TestInvoicesScreen::reloadKeepsThePlace()
{
    ServiceFixture fx;
    serveInvoices(fx, 150);
    Navigator nav;
    InvoicesScreen *page = openRegister(nav, *fx.api, QSize(1000, 700));
    QTRY_VERIFY(!page->isLoading());
    QVERIFY(QTest::qWaitForWindowExposed(&nav));
    // A page of rows at first; scrolling to the end brings the rest.
    InvoiceListModel *model = page->model();
    // The scripted server sends all 150 at once, so it is the model that holds the rows back to
    // one page.
    QCOMPARE(model->rowCount(), InvoiceListModel::pageSize);
    QScrollBar *bar = page->list()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 5000);
    bar->setValue(bar->maximum());
    QTRY_COMPARE(model->rowCount(), 150);
    // The bar falls short of its maximum once the added rows are laid out. Only then is the range
    // final and a position measured from its end meaningful.
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() < bar->maximum());
    bar->setValue(bar->maximum() - 300);
    const int position = bar->value();
    const int reads = fx.server.count(QStringLiteral("/api/invoices/"));

    QTest::keyClick(page, Qt::Key_F5);
    // The request is awaited before isLoading, which could still be false from the first load if
    // the reload had not begun.
    QTRY_COMPARE(fx.server.count(QStringLiteral("/api/invoices/")), reads + 1);
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(model->rowCount(), 150);
    QTRY_COMPARE(bar->value(), position);

    // The bar's action does the same.
    bar->setValue(position / 2);
    page->findChild<QToolButton *>(QStringLiteral("reloadAction"))->click();
    QTRY_COMPARE(fx.server.count(QStringLiteral("/api/invoices/")), reads + 2);
    QTRY_VERIFY(!page->isLoading());
    QTRY_COMPARE(bar->value(), position / 2);
}

// The bulk PDF reads the shown invoices in full a couple of hundred at a time, not one request
// each (a school's term of invoices used to cost a request per invoice).
void TestInvoicesScreen::bulkExportReadsInvoicesTogether()
{
    ServiceFixture fx;
    serveInvoices(fx, 250);
    Navigator nav;
    InvoicesScreen *page = openRegister(nav, *fx.api, QSize(1000, 700));
    QTRY_VERIFY(!page->isLoading());
    // All 250 count as shown without scrolling, since the filter works on the loaded invoices and
    // not on the rows the list has laid out.
    QCOMPARE(page->shownInvoices().size(), 250);
    const int reads = fx.server.count(QStringLiteral("/api/invoices/"));

    const QString path = QCoro::waitFor(page->bulkExportToPDF());
    QVERIFY(!path.isEmpty());
    // 250 invoices are more than one batch and fit in two, hence exactly two more requests.
    QCOMPARE(fx.server.count(QStringLiteral("/api/invoices/")), reads + 2);
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    info.waitForFinished(20000);
    QVERIFY(QString::fromUtf8(info.readAllStandardOutput())
                .contains(QRegularExpression(QStringLiteral("Pages:\\s+250\\b"))));
}

// The class is declared in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestInvoicesScreen)
#include "tst_invoices_screen.moc"
