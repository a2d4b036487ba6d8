/*
 * Tests the list of receipt books and the page of one opened book, against a real server process
 * and against scripted replies. The first test posts receipts, cuts the server's full receipt list
 * into books locally and expects the screen to show the same books. The scripted tests feed fixed
 * records, so counts, totals in cents, tabs that load when shown, filters and the exported CSV
 * have exact expected values. Reads are asynchronous, so each test waits for a tab to finish
 * loading before looking at its books.
 */
#include "screen_fixture.h"

#include "areas/receipts/master_receipt_books_screen.h"
#include "areas/receipts/receipt_book_details_screen.h"
#include "core/csv_reader.h"
#include "net/api_service.h"
#include "server/server_process.h"
#include "store/offline_first_sync_service.h"
#include "ui/navigator.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Builds one TUITION receipt of $10 with id n and number R-n. The entries of extra go in last, and
// QJsonObject::insert replaces a value already under that key, so a caller can override a default
// as well as add a field: extra with amount 140 turns the 10 into 140.
QJsonObject numbered(int n, const QJsonObject &extra = {})
{
    QJsonObject r{{QStringLiteral("id"), n},
                  {QStringLiteral("receipt_number"), QStringLiteral("R-%1").arg(n)},
                  {QStringLiteral("amount"), 10},
                  {QStringLiteral("fee_type_name"), QStringLiteral("TUITION")},
                  {QStringLiteral("date_paid"), QStringLiteral("2024-04-30T08:00:00Z")},
                  {QStringLiteral("created_by_name"), QStringLiteral("clerk")}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        r.insert(it.key(), it.value());
    return r;
}

} // namespace

class TestReceiptBooksScreens : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init before each test function, so no test depends on an earlier one having
    // switched the animations off.
    void init() { Navigator::setAnimationsEnabled(false); }

    // The books the server cuts and sums are those cut here from its whole receipt book, and an
    // opened book reads exactly its own receipts.
    void serverBooksAreTheBooksOfItsReceipts()
    {
        ServerProcess server;
        QVERIFY2(server.start(), server.output().constData());
        // Two users post, because the check on the last book needs receipts of more than one
        // issuer.
        for (const char *user : {"bursar", "clerk"}) {
            ApiClient client(server.baseUrl());
            QVERIFY(
                !client.login(QLatin1String(user), ServerProcess::defaultDemoPassword()).isEmpty());
            const QJsonArray students = client.get(QStringLiteral("/api/students/")).array();
            QVERIFY(!students.isEmpty());
            // Every sixth receipt, starting at i = 0, is GPF and the rest are TUITION: the
            // bursar's 505 give 85 and 420, the clerk's 7 give 2 and 5. Amounts cycle through
            // 5.25, 6.25, 7.25 and 8.25, so the sums carry cents.
            const int count = user == QByteArrayView("bursar") ? 505 : 7;
            QJsonArray batch;
            for (int i = 0; i < count; ++i)
                batch.append(QJsonObject{
                    {"temp_id", QStringLiteral("%1-%2").arg(QLatin1String(user)).arg(i)},
                    {"data",
                     QJsonObject{
                         {"student",
                          students.at(i % students.size()).toObject().value("id").toInteger()},
                         {"amount", QStringLiteral("%1.25").arg(5 + i % 4)},
                         {"payment_method", "cash"},
                         {"date_paid", QDate::currentDate().toString(Qt::ISODate)},
                         {"receipt_type", i % 6 ? "TUITION" : "GPF"}}}});
            // Posts at most 250 receipts at a time: the bursar's 505 go as 250, 250 and 5, the
            // clerk's 7 as a single part. The min keeps the last part within the array.
            for (int from = 0; from < batch.size(); from += 250) {
                QJsonArray part;
                for (int i = from; i < std::min<int>(from + 250, batch.size()); ++i)
                    part.append(batch.at(i));
                const ApiReply sent = client.post(QStringLiteral("/api/receipts/batch/"), part);
                QVERIFY2(sent.status == 200, sent.body.constData());
            }
        }
        ServiceFixture fx({}, server.baseUrl());
        // waitFor runs the event loop until the coroutine ends, so the login is complete before
        // the receipts are requested.
        QVERIFY(QCoro::waitFor(
                    fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()))
                    .ok());
        const ApiResult<QJsonArray> whole = QCoro::waitFor(fx.api->getMasterReceiptBook());
        QVERIFY(whole);
        const QList<ReceiptBook> expected =
            receiptBooksOfFund(*whole, Fund::SchoolFees, BookPeriod::All, QDateTime());
        // With a single book, the first and the last one opened below would be the same, and no
        // boundary between books would be compared.
        QVERIFY(expected.size() >= 2);

        Navigator nav;
        auto *page = new MasterReceiptBooksScreen(*fx.api, nullptr);
        nav.push(page);
        ReceiptBookSeriesTab *sff = page->tab(Fund::SchoolFees);
        // Waiting on hasLoaded as well rules out a tab that is idle only because its read has not
        // begun.
        QTRY_VERIFY(sff->hasLoaded() && !sff->isLoading());
        QVERIFY(sff->sourceNote().isEmpty());
        const QList<ReceiptBook> books = sff->books();
        QCOMPARE(books.size(), expected.size());
        // The sizes were compared just above, and a failed QCOMPARE returns from the test, so i is
        // valid in both lists.
        for (int i = 0; i < books.size(); ++i) {
            QCOMPARE(books[i].receiptCount, expected[i].receiptCount);
            QCOMPARE(books[i].usedCount, expected[i].usedCount);
            QCOMPARE(books[i].total, expected[i].total);
            QCOMPARE(books[i].issuers, expected[i].issuers);
            QCOMPARE(books[i].firstReceiptNumber, expected[i].firstReceiptNumber);
            QCOMPARE(books[i].lastReceiptNumber, expected[i].lastReceiptNumber);
            QVERIFY(books[i].receipts.isEmpty()); // read when opened
        }
        // The issuers are one comma-separated text, so a comma means that at least two people
        // issued receipts in this book.
        QVERIFY(books.last().issuers.contains(u','));

        // Reduces receipts to their ids in order, so the comparison below fails on a missing,
        // extra or reordered receipt.
        const auto idsOf = [](const QList<QJsonObject> &receipts) {
            QList<qint64> ids;
            for (const QJsonObject &r : receipts)
                ids << r.value(QLatin1String("id")).toInteger();
            return ids;
        };
        // Opens the first and the last book. Each is popped, and the list awaited as the current
        // page, before the next round, because nav.current() is taken to be the page of the book
        // just opened.
        for (int i : {0, int(books.size()) - 1}) {
            QCoro::waitFor(page->openBookDetails(books[i]));
            auto *details = qobject_cast<ReceiptBookDetailsScreen *>(nav.current());
            QVERIFY(details);
            QCOMPARE(idsOf(details->book().receipts), idsOf(expected[i].receipts));
            nav.pop();
            QTRY_COMPARE(nav.current(), page);
        }
    }

    // 1,001 tuition receipts and one combined receipt: three SFF books; the combined receipt
    // also makes the one SDC book, adding only its SDC share.
    void booksPerFund()
    {
        ServiceFixture fx;
        QJsonArray records;
        // The books here hold 500 receipts: ids 1 to 500, then 501 to 1000, then 1001 together
        // with the combined receipt 2000. Receipt 7 is void.
        for (int n = 1; n <= 1001; ++n)
            records.append(
                numbered(n, n == 7 ? QJsonObject{{QStringLiteral("status"), QStringLiteral("VOID")}}
                                   : QJsonObject{}));
        records.append(numbered(
            2000, {{QStringLiteral("amount"), 140},
                   {QStringLiteral("fee_type_name"), QStringLiteral("TUITION, SPECIAL_LEVY")},
                   {QStringLiteral("fee_breakdown"),
                    QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("TUITION")},
                                           {QStringLiteral("amount"), 100}},
                               QJsonObject{{QStringLiteral("type"), QStringLiteral("SPECIAL_LEVY")},
                                           {QStringLiteral("amount"), 40}}}}}));
        // The handler keeps its own copy of the records and gives the same list whatever is
        // requested.
        fx.server.setHandler(
            [records](const ScriptedRequest &) { return ScriptedResponse::json(200, records); });
        Navigator nav;
        auto *page = new MasterReceiptBooksScreen(*fx.api, nullptr);
        nav.push(page);
        nav.resize(900, 900);
        nav.show();
        ReceiptBookSeriesTab *sff = page->tab(Fund::SchoolFees);
        QTRY_VERIFY(!sff->isLoading());
        QCOMPARE(sff->books().size(), 3);
        QCOMPARE(sff->books()[0].voidedCount, 1);
        // The void receipt keeps its place in the book but adds no money: 499 receipts of 1000
        // cents.
        QCOMPARE(sff->books()[0].total.cents(), 499 * 1000);
        QCOMPARE(sff->books()[2].receiptCount, 2);
        // The combined receipt adds only its tuition share of 10000 cents, next to the 1000 of
        // receipt 1001. The other 4000 are in the SDC total below.
        QCOMPARE(sff->books()[2].total.cents(), 10000 + 1000);
        QCOMPARE(sff->findChild<QLabel *>(QStringLiteral("bookCount"))->text(),
                 QStringLiteral("3"));

        ReceiptBookSeriesTab *sdc = page->tab(Fund::Sdc);
        // A tab reads when it is first shown, so this one is still unread until the tab widget
        // switches to it.
        QVERIFY(!sdc->hasLoaded());
        page->findChild<QTabWidget *>(QStringLiteral("fundTabs"))->setCurrentIndex(1);
        QTRY_VERIFY(sdc->hasLoaded() && !sdc->isLoading());
        QCOMPARE(sdc->books().size(), 1);
        QCOMPARE(sdc->books()[0].total.cents(), 4000);
    }

    // A sync that sent payments makes the open books read again: no reopening to see them.
    void booksReadAgainAfterASync()
    {
        ServiceFixture fx;
        QJsonArray records{numbered(1)};
        // The records are captured by reference here, so the receipt appended below is part of the
        // next answer.
        fx.server.setHandler(
            [&records](const ScriptedRequest &) { return ScriptedResponse::json(200, records); });
        OfflineFirstSyncService background(*fx.api, *fx.localStore, *fx.connectivity);
        Navigator nav;
        auto *page = new MasterReceiptBooksScreen(*fx.api, nullptr, {}, &background);
        nav.push(page);
        ReceiptBookSeriesTab *sff = page->tab(Fund::SchoolFees);
        QTRY_VERIFY(sff->hasLoaded() && !sff->isLoading());
        // value(0) gives a default book when the list is empty, so polling while the tab reloads
        // cannot index out of range.
        QCOMPARE(sff->books().value(0).receiptCount, 1);
        records.append(numbered(2));
        // Emitted by hand: no sync runs, and the page has to react to the signal alone.
        emit background.fullSyncFinished();
        QTRY_COMPARE(sff->books().value(0).receiptCount, 2);
        // Tabs never opened stay unread until shown.
        QVERIFY(!page->tab(Fund::Gpf)->hasLoaded());
    }

    // Filtering the list never narrows the export: the CSV holds the whole book.
    void detailsFilterAndExport()
    {
        ServiceFixture fx;
        fx.server.setHandler([](const ScriptedRequest &) {
            return ScriptedResponse::json(
                200, QJsonArray{QJsonObject{{QStringLiteral("id"), 3},
                                            {QStringLiteral("name"), QStringLiteral("CBZ Bank")}}});
        });
        // The bank is the text "3" while the bank list has the number 3, so finding CBZ Bank in
        // the export shows that the two are matched. The status is in lower case here and must
        // still count as void.
        const QJsonArray records{
            numbered(1, {{QStringLiteral("payment_method"), QStringLiteral("ecocash")},
                         {QStringLiteral("bank"), QStringLiteral("3")}}),
            numbered(2, {{QStringLiteral("status"), QStringLiteral("void")},
                         {QStringLiteral("student_name"), QStringLiteral("=cmd")}})};
        const QList<ReceiptBook> books = receiptBooksOfFund(
            records, Fund::SchoolFees, BookPeriod::All, QDateTime::currentDateTime());
        QCOMPARE(books.size(), 1);
        Navigator nav;
        // A fixed clock makes the time stamp in the export's file name predictable:
        // 20240501_101112.
        auto *page = new ReceiptBookDetailsScreen(*fx.api, books.first(), Clock([] {
            return QDateTime(QDate(2024, 5, 1), QTime(10, 11, 12));
        }));
        nav.push(page);
        nav.resize(900, 900);
        nav.show();
        QTRY_COMPARE(page->banks().size(), 1);
        QCOMPARE(page->title(), QStringLiteral("Receipt Book #1"));
        // Checks the model's consistency on each change below and reports a violation as a test
        // failure.
        QAbstractItemModelTester tester(page->listModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(page->listModel()->rowCount(), 2);
        page->setFilter(StateFilter::Cancelled);
        QCOMPARE(page->listModel()->rowCount(), 0);
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("noMatch"))->isVisible());
        page->setFilter(StateFilter::Voided);
        QCOMPARE(page->filteredReceipts().size(), 1);
        QCOMPARE(page->listModel()->index(0, 0).data().toString(), QStringLiteral("=cmd"));

        // The Voided filter is still set, so R-1, which the list now hides, can reach the file
        // only if the export ignores the filter.
        const QString path = page->exportToCsv();
        QVERIFY(path.endsWith(QStringLiteral("receipt_book_1_20240501_101112.csv")));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString csv = QString::fromUtf8(f.readAll());
        QVERIFY(csv.contains(QStringLiteral("\r\n")));
        QVERIFY(csv.contains(QStringLiteral("CBZ Bank")));
        QVERIFY(csv.contains(QStringLiteral("R-1")));
        QVERIFY(csv.contains(QStringLiteral("R-2")));
        // A spreadsheet may run a cell that begins with "=" as a formula. The list shows the name
        // as it is, but the file must not begin a cell with it.
        QVERIFY(!csv.contains(QStringLiteral(",=cmd")));
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("exportText"))
                    ->text()
                    .startsWith(QStringLiteral("Exported to: ")));
    }
};

// Creates the QApplication that widgets need. The moc include that follows is required because a
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestReceiptBooksScreens)
#include "tst_receipt_books_screens.moc"
