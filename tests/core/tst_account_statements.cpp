// An account's register and a student's statement of account as the ledger gives them: read
// whole, refused naming the field when they are not what they should be, and their words.
#include "../support/ledger_answers.h"
#include "core/account_statements.h"

#include <QTest>

using namespace korvane;
using namespace korvane::test;

// Runs the readers on sample answers, first intact and then with one spot damaged, and checks the
// wording helpers on their own. Amounts are compared in whole cents, so no rounding can hide a
// difference.
class TestAccountStatements : public QObject {
    Q_OBJECT
private slots:
    void accountsAndRegister();
    void statementOfAccount();
    // Qt Test pairs this slot with refusals() by its _data suffix and runs refusals() once for
    // each row.
    void refusals_data();
    void refusals();
    void words();
};

void TestAccountStatements::accountsAndRegister()
{
    const auto accounts = ledgerAccountsFrom(ledgerAnswer(kLedgerAccounts));
    // QVERIFY leaves the function when it fails, so the optional is not dereferenced empty below.
    QVERIFY(accounts);
    QCOMPARE(accounts->size(), 3);
    QCOMPARE(accounts->at(1).id, 7);
    QCOMPARE(accounts->at(1).kind, QStringLiteral("bank"));
    QCOMPARE(accounts->at(2).balance.cents(), 15000);
    QCOMPARE(accountChoiceText(accounts->at(0)), QStringLiteral("1000 · Cash on hand"));

    const auto r = accountRegisterFrom(ledgerAnswer(kLedgerCashRegister));
    QVERIFY(r);
    QCOMPARE(r->account.name, QStringLiteral("Cash on hand"));
    QCOMPARE(r->start, QDate(2026, 1, 1));
    QCOMPARE(r->opening.cents(), 10000);
    QCOMPARE(r->entries.size(), 3);
    QCOMPARE(r->entries[0].number, QStringLiteral("RCT-000012"));
    QCOMPARE(r->entries[0].fund, QStringLiteral("SFF"));
    QCOMPARE(r->entries[1].credit.cents(), 15000);
    // An entry's balance is the one after it: the credit of 15000 cents leaves 0.
    QCOMPARE(r->entries[1].balance.cents(), 0);
    // The flag is checked both unset and set, so a reader that gave one fixed value would fail.
    QVERIFY(!r->entries[1].reversal);
    QVERIFY(r->entries[2].reversal);
    QCOMPARE(r->closing.cents(), 2000);
}

void TestAccountStatements::statementOfAccount()
{
    const auto s = statementOfAccountFrom(ledgerAnswer(kStatementOfAccount));
    QVERIFY(s);
    QCOMPARE(s->studentId, 41);
    QCOMPARE(s->studentName, QStringLiteral("Tendai Moyo"));
    QCOMPARE(s->admissionNumber, QStringLiteral("ADM-041"));
    QCOMPARE(s->opening.cents(), 2000);
    QCOMPARE(s->lines.size(), 4);
    QCOMPARE(s->lines[2].recordType, QStringLiteral("invoice_void"));
    // A balance below zero is credit in the student's favour. The next line's debit takes it from
    // -8000 to 2000, which is also the closing balance.
    QCOMPARE(s->lines[2].balance.cents(), -8000);
    QCOMPARE(s->lines[3].debit.cents(), 10000);
    QCOMPARE(s->closing.cents(), 2000);
}

void TestAccountStatements::refusals_data()
{
    // The number picks both the sample answer and its reader in refusals(), so the order there
    // must match.
    QTest::addColumn<int>("which"); // 0 register, 1 statement of account, 2 accounts
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("field");
    // An empty amount has to be refused, not read as zero.
    QTest::newRow("a running balance that is no amount")
        << 0 << QByteArray(R"("balance": "150.00")") << QByteArray(R"("balance": "")") << "balance";
    // The removed text takes its trailing comma along, so the JSON stays well formed and only the
    // field is missing. The row for the missing account balance takes the leading comma for the
    // same reason.
    QTest::newRow("no opening balance")
        << 0 << QByteArray(R"("opening_balance": "100.00",)") << QByteArray() << "opening_balance";
    QTest::newRow("a line's date unreadable") << 1 << QByteArray(R"("date": "2026-01-10")")
                                              << QByteArray(R"("date": "10/01/2026")") << "date";
    // Renaming the key keeps the object valid while its id is gone; the error names the inner
    // field, "id", not "student".
    QTest::newRow("no student") << 1 << QByteArray(R"("student": {"id": 41,)")
                                << QByteArray(R"("student": {"x": 41,)") << "id";
    QTest::newRow("an account's balance missing")
        << 2 << QByteArray(R"(, "balance": "1520.00")") << QByteArray() << "balance";
}

void TestAccountStatements::refusals()
{
    QFETCH(int, which);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, field);
    const char *answers[] = {kLedgerCashRegister, kStatementOfAccount, kLedgerAccounts};
    QByteArray json(answers[which]);
    // If the sample no longer held this exact text, the edit would have nothing to replace, so the
    // row stops here and prints what it looked for.
    QVERIFY2(json.contains(from), from.constData());
    // Only the first match is changed, so one damaged entry among good ones must be enough to
    // refuse the whole answer.
    json.replace(json.indexOf(from), from.size(), to);
    const QJsonObject answer = ledgerAnswer(json.constData());
    // Guards against a row that passes for the wrong reason, with an empty object refused instead
    // of the damaged field.
    QVERIFY(!answer.isEmpty());
    QString error;
    // The three readers return different types, so each result is reduced to whether it holds a
    // value.
    const bool read = which == 0   ? accountRegisterFrom(answer, &error).has_value()
                      : which == 1 ? statementOfAccountFrom(answer, &error).has_value()
                                   : ledgerAccountsFrom(answer, &error).has_value();
    QVERIFY(!read);
    QCOMPARE(error, QStringLiteral("The server's answer could not be read (%1).").arg(field));
}

void TestAccountStatements::words()
{
    // The sign chooses the words and the amount is shown without it: 2000 is owed, -8000 is
    // "$80.00 in credit". Zero has its own wording, and a single cent already counts as owed.
    QCOMPARE(owedText(Money::fromCents(2000)), QStringLiteral("$20.00 owed"));
    QCOMPARE(owedText(Money::fromCents(-8000)), QStringLiteral("$80.00 in credit"));
    QCOMPARE(owedText(Money()), QStringLiteral("Nothing owed"));
    QCOMPARE(owedText(Money::fromCents(1)), QStringLiteral("$0.01 owed"));
    QCOMPARE(recordTypeLabel(QStringLiteral("receipt_void")), QStringLiteral("Receipt void"));
    QCOMPARE(recordTypeLabel(QStringLiteral("payment")), QStringLiteral("Payment"));
    QCOMPARE(recordTypeLabel(QStringLiteral("bank_charge")), QStringLiteral("Bank charge"));
    // The second argument marks a reversal and adds "reversed" to the label.
    QCOMPARE(recordTypeLabel(QStringLiteral("expense"), true), QStringLiteral("Expense reversed"));
    // A type not known here is shown as the server wrote it.
    QCOMPARE(recordTypeLabel(QStringLiteral("transfer_in")), QStringLiteral("transfer_in"));
}

// Runs the tests without creating an application object, so a test added here cannot rely on one.
QTEST_APPLESS_MAIN(TestAccountStatements)
#include "tst_account_statements.moc"
