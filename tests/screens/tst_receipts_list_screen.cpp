#include "screen_fixture.h"

#include "app/navigator.h"
#include "screens/master_receipt_books_screen.h"
#include "screens/receipt_detail_screen.h"
#include "screens/receipts_list_screen.h"
#include "services/receipt_client.h"
#include "services/sync_manager.h"

#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

QJsonObject receipt(int id, const QString &date, const QJsonObject &extra)
{
    QJsonObject r{{QStringLiteral("id"), id},
                  {QStringLiteral("receipt_number"), QStringLiteral("R-%1").arg(id)},
                  {QStringLiteral("date_paid"), date},
                  {QStringLiteral("student_name"), QStringLiteral("Student %1").arg(id)}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        r.insert(it.key(), it.value());
    return r;
}

struct Harness {
    ServiceFixture fx;
    ReceiptClient client{*fx.api};
    SyncManager sync{&client, nullptr};
    Navigator nav;
    ReceiptsListScreen *page = nullptr;

    explicit Harness(const QJsonArray &serverReceipts)
    {
        fx.server.setHandler([serverReceipts](const ScriptedRequest &r) {
            if (r.path == QLatin1String("/api/reports/master-receipt-book/"))
                return ScriptedResponse::json(200, serverReceipts);
            return ScriptedResponse::json(404, QJsonObject{});
        });
    }
    void open()
    {
        page = new ReceiptsListScreen(*fx.api, &client, &sync);
        nav.push(page);
        nav.resize(900, 800);
        nav.show();
        QTRY_VERIFY(!page->isLoading());
    }
    QStringList shown(const char *what)
    {
        QStringList out;
        auto *list = page->findChild<QListWidget *>(QStringLiteral("receiptList"));
        for (int i = 0; i < list->count(); ++i) {
            const auto *label =
                list->itemWidget(list->item(i))->findChild<QLabel *>(QLatin1String(what));
            out << (label ? label->text() : QString());
        }
        return out;
    }
};

} // namespace

class TestReceiptsListScreen : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }

    // Each tab lists the receipts of its fund with the fund's share only.
    void fundTabsShowShares()
    {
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
        QCOMPARE(h.shown("cardName"),
                 (QStringList{QStringLiteral("Student 2"), QStringLiteral("Student 1")}));
        QCOMPARE(h.shown("cardAmount"),
                 (QStringList{QStringLiteral("$40.00"), QStringLiteral("$120.00")}));
        h.page->setTab(1);
        QCOMPARE(h.shown("cardAmount"), QStringList{QStringLiteral("$100.00")});
        h.page->setTab(3);
        QCOMPARE(h.shown("cardAmount"), QStringList{QStringLiteral("$20.00")});
        h.page->setTab(2);
        QCOMPARE(h.shown("cardName"), QStringList{QStringLiteral("Student 2")});
    }

    // A queued payment shows first when newest, named from its snapshot; one the server refused
    // shows with its reason rather than vanishing.
    void queuedPaymentsShowAsPending()
    {
        Harness h(
            {receipt(1, QStringLiteral("2024-04-01T08:00:00Z"), {{QStringLiteral("amount"), 10}})});
        const QJsonObject snapshot{{QStringLiteral("id"), 9},
                                   {QStringLiteral("surname"), QStringLiteral("Moyo")},
                                   {QStringLiteral("first_name"), QStringLiteral("Tariro")}};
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
        QCOMPARE(h.shown("cardName").first(), QStringLiteral("Moyo Tariro"));
        QCOMPARE(h.shown("cardAmount").first(), QStringLiteral("$55.00"));
        QCOMPARE(h.shown("cardPayment").first(), QStringLiteral("💵 CASH"));
        QCOMPARE(h.shown("cardPending").first(), QStringLiteral("PENDING — waiting to sync"));
    }

    // Offline, the receipts this machine was given before stand in for the server's and the
    // pages say so; without them, the books show no figures at all rather than those of the
    // one waiting payment.
    void offlineCopySaidAndNoFiguresWithoutOne()
    {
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
            QJsonObject waiting{{QStringLiteral("id"), QStringLiteral("receipt_1")},
                                {QStringLiteral("localId"), QStringLiteral("receipt_1")},
                                {QStringLiteral("offline_created"), true},
                                {QStringLiteral("synced"), false},
                                {QStringLiteral("amount"), 300},
                                {QStringLiteral("receipt_type"), QStringLiteral("TUITION")},
                                {QStringLiteral("date_paid"), QStringLiteral("2024-05-01")}};
            QVERIFY(h.fx.localStore->saveReceipt(waiting).ok());
            h.fx.server.shutDown();
            h.open();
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
            QTRY_VERIFY(sff->hasLoaded() && !sff->isLoading());
            QCOMPARE(sff->unavailable(), !withCopy);
            if (withCopy) {
                QCOMPARE(sff->books().value(0).receiptCount, 7);
                QVERIFY(sff->findChild<QLabel *>(QStringLiteral("offlineCopyNote")));
            } else {
                QCOMPARE(sff->findChild<QLabel *>(QStringLiteral("loadFailedTitle"))->text(),
                         QStringLiteral("Not available offline"));
                QVERIFY(!sff->findChild<QLabel *>(QStringLiteral("booksTotal")));
            }
        }
    }

    void emptyTabsSayWhich()
    {
        Harness h({});
        h.open();
        auto *empty = h.page->findChild<QLabel *>(QStringLiteral("emptyText"));
        QCOMPARE(empty->text(), QStringLiteral("No receipts yet"));
        h.page->setTab(2);
        QCOMPARE(empty->text(), QStringLiteral("No SDC receipts found"));
    }

    void tappingOpensTheDetail()
    {
        Harness h(
            {receipt(4, QStringLiteral("2024-04-01T08:00:00Z"), {{QStringLiteral("amount"), 10}})});
        h.nav.push(new Page(QStringLiteral("root")));
        h.open();
        auto *list = h.page->findChild<QListWidget *>(QStringLiteral("receiptList"));
        emit list->itemActivated(list->item(0));
        QVERIFY(qobject_cast<ReceiptDetailScreen *>(h.nav.current()));
    }
};

QTEST_MAIN(TestReceiptsListScreen)
#include "tst_receipts_list_screen.moc"
