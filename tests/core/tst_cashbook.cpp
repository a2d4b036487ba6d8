/*
 * Checks how raw receipt and expense records, given as JSON text, become the lines, funds and
 * totals of a cashbook day. The early tests take one step at a time: naming the type or fund,
 * splitting a receipt into lines, telling cash from bank and finding the names. The later ones
 * pass whole lists to buildCashbookDay and compare its funds with what the receipts list shows for
 * the same records. The rest covers the way in: typed amounts, the record made from them, and the
 * text shown when saving or deleting fails. Every test builds its own input, so their order does
 * not matter.
 */
#include "core/cashbook.h"
#include "core/receipt_books.h"
#include "core/receipts_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

using namespace korvane;

namespace {

// The assertion stops a debug build when a literal is not a JSON object. A release build skips it
// and returns an empty object, so a mistyped record then shows as missing fields.
QJsonObject json(const char *text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text));
    Q_ASSERT(doc.isObject());
    return doc.object();
}

// "TYPE description amount cash|bank" per line, in order.
QStringList describe(const QList<CashbookReceiptLine> &lines)
{
    QStringList out;
    // Passing the four texts in one arg() call fills all the places at once, so a "%1" inside a
    // description would not be replaced again. Amounts come out with two decimals, as in "LEVY
    // Sports 10.00 cash".
    for (const CashbookReceiptLine &l : lines)
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(receiptTypeKey(l.type), l.description, l.amount.toPlainText(),
                        l.bank ? QStringLiteral("bank") : QStringLiteral("cash"));
    return out;
}

// Keeps expected amounts as exact integers: cents(1250) is 12.50.
Money cents(qint64 c)
{
    return Money::fromCents(c);
}

} // namespace

// Some slots have the same name as the function they test. Inside the class the slot is found
// first, so those calls need the korvane:: prefix.
class TestCashbook : public QObject {
    Q_OBJECT
private slots:
    void classifyFeeType_data();
    void classifyFeeType();
    void classifyFund_data();
    void classifyFund();
    void lineSources_data();
    void lineSources();
    void cashOrBank_data();
    void cashOrBank();
    void studentName_data();
    void studentName();
    void levyText();
    void expenseLines_data();
    void expenseLines();
    void fundTableAgreesWithReceiptsList();
    void expenseSplitUnknownUnlessEveryRecordNamesItsMethod();
    void emptyDayAndNegativeBalance();
    void recordsOfTheDay();
    void typedAmounts_data();
    void typedAmounts();
    void newExpenseRecord();
    void transactionEntry();
    void saveFailureTexts_data();
    void saveFailureTexts();
    void deleteFailureTexts_data();
    void deleteFailureTexts();
};

void TestCashbook::classifyFeeType_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("type");
    QTest::newRow("tuition") << "Term 1 tuition"
                             << "TUITION";
    // The text names both; the tuition words are tested first and win.
    QTest::newRow("school fees beats levy") << "School Fees and Levy"
                                            << "TUITION";
    QTest::newRow("special levy") << "Special Levy"
                                  << "SPECIAL_LEVY";
    // "special" together with "sdc" is enough, without the word "levy"; "sdc" alone gives LEVY, as
    // the next row shows.
    QTest::newRow("special sdc") << "special sdc building"
                                 << "SPECIAL_LEVY";
    QTest::newRow("sdc alone is a levy") << "SDC contribution"
                                         << "LEVY";
    QTest::newRow("development") << "Development"
                                 << "LEVY";
    QTest::newRow("general") << "general purpose"
                             << "GPF";
    QTest::newRow("gpf") << "GPF"
                         << "GPF";
    // A text that names no type falls back to TUITION, and so does an empty one.
    QTest::newRow("nothing named") << "Sports trip"
                                   << "TUITION";
    QTest::newRow("empty") << ""
                           << "TUITION";
}

void TestCashbook::classifyFeeType()
{
    QFETCH(QString, text);
    QFETCH(QString, type);
    // Compared by key text, so a failure prints TUITION or LEVY and not a bare number.
    QCOMPARE(receiptTypeKey(korvane::classifyFeeType(text)), type);
}

void TestCashbook::classifyFund_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fund");
    // Tuition goes to the school fees fund, whose code is SFF.
    QTest::newRow("tuition") << "Tuition books"
                             << "SFF";
    QTest::newRow("special levy") << "Special levy works"
                                  << "SDC";
    // Where the receipts' classifier says LEVY (school fees fund), expenses go to SDC.
    QTest::newRow("sdc") << "SDC repairs"
                         << "SDC";
    // The word counts wherever it stands in the text, here at the end.
    QTest::newRow("development") << "Maintenance roof development"
                                 << "SDC";
    // A plain levy is school fees money. Only with "special" does it go to SDC, as in the row
    // above.
    QTest::newRow("levy") << "levy refund"
                          << "SFF";
    QTest::newRow("general") << "General stationery"
                             << "GPF";
    // School fees is the fund for an expense whose words name none.
    QTest::newRow("nothing named") << "Salaries"
                                   << "SFF";
}

void TestCashbook::classifyFund()
{
    QFETCH(QString, text);
    QFETCH(QString, fund);
    QCOMPARE(fundCode(korvane::classifyFund(text)), fund);
}

void TestCashbook::lineSources_data()
{
    QTest::addColumn<QString>("receipt");
    QTest::addColumn<int>("source");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("unassigned");

    // The enum travels through the table as int, and lineSources() casts its result the same way
    // before comparing.
    const int breakdown = int(LineSource::Breakdown), levies = int(LineSource::Levies),
              single = int(LineSource::SingleLine);
    // The breakdown settles everything: the 999, the type GPF and the Sports levy leave no trace.
    // The type is read in either case and the amount as text or number. The LEVY line of 0 is
    // dropped.
    QTest::newRow("breakdown only, levies and amount ignored")
        << R"({"receipt_number":"R-1","amount":999,"receipt_type":"GPF",
               "fee_breakdown":[{"type":"tuition","amount":"100"},{"type":"SPECIAL_LEVY","amount":40},
                                {"type":"LEVY","amount":0}],
               "levies":[{"levy_name":"Sports","amount":5}]})"
        << breakdown
        << QStringList{"TUITION TUITION 100.00 cash", "SPECIAL_LEVY SPECIAL_LEVY 40.00 cash"}
        << "0.00";
    // UNIFORM is none of the four types, so its 10 makes no line. It is not reported as unassigned
    // either, and the receipt shows 50 of its 60.
    QTest::newRow("breakdown line of another type dropped")
        << R"({"amount":60,"fee_breakdown":[{"type":"UNIFORM","amount":10},{"type":"GPF","amount":50}]})"
        << breakdown << QStringList{"GPF GPF 50.00 cash"} << "0.00";
    // The receipt's own type applies to both levies: "Building" names no type by itself but
    // becomes LEVY. The label is taken from "levy_name" or, without it, from "name".
    QTest::newRow("levies of a typed receipt")
        << R"({"amount":30,"receipt_type":"levy","levies":[{"levy_name":"Sports","amount":10},
               {"name":"Building","amount":"20"}]})"
        << levies << QStringList{"LEVY Sports 10.00 cash", "LEVY Building 20.00 cash"} << "0.00";
    // COMBINED is none of the four types: each levy is classified by its name, and keeps its
    // money in the receipts list's funds too.
    QTest::newRow("combined receipt keeps its levy lines")
        << R"({"amount":50,"receipt_type":"COMBINED","levies":[{"levy_name":"Sports Levy","amount":20},
               {"levy_name":"Special Levy building","amount":30}]})"
        << levies
        << QStringList{"LEVY Sports Levy 20.00 cash",
                       "SPECIAL_LEVY Special Levy building 30.00 cash"}
        << "0.00";
    // The levies may arrive as a text that holds JSON. It is parsed first and then treated like a
    // list, with the receipt's type GPF.
    QTest::newRow("levies as JSON text")
        << R"({"amount":8,"receipt_type":"GPF","levies":"[{\"levy_name\":\"Trip\",\"amount\":8}]"})"
        << levies << QStringList{"GPF Trip 8.00 cash"} << "0.00";
    // A text that cannot be parsed counts as no levies, so the receipt falls back to one line from
    // its own amount and description.
    QTest::newRow("levies text that is not JSON: one line")
        << R"({"amount":8,"receipt_type":"GPF","description":"Trip","levies":"not json"})" << single
        << QStringList{"GPF Trip 8.00 cash"} << "0.00";
    // "Building" alone would be classified as tuition; the receipt type decides, and the fee name
    // becomes the description. The amount is taken from "amount_paid" because "amount" is missing.
    QTest::newRow("single line by receipt type")
        << R"({"amount_paid":"75.5","receipt_type":"special_levy","fee_type_name":"Building"})"
        << single << QStringList{"SPECIAL_LEVY Building 75.50 cash"} << "0.00";
    // Without a receipt type the fee name supplies the type. The 99 in "amount_paid" is ignored
    // because "amount" is present.
    QTest::newRow("single line, amount before amount_paid")
        << R"({"amount":10,"amount_paid":99,"fee_type_name":"TUITION"})" << single
        << QStringList{"TUITION TUITION 10.00 cash"} << "0.00";
    // The source is still a single line although no line results: it tells which way was taken,
    // not whether it gave anything.
    QTest::newRow("zero amount makes no line")
        << R"({"amount":0,"fee_type_name":"TUITION"})" << single << QStringList{} << "0.00";
    // Levy lines that do not add up to the receipt's share of the fund give way to the share,
    // which the receipts list counts.
    QTest::newRow("levies disagreeing with the amount: the fund's share")
        << R"({"amount":30,"receipt_type":"LEVY","description":"Levies","levies":[{"levy_name":"A","amount":10},
               {"levy_name":"B","amount":10}]})"
        << levies << QStringList{"LEVY Levies 30.00 cash"} << "0.00";
    // A receipt that names no fund is in no fund tab of the receipts list: counted apart here.
    QTest::newRow("receipt naming no fund")
        << R"({"amount":12,"description":"Sports trip"})" << single << QStringList{} << "12.00";
}

void TestCashbook::lineSources()
{
    QFETCH(QString, receipt);
    QFETCH(int, source);
    QFETCH(QStringList, lines);
    QFETCH(QString, unassigned);
    // The UTF-8 text is a temporary that lives to the end of this statement, by which time json()
    // has copied and parsed it.
    const ReceiptLines got = cashbookReceiptLines(json(receipt.toUtf8().constData()));
    QCOMPARE(int(got.source), source);
    // Number, order and text of the lines must all match. In the row with levies of 10 and 10 on a
    // receipt of 30, one line of 30 is expected, while the source stays Levies.
    QCOMPARE(describe(got.lines), lines);
    // Money of a receipt that names no fund is reported here and not in a line, like the 12.00 of
    // the last row.
    QCOMPARE(got.unassigned.toPlainText(), unassigned);
}

void TestCashbook::cashOrBank_data()
{
    QTest::addColumn<QString>("receipt");
    QTest::addColumn<bool>("bank");
    // With neither a method nor a bank, the money counts as cash.
    QTest::newRow("no method, no bank") << R"({"amount":1,"receipt_type":"GPF"})" << false;
    QTest::newRow("cash") << R"({"amount":1,"receipt_type":"GPF","payment_method":"cash"})"
                          << false;
    QTest::newRow("EcoCash any case")
        << R"({"amount":1,"receipt_type":"GPF","payment_method":"EcoCash"})" << true;
    QTest::newRow("bank transfer")
        << R"({"amount":1,"receipt_type":"GPF","payment_method":"BANK_TRANSFER"})" << true;
    // A named bank outweighs the method "cash". The blanks around the name do not matter.
    QTest::newRow("cash naming a bank used")
        << R"({"amount":1,"receipt_type":"GPF","payment_method":"cash","bank_used":" CBZ "})"
        << true;
    // The bank may also be given as an id in "bank", and this too outweighs the method.
    QTest::newRow("cash with a bank id")
        << R"({"amount":1,"receipt_type":"GPF","payment_method":"cash","bank":3})" << true;
    // A name made of blanks is no bank, so the text has to be trimmed before it is tested.
    QTest::newRow("blank bank used")
        << R"({"amount":1,"receipt_type":"GPF","bank_used":"  "})" << false;
    // A cheque is not among the bank methods: without a bank named it stays with the cash.
    QTest::newRow("cheque") << R"({"amount":1,"receipt_type":"GPF","payment_method":"cheque"})"
                            << false;
}

void TestCashbook::cashOrBank()
{
    QFETCH(QString, receipt);
    QFETCH(bool, bank);
    const ReceiptLines got = cashbookReceiptLines(json(receipt.toUtf8().constData()));
    // Each record has one amount and one type, so one line is expected. The check also guards
    // front() below, since QCOMPARE leaves the test when it fails.
    QCOMPARE(got.lines.size(), 1);
    QCOMPARE(got.lines.front().bank, bank);
}

void TestCashbook::studentName_data()
{
    QTest::addColumn<QString>("receipt");
    QTest::addColumn<QString>("name");
    // The name written on the receipt comes before the one in the student object.
    QTest::newRow("student_name") << R"({"student_name":"Moyo T","student":{"full_name":"X"}})"
                                  << "Moyo T";
    // An empty name counts as missing here, unlike "student_full_name" further down.
    QTest::newRow("empty student_name falls through")
        << R"({"student_name":"","student":{"full_name":"Full"}})"
        << "Full";
    // The surname is put first, whatever the order of the keys.
    QTest::newRow("surname and first name")
        << R"({"student":{"surname":"Dube","first_name":"Ann"}})"
        << "Dube Ann";
    QTest::newRow("surname and name") << R"({"student":{"surname":"Dube","name":"Ann"}})"
                                      << "Dube Ann";
    // "last_name" serves when "surname" is missing, and an empty first name leaves no blank at the
    // end.
    QTest::newRow("first and last") << R"({"student":{"last_name":"Ncube","first_name":""}})"
                                    << "Ncube";
    // Here the presence of the key decides, not its content: an empty text is returned, and the id
    // 4 is not used to make "Student #4".
    QTest::newRow("student_full_name even empty")
        << R"({"student":{},"student_full_name":"","student_id":4})"
        << "";
    // "student" is a bare id and holds no names, so the snapshot is read before falling back to
    // the number.
    QTest::newRow("snapshot")
        << R"({"student":42,"student_snapshot":{"surname":"Sibanda","name":"Jo"}})"
        << "Sibanda Jo";
    QTest::newRow("id only") << R"({"student_id":17})"
                             << "Student #17";
    // With no name and no id there is still a text to show, so the caller does not get an empty
    // one.
    QTest::newRow("nothing") << R"({})"
                             << "Unknown Student";
}

void TestCashbook::studentName()
{
    QFETCH(QString, receipt);
    QFETCH(QString, name);
    QCOMPARE(cashbookStudentName(json(receipt.toUtf8().constData())), name);
}

void TestCashbook::levyText()
{
    // A text holding a JSON list is unpacked. A text holding an object, or a value that is neither
    // list nor text, gives an empty list and not an error.
    QCOMPARE(safeLevies(json(R"({"levies":"[{\"name\":\"A\"}]"})")).size(), 1);
    QCOMPARE(safeLevies(json(R"({"levies":"{\"name\":\"A\"}"})")).size(), 0);
    QCOMPARE(safeLevies(json(R"({"levies":3})")).size(), 0);
}

void TestCashbook::expenseLines_data()
{
    QTest::addColumn<QString>("expense");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("fund");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("bank"); // -1 unknown, 0 cash, 1 bank
    // A category that is itself a fund code settles the fund: the words "Tuition books" alone
    // would give SFF.
    QTest::newRow("fund code as category")
        << R"({"id":1,"category":"GPF","amount":5,"entry_number":"EXP-1","description":"Tuition books"})"
        << "GPF"
        << "GPF"
        << "EXP-1"
        << "Tuition books" << -1;
    // The category is kept as written, in small letters. The description "x" names no fund, so GPF
    // is found from the words of the category.
    QTest::newRow("fund code is case-sensitive")
        << R"({"category":"gpf","amount":5,"description":"x"})"
        << "gpf"
        << "GPF"
        << ""
        << "x" << -1;
    // "reference" is used because there is no "entry_number". "Maintenance" names no fund, but
    // "Development" in the description leads to SDC.
    QTest::newRow("category name and development description")
        << R"({"category":"Maintenance","amount":5,"reference":"R9","description":"Development block"})"
        << "Maintenance"
        << "SDC"
        << "R9"
        << "Development block" << -1;
    // An empty category gets a name to be shown under, and the method "cash" makes the split
    // known.
    QTest::newRow("empty category, general description")
        << R"({"category":"","amount":5,"description":"general stationery","payment_method":"cash"})"
        << "General Expenses"
        << "GPF"
        << ""
        << "general stationery" << 0;
    // The missing description becomes "Expense". Neither text names a fund, so SFF applies.
    QTest::newRow("no description")
        << R"({"category":"Salaries","amount":"7","payment_method":"bank_transfer"})"
        << "Salaries"
        << "SFF"
        << ""
        << "Expense" << 1;
    // The server names a category kept by its id; the fund is a field of its own.
    QTest::newRow("category by id, named by the server")
        << R"({"category":"4","category_name":"Maintenance","fund_type":"SDC","amount":5,"description":"Roof"})"
        << "Maintenance"
        << "SDC"
        << ""
        << "Roof" << -1;
    // "Development" would point to SDC, but the record's own fund field says GPF. The cheque
    // counts as bank here because a bank is given.
    QTest::newRow("the fund field wins over words")
        << R"({"category":"1","category_name":"Salaries","fund_type":"GPF","amount":5,"description":"Development officer","payment_method":"cheque","bank":"3"})"
        << "Salaries"
        << "GPF"
        << ""
        << "Development officer" << 1;
}

void TestCashbook::expenseLines()
{
    QFETCH(QString, expense);
    QFETCH(QString, category);
    QFETCH(QString, fund);
    QFETCH(QString, reference);
    QFETCH(QString, description);
    QFETCH(int, bank);
    const auto line = cashbookExpenseLine(json(expense.toUtf8().constData()));
    // Leaves the test when there is no line, so the reads through line below are valid.
    QVERIFY(line);
    QCOMPARE(line->category, category);
    QCOMPARE(fundCode(line->fund), fund);
    QCOMPARE(line->reference, reference);
    QCOMPARE(line->description, description);
    // Spreads the optional flag over three values, so that "not told" (-1) cannot pass for cash
    // (0).
    QCOMPARE(line->bank ? int(*line->bank) : -1, bank);
    // An amount that is not a number gives no line at all, not a line of zero. This check repeats
    // with every row.
    QVERIFY(!cashbookExpenseLine(json(R"({"amount":"abc","category":"SFF"})")));
}

// The same day in the receipts list's fund tabs and in the cashbook's fund table.
void TestCashbook::fundTableAgreesWithReceiptsList()
{
    // The records cover the forms a day can hold: split by breakdown, split by levies, plain, kept
    // locally, queued and spoilt. The order matters below, because the queued payment is expected
    // last in its group.
    const QList<QJsonObject> receipts{
        // combined, paid by bank
        json(
            R"({"receipt_number":"R-1","amount":140,"receipt_type":"COMBINED","fee_type_name":"TUITION, SPECIAL_LEVY",
                 "payment_method":"bank_transfer","fee_breakdown":[{"type":"TUITION","amount":100},
                 {"type":"SPECIAL_LEVY","amount":40}]})"),
        // separate receipts of one payment
        json(
            R"({"receipt_number":"R-2","amount":25.5,"receipt_type":"LEVY","fee_type_name":"LEVY"})"),
        json(
            R"({"receipt_number":"R-3","amount":"10.25","receipt_type":"GPF","fee_type_name":"GPF","payment_method":"ecocash"})"),
        // levies of a combined receipt without a breakdown
        json(R"({"receipt_number":"R-4","amount":50,"receipt_type":"COMBINED","levies":[
                 {"levy_name":"Sports Levy","amount":20},{"levy_name":"Special Levy","amount":30}]})"),
        // a payment kept on this machine, shown as the receipts list shows it
        *localReceiptPlaceholder(json(R"({"id":"receipt_1","offline_created":true,"synced":false,
                 "amount":33,"receipt_type":"COMBINED","fee_type_name":"TUITION, GPF","date_paid":"2024-03-05",
                 "fee_breakdown":[{"type":"TUITION","amount":30},{"type":"GPF","amount":3}]})")),
        // a spoilt receipt: in the books, but no money of the day
        json(
            R"({"receipt_number":"R-5","amount":70,"receipt_type":"TUITION","fee_type_name":"TUITION","status":"void"})"),
        // a queued payment
        *pendingReceiptPlaceholder(json(R"({"id":7,"type":"receipt","payload":{"amount":12,
                 "receipt_type":"TUITION","fee_type_name":"TUITION","payment_method":"cash"}})")),
    };
    const CashbookDay day = buildCashbookDay(QDate(2024, 3, 5), receipts, {});
    // Sums each fund a second time through the receipts list's own functions, so a change to
    // either side that moves money between funds is caught here.
    for (Fund f : allFunds) {
        Money listed;
        int listedCount = 0;
        for (const QJsonObject &r : receiptsForTab(receipts, f)) {
            // The tab may still list the void receipt R-5, but its 70 must be in neither sum.
            if (receiptState(r) != ReceiptState::Used)
                continue;
            // The share of this fund, not the whole receipt: R-1 counts 100 under school fees and
            // 40 under SDC.
            listed += receiptShownAmount(r, f);
            ++listedCount;
        }
        QCOMPARE(day.fund(f).totalReceipts, listed);
        // Every line is either cash or bank, so the two parts must make up the total with nothing
        // left over.
        QCOMPARE(day.fund(f).cashReceipts + day.fund(f).bankReceipts, listed);
        // A lower bound and not an equality: the cashbook's count for a fund may be higher than
        // the number of receipts in the tab.
        QVERIFY(day.fund(f).receiptCount >= listedCount);
    }
    // The tuition of R-1, the levy R-2, the sports levy of R-4, the tuition kept locally and the
    // queued payment: 187.50 in all. Plain levies belong to school fees here.
    QCOMPARE(day.fund(Fund::SchoolFees).totalReceipts, cents(10000 + 2550 + 2000 + 3000 + 1200));
    // Of those five, only R-1 was paid by bank. The records that name no method count as cash.
    QCOMPARE(day.fund(Fund::SchoolFees).bankReceipts, cents(10000));
    QCOMPARE(day.fund(Fund::Sdc).totalReceipts, cents(4000 + 3000 + 0));
    // The EcoCash payment R-3. The 3.00 of the local receipt is in this fund too, but as cash.
    QCOMPARE(day.fund(Fund::Gpf).bankReceipts, cents(1025));
    // R-2 and the sports levy of R-4. The special levy of R-4 is in another group.
    QCOMPARE(day.group(ReceiptType::Levy).count, 2);
    // A queued payment has no receipt number yet, so this word stands in its place, and the flag
    // checked next marks the entry.
    QCOMPARE(day.group(ReceiptType::Tuition).entries.back().receiptNumber,
             QStringLiteral("PENDING"));
    QVERIFY(day.group(ReceiptType::Tuition).entries.back().pending);
    // Each receipt is added in full here, however it is split between funds: 270.75 without the
    // spoilt one.
    QCOMPARE(day.totalReceipts(), cents(10000 + 4000 + 2550 + 1025 + 5000 + 3300 + 1200));
    QCOMPARE(day.unassignedReceipts, 0);
    // Six receipts took money; their lines are more, and are not the receipts' count.
    QCOMPARE(day.receiptCount, 6);
    // R-1, R-4 and the local receipt give two lines each, and the other three give one each: 9.
    QCOMPARE(day.receiptLineCount(), 9);
    QCOMPARE(receiptCountText(day.receiptCount, day.receiptLineCount()),
             QStringLiteral("6 receipts · 9 lines"));
    // When there are as many lines as receipts, the lines are not mentioned, and one receipt is
    // written in the singular.
    QCOMPARE(receiptCountText(1, 1), QStringLiteral("1 receipt"));
}

void TestCashbook::expenseSplitUnknownUnlessEveryRecordNamesItsMethod()
{
    // Each fund shows one case: in SFF both paying records name a method, in SDC one of two does,
    // and in GPF the one record does not.
    const CashbookDay day = buildCashbookDay(
        QDate(2024, 3, 5), {},
        {json(R"({"id":1,"category":"SFF","amount":10,"payment_method":"cash"})"),
         json(R"({"id":2,"category":"SFF","amount":5,"payment_method":"ecocash"})"),
         json(R"({"id":3,"category":"SDC","amount":4,"payment_method":"cash"})"),
         json(R"({"id":4,"category":"SDC","amount":6})"),
         json(R"({"category":"Fuel","amount":1,"description":"general"})"),
         json(R"({"category":"SFF","amount":0})")});
    const FundFigures &sff = day.fund(Fund::SchoolFees);
    QVERIFY(sff.expenseSplitKnown());
    QCOMPARE(sff.cashExpenses, cents(1000));
    QCOMPARE(sff.bankExpenses, cents(500));
    // The third SFF record has an amount of 0. It makes no line and is not counted.
    QCOMPARE(sff.expenseCount, 2);
    // One record without a method makes the whole split unknown, since its 6.00 could belong to
    // either side. The total of 4 + 6 is still known.
    QVERIFY(!day.fund(Fund::Sdc).expenseSplitKnown());
    QCOMPARE(day.fund(Fund::Sdc).totalExpenses, cents(1000));
    QVERIFY(!day.fund(Fund::Gpf).expenseSplitKnown());
    // The groups follow the order in which their categories first appear: SFF, SDC, Fuel.
    QCOMPARE(day.expenseGroups.size(), 3);
    QCOMPARE(day.expenseGroups[0].category, QStringLiteral("SFF"));
    QCOMPARE(day.expenseGroups[2].category, QStringLiteral("Fuel"));
    // Fuel is no fund code; "general" in the description leads to GPF.
    QCOMPARE(fundCode(day.expenseGroups[2].fund), QStringLiteral("GPF"));
    // The record has no id, which becomes an empty text.
    QCOMPARE(day.expenseGroups[2].entries.front().id, QString());
    QCOMPARE(day.expenseLineCount(), 5);
}

void TestCashbook::emptyDayAndNegativeBalance()
{
    const CashbookDay empty = buildCashbookDay(QDate(2024, 3, 5), {}, {});
    QCOMPARE(empty.totalReceipts().display(), QStringLiteral("$0.00"));
    QCOMPARE(empty.netBalance().display(), QStringLiteral("$0.00"));
    QCOMPARE(empty.receiptLineCount(), 0);
    // With no expenses there is no record lacking its method, so the split counts as known.
    QVERIFY(empty.fund(Fund::Gpf).expenseSplitKnown());
    const CashbookDay day =
        buildCashbookDay(QDate(2024, 3, 5), {json(R"({"amount":5,"receipt_type":"GPF"})")},
                         {json(R"({"category":"GPF","amount":7.5})")});
    // 5.00 received less 7.50 spent. The minus sign stands after the dollar sign.
    QCOMPARE(day.netBalance().display(), QStringLiteral("$-2.50"));
    QCOMPARE(day.fund(Fund::Gpf).netBalance().display(), QStringLiteral("$-2.50"));
}

void TestCashbook::recordsOfTheDay()
{
    const QDate d(2024, 3, 5);
    // The day is taken as written. Two hours ahead of UTC this moment is already 01:30 on 6 March,
    // yet the receipt must stay on the 5th.
    QVERIFY(receiptIsOnDay(json(R"({"date_paid":"2024-03-05T23:30:00Z"})"), d));
    // "created_at" serves when there is no "date_paid", and a blank may stand in place of the T.
    QVERIFY(receiptIsOnDay(json(R"({"created_at":"2024-03-05 08:00:00"})"), d));
    QVERIFY(!receiptIsOnDay(json(R"({"date_paid":"2024-03-04"})"), d));
    // A receipt without a date belongs to no day, not to the one being shown.
    QVERIFY(!receiptIsOnDay(json(R"({})"), d));
    // An expense of an earlier day is shown whenever it was created.
    QVERIFY(
        expenseIsOnDay(json(R"({"date":"2024-03-05","created_at":"2024-01-01T00:00:00Z"})"), d));
    QVERIFY(!expenseIsOnDay(json(R"({"date":"2024-03-06"})"), d));
}

void TestCashbook::typedAmounts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("amount");
    QTest::newRow("plain") << "12.50"
                           << ""
                           << "12.50";
    QTest::newRow("blanks around") << " 7 "
                                   << ""
                                   << "7.00";
    // A comma before three digits separates thousands, so this is one thousand and not one.
    QTest::newRow("thousands") << "1,000"
                               << ""
                               << "1000.00";
    // Refused and not read as 1250, which is what dropping every comma would give.
    QTest::newRow("decimal comma") << "12,50"
                                   << "Please enter a valid amount"
                                   << "";
    QTest::newRow("a fraction of a cent is refused, not rounded")
        << "0.005"
        << "Amount can have at most two decimal places"
        << "";
    // The two-decimal limit is about value, not length: the extra zeros change nothing.
    QTest::newRow("trailing zeros are not a fraction") << "12.3400"
                                                       << ""
                                                       << "12.34";
    // General number parsers accept "inf", "nan" and "1e3". The next rows make sure that none of
    // them passes as an amount.
    QTest::newRow("inf") << "inf"
                         << "Please enter a valid amount"
                         << "";
    QTest::newRow("nan") << "nan"
                         << "Please enter a valid amount"
                         << "";
    QTest::newRow("exponent") << "1e3"
                              << "Please enter a valid amount"
                              << "";
    // Zero is refused like a negative amount, since an expense must be above zero.
    QTest::newRow("zero") << "0"
                          << "Please enter a valid amount"
                          << "";
    QTest::newRow("negative") << "-4"
                              << "Please enter a valid amount"
                              << "";
    QTest::newRow("text") << "ten"
                          << "Please enter a valid amount"
                          << "";
    // A text of blanks counts as empty and gets a message of its own.
    QTest::newRow("empty") << "  "
                           << "Please enter an amount"
                           << "";
}

void TestCashbook::typedAmounts()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(QString, amount);
    QCOMPARE(expenseAmountError(text), error);
    const auto parsed = parsePositiveAmount(text);
    // The two functions must agree: a text with an error gives no amount, and a text without one
    // gives the expected amount.
    QCOMPARE(parsed ? parsed->toPlainText() : QString(), amount);
}

void TestCashbook::newExpenseRecord()
{
    // Parts left empty are omitted together with their label, so there is no trailing "| Ref:".
    const QString description =
        composeExpenseDescription(QStringLiteral("Chalk"), QStringLiteral("ABC"), QString());
    QCOMPARE(description, QStringLiteral("Chalk | Payee: ABC"));
    QCOMPARE(composeExpenseDescription("a", "", "R1"), QStringLiteral("a | Ref: R1"));
    // Fund, category id, category name, method and bank id, in that order. As four of the five are
    // texts, a swap would still compile.
    ExpenseBooking booking{Fund::Sdc, QStringLiteral("3"), QStringLiteral("Supplies"),
                           QStringLiteral("BANK_TRANSFER"), QStringLiteral("7")};
    const QJsonObject r = korvane::newExpenseRecord(booking, description, cents(1250),
                                                    QDate(2024, 3, 5), 1709600000123, QString());
    // Counting the keys reveals a field added or lost that the checks below do not name. There is
    // no "school" among them because the last argument was empty.
    QCOMPARE(r.keys().size(), 11);
    // The number joins the date of the expense and the number passed in, so the same input gives
    // the same result.
    QCOMPARE(r.value("entry_number").toString(), QStringLiteral("EXP-20240305-1709600000123"));
    QCOMPARE(r.value("transaction_type").toString(), QStringLiteral("EXPENSE"));
    // The category is the category, the fund its own field: never the fund's code as category.
    QCOMPARE(r.value("category").toString(), QStringLiteral("3"));
    QCOMPARE(r.value("category_name").toString(), QStringLiteral("Supplies"));
    QCOMPARE(r.value("fund_type").toString(), QStringLiteral("SDC"));
    // The method is stored in small letters, although the booking holds capitals.
    QCOMPARE(r.value("payment_method").toString(), QStringLiteral("bank_transfer"));
    QCOMPARE(r.value("bank").toString(), QStringLiteral("7"));
    // The amount is a JSON number, while the balance below is a text with two decimals.
    QCOMPARE(r.value("amount").toDouble(), 12.5);
    QCOMPARE(r.value("date").toString(), QStringLiteral("2024-03-05"));
    QCOMPARE(r.value("balance_after").toString(), QStringLiteral("0.00"));
    QVERIFY(!r.contains("school"));
    // What the cashbook makes of it again.
    const auto line = cashbookExpenseLine(r);
    // The new record must read back as what was booked: the name is shown and not the id "3", the
    // fund comes from its own field, and the transfer counts as bank.
    QCOMPARE(line->category, QStringLiteral("Supplies"));
    QCOMPARE(line->fund, Fund::Sdc);
    QCOMPARE(line->bank, std::optional<bool>(true));

    // Cash names no bank, even one left chosen; a name alone stands for the category.
    booking = ExpenseBooking{Fund::Gpf, QString(), QStringLiteral("Other"), QStringLiteral("CASH"),
                             QStringLiteral("7")};
    // The same call with the opposite choices: cash, no category id, and a school given.
    const QJsonObject cash =
        korvane::newExpenseRecord(booking, "x", cents(1), QDate(2024, 3, 5), 1, "9");
    QCOMPARE(cash.value("school").toString(), QStringLiteral("9"));
    QCOMPARE(cash.value("category").toString(), QStringLiteral("Other"));
    QVERIFY(!cash.contains("bank"));
    // "cash" is a stated method, so the flag holds false and is not left without a value.
    QCOMPARE(cashbookExpenseLine(cash)->bank, std::optional<bool>(false));
}

void TestCashbook::transactionEntry()
{
    // A fixed zone one hour ahead of UTC, so 10:00 must be stored as 09:00 whatever the zone of
    // the machine running the test.
    const QDateTime now(QDate(2024, 3, 5), QTime(10, 0), QTimeZone(3600));
    const QJsonObject e = newTransactionEntry(QStringLiteral("BANK_CHARGE"),
                                              QStringLiteral(" fee "), cents(350), QString(), now);
    QCOMPARE(e.value("type").toString(), QStringLiteral("bank_charge"));
    // The entry gets this category without being passed one.
    QCOMPARE(e.value("category").toString(), QStringLiteral("General"));
    QCOMPARE(e.value("amount").toDouble(), 3.5);
    QCOMPARE(e.value("date").toString(), QStringLiteral("2024-03-05T09:00:00.000Z"));
    // The blanks around the description are kept; trimming it is not this function's task.
    QCOMPARE(e.value("description").toString(), QStringLiteral(" fee "));
    // The key must be there and hold null. A missing key would give an undefined value, for which
    // isNull() is false.
    QVERIFY(e.value("manual_entry_number").isNull());
    QCOMPARE(newTransactionEntry("INCOME", "", cents(1), "CB-9", now)
                 .value("manual_entry_number")
                 .toString(),
             QStringLiteral("CB-9"));
}

void TestCashbook::saveFailureTexts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("text");
    // "error" comes before "detail" when the answer has both.
    QTest::newRow("error") << 400 << R"({"error":"Closed day","detail":"x"})"
                           << "Closed day";
    QTest::newRow("detail") << 400 << R"({"detail":"Bad date"})"
                            << "Bad date";
    // A complaint about the school gets its own prefix, so it is not mistaken for one about the
    // expense.
    QTest::newRow("school") << 400 << R"({"school":["Unknown school"]})"
                            << "School validation error: Unknown school";
    // For a field with no rule of its own, the first message in its list is shown without the
    // field's name.
    QTest::newRow("first value") << 400 << R"({"amount":["Must be positive"]})"
                                 << "Must be positive";
    QTest::newRow("empty object") << 400 << R"({})"
                                  << "Bad request";
    // The answer is a bare text and not an object; it is shown behind a general prefix.
    QTest::newRow("not an object") << 400 << R"("oops")"
                                   << "Validation error: oops";
    QTest::newRow("401") << 401 << R"({})"
                         << "Authentication failed. Please login again.";
    QTest::newRow("403") << 403 << R"({})"
                         << "Permission denied. Contact administrator.";
    // The reason in the answer is shown for other refusals as well, not just for 400.
    QTest::newRow("refused with its reason") << 422 << R"({"detail":"x"})"
                                             << "x";
    QTest::newRow("books closed")
        << 409
        << R"({"detail":"The books are closed up to 2026-12-31: date it after that day.","closed_up_to":"2026-12-31"})"
        << "The books are closed up to 2026-12-31: date it after that day.";
    // With no reason to show, the status number is given.
    QTest::newRow("refused without a reason") << 409 << R"({})"
                                              << "Server error: 409";
    // The detail is present but not shown: for a fault of the server the status takes its place.
    QTest::newRow("server fault") << 500 << R"({"detail":"x"})"
                                  << "Server error: 500";
    // Status 0 stands for no answer at all, and the text passed by the caller is shown.
    QTest::newRow("no answer") << 0 << ""
                               << "Could not save locally";
}

void TestCashbook::saveFailureTexts()
{
    QFETCH(int, status);
    QFETCH(QString, answer);
    QFETCH(QString, text);
    // Wrapping the answer in brackets lets a bare text such as "oops" be parsed, since older Qt
    // versions accept only a list or an object at the top level. An empty answer becomes
    // Undefined, which differs from a JSON null.
    const QJsonValue a = answer.isEmpty()
                             ? QJsonValue(QJsonValue::Undefined)
                             : QJsonDocument::fromJson("[" + answer.toUtf8() + "]").array().at(0);
    QCOMPARE(expenseSaveFailureText(status, a, QStringLiteral("Could not save locally")), text);
}

void TestCashbook::deleteFailureTexts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("text");
    // This status has a fixed text, and the server's "Not found." is not used.
    QTest::newRow("404") << 404 << R"({"detail":"Not found."})"
                         << "Expense not found. It may have already been deleted.";
    QTest::newRow("401") << 401 << R"({})"
                         << "Authentication failed. Please login again.";
    QTest::newRow("403") << 403 << R"({})"
                         << "Permission denied. Contact administrator.";
    // For a status without a fixed text, the reason under "error" is shown.
    QTest::newRow("error") << 409 << R"({"error":"Reconciled"})"
                           << "Reconciled";
    // A list is not searched for a message here, so "x" does not appear and the general text is
    // used.
    QTest::newRow("other") << 400 << R"(["x"])"
                           << "Failed to delete expense";
    // With status 0 the caller's own text is returned unchanged.
    QTest::newRow("no answer") << 0 << ""
                               << "Connection refused";
}

void TestCashbook::deleteFailureTexts()
{
    QFETCH(int, status);
    QFETCH(QString, answer);
    QFETCH(QString, text);
    // The same wrapping as in saveFailureTexts(), so an answer of any JSON form reaches the
    // function as a single value.
    const QJsonValue a = answer.isEmpty()
                             ? QJsonValue(QJsonValue::Undefined)
                             : QJsonDocument::fromJson("[" + answer.toUtf8() + "]").array().at(0);
    QCOMPARE(expenseDeleteFailureText(status, a, QStringLiteral("Connection refused")), text);
}

QTEST_GUILESS_MAIN(TestCashbook)
#include "tst_cashbook.moc"
