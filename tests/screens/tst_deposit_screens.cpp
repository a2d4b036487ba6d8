/*
 * Drives the deposit list, the deposit page and the new deposit dialog against a scripted server,
 * checking both what the user sees and what was asked of the server. Each case builds its own
 * fixture, so nothing carries over. Replies are mostly queued before the action that needs them
 * and are used up in that order; the case then waits for loading or saving to end and reads labels
 * by object name, rows by model role and the recorded requests. Default dates are expected as of
 * 2024-05-01, so the cases hold only while the program takes that as today.
 */
#include "screen_fixture.h"

#include "areas/banking/add_deposit_dialog.h"
#include "areas/banking/available_receipt_model.h"
#include "areas/banking/bank_deposits_screen.h"
#include "areas/banking/deposit_detail_screen.h"
#include "areas/banking/deposit_list_model.h"
#include "store/cashbook_client.h"
#include "store/sync_manager.h"
#include "ui/navigator.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Text that is not valid JSON gives an empty array and no error, so a slip in a literal shows up
// later as an empty list.
QJsonArray array(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

// Keeps the box's order, so comparing the result checks the sorting as well as the entries.
QStringList itemsOf(QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// A list page's rows as it shows them, every row brought in.
QStringList rowTexts(QAbstractItemModel *model, int role)
{
    // Models hand out their rows in portions, and rowCount() counts only those brought in so far.
    // This changes the page's own model: afterwards it holds all its rows.
    while (model->canFetchMore({}))
        model->fetchMore({});
    QStringList out;
    for (int i = 0; i < model->rowCount(); ++i)
        out << model->index(i, 0).data(role).toString();
    return out;
}

// The label must exist, as its pointer is used unchecked. Pages that may lack it need a check of
// their own first.
QString textOf(QWidget *page, const char *name)
{
    return page->findChild<QLabel *>(QLatin1String(name))->text();
}

// Covers the shapes a deposit can arrive in: the bank as an id with a name beside it or as a
// nested record, amounts as text or numbers, the day under "deposit_date", under "date" or absent,
// and no matched figures at all. Amount less matched total gives 50, 0, 80 and -20 in turn.
const char *kDeposits = R"([
    {"id":1,"bank":1,"bank_name":"CBZ Bank","deposit_date":"2024-04-20","amount":"500.00",
     "matched_receipts_count":2,"matched_receipts_total":450},
    {"id":2,"bank":{"id":4,"name":"FBC Bank"},"deposit_date":"2024-04-21","amount":500,
     "matched_receipts_count":3,"matched_receipts_total":500},
    {"id":3,"bank":1,"bank_name":"CBZ Bank","amount":"80.00"},
    {"id":4,"bank":2,"bank_name":"ZB Bank","date":"2024-04-25","amount":"500.00",
     "matched_receipts_count":4,"matched_receipts_total":"520.00"}])";

} // namespace

class TestDepositScreens : public QObject {
    Q_OBJECT
private slots:
    // aCardOpensItsDeposit reads nav.current() right after its click, so no transition may still
    // be under way.
    void init() { Navigator::setAnimationsEnabled(false); }

    // A click anywhere on a deposit's card opens it.
    void aCardOpensItsDeposit()
    {
        ServiceFixture fx;
        fx.server.enqueue(ScriptedResponse::json(200, array(kDeposits)));
        Navigator nav;
        auto *page = new BankDepositsScreen(*fx.api);
        nav.push(page);
        nav.resize(900, 700);
        nav.show();
        // The click below is aimed by the card's place on screen, which is settled only once the
        // window is laid out and shown.
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        QTRY_VERIFY(!page->isLoading());
        const QModelIndex second = page->model()->index(1);
        QCOMPARE(second.data(DepositListModel::BankRole).toString(), QStringLiteral("FBC Bank"));
        const QRect row = page->list()->visualRect(second);
        // Aimed 40 pixels in from the right edge, at mid-height, to show that the card opens away
        // from its left side too.
        QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {},
                          QPoint(row.right() - 40, row.center().y()));
        // The cast gives null if any other page is on top, so this checks that the detail page was
        // opened as well as fetching it.
        auto *detail = qobject_cast<DepositDetailScreen *>(nav.current());
        QVERIFY(detail);
        QCOMPARE(textOf(detail, "summaryBank"), QStringLiteral("FBC Bank"));
    }

    // The bank filter offers the banks the deposits show, so each one finds its deposits.
    void bankFilterFromLoadedDeposits()
    {
        ServiceFixture fx;
        fx.server.enqueue(ScriptedResponse::json(200, array(kDeposits)));
        BankDepositsScreen page(*fx.api);
        QVERIFY(fx.server.requests().isEmpty()); // built, not yet placed
        // The page is on no navigator here, so loading is started by hand; pages that are pushed
        // start by themselves.
        page.startLoading();
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(fx.server.requests().first().query.queryItemValue("start_date"),
                 QStringLiteral("2024-04-01"));
        QCOMPARE(fx.server.requests().first().query.queryItemValue("end_date"),
                 QStringLiteral("2024-05-01"));
        auto *banks = page.findChild<QComboBox *>(QStringLiteral("bankFilter"));
        // CBZ Bank has two deposits but is offered once, and FBC Bank comes from a nested record.
        QCOMPARE(itemsOf(banks), (QStringList{"All Banks", "CBZ Bank", "FBC Bank", "ZB Bank"}));
        // Shortfalls and excesses are added without their signs: 50 + 80 + 20 = 150. With signs
        // they would partly cancel and give 110.
        QCOMPARE(textOf(&page, "statVariance"), QStringLiteral("$150.00"));
        // Only deposit 2 is matched to the cent, and only deposit 3 has no receipts. Deposits 1
        // and 4 are partly matched or over, and count in neither figure.
        QCOMPARE(textOf(&page, "statMatched"), QStringLiteral("1"));
        QCOMPARE(textOf(&page, "statUnmatched"), QStringLiteral("1"));
        QCOMPARE(rowTexts(page.model(), DepositListModel::DateRole),
                 (QStringList{"20/04/2024", "21/04/2024", "N/A", "25/04/2024"}));
        // Variance shown only where money is out: $50.00 missing, $-20.00 over, $80.00 unmatched.
        QStringList variances = rowTexts(page.model(), DepositListModel::VarianceRole);
        variances.removeAll(QString());
        QCOMPARE(variances, (QStringList{"$50.00", "$80.00", "$-20.00"}));

        banks->setCurrentIndex(1);
        // setCurrentIndex() does not send activated(), which Qt keeps for a choice made by the
        // user, so the test sends it itself.
        emit banks->activated(1);
        QCOMPARE(page.filteredDeposits().size(), 2);
        // The two CBZ deposits: 500.00 + 80.00.
        QCOMPARE(textOf(&page, "statTotalAmount"), QStringLiteral("$580.00"));
        // The status narrows the bank's choice further. Of the two CBZ deposits one is $50.00
        // short and the other has no receipts, so none is left.
        page.setStatusFilter(QStringLiteral("MATCHED"));
        QVERIFY(page.filteredDeposits().isEmpty());
        // The page was never shown, so isVisible() would be false whatever its state;
        // isVisibleTo() asks whether it would show along with the page.
        QVERIFY(page.findChild<QWidget *>(QStringLiteral("emptyState"))->isVisibleTo(&page));
        QCOMPARE(fx.server.requests().size(), 1); // filtering does not reload
    }

    // A list that could not be read must not look like an empty one: the figures show a dash after
    // the failure, and 0 only once the server has answered with no deposits.
    void unreadListSaysSoAndRetries()
    {
        ServiceFixture fx;
        fx.server.enqueue(ScriptedResponse::json(500, QJsonObject{{"detail", "Database locked"}}));
        fx.server.enqueue(ScriptedResponse::json(200, QJsonArray()));
        Navigator nav;
        auto *page = new BankDepositsScreen(*fx.api);
        nav.push(page);
        QTRY_VERIFY(page->loadFailed() && !page->isLoading());
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("loadFailed"))->isVisibleTo(page));
        QCOMPARE(textOf(page, "statTotalDeposits"), QStringLiteral("—"));
        QCOMPARE(textOf(page, "statVariance"), QStringLiteral("—"));
        QCOMPARE(nav.toast()->text(), QStringLiteral("Error loading deposits: Database locked"));
        // Takes the second queued reply, the empty list.
        page->findChild<QPushButton *>(QStringLiteral("retryButton"))->click();
        QTRY_VERIFY(!page->loadFailed() && !page->isLoading());
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("emptyState"))->isVisibleTo(page));
        QCOMPARE(textOf(page, "statTotalDeposits"), QStringLiteral("0"));
    }

    // A nested bank record asks for its bank's receipts by id.
    void availableReceiptsAskedByBankIdAndDate()
    {
        // The first reply is for the receipts already matched, the second for those available; the
        // page asks in that order.
        ServiceFixture fx;
        fx.server.enqueue(ScriptedResponse::json(200, QJsonArray()));
        fx.server.enqueue(ScriptedResponse::json(200, array(R"([
            {"id":11,"receipt_number":"RCT-000011","amount":60},
            {"id":12,"receipt_number":"RCT-000012","student_name":"Moyo Tariro","date_paid":"2024-04-29","amount":40}])")));
        const QJsonObject deposit =
            QJsonDocument::fromJson(
                R"({"id":6,"bank":{"id":4,"name":"FBC Bank"},"deposit_date":"2024-04-30","amount":"100.00"})")
                .object();
        DepositDetailScreen page(*fx.api, deposit);
        page.startLoading();
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(fx.server.requests().size(), 2);
        QCOMPARE(fx.server.requests()[0].path, QStringLiteral("/api/bank-deposits/6/receipts/"));
        const ScriptedRequest &unmatched = fx.server.requests()[1];
        QCOMPARE(unmatched.path, QStringLiteral("/api/receipts/unmatched/"));
        QCOMPARE(unmatched.query.queryItemValue("bank"), QStringLiteral("4"));
        QCOMPARE(unmatched.query.queryItemValue("date"), QStringLiteral("2024-04-30"));
        QCOMPARE(rowTexts(page.availableModel(), AvailableReceiptModel::StudentRole),
                 (QStringList{"Unknown Student - N/A", "Moyo Tariro - 29/04/2024"}));
        QCOMPARE(textOf(&page, "summaryDate"), QStringLiteral("30 April 2024"));
        // The first reply was empty, so the page says that nothing is matched yet.
        QVERIFY(page.findChild<QWidget *>(QStringLiteral("noMatchedCard")));

        // Nothing ticked: nothing sent.
        fx.server.setHandler({});
        page.matchReceipts();
        QCOMPARE(fx.server.requests().size(), 2);
        // Oldest first; a receipt without a date counts as the newest.
        QCOMPARE(QCoro::waitFor(page.suggest()).receiptIds, (QList<qint64>{12, 11}));
        // Suggest has ticked both receipts, as 40 + 60 makes the deposit's 100.00, and the button
        // counts the ticks.
        QCOMPARE(page.findChild<QPushButton *>(QStringLiteral("matchButton"))->text(),
                 QStringLiteral("🔗 Match 2"));
    }

    // A long list of a day's receipts: filtered by day and method, the selection and its
    // actions in a bar outside the scrolling list, and a method picked in the filter keeping
    // the suggestion to that kind.
    void longListFilteredWithTheMatchBarInSight()
    {
        ServiceFixture fx;
        QJsonArray available;
        // Odd ids are cash without a bank, even ids are transfers whose bank is the text "1" while
        // the deposit has the number 1. The day follows from i % 3: id 3 is paid on the 30th, id 1
        // on the 29th, id 2 on the 28th. Amounts run from 11 up to 210.
        for (int i = 1; i <= 200; ++i)
            available.append(
                QJsonObject{{"id", i},
                            {"receipt_number", QStringLiteral("RCT-%1").arg(i)},
                            {"date_paid", QStringLiteral("2024-04-%1T09:00:00").arg(30 - i % 3)},
                            {"amount", 10 + i},
                            {"payment_method", i % 2 ? "cash" : "bank_transfer"},
                            {"bank", i % 2 ? QJsonValue() : QJsonValue("1")}});
        fx.server.enqueue(ScriptedResponse::json(200, QJsonArray()));
        fx.server.enqueue(ScriptedResponse::json(200, available));
        const QJsonObject deposit{
            {"id", 6}, {"bank", 1}, {"deposit_date", "2024-04-30"}, {"amount", "11.00"}};
        Navigator nav;
        auto *page = new DepositDetailScreen(*fx.api, deposit);
        nav.push(page);
        nav.resize(900, 700);
        nav.show();
        QTRY_VERIFY(!page->isLoading());
        // A page of rows at first; scrolling the page to its end brings the rest.
        AvailableReceiptModel *model = page->availableModel();
        // rowCount() is what the view has been given so far, totalCount() all the receipts that
        // pass the filters.
        QCOMPARE(model->rowCount(), AvailableReceiptModel::pageSize);
        QCOMPARE(model->totalCount(), 200);
        QScrollBar *scroll = page->findChild<QScrollArea *>()->verticalScrollBar();
        // The scroll bar has no range until the layout has run, and setting its value before then
        // would do nothing.
        QTRY_VERIFY(scroll->maximum() > 0);
        scroll->setValue(scroll->maximum());
        QTRY_COMPARE(model->rowCount(), 200);
        // The added rows make the page longer, so the place that was the end no longer is.
        QTRY_VERIFY(scroll->value() < scroll->maximum());
        auto *day = page->findChild<QComboBox *>(QStringLiteral("dayFilter"));
        auto *method = page->findChild<QComboBox *>(QStringLiteral("methodFilter"));
        QCOMPARE(itemsOf(day), (QStringList{"All days", "30/04/2024", "29/04/2024", "28/04/2024"}));
        QCOMPARE(itemsOf(method), (QStringList{"All methods", "Bank Transfer", "Cash"}));
        // Entry 2 is "Cash" in the list checked above.
        method->setCurrentIndex(2);
        emit method->activated(2);
        day->setCurrentIndex(1);
        emit day->activated(1);
        // Carries out pending deleteLater() calls, so that the lookups below cannot find a widget
        // already given up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_COMPARE(model->totalCount(), 33); // odd ids divisible by 3
        const QStringList shown =
            rowTexts(page->availableModel(), AvailableReceiptModel::NumberRole);
        // Receipt 6 was paid on the right day but by transfer, so only the method filter keeps it
        // out.
        QVERIFY(shown.contains("RCT-3") && !shown.contains("RCT-6"));

        // $11.00: receipt 1 (cash), or no transfer at all; with "Cash" chosen, never a transfer.
        const MatchSuggestion s = QCoro::waitFor(page->suggest());
        // Receipt 1 is worth 10 + 1 = 11, and the next smallest is already 12, so no other choice
        // fits. It was paid on the 29th while the day filter stands at the 30th: the method limits
        // the suggestion, the day does not.
        QCOMPARE(s.receiptIds, (QList<qint64>{1}));
        QCOMPARE(textOf(page, "suggestionNote"),
                 QStringLiteral("Suggested 1 cash and cheque receipt adding up to $11.00, paid "
                                "back to 29/04/2024"));
        auto *bar = page->findChild<QWidget *>(QStringLiteral("matchBar"));
        auto *match = page->findChild<QPushButton *>(QStringLiteral("matchButton"));
        QVERIFY(bar->isVisible() && match->isVisible() && bar->isAncestorOf(match));
        QVERIFY(!page->findChild<QScrollArea *>()->isAncestorOf(bar));
        QCOMPARE(textOf(page, "selectionTotal"),
                 QStringLiteral("1 ticked · $11.00 of $11.00 lacking"));
        // The bar's lower edge, in the page's coordinates, must lie within the page, or the
        // buttons would be cut off in a window of this size.
        QVERIFY(bar->mapTo(page, QPoint(0, bar->height())).y() <= page->height());

        // A click on a card ticks it; a second lets it go.
        QListView *list = page->availableView();
        scroll->setValue(0);
        const QModelIndex third = model->index(2);
        // Read from the model, because the filters decide which receipt stands third.
        const qint64 thirdId = third.data(AvailableReceiptModel::IdRole).toLongLong();
        list->scrollTo(third);
        page->findChild<QScrollArea *>()->ensureWidgetVisible(list, 0, 0);
        // Lets the scrolling and layout settle. The card's rectangle is taken afterwards, since a
        // click at an older place would land on another card or on none.
        QTest::qWait(0);
        const QRect r = list->visualRect(third);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        // The card's tick joins the one set by the suggestion and does not replace it.
        QCOMPARE(page->selection(), (QList<qint64>{1, thirdId}));
        QCOMPARE(third.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(page->selection(), (QList<qint64>{1}));
        // With KORVANE_GRAB set to a file path, a picture of the page is saved there; the outcome
        // of the case does not depend on it.
        if (!qEnvironmentVariableIsEmpty("KORVANE_GRAB"))
            page->grab().save(qEnvironmentVariable("KORVANE_GRAB"));

        nav.hide();
    }

    // A bank of years: a page is read, the search and the method are chosen on the server as
    // they are typed, and Suggest asks the server, which names a receipt not read yet.
    void longHistoryNarrowedAndSuggestedOnTheServer()
    {
        ServiceFixture fx;
        // Builds one page of a paged reply: pageSize cash receipts numbered upwards from the given
        // id. "next" is put in only when given, and its presence tells the screen that more
        // receipts remain on the server.
        const auto page = [](int from, const QString &next) {
            QJsonArray rows;
            for (int i = from; i < from + AvailableReceiptModel::pageSize; ++i)
                rows.append(QJsonObject{{"id", i},
                                        {"receipt_number", QStringLiteral("RCT-%1").arg(i)},
                                        {"date_paid", "2024-04-29"},
                                        {"amount", 10},
                                        {"payment_method", "cash"}});
            QJsonObject o{{"results", rows}};
            if (!next.isEmpty())
                o.insert("next", next);
            return o;
        };
        fx.server.enqueue(ScriptedResponse::json(200, QJsonArray()));
        fx.server.enqueue(ScriptedResponse::json(200, page(1, "more")));
        const QJsonObject deposit{
            {"id", 6}, {"bank", 1}, {"deposit_date", "2024-04-30"}, {"amount", "75.00"}};
        Navigator nav;
        auto *detail = new DepositDetailScreen(*fx.api, deposit);
        nav.push(detail);
        nav.resize(900, 700);
        nav.show();
        QTRY_VERIFY(!detail->isLoading());
        // The reply named a next page, so what was read is only a part. Searching or suggesting
        // from that part alone could miss receipts, which is why the steps below go to the server.
        QVERIFY(!detail->availableComplete());
        QCOMPARE(fx.server.requests().at(1).query.queryItemValue("limit"),
                 QString::number(AvailableReceiptModel::pageSize));
        auto *method = detail->findChild<QComboBox *>(QStringLiteral("methodFilter"));
        // All the rows read are cash, yet every method is offered: with a part of the list, the
        // choices cannot be drawn from the rows.
        QCOMPARE(itemsOf(method),
                 (QStringList{"All methods", "Bank Transfer", "Cash", "Cheque", "EcoCash"}));

        // Typing asks once the keys pause, with what was typed.
        fx.server.enqueue(ScriptedResponse::json(200, QJsonObject{{"results", QJsonArray()}}));
        auto *search = detail->findChild<QLineEdit *>(QStringLiteral("availableSearch"));
        QTest::keyClicks(search, "Moyo");
        // Four keys, one request: the third in all, after the two that loaded the page.
        QTRY_COMPARE(fx.server.requests().size(), 3);
        const ScriptedRequest &searched = fx.server.requests().at(2);
        QCOMPARE(searched.path, QStringLiteral("/api/receipts/unmatched/"));
        QCOMPARE(searched.query.queryItemValue("search"), QStringLiteral("Moyo"));
        QCOMPARE(searched.query.queryItemValue("bank"), QStringLiteral("1"));
        QTRY_VERIFY(detail->findChild<QWidget *>(QStringLiteral("noFilteredCard")));
        // The answer to the search replaces the rows read before; it is not added to them.
        QCOMPARE(detail->availableModel()->rowCount(), 0);

        // The search is cleared and the method chosen before the event loop runs again, so one
        // request carries both changes: cash, and no search.
        search->clear();
        fx.server.enqueue(ScriptedResponse::json(200, page(301, "")));
        method->setCurrentIndex(2);
        emit method->activated(2);
        QTRY_COMPARE(fx.server.requests().size(), 4);
        QCOMPARE(fx.server.requests().at(3).query.queryItemValue("payment_method"),
                 QStringLiteral("cash"));
        QVERIFY(!fx.server.requests().at(3).query.hasQueryItem("search"));
        // Receipt 301 stands first, so the new answer took the place of the empty one.
        QTRY_COMPARE(detail->availableModel()->rowOf(301), 0);

        // The server's set: one of its receipts lies beyond what was read.
        const QJsonObject far{{"id", 9001},
                              {"receipt_number", "RCT-9001"},
                              {"date_paid", "2021-02-01"},
                              {"amount", 75},
                              {"payment_method", "cash"}};
        fx.server.enqueue(ScriptedResponse::json(200, QJsonObject{{"outcome", "found"},
                                                                  {"lacking", 75},
                                                                  {"kind", "cash"},
                                                                  {"oldest_day", "2021-02-01"},
                                                                  {"receipts", QJsonArray{far}}}));
        const MatchSuggestion s = QCoro::waitFor(detail->suggest());
        const ScriptedRequest &asked = fx.server.requests().at(4);
        QCOMPARE(asked.path, QStringLiteral("/api/receipts/unmatched/suggestion/"));
        // Nothing is matched yet, so the amount lacking is the whole deposit. The kind comes from
        // the method chosen in the filter.
        QCOMPARE(asked.query.queryItemValue("amount"), QStringLiteral("75.00"));
        QCOMPARE(asked.query.queryItemValue("date"), QStringLiteral("2024-04-30"));
        QCOMPARE(asked.query.queryItemValue("kind"), QStringLiteral("cash"));
        QCOMPARE(s.receiptIds, (QList<qint64>{9001}));
        QCOMPARE(detail->selection(), (QList<qint64>{9001}));
        // The suggested receipt was in no page read so far. It is put at the top of the list,
        // ticked, so that the user can see what would be matched.
        QCOMPARE(detail->availableModel()->rowOf(9001), 0);
        QCOMPARE(detail->availableModel()->index(0).data(Qt::CheckStateRole).toInt(),
                 int(Qt::Checked));
        QCOMPARE(textOf(detail, "selectionTotal"),
                 QStringLiteral("1 ticked · $75.00 of $75.00 lacking"));
        QCOMPARE(textOf(detail, "suggestionNote"),
                 QStringLiteral("Suggested 1 cash and cheque receipt adding up to $75.00, paid "
                                "back to 01/02/2021"));

        // An answer that does not add up to what it claims ticks nothing.
        detail->setSelected(9001, false);
        // Claims to cover 75 but names only receipt 1, which is worth 10. The page adds up the
        // receipts itself before ticking, and treats such an answer as a failed one.
        fx.server.enqueue(ScriptedResponse::json(
            200, QJsonObject{{"outcome", "found"},
                             {"lacking", 75},
                             {"kind", "cash"},
                             {"receipts", QJsonArray{page(1, "").value("results")[0]}}}));
        QCOMPARE(QCoro::waitFor(detail->suggest()).receiptIds, QList<qint64>());
        QVERIFY(detail->selection().isEmpty());
        QVERIFY(textOf(detail, "suggestionNote").startsWith("Could not ask the server"));
        nav.hide();
    }

    // A match the server never heard of keeps the ticks and says why, not a socket error.
    void matchWhileServerAwayKeepsTheSelection()
    {
        ServiceFixture fx;
        fx.server.enqueue(ScriptedResponse::json(200, QJsonArray()));
        fx.server.enqueue(ScriptedResponse::json(
            200, array(R"([{"id":11,"receipt_number":"RCT-000011","amount":60}])")));
        Navigator nav;
        auto *page = new DepositDetailScreen(
            *fx.api, QJsonDocument::fromJson(R"({"id":6,"bank":1,"amount":"60.00"})").object());
        nav.push(page);
        QTRY_VERIFY(!page->isLoading());
        // Something must be ticked before the server goes, because a match with nothing ticked
        // sends nothing and would show no message.
        QCOMPARE(QCoro::waitFor(page->suggest()).receiptIds, (QList<qint64>{11}));
        fx.server.shutDown();
        page->matchReceipts();
        // There may be no toast until the first message, so the pointer is checked before its text
        // on every retry.
        QTRY_VERIFY(nav.toast() && nav.toast()->text().startsWith(QStringLiteral("The server")));
        QCOMPARE(nav.toast()->text(),
                 QStringLiteral("The server cannot be reached; nothing was matched. Press Match "
                                "again when it is back."));
        QCOMPARE(page->selection(), (QList<qint64>{11}));
        // The button stays usable, so the same ticks can be sent again without choosing them anew.
        QVERIFY(page->findChild<QPushButton *>(QStringLiteral("matchButton"))->isEnabled());
    }

    // A refusal leaves the dialog open with what was typed. The client_ref belongs to the
    // deposit's content: it is the same for an unchanged retry, so the two sends can be known as
    // one deposit, and new once the amount changes.
    void newDepositAsWrittenAndARefusalKeepsTheForm()
    {
        ServiceFixture fx;
        // The second bank has no name and an id that is not a number; it is still listed, as
        // "Unknown Bank".
        fx.server.enqueue(
            ScriptedResponse::json(200, array(R"([{"id":3,"name":"CBZ Bank"},{"id":"x9"}])")));
        fx.server.enqueue(
            ScriptedResponse::json(400, QJsonObject{{"amount", QJsonArray{"Too large."}}}));
        QWidget host;
        host.resize(1000, 700);
        auto *dialog = new AddDepositDialog(*fx.api, &host);
        QStringList messages;
        // Collects each message the dialog sends, so the comparison below also shows that the
        // refusal was told exactly once.
        connect(dialog, &AddDepositDialog::message,
                [&](const QString &t, ToastKind) { messages << t; });
        dialog->loadBanks();
        QTRY_VERIFY(!dialog->isLoadingBanks());
        QCOMPARE(itemsOf(dialog->findChild<QComboBox *>(QStringLiteral("bankField"))),
                 (QStringList{"CBZ Bank", "Unknown Bank"}));
        auto *amount = dialog->findChild<QLineEdit *>(QStringLiteral("amountField"));
        amount->setText(QStringLiteral("150"));
        dialog->findChild<QLineEdit *>(QStringLiteral("referenceField"))
            ->setText(QStringLiteral("  SLIP-7 "));
        dialog->saveDeposit();
        QTRY_VERIFY(!dialog->isSaving());
        const QJsonObject sent = fx.server.requests().last().json().toObject();
        QCOMPARE(sent.value("bank"), QJsonValue(3));
        // The amount goes out as text with a decimal part: 150 typed becomes "150.0". The
        // reference loses the spaces around it.
        QCOMPARE(sent.value("amount"), QJsonValue("150.0"));
        QCOMPARE(sent.value("deposit_date"), QJsonValue("2024-05-01"));
        QCOMPARE(sent.value("reference"), QJsonValue("SLIP-7"));
        QVERIFY(!sent.value("client_ref").toString().isEmpty());
        QCOMPARE(messages, QStringList{"Failed to create deposit: amount: Too large."});
        // Rejected is also the result of a dialog not yet finished, so this shows that the refused
        // save did not accept it.
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(amount->text(), QStringLiteral("150"));

        // The same deposit sent again carries the same reference; a changed one a new reference.
        fx.server.enqueue(ScriptedResponse::json(503, QJsonObject{}));
        dialog->saveDeposit();
        QTRY_VERIFY(!dialog->isSaving());
        QCOMPARE(fx.server.requests().last().json().toObject().value("client_ref"),
                 sent.value("client_ref"));
        fx.server.enqueue(ScriptedResponse::json(201, QJsonObject{{"id", 9}}));
        amount->setText(QStringLiteral("151"));
        dialog->saveDeposit();
        // Only the 201 reply closes the dialog as accepted; the 400 and the 503 before it left it
        // open.
        QTRY_COMPARE(dialog->result(), int(QDialog::Accepted));
        QVERIFY(fx.server.requests().last().json().toObject().value("client_ref") !=
                sent.value("client_ref"));
    }

    // Kept in the queue while its first send waits, so a program killed meanwhile sends it at
    // its next start; a flush meanwhile leaves it to the dialog's send. Once answered, or when
    // the server cannot be reached, nothing of it waits.
    void newDepositIsKeptWhileItsSendWaits()
    {
        ServiceFixture fx;
        CashbookClient cashbook(*fx.api);
        SyncManager queue(nullptr, &cashbook);
        QVERIFY(queue.init());
        // Answers by path instead of by order. The deposit's reply is held back 800 ms, which
        // gives the case time to look at the queue and flush it while the send is still waiting.
        fx.server.setHandler([](const ScriptedRequest &r) {
            if (r.path == QLatin1String("/api/banks/"))
                return ScriptedResponse::json(200, array(R"([{"id":3,"name":"CBZ Bank"}])"));
            return ScriptedResponse::json(201, QJsonObject{{"id", 9}}).after(800);
        });
        QWidget host;
        auto *dialog = new AddDepositDialog(*fx.api, &host, &queue);
        dialog->loadBanks();
        QTRY_VERIFY(!dialog->isLoadingBanks());
        dialog->findChild<QLineEdit *>(QStringLiteral("amountField"))->setText("150");
        dialog->saveDeposit();
        // The request has arrived but its reply is still held back; the checks that follow must
        // run within that time.
        QTRY_COMPARE(fx.server.count("/api/bank-deposits/", "POST"), 1);
        // A copy of the queue's content, used again further down to put the same deposit back as a
        // killed program would have left it.
        const QJsonArray held = queue.getAllItems();
        QCOMPARE(held.size(), 1);
        QCOMPARE(held[0].toObject().value("type").toString(), QStringLiteral("bank_deposit"));
        // The flush succeeds without sending the held item. The count of posts staying at 1 shows
        // that the deposit was not sent twice.
        QVERIFY(QCoro::waitFor(queue.flushPending()).ok);
        QCOMPARE(fx.server.count("/api/bank-deposits/", "POST"), 1);
        QTRY_COMPARE(dialog->result(), int(QDialog::Accepted));
        // The item is gone by the time the dialog is accepted, so a later flush finds nothing to
        // repeat.
        QCOMPARE(queue.getAllItems().size(), 0);

        // A deposit the killed program left in the queue goes out with the next flush, once.
        fx.server.clearRequests();
        // Put back with its first temp_id and payload, now with no dialog sending it, so the flush
        // must take it. A result above zero means that it was stored.
        QVERIFY(queue.addItem("bank_deposit", held[0].toObject().value("payload"),
                              held[0].toObject().value("temp_id").toString()) > 0);
        QVERIFY(QCoro::waitFor(queue.flushPending()).ok);
        const auto posts = fx.server.requests();
        QCOMPARE(posts.size(), 1);
        // The queue's temp_id is the client_ref the server sees, so a deposit sent both before and
        // after a restart carries one reference.
        QCOMPARE(posts.first().json().toObject().value("client_ref"),
                 held[0].toObject().value("temp_id"));
        QCOMPARE(queue.getAllItems().size(), 0);

        // The server away: the dialog says so and keeps the form; nothing waits.
        auto *again = new AddDepositDialog(*fx.api, &host, &queue);
        QStringList messages;
        connect(again, &AddDepositDialog::message,
                [&](const QString &t, ToastKind) { messages << t; });
        again->loadBanks();
        QTRY_VERIFY(!again->isLoadingBanks());
        again->findChild<QLineEdit *>(QStringLiteral("amountField"))->setText("20");
        // The server goes only after the banks are read, so it is the save that fails and not the
        // loading of the form.
        fx.server.shutDown();
        again->saveDeposit();
        QTRY_VERIFY(!again->isSaving());
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.first().startsWith("Failed to create deposit: "));
        // The form still holds the deposit and the user was told it failed. A copy left waiting
        // could go out as well as a second press of Save.
        QCOMPARE(queue.getAllItems().size(), 0);
    }
};

QTEST_MAIN(TestDepositScreens)
#include "tst_deposit_screens.moc"
