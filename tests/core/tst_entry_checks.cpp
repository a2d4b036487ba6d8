/*
 * Checks the validation of contact details and record dates by comparing the message each check
 * returns with the exact text expected, where an empty string means the input is accepted. Qt Test
 * runs each slot once per row built by the slot of the same name ending in _data. The dates are
 * judged against a fixed today, so the limits do not move with the clock.
 */
#include "core/contact_rules.h"
#include "core/entry_dates.h"

#include <QTest>

using namespace korvane;

class TestEntryChecks : public QObject {
    Q_OBJECT
private slots:
    void contacts_data();
    void contacts();
    void dates_data();
    void dates();
};

void TestEntryChecks::contacts_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("emailOk");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("phoneOk");
    QTest::newRow("usual") << "office@greenfield.ac.zw" << true << "+263 4 123456" << true;
    // Blank input passes both checks, including a phone made of two spaces, so a field that must
    // be filled needs its own test.
    QTest::newRow("empty is no detail") << "" << true << "  " << true;
    // Blanks around the e-mail are tolerated while one inside it is refused further down, and the
    // part after @ needs no dot.
    QTest::newRow("as typed in the field") << " bursar@school " << true << "(024) 270-0000" << true;
    QTest::newRow("no @, letters in the phone")
        << "no-at-sign" << false << "call-me-maybe" << false;
    QTest::newRow("nothing before or after @, a dot in the phone")
        << "@school.zw" << false << "024.270.0000" << false;
    QTest::newRow("nothing after @, no digit at all") << "bursar@" << false << "+()-" << false;
    QTest::newRow("two @, an extension word") << "a@b@c" << false << "024 270 ext 5" << false;
    QTest::newRow("a blank inside") << "bur sar@school" << false << "0772 123 456" << true;
}

void TestEntryChecks::contacts()
{
    QFETCH(QString, email);
    QFETCH(bool, emailOk);
    QFETCH(QString, phone);
    QFETCH(bool, phoneOk);
    QCOMPARE(emailProblem(QStringLiteral("Email"), email),
             emailOk ? QString() : QStringLiteral("Email must be an e-mail address with \"@\""));
    QCOMPARE(phoneProblem(QStringLiteral("Phone"), phone),
             phoneOk ? QString()
                     : QStringLiteral("Phone may hold only digits, blanks and + - ( )"));
}

void TestEntryChecks::dates_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("receipt");
    QTest::addColumn<QString>("entry");
    // A null QString compares equal to an empty one, so this stands for "no message" in both
    // columns.
    const QString none;
    QTest::newRow("today") << QDate(2027, 1, 3) << none << none;
    QTest::newRow("tomorrow") << QDate(2027, 1, 4) << none << none;
    // With today at 2027-01-03, a receipt may be dated up to tomorrow, 2027-01-04, while an entry
    // may run to 2028-01-03. Both last days are themselves allowed.
    QTest::newRow("the day after")
        << QDate(2027, 1, 5) << "date cannot be after 2027-01-04" << none;
    QTest::newRow("a year ahead") << QDate(2028, 1, 3) << "date cannot be after 2027-01-04" << none;
    QTest::newRow("a year and a day ahead")
        << QDate(2028, 1, 4) << "date cannot be after 2027-01-04"
        << "date cannot be after 2028-01-03";
    QTest::newRow("2099-06-01") << QDate(2099, 6, 1) << "date cannot be after 2027-01-04"
                                << "date cannot be after 2028-01-03";
    QTest::newRow("9999-12-31") << QDate(9999, 12, 31) << "date cannot be after 2027-01-04"
                                << "date cannot be after 2028-01-03";
    QTest::newRow("the first day") << QDate(2000, 1, 1) << none << none;
    QTest::newRow("the day before it") << QDate(1999, 12, 31) << "date cannot be before 2000-01-01"
                                       << "date cannot be before 2000-01-01";
    QTest::newRow("0001-01-01") << QDate(1, 1, 1) << "date cannot be before 2000-01-01"
                                << "date cannot be before 2000-01-01";
    // A default QDate is invalid; neither kind of record reports it, so a missing date has to be
    // caught elsewhere.
    QTest::newRow("no date is not judged") << QDate() << none << none;
}

void TestEntryChecks::dates()
{
    QFETCH(QDate, day);
    QFETCH(QString, receipt);
    QFETCH(QString, entry);
    const QDate today(2027, 1, 3);
    const QString field = QStringLiteral("date");
    QCOMPARE(recordDateProblem(field, day, DatedRecord::Receipt, today), receipt);
    QCOMPARE(recordDateProblem(field, day, DatedRecord::Entry, today), entry);
}

QTEST_GUILESS_MAIN(TestEntryChecks)
#include "tst_entry_checks.moc"
