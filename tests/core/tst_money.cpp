/*
 * Checks how amounts of money are read, shown and added as whole cents. Text goes through two
 * readers: parse rounds a third decimal, while parseTyped refuses a fraction of a cent. fromJson
 * takes a JSON value of whatever type and gives zero for what it can't read, where the text
 * readers give no value at all. The display rows go the other way, from cents to text, and the
 * last test adds many small amounts to show that no error builds up.
 */
#include "core/money.h"

#include <QJsonValue>
#include <QTest>

using korvane::Money;

class TestMoney : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void parseTyped_data();
    void parseTyped();
    void fromJson_data();
    void fromJson();
    void display_data();
    void display();
    void sumsStayExact();
};

void TestMoney::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("cents");

    QTest::newRow("whole") << "1000" << true << qint64(100000);
    QTest::newRow("thousands separator") << "1,000" << true << qint64(100000);
    QTest::newRow("grouped with cents") << "12,345.67" << true << qint64(1234567);
    QTest::newRow("one decimal") << "1234.5" << true << qint64(123450);
    QTest::newRow("dollar sign") << "$12.00" << true << qint64(1200);
    QTest::newRow("blanks around") << "  7.25 " << true << qint64(725);
    QTest::newRow("negative") << "-3" << true << qint64(-300);
    QTest::newRow("leading dot") << ".5" << true << qint64(50);
    QTest::newRow("trailing dot") << "1,123." << true << qint64(112300);
    // 0.125 is 12.5 cents and the half goes up to 13; 0.124 is 12.4 cents and goes down to 12.
    QTest::newRow("third decimal rounds up") << "0.125" << true << qint64(13);
    QTest::newRow("third decimal rounds down") << "0.124" << true << qint64(12);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("letters") << "abc" << false << qint64(0);
    // A comma has to be followed by a full group of three digits, so this is neither 100 nor 1.00.
    QTest::newRow("misplaced separator") << "1,00" << false << qint64(0);
    QTest::newRow("two dots") << "1.2.3" << false << qint64(0);
    QTest::newRow("sign only") << "-" << false << qint64(0);
    QTest::newRow("dot only") << "." << false << qint64(0);
    // Too large for a qint64 even before it is turned into cents; it must be refused, not wrapped
    // round to another amount.
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << false << qint64(0);
    // QChar::isDigit accepts these digits, so a reader that relied on it would let them in.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٢") << false << qint64(0);
}

// What a user types: the same reading, with a fraction of a cent refused.
void TestMoney::parseTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("cents");
    QTest::newRow("half a cent") << "0.005" << false << qint64(0);
    QTest::newRow("third decimal") << "12.345" << false << qint64(0);
    // Three decimals are fine when the third is zero: 10.500 is exactly 1050 cents.
    QTest::newRow("trailing zeros") << "10.500" << true << qint64(1050);
    QTest::newRow("two decimals") << "$1,000.25" << true << qint64(100025);
    QTest::newRow("no decimals") << "7" << true << qint64(700);
    QTest::newRow("letters") << "abc" << false << qint64(0);
}

void TestMoney::parseTyped()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, cents);
    const auto m = Money::parseTyped(text);
    QCOMPARE(m.has_value(), ok);
    // Tells the two kinds of refusal apart: true for 0.005 and 12.345, false for "abc", which is
    // no amount, and false for each accepted text.
    QCOMPARE(Money::hasFractionOfCent(text), !ok && text != u"abc");
    if (ok)
        QCOMPARE(m->cents(), cents);
}

void TestMoney::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, cents);
    const auto m = Money::parse(text);
    QCOMPARE(m.has_value(), ok);
    // A refused text leaves the optional empty, so the cents are read just for accepted rows; the
    // 0 in the others is filler.
    if (ok)
        QCOMPARE(m->cents(), cents);
}

void TestMoney::fromJson_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<qint64>("cents");
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << qint64(0);
    QTest::newRow("null") << QJsonValue() << qint64(0);
    QTest::newRow("number") << QJsonValue(150.75) << qint64(15075);
    // As doubles this sum is slightly more than 0.3, and rounding to the nearest cent brings it
    // back to 30.
    QTest::newRow("binary fraction") << QJsonValue(0.1 + 0.2) << qint64(30);
    QTest::newRow("text") << QJsonValue(QStringLiteral("20.5")) << qint64(2050);
    QTest::newRow("bad text") << QJsonValue(QStringLiteral("n/a")) << qint64(0);
    QTest::newRow("boolean") << QJsonValue(true) << qint64(0);
    // Far outside the range of qint64, where a plain conversion from double would be undefined;
    // the result has to be zero.
    QTest::newRow("huge number") << QJsonValue(1e300) << qint64(0);
}

void TestMoney::fromJson()
{
    QFETCH(QJsonValue, value);
    QFETCH(qint64, cents);
    QCOMPARE(Money::fromJson(value).cents(), cents);
}

void TestMoney::display_data()
{
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("text");
    QTest::newRow("no thousands separator") << qint64(123450) << "$1234.50";
    QTest::newRow("zero") << qint64(0) << "$0.00";
    QTest::newRow("minus after dollar") << qint64(-300) << "$-3.00";
    // Whole-number division of -5 by 100 gives 0 and loses the sign, so the minus has to be
    // written separately.
    QTest::newRow("cents only") << qint64(-5) << "$-0.05";
}

void TestMoney::display()
{
    QFETCH(qint64, cents);
    QFETCH(QString, text);
    QCOMPARE(Money::fromCents(cents).display(), text);
}

void TestMoney::sumsStayExact()
{
    Money total;
    // Each 0.1 becomes 10 cents before it is added, so a thousand of them make exactly 10000.
    // Added up as doubles they would drift.
    for (int i = 0; i < 1000; ++i)
        total += Money::fromJson(QJsonValue(0.1));
    QCOMPARE(total.cents(), qint64(10000));
    QCOMPARE(total.toPlainText(), QStringLiteral("100.00"));
}

QTEST_APPLESS_MAIN(TestMoney)
#include "tst_money.moc"
