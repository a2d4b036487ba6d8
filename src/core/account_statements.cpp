#include "account_statements.h"

#include <QHash>
#include <QJsonArray>

#include <cmath>

namespace korvane {

namespace {

// Notes the first field of an answer that is missing or not what it should be.
class Fields {
public:
    explicit Fields(QString *error) : m_error(error) {}
    bool ok() const { return m_ok; }

    Money money(const QJsonObject &o, const char *key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        std::optional<Money> m;
        if (v.isString())
            m = Money::parse(v.toString());
        else if (v.isDouble() && std::isfinite(v.toDouble()))
            m = Money::fromJson(v);
        if (!m)
            fail(key);
        return m.value_or(Money());
    }

    QDate date(const QJsonObject &o, const char *key)
    {
        const QDate d = QDate::fromString(o.value(QLatin1String(key)).toString(), Qt::ISODate);
        if (!d.isValid())
            fail(key);
        return d;
    }

    qint64 id(const QJsonObject &o, const char *key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < 0 || std::floor(d) != d) {
            fail(key);
            return 0;
        }
        return qint64(d);
    }

    QList<QJsonObject> records(const QJsonObject &o, const char *key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        QList<QJsonObject> out;
        if (!v.isArray()) {
            fail(key);
            return out;
        }
        for (const QJsonValue &e : v.toArray()) {
            if (!e.isObject()) {
                fail(key);
                return {};
            }
            out << e.toObject();
        }
        return out;
    }

    QJsonObject object(const QJsonObject &o, const char *key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isObject())
            fail(key);
        return v.toObject();
    }

private:
    void fail(const char *field)
    {
        if (!m_ok)
            return;
        m_ok = false;
        if (m_error)
            *m_error = QStringLiteral("The server's answer could not be read (%1).")
                           .arg(QLatin1String(field));
    }

    QString *m_error;
    bool m_ok = true;
};

QString textOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return v.toString().trimmed();
}

LedgerAccount accountFrom(Fields &f, const QJsonObject &o, bool withBalance)
{
    LedgerAccount a;
    a.id = f.id(o, "id");
    a.code = textOf(o, "code");
    a.name = textOf(o, "name");
    a.kind = textOf(o, "kind");
    if (withBalance)
        a.balance = f.money(o, "balance");
    return a;
}

QList<RegisterEntry> entriesFrom(Fields &f, const QJsonObject &answer, const char *key,
                                 bool student)
{
    QList<RegisterEntry> out;
    for (const QJsonObject &e : f.records(answer, key)) {
        RegisterEntry entry;
        entry.date = f.date(e, "date");
        entry.recordType = textOf(e, student ? "type" : "record_type");
        entry.number = textOf(e, student ? "number" : "record_number");
        entry.description = textOf(e, "description");
        entry.fund = textOf(e, "fund");
        entry.reversal = e.value(QLatin1String("reversal")).toBool();
        entry.debit = f.money(e, "debit");
        entry.credit = f.money(e, "credit");
        entry.balance = f.money(e, "balance");
        out << entry;
    }
    return out;
}

} // namespace

std::optional<QList<LedgerAccount>> ledgerAccountsFrom(const QJsonObject &answer, QString *error)
{
    Fields f(error);
    QList<LedgerAccount> out;
    for (const QJsonObject &o : f.records(answer, "accounts"))
        out << accountFrom(f, o, true);
    if (!f.ok())
        return std::nullopt;
    return out;
}

QString accountChoiceText(const LedgerAccount &account)
{
    if (account.code.isEmpty())
        return account.name;
    return account.code + QStringLiteral(" · ") + account.name;
}

std::optional<AccountRegister> accountRegisterFrom(const QJsonObject &answer, QString *error)
{
    Fields f(error);
    AccountRegister r;
    r.account = accountFrom(f, f.object(answer, "account"), false);
    r.start = f.date(answer, "start");
    r.end = f.date(answer, "end");
    r.opening = f.money(answer, "opening_balance");
    r.entries = entriesFrom(f, answer, "entries", false);
    r.closing = f.money(answer, "closing_balance");
    if (!f.ok())
        return std::nullopt;
    return r;
}

QString recordTypeLabel(const QString &recordType, bool reversal)
{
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
    const QString known = labels.value(recordType.trimmed().toLower());
    if (!known.isEmpty())
        return known;
    // A type this program does not know yet: shown as the server wrote it, not hidden.
    return recordType.trimmed();
}

std::optional<StatementOfAccount> statementOfAccountFrom(const QJsonObject &answer, QString *error)
{
    Fields f(error);
    StatementOfAccount s;
    const QJsonObject student = f.object(answer, "student");
    s.studentId = f.id(student, "id");
    s.studentName = textOf(student, "full_name");
    s.admissionNumber = textOf(student, "admission_number");
    s.grade = textOf(student, "grade");
    s.start = f.date(answer, "start");
    s.end = f.date(answer, "end");
    s.opening = f.money(answer, "opening_balance");
    s.lines = entriesFrom(f, answer, "lines", true);
    s.closing = f.money(answer, "closing_balance");
    if (!f.ok())
        return std::nullopt;
    return s;
}

QString owedText(Money balance)
{
    if (balance > Money())
        return balance.display() + QStringLiteral(" owed");
    if (balance < Money())
        return (-balance).display() + QStringLiteral(" in credit");
    return QStringLiteral("Nothing owed");
}

} // namespace korvane
