/*
 * Checks how receipt records in JSON become numbered books of at most 500, and how those books are
 * filtered, summed and turned into CSV. Most tests build a small array of records, pass it through
 * cutReceiptBooks or receiptsOfFund, and compare the fields of the books that come out. Slots
 * ending in _data fill tables that the slot of the same name reads by column name, so a column and
 * its QFETCH have to change together. The last test joins two routes: books rebuilt from a server
 * summary plus waiting payments must equal books cut from the raw receipts. No state passes from
 * one test to the next.
 */
#include "core/receipt_books.h"

#include "core/csv_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace korvane;

namespace {

// Text that does not parse gives an empty object and no error, so a typo in a raw literal shows up
// as missing fields in the test that uses it.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Gives an empty array when the text is malformed or its top level is not an array. Tests that
// call front() on the cut books rely on the literal being well formed, because no records means no
// book.
QJsonArray jsonArray(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

// The record has no status and no date, so it counts as used and sorts as undated. The default
// amount of 10 is ten whole units, which is 1000 cents in the totals below.
QJsonObject tuition(const QString &number, double amount = 10)
{
    return QJsonObject{
        {"receipt_number", number}, {"amount", amount}, {"fee_type_name", "TUITION"}};
}

// Keeps the order in which the book holds its receipts and keeps duplicates, so comparing the list
// also checks the sorting.
QStringList numbersOf(const ReceiptBook &book)
{
    QStringList n;
    for (const QJsonObject &r : book.receipts)
        n << r.value(QLatin1StringView("receipt_number")).toString();
    return n;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot with the suffix _data supplies rows
// for its partner. Renaming one of such a pair without the other leaves the test without its
// columns.
class TestReceiptBooks : public QObject {
    Q_OBJECT
private slots:
    void booksOf500();
    void numberOrder_data();
    void numberOrder();
    void countsTotalsAndIssuers();
    void usedPercentRounds_data();
    void usedPercentRounds();
    void combinedReceiptInEachFundOnce();
    void periods_data();
    void periods();
    void periodFilterDropsUndated();
    void studentNameFromNestedRecord();
    void stateFilter();
    void studentName_data();
    void studentName();
    void bankAndMethodTexts();
    void csvRows();
    void waitingPaymentsContinueTheServersBooks_data();
    void waitingPaymentsContinueTheServersBooks();
};

void TestReceiptBooks::booksOf500()
{
    // The numbers run downwards from 1234, so the cut has to sort before it slices. Slicing in
    // order of arrival would put R-1234 in the first book.
    QJsonArray records;
    for (int i = 1234; i >= 1; --i)
        records.append(tuition(QStringLiteral("R-%1").arg(i)));
    const QList<ReceiptBook> books = cutReceiptBooks(records, Fund::SchoolFees);
    QCOMPARE(books.size(), 3);
    QCOMPARE(books[0].number, 1);
    QCOMPARE(books[2].number, 3);
    QCOMPARE(books[0].receiptCount, 500);
    QCOMPARE(books[1].receiptCount, 500);
    // 1234 receipts fill two books of 500 and leave 234 for the third.
    QCOMPARE(books[2].receiptCount, 234);
    QCOMPARE(books[1].firstReceiptNumber, QStringLiteral("R-501"));
    QCOMPARE(books[1].lastReceiptNumber, QStringLiteral("R-1000"));
    const BooksSummary s = summariseBooks(books);
    QCOMPARE(s.books, 3);
    QCOMPARE(s.receipts, 1234);
    // Each receipt is 10.00, so the sum over all three books is 1234 times 1000 cents.
    QCOMPARE(s.total, Money::fromCents(1234 * 1000));
    // No receipts give no books at all, not one empty book, so callers have to test for an empty
    // list before taking the first.
    QVERIFY(cutReceiptBooks({}, Fund::Gpf).isEmpty());
}

void TestReceiptBooks::numberOrder_data()
{
    QTest::addColumn<QJsonArray>("records");
    QTest::addColumn<QStringList>("order");
    // Sorted as text, R-10 and R-100 would both come before R-9.
    QTest::newRow("numeric, not text")
        << QJsonArray{tuition("R-10"), tuition("R-9"), tuition("R-100")}
        << QStringList{"R-9", "R-10", "R-100"};
    // All three read as the number 5, so the whole text is compared: A-05 precedes A-5 because 0
    // sorts before 5, and B-5 follows both.
    QTest::newRow("same number: text decides")
        << QJsonArray{tuition("B-5"), tuition("A-05"), tuition("A-5")}
        << QStringList{"A-05", "A-5", "B-5"};
    // X10 precedes A20 because 10 is less than 20 and the letters play no part. The two without
    // digits come last, in text order.
    QTest::newRow("numbered before unnumbered, whatever the letters")
        << QJsonArray{tuition("B"), tuition("X10"), tuition("PENDING"), tuition("A20")}
        << QStringList{"X10", "A20", "B", "PENDING"};
    // The larger values have 23 and 24 digits, while a 64-bit integer holds at most 20. Converting
    // them to such an integer would overflow, so the comparison has to work without it.
    QTest::newRow("beyond 64 bits still ordered by value")
        << QJsonArray{tuition("99999999999999999999999"), tuition("100000000000000000000000"),
                      tuition("123")}
        << QStringList{"123", "99999999999999999999999", "100000000000000000000000"};
    // The three records share one number and differ in date and id, which lets the test tell them
    // apart after sorting.
    QJsonObject early = tuition("R-7");
    early.insert("date_paid", "2024-01-01T08:00:00Z");
    early.insert("id", "early");
    QJsonObject late = tuition("R-7");
    late.insert("date_paid", "2024-01-02T08:00:00Z");
    QJsonObject undated = tuition("R-7");
    QTest::newRow("equal numbers by date, undated last")
        << QJsonArray{undated, late, early} << QStringList{"R-7", "R-7", "R-7"};
}

void TestReceiptBooks::numberOrder()
{
    QFETCH(QJsonArray, records);
    QFETCH(QStringList, order);
    const QList<ReceiptBook> books = cutReceiptBooks(records, Fund::SchoolFees);
    QCOMPARE(books.size(), 1);
    QCOMPARE(numbersOf(books[0]), order);
    // The expected column reads R-7 three times and would match any order, so this row looks at
    // the records themselves. The tag must equal the row's name exactly, or these two checks are
    // silently skipped.
    if (QTest::currentDataTag() == QLatin1String("equal numbers by date, undated last")) {
        QCOMPARE(books[0].receipts[0].value("id").toString(), QStringLiteral("early"));
        QVERIFY(!books[0].receipts[2].contains(QLatin1StringView("date_paid")));
    }
}

void TestReceiptBooks::countsTotalsAndIssuers()
{
    // The records mix spellings, letter cases, numeric and text amounts, and different issuer
    // fields. Each one adds something to the counts, the total or the issuer list checked below.
    const QJsonArray records = jsonArray(R"([
        {"receipt_number":"1","amount":100,"fee_type_name":"TUITION","created_by_name":"X"},
        {"receipt_number":"2","amount":"50.50","fee_type_name":"LEVY","status":"VOID","clerk_name":"Y"},
        {"receipt_number":"3","amount":7,"fee_type_name":"TUITION","status":"Canceled","created_by_name":"X"},
        {"receipt_number":"4","amount_paid":"20","fee_type_name":"TUITION","status":"used"},
        {"receipt_number":"5","amount":1,"fee_type_name":"TUITION","status":"cancelled","created_by":9},
        {"receipt_number":"6","amount":3,"fee_type_name":"TUITION","status":"VOID","taken_by":"clerk"}])");
    const ReceiptBook book = cutReceiptBooks(records, Fund::SchoolFees).front();
    // Receipt 1 has no status and receipt 4 says used; both count as used.
    QCOMPARE(book.usedCount, 2);
    QCOMPARE(book.voidedCount, 2);
    // Both spellings, Canceled and cancelled, fall into the same count.
    QCOMPARE(book.cancelledCount, 2);
    // Void and cancelled receipts add nothing: 100 from receipt 1 and 20 from the amount_paid of
    // receipt 4 make 120.00.
    QCOMPARE(book.total, Money::fromCents(12000));
    // Each issuer appears once, in order of first appearance, so the X of receipt 3 is not
    // repeated. Receipt 4 names nobody and gives Unknown, and the numeric created_by of receipt 5
    // is shown as text.
    QCOMPARE(book.issuers, QStringLiteral("X, Y, Unknown, 9, clerk"));
}

void TestReceiptBooks::usedPercentRounds_data()
{
    QTest::addColumn<int>("used");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("percent");
    QTest::newRow("450 of 500") << 450 << 500 << 90;
    QTest::newRow("2 of 3") << 2 << 3 << 67;
    // 1 of 8 is 12.5 percent, which goes up to 13.
    QTest::newRow("1 of 8 rounds half up") << 1 << 8 << 13;
    // An empty book must give 0 without dividing by its count.
    QTest::newRow("none") << 0 << 0 << 0;
}

void TestReceiptBooks::usedPercentRounds()
{
    QFETCH(int, used);
    QFETCH(int, count);
    QFETCH(int, percent);
    // The percentage comes from the two stored counts alone; the book holds no receipts here.
    ReceiptBook book;
    book.usedCount = used;
    book.receiptCount = count;
    QCOMPARE(usedPercent(book), percent);
}

void TestReceiptBooks::combinedReceiptInEachFundOnce()
{
    const QJsonArray records = jsonArray(R"([
        {"receipt_number":"R-1","amount":140,"receipt_type":"COMBINED",
         "fee_type_name":"TUITION, SPECIAL_LEVY",
         "fee_breakdown":[{"type":"TUITION","amount":100},{"type":"SPECIAL_LEVY","amount":40}]},
        {"receipt_number":"R-2","amount":60,"fee_type_name":"TUITION, GPF"},
        {"receipt_number":"R-3","amount":5,"fee_type_name":"GPF"}])");
    // Any moment will do here, because the period All sets no lower bound.
    const QDateTime now = QDateTime::currentDateTime();
    const auto totalOf = [&](Fund f) {
        // A fund with no matching receipt yields no book, so the list is tested before front() is
        // taken.
        const QList<ReceiptBook> books = receiptBooksOfFund(records, f, BookPeriod::All, now);
        return books.isEmpty() ? Money() : books.front().total;
    };
    // 100 from the split of R-1 plus the whole 60 of R-2 make 160.00.
    QCOMPARE(totalOf(Fund::SchoolFees), Money::fromCents(16000));
    // The 40 that R-1 assigns to SPECIAL_LEVY is all this fund receives.
    QCOMPARE(totalOf(Fund::Sdc), Money::fromCents(4000));
    // R-2 names two funds without a split: its 60 stands once, in the first fund named.
    QCOMPARE(totalOf(Fund::Gpf), Money::fromCents(500));
    // R-2 is absent from this fund's list altogether, not merely shown with a zero amount.
    QCOMPARE(receiptsOfFund(records, Fund::Gpf, BookPeriod::All, now).size(), 1);
    // The three funds add up to 140 + 60 + 5 = 205.00, so splitting neither loses money nor counts
    // it twice.
    QCOMPARE(totalOf(Fund::SchoolFees) + totalOf(Fund::Sdc) + totalOf(Fund::Gpf),
             Money::fromCents(20500));
}

void TestReceiptBooks::periods_data()
{
    QTest::addColumn<QDateTime>("now");
    // The enum value is stored as an int in the table and cast back in periods().
    QTest::addColumn<int>("period");
    QTest::addColumn<QDateTime>("start");
    const QDateTime wednesday(QDate(2024, 3, 6), QTime(15, 45));
    const QDateTime monday(QDate(2024, 3, 4), QTime(0, 5));
    const QDateTime sunday(QDate(2024, 3, 10), QTime(23, 0));
    QTest::newRow("today") << wednesday << int(BookPeriod::Today)
                           << QDateTime(QDate(2024, 3, 6), QTime(0, 0));
    QTest::newRow("week from Wednesday")
        << wednesday << int(BookPeriod::Week) << QDateTime(QDate(2024, 3, 4), QTime(0, 0));
    // Five minutes into Monday the week already starts on that same day, not seven days earlier.
    QTest::newRow("week on Monday")
        << monday << int(BookPeriod::Week) << QDateTime(QDate(2024, 3, 4), QTime(0, 0));
    // Sunday is the last day of a week that starts on Monday, so 10 March still belongs to the
    // week of 4 March.
    QTest::newRow("week on Sunday")
        << sunday << int(BookPeriod::Week) << QDateTime(QDate(2024, 3, 4), QTime(0, 0));
    QTest::newRow("month") << wednesday << int(BookPeriod::Month)
                           << QDateTime(QDate(2024, 3, 1), QTime(0, 0));
    QTest::newRow("year") << wednesday << int(BookPeriod::Year)
                          << QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    // The null QDateTime means there is no start, and nothing is filtered by date.
    QTest::newRow("all") << wednesday << int(BookPeriod::All) << QDateTime();
}

void TestReceiptBooks::periods()
{
    QFETCH(QDateTime, now);
    QFETCH(int, period);
    QFETCH(QDateTime, start);
    QCOMPARE(periodStart(BookPeriod(period), now), start);
}

void TestReceiptBooks::periodFilterDropsUndated()
{
    const QDateTime monday(QDate(2024, 3, 4), QTime(10, 0));
    const auto at = [](const char *number, const QString &date) {
        QJsonObject r = tuition(QString::fromLatin1(number));
        // An empty argument leaves the key out entirely, which is how the undated record is made.
        if (!date.isEmpty())
            r.insert("date_paid", date);
        return r;
    };
    // These two times lie one minute before the start of the week and exactly on it, so together
    // they show that the start itself is included. Both are written as local time without an
    // offset, like the moment passed as now.
    const QString sundayNight = QDateTime(QDate(2024, 3, 3), QTime(23, 59)).toString(Qt::ISODate);
    const QString mondayMidnight = QDateTime(QDate(2024, 3, 4), QTime(0, 0)).toString(Qt::ISODate);
    // With no date_paid, created_at decides. Its plain date counts as belonging to the week that
    // starts on that day.
    QJsonObject createdOnly = tuition("4");
    createdOnly.insert("created_at", "2024-03-04");
    const QJsonArray records{at("1", sundayNight), at("2", mondayMidnight), at("3", QString()),
                             at("5", QStringLiteral("not a date")), createdOnly};
    const QJsonArray week = receiptsOfFund(records, Fund::SchoolFees, BookPeriod::Week, monday);
    QStringList numbers;
    for (const QJsonValue &v : week)
        numbers << v.toObject().value("receipt_number").toString();
    // Receipt 1 is too early, 3 has no date and 5 has an unreadable one; a period filter drops all
    // three.
    QCOMPARE(numbers, (QStringList{"2", "4"}));
    // Without a period the same five records all stay, dated or not.
    QCOMPARE(receiptsOfFund(records, Fund::SchoolFees, BookPeriod::All, monday).size(), 5);
}

void TestReceiptBooks::studentNameFromNestedRecord()
{
    const QJsonArray records = jsonArray(R"([
        {"receipt_number":"1","fee_type_name":"GPF","amount":1,
         "student":{"id":3,"surname":"Ncube","name":"Sipho"}},
        {"receipt_number":"2","fee_type_name":"GPF","amount":1,"student":3,"student_name":"Kept"}])");
    const ReceiptBook book = cutReceiptBooks(records, Fund::Gpf).front();
    QCOMPARE(receiptStudentName(book.receipts[0]), QStringLiteral("Ncube Sipho"));
    QCOMPARE(receiptStudentName(book.receipts[1]), QStringLiteral("Kept"));
    // Row 3 is the first receipt, after the title, a blank row and the headings, and column 2 is
    // the student.
    QCOMPARE(receiptBookCsvRows(book, {})[3][2], QStringLiteral("Ncube Sipho"));
}

// A status that is not recognised, such as pending-print, is treated as used, so no receipt drops
// out of every filter.
void TestReceiptBooks::stateFilter()
{
    const QJsonArray records = jsonArray(R"([
        {"receipt_number":"1","fee_type_name":"GPF","amount":1},
        {"receipt_number":"2","fee_type_name":"GPF","amount":1,"status":"void"},
        {"receipt_number":"3","fee_type_name":"GPF","amount":1,"status":"pending-print"}])");
    const ReceiptBook book = cutReceiptBooks(records, Fund::Gpf).front();
    const auto numbers = [&](StateFilter f) {
        QStringList n;
        for (const QJsonObject &r : filterBookReceipts(book, f))
            n << r.value("receipt_number").toString();
        return n;
    };
    QCOMPARE(numbers(StateFilter::All), (QStringList{"1", "2", "3"}));
    QCOMPARE(numbers(StateFilter::Used), (QStringList{"1", "3"}));
    QCOMPARE(numbers(StateFilter::Voided), (QStringList{"2"}));
    QCOMPARE(numbers(StateFilter::Cancelled), QStringList{});
    QCOMPARE(stateFilterFromKey(u"voided"), std::optional(StateFilter::Voided));
}

void TestReceiptBooks::studentName_data()
{
    QTest::addColumn<QJsonObject>("receipt");
    QTest::addColumn<QString>("name");
    // The flat student_name wins even when a nested record is present.
    QTest::newRow("flat") << json(R"({"student_name":"A B","student":{"surname":"X"}})") << "A B";
    // The surname comes first, and name is left aside when first_name is given.
    QTest::newRow("record, first_name before name")
        << json(R"({"student":{"surname":"Moyo","first_name":"Tendai","name":"T"}})")
        << "Moyo Tendai";
    // Here student is a bare id, so the name is taken from the snapshot that queuedReceiptPayload
    // adds to a receipt held offline.
    QTest::newRow("snapshot of a queued receipt")
        << json(R"({"student":5,"student_snapshot":{"surname":"Dube","name":"Rudo"}})")
        << "Dube Rudo";
    QTest::newRow("id only") << json(R"({"student_id":17})") << "Student #17";
    QTest::newRow("nothing") << json(R"({"student":{}})") << "Student Name Not Available";
}

void TestReceiptBooks::studentName()
{
    QFETCH(QJsonObject, receipt);
    QFETCH(QString, name);
    QCOMPARE(receiptStudentName(receipt), name);
}

void TestReceiptBooks::bankAndMethodTexts()
{
    const QJsonArray banks = jsonArray(R"([{"id":1,"name":"CBZ"},{"id":2}])");
    // The receipt gives the bank id as text and the list gives it as a number; they still have to
    // match.
    QCOMPARE(receiptBankName(json(R"({"bank":"1"})"), banks), QStringLiteral("CBZ"));
    // This bank is found but has no name, and the text is the same as for an unknown bank.
    QCOMPARE(receiptBankName(json(R"({"bank":2})"), banks), QStringLiteral("N/A"));
    QCOMPARE(receiptBankName(json(R"({"bank":"9"})"), banks), QStringLiteral("N/A"));
    QCOMPARE(receiptBankName(json(R"({})"), banks), QStringLiteral("N/A"));
    QCOMPARE(paymentMethodText(json(R"({"payment_method":"bank_transfer"})")),
             QStringLiteral("Bank Transfer"));
    // This has its own spelling; capitalising the word as for the other methods would give
    // Ecocash.
    QCOMPARE(paymentMethodText(json(R"({"payment_method":"ecocash"})")), QStringLiteral("EcoCash"));
    QCOMPARE(paymentMethodText(json(R"({"payment_method":"cash"})")), QStringLiteral("Cash"));
    QCOMPARE(paymentMethodText(json(R"({"payment_method":"MOBILE_money"})")),
             QStringLiteral("Mobile Money"));
    QCOMPARE(paymentMethodText(json(R"({})")), QStringLiteral("N/A"));
    // TUITION and LEVY both belong to the school fees fund, so two of the three lines remain. The
    // amount given as the text 3 is read like a number, giving 300 cents.
    const QJsonObject combined = json(R"({"fee_breakdown":[{"type":"TUITION","amount":120.5},
        {"type":"GPF","amount":20},{"type":"LEVY","amount":"3"}]})");
    const auto lines = fundBreakdownLines(combined, Fund::SchoolFees);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].first, QStringLiteral("TUITION"));
    QCOMPARE(lines[0].second, Money::fromCents(12050));
    QCOMPARE(lines[1].second, Money::fromCents(300));
}

void TestReceiptBooks::csvRows()
{
    // The records arrive in reverse order, and the range in the title must still read R-1 to R-2.
    // R-2 is void, so its 120.50 appears in its row but not in the total of 30.00.
    const QJsonArray records = jsonArray(R"([
        {"receipt_number":"R-2","date_paid":"2024-03-05T10:00:00Z","student_name":"=cmd|' /C calc'!A0",
         "fee_type_name":"TUITION, GPF","amount":120.5,"payment_method":"ecocash","bank":1,
         "bank_reference":"MP1","status":"void","created_by_name":"Clerk, A",
         "fee_breakdown":[{"type":"TUITION","amount":100.5},{"type":"GPF","amount":20}]},
        {"receipt_number":"R-1","amount":"30","receipt_type":"TUITION","student":9}])");
    const QList<ReceiptBook> books = cutReceiptBooks(records, Fund::SchoolFees);
    const QList<QStringList> rows =
        receiptBookCsvRows(books.front(), jsonArray(R"([{"id":1,"name":"CBZ"}])"));
    // The cells show the status and payment method as the record gives them, not the display texts
    // of paymentMethodText. A missing status reads Used, while other missing values read N/A, and
    // a student known only by id appears as the bare 9.
    const QList<QStringList> expected{
        {"Receipt Book #1", "R-1 to R-2"},
        {},
        {"Receipt #", "Date", "Student", "Fee Type", "Amount", "Payment Method", "Bank",
         "Reference", "Status", "Issued By"},
        {"R-1", "N/A", "9", "TUITION", "30.00", "N/A", "N/A", "N/A", "Used", "N/A"},
        {"R-2", "2024-03-05T10:00:00Z", "=cmd|' /C calc'!A0", "TUITION, GPF", "120.50", "ecocash",
         "CBZ", "MP1", "void", "Clerk, A"},
        {},
        {"Summary"},
        {"Total Receipts", "2"},
        {"Used", "1"},
        {"Voided", "1"},
        {"Cancelled", "0"},
        {},
        {"Total Amount", "30.00"}};
    QCOMPARE(rows, expected);
    // The rows hold the plain values, and escaping happens at this step. A cell starting with an
    // equals sign gets a leading apostrophe so that a spreadsheet reads it as text, and a cell
    // with a comma is quoted.
    const QString csv = encodeCsv(rows);
    QVERIFY(csv.contains(QStringLiteral("'=cmd|' /C calc'!A0")));
    QVERIFY(csv.contains(QStringLiteral("\"Clerk, A\"")));
    // The name joins the book number, the date and the time with zero padding: 14:07:09 becomes
    // 140709.
    QCOMPARE(receiptBookCsvFileName(books.front(), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))),
             QStringLiteral("receipt_book_1_20240305_140709.csv"));
}

// The server's books (its summary of the numbered receipts) with the payments waiting here
// added are the books cut from all of them at once.
void TestReceiptBooks::waitingPaymentsContinueTheServersBooks_data()
{
    QTest::addColumn<int>("numbered");
    QTest::addColumn<int>("waiting");
    QTest::newRow("room in the last book") << 498 << 1;
    // One waiting payment brings the first book to 500 and the other two open book 2.
    QTest::newRow("filling the last book and opening one") << 499 << 3;
    QTest::newRow("last book full") << 500 << 2;
    // The summary then holds an empty list of books, which is a valid answer, and numbering starts
    // at 1 with the waiting payments.
    QTest::newRow("nothing on the server") << 0 << 2;
    QTest::newRow("nothing waiting") << 501 << 0;
}

void TestReceiptBooks::waitingPaymentsContinueTheServersBooks()
{
    QFETCH(int, numbered);
    QFETCH(int, waiting);
    QJsonArray server, held, all;
    for (int i = 1; i <= numbered; ++i) {
        QJsonObject r = tuition(QStringLiteral("RCT-%1").arg(i, 6, 10, QLatin1Char('0')), 10);
        r.insert("created_by_name", i % 2 ? "Ann" : "Ben");
        // One void receipt makes the used count and the total differ from the plain receipt count,
        // so a mix-up between them would show.
        if (i == 3)
            r.insert("status", "void");
        server.append(r);
        all.append(r);
    }
    for (int i = 0; i < waiting; ++i) {
        // PENDING has no digits, so these sort after every numbered receipt when all are cut
        // together. Their rising dates keep them in loop order, the order in which they are added
        // to the server's books.
        QJsonObject r = tuition(QStringLiteral("PENDING"), 2.5 + i);
        r.insert("pending", true);
        // Ann may already be an issuer in the book that takes the first payment and must not be
        // listed twice, while Cy is new.
        r.insert("created_by_name", i == 0 ? "Ann" : "Cy");
        r.insert("date_paid", QStringLiteral("2024-05-0%1T08:00:00Z").arg(i + 1));
        held.append(r);
        all.append(r);
    }
    // The summary as the server answers it.
    QJsonArray list;
    // The summary is made by the same cutting code, so the test compares the two routes with each
    // other. Splitting the issuers on the comma works because none of the names contains one.
    for (const ReceiptBook &b : cutReceiptBooks(server, Fund::SchoolFees))
        list.append(QJsonObject{{"book", b.number},
                                {"first_receipt_number", b.firstReceiptNumber},
                                {"last_receipt_number", b.lastReceiptNumber},
                                {"receipt_count", b.receiptCount},
                                {"used", b.usedCount},
                                {"voided", b.voidedCount},
                                {"cancelled", b.cancelledCount},
                                {"total", b.total.toJson()},
                                {"issuers", QJsonArray::fromStringList(b.issuers.split(", "))}});
    std::optional<QList<ReceiptBook>> books =
        receiptBooksFromSummary(QJsonObject{{"books", list}}, Fund::SchoolFees, QDate(2024, 1, 1));
    // A failed check returns from the test here, before the optional is dereferenced.
    QVERIFY(books);
    addWaitingToBooks(*books, held, Fund::SchoolFees);
    const QList<ReceiptBook> expected = cutReceiptBooks(all, Fund::SchoolFees);
    // Equal sizes must be established first, because the loop indexes both lists.
    QCOMPARE(books->size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const ReceiptBook &got = books->at(i), &want = expected.at(i);
        QCOMPARE(got.number, want.number);
        QCOMPARE(got.receiptCount, want.receiptCount);
        QCOMPARE(got.usedCount, want.usedCount);
        QCOMPARE(got.voidedCount, want.voidedCount);
        QCOMPARE(got.total, want.total);
        QCOMPARE(got.issuers, want.issuers);
        QCOMPARE(got.firstReceiptNumber, want.firstReceiptNumber);
        QCOMPARE(got.lastReceiptNumber, want.lastReceiptNumber);
        // What the book reads from the server when opened, and what it holds of its own.
        QCOMPARE(got.onServer + int(got.receipts.size()), want.receiptCount);
        // A book made up of waiting payments alone has nothing to fetch, so its range is not
        // checked. For the others, book 2 starts at number 501.
        if (got.onServer > 0) {
            QCOMPARE(got.numberFrom, qint64(i * 500 + 1));
            QCOMPARE(got.since, QDate(2024, 1, 1));
        }
    }
    // An answer without a list of books gives no value, which callers can tell apart from a server
    // that has no receipts yet.
    QVERIFY(!receiptBooksFromSummary(QJsonObject{{"detail", "Not found"}}, Fund::Gpf, {}));
}

// Runs with a core application and needs no display. The class is declared in a .cpp file, so its
// generated moc code has to be included below it.
QTEST_GUILESS_MAIN(TestReceiptBooks)
#include "tst_receipt_books.moc"
