/*
 * Turns the server's ledger answers into typed records and words them for display. Each public
 * reader makes one AnswerReader over the caller's error, passes it through the helpers for ids,
 * dates, amounts and nested records, and asks ok() once at the end, so a refused answer gives
 * nullopt instead of a half-filled record. Plain text fields go through textOf, which doesn't
 * touch the reader: a missing name or code is just empty and doesn't refuse the answer.
 */
#include "account_statements.h"

#include "answer_reader.h"

#include <QHash>

namespace korvane {

namespace {

// A JSON number needs its own branch because toString() gives empty text for it. It is cut to a
// whole number: 1000 reads "1000" and 12.7 reads "12". Missing, null and boolean values read as
// empty.
QString textOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return v.toString().trimmed();
}

LedgerAccount accountFrom(AnswerReader &f, const QJsonObject &o, bool withBalance)
{
    LedgerAccount a;
    a.id = f.id(o, QStringLiteral("id"));
    a.code = textOf(o, "code");
    a.name = textOf(o, "name");
    a.kind = textOf(o, "kind");
    // Read only where the caller expects it. A register's account is read without one, so its
    // balance stays at the default and the figures to use are the register's opening and closing.
    if (withBalance)
        a.balance = f.money(o, QStringLiteral("balance"));
    return a;
}

// One reader serves both answers, which differ only in two key names: a student's statement says
// "type" and "number", a register "record_type" and "record_number". Entries keep the server's
// order, which the running balances depend on.
QList<RegisterEntry> entriesFrom(AnswerReader &f, const QJsonObject &answer, const char *key,
                                 bool student)
{
    QList<RegisterEntry> out;
    for (const QJsonObject &e : f.records(answer, QLatin1String(key))) {
        RegisterEntry entry;
        entry.date = f.date(e, QStringLiteral("date"));
        entry.recordType = textOf(e, student ? "type" : "record_type");
        entry.number = textOf(e, student ? "number" : "record_number");
        entry.description = textOf(e, "description");
        entry.fund = textOf(e, "fund");
        // Only a JSON true counts; a missing flag, a 1 or the text "true" reads as an ordinary
        // entry.
        entry.reversal = e.value(QLatin1String("reversal")).toBool();
        entry.debit = f.money(e, QStringLiteral("debit"));
        entry.credit = f.money(e, QStringLiteral("credit"));
        entry.balance = f.money(e, QStringLiteral("balance"));
        out << entry;
    }
    return out;
}

} // namespace

std::optional<QList<LedgerAccount>> ledgerAccountsFrom(const QJsonObject &answer, QString *error)
{
    AnswerReader f(error);
    QList<LedgerAccount> out;
    for (const QJsonObject &o : f.records(answer, QStringLiteral("accounts")))
        out << accountFrom(f, o, true);
    // Asked after the loop, since any account read in it may have failed.
    if (!f.ok())
        return std::nullopt;
    return out;
}

QString accountChoiceText(const LedgerAccount &account)
{
    // Without a code the name stands alone, with no stray separator in front.
    if (account.code.isEmpty())
        return account.name;
    return account.code + QStringLiteral(" · ") + account.name;
}

std::optional<AccountRegister> accountRegisterFrom(const QJsonObject &answer, QString *error)
{
    AnswerReader f(error);
    AccountRegister r;
    r.account = accountFrom(f, f.object(answer, QStringLiteral("account")), false);
    r.start = f.date(answer, QStringLiteral("start"));
    r.end = f.date(answer, QStringLiteral("end"));
    r.opening = f.money(answer, QStringLiteral("opening_balance"));
    r.entries = entriesFrom(f, answer, "entries", false);
    r.closing = f.money(answer, QStringLiteral("closing_balance"));
    if (!f.ok())
        return std::nullopt;
    return r;
}

QString recordTypeLabel(const QString &recordType, bool reversal)
{
    // Calls itself with reversal at its default of false, so it goes one level deep and unknown
    // types get the suffix too.
    if (reversal)
        return recordTypeLabel(recordType) + QStringLiteral(" reversed");
    static const QHash<QString, QString> labels{
        {QStringLiteral("invoice"), QStringLiteral("Invoice")},
        {QStringLiteral("invoice_void"), QStringLiteral("Invoice void")},
        {QStringLiteral("receipt"), QStringLiteral("Receipt")},
        {QStringLiteral("receipt_void"), QStringLiteral("Receipt void")},
        {QStringLiteral("payment"), QStringLiteral("Payment")},
        {QStringLiteral("payment_void"), QStringLiteral("Payment void")},
        {QStringLiteral("deposit"), QStringLiteral("Deposit")},
        {QStringLiteral("expense"), QStringLiteral("Expense")},
        {QStringLiteral("income"), QStringLiteral("Other income")},
        {QStringLiteral("bank_charge"), QStringLiteral("Bank charge")},
        {QStringLiteral("opening"), QStringLiteral("Opening balance")}};
    // Keys in the table must be lower case, as the lookup lowers and trims its text: " Bank_Charge
    // " finds "Bank charge". An empty result means no match, so no label may be empty.
    const QString known = labels.value(recordType.trimmed().toLower());
    if (!known.isEmpty())
        return known;
    // A type this program does not know yet: shown as the server wrote it, not hidden.
    return recordType.trimmed();
}

std::optional<StatementOfAccount> statementOfAccountFrom(const QJsonObject &answer, QString *error)
{
    AnswerReader f(error);
    StatementOfAccount s;
    const QJsonObject student = f.object(answer, QStringLiteral("student"));
    s.studentId = f.id(student, QStringLiteral("id"));
    s.studentName = textOf(student, "full_name");
    s.admissionNumber = textOf(student, "admission_number");
    s.grade = textOf(student, "grade");
    s.start = f.date(answer, QStringLiteral("start"));
    s.end = f.date(answer, QStringLiteral("end"));
    s.opening = f.money(answer, QStringLiteral("opening_balance"));
    s.lines = entriesFrom(f, answer, "lines", true);
    s.closing = f.money(answer, QStringLiteral("closing_balance"));
    if (!f.ok())
        return std::nullopt;
    return s;
}

QString owedText(Money balance)
{
    // Above zero the student owes. Below zero the amount is negated first, so the wording carries
    // the sign and no minus is shown.
    if (balance > Money())
        return balance.display() + QStringLiteral(" owed");
    if (balance < Money())
        return (-balance).display() + QStringLiteral(" in credit");
    return QStringLiteral("Nothing owed");
}

} // namespace korvane
