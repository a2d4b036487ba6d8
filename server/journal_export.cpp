#include "journal_export.h"

#include "general_ledger.h"
#include "ledger_statements.h"
#include "sql_row.h"
#include "storage.h"

#include "core/money.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>

namespace korvane::server {

namespace {

// Text fit for a journal field: no line breaks, no characters that start a comment, a tag or
// a virtual posting, no run of blanks (two blanks end an account name).
QString plain(QString s)
{
    static const QRegularExpression unsafe(QStringLiteral("[:;()\\[\\]#|\\t\\r\\n\\x00-\\x1f]"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    s.replace(unsafe, QStringLiteral(" "));
    s.replace(blanks, QStringLiteral(" "));
    return s.trimmed();
}

QString tagValue(QString s)
{
    return plain(s).remove(QLatin1Char(',')).replace(QLatin1Char(' '), QLatin1Char('_'));
}

} // namespace

QString journalAccountName(const QString &kind, const QString &code, const QString &name)
{
    static const QHash<QString, QString> places = {
        {gl::kCash, QStringLiteral("assets:cash")},
        {gl::kBank, QStringLiteral("assets:bank")},
        {gl::kReceivable, QStringLiteral("assets:receivable")},
        {gl::kAdvance, QStringLiteral("liabilities:fees received in advance")},
        {gl::kFeeIncome, QStringLiteral("income:fees")},
        {gl::kOtherIncome, QStringLiteral("income:other")},
        {gl::kExpense, QStringLiteral("expenses")},
        {gl::kSurplus, QStringLiteral("equity")}};
    QString leaf = plain(code + QLatin1Char(' ') + name);
    if (leaf.isEmpty())
        leaf = QStringLiteral("account");
    return places.value(kind, QStringLiteral("other")) + QLatin1Char(':') + leaf;
}

QString journalText(Storage &db, SchoolId school)
{
    QHash<qint64, QString> names;
    for (const LedgerAccount &a : ledgerAccounts(db, school))
        names.insert(a.id, journalAccountName(a.kind, a.code, a.name));
    QString out;
    out += QStringLiteral("; The general ledger of school %1, written by korvane-server.\n"
                          "; Amounts are in the school's currency, exact to the cent.\n\n")
               .arg(school.id);
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT e.id, e.entry_date, e.source_type, e.number, e.description, "
                               "l.account_id, l.amount_cents, l.fund, l.fee_code "
                               "FROM ledger_entries e JOIN ledger_lines l ON l.entry_id = e.id "
                               "WHERE e.school_id = ? ORDER BY e.entry_date, e.id, l.id"),
                {school.id});
    SqlRow r(q);
    qint64 current = -1;
    while (r.next()) {
        const qint64 entry = r.id("id");
        if (entry != current) {
            if (current >= 0)
                out += QLatin1Char('\n');
            current = entry;
            const QString number = plain(r.text("number"));
            out += r.text("entry_date") +
                   (number.isEmpty() ? QString() : QStringLiteral(" (") + number + u')') +
                   QLatin1Char(' ') + plain(r.text("description")) +
                   QStringLiteral("  ; entry:%1, source:%2\n")
                       .arg(entry)
                       .arg(tagValue(r.text("source_type")));
        }
        QString line = QStringLiteral("    ") + names.value(r.id("account_id")) +
                       QStringLiteral("  ") + Money::fromCents(r.id("amount_cents")).toPlainText();
        QStringList tags;
        if (const QString f = tagValue(r.text("fund")); !f.isEmpty())
            tags << QStringLiteral("fund:") + f;
        if (const QString c = tagValue(r.text("fee_code")); !c.isEmpty())
            tags << QStringLiteral("fee:") + c;
        if (!tags.isEmpty())
            line += QStringLiteral("  ; ") + tags.join(QStringLiteral(", "));
        out += line + QLatin1Char('\n');
    }
    return out;
}

} // namespace korvane::server
