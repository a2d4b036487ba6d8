// The lists read a page at a time: every row once across the pages, newest first, the same
// rows as the whole list under the same filters; the filters chosen on the server; and the
// summaries that stand in for the rows they add up.
#include "server_process.h"

#include <QDate>
#include <QMap>
#include <QSet>
#include <QTest>
#include <QUrlQuery>

using namespace korvane::test;

// Checks paged reads, filters and summaries against the same server's unpaged lists. Setup posts
// 520 receipts in two batches, then voids one and cancels another; after that whole() fetches a
// full list, the helpers cents(), fundShare() and isLive() work the expected figures out from its
// rows, and the tests compare these with what a page, a filter or a report answers. The tests run
// in the order declared and share one server, and several add banks, receipts, deposits or
// cashbook entries, so a new test should read its expected values afresh or compare differences.
class TstServerPagedLists : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pagesHoldTheWholeListOnce_data();
    void pagesHoldTheWholeListOnce();
    void receiptFiltersPickTheirRows_data();
    void receiptFiltersPickTheirRows();
    void filtersOfEachListMatchTheirFields_data();
    void filtersOfEachListMatchTheirFields();
    void badPagingIsRefused_data();
    void badPagingIsRefused();
    void unmatchedAtABankKeepsCashAndCheques();
    void suggestionSoughtOverTheWholeHistory_data();
    void suggestionSoughtOverTheWholeHistory();
    void badSuggestionIsRefused_data();
    void badSuggestionIsRefused();
    void aPageOfExpensesKeepsTheCashbooksBalances();
    void receiptBooksAddUpTheirReceipts();
    void dayTotalsAddUpTheDay();
    void bursarCountsTheDepositsNotMatched();
    void invoiceSummaryCountsTheRegister_data();
    void invoiceSummaryCountsTheRegister();

private:
    QJsonArray whole(const QString &path, const QString &query);
    // A bank of transfers only, days back from today: {days back, amount} -> the receipt's id.
    QMap<QString, qint64> m_transfers;
    // The bank's id as text. While it is empty the transfers have not been posted yet, which is
    // how the first row of the suggestion test knows to post them.
    QString m_transferBank;
    ServerProcess m_server;
    std::unique_ptr<ApiClient> m_client;
    qint64 m_student = 0;
};

namespace {

// Joins the parts that are not empty, and leaves the question mark out when there are none. With
// an empty path the result starts with the question mark: {}, "start_date=X" and "status=PAID"
// give "?start_date=X&status=PAID", which the invoice summary test cuts with mid(1).
QString withQuery(const QString &path, const QString &query, const QString &more)
{
    QStringList parts;
    if (!query.isEmpty())
        parts << query;
    if (!more.isEmpty())
        parts << more;
    return parts.isEmpty() ? path : path + u'?' + parts.join(u'&');
}

// Goes through text so that an amount sent as a JSON number and one sent as a string read the
// same. Rounding matters, since 0.29 * 100 is 28.999999999999996 as a double and must become 29. A
// missing or unreadable value counts as 0.
qint64 cents(const QJsonValue &v)
{
    return qRound64(v.toVariant().toString().toDouble() * 100);
}

// The fund key of each fee code, as the books cut them.
QString fundOf(const QString &code)
{
    // Two fee codes share this fund, so a receipt with a TUITION line and a LEVY line adds both to
    // it.
    if (code == u"TUITION" || code == u"LEVY")
        return QStringLiteral("sff");
    if (code == u"SPECIAL_LEVY")
        return QStringLiteral("sdc");
    if (code == u"GPF")
        return QStringLiteral("gpf");
    // A code outside the funds, COMBINED among them, gives an empty key that equals none of the
    // funds asked for, so such a receipt counts as 0 unless it has breakdown lines.
    return {};
}

// The receipt's share of the fund, from its type or its breakdown lines.
qint64 fundShare(const QJsonObject &r, const QString &fund)
{
    // Breakdown lines take precedence over the receipt type. A COMBINED receipt of 30.00 with
    // TUITION 20.00 and GPF 10.00 gives 2000 cents to sff and 1000 to gpf, while a plain GPF
    // receipt gives its whole amount to gpf.
    const QJsonArray lines = r.value("fee_breakdown").toArray();
    if (lines.isEmpty())
        return fundOf(r.value("receipt_type").toString()) == fund ? cents(r.value("amount")) : 0;
    qint64 share = 0;
    for (const QJsonValue &l : lines) {
        if (fundOf(l.toObject().value("type").toString()) == fund)
            share += cents(l.toObject().value("amount"));
    }
    return share;
}

// Both spellings of each dead status are turned away; a receipt with no status at all counts as
// live.
bool isLive(const QJsonObject &r)
{
    const QString s = r.value("status").toString();
    return s != u"void" && s != u"voided" && s != u"cancelled" && s != u"canceled";
}

} // namespace

void TstServerPagedLists::initTestCase()
{
    QVERIFY2(m_server.start(), m_server.output().constData());
    m_client = std::make_unique<ApiClient>(m_server.baseUrl());
    QVERIFY(!m_client->login("bursar", ServerProcess::defaultDemoPassword()).isEmpty());
    const QJsonArray students = m_client->get("/api/students/").array();
    QVERIFY(students.size() > 3);
    // The second student on the list, whose receipts are voided below and who later pays the bank
    // transfers.
    m_student = students.at(1).toObject().value("id").toInteger();
    // More than a book of receipts over several days, of every kind the filters tell apart:
    // a fund's receipts then cut into two books.
    QJsonArray batch;
    const QDate today = QDate::currentDate();
    // The batch is posted only on reaching 260 entries, so the count must stay a multiple of 260:
    // 520 makes two full posts, while 530 would leave the last ten unsent.
    for (int i = 0; i < 520; ++i) {
        const qint64 student = students.at(i % students.size()).toObject().value("id").toInteger();
        // The remainders 7, 3, 4, 5 and 11 share no factor, so amounts, methods, days and types
        // mix instead of moving in step. Amounts run from 10.50 to 16.50 and dates from today to
        // three days back, 130 receipts to a day.
        QJsonObject data{{"student", student},
                         {"amount", QString::number(10 + i % 7) + ".50"},
                         {"payment_method", i % 3 == 0   ? "cash"
                                            : i % 3 == 1 ? "ecocash"
                                                         : "cheque"},
                         {"date_paid", today.addDays(-(i % 4)).toString(Qt::ISODate)},
                         {"receipt_type", i % 5 == 0 ? "GPF" : "TUITION"}};
        // insert() replaces the type and amount set above, and the lines add up to the new 30.00.
        // Of the 104 receipts typed GPF ten become COMBINED, so 520 - 104 + 10 = 426 hold a
        // tuition share. The books test expects more than 500 in the school fees fund, so it also
        // counts on receipts the server held from the start.
        if (i % 11 == 0) {
            data.insert("receipt_type", "COMBINED");
            data.insert("amount", "30.00");
            data.insert("fee_breakdown",
                        QJsonArray{QJsonObject{{"type", "TUITION"}, {"amount", "20.00"}},
                                   QJsonObject{{"type", "GPF"}, {"amount", "10.00"}}});
        }
        batch.append(QJsonObject{{"temp_id", QString("paged-%1").arg(i)}, {"data", data}});
        if (batch.size() == 260) {
            const ApiReply r = m_client->post("/api/receipts/batch/", batch);
            // The status alone is not enough, because the batch reports refused entries by a count
            // in its reply; one refused here would quietly thin the data the later tests rely on.
            QVERIFY2(r.status == 200 && r.object().value("refused").toInt() == 0,
                     r.body.constData());
            batch = {};
        }
    }
    // A voided one and a cancelled one.
    const QJsonArray mine = whole("/api/receipts/", "student=" + QString::number(m_student));
    QVERIFY(mine.size() >= 2);
    // The ids come from the list read before the loop, so the second change hits a different
    // receipt whatever the first one does to the list. The first becomes void and the second
    // cancelled, which gives the status filters and the books one of each to find.
    for (int i = 0; i < 2; ++i) {
        const ApiReply r = m_client->patch(
            "/api/receipts/" + QString::number(mine.at(i).toObject().value("id").toInteger()) + "/",
            QJsonObject{{"status", i == 0 ? "void" : "cancelled"}, {"reason", "Taken in error"}});
        QVERIFY2(r.status == 200, r.body.constData());
    }
}

// Reads a list without a limit, which answers a bare array where a paged read answers an object
// with results and next. The tests use it as the reference that pages, filters and totals are held
// against.
QJsonArray TstServerPagedLists::whole(const QString &path, const QString &query)
{
    const ApiReply r = m_client->get(withQuery(path, query, {}));
    // QVERIFY2 leaves its function with a plain return, which would not compile in one that
    // returns an array, hence the lambda. A failure is recorded but does not stop whole(), so the
    // caller still gets whatever r.array() makes of the reply.
    [&] {
        QVERIFY2(r.status == 200 && QJsonDocument::fromJson(r.body).isArray(), r.body.constData());
    }();
    return r.array();
}

void TstServerPagedLists::pagesHoldTheWholeListOnce_data()
{
    // A row's values must follow the order and types of these columns. Each limit has to be
    // smaller than its list, because the test fails a list that fits on one page and so never uses
    // a cursor.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("dateKey"); // empty: not in date order
    QTest::addColumn<int>("limit");
    QTest::newRow("receipts") << "/api/receipts/"
                              << ""
                              << "date" << 50;
    // Starting two days back takes in three of the four days of posted receipts, so the cursor is
    // tried together with a period.
    QTest::newRow("master book, a period")
        << "/api/reports/master-receipt-book/"
        << "start_date=" + QDate::currentDate().addDays(-2).toString(Qt::ISODate) << "date" << 37;
    // Number order need not be date order, so the date key is left empty and the test compares
    // which receipts come back, not their dates.
    QTest::newRow("receipts in number order") << "/api/receipts/"
                                              << "order=number&fund=gpf"
                                              << "" << 40;
    QTest::newRow("unmatched") << "/api/receipts/unmatched/"
                               << ""
                               << "date" << 100;
    QTest::newRow("invoices") << "/api/invoices/"
                              << ""
                              << "invoice_date" << 9;
    QTest::newRow("invoices of a status") << "/api/invoices/"
                                          << "status=PAID"
                                          << "invoice_date" << 3;
    QTest::newRow("cashbook") << "/api/cashbook/"
                              << ""
                              << "date" << 4;
    QTest::newRow("expenses") << "/api/expenses/"
                              << ""
                              << "date" << 2;
    QTest::newRow("deposits") << "/api/bank-deposits/"
                              << ""
                              << "deposit_date" << 1;
    QTest::newRow("students") << "/api/students/"
                              << ""
                              << "" << 7;
    QTest::newRow("students found") << "/api/students/"
                                    << "search=a"
                                    << "" << 5;
    QTest::newRow("outstanding") << "/api/reports/outstanding-balances/"
                                 << ""
                                 << "" << 6;
}

// Reads the list whole, then again page by page by following next, and compares the two. Each row
// must be identical in both, no id may come twice and none may be missing; where the row names a
// date key, dates may not rise either.
void TstServerPagedLists::pagesHoldTheWholeListOnce()
{
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, dateKey);
    QFETCH(int, limit);
    const QJsonArray all = whole(path, query);
    QVERIFY2(all.size() > limit, qPrintable(QString::number(all.size())));
    // The ids keep the order of the whole list for the comparison at the end, and the hash finds
    // the full row again by id while the pages are read.
    QList<qint64> wholeIds;
    QHash<qint64, QJsonObject> wholeRows;
    for (const QJsonValue &v : all) {
        wholeIds << v.toObject().value("id").toInteger();
        wholeRows.insert(wholeIds.last(), v.toObject());
    }

    QList<qint64> pagedIds;
    QString cursor;
    QString lastDate;
    int pages = 0;
    do {
        QUrlQuery more;
        more.addQueryItem("limit", QString::number(limit));
        // The first request goes without a cursor; after that each one carries the cursor of the
        // page before, under the same query and limit.
        if (!cursor.isEmpty())
            more.addQueryItem("cursor", cursor);
        const ApiReply r = m_client->get(withQuery(path, query, more.toString(QUrl::FullyEncoded)));
        QVERIFY2(r.status == 200, r.body.constData());
        const QJsonObject page = r.object();
        const QJsonArray rows = page.value("results").toArray();
        QVERIFY(rows.size() <= limit);
        // A missing next would read as an empty string below and pass for the last page, so its
        // presence is checked first.
        QVERIFY2(page.contains("next"), r.body.constData());
        cursor = page.value("next").toString();
        // An empty cursor must be a real null, and a page that promises another must be full. With
        // a limit of 50, a page of 49 rows and a cursor fails here.
        QVERIFY2(cursor.isEmpty() ? page.value("next").isNull() : rows.size() == limit,
                 r.body.constData());
        for (const QJsonValue &v : rows) {
            pagedIds << v.toObject().value("id").toInteger();
            // A row of a page is the row of the whole list: balances and statuses included.
            QCOMPARE(v.toObject(), wholeRows.value(pagedIds.last()));
            if (!dateKey.isEmpty()) {
                const QString d = v.toObject().value(dateKey).toString();
                // The dates are compared as text, which gives calendar order for year-month-day.
                // lastDate lives outside the page loop, so a rise from the end of one page to the
                // start of the next is caught too; equal dates are fine.
                QVERIFY2(lastDate.isEmpty() || d <= lastDate, "newest first");
                lastDate = d;
            }
        }
        // Stops a cursor that never runs out: the test fails on the thousandth page instead of
        // looping for ever.
        QVERIFY(++pages < 1000);
    } while (!cursor.isEmpty());

    // The set drops repeats, so its size falls below the list's as soon as one id was served on
    // two pages.
    QCOMPARE(QSet<qint64>(pagedIds.begin(), pagedIds.end()).size(), pagedIds.size());
    // Students and the outstanding list keep their whole list's order.
    if (dateKey.isEmpty() && !query.contains("order=number") &&
        path != "/api/reports/outstanding-balances/")
        QCOMPARE(pagedIds, wholeIds);
    // Sorting both sides takes order out of the question, so this last comparison finds rows that
    // were lost or added for every kind of list.
    std::sort(pagedIds.begin(), pagedIds.end());
    std::sort(wholeIds.begin(), wholeIds.end());
    QCOMPARE(pagedIds, wholeIds);
}

void TstServerPagedLists::receiptFiltersPickTheirRows_data()
{
    QTest::addColumn<QString>("query");
    // Names a JSON key of the receipt, except for "live" and "fund", which the test works out with
    // isLive() and fundShare().
    QTest::addColumn<QString>("field"); // what the whole list is cut by
    QTest::addColumn<QString>("value");
    QTest::newRow("cash") << "payment_method=cash"
                          << "payment_method"
                          << "cash";
    QTest::newRow("ecocash") << "payment_method=ecocash"
                             << "payment_method"
                             << "ecocash";
    QTest::newRow("void") << "status=void"
                          << "status"
                          << "void";
    QTest::newRow("cancelled") << "status=cancelled"
                               << "status"
                               << "cancelled";
    // "used" is not compared with the status text: it stands for receipts neither voided nor
    // cancelled, so the value column stays empty.
    QTest::newRow("used") << "status=used"
                          << "live"
                          << "";
    QTest::newRow("school fees fund") << "fund=sff"
                                      << "fund"
                                      << "sff";
    QTest::newRow("gpf, older key case") << "fund=GPF"
                                         << "fund"
                                         << "gpf";
    // No receipt posted by the setup carries SPECIAL_LEVY. The expected set is still worked out
    // from the list, and an empty one must be met by an empty answer, not by an error or an
    // unfiltered list.
    QTest::newRow("sdc: none") << "fund=sdc"
                               << "fund"
                               << "sdc";
}

void TstServerPagedLists::receiptFiltersPickTheirRows()
{
    QFETCH(QString, query);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QSet<qint64> expected;
    for (const QJsonValue &v : whole("/api/receipts/", {})) {
        const QJsonObject r = v.toObject();
        // A receipt belongs to a fund when its share is above 0, so the COMBINED ones of 20.00 and
        // 10.00 are expected under both sff and gpf.
        const bool in = field == u"live"   ? isLive(r)
                        : field == u"fund" ? fundShare(r, value) > 0
                                           : r.value(field).toString() == value;
        if (in)
            expected.insert(r.value("id").toInteger());
    }
    QSet<qint64> got;
    for (const QJsonValue &v : whole("/api/receipts/", query))
        got.insert(v.toObject().value("id").toInteger());
    // Comparing sets catches both a row the filter missed and one it let through, whatever their
    // order.
    QCOMPARE(got, expected);
    // The same filter paged: the first page is the newest of them.
    const ApiReply r = m_client->get("/api/receipts/?limit=5&" + query);
    QCOMPARE(r.status, 200);
    // Checks membership only, so a filter that finds nothing passes with an empty page.
    for (const QJsonValue &v : r.object().value("results").toArray())
        QVERIFY(expected.contains(v.toObject().value("id").toInteger()));
}

// A filter keeps the rows of the whole list whose fields hold the text (`contains`, case-blind)
// or equal it, and no others.
void TstServerPagedLists::filtersOfEachListMatchTheirFields_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("contains");
    // The search texts are taken from rows the server holds, so this data function depends on
    // initTestCase having filled the lists. The receipt at index 10 exists because the setup
    // posted 520.
    const QJsonObject receipt = whole("/api/receipts/", {}).at(10).toObject();
    const QString surname = receipt.value("student").toObject().value("surname").toString();
    QTest::newRow("receipt by number")
        << "/api/receipts/"
        << "search" << receipt.value("receipt_number").toString()
        << QStringList{"receipt_number", "student_name", "bank_reference"} << true;
    // Upper case here, and lower case for the invoice name below, make the row fail if the search
    // heeds case.
    QTest::newRow("receipts by surname")
        << "/api/receipts/"
        << "search" << surname.toUpper()
        << QStringList{"receipt_number", "student_name", "bank_reference"} << true;
    const QJsonObject invoice = whole("/api/invoices/", {}).at(2).toObject();
    QTest::newRow("invoice by number")
        << "/api/invoices/"
        << "search" << invoice.value("invoice_number").toString()
        << QStringList{"invoice_number", "student_name", "title"} << true;
    QTest::newRow("invoices by the name printed")
        << "/api/invoices/"
        << "search" << invoice.value("student_name").toString().toLower()
        << QStringList{"invoice_number", "student_name", "title"} << true;
    // With contains false the whole field must equal the id, so a search for student 1 does not
    // take in student 12.
    QTest::newRow("student's receipts")
        << "/api/receipts/"
        << "student" << QString::number(m_student) << QStringList{"student_id"} << false;
    QTest::newRow("student's invoices")
        << "/api/invoices/"
        << "student" << QString::number(invoice.value("student_id").toInteger())
        << QStringList{"student_id"} << false;
    const QJsonArray cashbook = whole("/api/cashbook/", {});
    QVERIFY(!cashbook.isEmpty());
    // Takes the text up to the first space, so "Chalk box" would be sought as "Chalk".
    const QString word =
        cashbook.first().toObject().value("description").toString().section(' ', 0, 0);
    QTest::newRow("cashbook by words")
        << "/api/cashbook/"
        << "search" << word << QStringList{"description", "entry_number"} << true;
    QTest::newRow("cashbook by method") << "/api/cashbook/"
                                        << "payment_method"
                                        << "cash" << QStringList{"payment_method"} << false;
    const QJsonObject deposit = whole("/api/bank-deposits/", {}).first().toObject();
    QTest::newRow("deposits of a bank")
        << "/api/bank-deposits/"
        << "bank" << QString::number(deposit.value("bank").toInteger()) << QStringList{"bank"}
        << false;
    QTest::newRow("deposits by reference") << "/api/bank-deposits/"
                                           << "search" << deposit.value("reference").toString()
                                           << QStringList{"reference", "notes"} << true;
}

void TstServerPagedLists::filtersOfEachListMatchTheirFields()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    QFETCH(QString, needle);
    QFETCH(QStringList, fields);
    QFETCH(bool, contains);
    // Every text contains the empty string, so an empty needle would expect the whole list and
    // prove nothing about the filter.
    QVERIFY(!needle.isEmpty());
    QSet<qint64> expected;
    for (const QJsonValue &v : whole(path, {})) {
        // One matching field is enough, and the break leaves the rest unread. Going through a
        // variant turns a numeric id into text, so 17 can be compared with "17".
        for (const QString &f : fields) {
            const QString value = v.toObject().value(f).toVariant().toString();
            if (contains ? value.contains(needle, Qt::CaseInsensitive)
                         : value.compare(needle, Qt::CaseInsensitive) == 0) {
                expected.insert(v.toObject().value("id").toInteger());
                break;
            }
        }
    }
    // Without this, a filter that returns nothing would agree with a needle that matches nothing.
    QVERIFY(!expected.isEmpty());
    // QUrlQuery escapes what a name may hold, such as the space between first name and surname,
    // which would otherwise upset the request.
    QUrlQuery q;
    q.addQueryItem(key, needle);
    QSet<qint64> got;
    for (const QJsonValue &v : whole(path, q.toString(QUrl::FullyEncoded)))
        got.insert(v.toObject().value("id").toInteger());
    QCOMPARE(got, expected);
}

void TstServerPagedLists::badPagingIsRefused_data()
{
    // The path carries its query ready made and is sent as it stands, so a row can hold a
    // malformed value just as a client would send it.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("field");
    QTest::newRow("limit zero") << "/api/receipts/?limit=0"
                                << "limit";
    QTest::newRow("limit too large") << "/api/invoices/?limit=501"
                                     << "limit";
    QTest::newRow("limit not a number") << "/api/cashbook/?limit=ten"
                                        << "limit";
    QTest::newRow("cursor not one") << "/api/receipts/?limit=5&cursor=%25%25"
                                    << "cursor";
    QTest::newRow("cursor of another list")
        << "/api/students/?limit=5&cursor=WyIyMDI2LTAxLTAxIiwzXQ"
        << "cursor";
    QTest::newRow("cursor without limit") << "/api/bank-deposits/?cursor=WzFd"
                                          << "cursor";
    QTest::newRow("unknown fund") << "/api/receipts/?fund=xyz"
                                  << "fund";
    QTest::newRow("unknown status") << "/api/receipts/?status=lost"
                                    << "status";
    // This row and the next leave out a parameter the report cannot do without, and expect a
    // refusal rather than an empty answer.
    QTest::newRow("books without fund") << "/api/reports/receipt-books/"
                                        << "fund";
    QTest::newRow("day totals without day") << "/api/cashbook/day-totals/"
                                            << "date";
}

void TstServerPagedLists::badPagingIsRefused()
{
    QFETCH(QString, path);
    QFETCH(QString, field);
    const ApiReply r = m_client->get(path);
    QCOMPARE(r.status, 400);
    // The field's name may stand anywhere in the reply's text; the suggestion test further down is
    // stricter and wants it followed by a colon.
    QVERIFY2(QString::fromUtf8(r.body).contains(field), r.body.constData());
}

// Cash and cheques carry no bank and may be banked at any of their currency: a dollar bank's
// deposit is offered the dollar ones, paged or not, and never the ZiG.
void TstServerPagedLists::unmatchedAtABankKeepsCashAndCheques()
{
    const QJsonArray banks = m_client->get("/api/banks/").array();
    QVERIFY(!banks.isEmpty());
    const QString bank = QString::number(banks.first().toObject().value("id").toInteger());
    qsizetype noBank = 0;
    qsizetype zig = 0;
    for (const QJsonValue &v : whole("/api/receipts/unmatched/", {})) {
        // A receipt that states no currency is taken as USD, here and in the check of the bank's
        // own list.
        const bool dollars = v.toObject().value("currency").toString("USD") == "USD";
        // Adds a truth value as 0 or 1, so this counts the dollar receipts without a bank.
        noBank += v.toObject().value("bank").isNull() && dollars;
        zig += !dollars;
    }
    QVERIFY(noBank > 100);
    // Without a ZiG receipt in the unfiltered list, the check that the bank's list holds none
    // would pass untested.
    QVERIFY(zig > 0);
    qsizetype offered = 0;
    for (const QJsonValue &v : whole("/api/receipts/unmatched/", "bank=" + bank)) {
        const QJsonValue b = v.toObject().value("bank");
        // A receipt offered to this bank either has no bank yet or already names this one; one
        // tied to another bank must not appear.
        QVERIFY(b.isNull() || b.toString() == bank);
        QCOMPARE(v.toObject().value("currency").toString("USD"), QStringLiteral("USD"));
        offered += b.isNull();
    }
    QCOMPARE(offered, noBank);
    // More than 100 receipts qualify, so a page of 20 has to come back full: the bank filter must
    // work before the page is cut, not after.
    const ApiReply page = m_client->get("/api/receipts/unmatched/?limit=20&bank=" + bank);
    QCOMPARE(page.object().value("results").toArray().size(), 20);
}

// The deposit's exact set is sought over every unmatched receipt the server keeps, not a page:
// the nearest days win, a set far back is still found, and a sum no set makes is said so.
void TstServerPagedLists::suggestionSoughtOverTheWholeHistory_data()
{
    QTest::addColumn<int>("daysBack");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("receipts"); // keys of m_transfers
    QTest::addColumn<int>("oldestBack");
    // Two transfers of this week make $100.00 as two of seven months ago do.
    QTest::newRow("nearest days") << 0 << "100.00"
                                  << "bank"
                                  << "found" << QStringList{"5/75.00", "3/25.00"} << 5;
    // The deposit is dated 150 days back. The transfers of three and five days ago lie after it,
    // so the answer has to be the older pair, 60.00 and 40.00.
    QTest::newRow("past the near ones") << 150 << "100.00"
                                        << "bank"
                                        << "found" << QStringList{"201/60.00", "200/40.00"} << 201;
    QTest::newRow("years back") << 0 << "13.13"
                                << "bank"
                                << "found" << QStringList{"500/13.13"} << 500;
    // The 13.13 exists as a bank transfer, so asking for cash must not find it. The cash receipts
    // posted in the setup end in .50 or .00 and cannot add up to it.
    QTest::newRow("not of that kind") << 0 << "13.13"
                                      << "cash"
                                      << "no_exact_set" << QStringList{} << 0;
    // With no kind given the test leaves the parameter out of the query altogether.
    QTest::newRow("nothing lacking") << 0 << "0.00"
                                     << ""
                                     << "nothing_lacking" << QStringList{} << 0;
}

void TstServerPagedLists::suggestionSoughtOverTheWholeHistory()
{
    QFETCH(int, daysBack);
    QFETCH(QString, amount);
    QFETCH(QString, kind);
    QFETCH(QString, outcome);
    QFETCH(QStringList, receipts);
    QFETCH(int, oldestBack);
    const QDate today = QDate::currentDate();
    // This body runs once for every data row, so the bank and its five transfers are made on the
    // first and kept in members. Posting them each time would put several equal transfers at the
    // bank and make the expected ids ambiguous. A bank of its own keeps other transfers out of the
    // search.
    if (m_transferBank.isEmpty()) {
        const ApiReply bank = m_client->post("/api/banks/", QJsonObject{{"name", "Suggest Bank"}});
        QVERIFY2(bank.status == 201 || bank.status == 200, bank.body.constData());
        m_transferBank = QString::number(bank.object().value("id").toInteger());
        for (const QString &key : {"3/25.00", "5/75.00", "200/40.00", "201/60.00", "500/13.13"}) {
            // "5/75.00" gives a transfer of 75.00 paid five days ago; the same key later finds the
            // receipt's id in m_transfers.
            const QStringList parts = key.split(u'/');
            const ApiReply r = m_client->post(
                "/api/receipts/",
                QJsonObject{
                    {"student", m_student},
                    {"amount", parts.at(1)},
                    {"payment_method", "bank_transfer"},
                    {"bank", m_transferBank},
                    {"date_paid", today.addDays(-parts.at(0).toInt()).toString(Qt::ISODate)}});
            QVERIFY2(r.status == 201 || r.status == 200, r.body.constData());
            m_transfers.insert(key, r.object().value("id").toInteger());
        }
    }
    QString query = "/api/receipts/unmatched/suggestion/?bank=" + m_transferBank +
                    "&date=" + today.addDays(-daysBack).toString(Qt::ISODate) + "&amount=" + amount;
    if (!kind.isEmpty())
        query += "&kind=" + kind;
    const ApiReply r = m_client->get(query);
    QVERIFY2(r.status == 200, r.body.constData());
    const QJsonObject answer = r.object();
    QCOMPARE(answer.value("outcome").toString(), outcome);
    QList<qint64> ids;
    for (const QJsonValue &v : answer.value("receipts").toArray())
        ids << v.toObject().value("id").toInteger();
    QList<qint64> expected;
    for (const QString &key : receipts)
        expected << m_transfers.value(key);
    // Lists are compared, so order counts: the rows above expect the older receipt first, 5/75.00
    // before 3/25.00.
    QCOMPARE(ids, expected);
    // The kind and the oldest day are checked only where a set was found; for that set the oldest
    // day is the date of its earliest receipt.
    if (outcome == u"found") {
        QCOMPARE(answer.value("kind").toString(), kind);
        QCOMPARE(answer.value("oldest_day").toString(),
                 today.addDays(-oldestBack).toString(Qt::ISODate));
    }
}

void TstServerPagedLists::badSuggestionIsRefused_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("field");
    // Each row leaves out or spoils one parameter. Those about the date, the amount or the kind
    // still send bank=1, and the answer must name their own field rather than the bank.
    const QString day = QDate::currentDate().toString(Qt::ISODate);
    QTest::newRow("no bank") << "date=" + day + "&amount=10.00"
                             << "bank";
    QTest::newRow("no such bank") << "bank=999999&date=" + day + "&amount=10.00"
                                  << "bank";
    QTest::newRow("no day") << "bank=1&amount=10.00"
                            << "date";
    QTest::newRow("amount unread") << "bank=1&date=" + day + "&amount=ten"
                                   << "amount";
    QTest::newRow("unknown kind") << "bank=1&date=" + day + "&amount=10.00&kind=card"
                                  << "kind";
}

void TstServerPagedLists::badSuggestionIsRefused()
{
    QFETCH(QString, query);
    QFETCH(QString, field);
    const ApiReply r = m_client->get("/api/receipts/unmatched/suggestion/?" + query);
    QCOMPARE(r.status, 400);
    // The colon ties the name to the start of a field's message, so a stray mention of the word
    // "bank" in another message is not enough.
    QVERIFY2(QString::fromUtf8(r.body).contains(field + ":"), r.body.constData());
}

// The balance after an expense counts every entry before it, income too, whatever the page
// or the filter shows.
void TstServerPagedLists::aPageOfExpensesKeepsTheCashbooksBalances()
{
    const QString day = QDate::currentDate().addDays(-3).toString(Qt::ISODate);
    // Income stands between the expenses, so the two ways of counting part: the four entries
    // together change the balance by 7 - 7 + 7 - 7 = 0, while a balance run over expenses alone
    // would drop by 14. They are dated three days back so that later entries follow them.
    for (const char *type : {"INCOME", "EXPENSE", "INCOME", "EXPENSE"}) {
        const ApiReply r =
            m_client->post("/api/cashbook/", QJsonObject{{"transaction_type", type},
                                                         {"amount", "7.00"},
                                                         {"date", day},
                                                         {"description", "Between the pages"}});
        QVERIFY2(r.status == 201, r.body.constData());
    }
    // Read after the posts above, since an entry put in at an earlier date can move the balances
    // that come after it.
    QHash<qint64, QString> balance;
    for (const QJsonValue &v : whole("/api/cashbook/", {}))
        balance.insert(v.toObject().value("id").toInteger(),
                       v.toObject().value("balance_after").toString());
    int checked = 0;
    QString cursor;
    do {
        // A limit of 1 leaves each expense alone on its page, so its balance cannot be built from
        // the rows beside it. The cursor goes into the address unescaped, so it must be made of
        // characters that a query can hold.
        const ApiReply r =
            m_client->get("/api/expenses/?limit=1" + (cursor.isEmpty() ? "" : "&cursor=" + cursor));
        QCOMPARE(r.status, 200);
        for (const QJsonValue &v : r.object().value("results").toArray()) {
            // An expense carries the same id here as in the cashbook; an id the cashbook lacks
            // would look up an empty text and fail unless the balance were empty too.
            QCOMPARE(v.toObject().value("balance_after").toString(),
                     balance.value(v.toObject().value("id").toInteger()));
            ++checked;
        }
        cursor = r.object().value("next").toString();
    } while (!cursor.isEmpty());
    // The two expenses posted above must at least have been seen, so a list that comes back empty
    // fails.
    QVERIFY(checked >= 2);
}

void TstServerPagedLists::receiptBooksAddUpTheirReceipts()
{
    for (const QString fund : {"sff", "gpf"}) {
        // The fund's receipts in number order, cut by 500, as the books page cuts them.
        QJsonArray rows = whole("/api/receipts/", "fund=" + fund);
        const ApiReply r = m_client->get("/api/reports/receipt-books/?fund=" + fund);
        QVERIFY2(r.status == 200, r.body.constData());
        const QJsonObject books = r.object();
        const QJsonArray list = books.value("books").toArray();
        // Adding 499 rounds the division up: 500 receipts make one book, 501 make two and none
        // make none.
        QCOMPARE(list.size(), int((rows.size() + 499) / 500));
        QCOMPARE(books.value("receipts").toInteger(), rows.size());
        qint64 grand = 0;
        for (int b = 0; b < list.size(); ++b) {
            const QJsonObject book = list.at(b).toObject();
            qint64 total = 0, used = 0, voided = 0, cancelled = 0;
            // last is inclusive and stops at the final receipt. With 620 receipts the second book
            // runs from index 500 to 619 and counts 120.
            const int first = b * 500, last = std::min<int>(rows.size(), first + 500) - 1;
            for (int i = first; i <= last; ++i) {
                const QJsonObject rec = rows.at(i).toObject();
                // Dead receipts keep their place and number in the book and are counted by kind,
                // but add no money. A live one adds its share of this fund, not its full amount,
                // so a COMBINED receipt of 30.00 adds 20.00 to sff.
                if (isLive(rec)) {
                    ++used;
                    total += fundShare(rec, fund);
                } else if (rec.value("status").toString().startsWith("void")) {
                    // The prefix covers both void and voided, which leaves the two spellings of
                    // cancelled for the last branch.
                    ++voided;
                } else {
                    ++cancelled;
                }
            }
            QCOMPARE(book.value("book").toInt(), b + 1);
            QCOMPARE(book.value("receipt_count").toInt(), last - first + 1);
            QCOMPARE(book.value("first_receipt_number").toString(),
                     rows.at(first).toObject().value("receipt_number").toString());
            QCOMPARE(book.value("last_receipt_number").toString(),
                     rows.at(last).toObject().value("receipt_number").toString());
            QCOMPARE(book.value("used").toInteger(), used);
            QCOMPARE(book.value("voided").toInteger(), voided);
            QCOMPARE(book.value("cancelled").toInteger(), cancelled);
            QCOMPARE(cents(book.value("total")), total);
            // The names are gathered once each in the order they first appear, and the report must
            // list them in that same order.
            QStringList issuers;
            for (int i = first; i <= last; ++i) {
                const QString name = rows.at(i).toObject().value("created_by_name").toString();
                if (!issuers.contains(name))
                    issuers << name;
            }
            QCOMPARE(book.value("issuers").toVariant().toStringList(), issuers);
            grand += total;
        }
        QCOMPARE(cents(books.value("total")), grand);
    }
    // The school fees fund holds more than a book; a period keeps its own books.
    QCOMPARE(
        m_client->get("/api/reports/receipt-books/?fund=sff").object().value("books_count").toInt(),
        2);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QJsonObject todays =
        m_client->get("/api/reports/receipt-books/?fund=sff&start_date=" + today).object();
    // The period starts the cutting afresh, so its receipts are counted against the list under the
    // same fund and start date.
    QCOMPARE(todays.value("receipts").toInteger(),
             whole("/api/receipts/", "fund=sff&start_date=" + today).size());
}

void TstServerPagedLists::dayTotalsAddUpTheDay()
{
    const QString day = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    // Makes sure the day has an expense, so the check at the end can ask for at least 1225 cents.
    const ApiReply e = m_client->post("/api/cashbook/", QJsonObject{{"transaction_type", "EXPENSE"},
                                                                    {"amount", "12.25"},
                                                                    {"date", day},
                                                                    {"description", "Chalk"},
                                                                    {"category", "General"}});
    QVERIFY2(e.status == 201, e.body.constData());
    const ApiReply r = m_client->get("/api/cashbook/day-totals/?date=" + day);
    QVERIFY2(r.status == 200, r.body.constData());
    const QJsonObject totals = r.object();
    QCOMPARE(totals.value("date").toString(), day);
    qint64 count = 0, total = 0;
    QHash<QString, qint64> byMethod, byFee;
    for (const QJsonValue &v : whole("/api/receipts/", "start_date=" + day + "&end_date=" + day)) {
        const QJsonObject rec = v.toObject();
        // Voided and cancelled receipts are left out of the count as well as the sums, unlike in
        // the receipt books, which count them apart.
        if (!isLive(rec))
            continue;
        ++count;
        total += cents(rec.value("amount"));
        byMethod[rec.value("payment_method").toString()] += cents(rec.value("amount"));
        const QJsonArray lines = rec.value("fee_breakdown").toArray();
        // A receipt without lines counts whole under its own type; one with lines is spread over
        // them by the loop below and adds nothing under COMBINED.
        if (lines.isEmpty())
            byFee[rec.value("receipt_type").toString()] += cents(rec.value("amount"));
        for (const QJsonValue &l : lines)
            byFee[l.toObject().value("type").toString()] += cents(l.toObject().value("amount"));
    }
    // The setup dated 130 receipts to this day, so even with two voided or cancelled the figures
    // add up a real crowd of rows.
    QVERIFY(count > 100);
    const QJsonObject receipts = totals.value("receipts").toObject();
    QCOMPARE(receipts.value("count").toInteger(), count);
    QCOMPARE(cents(receipts.value("total")), total);
    // A method nobody used that day reads as 0 on both sides, whether the report lists it or
    // leaves it out.
    for (const QString m : {"cash", "ecocash", "cheque", "bank_transfer"})
        QCOMPARE(cents(receipts.value("by_method").toObject().value(m)), byMethod.value(m));
    for (const QString f : {"TUITION", "LEVY", "SPECIAL_LEVY", "GPF"})
        QCOMPARE(cents(receipts.value("by_fee_type").toObject().value(f)), byFee.value(f));
    qint64 expenses = 0, entries = 0;
    // The count takes in income and expenses alike, while the sum is of the expenses.
    for (const QJsonValue &v : whole("/api/cashbook/", "start_date=" + day + "&end_date=" + day)) {
        ++entries;
        if (v.toObject().value("transaction_type").toString() == u"EXPENSE")
            expenses += cents(v.toObject().value("amount"));
    }
    const QJsonObject cash = totals.value("entries").toObject();
    QCOMPARE(cash.value("count").toInteger(), entries);
    QCOMPARE(cents(cash.value("expenses")), expenses);
    QVERIFY(expenses >= 1225);
}

// The bursar's count of deposits to reconcile is the deposits list's own: none matched, or
// matched to another sum; a deposit matched to its sum leaves it.
void TstServerPagedLists::bursarCountsTheDepositsNotMatched()
{
    // Adds 1 for each deposit whose status is anything but MATCHED, so one matched to a different
    // sum still counts.
    const auto notMatched = [this] {
        qint64 n = 0;
        for (const QJsonValue &v : whole("/api/bank-deposits/", {}))
            n += v.toObject().value("status").toString() != u"MATCHED";
        return n;
    };
    const auto counted = [this] {
        return m_client->get("/api/dashboard/bursar/").object().value("recon_mismatch").toInteger();
    };
    QCOMPARE(counted(), notMatched());
    const QString bank = QString::number(
        m_client->get("/api/banks/").array().first().toObject().value("id").toInteger());
    const QJsonObject cash =
        whole("/api/receipts/unmatched/", "payment_method=cash&status=used").first().toObject();
    const QString day = QDate::currentDate().toString(Qt::ISODate);
    const qint64 before = counted();
    QList<qint64> deposits;
    // The first deposit has exactly the sum of the chosen cash receipt, so it can be matched
    // fully; the one of 999.00 is left alone to show that only a matched deposit leaves the count.
    for (const QJsonValue amount : {cash.value("amount"), QJsonValue("999.00")}) {
        const ApiReply d =
            m_client->post("/api/bank-deposits/",
                           QJsonObject{{"bank", bank}, {"amount", amount}, {"deposit_date", day}});
        QVERIFY2(d.status == 201, d.body.constData());
        deposits << d.object().value("id").toInteger();
    }
    // Both deposits are new and hold no receipts yet, so the count rises by two. Matching the
    // first to its receipt must then bring it down by one.
    QCOMPARE(counted(), before + 2);
    const ApiReply m = m_client->post(
        "/api/bank-deposits/" + QString::number(deposits.first()) + "/match-receipts/",
        QJsonObject{{"receipt_ids", QJsonArray{cash.value("id").toInteger()}}});
    QVERIFY2(m.status == 200, m.body.constData());
    QCOMPARE(counted(), before + 1);
    QCOMPARE(counted(), notMatched());
}

// The register's figures from SQL are the statuses the list answers (worked out from each
// student's payments in code), over the same date range.
void TstServerPagedLists::invoiceSummaryCountsTheRegister_data()
{
    QTest::addColumn<QString>("range");
    const QDate issued = QDate::currentDate().addDays(-45); // the demo term's invoices
    QTest::newRow("whole register") << QString();
    QTest::newRow("from the issue day") << "start_date=" + issued.toString(Qt::ISODate);
    // Together with the row above, this has the issue day as the first and as the last day of a
    // range, so the list and the summary must agree on whether each end is included.
    QTest::newRow("up to the issue day") << "end_date=" + issued.toString(Qt::ISODate);
    QTest::newRow("before any invoice") << "end_date=" + issued.addDays(-1).toString(Qt::ISODate);
}

void TstServerPagedLists::invoiceSummaryCountsTheRegister()
{
    QFETCH(QString, range);
    // The body runs once per data row, and the static flag keeps it to one voided invoice; without
    // it each range would send the change again.
    static bool voided = false;
    if (!voided) {
        const QJsonArray all = whole("/api/invoices/", {});
        QVERIFY(all.size() > 3);
        const ApiReply r = m_client->patch(
            "/api/invoices/" + QString::number(all.at(0).toObject().value("id").toInteger()) + "/",
            QJsonObject{{"status", "VOID"}, {"void_reason", "Billed twice"}});
        QVERIFY2(r.status == 200, r.body.constData());
        voided = true;
    }
    QMap<QString, qint64> counts;
    qint64 billed = 0, paidTotal = 0, applied = 0;
    const QJsonArray rows = whole("/api/invoices/", range);
    for (const QJsonValue &v : rows) {
        const QJsonObject inv = v.toObject();
        const QString status = inv.value("status").toString();
        // A voided invoice is counted under its status but adds nothing to the sums.
        ++counts[status];
        if (status == u"VOID")
            continue;
        // An invoice of 100.00 with 40.00 paid adds 100.00 to billed, 40.00 to applied and nothing
        // to paidTotal, which takes the full total of PAID invoices alone.
        billed += cents(inv.value("total_amount"));
        applied += cents(inv.value("paid_amount"));
        if (status == u"PAID")
            paidTotal += cents(inv.value("total_amount"));
    }
    // The whole register must show at least three statuses, or the comparison by status would
    // mostly set 0 against 0; a narrower range may hold fewer.
    if (range.isEmpty())
        QVERIFY2(counts.size() >= 3, qPrintable(QStringList(counts.keys()).join(u',')));
    const ApiReply r = m_client->get(withQuery("/api/reports/invoice-summary/", range, {}));
    QVERIFY2(r.status == 200, r.body.constData());
    const QJsonObject s = r.object();
    QCOMPARE(s.value("count").toInteger(), rows.size());
    // A status that does not occur reads as 0 from both the map and the reply, so the summary may
    // list it or leave it out.
    for (const QString status : {"PENDING", "PARTIAL", "PAID", "OVERDUE", "VOID"})
        QVERIFY2(s.value("by_status").toObject().value(status).toInteger() == counts.value(status),
                 qPrintable(status));
    QCOMPARE(cents(s.value("billed")), billed);
    QCOMPARE(cents(s.value("paid_total")), paidTotal);
    QCOMPARE(cents(s.value("applied")), applied);
    // What still awaits money, chosen on the server in one read.
    QCOMPARE(whole("/api/invoices/", withQuery({}, range, "status=PENDING,PARTIAL").mid(1)).size(),
             counts.value("PENDING") + counts.value("PARTIAL"));
    // Statuses joined by a comma select either one, and lower case works as well as the upper case
    // above. With no path, withQuery() starts its result with a question mark, which mid(1) takes
    // off because whole() adds its own.
    QCOMPARE(whole("/api/invoices/", withQuery({}, range, "status=void,paid").mid(1)).size(),
             counts.value("VOID") + counts.value("PAID"));
}

QTEST_GUILESS_MAIN(TstServerPagedLists)
#include "tst_server_paged_lists.moc"
