// The administrator's figures: totals in cents, the six months of the trend, enrolment by grade
// and the latest payments.
#include "core/admin_figures.h"

#include <QJsonDocument>
#include <QTest>

using namespace korvane;

namespace {

// Malformed text gives a null document, whose array() is empty, so a typing slip in a row's JSON
// shows up as an empty list and not as a parse error.
QJsonArray array(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).array();
}

} // namespace

// Qt Test runs each private slot once for every row its _data slot adds, or once if it has none.
// The class has no members and no init or cleanup, so no test depends on another.
class TestAdminFigures : public QObject {
    Q_OBJECT
private slots:
    void totals_data();
    void totals();
    void sixMonths_data();
    void sixMonths();
    void summaryMonths();
    void grades_data();
    void grades();
    void recentActivity_data();
    void recentActivity();
    void merge_data();
    void merge();
    void aFigureNotGivenKeepsItsOlderValue();
};

void TestAdminFigures::totals_data()
{
    // The column names and types here must match the QFETCH lines in totals(), because Qt Test
    // looks them up by name at run time.
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("cents");

    // 100 counts 10000 cents and the text "50.5" counts 5050, while "abc" adds nothing and does
    // not spoil the sum: 15050.
    QTest::newRow("income: number, decimal text, non-number text")
        << QByteArray(R"([{"amount":100},{"amount":"50.5"},{"amount":"abc"}])") << "income"
        << qint64(15050);
    // The status is matched in either case: VOIDED and cancelled both drop out, leaving 10000 of
    // the 17500 cents listed.
    QTest::newRow("income: voided and cancelled receipts are not money received")
        << QByteArray(
               R"([{"amount":100},{"amount":70,"status":"VOIDED"},{"amount":5,"status":"cancelled"}])")
        << "income" << qint64(10000);
    // A flag or a null is no amount, not 1 or 0 by conversion. What remains is 0.1 and "0.2",
    // which make exactly 30 cents.
    QTest::newRow("income: non-objects and odd amounts skipped")
        << QByteArray(R"([3,"x",{"amount":true},{"amount":null},{"amount":0.1},{"amount":"0.2"}])")
        << "income" << qint64(30);
    // 40 gives 4000. The -10 is left out and not subtracted, which would have given 3000.
    QTest::newRow("expenses: only above zero")
        << QByteArray(R"([{"amount":40},{"amount":-10},{"amount":"0"}])") << "expenses"
        << qint64(4000);
    // A single cent is owed like any debt (0.005 rounds to one); a credit lowers nothing.
    QTest::newRow("outstanding: every debt above zero, credits left out")
        << QByteArray(
               R"([{"outstanding_balance":0.005},{"outstanding_balance":20},)"
               R"({"outstanding_balance":0.01},{"outstanding_balance":"-5"},{"outstanding_balance":"0.02"}])")
        << "outstanding" << qint64(2004);
    QTest::newRow("empty lists are zero") << QByteArray("[]") << "outstanding" << qint64(0);
}

// Compares in whole cents, so no rounding tolerance is needed. The outstanding row, for example,
// adds 1 + 2000 + 1 + 2 to get 2004, and its -5 is passed over.
void TestAdminFigures::totals()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, kind);
    QFETCH(qint64, cents);
    const QJsonArray a = array(list);
    // A kind other than income or expenses is taken as outstanding, so a new kind needs its own
    // branch here.
    const Money got = kind == "income"     ? adminIncome(a)
                      : kind == "expenses" ? adminExpenses(a)
                                           : adminOutstanding(a);
    QCOMPARE(got.cents(), cents);
}

void TestAdminFigures::sixMonths_data()
{
    QTest::addColumn<QByteArray>("receipts");
    QTest::addColumn<QByteArray>("expenses");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<qint64>>("income");
    QTest::addColumn<QList<qint64>>("spent");

    // With today on 14 February 2025 the window runs from 1 September to the end of February.
    // November is 100 + 25.50 = 12550, and January's 8 is found under "date" because "date_paid"
    // is missing. The expense of 28 February counts although it lies after today: the month is the
    // limit, not the day. The voided 60, the unreadable date and the negative expense add nothing.
    QTest::newRow("months across a year end, empty months zero, older and later records left out")
        << QByteArray(
               R"([{"amount":100,"date_paid":"2024-11-03"},{"amount":"25.50","date_paid":"2024-11-30"},)"
               R"({"amount":7,"date_paid":"2025-02-01"},{"amount":999,"date_paid":"2024-08-31"},)"
               R"({"amount":5,"date_paid":"2025-03-01"},{"amount":8,"date":"2025-01-15"},)"
               R"({"amount":9,"date_paid":"not a date"},{"amount":60,"date_paid":"2025-02-10","status":"VOIDED"}])")
        << QByteArray(R"([{"amount":30,"date":"2024-09-01"},{"amount":-4,"date":"2024-09-02"},)"
                      R"({"amount":"12.25","date":"2025-02-28"},{"amount":1,"date":"2024-08-31"}])")
        << QDate(2025, 2, 14) << QStringList{"Sep", "Oct", "Nov", "Dec", "Jan", "Feb"}
        << QList<qint64>{0, 0, 12550, 0, 800, 700} << QList<qint64>{3000, 0, 0, 0, 0, 1225};
    // Today is the last day of a 30-day month, and each month back must still come out once. The
    // round brackets in QList<qint64>(6, 0) make six zeros, where braces would make a list of the
    // two values 6 and 0.
    QTest::newRow("no data at all: six zero months ending with today's")
        << QByteArray("[]") << QByteArray("[]") << QDate(2024, 6, 30)
        << QStringList{"Jan", "Feb", "Mar", "Apr", "May", "Jun"} << QList<qint64>(6, 0)
        << QList<qint64>(6, 0);
}

void TestAdminFigures::sixMonths()
{
    QFETCH(QByteArray, receipts);
    QFETCH(QByteArray, expenses);
    QFETCH(QDate, today);
    QFETCH(QStringList, labels);
    QFETCH(QList<qint64>, income);
    QFETCH(QList<qint64>, spent);
    const QList<MonthTotals> months = lastSixMonths(array(receipts), array(expenses), today);
    // The months come oldest first with today's month last, and the expected lists rely on that
    // order.
    QCOMPARE(monthLabels(months), labels);
    QList<qint64> gotIncome, gotSpent;
    for (const MonthTotals &m : months) {
        // Each month is identified by its first day, so two months can be compared as plain dates.
        QCOMPARE(m.month.day(), 1);
        gotIncome << m.income.cents();
        gotSpent << m.expenses.cents();
    }
    QCOMPARE(gotIncome, income);
    QCOMPARE(gotSpent, spent);
}

void TestAdminFigures::summaryMonths()
{
    // The window for this date is October 2024 to March 2025, so index 0 is October, 2 is December
    // and 5 is March.
    const QDate today(2025, 3, 5);
    // The server's list fills the months it names; the others are zero.
    const auto months = monthsFromSummary(
        array(
            R"([{"month":"2025-03","income":10.5,"expenses":"2"},{"month":"2024-12","income":"7"},)"
            R"({"month":"2024-01","income":99}])"),
        today);
    // QVERIFY leaves the test when it fails, so the reads through months below run only when there
    // is a value.
    QVERIFY(months);
    QCOMPARE(months->size(), 6);
    // The income came as a number and the expenses as text; both must turn into the same kind of
    // Money.
    QCOMPARE(months->at(5),
             (MonthTotals{QDate(2025, 3, 1), Money::fromCents(1050), Money::fromCents(200)}));
    // December has no "expenses" key, which counts as zero and does not drop the month.
    QCOMPARE(months->at(2), (MonthTotals{QDate(2024, 12, 1), Money::fromCents(700), Money()}));
    QCOMPARE(months->at(0).income, Money());
    // Absent, not a list, or naming none of the six months: nothing to draw from.
    QVERIFY(!monthsFromSummary(QJsonValue(), today));
    QVERIFY(!monthsFromSummary(QJsonValue("x"), today));
    // A well-formed list still gives no value when none of its months lies in the window, so "no
    // answer" stays apart from six zero months.
    QVERIFY(!monthsFromSummary(array(R"([{"month":"2020-01","income":1}])"), today));
}

void TestAdminFigures::grades_data()
{
    QTest::addColumn<QByteArray>("students");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QList<int>>("counts");

    // Sorted as text, "10" would come before "2"; by value it comes after. The student without a
    // grade is counted under Unknown, after the numbers.
    QTest::newRow("numbers by value, then text; no grade is Unknown")
        << QByteArray(R"([{"grade":"1"},{"grade":"10"},{"grade":"2"},{"id":4}])")
        << QStringList{"1", "2", "10", "Unknown"} << QList<int>{1, 1, 1, 1};
    // The JSON number 3 becomes the grade "3". "Grade 7" is sorted as text, after "ECD A", and is
    // not placed by the 7 inside it. The entry "x" is not an object and is not counted.
    QTest::newRow("grade texts with words, repeated grades counted")
        << QByteArray(
               R"([{"grade":"Grade 7"},{"grade":"ECD A"},{"grade":"Grade 7"},{"grade":3},"x"])")
        << QStringList{"3", "ECD A", "Grade 7"} << QList<int>{1, 1, 2};
}

void TestAdminFigures::grades()
{
    QFETCH(QByteArray, students);
    QFETCH(QStringList, order);
    QFETCH(QList<int>, counts);
    QStringList gotOrder;
    QList<int> gotCounts;
    for (const GradeCount &g : enrolmentByGrade(array(students))) {
        gotOrder << g.grade;
        gotCounts << g.count;
    }
    QCOMPARE(gotOrder, order);
    QCOMPARE(gotCounts, counts);
    // These checks use no row data and simply run again with each row. The badge is one character
    // in upper case; it passes over a leading sign, as "-7" shows, but "#" stays when nothing else
    // is there.
    QCOMPARE(gradeBadge("ecd a"), "E");
    QCOMPARE(gradeBadge("-7"), "7");
    QCOMPARE(gradeBadge("#"), "#");
    // The number is found inside the text, and -1 means there is none.
    QCOMPARE(gradeNumber("Form 4"), 4);
    QCOMPARE(gradeNumber("ECD"), -1);
    // One decimal is shown even for a whole share: 1 of 4 is 25.0%, and 1 of 8 is 12.5%.
    QCOMPARE(gradeShareText(1, 4), "25.0% of total enrollment");
    QCOMPARE(gradeShareText(1, 8), "12.5% of total enrollment");
}

void TestAdminFigures::recentActivity_data()
{
    QTest::addColumn<QByteArray>("receipts");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("amounts");

    // The newest receipt stands in the middle of the list, so neither first nor last place would
    // pick it. One student gives one entry, the 20 of 3 January.
    QTest::newRow("three receipts of one student: the newest by created_at")
        << QByteArray(R"([{"id":1,"student":1,"amount":10,"created_at":"2025-01-01T08:00:00"},)"
                      R"({"id":2,"student":1,"amount":20,"created_at":"2025-01-03T08:00:00"},)"
                      R"({"id":3,"student":1,"amount":30,"created_at":"2025-01-02T08:00:00"}])")
        << QStringList{"Ann Moyo"} << QStringList{"20"};
    // Student 7 is not in the list built in recentActivity(), so the receipt's own name is used.
    // "amount_paid" wins over "amount": 15.5, not 90.
    QTest::newRow("unknown student id falls back to student_name")
        << QByteArray(
               R"([{"id":1,"student":7,"student_name":"Tari N","amount_paid":"15.5","amount":90}])")
        << QStringList{"Tari N"} << QStringList{"15.5"};
    // The first receipt's amount is its breakdown, 10 + 2.5 = 12.5. The second one with id 5 is
    // dropped although its date is later, so Chipo D is shown with the 3 of receipt 8. Of the two
    // undated receipts, the higher id comes first.
    QTest::newRow("embedded student, breakdown amount, repeated id skipped, undated last")
        << QByteArray(
               R"([{"id":5,"student":{"id":9,"name":"Bo","last_name":"K"},)"
               R"("fee_breakdown":[{"amount":10},{"amount":"2.5"},"x"],"date_paid":"2025-02-01"},)"
               R"({"id":5,"student_id":2,"amount":1,"date_paid":"2025-03-01"},)"
               R"({"id":6,"amount":4},{"id":8,"student_id":2,"amount":3}])")
        << QStringList{"Bo K", "Chipo D", "Unknown Student"} << QStringList{"12.5", "3", "4"};
    // With no dates, the higher id counts as newer: F (6) comes first and A (1) is the sixth and
    // falls out. No receipt has an amount, which reads as 0.
    QTest::newRow("at most five, one per name")
        << QByteArray(
               R"([{"id":1,"student_name":"A","student":0},{"id":2,"student_name":"B","student":0},)"
               R"({"id":3,"student_name":"C","student":0},{"id":4,"student_name":"D","student":0},)"
               R"({"id":5,"student_name":"E","student":0},{"id":6,"student_name":"F","student":0}])")
        << QStringList{"F", "E", "D", "C", "B"} << QStringList{"0", "0", "0", "0", "0"};
}

void TestAdminFigures::recentActivity()
{
    QFETCH(QByteArray, receipts);
    QFETCH(QStringList, names);
    QFETCH(QStringList, amounts);
    const QJsonArray students =
        array(R"([{"id":1,"first_name":"Ann","surname":"Moyo","grade":"4"},)"
              R"({"id":2,"first_name":"Chipo","surname":"D","class_year":"2"}])");
    QStringList gotNames, gotAmounts;
    for (const QJsonObject &r : adminRecentActivity(students, array(receipts))) {
        gotNames << r.value("student_name").toString();
        // QString::number writes a double without trailing zeros, so the rows say "20" and "12.5",
        // not "20.00".
        gotAmounts << QString::number(r.value("actual_amount").toDouble());
    }
    QCOMPARE(gotNames, names);
    QCOMPARE(gotAmounts, amounts);
    // Underscores become blanks and the letters keep their case. An object without the key gets a
    // standing word: "Payment" for the fee, "CASH" for the method.
    QCOMPARE(activityFeeText(QJsonObject{{"receipt_type", "SPECIAL_LEVY"}}), "SPECIAL LEVY");
    QCOMPARE(activityFeeText(QJsonObject{}), "Payment");
    QCOMPARE(activityMethodText(QJsonObject{{"payment_method", "bank_transfer"}}), "bank transfer");
    QCOMPARE(activityMethodText(QJsonObject{}), "CASH");
}

void TestAdminFigures::merge_data()
{
    // Lists as JSON; an empty text is a list not read (or whose read failed). Figures in cents
    // or counts; -1 is unknown.
    QTest::addColumn<QByteArray>("summary");
    QTest::addColumn<QByteArray>("receipts");
    QTest::addColumn<QByteArray>("expenses");
    QTest::addColumn<QByteArray>("outstanding");
    QTest::addColumn<QByteArray>("students");
    QTest::addColumn<QList<qint64>>(
        "expected"); // income, expenses, outstanding, receipts, students
    QTest::addColumn<bool>("trend");
    // The summary's one student wins over the three read separately. Its only month, 2024-05, lies
    // in the window of the date that merge() passes, so there is a trend.
    QTest::newRow("the summary says all")
        << QByteArray(R"({"total_income": "100.50", "total_expenses": 20, "total_outstanding": "5",
                         "students": [{}], "receipts": [{}, {}],
                         "monthly": [{"month": "2024-05", "income": 1, "expenses": 0}]})")
        << QByteArray() << QByteArray() << QByteArray() << QByteArray(R"([{}, {}, {}])")
        << QList<qint64>{10050, 2000, 500, 2, 1} << true;
    // The VOID receipt adds no income, so it is 1000 and not 1500, yet it still counts as one of
    // the 2 receipts. The credit of -2 leaves the outstanding figure at 700.
    QTest::newRow("an older server's summary: the lists fill it")
        << QByteArray("{}") << QByteArray(R"([{"amount": "10", "date": "2024-05-02"},
                          {"amount": "5", "status": "VOID", "date": "2024-05-02"}])")
        << QByteArray(R"([{"amount": 3, "date": "2024-05-03"}])")
        << QByteArray(R"([{"outstanding_balance": "7"}, {"outstanding_balance": "-2"}])")
        << QByteArray(R"([{}, {}, {}])") << QList<qint64>{1000, 300, 700, 2, 3} << true;
    // The receipts list would give 1000, but the summary's 0 stands because the key is present.
    // The list still supplies the receipt count of 1.
    QTest::newRow("a zero in the summary is a figure, not a gap")
        << QByteArray(R"({"total_income": 0})") << QByteArray(R"([{"amount": "10"}])")
        << QByteArray() << QByteArray() << QByteArray() << QList<qint64>{0, -1, -1, 1, -1} << false;
    // The single recent receipt is preferred to the two read. Income is 0 and not -1: a list that
    // was read but holds no amounts is a known zero.
    QTest::newRow("recent receipts when the summary lists no receipts")
        << QByteArray(R"({"recent_receipts": [{}]})") << QByteArray(R"([{}, {}])") << QByteArray()
        << QByteArray() << QByteArray() << QList<qint64>{0, -1, -1, 1, -1} << false;
    // The expenses are known to be 300, but without receipts the income of each month is unknown,
    // so no months are given.
    QTest::newRow("the trend needs both lists")
        << QByteArray("{}") << QByteArray() << QByteArray(R"([{"amount": 3}])") << QByteArray()
        << QByteArray() << QList<qint64>{-1, 300, -1, -1, -1} << false;
    QTest::newRow("nothing read") << QByteArray() << QByteArray() << QByteArray() << QByteArray()
                                  << QByteArray() << QList<qint64>{-1, -1, -1, -1, -1} << false;
}

void TestAdminFigures::merge()
{
    QFETCH(QByteArray, summary);
    QFETCH(QByteArray, receipts);
    QFETCH(QByteArray, expenses);
    QFETCH(QByteArray, outstanding);
    QFETCH(QByteArray, students);
    QFETCH(QList<qint64>, expected);
    QFETCH(bool, trend);
    // Keeps "not read" (no value) apart from "[]" (read and empty), a difference the merge depends
    // on.
    const auto list = [](const QByteArray &json) {
        return json.isEmpty() ? std::nullopt : std::optional(array(json));
    };
    AdminReads reads;
    // An empty text gives an empty object, so a summary that was not read looks the same as one
    // that holds no figures.
    reads.summary = QJsonDocument::fromJson(summary).object();
    reads.receipts = list(receipts);
    reads.expenses = list(expenses);
    reads.outstanding = list(outstanding);
    reads.students = list(students);
    const AdminFigures f = mergeAdminFigures(reads, QDate(2024, 5, 20));
    const auto cents = [](const std::optional<Money> &m) { return m ? m->cents() : -1; };
    const auto count = [](const std::optional<QJsonArray> &a) { return a ? a->size() : -1; };
    QCOMPARE((QList<qint64>{cents(f.income), cents(f.expenses), cents(f.outstanding),
                            count(f.receipts), count(f.students)}),
             expected);
    QCOMPARE(f.months.has_value(), trend);
    // The size may be asked for only when months has a value; rows without a trend stop at the
    // check above.
    if (trend)
        QCOMPARE(f.months->size(), 6);
}

void TestAdminFigures::aFigureNotGivenKeepsItsOlderValue()
{
    AdminFigures shown;
    shown.income = Money::fromCents(500);
    shown.students = QJsonArray{QJsonObject{}};
    AdminFigures fresh;
    fresh.expenses = Money::fromCents(300);
    fresh.students = QJsonArray{};
    // Writes the fresh figures into shown and returns the labels of those fresh does not hold.
    const QStringList kept = keepFreshFigures(shown, fresh);
    // "outstanding" is named although shown had no older value either: the list tells what was not
    // read, not what was saved. Expenses and students are absent because fresh holds both.
    QCOMPARE(kept, (QStringList{"income", "outstanding", "recent activity", "monthly trend"}));
    QCOMPARE(shown.income, Money::fromCents(500)); // an unread figure is not wiped
    QCOMPARE(shown.expenses, Money::fromCents(300));
    QCOMPARE(shown.students, QJsonArray{}); // a list read empty replaces the older one
    QVERIFY(!shown.outstanding);
}

// Runs with a QCoreApplication and needs no display. The moc file is included below because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestAdminFigures)
#include "tst_admin_figures.moc"
