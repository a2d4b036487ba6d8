/*
 * Runs the receipts list against a scripted server, a local store and a sync queue, and checks
 * what the user would see when online, offline and with payments waiting. Each test builds a
 * Harness, puts data into the server, store or queue, and only then calls open(), because the
 * screen's first load must already find that data. The results are read back through the list
 * model by role, or from labels found by object name. Loads are asynchronous, so the tests wait
 * with the QTRY macros before comparing rows or counting requests.
 */
#include "screen_fixture.h"

#include "areas/receipts/master_receipt_books_screen.h"
#include "areas/receipts/receipt_detail_screen.h"
#include "areas/receipts/receipt_list_model.h"
#include "areas/receipts/receipts_list_screen.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/navigator.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Builds a server-style record whose number and name follow from the id, so id 4 gives "R-4" and
// "Student 4". That lets a test recognise a row by its name alone.
QJsonObject receipt(int id, const QString &date, const QJsonObject &extra)
{
    QJsonObject r{{QStringLiteral("id"), id},
                  {QStringLiteral("receipt_number"), QStringLiteral("R-%1").arg(id)},
                  {QStringLiteral("date_paid"), date},
                  {QStringLiteral("student_name"), QStringLiteral("Student %1").arg(id)}};
    // insert() replaces a key that is already there, so `extra` can override the defaults as well
    // as add fields.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        r.insert(it.key(), it.value());
    return r;
}

// Members depend on declaration order: client is built from fx.api and sync from client.
// Destruction runs in reverse, so nav goes first, while the services handed to the screens still
// exist.
struct Harness {
    ServiceFixture fx;
    ReceiptClient client{*fx.api};
    SyncManager sync{&client, nullptr};
    Navigator nav;
    // Null until open() runs. Each further open() points it at a new screen, so use it only after
    // the latest call.
    ReceiptsListScreen *page = nullptr;

    // `paged`: the server answers `limit` with pages, the cursor being the next row's place;
    // otherwise it answers the whole array as a server without paging does.
    explicit Harness(const QJsonArray &serverReceipts, bool paged = false)
    {
        // The array is captured by value because the handler answers requests long after the
        // constructor argument may be gone.
        fx.server.setHandler([serverReceipts, paged](const ScriptedRequest &r) {
            if (r.path != QLatin1String("/api/reports/master-receipt-book/"))
                return ScriptedResponse::json(404, QJsonObject{});
            if (!paged || !r.query.hasQueryItem(QStringLiteral("limit")))
                return ScriptedResponse::json(200, serverReceipts);
            // The fund filter runs before paging, so the cursor counts places among the filtered
            // rows, not in the whole array. Without a fund, every row passes.
            const QString fund = r.query.queryItemValue(QStringLiteral("fund"));
            QJsonArray rows;
            for (const QJsonValue &v : serverReceipts)
                if (fund.isEmpty() || v[QLatin1String("fund")].toString() == fund)
                    rows.append(v);
            // The first request carries no cursor; the empty string converts to 0, so reading
            // starts at the first row.
            const int limit = r.query.queryItemValue(QStringLiteral("limit")).toInt();
            const int from = r.query.queryItemValue(QStringLiteral("cursor")).toInt();
            QJsonArray page;
            for (int i = from; i < std::min(int(rows.size()), from + limit); ++i)
                page.append(rows.at(i));
            // A null `next` marks the last page. With 250 rows and a limit of 100, cursor 100
            // yields "200", while cursor 200 yields rows 200 to 249 and null. The strict
            // comparison means an exact fit, such as 200 rows, ends without an extra empty page.
            const QJsonValue next = from + limit < rows.size()
                                        ? QJsonValue(QString::number(from + limit))
                                        : QJsonValue(QJsonValue::Null);
            return ScriptedResponse::json(200, QJsonObject{{QStringLiteral("results"), page},
                                                           {QStringLiteral("next"), next}});
        });
    }
    // Creates a fresh screen on the same services and waits for its first load. A second call
    // therefore sees whatever the store and queue kept from the first.
    void open()
    {
        page = new ReceiptsListScreen(*fx.api, &client, &sync);
        nav.push(page);
        // The fixed size gives the list a real viewport; the scrolling tests rely on its scroll
        // bar having a range.
        nav.resize(900, 800);
        nav.show();
        QTRY_VERIFY(!page->isLoading());
    }
    // Reads one role from every row the model holds at this moment, top to bottom. Rows of pages
    // not yet fetched are absent.
    QStringList shown(ReceiptListModel::Role role)
    {
        QStringList out;
        const ReceiptListModel *model = page->model();
        for (int i = 0; i < model->rowCount(); ++i)
            out << model->index(i).data(role).toString();
        return out;
    }
};

} // namespace

// Each slot is an independent test with its own Harness. Tabs are chosen by index: 0 lists
// everything, 1 tuition, 2 the special levy and 3 GPF.
class TestReceiptsListScreen : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }

    // Each tab lists the receipts of its fund with the fund's share only.
    void fundTabsShowShares()
    {
        // The two shares add up to the receipt's 120, so the full amount and each fund's part can
        // be told apart in the tabs below.
        const QJsonArray fb{QJsonObject{{QStringLiteral("type"), QStringLiteral("TUITION")},
                                        {QStringLiteral("amount"), 100}},
                            QJsonObject{{QStringLiteral("type"), QStringLiteral("GPF")},
                                        {QStringLiteral("amount"), 20}}};
        Harness h({receipt(1, QStringLiteral("2024-04-01T08:00:00Z"),
                           {{QStringLiteral("amount"), 120},
                            {QStringLiteral("fee_breakdown"), fb},
                            {QStringLiteral("receipt_type"), QStringLiteral("COMBINED")}}),
                   receipt(2, QStringLiteral("2024-04-02T08:00:00Z"),
                           {{QStringLiteral("amount"), 40},
                            {QStringLiteral("fee_type_name"), QStringLiteral("SPECIAL_LEVY")},
                            {QStringLiteral("receipt_type"), QStringLiteral("SPECIAL_LEVY")}})});
        h.open();
        QCOMPARE(h.shown(ReceiptListModel::NameRole),
                 (QStringList{QStringLiteral("Student 2"), QStringLiteral("Student 1")}));
        QCOMPARE(h.shown(ReceiptListModel::AmountRole),
                 (QStringList{QStringLiteral("$40.00"), QStringLiteral("$120.00")}));
        // This server does not page, so the whole list is on hand and setTab() narrows it at once;
        // no wait is needed before comparing.
        h.page->setTab(1);
        QCOMPARE(h.shown(ReceiptListModel::AmountRole), QStringList{QStringLiteral("$100.00")});
        h.page->setTab(3);
        QCOMPARE(h.shown(ReceiptListModel::AmountRole), QStringList{QStringLiteral("$20.00")});
        h.page->setTab(2);
        QCOMPARE(h.shown(ReceiptListModel::NameRole), QStringList{QStringLiteral("Student 2")});
    }

    // A queued payment shows first when newest, named from its snapshot; one the server refused
    // shows with its reason rather than vanishing.
    void queuedPaymentsShowAsPending()
    {
        Harness h(
            {receipt(1, QStringLiteral("2024-04-01T08:00:00Z"), {{QStringLiteral("amount"), 10}})});
        // The queued data carries no student_name, so the name shown can only be put together from
        // this snapshot, surname first.
        const QJsonObject snapshot{{QStringLiteral("id"), 9},
                                   {QStringLiteral("surname"), QStringLiteral("Moyo")},
                                   {QStringLiteral("first_name"), QStringLiteral("Tariro")}};
        // Queued before open() so that the first load merges it. Its May date is later than the
        // server receipt's April one, which puts it in the first row.
        QVERIFY(
            h.sync.queuePending(QJsonObject{
                {QStringLiteral("temp_id"), QStringLiteral("r1")},
                {QStringLiteral("data"), QJsonObject{{QStringLiteral("amount"), 55},
                                                     {QStringLiteral("student"), 9},
                                                     {QStringLiteral("student_snapshot"), snapshot},
                                                     {QStringLiteral("date_paid"),
                                                      QStringLiteral("2024-05-01T09:00:00Z")}}},
                {QStringLiteral("type"), QStringLiteral("receipt")}}) > 0);
        h.open();
        QCOMPARE(h.page->receipts().size(), 2);
        QCOMPARE(h.page->receipts().first().value(QLatin1String("receipt_number")).toString(),
                 QStringLiteral("PENDING"));
        QCOMPARE(h.shown(ReceiptListModel::NameRole).first(), QStringLiteral("Moyo Tariro"));
        QCOMPARE(h.shown(ReceiptListModel::AmountRole).first(), QStringLiteral("$55.00"));
        // The queued data names no payment method; such a payment is shown as cash.
        QCOMPARE(h.shown(ReceiptListModel::PaymentRole).first(), QStringLiteral("💵 CASH"));
        QCOMPARE(h.shown(ReceiptListModel::PendingRole).first(),
                 QStringLiteral("PENDING — waiting to sync"));
    }

    // Offline, the receipts this machine was given before stand in for the server's and the
    // pages say so; without them, the books show no figures at all rather than those of the
    // one waiting payment.
    void offlineCopySaidAndNoFiguresWithoutOne()
    {
        // Both rounds hold the same waiting payment and differ only in whether synced receipts
        // were stored beforehand. Each builds a new Harness.
        for (const bool withCopy : {true, false}) {
            Harness h({});
            if (withCopy) {
                QList<QJsonObject> synced;
                for (int i = 1; i <= 6; ++i)
                    synced << receipt(i, QStringLiteral("2024-04-0%1T08:00:00Z").arg(i),
                                      {{QStringLiteral("amount"), 50},
                                       {QStringLiteral("receipt_type"), QStringLiteral("TUITION")},
                                       {QStringLiteral("synced"), true}});
                QVERIFY(h.fx.localStore->saveReceipts(synced).ok());
            }
            // Written straight to the local store rather than through the sync queue. The `synced`
            // flag being false is what sets it apart from the six stored copies.
            QJsonObject waiting{{QStringLiteral("id"), QStringLiteral("receipt_1")},
                                {QStringLiteral("localId"), QStringLiteral("receipt_1")},
                                {QStringLiteral("offline_created"), true},
                                {QStringLiteral("synced"), false},
                                {QStringLiteral("amount"), 300},
                                {QStringLiteral("receipt_type"), QStringLiteral("TUITION")},
                                {QStringLiteral("date_paid"), QStringLiteral("2024-05-01")}};
            QVERIFY(h.fx.localStore->saveReceipt(waiting).ok());
            // Shut down before open(), so even the first load gets no answer and has to fall back
            // on the store.
            h.fx.server.shutDown();
            h.open();
            // Six synced copies and the waiting payment make 7; without the copies only the
            // payment is left.
            QCOMPARE(h.page->receipts().size(), withCopy ? 7 : 1);
            if (withCopy)
                QVERIFY2(h.page->sourceNote().startsWith(QStringLiteral("Offline copy from ")),
                         qPrintable(h.page->sourceNote()));
            else
                QCOMPARE(h.page->sourceNote(),
                         QStringLiteral("Not available offline: only the payments waiting on "
                                        "this computer are listed"));

            auto *books = new MasterReceiptBooksScreen(*h.fx.api, &h.sync);
            h.nav.push(books);
            ReceiptBookSeriesTab *sff = books->tab(Fund::SchoolFees);
            // Both conditions are needed: a tab that has not begun its load must not pass for one
            // that has finished.
            QTRY_VERIFY(sff->hasLoaded() && !sff->isLoading());
            QCOMPARE(sff->unavailable(), !withCopy);
            if (withCopy) {
                // All seven receipts are tuition, so they are counted together in the first school
                // fees book.
                QCOMPARE(sff->books().value(0).receiptCount, 7);
                QVERIFY(sff->findChild<QLabel *>(QStringLiteral("offlineCopyNote")));
            } else {
                QCOMPARE(sff->findChild<QLabel *>(QStringLiteral("loadFailedTitle"))->text(),
                         QStringLiteral("Not available offline"));
                QVERIFY(!sff->findChild<QLabel *>(QStringLiteral("booksTotal")));
            }
        }
    }

    // A paged server is read a page at a time as the list is scrolled; a waiting payment the
    // server numbered meanwhile shows once, as the server's, when its page arrives.
    void pagesReadAsTheListScrolls()
    {
        QJsonArray rows;
        // Five full pages and a remainder of 30 take six requests, which the count further down
        // relies on. Ids run downwards, so receipt 1 arrives on the last page.
        const int total = 5 * ReceiptsListScreen::pageSize + 30;
        for (int i = total; i >= 1; --i)
            rows.append(receipt(i, QStringLiteral("2024-04-01T08:00:00Z"),
                                {{QStringLiteral("amount"), 10},
                                 {QStringLiteral("client_ref"), QStringLiteral("ref-%1").arg(i)}}));
        Harness h(rows, true);
        // Shares client_ref "ref-1" with receipt 1. The two cannot be matched until the last page
        // is read, so the waiting copy stays listed until then.
        QVERIFY(h.sync.queuePending(QJsonObject{
                    {QStringLiteral("temp_id"), QStringLiteral("r1")},
                    {QStringLiteral("data"),
                     QJsonObject{
                         {QStringLiteral("amount"), 10},
                         {QStringLiteral("client_ref"), QStringLiteral("ref-1")},
                         {QStringLiteral("date_paid"), QStringLiteral("2024-05-01T09:00:00Z")}}},
                    {QStringLiteral("type"), QStringLiteral("receipt")}}) > 0);
        h.open();
        ReceiptListModel *model = h.page->model();
        // The first page and the waiting payment; nothing more read until scrolled.
        QCOMPARE(model->rowCount(), ReceiptsListScreen::pageSize + 1);
        QCOMPARE(model->recordAt(0).value(QLatin1String("receipt_number")).toString(),
                 QStringLiteral("PENDING"));
        QCOMPARE(h.fx.server.count(QStringLiteral("/api/reports/master-receipt-book/")), 1);

        auto *list = h.page->findChild<QListView *>(QStringLiteral("receiptList"));
        // Scrolled to the end, the next page and only that one.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QTRY_COMPARE(model->rowCount(), 2 * ReceiptsListScreen::pageSize + 1);
        // The rows can be in place before the fetch is over; waiting for it to end keeps the
        // request count below steady.
        QTRY_VERIFY(!model->isFetching());
        QCOMPARE(h.fx.server.count(QStringLiteral("/api/reports/master-receipt-book/")), 2);
        // The tester asks for every further page as it walks the model.
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_VERIFY(model->isComplete());
        QCOMPARE(h.fx.server.count(QStringLiteral("/api/reports/master-receipt-book/")), 6);
        QVERIFY(model->isComplete());
        QVERIFY(!model->canFetchMore({}));
        // ref-1 came on the last page: the waiting copy is gone, every receipt listed once.
        QCOMPARE(model->rowCount(), total);
        // The row count alone would still match if one receipt were doubled and another lost;
        // counting distinct ids rules that out.
        QSet<int> ids;
        for (const QJsonObject &r : model->records())
            ids.insert(r.value(QLatin1String("id")).toInt());
        QCOMPARE(ids.size(), total);
        QCOMPARE(h.shown(ReceiptListModel::NameRole).last(), QStringLiteral("Student 1"));
    }

    // The pages read are kept on this machine: offline, the list goes on with what was seen,
    // and says it is a copy.
    void pagesReadServeOffline()
    {
        QJsonArray rows;
        // Receipts lie one minute apart, from 08:01 for id 1 to 12:10 for id 250, so sorting by
        // date gives one definite order, with Student 250 first.
        for (int i = 250; i >= 1; --i)
            rows.append(receipt(i,
                                QDateTime(QDate(2024, 4, 1), QTime(8, 0), Qt::UTC)
                                    .addSecs(60 * i)
                                    .toString(Qt::ISODate),
                                {{QStringLiteral("amount"), 10}}));
        Harness h(rows, true);
        h.open();
        auto *list = h.page->findChild<QListView *>(QStringLiteral("receiptList"));
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QTRY_COMPARE(h.page->model()->rowCount(), 2 * ReceiptsListScreen::pageSize);
        QTRY_VERIFY(!h.page->model()->isFetching());
        // The store holds exactly the two pages read, not the server's 250 receipts, so pages are
        // saved as they arrive.
        QCOMPARE(h.fx.localStore->getReceipts().value.size(), 2 * ReceiptsListScreen::pageSize);

        h.fx.server.shutDown();
        // The old screen is removed and a new one opened over the same local store, so the rows
        // below come from what was saved and not from the first screen's model.
        h.nav.pop();
        h.open();
        // With the server gone, the stored rows are the entire list, and the model reports itself
        // complete instead of offering another page.
        QCOMPARE(h.page->model()->rowCount(), 2 * ReceiptsListScreen::pageSize);
        QVERIFY(h.page->model()->isComplete());
        QCOMPARE(h.shown(ReceiptListModel::NameRole).first(), QStringLiteral("Student 250"));
        QVERIFY2(h.page->sourceNote().startsWith(QStringLiteral("Offline copy from ")),
                 qPrintable(h.page->sourceNote()));
    }

    // On a paged server a tab asks the server for its fund's receipts rather than narrowing
    // the page on hand; a page that cannot be read is asked again on the next scroll.
    void tabsAskThePagedServer()
    {
        QJsonArray rows;
        // Odd ids belong to "sff" and even ids to "gpf", 150 each. The GPF tab must have more than
        // one page, so this test needs a pageSize below 150.
        for (int i = 300; i >= 1; --i)
            rows.append(receipt(
                i, QStringLiteral("2024-04-01T08:00:00Z"),
                {{QStringLiteral("amount"), 10},
                 {QStringLiteral("receipt_type"),
                  i % 2 ? QStringLiteral("TUITION") : QStringLiteral("GPF")},
                 {QStringLiteral("fund"), i % 2 ? QStringLiteral("sff") : QStringLiteral("gpf")}}));
        Harness h(rows, true);
        h.open();
        h.page->setTab(3);
        // Unlike on the unpaged server, changing the tab starts a new request here, so the load
        // must finish before the request and rows are checked.
        QTRY_VERIFY(!h.page->isLoading());
        const ScriptedRequest &asked = h.fx.server.requests().last();
        QCOMPARE(asked.query.queryItemValue(QStringLiteral("fund")), QStringLiteral("gpf"));
        ReceiptListModel *model = h.page->model();
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model->rowCount(), ReceiptsListScreen::pageSize);
        QCOMPARE(h.shown(ReceiptListModel::NameRole).first(), QStringLiteral("Student 300"));

        h.fx.server.shutDown();
        model->fetchMore({});
        QTRY_VERIFY(!model->fetchError().isEmpty());
        // A failed page leaves the rows already read in place, and canFetchMore() stays true,
        // which is what lets a later scroll try again.
        QCOMPARE(model->rowCount(), ReceiptsListScreen::pageSize);
        QVERIFY(model->canFetchMore({}));
        QVERIFY2(h.page->sourceNote().startsWith(QStringLiteral("Could not load more receipts: ")),
                 qPrintable(h.page->sourceNote()));
    }

    void emptyTabsSayWhich()
    {
        Harness h({});
        h.open();
        // The label is looked up once and read again after the tab changes, so the screen must
        // keep the same label and only replace its text.
        auto *empty = h.page->findChild<QLabel *>(QStringLiteral("emptyText"));
        QCOMPARE(empty->text(), QStringLiteral("No receipts yet"));
        h.page->setTab(2);
        QCOMPARE(empty->text(), QStringLiteral("No SDC receipts found"));
    }

    void tappingOpensTheDetail()
    {
        Harness h(
            {receipt(4, QStringLiteral("2024-04-01T08:00:00Z"), {{QStringLiteral("amount"), 10}})});
        // A page beneath the list, so that the list is not the bottom of the navigator's stack
        // when the detail opens above it.
        h.nav.push(new Page(QStringLiteral("root")));
        h.open();
        auto *list = h.page->findChild<QListView *>(QStringLiteral("receiptList"));
        // Emits the view's signal directly instead of simulating a tap. The detail must be current
        // by the time the emit returns, as nothing waits for it.
        emit list->activated(list->model()->index(0, 0));
        QVERIFY(qobject_cast<ReceiptDetailScreen *>(h.nav.current()));
    }
};

// Supplies main() and runs the private slots. The .moc include after it is needed because a
// Q_OBJECT class is defined in this .cpp rather than in a header.
QTEST_MAIN(TestReceiptsListScreen)
#include "tst_receipts_list_screen.moc"
